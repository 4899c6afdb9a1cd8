/*
 * The UI engine's embedding interface.
 *
 * Plain C on purpose: the Windows host compiles against this header without
 * Qt. Behind it the engine runs a Qt application, owns the view the
 * application core draws into, loads the core ("app.so" in the data folder)
 * and carries binary method-channel messages between the host and the core.
 *
 * Threads: every function here must be called on the thread that called
 * OrvelToolkitInitialize (the UI thread). Callbacks arrive on that thread.
 * Ownership: every object created by a Create function is released by the
 * matching Destroy function; handles obtained by Get functions are borrowed.
 */
#ifndef ORVEL_ENGINE_H_
#define ORVEL_ENGINE_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(ORVEL_ENGINE_BUILDING)
#define ORVEL_ENGINE_EXPORT __declspec(dllexport)
#else
#define ORVEL_ENGINE_EXPORT __declspec(dllimport)
#endif
#else
#define ORVEL_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OrvelEngine* OrvelEngineRef;
typedef struct OrvelViewController* OrvelViewControllerRef;
typedef struct OrvelView* OrvelViewRef;
typedef struct OrvelMessenger* OrvelMessengerRef;
typedef struct OrvelPluginRegistrar* OrvelPluginRegistrarRef;
typedef struct OrvelMessageResponseHandle OrvelMessageResponseHandle;

/* The input from which an engine is created. Paths may be relative; they are
 * resolved against the folder of the running executable. */
typedef struct {
  size_t struct_size;            /* sizeof(OrvelEngineProperties) */
  const char* assets_path;       /* the engine's asset folder, "data/assets" */
  const char* icu_data_path;     /* the engine's ICU data file (unused by this engine, may be NULL) */
  const char* aot_library_path;  /* the application core, "data/app.so" */
  const char* dart_entrypoint;   /* entry point name; NULL or "" for the core's default entry */
  int dart_entrypoint_argc;      /* entry arguments (UTF-8), without the program path */
  const char** dart_entrypoint_argv;
} OrvelEngineProperties;

/* Name of the symbol the engine calls in the application core when the entry
 * point name is empty. Signature: OrvelCoreEntryFunction. */
#define ORVEL_CORE_DEFAULT_ENTRY "orvel_core_main"
typedef int (*OrvelCoreEntryFunction)(OrvelEngineRef engine, int argc, const char** argv);

typedef void (*OrvelVoidCallback)(void* user_data);

/* ---- Toolkit ------------------------------------------------------------ */

/* Creates the process's UI toolkit application once (later calls do nothing)
 * and returns true when it exists. Must precede every other call. */
ORVEL_ENGINE_EXPORT bool OrvelToolkitInitialize(int argc, char** argv);
/* Runs the UI event loop until OrvelToolkitQuit; returns the loop's exit code. */
ORVEL_ENGINE_EXPORT int OrvelToolkitRun(void);
ORVEL_ENGINE_EXPORT void OrvelToolkitQuit(int exit_code);

/* ---- Engine ------------------------------------------------------------- */

/* Creates an engine from a project. Returns NULL when the application core
 * cannot be found or has no entry point. The core is not run yet. */
ORVEL_ENGINE_EXPORT OrvelEngineRef OrvelEngineCreate(const OrvelEngineProperties* properties);
/* Shuts the engine down. Engines owned by a view controller are destroyed with it. */
ORVEL_ENGINE_EXPORT bool OrvelEngineDestroy(OrvelEngineRef engine);
/* The host's end of the method channels. */
ORVEL_ENGINE_EXPORT OrvelMessengerRef OrvelEngineGetMessenger(OrvelEngineRef engine);
/* The registrar for the plug-in of that name, created on first request. */
ORVEL_ENGINE_EXPORT OrvelPluginRegistrarRef OrvelEngineGetPluginRegistrar(OrvelEngineRef engine,
                                                                          const char* plugin_name);
/* One-shot: called after the next frame the core's view has rendered. */
ORVEL_ENGINE_EXPORT void OrvelEngineSetNextFrameCallback(OrvelEngineRef engine,
                                                         OrvelVoidCallback callback,
                                                         void* user_data);
ORVEL_ENGINE_EXPORT void OrvelEngineReloadSystemFonts(OrvelEngineRef engine);

/* The title of the host's window, asked for by the core (UTF-8, terminated;
 * borrowed for the length of the call). */
typedef void (*OrvelWindowTitleCallback)(const char* title, void* user_data);
/* Host side: installs (or with NULL removes) the handler that titles the
 * host's window. The host owns its window's title; the core only asks. A
 * title asked for while no handler is installed is kept, and the latest one
 * is given to the next handler at once. */
ORVEL_ENGINE_EXPORT void OrvelEngineSetWindowTitleCallback(OrvelEngineRef engine,
                                                           OrvelWindowTitleCallback callback,
                                                           void* user_data);

/* ---- View controller and view -------------------------------------------- */

/* Creates a view of the given physical size for the engine and takes
 * ownership of the engine. The core's entry is not called here: it runs on
 * the engine's first event-loop turn after this returns, so the host
 * registers its plug-ins right after this call (create the controller,
 * register the plug-ins, then the core runs). Returns NULL, and destroys
 * nothing, when the view cannot be created. */
ORVEL_ENGINE_EXPORT OrvelViewControllerRef OrvelViewControllerCreate(int width, int height,
                                                                     OrvelEngineRef engine);
