#include "engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QTimer>

#include <utility>

namespace {
QString resolveAgainstExecutable(const char* path) {
  const QString value = QString::fromUtf8(path ? path : "");
  if (value.isEmpty() || QDir::isAbsolutePath(value)) return value;
  return QDir(QCoreApplication::applicationDirPath()).filePath(value);
}
}  // namespace

OrvelEngine* OrvelEngine::create(const OrvelEngineProperties& properties) {
  if (QCoreApplication::instance() == nullptr) return nullptr;
  const QString corePath = resolveAgainstExecutable(properties.aot_library_path);
  if (corePath.isEmpty()) return nullptr;

  QLibrary library(corePath);
  // The core stays loaded for the life of the process: widgets and callbacks
  // it created may outlive the engine by a turn of the event loop.
  if (!library.load()) {
    qWarning("Could not load the application core %s: %s", qPrintable(corePath),
             qPrintable(library.errorString()));
    return nullptr;
  }
  const QString entryName =
      (properties.dart_entrypoint && *properties.dart_entrypoint)
          ? QString::fromUtf8(properties.dart_entrypoint)
          : QStringLiteral(ORVEL_CORE_DEFAULT_ENTRY);
  auto entry = reinterpret_cast<OrvelCoreEntryFunction>(library.resolve(entryName.toUtf8()));
  if (entry == nullptr) {
    qWarning("The application core has no entry point %s", qPrintable(entryName));
    return nullptr;
  }

  auto* engine = new OrvelEngine();
  engine->m_corePath = corePath;
  engine->m_entryName = entryName;
  engine->m_entry = entry;
  for (int i = 0; i < properties.dart_entrypoint_argc; ++i) {
    const char* argument = properties.dart_entrypoint_argv ? properties.dart_entrypoint_argv[i] : nullptr;
    engine->m_arguments.emplace_back(argument ? argument : "");
  }
  engine->m_hostMessenger.setPeer(&engine->m_coreMessenger);
  engine->m_coreMessenger.setPeer(&engine->m_hostMessenger);
  return engine;
}

OrvelEngine::~OrvelEngine() {
  // The view (and with it the core's widgets) goes first, while the
  // messengers and plug-ins they may still talk to exist.
  delete m_view.data();
  for (auto& [name, registrar] : m_registrars) {
    if (registrar->destroy) registrar->destroy(registrar->instance);
  }
}

void OrvelEngine::run(orvel::engine::EngineView* view) {
  m_view = view;
  // The host registers its plug-ins after the view controller exists; the
  // core looks for them, so its entry waits for the first turn of the loop.
  QTimer::singleShot(0, this, [this] { runEntry(); });
}

void OrvelEngine::runEntry() {
  std::vector<const char*> argv;
  argv.reserve(m_arguments.size());
  for (const auto& argument : m_arguments) argv.push_back(argument.c_str());
  const int result = m_entry(this, static_cast<int>(argv.size()), argv.data());
  if (result != 0) qWarning("The application core's entry %s failed with %d.", qPrintable(m_entryName), result);
}

OrvelPluginRegistrar* OrvelEngine::registrar(const std::string& name) {
  auto& slot = m_registrars[name];
  if (!slot) {
    slot = std::make_unique<OrvelPluginRegistrar>();
    slot->engine = this;
  }
  return slot.get();
}

void OrvelEngine::setRootWidget(QWidget* root) {
  if (!m_view) {
    delete root;
    return;
  }
  m_view->setRoot(root);
  scheduleFrame();
}

void OrvelEngine::setNextFrameCallback(OrvelVoidCallback callback, void* userData) {
  m_nextFrame = callback;
  m_nextFrameUserData = userData;
  if (m_view && m_view->root()) scheduleFrame();
}

void OrvelEngine::setWindowTitleCallback(OrvelWindowTitleCallback callback, void* userData) {
  m_windowTitle = callback;
  m_windowTitleUserData = userData;
  if (callback && m_pendingWindowTitle) {
    const std::string title = std::exchange(m_pendingWindowTitle, std::nullopt).value();
    callback(title.c_str(), userData);
  }
}

void OrvelEngine::setWindowTitle(const std::string& title) {
  if (!m_windowTitle) {
    m_pendingWindowTitle = title;
    return;
  }
  m_windowTitle(title.c_str(), m_windowTitleUserData);
}

void OrvelEngine::scheduleFrame() {
  if (m_frameScheduled) return;
  m_frameScheduled = true;
  QTimer::singleShot(0, this, [this] { renderFrame(); });
}

// A frame is the view with its current root laid out and rendered once. The
// host's window may still be hidden at this point (the host shows it at the
// first frame), so the frame is rendered off screen.
void OrvelEngine::renderFrame() {
  m_frameScheduled = false;
  if (!m_view || !m_view->root()) return;
  if (m_view->layout()) m_view->layout()->activate();
  QImage frame(m_view->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  frame.fill(Qt::transparent);
  m_view->render(&frame);
  if (auto callback = m_nextFrame) {
    void* userData = m_nextFrameUserData;
    m_nextFrame = nullptr;
    m_nextFrameUserData = nullptr;
    callback(userData);
  }
}
