// A bare Qt WebEngine window loading one address: the peer the client's
// start-up and playback are measured against. Like the client, it keeps a
// disk-backed profile under the user's data folder (the benchmarks give
// every run fresh folders), and lets a page's element take the whole
// screen (the window then shows full screen). Prints "bare view loaded:
// ok" (or "failed") on stderr when its first load has finished.
#include <QApplication>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QWebEngineProfile profile(QStringLiteral("bare"));
  QWebEngineView view;  // destroyed before the profile, with its page
  auto* page = new QWebEnginePage(&profile, &view);
  page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  view.setPage(page);
  view.resize(1280, 720);
  QObject::connect(page, &QWebEnginePage::fullScreenRequested, &view, [&view](QWebEngineFullScreenRequest request) {
    request.accept();
    if (request.toggleOn()) {
      view.showFullScreen();
    } else {
      view.showNormal();
    }
  });
  bool reported = false;
  QObject::connect(&view, &QWebEngineView::loadFinished, [&reported](bool ok) {
    if (reported) return;
    reported = true;
    std::fprintf(stderr, "bare view loaded: %s\n", ok ? "ok" : "failed");
    std::fflush(stderr);
  });
  view.load(QUrl(QString::fromUtf8(argv[1])));
  view.show();
  return app.exec();
}
