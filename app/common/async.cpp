/*
 * Keeps one process-wide reporter for errors from unawaited tasks, wraps spawned tasks so their
 * exceptions reach it, and turns caught exceptions into text.
 */
#include "common/async.h"

#include <functional>

namespace orvel {
namespace {
std::function<void(std::exception_ptr)>& reporterSlot() {
  static std::function<void(std::exception_ptr)> reporter;
  return reporter;
}

QCoro::Task<> guard(QCoro::Task<> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    reportDetachedError(std::current_exception());
  }
}
}  // namespace

TimeoutError::TimeoutError(std::chrono::milliseconds limit)
    : std::runtime_error("Timed out after " + std::to_string(limit.count()) + " ms.") {}

QString errorText(const std::exception_ptr& error) {
  if (!error) return {};
  // A null pointer gives an empty string; an exception that is neither a std::exception nor a
  // thrown QString becomes the fixed text "unknown error".
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (const QString& text) {
    return text;
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

void setDetachedErrorReporter(std::function<void(std::exception_ptr)> reporter) {
  reporterSlot() = std::move(reporter);
}

void reportDetachedError(std::exception_ptr error) {
  // With no reporter set yet, the error is silently dropped.
  if (auto& reporter = reporterSlot()) reporter(error);
}

void spawn(QCoro::Task<> task) { guard(std::move(task)); }

}  // namespace orvel
