/*
 * Installs process-wide error hooks. The Qt message handler passes each message to the previous
 * handler, or to Qt's default output, then logs critical and fatal ones through
 * StartupDiagnostics. The engine's handler and the detached-coroutine reporter both end in
 * handleUncaughtAsyncError, which logs the error and reports it handled.
 */
#include "startup/error_hooks.h"

#include "common/async.h"
#include "common/startup_diagnostics.h"

namespace orvel {
namespace {

QtMessageHandler g_previousHandler = nullptr;
// Guards against re-entry: a critical message emitted while logging would otherwise run this
// handler recursively.
bool g_inFrameworkHook = false;

void frameworkMessageHandler(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
  if (g_previousHandler) {
    g_previousHandler(type, context, message);
  } else {
    qt_message_output(type, context, message);
  }
  if (type != QtCriticalMsg && type != QtFatalMsg) return;
  if (g_inFrameworkHook) return;  // an error raised while logging one
  g_inFrameworkHook = true;
  std::optional<QString> where;
  // A location is added only when the message names a file, formatted as "file:line function".
  if (context.file) {
    where = QStringLiteral("%1:%2 %3")
                .arg(QString::fromUtf8(context.file))
                .arg(context.line)
                .arg(QString::fromUtf8(context.function ? context.function : ""));
  }
  StartupDiagnostics::log(QStringLiteral("Unhandled UI framework error."), message, where);
  g_inFrameworkHook = false;
}

bool engineErrorHandler(const char* error, void*) {
  return handleUncaughtAsyncError(QString::fromUtf8(error ? error : ""));
}

}  // namespace

void installFrameworkErrorHook() {
  QtMessageHandler previous = qInstallMessageHandler(frameworkMessageHandler);
  // A second install returns this handler itself; keeping that as the previous handler would make
  // it call itself forever.
  if (previous != frameworkMessageHandler) g_previousHandler = previous;
}

bool handleUncaughtAsyncError(const QString& error) {
  StartupDiagnostics::log(QStringLiteral("Unhandled asynchronous error."), error);
  return true;
}

void installAsyncErrorHook(OrvelEngineRef engine) {
  // The handler is process-wide: event handlers of every object report to it.
  OrvelEngineSetUncaughtErrorHandler(engine, engineErrorHandler, nullptr);
  setDetachedErrorReporter(
      [](std::exception_ptr error) { handleUncaughtAsyncError(errorText(error)); });
}

}  // namespace orvel
