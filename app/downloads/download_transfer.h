#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "common/clock.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace orvel {

// One HTTP attempt of a download: fetches an address into a part file and,
// once the body is whole, stores it under its final name in one step. The
// part file is kept between the attempts of a download, so that a retry
// continues the bytes already there when the server still has the same file
// and a lesson interrupted half way is not fetched again whole. It has no
// name until it is stored (where the platform allows: QSaveFile), so a
// process that ends mid-download leaves nothing behind.
//
// A continuation asks for the rest with "Range: bytes=<size of the part
// file>-", guarded by "If-Range" with the validator of the answer that began
// the part file (its strong ETag, else its Last-Modified). It is taken only
// as a 206 that starts where the part file ends and names the same
// validator; a 200 (the file changed, or the server has no ranges) is
// written from the start instead, and a 416 or a 206 for another file or
// place starts over with a plain request.
//
// Redirects are followed as the network access manager's policy says (by
// default up to its limit, and never from https to http); only the answer at
// the end of the chain counts, and it must be 200 (or the 206 above).
//
// Thread: UI thread. The owner keeps the access manager alive while run()
// waits; abort() ends a running attempt, after which run() touches nothing
// but its own frame.
class DownloadTransfer {
 public:
  // The part file and what the next attempt needs to continue it. Kept by
  // the caller across the attempts of one download; dropping it discards
  // the part file.
  struct Resume {
    QByteArray validator;  // "If-Range" value; empty: the next attempt starts over
    qint64 total = -1;     // length of the whole file, -1 when not declared
    std::unique_ptr<QSaveFile> part;  // the body so far; none before the first attempt
  };
  struct Listener {
    // The final answer's headers arrived; `received` is where the body
    // starts (the bytes kept from an earlier attempt).
    std::function<void(qint64 received, qint64 total)> started;
    // Before each chunk is written: bytes of the whole file received so far.
    std::function<void(qint64 received, qint64 total)> progress;
  };

  // A final answer that is neither 200 nor a usable 206.
  class StatusError : public std::runtime_error {
   public:
    explicit StatusError(int status);
    int status() const { return m_status; }

   private:
    int m_status;
  };

  DownloadTransfer(QNetworkAccessManager& network, Clock& clock, std::chrono::milliseconds connectionLimit);
  ~DownloadTransfer();
  DownloadTransfer(const DownloadTransfer&) = delete;
  DownloadTransfer& operator=(const DownloadTransfer&) = delete;

  // On return the whole body is stored at `path` (a file there is replaced
  // in one step). Throws on any failure (connection, time limit, status,
  // file); the part file keeps what arrived and `resume` says whether the
  // next attempt may continue it.
  QCoro::Task<> run(QUrl url, QString path, Resume& resume, Listener listener);
  // Closes the connection of a running attempt; run() then fails.
  void abort();
  bool aborted() const { return m_aborted; }

 private:
  QCoro::Task<QNetworkReply*> request(const QUrl& url, qint64 offset, const QByteArray& validator);

  QNetworkAccessManager& m_network;
  Clock& m_clock;
  std::chrono::milliseconds m_connectionLimit;
  QNetworkReply* m_reply = nullptr;
  bool m_aborted = false;
};

}  // namespace orvel
