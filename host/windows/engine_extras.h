/*
 * Engine functions the Windows host needs beyond orvel_engine.h.
 *
 * They belong to the same engine library and follow its rules (UI thread,
 * Create/Destroy ownership) with the exceptions noted per function. Windows
 * types are passed as plain integers and pointers so this header, like the
 * main one, needs no <windows.h>.
 */
#ifndef ORVEL_ENGINE_EXTRAS_H_
#define ORVEL_ENGINE_EXTRAS_H_

#include "orvel_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Offers a message of the host's top-level window to the engine (and to the
 * plug-ins' window-procedure delegates, in registration order). Returns true
 * when it was handled; *result then holds the window procedure's answer. */
ORVEL_ENGINE_EXPORT bool OrvelViewControllerHandleTopLevelWindowProc(
    OrvelViewControllerRef controller, void* hwnd, unsigned int message, uintptr_t wparam,
    intptr_t lparam, intptr_t* result);

/* The DPI of a monitor (an HMONITOR); 96 when it cannot be told. Callable
 * before OrvelToolkitInitialize: the host scales its first placement with it
 * before any engine exists. */
ORVEL_ENGINE_EXPORT unsigned int OrvelGetDpiForMonitor(void* monitor);

/* Re-binds the engine's own output streams to the process's standard output
 * and error, after the host has attached a console. Callable before
 * OrvelToolkitInitialize. */
ORVEL_ENGINE_EXPORT void OrvelResyncOutputStreams(void);

/* A plug-in's hook on the host's top-level window messages: returns true
 * when it handled the message and has written the answer to *result. */
typedef bool (*OrvelTopLevelWindowProcDelegate)(void* hwnd, unsigned int message,
                                                uintptr_t wparam, intptr_t lparam,
                                                intptr_t* result, void* user_data);
/* Adds a delegate; it stays until removed or until the engine shuts down. */
ORVEL_ENGINE_EXPORT void OrvelPluginRegistrarRegisterTopLevelWindowProcDelegate(
    OrvelPluginRegistrarRef registrar, OrvelTopLevelWindowProcDelegate delegate,
    void* user_data);
ORVEL_ENGINE_EXPORT void OrvelPluginRegistrarUnregisterTopLevelWindowProcDelegate(
    OrvelPluginRegistrarRef registrar, OrvelTopLevelWindowProcDelegate delegate);

#ifdef __cplusplus
}
#endif

#endif /* ORVEL_ENGINE_EXTRAS_H_ */
