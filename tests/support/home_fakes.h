#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "common/async.h"
#include "common/promise.h"
#include "platform/in_app_browser.h"
#include "platform/method_channel.h"

namespace orvel::testing {

// A controller that records what the page asked of it. pause() and resume()
// wait for the test when `holdSuspension` is set.
class FakeController : public platform::WebViewController {
 public:
  QUrl url;
  std::vector<std::string> calls;
  std::map<QString, platform::JavaScriptHandler> handlers;
  std::vector<QString> handlerOrder;
  bool canGoBackValue = false;
  bool failNext = false;
  bool holdSuspension = false;
  std::deque<Promise<void>> heldSuspensions;
  int progress = 0;
  // Answers of evaluateJavascript, oldest first; none left: null.
  std::deque<QJsonValue> evalResults;
  // DevTools commands sent (method and parameters) and their answers by
  // method (missing: an empty object); methods in failingDevTools throw.
  std::vector<std::pair<QString, QJsonObject>> devToolsCalls;
  std::map<QString, QJsonValue> devToolsAnswers;
  std::set<QString> failingDevTools;
  std::map<QString, std::vector<platform::DevToolsEventListener>> devToolsListeners;
  // Calls named here ("progress", "eval", "stop", "reload", a DevTools
  // method) never answer until releaseHung().
  std::set<std::string> hang;
  std::vector<Promise<void>> hung;

  QUrl getUrl() const override { return url; }
  QCoro::Task<> loadUrl(platform::UrlRequest request) override {
    calls.push_back("load " + request.url.toString().toStdString());
    if (std::exchange(failNext, false)) throw std::runtime_error("load refused");
    co_return;
  }
  QCoro::Task<> reload() override {
    calls.push_back("reload");
    if (std::exchange(failNext, false)) throw std::runtime_error("reload refused");
    co_await maybeHang("reload");
  }
  bool canGoBack() const override { return canGoBackValue; }
  QCoro::Task<> goBack() override {
    calls.push_back("goBack");
    co_return;
  }
  QCoro::Task<> pause() override { return suspension("pause"); }
  QCoro::Task<> resume() override { return suspension("resume"); }
  QCoro::Task<QJsonValue> evaluateJavascript(QString source) override {
    calls.push_back("eval");
    co_await maybeHang("eval");
    if (evalResults.empty()) co_return QJsonValue();
    QJsonValue result = evalResults.front();
    evalResults.pop_front();
    co_return result;
  }
  QCoro::Task<> stopLoading() override {
    calls.push_back("stop");
    co_await maybeHang("stop");
  }
  QCoro::Task<int> getProgress() override {
    calls.push_back("progress");
    co_await maybeHang("progress");
    co_return progress;
  }
  QCoro::Task<QJsonValue> callDevToolsProtocolMethod(QString method, QJsonObject parameters) override {
    devToolsCalls.emplace_back(method, parameters);
    co_await maybeHang(method.toStdString());
    if (failingDevTools.count(method)) throw std::runtime_error(method.toStdString() + " failed");
    auto it = devToolsAnswers.find(method);
    co_return it == devToolsAnswers.end() ? QJsonValue(QJsonObject()) : it->second;
  }
  QCoro::Task<> addDevToolsProtocolEventListener(QString event, platform::DevToolsEventListener listener) override {
    devToolsListeners[event].push_back(std::move(listener));
    co_return;
  }
  // Raises a DevTools event as the browser would.
  void emitDevToolsEvent(const QString& event, const QJsonValue& parameters) {
    for (auto& listener : devToolsListeners[event]) listener(parameters);
  }
  // Ends every hung call with an error.
  void releaseHung() {
    auto held = std::move(hung);
    hung.clear();
    for (auto& p : held) p.reject(std::make_exception_ptr(std::runtime_error("released")));
  }
  void addJavaScriptHandler(const QString& name, platform::JavaScriptHandler handler) override {
    handlerOrder.push_back(name);
    handlers[name] = std::move(handler);
  }
  // Lets the oldest held pause or resume finish.
  void releaseSuspension() {
    auto p = heldSuspensions.front();
    heldSuspensions.pop_front();
    p.resolve();
  }

