/*
 * Formats console lines as a level label, a space and the message, and writes them to stderr only
 * when NDEBUG is undefined.
 */
#include "common/logger.h"

#include <cstdio>

namespace orvel {

QString CustomLogPrinter::label(int level) {
  switch (level) {
    case Logger::Debug: return QStringLiteral("[DEBUG]");
    case Logger::Info: return QStringLiteral("[INFO]");
    case Logger::Warning: return QStringLiteral("[WARNING]");
    // Any level outside the first three, including out-of-range ints, is labelled as an error.
    default: return QStringLiteral("[ERROR]");
  }
}

QString CustomLogPrinter::format(int level, const QString& message) {
  return label(level) + QLatin1Char(' ') + message;
}

Logger& Logger::instance() {
  static Logger logger;
  return logger;
}

bool Logger::enabled() {
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

void Logger::print(Level level, const QString& message) {
  if (!enabled()) return;
  const QByteArray line = CustomLogPrinter::format(level, message).toUtf8();
  std::fprintf(stderr, "%s\n", line.constData());
}

}  // namespace orvel
