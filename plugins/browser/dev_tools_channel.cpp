#include "dev_tools_channel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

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

// The DevTools page's guard, as a JavaScript expression that installs it
// (once) and connects it to C++ (once the page's web channel transport is
// there). It answers "early" when the guard went in at the DevTools page's
// document creation, before any script of the frontend could run, "late"
// when it went in only now, and "" while it cannot work (no DevTools
// bindings, or no transport yet). It runs at document creation and again
// once the page has loaded.
//
// The guard needs only the engine's DevTools bindings, which exist before
// the document does; so it goes in at document creation, and the
// frontend's own commands, should any of its scripts run anyway
// (frontendBlocker below keeps them from running), are dropped: it never
// enables the debugger (a `debugger;` statement in the page cannot pause
// it) nor any domain the client does not use. Of the messages from the
// page, only replies to our ids (kFirstId upwards) and the events someone
// listens to are passed on to C++; the rest is dropped here, before
// crossing, and never reaches the frontend. The method name is read from
// the message's beginning, so large events are not parsed. Messages wait
// in a queue until the channel to C++ is up.
QString guardScript(int first) {
  QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  channelScript.open(QIODevice::ReadOnly);
  const QString channelSource = QString::fromUtf8(channelScript.readAll());
  return QStringLiteral(R"JS((function () {
  'use strict';
  var answer = function () {
    if (!window.__orvelDevTools.connect()) return '';
    return window.__orvelDevTools.installedWhile === 'loading' ? 'early' : 'late';
  };
  if (window.__orvelDevTools) return answer();
  var api = window.DevToolsAPI, host = window.InspectorFrontendHost;
  if (!api || !host || typeof host.sendMessageToBackend !== 'function') return '';
  var FIRST = %1;
  var toBackend = host.sendMessageToBackend.bind(host);
  var listened = Object.create(null);
  var sink = null, queue = [], connecting = false;
  var forward = function (text) { if (sink) sink.receiveMessage(text); else queue.push(text); };
  var connect = function () {
    if (connecting) return true;
    if (!window.qt || !window.qt.webChannelTransport) return false;
    connecting = true;
    var QWebChannel = (function () { var module = undefined; %2
      return QWebChannel; })();
    new QWebChannel(qt.webChannelTransport, function (channel) {
      sink = channel.objects.orvelDevTools;
      var queued = queue; queue = [];
      queued.forEach(function (text) { sink.receiveMessage(text); });
    });
    return true;
  };
  var head = /^\s*\{\s*"(id|method)"\s*:\s*("(?:[^"\\]|\\.)*"|-?\d+)/;
  var handle = function (message) {
    var text = typeof message === 'string' ? message : JSON.stringify(message);
    var match = head.exec(text.slice(0, 200));
    var key = null, value = null;
    if (match) {
      key = match[1];
      value = key === 'id' ? Number(match[2]) : JSON.parse(match[2]);
    } else {
      var parsed = null;
      try { parsed = JSON.parse(text); } catch (e) { return; }
      if (!parsed || typeof parsed !== 'object') return;
      if (typeof parsed.id === 'number') { key = 'id'; value = parsed.id; }
      else if (typeof parsed.method === 'string') { key = 'method'; value = parsed.method; }
    }
    if (key === 'id' && value >= FIRST) forward(text);
    else if (key === 'method' && listened[value] === true) forward(text);
  };
  // A large message comes in chunks, the first with the whole length.
  var chunks = null, expected = 0, received = 0;
  api.dispatchMessage = handle;
  api.dispatchMessageChunk = function (chunk, size) {
    if (size) { chunks = []; expected = size; received = 0; }
    if (chunks === null) { handle(chunk); return; }
    chunks.push(chunk);
    received += chunk.length;
    if (received >= expected) {
      var whole = chunks.join('');
      chunks = null;
      handle(whole);
    }
  };
  host.sendMessageToBackend = function () {};
  Object.defineProperty(window, '__orvelDevTools', {
    value: Object.freeze({
      send: function (text) { toBackend(text); },
      listen: function (names) { names.forEach(function (name) { listened[name] = true; }); },
      connect: connect,
      // "loading" at document creation, before any script of the document.
      installedWhile: document.readyState
    })
  });
  return answer();
})())JS")
      .arg(first)
      .arg(channelSource);
}

// Keeps the DevTools frontend's own scripts from running: each script
// element is removed as the parser inserts it, in the microtask checkpoint
// the parser holds before it runs a script. The frontend (dozens of modules)
// was most of the DevTools page's renderer memory and does nothing the
// channel needs: the engine's bindings (DevToolsAPI, InspectorFrontendHost)
// come before any script of the document, and the document still finishes
// loading, which is when the engine attaches the session.
QString frontendBlocker() {
  return QStringLiteral(R"JS(new MutationObserver(function () {
  document.querySelectorAll('script').forEach(function (script) { script.remove(); });
}).observe(document, {childList: true, subtree: true});)JS");
}

