#include "main_window.h"

#include <QCloseEvent>

namespace orvel::host {

MainWindow::MainWindow(const EngineProject& project) : m_project(project) {
  setAttribute(Qt::WA_DeleteOnClose, false);
}

MainWindow::~MainWindow() { destroyEngine(); }

bool MainWindow::open(const QString& title, const QPoint& origin, const QSize& size) {
  setWindowTitle(title);
  move(origin);
  resize(size);
  return onWindowCreated();
}

bool MainWindow::onWindowCreated() {
  const OrvelEngineProperties properties = m_project.properties();
  OrvelEngineRef engine = OrvelEngineCreate(&properties);
  if (engine == nullptr) return false;
  const qreal ratio = devicePixelRatioF();
  m_controller = OrvelViewControllerCreate(qRound(width() * ratio), qRound(height() * ratio), engine);
  if (m_controller == nullptr) {
    OrvelEngineDestroy(engine);
    return false;
  }
  auto* view = static_cast<QWidget*>(
      OrvelViewGetToolkitWidget(OrvelViewControllerGetView(m_controller)));
  if (view == nullptr) {
    destroyEngine();
    return false;
  }
  setCentralWidget(view);
  view->setFocus();
  OrvelEngineSetNextFrameCallback(engine, &MainWindow::onFirstFrame, this);
  OrvelViewControllerForceRedraw(m_controller);
  return true;
}

void MainWindow::onFirstFrame(void* self) { static_cast<MainWindow*>(self)->show(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  destroyEngine();
}

void MainWindow::destroyEngine() {
  if (m_controller == nullptr) return;
  // The view is a child of this window; take it back before the engine
  // deletes it so the window does not delete it a second time.
  if (auto* view = takeCentralWidget()) view->setParent(nullptr);
  OrvelViewControllerDestroy(m_controller);
  m_controller = nullptr;
}

}  // namespace orvel::host
