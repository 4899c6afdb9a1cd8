// The QtKeychain secure storage against a real secret service
// (gnome-keyring in a private D-Bus session), and device identity over it.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/shared_preferences.h"
#include "launch/device_info.h"
#include "launch_fakes.h"
#include "secret_service_session.h"
#include "sync_wait.h"

using orvel::DeviceInfo;
using orvel::SharedPreferencesService;
using orvel::platform::SecureStorage;
using orvel::testing::SecretServiceSession;
using orvel::testing::syncWait;

namespace {

class RealSecretService : public ::testing::Test {
 protected:
  // One private keyring serves the whole suite. When the tools are missing, s_session stays null
  // and every test is skipped.
  static void SetUpTestSuite() {
    if (!SecretServiceSession::keyringInstalled()) return;
    s_session = new SecretServiceSession;
    s_error = s_session->startKeyring();
  }
  static void TearDownTestSuite() {
    delete s_session;
    s_session = nullptr;
  }
  void SetUp() override {
    // A failed keyring start fails each test instead of skipping it. Removing device_id first
    // clears what an earlier test left behind.
    if (!s_session) GTEST_SKIP() << "gnome-keyring-daemon is not installed";
    ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    m_storage = SecureStorage::createDefault();
    syncWait(m_storage->remove("device_id"));
  }

  static inline SecretServiceSession* s_session = nullptr;
  static inline QString s_error;
  std::unique_ptr<SecureStorage> m_storage;
};

// A value with a newline and non-ASCII text survives the round trip. A second storage object reads
// it, so the value lives in the secret service, not in the object. Removing a missing key must not
// fail.
TEST_F(RealSecretService, WritesReadsAndRemoves) {
  EXPECT_EQ(syncWait(m_storage->read("device_id")), std::nullopt);
  syncWait(m_storage->write("device_id", QString::fromUtf8("v2_abc\nشناسه")));
  EXPECT_EQ(syncWait(SecureStorage::createDefault()->read("device_id")), QString::fromUtf8("v2_abc\nشناسه"));
  syncWait(m_storage->write("device_id", "v2_new"));
  EXPECT_EQ(syncWait(m_storage->read("device_id")), "v2_new");
  syncWait(m_storage->remove("device_id"));
  EXPECT_EQ(syncWait(m_storage->read("device_id")), std::nullopt);
  syncWait(m_storage->remove("device_id"));  // nothing to remove
}

// The seed preferences go out of scope before the runs. The first run moves the identifier into
// the keyring and deletes it from the preferences; the second run finds it in the keyring and
// still gets the same value.
TEST_F(RealSecretService, DeviceIdentifierMigratesAndStaysTheSameAcrossRuns) {
  QTemporaryDir support;
  orvel::testing::FakeDeviceInformation noMachineId;
  {
    SharedPreferencesService seed(support.path());
    ASSERT_TRUE(syncWait(seed.setValue("device_id", QString("v2_from_preferences"))));
  }
  QString first;
  for (int run = 0; run < 2; ++run) {
    SharedPreferencesService preferences(support.path());
    DeviceInfo info({&noMachineId, m_storage.get(), &preferences, support.path(), nullptr});
    const QString id = syncWait(info.getDeviceId());
    syncWait(info.settled());  // the write to the keyring goes on after the answer
    EXPECT_EQ(id, "v2_from_preferences");
    EXPECT_EQ(preferences.getValue<QString>("device_id"), std::nullopt);
  }
  EXPECT_EQ(syncWait(m_storage->read("device_id")), "v2_from_preferences");
}

// With no machine identifier a random "v2_" identifier is made. A new storage object and a new
// DeviceInfo, as in the next run, read back the same one.
TEST_F(RealSecretService, RandomIdentifierIsKeptForTheNextRun) {
  QTemporaryDir support;
  orvel::testing::FakeDeviceInformation noMachineId;
  SharedPreferencesService preferences(support.path());
  DeviceInfo first({&noMachineId, m_storage.get(), &preferences, support.path(), nullptr});
  const QString id = syncWait(first.getDeviceId());
  syncWait(first.settled());
  EXPECT_TRUE(id.startsWith("v2_"));
  const auto nextRunStorage = SecureStorage::createDefault();
  DeviceInfo second({&noMachineId, nextRunStorage.get(), &preferences, support.path(), nullptr});
  EXPECT_EQ(syncWait(second.getDeviceId()), id);
}

}  // namespace
