/*
 * Keeps the engine in process-wide state set once: the first call to ensureInitialized wins, and
 * later calls, even with another engine, change nothing.
 */
#include "shell/engine_binding.h"

namespace orvel {
namespace {
OrvelEngineRef g_engine = nullptr;
bool g_initialized = false;
}  // namespace

void EngineBinding::ensureInitialized(OrvelEngineRef engine) {
  if (g_initialized) return;
  g_engine = engine;
  g_initialized = true;
}

bool EngineBinding::isInitialized() { return g_initialized; }

OrvelEngineRef EngineBinding::engine() { return g_engine; }

void EngineBinding::setWindowTitle(const QString& title) {
  if (g_engine) OrvelEngineSetWindowTitle(g_engine, title.toUtf8().constData());
}

void EngineBinding::runApp(QWidget* root) {
  if (g_engine) {
    OrvelEngineSetRootWidget(g_engine, root);
  } else {
    // The fallback is a top-level window of 1280 × 720.
    root->resize(1280, 720);
    root->show();
  }
}

}  // namespace orvel
