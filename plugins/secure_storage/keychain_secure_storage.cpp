// QtKeychain adapter of the secure storage port. The insecure fallback of
// QtKeychain (plain-text settings when no keyring answers) stays off: when no
// secret service can be reached, every operation fails.
#include "platform/secure_storage.h"

#include <memory>
#include <stdexcept>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace orvel::platform {
namespace {

constexpr auto kService = "Orvel";

struct LaterDeleter {
  void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename JobT> std::unique_ptr<JobT, LaterDeleter> makeJob(const QString& key) {
  std::unique_ptr<JobT, LaterDeleter> job(new JobT(QLatin1String(kService)));
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

[[noreturn]] void fail(const char* operation, const QKeychain::Job& job) {
  throw std::runtime_error(std::string("Secure storage ") + operation + " failed: " +
                           job.errorString().toStdString());
}

QCoro::Task<> run(QKeychain::Job* job) {
  // Listening before the job starts, so a quick answer is not missed.
  auto finished = qCoro(job, &QKeychain::Job::finished);
  job->start();
  co_await std::move(finished);
}

class KeychainSecureStorage : public SecureStorage {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) fail("read", *job);
    co_return job->textData();
  }

  QCoro::Task<> write(QString key, QString value) override {
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) fail("write", *job);
  }

  QCoro::Task<> remove(QString key) override {
    auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) fail("removal", *job);
  }
};

}  // namespace

std::unique_ptr<SecureStorage> SecureStorage::createDefault() {
  return std::make_unique<KeychainSecureStorage>();
}

}  // namespace orvel::platform
