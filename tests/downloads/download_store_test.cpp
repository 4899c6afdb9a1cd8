// The download store: hashed names, the index file and its maintenance, and
// moving files into the two-level layout, on a real temporary folder.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "downloads/download_store.h"

using orvel::DownloadStore;

namespace {

QString sha16(const QString& key) {
  return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

class DownloadStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir m_root;
  DownloadStore m_store{[this] { return std::optional<QString>(m_root.path()); }};
  QString index() const { return m_root.path() + "/.orvel_downloads_db.json"; }
};

}  // namespace

TEST(DownloadStoreHashName, NamesByOriginAndPathWithASafeExtension) {
  struct Case {
    const char* url;
    QString expected;
  } cases[] = {
      {"https://media.example.com/a/lesson.mp4", sha16("https://media.example.com/a/lesson.mp4") + ".mp4"},
      // Query and fragment take no part.
      {"https://media.example.com/a/lesson.mp4?sig=1#t=3", sha16("https://media.example.com/a/lesson.mp4") + ".mp4"},
      // The scheme's default port is not named; another port is.
      {"https://media.example.com:443/a/lesson.mp4", sha16("https://media.example.com/a/lesson.mp4") + ".mp4"},
      {"https://media.example.com:8443/a/lesson.mp4", sha16("https://media.example.com:8443/a/lesson.mp4") + ".mp4"},
      {"http://media.example.com/a/lesson.mp4", sha16("http://media.example.com/a/lesson.mp4") + ".mp4"},
      // Without a dot in the last segment, or with anything but a short
      // alphanumeric ending, the extension is ".dat".
      {"https://media.example.com/v1.2/segment", sha16("https://media.example.com/v1.2/segment") + ".dat"},
      {"https://media.example.com/a/b.", sha16("https://media.example.com/a/b.") + ".dat"},
      {"https://media.example.com/a/b.m%2F..", sha16("https://media.example.com/a/b.m%2F..") + ".dat"},
      {"https://media.example.com/a/b.abcdefghijk", sha16("https://media.example.com/a/b.abcdefghijk") + ".dat"},
      {"https://media.example.com/a/chunk.M4S", sha16("https://media.example.com/a/chunk.M4S") + ".M4S"},
  };
  for (const auto& c : cases) EXPECT_EQ(DownloadStore::hashName(c.url), c.expected) << c.url;
  EXPECT_NE(DownloadStore::hashName("http://h/x.mp4"), DownloadStore::hashName("https://h/x.mp4"));
  for (const char* bad : {"file:///etc/passwd", "ftp://h/x.mp4", "not a url", ""}) {
    EXPECT_THROW(DownloadStore::hashName(bad), std::invalid_argument) << bad;
  }
}

TEST_F(DownloadStoreTest, FindsAStoredFileByItsAddressAlone) {
  const QString url = "https://media.example.com/lessons/one.mp4";
  EXPECT_FALSE(m_store.findDownloadByHashedName(url));
  const QString name = DownloadStore::hashName(url);
  const QString path = m_root.path() + "/" + name[0] + "/" + name[1] + "/" + name;
  write(path, "abc");
  const auto record = m_store.findDownloadByHashedName(url + "?token=x");
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["filePath"], path.toStdString());
  EXPECT_EQ((*record)["hashedUrl"], name.left(16).toStdString());
  EXPECT_EQ((*record)["originalFileName"], name.toStdString());
  // A foreign scheme is an error of the lookup, reported as nothing.
  EXPECT_FALSE(m_store.findDownloadByHashedName("file:///etc/passwd"));
  // Without a storage folder, nothing is found and the index path fails.
  DownloadStore none([] { return std::optional<QString>(); });
  EXPECT_FALSE(none.findDownloadByHashedName(url));
  EXPECT_THROW(none.downloadsDbPath(), std::runtime_error);
  EXPECT_TRUE(none.loadDownloadsDb().empty());
}

TEST_F(DownloadStoreTest, ADamagedIndexLoadsEmptyAndIsReplacedByTheNextSave) {
  EXPECT_TRUE(m_store.loadDownloadsDb().empty());  // missing
  // Nesting that a record's unknown members can have loads.
  const QByteArray nested =
      "{\"k\":{\"filePath\":\"/x\",\"extra\":" + QByteArray(60, '[') + QByteArray(60, ']') + "}}";
  write(index(), nested);
  EXPECT_EQ(m_store.loadDownloadsDb().dump(), nested.toStdString());
  // Nested deeper than any record: saving it again would overflow the stack.
  const QByteArray deep = "{\"k\":{\"filePath\":\"/x\",\"extra\":" + QByteArray(200000, '[') +
                          QByteArray(200000, ']') + "}}";
  for (const QByteArray& damaged : {QByteArray("{not json"), QByteArray("[1,2]"), QByteArray("\"x\""), deep}) {
    write(index(), damaged);
    EXPECT_TRUE(m_store.loadDownloadsDb().empty()) << damaged.left(40).constData();
  }
  m_store.addOrUpdateDownload("k", {{"filePath", "/x"}});
  EXPECT_EQ(readAll(index()), R"({"k":{"filePath":"/x"}})");
}

