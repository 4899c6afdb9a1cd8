#include "engine_application.h"

#include <exception>

namespace orvel::engine {
namespace {
EngineApplication::ErrorHandler& handlerSlot() {
  static EngineApplication::ErrorHandler handler;
  return handler;
}
}  // namespace

EngineApplication::EngineApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool EngineApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    if (!reportUncaughtError(e.what())) throw;
  } catch (...) {
    if (!reportUncaughtError("unknown exception")) throw;
  }
  return false;
}

void EngineApplication::setUncaughtErrorHandler(ErrorHandler handler) {
  handlerSlot() = std::move(handler);
}

bool EngineApplication::reportUncaughtError(const std::string& error) {
  auto& handler = handlerSlot();
  return handler && handler(error);
}

}  // namespace orvel::engine
