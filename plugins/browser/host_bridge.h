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
// A large answer (an encoded handler's text of more than kPartBytes) is
// sent in parts: the page asks for each next part (nextPart()) when it has
// the one before, and the last part comes as the reply itself, which the
// page joins to the parts before it. The text is held once, as the handler
// gave it, until its last part is sent or its document is gone; one part of
// it at a time is on its way to the page.
//
// Thread: UI thread. Ownership: owned by the browser window; holds the
// handlers registered on its controller.
class HostBridge : public QObject {
  Q_OBJECT

 public:
  // The largest answer sent whole, and the size of the parts of a larger one.
  static constexpr qsizetype kPartBytes = 1024 * 1024;

  HostBridge(QWebEnginePage* page, std::function<bool(const QUrl&)> callsAllowed,
             QObject* parent = nullptr);

  void addHandler(const QString& name, platform::JavaScriptHandler handler);
  void addEncodedHandler(const QString& name, platform::EncodedJavaScriptHandler handler);

  // The page script that defines window.hostBridge over the channel; to be
  // injected at document creation in the main world.
  static QString bootstrapScript();

 public slots:
  // A new document of the main frame, with its token. What is left of
  // earlier documents' answers is dropped.
  void hello(const QString& document);
  // `document`: the calling document's token, given back with the reply.
  void call(const QString& document, int id, const QString& name, const QString& argumentsJson);
  // The page has a part of call `id`'s answer and asks for the next one.
  void nextPart(const QString& document, int id);

 signals:
  void reply(const QString& document, int id, bool ok, const QString& payload);
  // One part of a large answer; the reply brings the last.
  void replyPart(const QString& document, int id, const QString& part);

 private:
  struct Handler {
    platform::JavaScriptHandler plain;
    platform::EncodedJavaScriptHandler encoded;
  };
  // A large answer on its way: the whole text and how much of it went.
  struct Outgoing {
    QString document;
    QByteArray text;
    qsizetype sent = 0;
  };

  QCoro::Task<> dispatch(QString document, int id, QString name, QJsonArray arguments);
  void answer(const QString& document, int id, bool ok, const QString& payload);
  // Sends an answer given as JSON text (UTF-8): whole, or its first part.
  void answerText(const QString& document, int id, QByteArray text);
  void sendNextPart(int id);

  QPointer<QWebEnginePage> m_page;
  std::function<bool(const QUrl&)> m_callsAllowed;
  QHash<QString, Handler> m_handlers;
  QHash<int, Outgoing> m_outgoing;  // by call id, of the current document
  QString m_document;               // the token of the main frame's current document
};

}  // namespace orvel::plugins
