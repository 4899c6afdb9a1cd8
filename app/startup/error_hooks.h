#pragma once

#include <QString>

#include "orvel_engine.h"

namespace orvel {

// Errors the UI toolkit reports (Qt's critical and fatal messages) are first
// printed the toolkit's usual way, then logged as "Unhandled UI framework
// error.". Installed once for the life of the process.
void installFrameworkErrorHook();

// Errors that escape an event handler, a timer callback or a coroutine
// nobody awaits are logged as "Unhandled asynchronous error." and reported
// as handled, so the process keeps running.
void installAsyncErrorHook(OrvelEngineRef engine);

// The asynchronous hook itself; true means handled.
bool handleUncaughtAsyncError(const QString& error);

}  // namespace orvel
