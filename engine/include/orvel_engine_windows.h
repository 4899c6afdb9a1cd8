/*
 * Engine functions of the Windows build beyond orvel_engine.h, for the
 * Win32 host.
 *
 * They belong to the same engine library and follow its rules (UI thread)
 * with the exceptions noted per function. Windows types are passed as plain
 * pointers so this header, like the main one, needs no <windows.h>.
 */
#ifndef ORVEL_ENGINE_WINDOWS_H_
#define ORVEL_ENGINE_WINDOWS_H_

#include "orvel_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The DPI of a monitor (an HMONITOR); 96 when it cannot be told. Callable
 * before OrvelToolkitInitialize: the host scales its first placement with it
 * before any engine exists. */
ORVEL_ENGINE_EXPORT unsigned int OrvelGetDpiForMonitor(void* monitor);

/* Re-binds the engine's own output streams to the process's standard output
 * and error, after the host has attached a console. Callable before
 * OrvelToolkitInitialize. */
ORVEL_ENGINE_EXPORT void OrvelResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif

#endif /* ORVEL_ENGINE_WINDOWS_H_ */
