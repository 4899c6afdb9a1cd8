#pragma once

#include <QWidget>

#include "orvel_engine.h"

namespace orvel {

// The core's binding to the UI engine: which engine runs the core, and the
// one way to put a root on its view. Set up once by the entry before
// anything else touches the toolkit.
//
// Thread: UI thread. The engine outlives the core's use of it.
class EngineBinding {
 public:
  EngineBinding() = delete;

  static void ensureInitialized(OrvelEngineRef engine);
  static bool isInitialized();
  static OrvelEngineRef engine();

  // Replaces the view's root with `root` (ownership passes to the view).
  // Without an engine (unit tests) the root is shown as a window of its own.
  static void runApp(QWidget* root);

  // Asks the host to title its window; nothing without an engine.
  static void setWindowTitle(const QString& title);
};

}  // namespace orvel
