#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/app_links.h"

namespace orvel {

// Receives app links from the link plug-in for the life of the process and
// hands them to the one attached handler (the home page). A link that
// arrives while nobody is attached waits as the pending link; only the
// latest one is kept, and attaching delivers it once.
//
// Thread: UI thread. The shared instance is created at first use; tests
// make their own instances.
class AppLinkService : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<QCoro::Task<>(QUrl)>;

  AppLinkService() = default;

  static AppLinkService& instance();

  // Subscribes to the link plug-in published on the engine's registrar;
  // later calls do nothing. Without an engine or a plug-in nothing arrives.
  void initialize();
  // Subscribes to `source` (borrowed; its owner removes the listener before
  // this service goes away); later calls do nothing.
  void initialize(platform::AppLinkSource* source);
  bool isInitialized() const { return m_initialized; }

  // Sets the handler and delivers the pending link to it, if any. Returns
  // the attachment's number for detach().
  int attach(Handler handler);
  // Clears the handler when `attachment` is still the current one; later
  // links wait as pending again.
  void detach(int attachment);

  std::optional<QUrl> pendingLink() const { return m_pendingLink; }

 private:
  void onUri(const QUrl& uri);
  static QCoro::Task<> deliver(Handler handler, QUrl uri);

  bool m_initialized = false;
  std::unique_ptr<platform::AppLinkSource> m_engineSource;
  platform::AppLinkSource* m_source = nullptr;
  Handler m_handler;
  int m_attachment = 0;
  std::optional<QUrl> m_pendingLink;
};

}  // namespace orvel
