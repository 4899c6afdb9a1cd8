/*
 * Tests the link hand-off pieces. LinkMessageReader parses a one-byte kind, a four-byte big-endian
 * size and a payload, the layout that header() builds. CommandLineLink picks the link from the
 * arguments, SafeLinkForm strips it for logs, and EnsurePrivateFolder checks the socket folder.
 * LinkPlugin is a socket server that SendToRunningInstance, HandToStartingInstance and HandOffLink
 * talk to. The server tests run the plug-in on this thread's event loop and send from std::async
 * threads, polling with processEventsUntil, because blocking on the future here would starve the
 * server that has to answer.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <optional>

#include "instance_endpoint.h"
#include "link_hand_off.h"
#include "link_message.h"
#include "link_plugin.h"
#include "scoped_env.h"

namespace orvel::links {
namespace {

using orvel::testing::ScopedEnv;

// Runs the event loop until the condition holds (bounded, so a fault fails
// the test instead of hanging it).
template <typename Condition>
bool processEventsUntil(Condition condition) {
  // The bound is 10 seconds, processing events in slices of up to 20 ms; the final check is
  // returned so the caller can assert on it.
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return condition();
}

struct ReaderCase {
  const char* name;
  std::string bytes;
  LinkMessageReader::State expected;
};

// For example, header('L', 4) yields 'L', 0, 0, 0, 4: five bytes promising a four-byte payload
// that has not come, hence NeedMore.
std::string header(char kind, uint32_t size) {
  return std::string{kind, static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                     static_cast<char>(size >> 8), static_cast<char>(size)};
}

TEST(LinkMessageReader, AcceptsWellFormedMessagesAndRefusesTheRest) {
  using S = LinkMessageReader::State;
  const ReaderCase cases[] = {
      {"link", EncodeLinkMessage(LinkMessageKind::Link, "orvel://open/x"), S::Complete},
      {"show", EncodeLinkMessage(LinkMessageKind::Show, ""), S::Complete},
      {"persian link", EncodeLinkMessage(LinkMessageKind::Link, "orvel://open/درس"), S::Complete},
      {"header only", header('L', 4), S::NeedMore},
      {"unknown kind", header('X', 0), S::Invalid},
      {"over the limit", header('L', kMaxLinkPayloadSize + 1), S::Invalid},
      {"show with payload", header('S', 1) + "x", S::Invalid},
      {"empty link", header('L', 0), S::Invalid},
      {"broken utf-8", header('L', 2) + "\xC3\x28", S::Invalid},
      {"overlong utf-8", header('L', 2) + "\xC0\xAF", S::Invalid},
      {"surrogate", header('L', 3) + "\xED\xA0\x80", S::Invalid},
  };
  // Feeding each message whole and then byte by byte must reach the same state, so the reader's
  // decisions cannot depend on chunk boundaries.
  for (const auto& c : cases) {
    LinkMessageReader whole;
    EXPECT_EQ(whole.feed(QByteArray::fromStdString(c.bytes)), c.expected) << c.name;
    LinkMessageReader byByte;
    for (char byte : c.bytes) byByte.feed(QByteArray(1, byte));
    EXPECT_EQ(byByte.state(), c.expected) << c.name << " byte by byte";
  }
  LinkMessageReader reader;
  reader.feed(QByteArray::fromStdString(EncodeLinkMessage(LinkMessageKind::Link, "orvel://open/درس")));
  EXPECT_EQ(reader.link(), QStringLiteral("orvel://open/درس"));
}

TEST(CommandLineLink, TakesTheFirstOrvelOrWebAddress) {
  using Args = std::vector<std::string>;
  // The first argument with an orvel: or http(s): scheme wins, whatever the scheme's case, so the
  // later orvel:b is ignored.
  EXPECT_EQ(CommandLineLink(Args{"orvel://open/x"}), "orvel://open/x");
  EXPECT_EQ(CommandLineLink(Args{"--flag", "HTTPS://site/a", "orvel:b"}), "HTTPS://site/a");
  EXPECT_EQ(CommandLineLink(Args{"Orvel:courses/12"}), "Orvel:courses/12");
  EXPECT_EQ(CommandLineLink(Args{}), std::nullopt);
  // A bare word, other schemes, an empty scheme and a scheme starting with a digit all give
  // nullopt.
  EXPECT_EQ(CommandLineLink(Args{"orvel", "file:///etc/passwd", "mailto:a@b", ":x", "1orvel:x"}), std::nullopt);
}

TEST(SafeLinkForm, KeepsSchemeHostAndPathOnly) {
  // The query, fragment, user info and port are dropped, and a space in the path comes back
  // percent-encoded.
  EXPECT_EQ(SafeLinkForm("orvel://open/courses/12?token=secret#top"), "orvel://open/courses/12");
  EXPECT_EQ(SafeLinkForm("https://user:pw@site.example:8443/a b?code=1"), "https://site.example/a%20b");
  EXPECT_EQ(SafeLinkForm("orvel:courses/12?x=1"), "orvel:courses/12");
}

TEST(PrivateFolder, IsOnlyADirectoryOfThisUserClosedToOthers) {
  QTemporaryDir root;
  const std::string open = root.path().toStdString() + "/open";
  // A 0755 folder is refused when the second argument is false; with true it is accepted and its
  // mode narrowed to 0700.
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  EXPECT_FALSE(EnsurePrivateFolder(open, false));
  EXPECT_TRUE(EnsurePrivateFolder(open, true));  // this user's own: narrowed
  struct stat info {};
  ::lstat(open.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const std::string link = root.path().toStdString() + "/link";
  ASSERT_EQ(::symlink(open.c_str(), link.c_str()), 0);
  // A symbolic link to an acceptable folder and a plain file are both refused, while a missing
  // path is created and accepted.
  EXPECT_FALSE(EnsurePrivateFolder(link, true));
  const std::string file = root.path().toStdString() + "/file";
  QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly);
  EXPECT_FALSE(EnsurePrivateFolder(file, true));
  EXPECT_TRUE(EnsurePrivateFolder(root.path().toStdString() + "/new", true));
}

class LinkServer : public ::testing::Test {
 protected:
  void SetUp() override {
    m_socketPath = m_folder.path().toStdString() + "/instance.sock";
    // Every delivered link is recorded in arrival order.
    m_plugin.setListener([this](const QString& link) { m_received.push_back(link); });
  }
  // Sends from another thread while this one runs the plug-in's loop.
  bool send(const std::string& message) {
    // The sender runs on its own thread while this thread keeps the event loop turning, so the
    // plug-in can accept and answer before result.get().
    auto result = std::async(std::launch::async, [&] { return SendToRunningInstance(m_socketPath, message); });
    processEventsUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return result.get();
  }

  QTemporaryDir m_folder;
  std::string m_socketPath;
  LinkPlugin m_plugin;
  std::vector<QString> m_received;
};

TEST_F(LinkServer, DeliversHandedOverLinksIntactAndInOrder) {
  ASSERT_TRUE(m_plugin.listen(m_socketPath));
  // The links have spaces, non-ASCII text and a 100 KiB query, and each must arrive byte for byte
  // in the order it was sent.
  const std::vector<std::string> links = {
      "orvel://open/with space?q=a b",
      "orvel://open/درس/۱۲?عنوان=ویدیو",
      "https://app.example/watch?long=" + std::string(100 * 1024, 'x'),
  };
  for (const auto& link : links) EXPECT_TRUE(send(EncodeLinkMessage(LinkMessageKind::Link, link)));
  ASSERT_TRUE(processEventsUntil([&] { return m_received.size() == links.size(); }));
  for (std::size_t i = 0; i < links.size(); ++i) EXPECT_EQ(m_received[i].toStdString(), links[i]);
}

TEST_F(LinkServer, DropsMalformedMessagesAndKeepsServing) {
  ASSERT_TRUE(m_plugin.listen(m_socketPath));
  // Each malformed message is refused, so the sender gets false, and the server goes on to answer
  // the show and the link that follow.
  EXPECT_FALSE(send(header('L', kMaxLinkPayloadSize + 1)));
  EXPECT_FALSE(send(header('L', 2) + "\xC3\x28"));
  EXPECT_FALSE(send(header('Q', 0)));
  int shown = 0;
  QObject::connect(&m_plugin, &LinkPlugin::showRequested, [&] { ++shown; });
  EXPECT_TRUE(send(EncodeLinkMessage(LinkMessageKind::Show, "")));
  EXPECT_TRUE(send(EncodeLinkMessage(LinkMessageKind::Link, "orvel://open/after")));
  ASSERT_TRUE(processEventsUntil([&] { return m_received.size() == 1; }));
  EXPECT_EQ(m_received[0], "orvel://open/after");
  EXPECT_EQ(shown, 1);
}

TEST_F(LinkServer, TakesOverASocketLeftByACrashedInstance) {
  // A bound socket whose owner is gone leaves its file behind.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, m_socketPath.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  ASSERT_TRUE(QFile::exists(QString::fromStdString(m_socketPath)));
  EXPECT_FALSE(SendToRunningInstance(m_socketPath, EncodeLinkMessage(LinkMessageKind::Show, "")));

  ASSERT_TRUE(m_plugin.listen(m_socketPath));
  EXPECT_TRUE(send(EncodeLinkMessage(LinkMessageKind::Link, "orvel://open/x")));
}

// A start that finds the instance lock held while that instance has not
// listened yet: its first attempt finds nobody, the instance then listens,
// and the next attempt carries the start's message.
TEST_F(LinkServer, AStartInTheGapBeforeTheInstanceListensHandsItsLinkOrAsksToShow) {
  struct Case {
    const char* name;
    std::optional<std::string> link;
    std::vector<QString> received;
    int shown;
  };
  const Case cases[] = {
      {"a link", "orvel://open/courses/12", {"orvel://open/courses/12"}, 0},
      {"no link", std::nullopt, {}, 1},
      {"a link too long to hand", "orvel://open/" + std::string(kMaxLinkPayloadSize, 'x'), {}, 1},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_received.clear();
    const std::string folder = m_folder.path().toStdString();
    // Each case gets its own socket name so that earlier instances cannot answer, while all cases
    // share one lock path.
    const InstanceEndpoint endpoint{folder, folder + "/gap" + std::to_string(index++) + ".sock",
                                    folder + "/lock"};
    LinkPlugin instance;
    instance.setListener([this](const QString& link) { m_received.push_back(link); });
    int shown = 0;
    QObject::connect(&instance, &LinkPlugin::showRequested, [&] { ++shown; });

    std::promise<void> refused, listening;
    int pauses = 0;
    auto handed = std::async(std::launch::async, [&] {
      // The pause hook runs between attempts. On the first one it reports the refusal and blocks
      // until the instance listens; later pauses return at once, so a final count of 1 means the
      // second attempt got through.
      return HandToStartingInstance(endpoint, c.link, [&] {
        if (pauses++ > 0) return;
        refused.set_value();
        listening.get_future().wait();
      });
    });
    auto firstRefusal = refused.get_future();
    ASSERT_TRUE(processEventsUntil([&] {
      return firstRefusal.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    const bool listened = instance.listen(endpoint.socketPath);
    listening.set_value();  // first: a failed listen must not leave the start waiting
    ASSERT_TRUE(listened);
    ASSERT_TRUE(processEventsUntil(
        [&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(handed.get());
    EXPECT_EQ(pauses, 1);
    // The test waits for either outcome, a link or a show, before checking which one it was.
    ASSERT_TRUE(processEventsUntil([&] { return m_received.size() + shown > 0; }));
    EXPECT_EQ(m_received, c.received);
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(LinkServer, AStartWhoseInstanceNeverListensGivesUpAfterItsAttempts) {
  int pauses = 0;
  const InstanceEndpoint endpoint{m_folder.path().toStdString(), m_socketPath,
                                  m_folder.path().toStdString() + "/l"};
  // The pause hook runs between attempts but not after the last one, hence one pause fewer than
  // the number of attempts.
  EXPECT_FALSE(HandToStartingInstance(endpoint, std::string("orvel://open/x"), [&] { ++pauses; }));
  EXPECT_EQ(pauses, 59) << "60 attempts, 50 ms apart: 3 seconds";
}

// The first offer of a command-line link, before the instance lock: what it
// tells the start about the instance decides what that start retries.
TEST(HandOffLink, TellsATakenLinkFromNobodyListeningAndFromNoLink) {
  QTemporaryDir runtime;
  QTemporaryDir config;
  // ScopedEnv restores both variables at the end of the test; the instance endpoint is resolved
  // from them.
  ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", runtime.path());  // QTemporaryDir is 0700
  ScopedEnv configFolder("XDG_CONFIG_HOME", config.path());
  using Args = std::vector<std::string>;
  const auto handOff = [](const Args& arguments) {
    auto result = std::async(std::launch::async, [&] { return HandOffLink(arguments); });
    processEventsUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return result.get();
  };

  EXPECT_EQ(handOff({"orvel://open/x"}), HandOffResult::NobodyListening)
      << "no instance folder yet";
  // After resolving with true the instance folder exists, so the next hand-off finds a folder but
  // no listener.
  const auto endpoint = ResolveInstanceEndpoint(true);
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(handOff({"orvel://open/x"}), HandOffResult::NobodyListening) << "nobody listens yet";
  EXPECT_EQ(handOff({}), HandOffResult::NotTaken) << "no link";
  LinkPlugin instance;
  ASSERT_TRUE(instance.listen(endpoint->socketPath));
  // A link after a flag is still found, and with a listener in place the hand-off reports Taken.
  EXPECT_EQ(handOff({"--flag", "orvel://open/x"}), HandOffResult::Taken);
  EXPECT_EQ(handOff({"orvel://open/" + std::string(kMaxLinkPayloadSize, 'x')}),
            HandOffResult::NotTaken)
      << "too long";
}

// A start told its link was taken trusts that it arrives: once 32 links
// wait for the core, the next one is refused instead of dropping the oldest.
TEST_F(LinkServer, RefusesLinksOnceFullAndDeliversEveryLinkItTook) {
  LinkPlugin instance;
  ASSERT_TRUE(instance.listen(m_socketPath));
  const auto link = [](const std::string& text) {
    return EncodeLinkMessage(LinkMessageKind::Link, text);
  };
  std::vector<std::string> taken;
  // No listener is set yet, so the 32 links wait in the plug-in; each is accepted.
  for (int i = 0; i < 32; ++i) {
    taken.push_back("orvel://open/courses/" + std::to_string(i));
    ASSERT_TRUE(send(link(taken.back()))) << i;
  }
  // The 33rd is refused rather than dropping a waiting link, while a show request, which carries
  // no link, is still answered.
  EXPECT_FALSE(send(link("orvel://open/courses/32"))) << "full";
  int shown = 0;
  QObject::connect(&instance, &LinkPlugin::showRequested, [&] { ++shown; });
  EXPECT_TRUE(send(EncodeLinkMessage(LinkMessageKind::Show, "")));
  EXPECT_EQ(shown, 1) << "a start without a link is still answered";

  std::vector<std::string> received;
  // Setting the listener drains the 32 waiting links in the order they were taken, which frees
  // room for a new one.
  instance.setListener([&](const QString& text) { received.push_back(text.toStdString()); });
  ASSERT_TRUE(processEventsUntil([&] { return received.size() == 32; }));
  EXPECT_EQ(received, taken);
  EXPECT_TRUE(send(link("orvel://open/courses/33"))) << "room again once delivered";
}

TEST(LinkSource, KeepsLinksUntilAListenerComesAndNeverCallsItFromSetListener) {
  LinkPlugin plugin;
  // Links that arrive before any listener are kept and delivered on a later event loop turn, never
  // inside setListener itself.
  plugin.receiveLink("orvel://open/first");
  plugin.receiveLink("orvel://open/second");
  std::vector<QString> received;
  plugin.setListener([&](const QString& link) { received.push_back(link); });
  EXPECT_TRUE(received.empty());
  ASSERT_TRUE(processEventsUntil([&] { return received.size() == 2; }));
  EXPECT_EQ(received, (std::vector<QString>{"orvel://open/first", "orvel://open/second"}));

  // After the listener is cleared, a new link is not delivered to the old one.
  plugin.setListener({});
  plugin.receiveLink("orvel://open/third");
  QCoreApplication::processEvents();
  EXPECT_EQ(received.size(), 2u);
}

}  // namespace
}  // namespace orvel::links
