#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "common/home_context.h"

namespace orvel {

// The failure the home page shows over the browser: message, failed
// address and the flags around them. `showWebViewError` is the one way in.
class FailureState {
 public:
  explicit FailureState(HomeContext& context) : m_context(context) {}

  // Shows a failure: stops the loading, start-up and blank-page timers
  // (through cancelTimers), keeps the message and the address, ends the
  // loading and a retry, and rebuilds the page so the failure screen
  // replaces the browser window. Nothing happens once the page is detached.
  void showWebViewError(const QString& message, const std::optional<QUrl>& failedUrl = std::nullopt,
                        bool graphicsUnsupported = false);
  void clear();

  const std::optional<QString>& errorMessage() const { return m_errorMessage; }
  const std::optional<QUrl>& failedUrl() const { return m_failedUrl; }
  bool errorShown = false;
  bool graphicsUnsupported = false;
  bool retrying = false;
  bool vpnActive = false;
  bool continuedWithVpn = false;
  // Stops the loading limit (and the loading flag), the start-up timer and
  // the blank-page timer; set by the page that owns those timers.
  std::function<void()> cancelTimers = [] {};

  void setError(std::optional<QString> message, std::optional<QUrl> url) {
    m_errorMessage = std::move(message);
    m_failedUrl = std::move(url);
  }

 private:
  HomeContext& m_context;
  std::optional<QString> m_errorMessage;
  std::optional<QUrl> m_failedUrl;
};

}  // namespace orvel
