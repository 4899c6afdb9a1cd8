#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "common/home_context.h"
#include "platform/in_app_browser.h"

namespace orvel {

// The home page's side of the user tags: the five page handlers over
// UserTagService, the page API injected after each completed load of the
// site, and the addresses that notifications carry.
//
// Thread: UI thread. Borrows the context; owned by the home page.
class UserTags {
 public:
  using OpenAppUrl = std::function<QCoro::Task<>(QUrl url)>;

  UserTags(HomeContext& context, OpenAppUrl openAppUrlOnHomePage)
      : m_context(context), m_openAppUrlOnHomePage(std::move(openAppUrlOnHomePage)) {}

  // "onUserLogin", "onUserLogout", "addUserTag", "removeUserTag",
  // "getUserTags", in this order. Each answers false (an empty list for
  // "getUserTags") instead of failing.
  static QList<std::pair<QString, platform::JavaScriptHandler>> handlers();
  // "addUserTag" / "removeUserTag": false unless the first argument is a
  // non-empty text.
  static QCoro::Task<QJsonValue> updateUserTag(QJsonArray arguments, bool add);

  // Runs the page API script in the page when a controller exists.
  QCoro::Task<> injectUserTagScript();
  static QString userTagScript();

  // Opens a notification's address on the home page when the browser
  // exists; ignored otherwise.
  void handleNotificationUrl(const QString& url);
  // Points the process-wide notification hook at this page, and clears it
  // again if it still points here.
  void attachNotificationHook();
  void detachNotificationHook();

 private:
  HomeContext& m_context;
  OpenAppUrl m_openAppUrlOnHomePage;
};

}  // namespace orvel
