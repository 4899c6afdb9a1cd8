// What the web view's health tests share: a home page over fakes (browser,
// host, clock, connectivity, version file) with the diagnostics log and
// the preferences in a private folder.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <vector>

#include "common/shared_preferences.h"
#include "common/startup_diagnostics.h"
#include "fake_clock.h"
#include "health/startup_probe.h"
#include "home/home_page.h"
#include "home_fakes.h"
#include "startup_log.h"
#include "sync_wait.h"

namespace orvel::testing {

inline const QString kAppUrl = "https://app.example.com";

inline QJsonObject object(const char* json) {
  return QJsonDocument::fromJson(json).object();
}
inline QJsonValue probeText(const char* json) {
  return QJsonValue(QString::fromUtf8(json));
}

class FakeConnectivity : public orvel::platform::Connectivity {
 public:
  QList<orvel::platform::ConnectionKind> current{orvel::platform::ConnectionKind::Wifi};
  std::function<void(QList<orvel::platform::ConnectionKind>)> listener;
  QCoro::Task<QList<orvel::platform::ConnectionKind>> checkConnectivity() override {
    co_return current;
  }
  std::unique_ptr<orvel::platform::ConnectivitySubscription> onConnectivityChanged(
      std::function<void(QList<orvel::platform::ConnectionKind>)> l) override {
    listener = std::move(l);
    return std::make_unique<orvel::platform::ConnectivitySubscription>();
  }
};

// A home page over fakes (browser, host, clock, connectivity, version file)
// with the diagnostics log and the preferences in a private folder.
class HealthFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", m_root.path().toUtf8());
    StartupDiagnostics::resetForTesting();
    StartupDiagnostics::initialize();
    m_host.answers["configureNativeWebViewHost"] = codec::EncodableValue(true);
    m_host.answers["isWindowMinimized"] = codec::EncodableValue(false);
  }
  void TearDown() override {
    // A test may have ended the page itself; its browser is gone with it.
    if (m_page && m_factory.last) controller().releaseHung();
    m_page.reset();
    QApplication::processEvents();
    qputenv("LOCALAPPDATA", m_saved);
    StartupDiagnostics::resetForTesting();
  }

  void createPage() {
    orvel::HomePageServices services;
    services.clock = &m_clock;
    services.browserFactory = &m_factory;
    services.hostChannel = &m_host;
    services.appUrl = kAppUrl;
    services.isAppUrl = [](const QUrl& url) { return url.host() == "app.example.com"; };
    services.connectivity = &m_connectivity;
    services.preferences = &m_preferences;
    const QString downloads = m_root.path() + "/downloads";
    services.downloadStorage = [downloads]() -> std::optional<QString> { return downloads; };
    services.fetchVersionFile = [this](QUrl url) -> QCoro::Task<WebBuildRefresh::VersionResponse> {
      m_fetched.push_back(url);
      co_return m_version;
    };
    m_page = std::make_unique<HomePage>(
        orvel::HomePageInputs{"v2_id", "pc", "3.1.40", "desktop", "windows", "Debian 12"},
        services);
    m_page->resize(800, 600);
    m_page->show();
    QApplication::processEvents();
    ASSERT_NE(m_factory.last, nullptr);
  }
  orvel::testing::FakeController& controller() { return m_factory.last->controllerObject; }
  void createBrowser() {
    m_factory.last->events.browserCreated();
    QApplication::processEvents();
  }
  void loadStart(const QString& url) { m_factory.last->events.loadStart(QUrl(url)); }
  void loadStop(const QString& url) {
    m_factory.last->events.loadStop(QUrl(url));
    QApplication::processEvents();
  }
  void advance(std::chrono::milliseconds by) {
    m_clock.advance(by);
    QApplication::processEvents();
  }
  QStringList log() const { return orvel::testing::startupLogMessages(m_root.path()); }
  int count(const QString& text) const { return log().filter(text).size(); }
  QString error() const { return m_page->failure().errorMessage().value_or("<none>"); }
  QString logSuffix() const { return ". Diagnostic log: " + StartupDiagnostics::logPath(); }
  std::vector<QString> devToolsMethods() {
    std::vector<QString> methods;
    for (const auto& [method, parameters] : controller().devToolsCalls) methods.push_back(method);
    return methods;
  }

  QTemporaryDir m_root;
  QByteArray m_saved;
  orvel::testing::FakeClock m_clock;
  orvel::testing::FakeBrowserFactory m_factory;
  orvel::testing::FakeHostChannel m_host;
  FakeConnectivity m_connectivity;
  orvel::SharedPreferencesService m_preferences{m_root.path() + "/prefs"};
  WebBuildRefresh::VersionResponse m_version{404, {}};
  std::vector<QUrl> m_fetched;
  std::unique_ptr<HomePage> m_page;
};

}  // namespace orvel::testing
