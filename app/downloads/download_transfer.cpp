#include "downloads/download_transfer.h"

#include <QSaveFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <optional>

#include "common/async.h"
#include "common/promise.h"
#include "platform/file_writeback.h"

namespace orvel {

namespace {

// At most this much of a body waits in memory before it reaches the file;
// what has arrived goes to the file in one write (64 KiB writes kept the
// engine about a fifth behind curl).
constexpr qint64 kReadBuffer = 1024 * 1024;
constexpr qint64 kChunkSize = kReadBuffer;

class AbortedError : public std::runtime_error {
 public:
  AbortedError() : std::runtime_error("the download was closed") {}
};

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

int statusOf(const QNetworkReply* reply) {
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  return status.isValid() ? status.toInt() : 0;
}

// The headers of the answer at the end of the redirect chain are in: an
// answer that is not a redirection (a followed redirect brings another).
bool hasFinalHeaders(const QNetworkReply* reply) {
  const int status = statusOf(reply);
  return status != 0 && (status < 300 || status > 399);
}

// What a later request may name in If-Range: a strong entity tag, else the
// modification date. A weak tag cannot guard a range, and a body that
// arrives compressed (and is stored decompressed) cannot be continued: its
// ranges count bytes of the compressed form.
QByteArray validatorOf(const QNetworkReply* reply) {
  const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
  if (!encoding.isEmpty() && encoding != "identity") return {};
  const QByteArray etag = reply->rawHeader("ETag").trimmed();
  if (!etag.isEmpty() && !etag.startsWith("W/")) return etag;
  return reply->rawHeader("Last-Modified").trimmed();
}

qint64 declaredLength(const QNetworkReply* reply) {
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  return length.isValid() ? length.toLongLong() : -1;
}

// "bytes <first>-<last>/<length or *>": the first byte and the whole length
// (-1 for "*"); nothing when it is not of that form.
std::optional<std::pair<qint64, qint64>> parseContentRange(const QByteArray& value) {
  const QByteArray text = value.trimmed();
  if (!text.startsWith("bytes ")) return std::nullopt;
  const QByteArray spec = text.mid(6).trimmed();
  const qsizetype dash = spec.indexOf('-');
  const qsizetype slash = spec.indexOf('/');
  if (dash <= 0 || slash < dash) return std::nullopt;
  bool firstOk = false;
  const qint64 first = spec.left(dash).toLongLong(&firstOk);
  if (!firstOk || first < 0) return std::nullopt;
  const QByteArray length = spec.mid(slash + 1);
  if (length == "*") return std::pair{first, qint64(-1)};
  bool lengthOk = false;
  const qint64 whole = length.toLongLong(&lengthOk);
  if (!lengthOk) return std::nullopt;
  return std::pair{first, whole};
}

void release(QNetworkReply* reply) {
  if (reply == nullptr) return;
  if (!reply->isFinished()) reply->abort();
  reply->deleteLater();
}

}  // namespace

DownloadTransfer::StatusError::StatusError(int status)
    : std::runtime_error("the server answered " + std::to_string(status)), m_status(status) {}

DownloadTransfer::DownloadTransfer(QNetworkAccessManager& network, Clock& clock,
                                   std::chrono::milliseconds connectionLimit)
    : m_network(network), m_clock(clock), m_connectionLimit(connectionLimit) {}

DownloadTransfer::~DownloadTransfer() { release(std::exchange(m_reply, nullptr)); }

void DownloadTransfer::abort() {
  m_aborted = true;
  if (m_reply != nullptr && !m_reply->isFinished()) m_reply->abort();
}

QCoro::Task<QNetworkReply*> DownloadTransfer::request(const QUrl& url, qint64 offset, const QByteArray& validator) {
  // Only the address: no credentials, and cookies stay out (the access
  // manager's jar keeps none).
  QNetworkRequest request(url);
  if (offset > 0) {
    request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
    request.setRawHeader("If-Range", validator);
  }
  release(std::exchange(m_reply, nullptr));
  QNetworkReply* reply = m_network.get(request);
  reply->setReadBufferSize(kReadBuffer);
  m_reply = reply;
  // The connection limit: the final answer's headers must arrive within it,
  // redirects included.
  const auto deadline = m_clock.now() + m_connectionLimit;
  while (!reply->isFinished() && !hasFinalHeaders(reply)) {
    const auto left = std::max(deadline - m_clock.now(), std::chrono::milliseconds(0));
    const bool event = co_await nextReplyEvent(reply, m_clock, left);
    if (m_aborted) throw AbortedError();
    if (!event) {
      reply->abort();
      throw TimeoutError(m_connectionLimit);
    }
  }
  if (reply->error() != QNetworkReply::NoError && statusOf(reply) == 0) {
    throw std::runtime_error(reply->errorString().toStdString());
  }
  co_return reply;
}

QCoro::Task<> DownloadTransfer::run(QUrl url, QString path, Resume& resume, Listener listener) {
  if (m_aborted) throw AbortedError();
  // A part file is continued only when its validator is known and every
  // byte of it reached the file.
  qint64 offset = 0;
  if (!resume.validator.isEmpty() && resume.part && resume.part->error() == QFileDevice::NoError) {
    offset = resume.part->size();
  }

  QNetworkReply* reply = nullptr;
  qint64 total = -1;
  while (true) {
    reply = co_await request(url, offset, resume.validator);
    const int status = statusOf(reply);
    if (offset > 0 && status == 206) {
      const auto range = parseContentRange(reply->rawHeader("Content-Range"));
      if (range && range->first == offset && validatorOf(reply) == resume.validator) {
        total = range->second >= 0 ? range->second : resume.total;
        break;
      }
    }
    if (offset > 0 && status != 200 && status != 206 && status != 416) throw StatusError(status);
    if (offset > 0 && status != 200) {
      // A 416 or a 206 of another file or place: the part file cannot be
      // continued; fetch the whole file with a plain request.
      offset = 0;
      resume.validator.clear();
      continue;
    }
    if (status != 200) throw StatusError(status);
    // The whole body from its first byte, also when a continuation was
    // asked for: the file changed, or the server has no ranges.
    offset = 0;
    total = declaredLength(reply);
    resume.validator = validatorOf(reply);
    resume.total = total;
    break;
  }

  if (offset == 0) {
    resume.part = std::make_unique<QSaveFile>(path);
    if (!resume.part->open(QIODevice::WriteOnly)) throw std::runtime_error(resume.part->errorString().toStdString());
  }
  QSaveFile& part = *resume.part;
  qint64 received = offset;
  if (listener.started) listener.started(received, total);
  while (true) {
    while (reply->bytesAvailable() > 0) {
      const QByteArray chunk = reply->read(kChunkSize);
      received += chunk.size();
      if (listener.progress) listener.progress(received, total);
      if (part.write(chunk) != chunk.size()) throw std::runtime_error(part.errorString().toStdString());
      // The disk starts on each piece as it arrives: storing the body syncs
      // the file, which then waits for the last pieces only, not for the
      // whole body at once (that wait was a fifth of a 64 MiB download and
      // moved with the disk's other work).
      platform::startWriteback(part.handle(), received - chunk.size(), chunk.size());
    }
    if (reply->isFinished()) break;
    co_await nextReplyEvent(reply, m_clock, std::nullopt);
    if (m_aborted) throw AbortedError();
  }
  if (reply->error() != QNetworkReply::NoError) throw std::runtime_error(reply->errorString().toStdString());
  const bool stored = part.commit();
  const QString error = part.errorString();
  resume = {};
  if (!stored) throw std::runtime_error(error.toStdString());
}

}  // namespace orvel
