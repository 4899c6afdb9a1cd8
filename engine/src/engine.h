#pragma once

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_view.h"
#include "messenger.h"
#include "orvel_engine.h"

struct OrvelPluginRegistrar {
  OrvelEngineRef engine = nullptr;
  void* instance = nullptr;
  OrvelVoidCallback destroy = nullptr;
};

// The engine: the loaded application core, its view, the two ends of the
// method channels and the plug-in registrars.
//
// Thread: UI thread only. Ownership: created by OrvelEngineCreate; owned by
// the caller until a view controller takes it, then by the controller. Owns
// the view (once attached), the messengers and the registrars.
struct OrvelEngine : public QObject {
  Q_OBJECT

 public:
  // Loads the core named by the properties; nullptr when it cannot be loaded
  // or lacks its entry point.
  static OrvelEngine* create(const OrvelEngineProperties& properties);
  ~OrvelEngine() override;

  // Attaches the view and calls the core's entry on the next turn of the
  // event loop (never from inside this call).
  void run(orvel::engine::EngineView* view);

  OrvelMessenger* hostMessenger() { return &m_hostMessenger; }
  OrvelMessenger* coreMessenger() { return &m_coreMessenger; }
  OrvelPluginRegistrar* registrar(const std::string& name);
  orvel::engine::EngineView* view() const { return m_view; }

  void setRootWidget(QWidget* root);
  void setNextFrameCallback(OrvelVoidCallback callback, void* userData);
  // The host's title handler; the latest title asked for reaches it, now
  // when it is installed after the request.
  void setWindowTitleCallback(OrvelWindowTitleCallback callback, void* userData);
  void setWindowTitle(const std::string& title);
  void scheduleFrame();

 private:
  OrvelEngine() = default;
  void runEntry();
  void renderFrame();

  QString m_corePath;
  QString m_entryName;
  std::vector<std::string> m_arguments;
  OrvelCoreEntryFunction m_entry = nullptr;
  OrvelMessenger m_hostMessenger;
  OrvelMessenger m_coreMessenger;
  std::map<std::string, std::unique_ptr<OrvelPluginRegistrar>> m_registrars;
  QPointer<orvel::engine::EngineView> m_view;
  OrvelVoidCallback m_nextFrame = nullptr;
  void* m_nextFrameUserData = nullptr;
  OrvelWindowTitleCallback m_windowTitle = nullptr;
  void* m_windowTitleUserData = nullptr;
  std::optional<std::string> m_pendingWindowTitle;
  bool m_frameScheduled = false;
};

struct OrvelViewController {
  OrvelEngine* engine = nullptr;
  orvel::engine::EngineView* view = nullptr;
};
