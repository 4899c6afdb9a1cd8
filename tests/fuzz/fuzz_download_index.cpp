// The download index read from disk: any bytes as the index file load as an
// object without throwing; a loaded index saves and reloads to the same
// entries in the same order; the daily maintenance never throws and keeps
// only entries that were there.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "downloads/download_store.h"
#include "fuzz_check.h"

using orvel::DownloadStore;

namespace {

QTemporaryDir* storage = nullptr;  // removed when the run ends

void writeIndex(const QString& path, const uint8_t* data, size_t size) {
  QFile file(path);
  FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
             static_cast<qint64>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvel::fuzz::silenceQtMessages();
  // Under TMPDIR: every save syncs the index to disk, so scripts/fuzz points
  // it at a folder in memory.
  static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/orvel-fuzz-index-XXXXXX"));
  storage = &folder;
  FUZZ_CHECK(storage->isValid());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString folder = storage->path();
  const DownloadStore store([folder]() -> std::optional<QString> { return folder; });
  writeIndex(store.downloadsDbPath(), data, size);

  const DownloadStore::Index loaded = store.loadDownloadsDb();
  FUZZ_CHECK(loaded.is_object());

  store.saveDownloadsDb(loaded);
  const DownloadStore::Index reloaded = store.loadDownloadsDb();
  FUZZ_CHECK(reloaded == loaded);
  FUZZ_CHECK(reloaded.dump() == loaded.dump());  // the same member order too

  store.performDownloadsMaintenance();
  const DownloadStore::Index kept = store.loadDownloadsDb();
  for (const auto& [key, value] : kept.items()) {
    FUZZ_CHECK(loaded.contains(key) && loaded.at(key) == value);
  }
  return 0;
}
