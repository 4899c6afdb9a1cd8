#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>
#include <optional>

namespace orvel::plugins {

// Re-issues main-frame requests at the address the core's rewrite answers,
// as an internal redirect of the same request (a 307: method, body and
// headers kept). Other requests pass untouched.
//
// Thread: interceptRequest may run on the engine's request thread; the
// rewrite is pure over immutable copies (BrowserOptions contract).
// Ownership: set on one page, owned by it.
class MainFrameRewrite : public QWebEngineUrlRequestInterceptor {
 public:
  using Rewrite = std::function<std::optional<QUrl>(const QUrl&)>;

  MainFrameRewrite(Rewrite rewrite, QObject* parent) : QWebEngineUrlRequestInterceptor(parent), m_rewrite(std::move(rewrite)) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  const Rewrite m_rewrite;
};

}  // namespace orvel::plugins
