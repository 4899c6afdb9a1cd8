#include "main_window.h"

#include <QCloseEvent>
#include <QShortcut>

#include "native_log.h"
#include "url_scheme_registration.h"
#include "window_placement.h"

namespace orvel::host {

MainWindow::MainWindow(const EngineProject& project) : m_project(project) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* reload = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
  reload->setContext(Qt::ApplicationShortcut);
  connect(reload, &QShortcut::activated, this, &MainWindow::reloadRequested);
}

MainWindow::~MainWindow() { destroyEngine(); }

void MainWindow::setPluginRegistration(PluginRegistration registration) {
  m_pluginRegistration = std::move(registration);
}

bool MainWindow::open(const QString& title, const QPoint& origin, const QSize& size) {
  setWindowTitle(title);
  setGeometry(QRect(origin, size));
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
  // The core runs on the engine's first event-loop turn, after this.
  if (m_pluginRegistration) m_pluginRegistration(engine);
  auto* view = static_cast<QWidget*>(
      OrvelViewGetToolkitWidget(OrvelViewControllerGetView(m_controller)));
  if (view == nullptr) {
    destroyEngine();
    return false;
  }
  WriteNativeLog("Running executable: " + RunningExecutablePath());
  // The core titles the window after the page it shows.
  OrvelEngineSetWindowTitleCallback(
      engine,
      [](const char* title, void* self) {
        static_cast<MainWindow*>(self)->setWindowTitle(QString::fromUtf8(title));
      },
      this);
  setCentralWidget(view);
  view->setFocus();
  OrvelEngineSetNextFrameCallback(engine, &MainWindow::onFirstFrame, this);
  OrvelViewControllerForceRedraw(m_controller);
  return true;
}

void MainWindow::onFirstFrame(void* self) { static_cast<MainWindow*>(self)->reveal(); }

void MainWindow::reveal() {
  if (m_showMaximized) {
    showMaximized();
  } else {
    show();
  }
}

MainWindow::Placement MainWindow::currentPlacement() const {
  const QRect normal = normalGeometry();
  // A minimised window counts as not maximised, whatever it returns to.
  return {normal.isEmpty() ? geometry() : normal, isMaximized() && !isMinimized()};
}

void MainWindow::enterVideoFullscreen() {
  if (m_inVideoFullscreen) return;
  m_placementBeforeFullscreen = currentPlacement();
  m_inVideoFullscreen = true;
  showMaximized();
}

void MainWindow::exitVideoFullscreen() {
  if (!m_inVideoFullscreen) return;
  m_inVideoFullscreen = false;
  if (m_placementBeforeFullscreen.maximized) {
    showMaximized();
    return;
  }
  showNormal();
  setGeometry(m_placementBeforeFullscreen.normalRect);
}

void MainWindow::bringForward() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const bool minimized = windowState().testFlag(Qt::WindowMinimized);
  if (minimized == m_minimized) return;
  m_minimized = minimized;
  emit minimizedChanged(minimized);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The placement from before video full screen is the one to keep.
  const Placement placement = m_inVideoFullscreen ? m_placementBeforeFullscreen : currentPlacement();
  exitVideoFullscreen();
  SaveWindowPlacement(placement.normalRect, placement.maximized);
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
