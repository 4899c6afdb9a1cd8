#include "qt_in_app_browser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QWebChannel>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <stdexcept>

#include "browser_page.h"
#include "detached.h"
#include "dev_tools_channel.h"
#include "host_bridge.h"
#include "http_reason_phrase.h"
#include "main_frame_rewrite.h"
#include "qt_web_view_controller.h"

namespace orvel::plugins {
namespace {

QWebEngineScript makeScript(const QString& name, const QString& source,
                            QWebEngineScript::InjectionPoint point, bool mainFrameOnly,
                            quint32 world) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(point);
  script.setRunsOnSubFrames(!mainFrameOnly);
  script.setWorldId(world);
  return script;
}

void applyWebViewSettings(QWebEngineSettings* s) {
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  s->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
  s->setAttribute(QWebEngineSettings::ShowScrollBars, true);
  s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
}

platform::UrlRequest mainFrameRequest(const QUrl& url) {
  platform::UrlRequest request;
  request.url = url;
  return request;
}

}  // namespace

QtInAppBrowser::QtInAppBrowser(QWidget* engineView, QWebEngineProfile* profile,
                               platform::BrowserEvents events, platform::BrowserOptions options)
    : m_engineView(engineView),
      m_profile(profile),
      m_events(std::move(events)),
      m_options(std::move(options)) {
  // Marks the browser's own signals among console messages; random per
  // browser so a page cannot imitate them.
  m_internalMarker = QStringLiteral("__orvel_internal_%1:")
                         .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
  preparePage();
}

// The page and its hidden DevTools page are made with the browser, before
// the window opens: the DevTools page (a renderer of its own) loads while
// the engine view draws its first frame, so that the DevTools protocol is
// there by the time the first navigation waits for it. open() adopts them.
void QtInAppBrowser::preparePage() {
  if (m_page || !m_profile) return;
  m_page = new BrowserPage(m_profile, this);
  m_devTools = new DevToolsChannel(m_page, m_profile);
}

QtInAppBrowser::~QtInAppBrowser() {
  m_closing = true;
  delete m_window.data();
}

QCoro::Task<> QtInAppBrowser::open(platform::UrlRequest request, platform::BrowserSettings settings) {
  if (m_window) throw std::runtime_error("The browser window is already open.");
  if (!m_engineView) throw std::runtime_error("The engine view is not available.");
  if (!m_profile) throw std::runtime_error("The browser profile is not available.");

  m_window = new ::InAppBrowser(m_engineView);
  m_window->hide();
  preparePage();  // again after a close
  m_page->setParent(m_window);
  applyWebViewSettings(m_page->settings());
  m_page->internalMarker = m_internalMarker;
  if (m_options.mainFrameRequestRewrite) {
    m_page->mainFrameRequestRewrite = m_options.mainFrameRequestRewrite;
    m_page->setUrlRequestInterceptor(new MainFrameRewrite(m_options.mainFrameRequestRewrite, m_page));
  }
  m_bridge = new HostBridge(m_page, m_options.handlerCallsAllowed, m_page);
  auto* channel = new QWebChannel(m_page);
  channel->registerObject(QStringLiteral("hostBridge"), m_bridge);
  m_page->setWebChannel(channel, QWebEngineScript::MainWorld);

  auto& scripts = m_page->scripts();
  scripts.insert(makeScript(QStringLiteral("orvel-host-bridge"), HostBridge::bootstrapScript(),
                             QWebEngineScript::DocumentCreation, true, QWebEngineScript::MainWorld));
  // A new document and its DOM content loaded, told from a world the page
  // cannot see. Same-document changes (history.pushState, a fragment)
  // create no document and tell nothing.
  const QString marker = QString::fromUtf8(QJsonDocument(QJsonArray{m_internalMarker}).toJson(QJsonDocument::Compact))
                             .mid(1)
                             .chopped(1);
  scripts.insert(makeScript(QStringLiteral("orvel-content-loading"),
                             QStringLiteral("console.debug(%1 + 'doc:' + location.href);").arg(marker),
                             QWebEngineScript::DocumentCreation, true, QWebEngineScript::ApplicationWorld));
  scripts.insert(makeScript(QStringLiteral("orvel-dom-content-loaded"),
                             QStringLiteral("console.debug(%1 + 'dom:' + location.href);").arg(marker),
                             QWebEngineScript::DocumentReady, true, QWebEngineScript::ApplicationWorld));
  for (const auto& script : m_options.initialUserScripts) {
    scripts.insert(makeScript(script.name, script.source,
                               script.atDocumentStart ? QWebEngineScript::DocumentCreation
                                                      : QWebEngineScript::DocumentReady,
                               script.mainFrameOnly, QWebEngineScript::MainWorld));
  }

  m_window->webView()->setPage(m_page);
  connectPage();
  m_controller = std::make_unique<QtWebViewController>(m_page, m_bridge, m_devTools);
  connect(m_window, &QObject::destroyed, this, [this] {
    m_controller.reset();
    m_page = nullptr;
    m_bridge = nullptr;
    if (!m_closing && m_events.browserExit) m_events.browserExit();
  });

  applySettings(settings);
  if (m_options.beforeFirstNavigation) {
    runDetached(navigateWhenPrepared(request.url, m_options.beforeFirstNavigation(*m_controller)));
  } else {
    navigateFirst(request.url);
  }
  co_return;
}

