#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

#include "common/promise.h"
#include "platform/in_app_browser.h"

class QWebEnginePage;
class QWebEngineProfile;
class QTimer;

namespace orvel::plugins {

// The DevTools protocol of one browser page, without a remote-debugging
// port: a hidden DevTools page is attached to the inspected page. Scripts
// installed in it at document creation keep the DevTools frontend from
// running at all (its renderer holds only the engine's bindings and this
// channel; the debugger is never enabled and a `debugger;` statement cannot
// pause the page), send our commands, and
// hands over the DevTools page's own web channel (receiveMessage slot) only
// the replies to our ids (kFirstId upwards) and the events that have a
// listener; everything else is dropped inside the DevTools page.
//
// Commands wait until the DevTools page has finished loading; each has its
// own time limit. While events are listened to, a trivial command every
// kFlushPeriodMs makes the page's renderer send the events it has queued
// (it sends them with its next answer).
//
// detach()/attach() take the DevTools page off the inspected page and put it
// back (the engine refuses to freeze a page with DevTools attached); the
// listeners stay, and domains that were enabled through call() are enabled
// again once the frontend has loaded anew.
//
// Thread: UI thread. Ownership: a child of the inspected page; owns the
// DevTools page.
class DevToolsChannel : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFirstId = 1000000000;
  static constexpr int kCommandLimitMs = 15000;
  // The page's renderer holds its events back until it answers a command;
  // without the frontend's chatter nothing else makes it hand them over.
  static constexpr int kFlushPeriodMs = 1000;

  DevToolsChannel(QWebEnginePage* inspected, QWebEngineProfile* profile);
  ~DevToolsChannel() override;

  QCoro::Task<QJsonValue> call(QString method, QJsonObject parameters);
  void addListener(const QString& event, platform::DevToolsEventListener listener);

  void detach();
  void attach();

 public slots:
  // From the DevTools page: one protocol message as JSON text.
  void receiveMessage(const QString& json);

 private:
  struct Pending {
    Promise<QJsonValue> result;
    QString method;
    QJsonObject parameters;
    bool sent = false;
    QTimer* timer = nullptr;
  };

  void onFrontendLoaded(bool ok);
  // The guard's answer to its install: "early", "late" or "" (not usable).
  void onGuardInstalled(const QString& how);
  void flushEvents();
  void updateFlushing();
  static QString sendScript(const QJsonObject& message);
  static QString listenScript(const QStringList& events);
  void send(int id);
  void settle(int id, const QJsonObject& reply);
  void fail(int id, const QString& why);

  QPointer<QWebEnginePage> m_inspected;
  QWebEnginePage* m_devTools = nullptr;
  bool m_ready = false;
  bool m_attached = false;
  int m_nextId = kFirstId;
  QHash<int, std::shared_ptr<Pending>> m_pending;
  QHash<QString, std::vector<platform::DevToolsEventListener>> m_listeners;
  // Commands such as "Network.enable", sent again after a re-attach.
  QStringList m_enabledDomains;
  QTimer* m_flush = nullptr;
};

}  // namespace orvel::plugins
