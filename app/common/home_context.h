#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "common/clock.h"
#include "common/product_settings.h"
#include "platform/in_app_browser.h"
#include "platform/method_channel.h"

namespace orvel {

// What the home page's collaborators share: the page's lifecycle flags, the
// browser's controller, the services, and a way to ask for a rebuild. Owned
// by the home page; collaborators hold a reference and never outlive it.
//
// Every continuation that may run late checks isActive() (not disposed and
// still attached) before it touches state.
struct HomeContext {
  Clock* clock = nullptr;
  QString appUrl;  // the configured web application address, as configured
  ProductSettings settings;
  platform::MethodChannel* hostChannel = nullptr;  // may be absent (no host)

  bool disposed = false;
  bool attached = true;
  platform::WebViewController* controller = nullptr;  // once the browser exists
  // An address to open as soon as the browser exists.
  std::optional<QString> pendingStartAddress;

  // Adds the web view query parameters to an address of the site.
  std::function<QUrl(const QUrl&)> withQueryParameters = [](const QUrl& url) { return url; };
  // The same-site test against appUrl.
  std::function<bool(const QUrl&)> isAppUrl = [](const QUrl&) { return false; };
  // Asks the page to rebuild its layers (visibility, screens) from the state.
  std::function<void()> rebuild = [] {};

  bool isActive() const { return !disposed && attached; }
};

}  // namespace orvel
