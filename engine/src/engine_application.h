#pragma once

#include <QApplication>

#include <functional>
#include <string>

namespace orvel::engine {

// The process's Qt application. It exists once, is created by
// OrvelToolkitInitialize and lives until the process ends.
//
// An exception that escapes an event handler (a timer callback, a signal
// handler, a widget event) is caught here and offered to the uncaught-error
// handler; when the handler reports it as handled the event loop goes on.
// Without a handler, or when the handler declines, the exception is rethrown.
class EngineApplication : public QApplication {
 public:
  using ErrorHandler = std::function<bool(const std::string& error)>;

  EngineApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  static void setUncaughtErrorHandler(ErrorHandler handler);
  // Offers an error to the handler; true when it was reported as handled.
  static bool reportUncaughtError(const std::string& error);
};

}  // namespace orvel::engine
