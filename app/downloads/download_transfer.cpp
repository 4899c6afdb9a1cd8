#include "downloads/download_transfer.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <optional>

#include "common/async.h"
#include "common/promise.h"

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

// A body that arrives compressed (and is stored decompressed) cannot be
// continued: its ranges count bytes of the compressed form.
bool isCompressed(const QNetworkReply* reply) {
  const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
  return !encoding.isEmpty() && encoding != "identity";
}

// An HTTP date in any of its three forms, read by Qt's own parser of such
// dates (the one behind Last-Modified); invalid when it is none.
QDateTime httpDate(const QByteArray& value) {
  QNetworkRequest probe;
  probe.setRawHeader("Last-Modified", value);
  return probe.header(QNetworkRequest::LastModifiedHeader).toDateTime();
}

// What a later request may name in If-Range (RFC 9110 13.1.5): a strong
// entity tag; or, from an answer without any entity tag, a modification
// date that is strong, at least a second before the answer's own Date
// (8.8.2.2: a file changed within the second of its date could change
// again unseen). Empty when there is none: a weak tag, a weak date, a
// compressed body.
QByteArray validatorOf(const QNetworkReply* reply) {
  if (isCompressed(reply)) return {};
  const QByteArray etag = reply->rawHeader("ETag").trimmed();
  if (!etag.isEmpty()) return etag.startsWith("W/") ? QByteArray() : etag;
  const QByteArray modified = reply->rawHeader("Last-Modified").trimmed();
  const QDateTime modifiedAt = httpDate(modified);
  const QDateTime answeredAt = httpDate(reply->rawHeader("Date").trimmed());
  if (!modifiedAt.isValid() || !answeredAt.isValid() || modifiedAt.secsTo(answeredAt) < 1)
    return {};
  return modified;
}

// The answer names the validator a continuation was asked with: the same
// entity tag, or (a date validator) no entity tag and the same date.
bool namesValidator(const QNetworkReply* reply, const QByteArray& validator) {
  const QByteArray etag = reply->rawHeader("ETag").trimmed();
  if (!etag.isEmpty()) return etag == validator;
  return reply->rawHeader("Last-Modified").trimmed() == validator;
}

qint64 declaredLength(const QNetworkReply* reply) {
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  return length.isValid() ? length.toLongLong() : -1;
}

struct ContentRange {
  qint64 first = 0;
  qint64 last = 0;
  qint64 complete = -1;  // -1 for "*"
};

