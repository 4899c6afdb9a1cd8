#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QUrl>

#include <functional>

#include <qcoro/qcorotask.h>

#include "common/home_context.h"

namespace orvel {

class AboutDialogOpener;

// The actions of the page's app context menu ("onAppContextMenuAction"):
// "reload", "back", "home" and "about". The page's call resolves once the
// action has completed ("about": once the dialog is closed) with true, or
// with false for any other name; a failing action rejects the call.
//
// Thread: UI thread. Borrows the context and the dialog opener; owned by
// the home page.
class ContextMenuActions {
 public:
  using OpenAppUrl = std::function<QCoro::Task<>(QUrl url)>;

  ContextMenuActions(HomeContext& context, AboutDialogOpener& about, OpenAppUrl openAppUrlOnHomePage)
      : m_context(context), m_about(about), m_openAppUrlOnHomePage(std::move(openAppUrlOnHomePage)) {}

  QCoro::Task<QJsonValue> handleAppContextMenuAction(QJsonArray arguments);

 private:
  HomeContext& m_context;
  AboutDialogOpener& m_about;
  OpenAppUrl m_openAppUrlOnHomePage;
};

}  // namespace orvel