QCoro::Task<> QtInAppBrowser::navigateWhenPrepared(QUrl url, QCoro::Task<> preparation) {
  QPointer<QtInAppBrowser> self = this;
  QPointer<::InAppBrowser> window = m_window;
  QPointer<BrowserPage> page = m_page;
  try {
    co_await std::move(preparation);
  } catch (...) {
    // However it ended, the navigation goes ahead.
  }
  // Closed meanwhile: nothing to navigate, nobody to tell. The preparation
  // also ends from inside the page's destruction (its DevTools channel
  // rejects what is pending), while the window still looks alive: the
  // page's own pointer is already cleared then.
  if (!self || self->m_closing || !window || self->m_window != window || !page ||
      self->m_page != page) {
    co_return;
  }
  self->navigateFirst(url);
}

void QtInAppBrowser::navigateFirst(const QUrl& url) {
  m_page->allowOnce(url);
  QWebEngineHttpRequest http(url);
  m_page->load(http);

  // The window and its controller exist and the first navigation is under
  // way: tell the core from the event loop.
  QPointer<QtInAppBrowser> self = this;
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self && self->m_window && self->m_events.browserCreated)
          self->m_events.browserCreated();
      },
      Qt::QueuedConnection);
}

void QtInAppBrowser::connectPage() {
  auto* page = m_page;
  page->navigation = m_events.navigation;
  page->consoleMessage = m_events.consoleMessage;
  page->internalMessage = [this](const QString& message) {
    if (message.startsWith(QLatin1String("doc:"))) {
      if (m_events.contentLoading) m_events.contentLoading(QUrl(message.mid(4)));
    } else if (message.startsWith(QLatin1String("dom:")) && m_events.domContentLoaded) {
      m_events.domContentLoaded(QUrl(message.mid(4)));
    }
  };
  page->unreportedNavigationStart = [this](const QUrl& url) {
    if (m_events.loadStart) m_events.loadStart(url);
  };
  connect(page, &QWebEnginePage::loadingChanged, this, &QtInAppBrowser::onLoadingChanged);
  connect(page, &QWebEnginePage::titleChanged, this, [this] {
    // The signal gives the address when the document has no title; the
    // history entry holds the document's own title, empty when it has none.
    if (m_page && m_events.titleChanged)
      m_events.titleChanged(m_page->history()->currentItem().title());
  });
  connect(page, &QWebEnginePage::loadProgress, this, [this](int progress) {
    if (m_page) m_page->lastProgress = progress;
    if (m_events.progress) m_events.progress(progress);
  });
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
            if (!m_events.processFailed) return;
            // The engine reports the end of the page's render process; the
            // kind is the same for every way it ended, the reason tells them apart.
            platform::ProcessFailure failure;
            failure.kind = QStringLiteral("RENDER_PROCESS_EXITED");
            switch (status) {
              case QWebEnginePage::NormalTerminationStatus: failure.reason = QStringLiteral("UNEXPECTED"); break;
              case QWebEnginePage::AbnormalTerminationStatus: failure.reason = QStringLiteral("UNEXPECTED"); break;
              case QWebEnginePage::CrashedTerminationStatus: failure.reason = QStringLiteral("CRASHED"); break;
              case QWebEnginePage::KilledTerminationStatus: failure.reason = QStringLiteral("TERMINATED"); break;
            }
            failure.exitCode = exitCode;
            failure.processDescription = QStringLiteral("QtWebEngineProcess (renderer)");
            m_events.processFailed(failure);
          });
  connect(page, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
    request.accept();
    if (request.toggleOn()) {
      if (m_events.enterFullscreen) m_events.enterFullscreen();
    } else if (m_events.exitFullscreen) {
      m_events.exitFullscreen();
    }
  });
  connect(page, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            switch (feature) {
              case QWebEnginePage::DesktopVideoCapture:
              case QWebEnginePage::DesktopAudioVideoCapture:
              case QWebEnginePage::MouseLock:
                // The engine shows no picker and no notice: a grant would let
                // the site (or whatever takes over its main frame) capture the
                // whole screen or hold the pointer, unasked. Never granted.
                if (m_page) m_page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                return;
              default:
                break;
            }
            if (!m_events.permissionRequest) return;  // the engine's default applies
            platform::PermissionRequest request;
            request.origin = origin;
            switch (feature) {
              case QWebEnginePage::MediaAudioCapture: request.resources << "MICROPHONE"; break;
              case QWebEnginePage::MediaVideoCapture: request.resources << "CAMERA"; break;
              case QWebEnginePage::MediaAudioVideoCapture: request.resources << "MICROPHONE" << "CAMERA"; break;
              case QWebEnginePage::Geolocation: request.resources << "GEOLOCATION"; break;
              case QWebEnginePage::Notifications: request.resources << "NOTIFICATIONS"; break;
              default: request.resources << "OTHER"; break;
            }
            QPointer<BrowserPage> page = m_page;
            runDetached([](auto answer, QPointer<BrowserPage> page, QUrl origin,
                     QWebEnginePage::Feature feature) -> QCoro::Task<> {
              const auto response = co_await std::move(answer);
              if (!page || !response) co_return;
              page->setFeaturePermission(origin, feature,
                                         *response == platform::PermissionResponse::Grant
                                             ? QWebEnginePage::PermissionGrantedByUser
                                             : QWebEnginePage::PermissionDeniedByUser);
            }(m_events.permissionRequest(request), page, origin, feature));
          });
}

