#include "downloads/download_engine.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <cmath>
#include <stdexcept>

#include "common/async.h"
#include "common/javascript_string.h"
#include "common/promise.h"

namespace orvel {

namespace {

constexpr qint64 kChunkSize = 64 * 1024;
// At most this much of a body waits in memory before it reaches the file.
constexpr qint64 kReadBuffer = 1024 * 1024;

void debugPrint(const char* prefix, const QString& error) {
  qDebug().noquote() << QString::fromLatin1(prefix) + error;
}

// Waits for the reply's next event (data, headers or its end), or until
// `limit` passes on the clock; gives false on the limit.
QCoro::Task<bool> nextReplyEvent(QNetworkReply* reply, Clock& clock,
                                 std::optional<std::chrono::milliseconds> limit) {
  Promise<bool> event;
  QObject scope;
  const auto settle = [event]() mutable { event.resolve(true); };
  QObject::connect(reply, &QNetworkReply::readyRead, &scope, settle);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &scope, settle);
  QObject::connect(reply, &QNetworkReply::finished, &scope, settle);
  QObject::connect(reply, &QObject::destroyed, &scope, settle);
  std::unique_ptr<TimerHandle> timer;
  if (limit) timer = clock.start(*limit, [event]() mutable { event.resolve(false); });
  co_return co_await event.future();
}

QString fractionText(double fraction) {
  return QString::number(fraction, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

DownloadEngine::DownloadEngine(HomeContext& context, DownloadStore& store)
    : m_context(context), m_store(store) {}

DownloadEngine::~DownloadEngine() {
  *m_alive = false;
  closeActiveClients();
}

// ---- page notifications ----------------------------------------------------------

void DownloadEngine::notifyPage(const QString& script) {
  auto* controller = m_context.controller;
  if (controller == nullptr) return;
  spawn([](QCoro::Task<QJsonValue> call) -> QCoro::Task<> {
    try {
      co_await std::move(call);
    } catch (...) {
      // The page may be gone or busy; a notice is never retried.
    }
  }(controller->evaluateJavascript(script)));
}

void DownloadEngine::notifyComplete(const QString& url, const QString& rest) {
  notifyPage(QStringLiteral("if(window.onDownloadComplete) window.onDownloadComplete(") +
             javaScriptString(url) + QStringLiteral(", ") + rest + QLatin1Char(')'));
}

// ---- handlers ---------------------------------------------------------------------

QCoro::Task<QJsonValue> DownloadEngine::handleDownloadEvent(QJsonArray arguments) {
  if (arguments.isEmpty()) co_return false;
  const QJsonObject event = arguments.first().toObject();
  if (!event.value(QLatin1String("url")).isString() || !event.value(QLatin1String("token")).isString()) {
    throw std::invalid_argument("A download event needs the texts url and token.");
  }
  const QString url = event.value(QLatin1String("url")).toString();
  if (url.isEmpty()) co_return false;
  if (const auto record = m_store.findDownloadByHashedName(url)) {
    if (QFileInfo(QString::fromStdString((*record)["filePath"].get<std::string>())).isFile()) {
      notifyComplete(url, QStringLiteral("true, 'exists'"));
      co_return true;
    }
  }
  co_return co_await downloadWithRetry(url);
}

QCoro::Task<QJsonValue> DownloadEngine::handleGetFileContent(QJsonArray arguments) {
  if (arguments.isEmpty()) co_return QJsonValue();
  const QJsonValue url = arguments.first().toObject().value(QLatin1String("url"));
  if (!url.isString()) throw std::invalid_argument("getFileContent needs an object with the text url.");
  const auto content = getDownloadedFileContent(url.toString());
  if (!content) co_return QStringLiteral("null");
  QByteArray text;
  text.reserve(content->size() * 4 + 2);
  text += '[';
  for (qsizetype i = 0; i < content->size(); ++i) {
    if (i > 0) text += ',';
    text += QByteArray::number(static_cast<unsigned char>(content->at(i)));
  }
  text += ']';
  co_return QString::fromLatin1(text);
}

QCoro::Task<QJsonValue> DownloadEngine::handleRemoveDownloadedFile(QJsonArray arguments) {
  if (arguments.isEmpty()) co_return false;
  if (!arguments.first().isString()) throw std::invalid_argument("removeDownloadedFile needs a text url.");
  co_return removeDownloadedFile(arguments.first().toString());
}

// ---- store access -------------------------------------------------------------------

bool DownloadEngine::removeDownloadedFile(const QString& url) {
  try {
    const auto record = m_store.findDownloadByHashedName(url);
    if (!record) return false;
    const QString path = m_store.migrateFileIfNeeded(*record).value_or(
        QString::fromStdString((*record)["filePath"].get<std::string>()));
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
      throw std::runtime_error("cannot delete " + path.toStdString());
    }
    return true;
  } catch (const std::exception& e) {
    debugPrint("Error removing downloaded file: ", QString::fromUtf8(e.what()));
    return false;
  }
}

std::optional<QByteArray> DownloadEngine::getDownloadedFileContent(const QString& url) {
  try {
    const auto record = m_store.findDownloadByHashedName(url);
    if (!record) return std::nullopt;
    QFile file(QString::fromStdString((*record)["filePath"].get<std::string>()));
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    return file.readAll();
  } catch (const std::exception& e) {
    debugPrint("Error reading downloaded file: ", QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

std::optional<QString> DownloadEngine::resolveDownloadedMediaFile(const QString& url) const {
  const auto record = m_store.findDownloadByHashedName(url);
  if (!record) return std::nullopt;
  const auto path = QString::fromStdString((*record)["filePath"].get<std::string>());
  if (path.isEmpty()) return std::nullopt;
  return path;
}

platform::JavaScriptHandler DownloadEngine::pageHandler(Handler method) {
  return [self = this, alive = m_alive, method](QJsonArray arguments) {
    return [](DownloadEngine* self, std::shared_ptr<bool> alive, Handler method,
              QJsonArray arguments) -> QCoro::Task<QJsonValue> {
      if (!*alive) co_return QJsonValue();
      co_return co_await (self->*method)(std::move(arguments));
    }(self, alive, method, std::move(arguments));
  };
}

OfflineMediaServer::Resolver DownloadEngine::mediaFileResolver() const {
  const auto storage = m_store.downloadStorageDirectory();
  return [storage](const QString& url) -> std::optional<QString> {
    if (!storage) return std::nullopt;
    try {
      return DownloadStore::findStoredFile(*storage, url);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
}

// ---- downloads ----------------------------------------------------------------------

void DownloadEngine::closeActiveClients() {
  const auto clients = std::exchange(m_activeClients, {});
  for (QNetworkReply* reply : clients) {
    if (!reply->isFinished()) reply->abort();
  }
}

QCoro::Task<bool> DownloadEngine::downloadWithRetry(QString url, int currentRetry) {
  auto alive = m_alive;
  if (!m_context.isActive()) co_return false;
  std::exception_ptr failure;
  try {
    const auto storage = m_store.downloadStorageDirectory();
    if (!storage) co_return false;
    const QString name = DownloadStore::hashName(url);
    const QDir folder = DownloadStore::downloadFileDirectory(*storage, name.left(1), name.mid(1, 1));
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
      const QString error = QStringLiteral("cannot create ") + folder.path();
      debugPrint("Error creating directory: ", error);
      throw std::runtime_error(error.toStdString());
    }
    const QString path = folder.path() + QLatin1Char('/') + name;
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
      throw std::runtime_error("cannot delete " + path.toStdString());
    }
    if (!m_context.isActive()) co_return false;
    co_return co_await transfer(url, path, currentRetry);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return false;
  debugPrint("Download error: ", errorText(failure));
  if (currentRetry < kMaxRetries && showRetryDialog()) {
    co_await sleepFor(*m_context.clock, std::chrono::seconds(1LL << currentRetry));
    if (!*alive) co_return false;
    co_return co_await downloadWithRetry(url, currentRetry + 1);
  }
  notifyComplete(url, QStringLiteral("false, 'exception'"));
  co_return false;
}

QCoro::Task<bool> DownloadEngine::handleDownloadError(QString url, int currentRetry) {
  auto alive = m_alive;
  if (!m_context.isActive()) co_return false;
  if (currentRetry >= kMaxRetries) {
    notifyComplete(url, QStringLiteral("false, 'failed'"));
    co_return false;
  }
  if (!showRetryDialog()) co_return false;
  co_await sleepFor(*m_context.clock, std::chrono::seconds(1LL << currentRetry));
  if (!*alive) co_return false;
  co_return co_await downloadWithRetry(url, currentRetry + 1);
}

QCoro::Task<bool> DownloadEngine::transfer(QString url, QString path, int currentRetry) {
  auto alive = m_alive;
  Clock& clock = *m_context.clock;
  if (!m_network) m_network = std::make_unique<QNetworkAccessManager>();
  QNetworkReply* reply = m_network->get(QNetworkRequest(QUrl(url)));
  reply->setReadBufferSize(kReadBuffer);
  m_activeClients.insert(reply);

  bool stored = false;
  std::exception_ptr failure;
  try {
    // The connection limit: the response headers must arrive within it.
    const auto deadline = clock.now() + std::chrono::milliseconds(kConnectionLimit);
    while (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
      const auto left = deadline - clock.now();
      const bool event = co_await nextReplyEvent(reply, clock, std::max(left, std::chrono::milliseconds(0)));
      if (!*alive) co_return false;
      if (!event) {
        reply->abort();
        throw TimeoutError(std::chrono::milliseconds(kConnectionLimit));
      }
    }
    if (reply->error() != QNetworkReply::NoError &&
        !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
      throw std::runtime_error(reply->errorString().toStdString());
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 200) {
      // Written beside the final name and renamed into place once whole;
      // an unfinished file is discarded when `file` goes out of scope.
      QSaveFile file(path);
      if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
      const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
      const qint64 total = declared.isValid() ? declared.toLongLong() : -1;
      qint64 received = 0;
      auto lastReport = clock.now();
      while (true) {
        while (reply->bytesAvailable() > 0) {
          const QByteArray chunk = reply->read(kChunkSize);
          received += chunk.size();
          if (clock.now() - lastReport > kProgressInterval) {
            lastReport = clock.now();
            if (total > 0) {
              notifyPage(QStringLiteral("if(window.onDownloadProgress) window.onDownloadProgress(") +
                         javaScriptString(url) + QStringLiteral(", ") +
                         fractionText(static_cast<double>(received) / static_cast<double>(total)) +
                         QLatin1Char(')'));
            }
          }
          if (file.write(chunk) != chunk.size()) throw std::runtime_error(file.errorString().toStdString());
        }
        if (reply->isFinished()) break;
        co_await nextReplyEvent(reply, clock, std::nullopt);
        if (!*alive) co_return false;
      }
      if (reply->error() != QNetworkReply::NoError) throw std::runtime_error(reply->errorString().toStdString());
      if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
      stored = true;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return false;
  m_activeClients.remove(reply);
  if (!reply->isFinished()) reply->abort();
  reply->deleteLater();
  if (stored) {
    notifyComplete(url, QStringLiteral("true"));
    co_return true;
  }
  co_await handleDownloadError(url, currentRetry);
  co_return false;
}

}  // namespace orvel