ORVEL_ENGINE_EXPORT void OrvelViewControllerDestroy(OrvelViewControllerRef controller);
ORVEL_ENGINE_EXPORT OrvelEngineRef OrvelViewControllerGetEngine(OrvelViewControllerRef controller);
ORVEL_ENGINE_EXPORT OrvelViewRef OrvelViewControllerGetView(OrvelViewControllerRef controller);
ORVEL_ENGINE_EXPORT void OrvelViewControllerForceRedraw(OrvelViewControllerRef controller);
/* The view's native window handle (HWND on Windows, the X11/Wayland window id elsewhere). */
ORVEL_ENGINE_EXPORT uintptr_t OrvelViewGetNativeWindow(OrvelViewRef view);
/* The view as a toolkit widget (a QWidget*), for hosts built on the same toolkit. */
ORVEL_ENGINE_EXPORT void* OrvelViewGetToolkitWidget(OrvelViewRef view);

/* ---- Messenger ------------------------------------------------------------ */

/* Called with a message that arrived on a channel. The handler answers with
 * OrvelMessengerSendResponse exactly once (an empty response means "not
 * implemented"); the response handle is valid until then. */
typedef void (*OrvelMessageCallback)(OrvelMessengerRef messenger, const char* channel,
                                     const uint8_t* message, size_t message_size,
                                     const OrvelMessageResponseHandle* response_handle,
                                     void* user_data);
/* Called with the peer's response; data is NULL and size 0 when the peer had
 * no handler for the channel. */
typedef void (*OrvelBinaryReply)(const uint8_t* data, size_t data_size, void* user_data);

/* Sends a message to the other end. Delivery is asynchronous (the bytes are
 * copied); the reply callback, if any, runs later on the UI thread. */
ORVEL_ENGINE_EXPORT bool OrvelMessengerSend(OrvelMessengerRef messenger, const char* channel,
                                            const uint8_t* message, size_t message_size);
ORVEL_ENGINE_EXPORT bool OrvelMessengerSendWithReply(OrvelMessengerRef messenger,
                                                     const char* channel, const uint8_t* message,
                                                     size_t message_size, OrvelBinaryReply reply,
                                                     void* user_data);
ORVEL_ENGINE_EXPORT void OrvelMessengerSendResponse(OrvelMessengerRef messenger,
                                                    const OrvelMessageResponseHandle* handle,
                                                    const uint8_t* data, size_t data_size);
/* Installs (or with NULL removes) the handler for a channel on this end. */
ORVEL_ENGINE_EXPORT void OrvelMessengerSetCallback(OrvelMessengerRef messenger, const char* channel,
                                                   OrvelMessageCallback callback, void* user_data);

/* ---- Plug-in registrars ---------------------------------------------------- */

/* A plug-in publishes one object under its name; the core looks it up by the
 * same name, on both hosts, once its entry runs. The destroy callback, if
 * any, runs when the engine shuts down. */
ORVEL_ENGINE_EXPORT void OrvelPluginRegistrarPublish(OrvelPluginRegistrarRef registrar,
                                                     void* instance, OrvelVoidCallback destroy);
ORVEL_ENGINE_EXPORT void* OrvelPluginRegistrarGetInstance(OrvelPluginRegistrarRef registrar);
ORVEL_ENGINE_EXPORT OrvelMessengerRef OrvelPluginRegistrarGetMessenger(OrvelPluginRegistrarRef registrar);
ORVEL_ENGINE_EXPORT OrvelViewRef OrvelPluginRegistrarGetView(OrvelPluginRegistrarRef registrar);

/* ---- The link source ------------------------------------------------------ */

/* Registrar name under which a host publishes its link source. */
#define ORVEL_LINKS_PLUGIN_NAME "links"

/* Called with one link (UTF-8, `size` bytes, not terminated). */
typedef void (*OrvelLinkListener)(const char* link, size_t size, void* user_data);

/* What the host publishes under ORVEL_LINKS_PLUGIN_NAME (the instance is an
 * OrvelLinkSource*): every link the program receives, the one on its own
 * command line and every link a later start hands over, reaches the one
 * listener once, in order of arrival. Links that arrive while no listener
 * is set are kept and delivered to the next one.
 *
 * set_listener installs the listener (replacing any earlier one; NULL
 * removes it). The listener is called on the UI thread from the event loop,
 * never from inside set_listener. The host owns the source for the life of
 * the process and removes the listener when the engine shuts down. */
typedef struct {
  size_t struct_size; /* sizeof(OrvelLinkSource) */
  void* self;
  void (*set_listener)(void* self, OrvelLinkListener listener, void* user_data);
} OrvelLinkSource;

/* ---- The core's side --------------------------------------------------------- */

/* The core's end of the method channels. */
ORVEL_ENGINE_EXPORT OrvelMessengerRef OrvelEngineGetCoreMessenger(OrvelEngineRef engine);
/* Puts the core's root widget (a QWidget*, ownership passes to the view) into
 * the view, replacing the previous root, and schedules a frame. */
ORVEL_ENGINE_EXPORT void OrvelEngineSetRootWidget(OrvelEngineRef engine, void* widget);
/* Asks the host to title its window (UTF-8; NULL counts as ""). Reaches the
 * host's OrvelEngineSetWindowTitleCallback handler before it returns. */
ORVEL_ENGINE_EXPORT void OrvelEngineSetWindowTitle(OrvelEngineRef engine, const char* title);
/* The hook for errors that escape event handlers: called with the error's
 * text; returning true reports the error as handled and the process goes on. */
typedef bool (*OrvelUncaughtErrorHandler)(const char* error, void* user_data);
ORVEL_ENGINE_EXPORT void OrvelEngineSetUncaughtErrorHandler(OrvelEngineRef engine,
                                                            OrvelUncaughtErrorHandler handler,
                                                            void* user_data);

#ifdef __cplusplus
}
#endif

#endif /* ORVEL_ENGINE_H_ */
