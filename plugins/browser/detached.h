#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace orvel::plugins {

inline QString errorText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
  return {};
}

// Runs a task nobody awaits; what it throws is printed, never lost silently.
inline void runDetached(QCoro::Task<> task) {
  [](QCoro::Task<> t) -> QCoro::Task<> {
    try {
      co_await std::move(t);
    } catch (...) {
      qWarning("In-app browser task failed: %s", qPrintable(errorText(std::current_exception())));
    }
  }(std::move(task));
}

}  // namespace orvel::plugins
