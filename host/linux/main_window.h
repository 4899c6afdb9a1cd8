#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

#include "engine_project.h"
#include "orvel_engine.h"

namespace orvel::host {

// The host's one top-level window. On creation it starts the engine with
// the application core, writes the "Running executable: " line to the
// native log, makes the engine's view its content, and shows itself only
// when the engine has drawn its first frame. Its title is the one `open` was
// given until the core asks for another (the page's title). Its placement is saved when it
// closes (the user closing it, or the session ending through the termination
// signal) and at no other time.
//
// Thread: UI thread. Ownership: owns the view controller (and so the engine
// and its view); copies the project at construction.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Called with the new engine once its view controller exists; the core
  // runs on the engine's next event-loop turn, so the plug-ins it looks up
  // at its start are already published.
  using PluginRegistration = std::function<void(OrvelEngineRef engine)>;

  explicit MainWindow(const EngineProject& project);
  ~MainWindow() override;

  // Before open: publish plug-ins on the engine's registrars.
  void setPluginRegistration(PluginRegistration registration);
  // Before open: the first show is maximised (the restored rectangle stays
  // the one given to open).
  void setShowMaximized(bool maximized) { m_showMaximized = maximized; }

  // Creates the engine and its view for a window whose content rectangle
  // has `origin` and `size` (logical pixels). False when the engine or the
  // view cannot be created; the window then stays hidden.
  bool open(const QString& title, const QPoint& origin, const QSize& size);

  OrvelViewControllerRef viewController() const { return m_controller; }

  // Video full screen is the maximised window. The first enter keeps the
  // placement from before it (later enters change nothing); exit puts that
  // placement back (a window maximised before stays maximised) and does
  // nothing outside full screen. Closing during full screen saves the kept
  // placement.
  void enterVideoFullscreen();
  void exitVideoFullscreen();
  bool isInVideoFullscreen() const { return m_inVideoFullscreen; }

  bool isWindowMinimized() const { return isMinimized(); }

  // A later start asked for the window: restored when minimised, shown,
  // raised and activated.
  void bringForward();

 signals:
  // Emitted once per change of the minimised state.
  void minimizedChanged(bool minimized);
  // Ctrl+R while any window of the program has the keyboard focus.
  void reloadRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Placement {
    QRect normalRect;
    bool maximized = false;
  };

  bool onWindowCreated();
  static void onFirstFrame(void* self);
  void reveal();
  Placement currentPlacement() const;
  void destroyEngine();

  EngineProject m_project;
  PluginRegistration m_pluginRegistration;
  OrvelViewControllerRef m_controller = nullptr;
  bool m_showMaximized = false;
  bool m_inVideoFullscreen = false;
  Placement m_placementBeforeFullscreen;
  bool m_minimized = false;
};

}  // namespace orvel::host
