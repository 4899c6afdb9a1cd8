// The C embedding interface over the Qt engine objects.
#include <QGuiApplication>
#include <QScreen>

#include "engine.h"
#include "engine_application.h"
#include "orvel_engine.h"

using orvel::engine::EngineApplication;
using orvel::engine::EngineView;

namespace {
// QApplication keeps references to argc and argv for its whole life.
int g_argc = 0;
std::vector<std::string> g_argStorage;
std::vector<char*> g_argv;
}  // namespace

extern "C" {

// Only the first call builds the arguments and the application; any later call returns true at
// once and keeps the arguments of the first.
bool OrvelToolkitInitialize(int argc, char** argv) {
  if (QCoreApplication::instance() != nullptr) return true;
  // A null argv or a null entry becomes an empty string, so the application always sees argc real
  // strings.
  for (int i = 0; i < argc; ++i) g_argStorage.emplace_back(argv && argv[i] ? argv[i] : "");
  // With argc of zero the application still gets a program name: argc 0 gives g_argc 1 and g_argv
  // {"orvel", nullptr}.
  if (g_argStorage.empty()) g_argStorage.emplace_back("orvel");
  // Pointers are taken only after g_argStorage is complete, since growing it later could move the
  // strings they point into.
  for (auto& argument : g_argStorage) g_argv.push_back(argument.data());
  // The trailing null keeps g_argv[g_argc] null, as in the argv that main receives.
  g_argv.push_back(nullptr);
  g_argc = static_cast<int>(g_argStorage.size());
  // The browser engine shares the toolkit's OpenGL contexts; this must be
  // set before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // PassThrough keeps fractional screen scales as they are, so 1.5 stays 1.5 rather than rounding
  // to 2; like the attribute above, it only counts before the application exists.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  // The application is not kept in a variable here; later calls reach it through
  // QCoreApplication::instance().
  new EngineApplication(g_argc, g_argv.data());
  return QCoreApplication::instance() != nullptr;
}

int OrvelToolkitRun(void) { return QCoreApplication::exec(); }

void OrvelToolkitQuit(int exit_code) { QCoreApplication::exit(exit_code); }

OrvelEngineRef OrvelEngineCreate(const OrvelEngineProperties* properties) {
  if (properties == nullptr) return nullptr;
  return OrvelEngine::create(*properties);
}

// Deleting null does nothing, so a null engine also returns true; an engine a view controller owns
// is deleted by OrvelViewControllerDestroy instead.
bool OrvelEngineDestroy(OrvelEngineRef engine) {
  delete engine;
  return true;
}

OrvelMessengerRef OrvelEngineGetMessenger(OrvelEngineRef engine) {
  return engine ? engine->hostMessenger() : nullptr;
}

OrvelMessengerRef OrvelEngineGetCoreMessenger(OrvelEngineRef engine) {
  return engine ? engine->coreMessenger() : nullptr;
}

OrvelPluginRegistrarRef OrvelEngineGetPluginRegistrar(OrvelEngineRef engine, const char* plugin_name) {
  if (engine == nullptr || plugin_name == nullptr) return nullptr;
  // A name seen before returns the same registrar; a new name creates an empty one bound to this
  // engine.
  return engine->registrar(plugin_name);
}

void OrvelEngineSetNextFrameCallback(OrvelEngineRef engine, OrvelVoidCallback callback,
                                     void* user_data) {
  if (engine) engine->setNextFrameCallback(callback, user_data);
}

void OrvelEngineReloadSystemFonts(OrvelEngineRef engine) {
  // Qt follows font installation through fontconfig by itself; a redraw
  // brings the new fonts to the screen.
  if (engine && engine->view()) engine->view()->update();
}

void OrvelEngineSetWindowTitleCallback(OrvelEngineRef engine, OrvelWindowTitleCallback callback,
                                       void* user_data) {
  if (engine) engine->setWindowTitleCallback(callback, user_data);
}

void OrvelEngineSetWindowTitle(OrvelEngineRef engine, const char* title) {
  if (engine) engine->setWindowTitle(title ? title : "");
}

void OrvelEngineSetRootWidget(OrvelEngineRef engine, void* widget) {
  if (engine) engine->setRootWidget(static_cast<QWidget*>(widget));
}

// The engine is ignored: the handler is kept by the application, so it is process-wide and the
// latest call from any engine replaces it.
void OrvelEngineSetUncaughtErrorHandler(OrvelEngineRef engine, OrvelUncaughtErrorHandler handler,
                                        void* user_data) {
  (void)engine;
  if (handler == nullptr) {
    EngineApplication::setUncaughtErrorHandler({});
    return;
  }
  EngineApplication::setUncaughtErrorHandler(
      [handler, user_data](const std::string& error) { return handler(error.c_str(), user_data); });
}

OrvelViewControllerRef OrvelViewControllerCreate(int width, int height, OrvelEngineRef engine) {
  // Zero sizes are accepted; only negative ones fail, and before anything is allocated, so nothing
  // is destroyed.
  if (engine == nullptr || width < 0 || height < 0) return nullptr;
  auto* view = new EngineView();
  // The size comes in physical pixels; widgets are sized in logical ones.
  const qreal ratio = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
  // Example: 1920 by 1080 physical pixels on a screen with a ratio of 1.5 give a 1280 by 720
  // logical view.
  view->resize(qRound(width / ratio), qRound(height / ratio));
  // run only stores the view and defers the core's entry, so the host can still register plug-ins
  // after this returns.
  engine->run(view);
  return new OrvelViewController{engine, view};
}

void OrvelViewControllerDestroy(OrvelViewControllerRef controller) {
  if (controller == nullptr) return;
  // The engine's destructor deletes the view through its QPointer, so controller->view is dangling
  // after this line.
  delete controller->engine;  // deletes the view too
  delete controller;
}

OrvelEngineRef OrvelViewControllerGetEngine(OrvelViewControllerRef controller) {
  return controller ? controller->engine : nullptr;
}

OrvelViewRef OrvelViewControllerGetView(OrvelViewControllerRef controller) {
  return controller ? reinterpret_cast<OrvelViewRef>(controller->view) : nullptr;
}

void OrvelViewControllerForceRedraw(OrvelViewControllerRef controller) {
  if (controller == nullptr) return;
  controller->view->adoptNativeParent();
  controller->view->update();
  // update repaints the visible widget; scheduleFrame also queues one off-screen frame, which
  // fires any pending next-frame callback.
  controller->engine->scheduleFrame();
}

uintptr_t OrvelViewGetNativeWindow(OrvelViewRef view) {
  // winId gives the widget a native window if it has none yet, so asking for the handle can create
  // one.
  return view ? static_cast<uintptr_t>(reinterpret_cast<EngineView*>(view)->winId()) : 0;
}

void* OrvelViewGetToolkitWidget(OrvelViewRef view) { return reinterpret_cast<EngineView*>(view); }

bool OrvelMessengerSend(OrvelMessengerRef messenger, const char* channel, const uint8_t* message,
                        size_t message_size) {
  if (messenger == nullptr || channel == nullptr) return false;
  // A null reply and user data make the send fire-and-forget.
  return messenger->send(channel, message, message_size, nullptr, nullptr);
}

bool OrvelMessengerSendWithReply(OrvelMessengerRef messenger, const char* channel,
                                 const uint8_t* message, size_t message_size,
                                 OrvelBinaryReply reply, void* user_data) {
  if (messenger == nullptr || channel == nullptr) return false;
  return messenger->send(channel, message, message_size, reply, user_data);
}

void OrvelMessengerSendResponse(OrvelMessengerRef messenger, const OrvelMessageResponseHandle* handle,
                                const uint8_t* data, size_t data_size) {
  if (messenger && handle) messenger->respond(handle, data, data_size);
}

void OrvelMessengerSetCallback(OrvelMessengerRef messenger, const char* channel,
                               OrvelMessageCallback callback, void* user_data) {
  if (messenger && channel) messenger->setCallback(channel, callback, user_data);
}

void OrvelPluginRegistrarPublish(OrvelPluginRegistrarRef registrar, void* instance,
                                 OrvelVoidCallback destroy) {
  if (registrar == nullptr) return;
  // Publishing a different instance first destroys the old one with the old callback; publishing
  // the same one again skips that, so it is not destroyed while still published.
  if (registrar->destroy && registrar->instance != instance) registrar->destroy(registrar->instance);
  registrar->instance = instance;
  registrar->destroy = destroy;
}

void* OrvelPluginRegistrarGetInstance(OrvelPluginRegistrarRef registrar) {
  return registrar ? registrar->instance : nullptr;
}

OrvelMessengerRef OrvelPluginRegistrarGetMessenger(OrvelPluginRegistrarRef registrar) {
  // Plug-ins always get the host's end of the channels, never the core's.
  return registrar ? registrar->engine->hostMessenger() : nullptr;
}

OrvelViewRef OrvelPluginRegistrarGetView(OrvelPluginRegistrarRef registrar) {
  return registrar ? reinterpret_cast<OrvelViewRef>(registrar->engine->view()) : nullptr;
}

}  // extern "C"
