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
// Each call is bound to the document that made it. Call ids start at 1 in
// every document, so an answer that arrives after the page moved on to a
// new document would settle the new document's call of the same id. Every
// document makes a random token and announces it (hello()) before its
// first call; its calls carry it. An answer for a document other than the
// last one announced is dropped, and the page side ignores replies that
// bear another document's token.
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
  // A new document of the main frame, with its token.
  void hello(const QString& document) { m_document = document; }
  // `document`: the calling document's token, given back with the reply.
  void call(const QString& document, int id, const QString& name, const QString& argumentsJson);

 signals:
  void reply(const QString& document, int id, bool ok, const QString& payload);

 private:
  QCoro::Task<> dispatch(QString document, int id, QString name, QJsonArray arguments);
  void answer(const QString& document, int id, bool ok, const QString& payload);

  QPointer<QWebEnginePage> m_page;
  std::function<bool(const QUrl&)> m_callsAllowed;
  QHash<QString, platform::JavaScriptHandler> m_handlers;
  QString m_document;  // the token of the main frame's current document
};

}  // namespace orvel::plugins
