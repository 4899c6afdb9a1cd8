#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <string>

#include "link_message.h"
#include "orvel_engine.h"
#include "platform/app_links.h"

class QLocalServer;
class QLocalSocket;

namespace orvel::links {

// The scheme, host and path of a link, for logs: never its user
// information, port, query or fragment.
QString SafeLinkForm(const QString& link);

// The link plug-in of the first instance: listens on the instance socket for
// later starts (a link to take, or a request to show the window) and is the
// core's app-link source. Every link, the one on this process's command line
// included, goes to the core's listener in order of arrival and is logged on
// arrival in its safe form. While 32 links wait for a listener, a later
// start's link is refused rather than confirmed and then dropped.
//
// Thread: UI thread (needs the toolkit's event loop). Ownership: the host
// owns it for the life of the process and publishes its OrvelLinkSource on
// the engine (the engine's plain C contract, the same the Win32 host
// publishes); the engine's shutdown only removes the core's listener.
class LinkPlugin : public QObject, public platform::AppLinkSource {
  Q_OBJECT

 public:
  explicit LinkPlugin(QObject* parent = nullptr);
  ~LinkPlugin() override;

  // Listens on `socketPath`, replacing a file left there by an instance that
  // ended without cleaning up. Call only while holding the instance lock.
  // False when listening failed; links then come only from the command line.
  bool listen(const std::string& socketPath);

  // A link that reached this instance (its own command line, or a later
  // start). Logged now, delivered from the event loop.
  void receiveLink(const QString& link);

  // Publishes this plug-in's OrvelLinkSource under "links" on the engine's
  // registrar; the engine's shutdown removes the core's listener.
  void publishTo(OrvelPluginRegistrarRef registrar);

  // platform::AppLinkSource
  void setListener(Listener listener) override;

 signals:
  // A later start without a link asked for the window to come forward.
  void showRequested();

 private:
  void onNewConnection();
  void onReadyRead(QLocalSocket* socket);
  void scheduleDelivery();
  void deliverPending();
  static void onEngineShutdown(void* instance);
  static void setSourceListener(void* self, OrvelLinkListener listener, void* userData);

  QLocalServer* m_server = nullptr;
  QHash<QLocalSocket*, LinkMessageReader> m_readers;
  Listener m_listener;
  std::deque<QString> m_pending;
  bool m_deliveryScheduled = false;
  OrvelLinkSource m_source{sizeof(OrvelLinkSource), this, &LinkPlugin::setSourceListener};
};

}  // namespace orvel::links