void QtInAppBrowser::onLoadingChanged(const QWebEngineLoadingInfo& info) {
  const QUrl url = info.url();
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      if (m_events.loadStart) m_events.loadStart(url);
      return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
      if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        platform::WebResourceResponse response;
        response.statusCode = info.errorCode();
        // The engine's error text is its error page's template, not the status line.
        response.reasonPhrase = standardReasonPhrase(info.errorCode());
        if (m_events.httpError) m_events.httpError(mainFrameRequest(url), response);
      } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
        platform::WebResourceError error;
        error.code = info.errorCode();
        error.description = info.errorString();
        error.type = info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain
                         ? QStringLiteral("CONNECTION_ERROR")
                         : QStringLiteral("NAVIGATION_ERROR");
        if (m_events.receivedError) m_events.receivedError(mainFrameRequest(url), error);
      }
      break;
  }
  if (m_events.loadStop) m_events.loadStop(url);
}

QCoro::Task<> QtInAppBrowser::setSettings(platform::BrowserSettings settings) {
  if (!m_window) throw std::runtime_error("The browser window is not open.");
  applySettings(settings);
  co_return;
}

void QtInAppBrowser::applySettings(const platform::BrowserSettings& settings) {
  if (settings.windowFrame) {
    // The frame comes in physical pixels; widgets are placed in logical ones.
    const qreal ratio = m_window->devicePixelRatioF();
    const QRect& f = *settings.windowFrame;
    m_window->setGeometry(qRound(f.x() / ratio), qRound(f.y() / ratio), qRound(f.width() / ratio),
                          qRound(f.height() / ratio));
  }
  const bool appearing = !settings.hidden && m_window->isHidden();
  m_window->setVisible(!settings.hidden);
  if (!settings.hidden) m_window->raise();
  // Shown, the page takes the keyboard focus (inside it, the element it had).
  if (appearing) m_window->webView()->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> QtInAppBrowser::close() {
  m_closing = true;
  m_controller.reset();
  if (m_window) delete m_window.data();
  m_page = nullptr;
  m_bridge = nullptr;
  m_closing = false;
  co_return;
}

platform::WebViewController* QtInAppBrowser::controller() { return m_controller.get(); }

}  // namespace orvel::plugins
