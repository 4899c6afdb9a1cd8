#pragma once

#include <QString>

namespace orvel {

// The level labels of the console logger.
struct CustomLogPrinter {
  static QString label(int level);
  static QString format(int level, const QString& message);
};

// A small console logger for development builds. In release builds
// (NDEBUG) no event passes its filter and nothing is printed; diagnostics
// that must reach the user's machine go through StartupDiagnostics.
class Logger {
 public:
  enum Level { Debug, Info, Warning, Error };

  static Logger& instance();
  void d(const QString& message) { print(Debug, message); }
  void i(const QString& message) { print(Info, message); }
  void w(const QString& message) { print(Warning, message); }
  void e(const QString& message) { print(Error, message); }

  // True when events reach the printer (development builds only).
  static bool enabled();

 private:
  void print(Level level, const QString& message);
};

inline Logger& logger() { return Logger::instance(); }

}  // namespace orvel
