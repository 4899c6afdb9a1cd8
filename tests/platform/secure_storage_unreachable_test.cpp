// The QtKeychain secure storage with no secret service reachable: every call
// fails at once, nothing is kept in the clear instead, and device identity
// falls back to the old copies and keeps them.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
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

class UnreachableSecretService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_session = new SecretServiceSession;
    s_session->startUnreachable();
  }
  static void TearDownTestSuite() {
    delete s_session;
    s_session = nullptr;
  }
  // Every file below the session's home (settings, keyrings, runtime).
  static QStringList filesInHome() {
    QStringList files;
    QDirIterator it(s_session->root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    return files;
  }

  static inline SecretServiceSession* s_session = nullptr;
};

TEST_F(UnreachableSecretService, EveryCallFailsAndNothingIsKeptInTheClear) {
  auto storage = SecureStorage::createDefault();
  EXPECT_THROW(syncWait(storage->write("device_id", "v2_secret")), std::runtime_error);
  EXPECT_THROW(syncWait(storage->read("device_id")), std::runtime_error);
  EXPECT_THROW(syncWait(storage->remove("device_id")), std::runtime_error);
  for (const QString& path : filesInHome()) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("v2_secret")) << path.toStdString();
  }
}

TEST_F(UnreachableSecretService, DeviceIdentityKeepsTheOldCopies) {
  QTemporaryDir support;
  {
    SharedPreferencesService seed(support.path());
    ASSERT_TRUE(syncWait(seed.setValue("device_id", QString("v2_from_preferences"))));
  }
  QFile file(support.path() + "/device_id.txt");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("v2_from_file");
  file.close();

  auto storage = SecureStorage::createDefault();
  orvel::testing::FakeDeviceInformation noMachineId;
  SharedPreferencesService preferences(support.path());
  DeviceInfo info({&noMachineId, storage.get(), &preferences, support.path(), nullptr});
  EXPECT_EQ(syncWait(info.getDeviceId()), "v2_from_preferences");
  syncWait(info.settled());  // the failed write to the keyring comes after the answer
  EXPECT_EQ(preferences.getValue<QString>("device_id"), "v2_from_preferences");
  EXPECT_TRUE(QFile::exists(support.path() + "/device_id.txt"));
}

}  // namespace
