/*
 * Carries calls from the page's script to named native handlers, and their answers back, over the
 * web channel. call() checks the main frame's address and parses the arguments, then dispatch()
 * runs the handler as a detached coroutine. answer() and answerText() emit reply() only while the
 * calling token is still the one hello() last recorded. An encoded handler's text longer than
 * kPartBytes waits in m_outgoing and goes out one part per nextPart() request, the last part as
 * the reply. bootstrapScript() is the page half: it makes the token, queues calls until the
 * channel is up, and joins the parts.
 */
#include "host_bridge.h"

#include <QFile>
#include <QJsonDocument>
#include <QWebEnginePage>

#include "detached.h"

namespace orvel::plugins {
namespace {

// Example: the string value a becomes the array text ["a"]; cutting its first and last byte leaves
// "a" with its quotes, which the page's JSON.parse reads back.
QString toJsonText(const QJsonValue& value) {
  // A document holds only arrays and objects: wrap and cut the brackets.
  const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

}  // namespace

HostBridge::HostBridge(QWebEnginePage* page, std::function<bool(const QUrl&)> callsAllowed,
                       QObject* parent)
    : QObject(parent), m_page(page), m_callsAllowed(std::move(callsAllowed)) {}

void HostBridge::addHandler(const QString& name, platform::JavaScriptHandler handler) {
  // A name registered again replaces the earlier handler, whether plain or encoded; only one of
  // the two members is filled here, and dispatch() picks the path by which one it is.
  m_handlers.insert(name, Handler{std::move(handler), {}});
}

void HostBridge::addEncodedHandler(const QString& name,
                                   platform::EncodedJavaScriptHandler handler) {
  m_handlers.insert(name, Handler{{}, std::move(handler)});
}

void HostBridge::hello(const QString& document) {
  m_document = document;
  // Parts still waiting for earlier documents are discarded; a repeated hello with the same token
  // keeps everything.
  m_outgoing.removeIf(
      [&document](const auto& entry) { return entry.value().document != document; });
}

void HostBridge::call(const QString& document, int id, const QString& name, const QString& argumentsJson) {
  const QUrl mainFrame = m_page ? m_page->url() : QUrl();
  // With no check configured every call is refused; the reply still carries the caller's id, so
  // the page's promise is rejected rather than left waiting.
  if (!m_callsAllowed || !m_callsAllowed(mainFrame)) {
    emit reply(document, id, false, QStringLiteral("Host handlers are not available on this page."));
    return;
  }
  QJsonParseError error{};
  const QJsonDocument arguments = QJsonDocument::fromJson(argumentsJson.toUtf8(), &error);
  // An object or a scalar is refused as well, since handlers take a list.
  if (error.error != QJsonParseError::NoError || !arguments.isArray()) {
    emit reply(document, id, false, QStringLiteral("Handler arguments are not a JSON list."));
    return;
  }
  // call() returns at once; the answer arrives later through answer() or answerText().
  runDetached(dispatch(document, id, name, arguments.array()));
}

void HostBridge::answer(const QString& document, int id, bool ok, const QString& payload) {
  if (document != m_document) return;  // the calling document is gone
  emit reply(document, id, ok, payload);
}

void HostBridge::answerText(const QString& document, int id, QByteArray text) {
  if (document != m_document) return;
  // Example: a text of exactly 1048576 bytes goes whole; one byte more is stored and sent in
  // parts.
  if (text.size() <= kPartBytes) {
    emit reply(document, id, true, QString::fromUtf8(text));
    return;
  }
  m_outgoing.insert(id, Outgoing{document, std::move(text), 0});
  sendNextPart(id);
}

void HostBridge::sendNextPart(int id) {
  const auto it = m_outgoing.find(id);
  if (it == m_outgoing.end()) return;
  const QString document = it->document;
  const QByteArray& text = it->text;
  // sent is the byte offset of the first byte not yet sent.
  const qsizetype from = it->sent;
  if (text.size() - from <= kPartBytes) {
    // The last part goes as the reply; the text is released first.
    const QString last = QString::fromUtf8(text.constData() + from, text.size() - from);
    // last is built before the erase because text refers into the entry being removed.
    m_outgoing.erase(it);
    emit reply(document, id, true, last);
    return;
  }
  // A part ends before a UTF-8 lead byte, never inside a character.
  qsizetype to = from + kPartBytes;
  while (to > from + 1 && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) --to;
  // By now to sits on a byte that starts a character: when the byte at from + kPartBytes is the
  // second byte of a two-byte character, to moves back one and that character opens the next part;
  // the loop never goes below from + 1, so each part holds at least one byte.
  const QString part = QString::fromUtf8(text.constData() + from, to - from);
  it->sent = to;
  // The page answers each part with nextPart(), which brings control back here.
  emit replyPart(document, id, part);
}

void HostBridge::nextPart(const QString& document, int id) {
  const auto it = m_outgoing.constFind(id);
  // A request from another document, or for an id already finished or never split, is ignored.
  if (document != m_document || it == m_outgoing.cend() || it->document != document) return;
  sendNextPart(id);
}

QCoro::Task<> HostBridge::dispatch(QString document, int id, QString name, QJsonArray arguments) {
  auto it = m_handlers.constFind(name);
  if (it == m_handlers.cend()) {
    // An unknown handler name is not an error: the call resolves to null.
    answer(document, id, true, QStringLiteral("null"));
    co_return;
  }
  // The bridge may be destroyed while the handler is suspended; self turns null then, and this
  // must not be used after that.
  QPointer<HostBridge> self = this;
  const Handler handler = *it;  // the registry may change while the handler runs
  QString payload;
  QByteArray text;
  bool ok = true;
  try {
    if (handler.encoded) {
      text = co_await handler.encoded(std::move(arguments));
    } else {
      payload = toJsonText(co_await handler.plain(std::move(arguments)));
    }
  } catch (...) {
    // Any exception from the handler rejects the call with errorText()'s message.
    ok = false;
    payload = errorText(std::current_exception());
  }
  if (!self) co_return;
  // Plain results and every failure go whole through answer(); only a successful encoded text may
  // be split.
  if (ok && handler.encoded) {
    self->answerText(document, id, std::move(text));
  } else {
    self->answer(document, id, ok, payload);
  }
}

// The web channel client is read from Qt's resources and spliced in as %1 inside a function where
// module is undefined, so QWebChannel stays local to the wrapper. The script does nothing if
// hostBridge already exists or the transport is missing, and defines hostBridge as a frozen,
// non-writable, non-configurable property so page scripts cannot replace it.
QString HostBridge::bootstrapScript() {
  QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  channelScript.open(QIODevice::ReadOnly);
  const QString channelSource = QString::fromUtf8(channelScript.readAll());
  // The engine delivers the core's answers through the page's own
  // "qt.webChannelTransport", so it stays in place; calls are checked on the
  // core's side (the main frame must be on the configured site).
  return QStringLiteral(R"JS((function () {
  'use strict';
  if (window.hostBridge) return;
  var transport = window.qt && window.qt.webChannelTransport;
  if (!transport) return;
  var QWebChannel = (function () { var module = undefined; %1
    return QWebChannel; })();
  // This document's token: answers meant for an earlier document of the
  // page (whose ids started at 1 as well) are not ours.
  var words = new Uint32Array(4);
  window.crypto.getRandomValues(words);
  var token = Array.prototype.map.call(words, function (w) { return w.toString(16); }).join('-');
  var bridge = null, waiting = [], pending = new Map(), parts = new Map(), nextId = 1;
  new QWebChannel(transport, function (channel) {
    bridge = channel.objects.hostBridge;
    bridge.hello(token);
    // A large answer comes in parts, each asked for once the one before it
    // is in; the reply brings the last.
    bridge.replyPart.connect(function (from, id, part) {
      if (from !== token || !pending.has(id)) return;
      var list = parts.get(id);
      if (!list) { list = []; parts.set(id, list); }
      list.push(part);
      bridge.nextPart(token, id);
    });
    bridge.reply.connect(function (from, id, ok, payload) {
      if (from !== token) return;
      var call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      var list = parts.get(id);
      parts.delete(id);
      if (!ok) { call.reject(new Error(payload)); return; }
      if (list) {
        list.push(payload);
        // Longer than the page's longest text: the call fails.
        try { payload = list.join(''); } catch (e) { call.reject(e); return; }
        list = null;
      }
      var value = null;
      try { value = JSON.parse(payload); } catch (e) { value = null; }
      call.resolve(value);
    });
    var queued = waiting; waiting = [];
    queued.forEach(function (send) { send(); });
  });
  var callHandler = function (name) {
    var args = Array.prototype.slice.call(arguments, 1);
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var text;
      try { text = JSON.stringify(args); } catch (e) { reject(e); return; }
      pending.set(id, { resolve: resolve, reject: reject });
      var send = function () { bridge.call(token, id, String(name), text); };
      if (bridge) send(); else waiting.push(send);
    });
  };
  Object.defineProperty(window, 'hostBridge', {
    value: Object.freeze({ callHandler: callHandler }),
    writable: false, configurable: false, enumerable: false
  });
})();)JS")
      .arg(channelSource);
}

}  // namespace orvel::plugins
