// A bare Qt WebEngine window loading one address: the peer the client's
// start-up is measured against. Like the client, it keeps a disk-backed
// profile under the user's data folder (bench/startup/run gives every run
// fresh folders). Prints "bare view loaded: ok" (or "failed") on stderr
// when its first load has finished.
#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QWebEngineProfile profile(QStringLiteral("bare"));
  QWebEngineView view;  // destroyed before the profile, with its page
  view.setPage(new QWebEnginePage(&profile, &view));
  view.resize(1280, 720);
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
