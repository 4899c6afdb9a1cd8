// Device identity over fake platform services and real files: the order of
// the identifier's sources, the migration of the old copies and the
// secure storage's time limit.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QTemporaryDir>

#include "common/shared_preferences.h"
#include "fake_clock.h"
#include "launch/device_info.h"
#include "launch_fakes.h"
#include "platform/linux/linux_device_information.h"
#include "sync_wait.h"

using namespace std::chrono_literals;
using orvel::DeviceInfo;
using orvel::SharedPreferencesService;
using orvel::testing::Behaviour;
using orvel::testing::FakeClock;
using orvel::testing::FakeDeviceInformation;
using orvel::testing::FakeSecureStorage;
using orvel::testing::syncWait;

namespace {

// SHA-256 of "orvel_app:windows:abc-def".
const QString kAbcDefId = "v2_38cf9c3f7d434cf5404706d74f713f863d56d68f20652ddad7b953b4a2b01dca";

// Runs a task to its end, moving the fake clock on while it waits.
template <typename T> T runWithClock(QCoro::Task<T> task, FakeClock& clock) {
  std::optional<T> result;
  auto runner = [&]() -> QCoro::Task<> { result = co_await std::move(task); };
  auto running = runner();
  for (int step = 0; !result && step < 100; ++step) {
    QCoreApplication::processEvents();
    if (!result) clock.advance(500ms);
  }
  if (!result) throw std::runtime_error("the task did not finish");
  return std::move(*result);
}

// An application-support folder with the preferences file and the
// identifier file as earlier versions left them.
class DeviceIdentity : public ::testing::Test {
 protected:
  QString folder() const { return m_root.path() + "/support"; }
  QString idFile() const { return folder() + "/device_id.txt"; }

  void givenPreference(SharedPreferencesService::Value value) {
    SharedPreferencesService seed(folder());
    ASSERT_TRUE(syncWait(seed.setValue("device_id", std::move(value))));
  }
  void givenFile(const QString& content) {
    QDir().mkpath(folder());
    QFile file(idFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content.toUtf8());
  }
  // Whether the preference "device_id" is still stored (of any kind).
  bool preferenceStored() {
    SharedPreferencesService reader(folder());
    syncWait(reader.init());
    try {
      return reader.getValue<QString>("device_id").has_value();
    } catch (const std::runtime_error&) {
      return true;
    }
  }

  // The identifier, once its write in the background has finished too.
  QString deviceId() {
    SharedPreferencesService preferences(folder());
    DeviceInfo info({&m_device, &m_secure, &preferences, folder(), &m_clock});
    const QString id = runWithClock(info.getDeviceId(), m_clock);
    runWithClock(settledFlag(info), m_clock);
    return id;
  }
  static QCoro::Task<bool> settledFlag(DeviceInfo& info) {
    co_await info.settled();
    co_return true;
  }

