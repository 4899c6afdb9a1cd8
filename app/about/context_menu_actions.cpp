/*
 * Routes a context-menu action named by the first argument to the browser controller, the
 * home-page address opener or the about-dialog opener, and answers only after that work completes.
 */
#include "about/context_menu_actions.h"

#include "about/about_dialog_opener.h"

namespace orvel {

QCoro::Task<QJsonValue> ContextMenuActions::handleAppContextMenuAction(QJsonArray arguments) {
  if (arguments.isEmpty()) co_return false;
  const QString action = arguments.at(0).toString();
  if (action == QLatin1String("reload")) {
    if (auto* controller = m_context.controller) co_await controller->reload();
    co_return true;
  }
  if (action == QLatin1String("back")) {
    auto* controller = m_context.controller;
    // Answers true even when there is no history to go back to.
    if (controller != nullptr && controller->canGoBack()) co_await controller->goBack();
    co_return true;
  }
  if (action == QLatin1String("home")) {
    if (m_openAppUrlOnHomePage) co_await m_openAppUrlOnHomePage(QUrl(m_context.appUrl));
    co_return true;
  }
  if (action == QLatin1String("about")) {
    co_await m_about.showAboutDialog();
    co_return true;
  }
  co_return false;
}

}  // namespace orvel
