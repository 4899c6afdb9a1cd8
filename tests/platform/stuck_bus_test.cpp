// A D-Bus daemon that accepts connections and never answers: neither the
// media session nor the connectivity service may hold the UI thread on it.
// A process of its own with an entry of its own: both bus addresses point
// at the test's socket before the engine starts (it may look at the
// session bus before any test runs).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

#include "media/player_handler.h"
#include "orvel_engine.h"
#include "platform/linux/network_manager_connectivity.h"
#include "platform/media_session.h"

using orvel::platform::ConnectionKind;

namespace {

// Runs the event loop until `done` holds, for at most `limitMs`.
template <typename Done> void runUntil(Done done, int limitMs) {
  QEventLoop loop;
  QTimer poll, limit;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  poll.start(10);
  limit.start(limitMs);
  if (!done()) loop.exec();
}

TEST(StuckBus, TheMediaSessionAndTheConnectivityDoNotWaitOnIt) {
  const QString path = qEnvironmentVariable("ORVEL_STUCK_BUS");
  QLocalServer::removeServer(path);
  QLocalServer bus;
  ASSERT_TRUE(bus.listen(path));
  std::vector<QLocalSocket*> held;  // connected, never answered
  QObject::connect(&bus, &QLocalServer::newConnection, [&] {
    while (auto* socket = bus.nextPendingConnection()) held.push_back(socket);
  });

  // The handler is there at once; publishing it waits on the bus elsewhere.
  auto session = orvel::platform::MediaSessionService::instance().init(
      [] { return std::make_unique<orvel::PlayerHandler>(); }, orvel::AudioServiceConfig::product());
  EXPECT_TRUE(session.isReady());

  auto kinds = std::make_shared<std::optional<QList<ConnectionKind>>>();
  auto check = [](std::shared_ptr<std::optional<QList<ConnectionKind>>> into) -> QCoro::Task<> {
    *into = co_await orvel::platform::NetworkManagerConnectivity::instance().checkConnectivity();
  }(kinds);
  // The UI thread keeps turning while the bus says nothing.
  runUntil([&] { return !held.empty(); }, 10000);
  EXPECT_FALSE(held.empty());  // a bus was asked for, from another thread
  EXPECT_FALSE(*kinds);

  // The bus goes away: the connectivity answers from the interfaces.
  for (auto* socket : held) socket->abort();
  bus.close();
  runUntil([&] { return kinds->has_value(); }, 30000);
  ASSERT_TRUE(*kinds);
  EXPECT_FALSE((*kinds)->isEmpty());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir folder;
  const QByteArray path = (folder.path() + "/bus").toUtf8();
  qputenv("ORVEL_STUCK_BUS", path);
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  OrvelToolkitInitialize(argc, argv);
  return RUN_ALL_TESTS();
}