TEST_F(DownloadStoreTest, UpdatesKeepMemberOrderAndUnknownMembers) {
  write(index(), R"({"b":{"filePath":"/1"},"a":{"filePath":"/2","extra":[1]}})");
  m_store.addOrUpdateDownload("b", {{"filePath", "/3"}, {"hashedUrl", "h"}});
  m_store.addOrUpdateDownload("c", {{"filePath", "/4"}});
  EXPECT_EQ(readAll(index()),
            R"({"b":{"filePath":"/3","hashedUrl":"h"},"a":{"filePath":"/2","extra":[1]},"c":{"filePath":"/4"}})");
  // No temporary file of the atomic write is left behind.
  EXPECT_EQ(QDir(m_root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{".orvel_downloads_db.json"});
}

TEST_F(DownloadStoreTest, MaintenanceKeepsRecordsWhoseFileExistsInOrder) {
  m_store.performDownloadsMaintenance();
  EXPECT_EQ(readAll(index()), "{}");  // a missing index is created

  const QString kept1 = m_root.path() + "/1/2/kept1.mp4";
  const QString kept2 = m_root.path() + "/3/4/kept2.mp4";
  write(kept1, "1");
  write(kept2, "2");
  const std::string text = R"({"z":{"filePath":")" + kept1.toStdString() + R"("},"gone":{"filePath":"/nowhere"},)" +
                           R"("odd":7,"a":{"filePath":")" + kept2.toStdString() + R"(","more":true}})";
  write(index(), QByteArray::fromStdString(text));
  m_store.performDownloadsMaintenance();
  EXPECT_EQ(readAll(index()).toStdString(), R"({"z":{"filePath":")" + kept1.toStdString() + R"("},"a":{"filePath":")" +
                                                kept2.toStdString() + R"(","more":true}})");
  EXPECT_TRUE(QFile::exists(kept1));

  // A record whose filePath is not a text stops the pass before it writes.
  const QByteArray broken = R"({"gone":{"filePath":"/nowhere"},"bad":{"filePath":5}})";
  write(index(), broken);
  m_store.performDownloadsMaintenance();
  EXPECT_EQ(readAll(index()), broken);
}

TEST_F(DownloadStoreTest, MigrationMovesFilesIntoTheLayout) {
  // Already in a folder pair of one-character names: unchanged, nothing written.
  const QString inLayout = m_root.path() + "/a/b/ab00000000000000.mp4";
  write(inLayout, "x");
  EXPECT_EQ(m_store.migrateFileIfNeeded({{"filePath", inLayout.toStdString()}}), inLayout);
  EXPECT_FALSE(QFile::exists(index()));

  // Elsewhere: moved, named by hashedUrl and the original name's extension.
  const QString old = m_root.path() + "/legacy/file.bin";
  write(old, "payload");
  const DownloadStore::Index record = {{"filePath", old.toStdString()},
                                       {"hashedUrl", "cd12345678901234"},
                                       {"originalFileName", "lesson.final.mp4"},
                                       {"extra", 1}};
  const QString target = m_root.path() + "/c/d/cd12345678901234.mp4";
  EXPECT_EQ(m_store.migrateFileIfNeeded(record), target);
  EXPECT_FALSE(QFile::exists(old));
  EXPECT_EQ(readAll(target), "payload");
  const auto saved = m_store.loadDownloadsDb();
  ASSERT_TRUE(saved.contains("cd12345678901234"));
  EXPECT_EQ(saved["cd12345678901234"]["filePath"], target.toStdString());
  EXPECT_EQ(saved["cd12345678901234"]["firstLevel"], "c");
  EXPECT_EQ(saved["cd12345678901234"]["secondLevel"], "d");
  EXPECT_EQ(saved["cd12345678901234"]["extra"], 1);

  // Not in the layout and no hashedUrl: nothing, nothing changed.
  const QString stray = m_root.path() + "/legacy/stray.mp4";
  write(stray, "s");
  for (const auto& r : {DownloadStore::Index{{"filePath", stray.toStdString()}},
                        DownloadStore::Index{{"filePath", stray.toStdString()}, {"hashedUrl", ""}}}) {
    EXPECT_FALSE(m_store.migrateFileIfNeeded(r));
  }
  EXPECT_TRUE(QFile::exists(stray));
  // A filePath that is not a text is an error, reported as nothing.
  EXPECT_FALSE(m_store.migrateFileIfNeeded({{"filePath", 3}}));
}