  QTemporaryDir m_root;
  FakeClock m_clock;
  FakeDeviceInformation m_device;
  FakeSecureStorage m_secure;
};

struct SourceCase {
  const char* name;
  std::optional<QString> machineId;
  Behaviour deviceInformation;
  std::optional<QString> secure;
  Behaviour secureRead;
  Behaviour secureWrite;
  std::optional<SharedPreferencesService::Value> preference;
  std::optional<QString> file;
  QString expected;  // empty: a new random identifier
  bool written;      // the secure storage was asked to write
  bool oldCopiesKept;
};

const SourceCase kSourceCases[] = {
    {"machine id trimmed and lower-cased, old copies removed", " ABC-def ", Behaviour::Works, "v2_other",
     Behaviour::Works, Behaviour::Works, QString("v2_pref"), "v2_file", kAbcDefId, true, false},
    {"machine id with a refusing secure storage keeps the old copies", "abc-def", Behaviour::Works,
     std::nullopt, Behaviour::Works, Behaviour::Fails, QString("v2_pref"), "v2_file", kAbcDefId, true, true},
    {"blank machine id: the secure copy as it is, nothing written", "   ", Behaviour::Works, "v2_abc",
     Behaviour::Works, Behaviour::Works, QString("v2_pref"), "v2_file", "v2_abc", false, true},
    {"failing device information: the secure copy", std::nullopt, Behaviour::Fails, "v2_abc",
     Behaviour::Works, Behaviour::Works, std::nullopt, std::nullopt, "v2_abc", false, false},
    {"secure copy of an older scheme: the preference", std::nullopt, Behaviour::Works, "abc",
     Behaviour::Works, Behaviour::Works, QString("v2_pref"), std::nullopt, "v2_pref", true, false},
    {"preference copied to secure storage, old copies removed", std::nullopt, Behaviour::Works,
     std::nullopt, Behaviour::Works, Behaviour::Works, QString("v2_pref"), "v2_file", "v2_pref", true,
     false},
    {"unreadable secure storage: the preference", std::nullopt, Behaviour::Works, "v2_abc",
     Behaviour::Fails, Behaviour::Works, QString("v2_pref"), std::nullopt, "v2_pref", true, false},
    {"bare v2_ preference: the untrimmed file", std::nullopt, Behaviour::Works, std::nullopt,
     Behaviour::Works, Behaviour::Works, QString("v2_"), "v2_file\n", "v2_file\n", true, false},
    {"preference of another kind: the file", std::nullopt, Behaviour::Works, std::nullopt,
     Behaviour::Works, Behaviour::Works, qint64(7), "v2_file", "v2_file", true, false},
    {"older-scheme preference and no file: a random identifier", std::nullopt, Behaviour::Works,
     std::nullopt, Behaviour::Works, Behaviour::Works, QString("legacy-id"), std::nullopt, "", true,
     false},
    {"older-scheme file: a random identifier", std::nullopt, Behaviour::Works, std::nullopt,
     Behaviour::Works, Behaviour::Works, std::nullopt, "1234-old", "", true, false},
    {"refusing secure storage: the preference, old copies kept", std::nullopt, Behaviour::Works,
     std::nullopt, Behaviour::Fails, Behaviour::Fails, QString("v2_pref"), "v2_file", "v2_pref", true,
     true},
    // A keyring slower than the limit may hold the identity: what is used
    // instead serves this run only; nothing is written, nothing removed.
    {"hanging secure storage: the preference within the limits, nothing written", std::nullopt,
     Behaviour::Works, std::nullopt, Behaviour::Hangs, Behaviour::Hangs, QString("v2_pref"), "v2_file",
     "v2_pref", false, true},
    {"hanging secure storage and no other copy: a random identifier, nothing written", std::nullopt,
     Behaviour::Works, "v2_stored", Behaviour::Hangs, Behaviour::Works, std::nullopt, std::nullopt, "",
     false, false},
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class DeviceIdSources : public DeviceIdentity, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(DeviceIdSources, TakesTheFirstUsableSource) {
  const SourceCase& c = GetParam();
  m_device.machineId = c.machineId;
  m_device.behaviour = c.deviceInformation;
  if (c.secure) m_secure.values.insert("device_id", *c.secure);
  m_secure.readBehaviour = c.secureRead;
  m_secure.writeBehaviour = c.secureWrite;
  if (c.preference) givenPreference(*c.preference);
  if (c.file) givenFile(*c.file);

  const QString id = deviceId();

  if (c.expected.isEmpty()) {
    EXPECT_TRUE(id.startsWith("v2_")) << id.toStdString();
    EXPECT_EQ(id.size(), 67);
  } else {
    EXPECT_EQ(id, c.expected);
  }
  EXPECT_EQ(m_secure.writes > 0, c.written);
  if (c.written && c.secureWrite == Behaviour::Works) EXPECT_EQ(m_secure.values.value("device_id"), id);
  if (!c.written && c.secure) EXPECT_EQ(m_secure.values.value("device_id"), *c.secure);  // never replaced
  if (c.preference) EXPECT_EQ(preferenceStored(), c.oldCopiesKept);
  if (c.file) EXPECT_EQ(QFile::exists(idFile()), c.oldCopiesKept);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceIdSources, ::testing::ValuesIn(kSourceCases),
                         [](const auto& info) {
                           std::string name;
                           for (char ch : std::string(info.param.name)) name += std::isalnum(ch) ? ch : '_';
                           return name;
                         });

TEST_F(DeviceIdentity, HangingSecureStorageGivesUpAfterItsLimit) {
  m_secure.readBehaviour = Behaviour::Hangs;
  m_secure.values.insert("device_id", "v2_abc");
  givenPreference(QString("v2_pref"));
  SharedPreferencesService preferences(folder());
  m_secure.writeBehaviour = Behaviour::Fails;
  DeviceInfo info({&m_device, &m_secure, &preferences, folder(), &m_clock});

  std::optional<QString> id;
  auto runner = [&]() -> QCoro::Task<> { id = co_await info.getDeviceId(); };
  auto running = runner();
  m_clock.advance(DeviceInfo::kSecureStorageLimit - 1ms);
  QCoreApplication::processEvents();
  EXPECT_FALSE(id);
  m_clock.advance(1ms);
  QCoreApplication::processEvents();
  EXPECT_EQ(id, "v2_pref");
}

// A keyring that takes its time (an unlock prompt, a busy service) does not
// hold up the start; a second call waits for the first one's write and so
// finds the identifier it stored.
TEST_F(DeviceIdentity, IdentifierComesBeforeItsSlowWrite) {
  struct Case {
    const char* name;
    std::optional<QString> machineId;
  };
  for (const Case& c : {Case{"machine id", QString("abc-def")}, Case{"the old file's copy", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    FakeSecureStorage secure;
    m_device.machineId = c.machineId;
    secure.writeBehaviour = Behaviour::Hangs;
    givenFile("v2_from_file");
    SharedPreferencesService preferences(folder());
    DeviceInfo info({&m_device, &secure, &preferences, folder(), &m_clock});

    std::optional<QString> first, second;
    auto firstCall = [&]() -> QCoro::Task<> { first = co_await info.getDeviceId(); };
    auto firstRunning = firstCall();
    QCoreApplication::processEvents();
    ASSERT_TRUE(first) << "the identifier waited for its write";
    EXPECT_EQ(secure.writes, 1);
    EXPECT_TRUE(QFile::exists(idFile())) << "old copies go only after the write";

    auto secondCall = [&]() -> QCoro::Task<> { second = co_await info.getDeviceId(); };
    auto secondRunning = secondCall();
    QCoreApplication::processEvents();
    EXPECT_FALSE(second) << "the second call ran beside the first one's write";

    secure.writeBehaviour = Behaviour::Works;
    secure.release();
    for (int turn = 0; turn < 10 && !second; ++turn) QCoreApplication::processEvents();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(secure.values.value("device_id"), *first);
    runWithClock(settledFlag(info), m_clock);
    EXPECT_FALSE(QFile::exists(idFile()));
  }
}

TEST_F(DeviceIdentity, MachineIdFileGivesTheSameIdentifierOnEveryRun) {
  QDir().mkpath(m_root.path());
  QFile machineId(m_root.path() + "/machine-id");
  ASSERT_TRUE(machineId.open(QIODevice::WriteOnly));
  machineId.write("  ABC-def\n");
  machineId.close();
  orvel::platform::LinuxDeviceInformation linux(machineId.fileName());
  for (int run = 0; run < 2; ++run) {
    SharedPreferencesService preferences(folder());
    DeviceInfo info({&linux, &m_secure, &preferences, folder(), &m_clock});
    EXPECT_EQ(runWithClock(info.getDeviceId(), m_clock), kAbcDefId);
  }
}

TEST_F(DeviceIdentity, MissingMachineIdFileCountsAsNoMachineId) {
  orvel::platform::LinuxDeviceInformation linux(m_root.path() + "/no-machine-id");
  m_secure.values.insert("device_id", "v2_abc");
  SharedPreferencesService preferences(folder());
  DeviceInfo info({&linux, &m_secure, &preferences, folder(), &m_clock});
  EXPECT_EQ(runWithClock(info.getDeviceId(), m_clock), "v2_abc");
}

TEST_F(DeviceIdentity, IdentifierFileLivesInTheApplicationSupportFolder) {
  SharedPreferencesService preferences(folder());
  DeviceInfo info({&m_device, &m_secure, &preferences, folder() + "/a/b", &m_clock});
  EXPECT_EQ(syncWait(info.getDeviceIdFilePath()), folder() + "/a/b/device_id.txt");
  EXPECT_TRUE(QDir(folder() + "/a/b").exists());
  EXPECT_EQ(syncWait(info.readDeviceIdFromFile()), std::nullopt);
  syncWait(info.deleteDeviceIdFile());  // nothing to delete: no failure
}

TEST(BuildStableDeviceId, DigestsTheTrimmedLowerCaseIdentifier) {
  EXPECT_EQ(DeviceInfo::buildStableDeviceId("abc-def"), kAbcDefId);
  EXPECT_EQ(DeviceInfo::buildStableDeviceId(" ABC-def "), kAbcDefId);
  EXPECT_EQ(DeviceInfo::buildStableDeviceId("\tABC-DEF\n"), kAbcDefId);
  EXPECT_NE(DeviceInfo::buildStableDeviceId("abc-deg"), kAbcDefId);
}

TEST(BuildStableDeviceId, RejectsBlankIdentifiers) {
  for (const QString& blank : {QString(), QString(""), QString("   "), QString("\t\r\n")}) {
    try {
      DeviceInfo::buildStableDeviceId(blank);
      ADD_FAILURE() << "no error for \"" << blank.toStdString() << "\"";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Platform and rawIdentifier must not be empty.");
    }
  }
}

TEST(DeviceTitle, ComputerNameThenHostNameThenUnknownDevice) {
  const QString host = QHostInfo::localHostName();
  const QString hostFallback = host.isEmpty() ? QString("Unknown device") : host;
  struct Case {
    Behaviour behaviour;
    QString name;
    QString expected;
  } cases[] = {
      {Behaviour::Works, "desk.example.org", "desk.example.org"},
      {Behaviour::Works, "", ""},  // the splash page's fallback takes over
      {Behaviour::Fails, "", hostFallback},
  };
  for (const auto& c : cases) {
    FakeDeviceInformation device;
    device.behaviour = c.behaviour;
    device.name = c.name;
    FakeSecureStorage secure;
    SharedPreferencesService preferences("/nonexistent");
    DeviceInfo info({&device, &secure, &preferences, {}, nullptr});
    EXPECT_EQ(syncWait(info.getDeviceTitle()), c.expected) << c.name.toStdString();
  }
}

}  // namespace
