#include "browser_plugin.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include "qt_in_app_browser.h"
#include "software_rendering.h"

namespace orvel::plugins {
namespace {

// Creates browsers as children of the engine view, all sharing one
// persistent profile: cache and cookies are kept between runs, never
// cleared at start.
class QtInAppBrowserFactory : public platform::InAppBrowserFactory {
 public:
  // The registrar is the engine's and lives as long as this factory; the
  // view is looked up when a browser is made (plug-ins are registered
  // before the view exists).
  explicit QtInAppBrowserFactory(OrvelPluginRegistrarRef registrar) : m_registrar(registrar) {}

  std::unique_ptr<platform::InAppBrowser> create(platform::BrowserEvents events,
                                                 platform::BrowserOptions options) override {
    if (!m_engineView) {
      m_engineView = static_cast<QWidget*>(
          OrvelViewGetToolkitWidget(OrvelPluginRegistrarGetView(m_registrar)));
    }
    return std::make_unique<QtInAppBrowser>(m_engineView, profile(), std::move(events),
                                            std::move(options));
  }

  QCoro::Task<std::optional<QString>> getAvailableBrowserVersion() override {
    const char* version = qWebEngineChromiumVersion();
    if (version == nullptr || *version == '\0') co_return std::nullopt;
    co_return QString::fromLatin1(version);
  }

 private:
  QWebEngineProfile* profile() {
    if (!m_profile && m_engineView) {
      // The first profile starts the browser engine, which keeps the
      // drawing it finds.
      chooseSceneRendering();
      // Owned by the engine view: it outlives every browser window in it.
      m_profile = new QWebEngineProfile(QStringLiteral("orvel"), m_engineView);
      const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
      m_profile->setPersistentStoragePath(root + QStringLiteral("/browser"));
      m_profile->setCachePath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                              QStringLiteral("/browser"));
      m_profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
      m_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
      m_profile->setSpellCheckEnabled(false);
    }
    return m_profile;
  }

  OrvelPluginRegistrarRef m_registrar;
  QPointer<QWidget> m_engineView;
  QPointer<QWebEngineProfile> m_profile;
};

}  // namespace
}  // namespace orvel::plugins

extern "C" void OrvelBrowserPluginRegisterWithRegistrar(OrvelPluginRegistrarRef registrar) {
  // The core sees the factory through its port type.
  auto* factory = static_cast<orvel::platform::InAppBrowserFactory*>(
      new orvel::plugins::QtInAppBrowserFactory(registrar));
  OrvelPluginRegistrarPublish(registrar, factory, [](void* instance) {
    delete static_cast<orvel::platform::InAppBrowserFactory*>(instance);
  });
}
