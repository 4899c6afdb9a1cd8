#pragma once

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "common/home_context.h"

namespace orvel {

class AppLinkService;

// App links on the home page: attaches the page to the app-link receiver,
// turns each link into an address of the configured site and opens it.
// openAppUrlOnHomePage is the one way to open an address of the site in
// the web view.
//
// Thread: UI thread. Owned by the home page; detach() runs at disposal.
class DeepLinks {
 public:
  explicit DeepLinks(HomeContext& context) : m_context(context) {}
  ~DeepLinks() { detach(); }

  // Attaches to `service` (borrowed for the page's life); a pending link is
  // delivered at once.
  void attach(AppLinkService& service);
  void detach();

  QCoro::Task<> handleDeepLinkUri(QUrl uri);
  QCoro::Task<> handleDeepLink(QString link);
  // The address the link leads to on the configured site, as text.
  std::optional<QString> extractDeepLinkTargetUrl(const QString& link) const;
  // Adds the query parameters; loads the address when the browser exists,
  // otherwise keeps it as the pending start address (a newer one replaces it).
  QCoro::Task<> openAppUrlOnHomePage(QUrl address);

 private:
  HomeContext& m_context;
  AppLinkService* m_service = nullptr;
  int m_attachment = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace orvel
