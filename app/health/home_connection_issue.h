#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "health/webview_error_page.h"

namespace orvel {

// The screen over the web view area while a failure or the VPN notice is
// shown: picks one of three screens (VPN notice, unsupported device, page
// not loaded) from the page's failure state. No state of its own beyond
// the screen it shows; a new kind of screen slides in anew.
//
// Thread: UI thread.
class HomeConnectionIssue : public QWidget {
  Q_OBJECT

 public:
  enum class Screen { None, VpnNotice, GraphicsUnsupported, LoadFailed };

  struct State {
    bool vpnActive = false;
    bool continuedWithVpn = false;
    std::optional<QString> errorMessage;
    bool graphicsUnsupported = false;
    bool retrying = false;
  };

  HomeConnectionIssue(std::function<void()> onContinueWithVpn, std::function<void()> onRetry,
                      QWidget* parent = nullptr);
  void setState(const State& state);

  // The screen for a state, in order: VPN notice (no error), unsupported
  // device (graphics failure), page not loaded (any other error).
  static Screen screenFor(const State& state);
  Screen screen() const { return m_screen; }
  WebViewErrorPage* page() const { return m_page; }

 private:
  WebViewErrorPage::Inputs buildIssuePage(Screen screen, const State& state) const;

  std::function<void()> m_onContinueWithVpn;
  std::function<void()> m_onRetry;
  Screen m_screen = Screen::None;
  WebViewErrorPage* m_page = nullptr;
};

}  // namespace orvel