// What the DevTools frontend enables for the page when it runs, switched
// off in an order the protocol accepts (CSS needs DOM, DOM needs Runtime).
QStringList frontendDomainsOff() {
  return {QStringLiteral("Debugger.disable"), QStringLiteral("Profiler.disable"),
          QStringLiteral("Log.disable"),      QStringLiteral("CSS.disable"),
          QStringLiteral("DOM.disable"),      QStringLiteral("Runtime.disable")};
}

}  // namespace

DevToolsChannel::DevToolsChannel(QWebEnginePage* inspected, QWebEngineProfile* profile)
    : QObject(inspected), m_inspected(inspected) {
  m_devTools = new QWebEnginePage(profile, this);
  auto* channel = new QWebChannel(m_devTools);
  channel->registerObject(QStringLiteral("orvelDevTools"), this);
  m_devTools->setWebChannel(channel, QWebEngineScript::MainWorld);
  QWebEngineScript guard;
  guard.setName(QStringLiteral("orvel-devtools-guard"));
  guard.setSourceCode(guardScript(kFirstId) + QLatin1Char(';') + frontendBlocker());
  guard.setInjectionPoint(QWebEngineScript::DocumentCreation);
  guard.setWorldId(QWebEngineScript::MainWorld);
  guard.setRunsOnSubFrames(false);
  m_devTools->scripts().insert(guard);
  connect(m_devTools, &QWebEnginePage::loadFinished, this, &DevToolsChannel::onFrontendLoaded);
  m_flush = new QTimer(this);
  m_flush->setInterval(kFlushPeriodMs);
  connect(m_flush, &QTimer::timeout, this, &DevToolsChannel::flushEvents);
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
  updateFlushing();
  if (m_inspected) m_inspected->setDevToolsPage(nullptr);
  // Commands in flight lose their session: their answers never come.
  QList<int> sent;
  for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
    if (it.value()->sent) sent << it.key();
  }
  for (int id : sent) fail(id, QStringLiteral("The DevTools session was detached."));
}

QString DevToolsChannel::sendScript(const QJsonObject& message) {
  return QStringLiteral("window.__orvelDevTools.send(%1);").arg(stringLiteral(jsonText(message)));
}

QString DevToolsChannel::listenScript(const QStringList& events) {
  return QStringLiteral("window.__orvelDevTools.listen(%1);")
      .arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(events)).toJson(QJsonDocument::Compact)));
}

void DevToolsChannel::onFrontendLoaded(bool ok) {
  if (!ok || !m_attached) return;
  QPointer<DevToolsChannel> self = this;
  const QString install =
      QStringLiteral("(function () { var how = %1; if (how) { %2 } return how; })()")
          .arg(guardScript(kFirstId), listenScript(m_listeners.keys()));
  m_devTools->runJavaScript(install, QWebEngineScript::MainWorld, [self](const QVariant& how) {
    if (self) self->onGuardInstalled(how.toString());
  });
}

void DevToolsChannel::onGuardInstalled(const QString& how) {
  if (!m_attached || how.isEmpty()) return;
  m_ready = true;
  QStringList startup;
  // The guard went in only now: the frontend may have run and enabled
  // domains for the page's life. They go off again, the debugger first:
  // nothing may pause the page.
  if (how == QLatin1String("late")) startup << frontendDomainsOff();
  // Domains enabled before a detach are enabled again for the new session.
  startup << m_enabledDomains;
  for (const auto& method : startup) {
    m_devTools->runJavaScript(sendScript({{"id", m_nextId++}, {"method", method}}),
                              QWebEngineScript::MainWorld);
  }
  QList<int> waiting = m_pending.keys();
  std::sort(waiting.begin(), waiting.end());
  for (int id : waiting) send(id);
  updateFlushing();
}

void DevToolsChannel::updateFlushing() {
  const bool wanted = m_ready && m_attached && !m_listeners.isEmpty();
  if (wanted && !m_flush->isActive()) m_flush->start();
  if (!wanted) m_flush->stop();
}

void DevToolsChannel::flushEvents() {
  if (!m_ready) return;
  // Answered by the page's renderer (the answer is ignored, like any reply
  // to an id that has no pending call); the queued events come with it.
  m_devTools->runJavaScript(sendScript({{"id", m_nextId++}, {"method", "Runtime.getIsolateId"}}),
                            QWebEngineScript::MainWorld);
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
  m_devTools->runJavaScript(sendScript(message), QWebEngineScript::MainWorld);
}

void DevToolsChannel::addListener(const QString& event, platform::DevToolsEventListener listener) {
  const bool known = m_listeners.contains(event);
  m_listeners[event].push_back(std::move(listener));
  // Only events someone listens to cross from the DevTools page.
  if (!known && m_ready) m_devTools->runJavaScript(listenScript({event}), QWebEngineScript::MainWorld);
  updateFlushing();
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
