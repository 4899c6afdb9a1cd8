#include "dev_tools_channel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <stdexcept>

namespace orvel::plugins {
namespace {

QString jsonText(const QJsonObject& object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A JavaScript string literal holding `text`.
QString stringLiteral(const QString& text) {
  const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Installed in the DevTools page once it has loaded: wraps the frontend's
// message entry so that our replies (ids from `first` on) and every event
// reach the core; our replies are kept from the frontend, which did not
// send those commands. Messages wait in a queue until the channel is up.
QString frontendScript(int first) {
  QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  channelScript.open(QIODevice::ReadOnly);
  const QString channelSource = QString::fromUtf8(channelScript.readAll());
  return QStringLiteral(R"JS((function () {
  'use strict';
  var FIRST = %1;
  var api = window.DevToolsAPI;
  if (!api || api.__orvelWrapped) return !!api;
  var QWebChannel = (function () { var module = undefined; %2
    return QWebChannel; })();
  var sink = null, queue = [];
  var forward = function (text) { if (sink) sink.receiveMessage(text); else queue.push(text); };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    sink = channel.objects.orvelDevTools;
    var queued = queue; queue = [];
    queued.forEach(function (text) { sink.receiveMessage(text); });
  });
  var dispatch = api.dispatchMessage.bind(api);
  var dispatchChunk = api.dispatchMessageChunk ? api.dispatchMessageChunk.bind(api) : null;
  var handle = function (message) {
    var text = typeof message === 'string' ? message : JSON.stringify(message);
    var parsed = null;
    try { parsed = JSON.parse(text); } catch (e) { parsed = null; }
    if (parsed && typeof parsed.id === 'number' && parsed.id >= FIRST) { forward(text); return true; }
    if (parsed && typeof parsed.method === 'string') forward(text);
    return false;
  };
  api.dispatchMessage = function (message) {
    if (handle(message)) return;
    return dispatch(message);
  };
  var chunks = null;
  api.dispatchMessageChunk = function (chunk, size) {
    if (size) chunks = [];
    if (chunks) chunks.push(chunk);
    if (!size && chunks) {
      var whole = chunks.join('');
      chunks = null;
      if (handle(whole)) return;
      return dispatch(whole);
    }
    if (size && chunks && chunk.length >= size) {
      chunks = null;
      if (handle(chunk)) return;
      return dispatch(chunk);
    }
    if (dispatchChunk && !chunks) return dispatchChunk(chunk, size);
  };
  api.__orvelWrapped = true;
  return true;
})();)JS")
      .arg(first)
      .arg(channelSource);
}

}  // namespace

DevToolsChannel::DevToolsChannel(QWebEnginePage* inspected, QWebEngineProfile* profile)
    : QObject(inspected), m_inspected(inspected) {
  m_devTools = new QWebEnginePage(profile, this);
  auto* channel = new QWebChannel(m_devTools);
  channel->registerObject(QStringLiteral("orvelDevTools"), this);
  m_devTools->setWebChannel(channel, QWebEngineScript::MainWorld);
  connect(m_devTools, &QWebEnginePage::loadFinished, this, &DevToolsChannel::onFrontendLoaded);
  attach();
}

DevToolsChannel::~DevToolsChannel() {
  const auto pending = m_pending;
  m_pending.clear();
  for (const auto& p : pending) {
    p->result.reject(std::make_exception_ptr(std::runtime_error("The browser window is closed.")));
  }
  if (m_inspected && m_attached) m_inspected->setDevToolsPage(nullptr);
}

void DevToolsChannel::attach() {
  if (m_attached || !m_inspected) return;
  m_attached = true;
  m_ready = false;
  m_inspected->setDevToolsPage(m_devTools);
}

void DevToolsChannel::detach() {
  if (!m_attached) return;
  m_attached = false;
  m_ready = false;
  if (m_inspected) m_inspected->setDevToolsPage(nullptr);
  // Commands in flight lose their session: their answers never come.
  QList<int> sent;
  for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
    if (it.value()->sent) sent << it.key();
  }
  for (int id : sent) fail(id, QStringLiteral("The DevTools session was detached."));
}

