#include "page_bridge.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "common/async.h"

namespace orvel::plugins::webview2 {
namespace {

QString toJsonText(const QJsonValue& value) {
  // A document holds only arrays and objects: wrap and cut the brackets.
  const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

}  // namespace

const QString PageBridge::kRefused =
    QStringLiteral("Host handlers are not available on this page.");

PageBridge::PageBridge(std::function<bool(const QUrl&)> callsAllowed, Post post)
    : m_callsAllowed(std::move(callsAllowed)), m_shared(std::make_shared<Shared>()) {
  m_shared->post = std::move(post);
}

void PageBridge::addHandler(const QString& name, platform::JavaScriptHandler handler) {
  m_handlers.insert(name, std::move(handler));
}

void PageBridge::close() {
  m_shared->post = nullptr;
}

void PageBridge::receive(const QString& json, const QUrl& sender, const QUrl& mainFrame) {
  const QJsonDocument parsed = QJsonDocument::fromJson(json.toUtf8());
  if (!parsed.isObject()) return;
  const QJsonObject message = parsed.object();
  const QString kind = message.value(QLatin1String("orvelBridge")).toString();
  const QString document = message.value(QLatin1String("document")).toString();
  if (document.isEmpty()) return;
  const bool fromMainFrame = !sender.isEmpty() && sender == mainFrame;
  if (kind == QLatin1String("hello")) {
    if (fromMainFrame) m_shared->document = document;
    return;
  }
  if (kind != QLatin1String("call")) return;
  const int id = message.value(QLatin1String("id")).toInt(-1);
  if (id < 0) return;
  if (!fromMainFrame || !m_callsAllowed || !m_callsAllowed(sender)) {
    // Posted to the top-level document: a sender elsewhere never sees it,
    // and the page ignores a reply that bears another document's token.
    answer(m_shared, document, id, false, kRefused);
    return;
  }
  QJsonParseError error{};
  const QJsonDocument arguments = QJsonDocument::fromJson(
      message.value(QLatin1String("arguments")).toString().toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !arguments.isArray()) {
    answer(m_shared, document, id, false, QStringLiteral("Handler arguments are not a JSON list."));
    return;
  }
  const QString name = message.value(QLatin1String("name")).toString();
  auto it = m_handlers.constFind(name);
  if (it == m_handlers.cend()) {
    answer(m_shared, document, id, true, QStringLiteral("null"));
    return;
  }
  // The handler is copied: the registry may change while it runs.
  spawn(dispatch(m_shared, *it, document, id, arguments.array()));
}

void PageBridge::answer(const std::shared_ptr<Shared>& shared, const QString& document, int id,
                        bool ok, const QString& payload) {
  if (!shared->post) return;
  const bool refusal = !ok && payload == kRefused;
  // A refusal goes to whoever asked; an answer only to the document that
  // is still the main frame's.
  if (!refusal && document != shared->document) return;
  const QJsonObject reply{{QStringLiteral("orvelBridge"), QStringLiteral("reply")},
                          {QStringLiteral("document"), document},
                          {QStringLiteral("id"), id},
                          {QStringLiteral("ok"), ok},
                          {QStringLiteral("payload"), payload}};
  shared->post(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
}

QCoro::Task<> PageBridge::dispatch(std::shared_ptr<Shared> shared,
                                   platform::JavaScriptHandler handler, QString document, int id,
                                   QJsonArray arguments) {
  QString payload;
  bool ok = true;
  try {
    const QJsonValue result = co_await handler(std::move(arguments));
    payload = toJsonText(result);
  } catch (...) {
    ok = false;
    payload = errorText(std::current_exception());
  }
  answer(shared, document, id, ok, payload);
}

QString PageBridge::pageScript() {
  return QStringLiteral(R"JS((function () {
  'use strict';
  if (window.top !== window || window.hostBridge) return;
  var webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessage !== 'function') return;
  // This document's token: answers meant for an earlier document of the
  // page (whose ids started at 1 as well) are not ours.
  var words = new Uint32Array(4);
  window.crypto.getRandomValues(words);
  var token = Array.prototype.map.call(words, function (w) { return w.toString(16); }).join('-');
  var pending = new Map(), nextId = 1;
  var post = webview.postMessage.bind(webview);
  webview.addEventListener('message', function (event) {
    var m = event.data;
    if (!m || m.orvelBridge !== 'reply' || m.document !== token) return;
    var call = pending.get(m.id);
    if (!call) return;
    pending.delete(m.id);
    if (!m.ok) { call.reject(new Error(m.payload)); return; }
    var value = null;
    try { value = JSON.parse(m.payload); } catch (e) { value = null; }
    call.resolve(value);
  });
  post({ orvelBridge: 'hello', document: token });
  var callHandler = function (name) {
    var args = Array.prototype.slice.call(arguments, 1);
    return new Promise(function (resolve, reject) {
      var text;
      try { text = JSON.stringify(args); } catch (e) { reject(e); return; }
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      post({ orvelBridge: 'call', document: token, id: id, name: String(name), arguments: text });
    });
  };
  Object.defineProperty(window, 'hostBridge', {
    value: Object.freeze({ callHandler: callHandler }),
    writable: false, configurable: false, enumerable: false
  });
})();)JS");
}

}  // namespace orvel::plugins::webview2
