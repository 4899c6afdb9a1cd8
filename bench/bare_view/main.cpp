// A bare Qt WebEngine window loading one address: the peer the client's
// start-up is measured against.
#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QWebEngineView view;
  view.resize(1280, 720);
  QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
    fprintf(stderr, "bare view loaded: %s\n", ok ? "ok" : "failed");
  });
  view.load(QUrl(QString::fromUtf8(argv[1])));
  view.show();
  return app.exec();
}