void DevToolsChannel::onFrontendLoaded(bool ok) {
  if (!ok || !m_attached) return;
  QPointer<DevToolsChannel> self = this;
  m_devTools->runJavaScript(frontendScript(kFirstId), QWebEngineScript::MainWorld,
                            [self](const QVariant& installed) {
    if (!self || !self->m_attached || !installed.toBool()) return;
    self->m_ready = true;
    // Domains enabled before a detach are enabled again for the new session.
    for (const auto& method : self->m_enabledDomains) {
      self->m_devTools->runJavaScript(
          QStringLiteral("InspectorFrontendHost.sendMessageToBackend(%1);")
              .arg(stringLiteral(jsonText({{"id", self->m_nextId++}, {"method", method}}))),
          QWebEngineScript::MainWorld);
    }
    QList<int> waiting = self->m_pending.keys();
    std::sort(waiting.begin(), waiting.end());
    for (int id : waiting) self->send(id);
  });
}

QCoro::Task<QJsonValue> DevToolsChannel::call(QString method, QJsonObject parameters) {
  const int id = m_nextId++;
  auto pending = std::make_shared<Pending>();
  pending->method = method;
  pending->parameters = parameters;
  pending->timer = new QTimer(this);
  pending->timer->setSingleShot(true);
  connect(pending->timer, &QTimer::timeout, this, [this, id, method] {
    fail(id, QStringLiteral("The DevTools command %1 did not answer in time.").arg(method));
  });
  pending->timer->start(kCommandLimitMs);
  m_pending.insert(id, pending);
  if (m_ready) send(id);
  auto future = pending->result.future();
  co_return co_await std::move(future);
}

void DevToolsChannel::send(int id) {
  auto it = m_pending.find(id);
  if (it == m_pending.end() || it.value()->sent || !m_ready) return;
  auto& p = *it.value();
  p.sent = true;
  QJsonObject message{{"id", id}, {"method", p.method}};
  if (!p.parameters.isEmpty()) message.insert(QStringLiteral("params"), p.parameters);
  m_devTools->runJavaScript(
      QStringLiteral("InspectorFrontendHost.sendMessageToBackend(%1);").arg(stringLiteral(jsonText(message))),
      QWebEngineScript::MainWorld);
}

void DevToolsChannel::addListener(const QString& event, platform::DevToolsEventListener listener) {
  m_listeners[event].push_back(std::move(listener));
}

void DevToolsChannel::receiveMessage(const QString& json) {
  const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
  if (!document.isObject()) return;
  const QJsonObject message = document.object();
  if (message.contains(QLatin1String("id"))) {
    settle(message.value(QLatin1String("id")).toInt(-1), message);
    return;
  }
  const QString method = message.value(QLatin1String("method")).toString();
  auto it = m_listeners.constFind(method);
  if (it == m_listeners.cend()) return;
  const auto listeners = it.value();  // a listener may add listeners
  const QJsonValue parameters = message.value(QLatin1String("params"));
  for (const auto& listener : listeners) listener(parameters);
}

void DevToolsChannel::settle(int id, const QJsonObject& reply) {
  auto pending = m_pending.take(id);
  if (!pending) return;  // not ours, or already timed out
  delete pending->timer;
  if (reply.contains(QLatin1String("error"))) {
    const QJsonObject error = reply.value(QLatin1String("error")).toObject();
    const QString text = QStringLiteral("%1 failed: %2")
                             .arg(pending->method, error.value(QLatin1String("message")).toString());
    pending->result.reject(std::make_exception_ptr(std::runtime_error(text.toStdString())));
    return;
  }
  if (pending->method.endsWith(QLatin1String(".enable")) && !m_enabledDomains.contains(pending->method)) {
    m_enabledDomains << pending->method;
  }
  pending->result.resolve(reply.value(QLatin1String("result")));
}

void DevToolsChannel::fail(int id, const QString& why) {
  auto pending = m_pending.take(id);
  if (!pending) return;
  pending->timer->deleteLater();
  pending->result.reject(std::make_exception_ptr(std::runtime_error(why.toStdString())));
}

}  // namespace orvel::plugins