 private:
  QCoro::Task<> maybeHang(const std::string& what) {
    if (!hang.count(what)) co_return;
    Promise<void> held;
    hung.push_back(held);
    co_await held.future();
  }
  QCoro::Task<> suspension(const char* what) {
    calls.push_back(what);
    if (std::exchange(failNext, false)) throw std::runtime_error(std::string(what) + " refused");
    if (holdSuspension) {
      Promise<void> held;
      heldSuspensions.push_back(held);
      co_await held.future();
    }
  }
};

// A browser whose events the test raises by hand.
class FakeBrowser : public platform::InAppBrowser {
 public:
  platform::BrowserEvents events;
  platform::BrowserOptions options;
  FakeController controllerObject;
  bool open_ = false;
  bool failOpen = false;
  bool withController = true;
  std::vector<platform::BrowserSettings> settingsApplied;
  std::optional<platform::UrlRequest> openedWith;
  // The navigation `open` was given, once issued (after the options'
  // beforeFirstNavigation has ended), with what the controller had been
  // asked by then: its DevTools commands and listeners.
  std::optional<QUrl> navigated;
  std::vector<QString> devToolsCallsBeforeNavigation;
  size_t listenersBeforeNavigation = 0;

  // As the engine's page goes away, the calls it has not answered fail.
  ~FakeBrowser() override {
    *m_alive = false;
    controllerObject.releaseHung();
  }

  QCoro::Task<> open(platform::UrlRequest request, platform::BrowserSettings settings) override {
    if (failOpen) throw std::runtime_error("WebView2 runtime missing");
    openedWith = request;
    settingsApplied.push_back(settings);
    open_ = true;
    if (options.beforeFirstNavigation && withController) {
      spawn(navigateWhenPrepared(m_alive, request.url,
                                 options.beforeFirstNavigation(controllerObject)));
    } else {
      navigate(request.url);
    }
    co_return;
  }
  bool isOpen() const override { return open_; }
  QCoro::Task<> setSettings(platform::BrowserSettings settings) override {
    settingsApplied.push_back(settings);
    co_return;
  }
  // Called when the browser is closed, as the engine's page goes away.
  std::function<void()> onClose;
  QCoro::Task<> close() override {
    open_ = false;
    if (onClose) onClose();
    co_return;
  }
  platform::WebViewController* controller() override {
    return open_ && withController ? &controllerObject : nullptr;
  }

 private:
  void navigate(const QUrl& url) {
    navigated = url;
    for (const auto& [method, parameters] : controllerObject.devToolsCalls) {
      devToolsCallsBeforeNavigation.push_back(method);
    }
    for (const auto& [event, listeners] : controllerObject.devToolsListeners) {
      listenersBeforeNavigation += listeners.size();
    }
  }
  QCoro::Task<> navigateWhenPrepared(std::shared_ptr<bool> alive, QUrl url,
                                     QCoro::Task<> preparation) {
    try {
      co_await std::move(preparation);
    } catch (...) {
    }
    if (*alive && open_) navigate(url);
  }
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Hands out one FakeBrowser and keeps a pointer to it.
class FakeBrowserFactory : public platform::InAppBrowserFactory {
 public:
  FakeBrowser* last = nullptr;
  std::function<void(FakeBrowser&)> configure;
  std::unique_ptr<platform::InAppBrowser> create(platform::BrowserEvents events,
                                                 platform::BrowserOptions options) override {
    auto browser = std::make_unique<FakeBrowser>();
    browser->events = std::move(events);
    browser->options = std::move(options);
    if (configure) configure(*browser);
    last = browser.get();
    return browser;
  }
};

// The host's end of the channel: answers from a table, records the calls.
class FakeHostChannel : public platform::MethodChannel {
 public:
  std::vector<std::string> invoked;
  std::map<std::string, codec::EncodableValue> answers;  // missing: not implemented
  Handler handler;

  QCoro::Task<codec::EncodableValue> invokeMethod(std::string method,
                                                  codec::EncodableValue) override {
    invoked.push_back(method);
    auto it = answers.find(method);
    if (it == answers.end()) throw platform::MissingPluginException("not implemented");
    co_return it->second;
  }
  void setMethodCallHandler(Handler h) override { handler = std::move(h); }
};

}  // namespace orvel::testing
