// The preferences store on real files: kinds kept across runs, reads before
// init, atomic replacement of a damaged file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include "common/shared_preferences.h"
#include "sync_wait.h"

using orvel::SharedPreferencesService;
using orvel::testing::syncWait;

namespace {

// The store's folder is a "support" subfolder that does not exist yet, so the first write has to
// create it.
class SharedPreferences : public ::testing::Test {
 protected:
  QString folder() const { return m_root.path() + "/support"; }
  QString file() const { return folder() + "/" + SharedPreferencesService::kFileName; }

  QTemporaryDir m_root;
};

// The first instance writes the file. A second instance reads nothing until init() loads it.
TEST_F(SharedPreferences, ReadsAreAbsentBeforeInit) {
  SharedPreferencesService writer(folder());
  ASSERT_TRUE(syncWait(writer.setValue("web_build_number", qint64(12))));

  SharedPreferencesService service(folder());
  EXPECT_EQ(service.getValue<qint64>("web_build_number"), std::nullopt);
  syncWait(service.init());
  EXPECT_EQ(service.getValue<qint64>("web_build_number"), 12);
}

TEST_F(SharedPreferences, EveryKindIsReadBackByTheNextRun) {
  // 2^62 + 1 needs 63 significant bits, and a double keeps only 53, so passing through a double
  // would round it to 2^62.
  const qint64 big = (qint64(1) << 62) + 1;  // beyond a double's precision
  // The list includes an empty entry and non-ASCII text.
  const QStringList tags{"a", "", QString::fromUtf8("تگ")};
  {
    SharedPreferencesService first(folder());
    ASSERT_TRUE(syncWait(first.setValue("int", big)));
    ASSERT_TRUE(syncWait(first.setValue("double", 2.5)));
    ASSERT_TRUE(syncWait(first.setValue("bool", false)));
    // Quotes and a newline must survive the file's escaping.
    ASSERT_TRUE(syncWait(first.setValue("text", QString("v2_\"x\"\n"))));
    ASSERT_TRUE(syncWait(first.setValue("list", tags)));
    ASSERT_TRUE(syncWait(first.setValue("empty list", QStringList())));
  }
  SharedPreferencesService next(folder());
  syncWait(next.init());
  EXPECT_EQ(next.getValue<qint64>("int"), big);
  EXPECT_EQ(next.getValue<double>("double"), 2.5);
  EXPECT_EQ(next.getValue<bool>("bool"), false);
  EXPECT_EQ(next.getValue<QString>("text"), "v2_\"x\"\n");
  EXPECT_EQ(next.getValue<QStringList>("list"), tags);
  EXPECT_EQ(next.getValue<QStringList>("empty list"), QStringList());
  // A missing key reads as nullopt rather than throwing.
  EXPECT_EQ(next.getValue<QStringList>("missing"), std::nullopt);
}

// A stored int read as any other kind throws rather than being converted. setValue also updates
// memory, so this holds without init().
TEST_F(SharedPreferences, ValueOfAnotherKindFailsTheRead) {
  SharedPreferencesService service(folder());
  ASSERT_TRUE(syncWait(service.setValue("device_id", qint64(5))));
  EXPECT_THROW(service.getValue<QString>("device_id"), std::runtime_error);
  EXPECT_THROW(service.getValue<double>("device_id"), std::runtime_error);
  EXPECT_THROW(service.getValue<bool>("device_id"), std::runtime_error);
}

// Only the supported kinds can be read: a map throws invalid_argument with this message, and so
// does int, because the int kind is read as qint64.
TEST_F(SharedPreferences, OtherKindsAreUnsupported) {
  SharedPreferencesService service(folder());
  syncWait(service.init());
  try {
    service.getValue<QVariantMap>("user_tags");
    ADD_FAILURE() << "a map was read";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Unsupported value type");
  }
  EXPECT_THROW(service.getValue<int>("web_build_number"), std::invalid_argument);
}

TEST_F(SharedPreferences, RemovedValueIsGoneForThisAndTheNextRun) {
  SharedPreferencesService service(folder());
  ASSERT_TRUE(syncWait(service.setValue("device_id", QString("v2_abc"))));
  ASSERT_TRUE(syncWait(service.setValue("web_build_number", qint64(3))));
  // Removing a key that is already gone still reports success.
  EXPECT_TRUE(syncWait(service.removeValue("device_id")));
  EXPECT_EQ(service.getValue<QString>("device_id"), std::nullopt);
  EXPECT_TRUE(syncWait(service.removeValue("device_id")));  // already gone

  SharedPreferencesService next(folder());
  syncWait(next.init());
  EXPECT_EQ(next.getValue<QString>("device_id"), std::nullopt);
  EXPECT_EQ(next.getValue<qint64>("web_build_number"), 3);
}

// The damage is a truncated object, a JSON array, bytes that are not UTF-8, and an int stored as a
// JSON number. In each case no values load, and the next write replaces the file.
TEST_F(SharedPreferences, DamagedFileReadsAsEmptyAndIsReplacedByTheNextWrite) {
  for (const QByteArray& damage : {QByteArray("{\"web_build_number\": {\"kind\": \"int\", \"val"),
                                   QByteArray("[1, 2]"), QByteArray("\x00\xff", 2),
                                   QByteArray("{\"a\": {\"kind\": \"int\", \"value\": 4}}")}) {
    // Starts each round from an empty folder, so only this round's file is there.
    QDir(folder()).removeRecursively();
    QDir().mkpath(folder());
    QFile damaged(file());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(damage);
    damaged.close();

    SharedPreferencesService service(folder());
    syncWait(service.init());
    EXPECT_EQ(service.getValue<qint64>("web_build_number"), std::nullopt);
    EXPECT_EQ(service.getValue<qint64>("a"), std::nullopt);  // an int must be written as text
    ASSERT_TRUE(syncWait(service.setValue("web_build_number", qint64(8))));

    SharedPreferencesService next(folder());
    syncWait(next.init());
    EXPECT_EQ(next.getValue<qint64>("web_build_number"), 8);
    // Only the file itself: the temporary file of the atomic write is gone.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{SharedPreferencesService::kFileName});
  }
}

// The store's folder path names an existing file, so no folder can be made there. The write
// reports false and leaves no value in memory.
TEST_F(SharedPreferences, FailedWriteIsReportedAndChangesNothing) {
  QDir().mkpath(m_root.path());
  QFile blocker(m_root.path() + "/blocked");  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  SharedPreferencesService service(m_root.path() + "/blocked");
  EXPECT_FALSE(syncWait(service.setValue("web_build_number", qint64(1))));
  EXPECT_EQ(service.getValue<qint64>("web_build_number"), std::nullopt);
}

}  // namespace
