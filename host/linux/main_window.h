#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QSize>

#include "engine_project.h"
#include "orvel_engine.h"

namespace orvel::host {

// The host's one top-level window. On creation it starts the engine with
// the application core, makes the engine's view its content, and shows
// itself only when the engine has drawn its first frame.
//
// Thread: UI thread. Ownership: owns the view controller (and so the engine
// and its view); copies the project at construction.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(const EngineProject& project);
  ~MainWindow() override;

  // Creates the engine and its view for a window at `origin` with `size`
  // (logical pixels). False when the engine or the view cannot be created;
  // the window then stays hidden.
  bool open(const QString& title, const QPoint& origin, const QSize& size);

  OrvelViewControllerRef viewController() const { return m_controller; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool onWindowCreated();
  static void onFirstFrame(void* self);
  void destroyEngine();

  EngineProject m_project;
  OrvelViewControllerRef m_controller = nullptr;
};

}  // namespace orvel::host
