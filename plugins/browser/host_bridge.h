#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "platform/in_app_browser.h"

class QWebEnginePage;

namespace orvel::plugins {

// The core's side of "window.hostBridge": the page calls call() over the
// web channel; the answer comes back through reply(). Arguments and results
// cross as JSON text.
//
// Thread: UI thread. Ownership: owned by the browser window; holds the
// handlers registered on its controller.
class HostBridge : public QObject {
  Q_OBJECT

 public:
  HostBridge(QWebEnginePage* page, std::function<bool(const QUrl&)> callsAllowed,
             QObject* parent = nullptr);

  void addHandler(const QString& name, platform::JavaScriptHandler handler);

  // The page script that defines window.hostBridge over the channel; to be
  // injected at document creation in the main world.
  static QString bootstrapScript();

 public slots:
  void call(int id, const QString& name, const QString& argumentsJson);

 signals:
  void reply(int id, bool ok, const QString& payload);

 private:
  QCoro::Task<> dispatch(int id, QString name, QJsonArray arguments);

  QPointer<QWebEnginePage> m_page;
  std::function<bool(const QUrl&)> m_callsAllowed;
  QHash<QString, platform::JavaScriptHandler> m_handlers;
};

}  // namespace orvel::plugins