// "bytes <first>-<last>/<complete length or *>" (RFC 9110 14.4); nothing
// when it is not of that form.
std::optional<ContentRange> parseContentRange(const QByteArray& value) {
  const QByteArray text = value.trimmed();
  if (!text.startsWith("bytes ")) return std::nullopt;
  const QByteArray rest = text.mid(6).trimmed();
  const qsizetype dash = rest.indexOf('-');
  const qsizetype slash = rest.indexOf('/');
  if (dash <= 0 || slash < dash) return std::nullopt;
  const auto number = [](const QByteArray& digits) -> std::optional<qint64> {
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    if (!ok || value < 0) return std::nullopt;
    return value;
  };
  const auto first = number(rest.left(dash));
  const auto last = number(rest.mid(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  const QByteArray complete = rest.mid(slash + 1);
  if (complete == "*") return ContentRange{*first, *last, -1};
  const auto length = number(complete);
  if (!length || *last >= *length) return std::nullopt;
  return ContentRange{*first, *last, *length};
}

// A 206 that continues the part file: the rest of the very file the part
// file began, from its size to the end of the file, every byte of it in
// the body and nothing more.
bool continuesPart(const QNetworkReply* reply, qint64 offset, const PartFile& part) {
  const auto range = parseContentRange(reply->rawHeader("Content-Range"));
  if (!range || part.total() < 0 || range->first != offset || range->complete != part.total() ||
      range->last != part.total() - 1) {
    return false;
  }
  const qint64 declared = declaredLength(reply);
  if (declared >= 0 && declared != range->last - range->first + 1) return false;
  return !isCompressed(reply) && namesValidator(reply, part.validator());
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
                                   std::chrono::milliseconds connectionLimit,
                                   std::chrono::milliseconds stallLimit)
    : m_network(network),
      m_clock(clock),
      m_connectionLimit(connectionLimit),
      m_stallLimit(stallLimit) {}

bool DownloadTransfer::isPartFileOf(const QString& fileName, const QString& storedName) {
  constexpr qsizetype kPlaceholder = 6;
  if (storedName.isEmpty() || fileName.size() != storedName.size() + 1 + kPlaceholder ||
      !fileName.startsWith(storedName) || fileName[storedName.size()] != QLatin1Char('.')) {
    return false;
  }
  for (qsizetype i = storedName.size() + 1; i < fileName.size(); ++i) {
    const char16_t c = fileName[i].unicode();
    const bool letterOrDigit =
        (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    if (!letterOrDigit) return false;
  }
  return true;
}

DownloadTransfer::~DownloadTransfer() {
  release(std::exchange(m_reply, nullptr));
}

void DownloadTransfer::abort() {
  m_aborted = true;
  if (m_reply != nullptr && !m_reply->isFinished()) m_reply->abort();
}

QCoro::Task<QNetworkReply*> DownloadTransfer::request(const QUrl& url, qint64 offset,
                                                      const QByteArray& validator) {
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

QCoro::Task<> DownloadTransfer::run(QUrl url, PartFile& part, Listener listener) {
  if (m_aborted) throw AbortedError();
  // A part file is continued only when its validator is known and every
  // byte of it reached the file.
  qint64 offset = part.continuableFrom();
  if (offset > 0 && offset == part.total()) {
    // Every byte arrived before (the program ended, or the connection
    // failed, between the body's last byte and the file getting its name):
    // one version of the file, whole. A range from its end would be
    // refused (416) and the whole file fetched again.
    if (listener.started) listener.started(offset, offset);
    part.store();
    co_return;
  }

  QNetworkReply* reply = nullptr;
  qint64 total = -1;
  while (true) {
    reply = co_await request(url, offset, part.validator());
    const int status = statusOf(reply);
    if (offset > 0 && status == 206 && continuesPart(reply, offset, part)) {
      total = part.total();
      break;
    }
    if (offset > 0 && status != 200 && status != 206 && status != 416) throw StatusError(status);
    if (offset > 0 && status != 200) {
      // A 416 or any other 206 (another file, place or length): the part
      // file cannot be continued; fetch the whole file with a plain request.
      offset = 0;
      part.forget();
      continue;
    }
    if (status != 200) throw StatusError(status);
    // The whole body from its first byte, also when a continuation was
    // asked for: the file changed, or the server has no ranges. Only a
    // body of declared length can be continued later.
    offset = 0;
    total = declaredLength(reply);
    part.begin(total >= 0 ? validatorOf(reply) : QByteArray(), total);
    break;
  }

  qint64 received = offset;
  auto lastCheckpoint = m_clock.now();
  if (listener.started) listener.started(received, total);
  while (true) {
    while (reply->bytesAvailable() > 0) {
      const QByteArray chunk = reply->read(kChunkSize);
      if (total >= 0 && received + chunk.size() > total) {
        // More than the answer declared: not the file it named. The next
        // attempt starts over.
        part.forget();
        throw std::runtime_error("the server sent more than the file's length");
      }
      received += chunk.size();
      if (listener.progress) listener.progress(received, total);
      part.append(chunk);
      if (part.unrecorded() >= kCheckpointBytes &&
          m_clock.now() - lastCheckpoint >= kCheckpointInterval) {
        part.checkpoint();
        lastCheckpoint = m_clock.now();
      }
    }
    if (reply->isFinished()) break;
    // The stall limit: the body's next bytes must come within it. What has
    // arrived stays in the part file for the next attempt.
    const bool event = co_await nextReplyEvent(reply, m_clock, m_stallLimit);
    if (m_aborted) throw AbortedError();
    if (!event) {
      reply->abort();
      throw TimeoutError(m_stallLimit);
    }
  }
  if (reply->error() != QNetworkReply::NoError)
    throw std::runtime_error(reply->errorString().toStdString());
  // The whole file, and no less, before it gets its name.
  if (total >= 0 && received != total)
    throw std::runtime_error("the body ended before the file's length");
  if (total >= 0 && part.size() != total)
    throw std::runtime_error("the part file is not the file's length");
  part.store();
}

}  // namespace orvel
