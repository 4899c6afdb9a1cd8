// What the download tests share: a scripted HTTP server on loopback, the
// answers it gives, a controller that records the page's notifications,
// clocks, and a look at the store's files.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "downloads/download_store.h"
#include "fake_clock.h"
#include "home_fakes.h"

namespace orvel::testing {

using namespace std::chrono_literals;

// Turns the event loop until the condition holds (a guard against hanging,
// not a measure of time).
inline bool waitUntil(const std::function<bool()>& condition) {
  QDeadlineTimer guard(20000);
  while (!condition() && !guard.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return condition();
}

// An HTTP server on 127.0.0.1 (plain, or TLS with the test's certificate)
// that hands each request's socket to the test and keeps each request's head.
class ScriptedServer {
 public:
  std::function<void(QTcpSocket*, int index)> respond;
  std::vector<QTcpSocket*> sockets;
  std::vector<QByteArray> heads;

  explicit ScriptedServer(std::unique_ptr<QTcpServer> server = std::make_unique<QTcpServer>())
      : m_server(std::move(server)) {
    m_scheme = qobject_cast<QSslServer*>(m_server.get()) != nullptr ? "https" : "http";
    m_server->listen(QHostAddress::LocalHost, 0);
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, [this] {
      while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          m_pending[socket] += socket->readAll();
          while (m_pending[socket].contains("\r\n\r\n")) {
            const qsizetype end = m_pending[socket].indexOf("\r\n\r\n") + 4;
            heads.push_back(m_pending[socket].left(end));
            m_pending[socket].remove(0, end);
            sockets.push_back(socket);
            respond(socket, static_cast<int>(sockets.size()) - 1);
          }
        });
      }
    });
  }
  QString base() const {
    return QString("%1://127.0.0.1:%2").arg(m_scheme).arg(m_server->serverPort());
  }
  QString url(const QString& path) const { return base() + path; }
  int requests() const { return static_cast<int>(sockets.size()); }

  static void answer(QTcpSocket* socket, int status, const QByteArray& body,
                     bool withLength = true) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
    head += withLength ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
                       : "Connection: close\r\n";
    socket->write(head + "\r\n" + body);
    if (!withLength) socket->disconnectFromHost();
  }
  // A header of a request head, "" when it has none.
  static QByteArray header(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
        return line.mid(colon + 1).trimmed();
      }
    }
    return {};
  }
  // The request target of a head ("/path?query").
  static QByteArray target(const QByteArray& head) { return head.split(' ').value(1); }

 private:
  std::unique_ptr<QTcpServer> m_server;
  QString m_scheme;
  std::map<QTcpSocket*, QByteArray> m_pending;
};

// Records the scripts the engine runs in the page.
class RecordingController : public FakeController {
 public:
  std::vector<QString> scripts;
  QCoro::Task<QJsonValue> evaluateJavascript(QString source) override {
    scripts.push_back(source);
    co_return QJsonValue();
  }
  // The completion notices, each from "window.onDownloadComplete(" on.
  std::vector<QString> completions() const {
    std::vector<QString> out;
    for (const auto& s : scripts) {
      if (s.contains("onDownloadComplete("))
        out.push_back(s.mid(s.indexOf("window.onDownloadComplete(")));
    }
    return out;
  }
  // The fractions of the progress notices.
  std::vector<QString> progress() const {
    std::vector<QString> out;
    for (const auto& s : scripts) {
      if (s.contains("onDownloadProgress("))
        out.push_back(s.mid(s.lastIndexOf(", ") + 2).chopped(1));
    }
    return out;
  }
};

// Bodies and answers of the scripted exchanges.
const QByteArray kWhole = "0123456789";
const QByteArray kChanged = "ABCDEFGHIJ";
const QByteArray kCookie = "Set-Cookie: session=s3cr3t; Path=/\r\n";

inline QByteArray ok(const QByteArray& body, const QByteArray& extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra +
         "\r\n" + body;
}
// The head of the whole body and its first `sent` bytes; the exchange drops
// the connection after them.
inline QByteArray cut(const QByteArray& body, int sent, const QByteArray& extra = "") {
  return ok(body, extra).chopped(body.size() - sent);
}
inline QByteArray partial(const QByteArray& body, int from, const QByteArray& extra = "") {
  const QByteArray rest = body.mid(from);
  return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(from) + "-" +
         QByteArray::number(body.size() - 1) + "/" + QByteArray::number(body.size()) +
         "\r\nContent-Length: " + QByteArray::number(rest.size()) + "\r\n" + extra + "\r\n" + rest;
}
// A 206 with the given Content-Range and body, its length declared (or
// the body ended by closing the connection).
inline QByteArray ranged(const QByteArray& contentRange, const QByteArray& body,
                         const QByteArray& extra = "", bool withLength = true) {
  return "HTTP/1.1 206 Partial Content\r\nContent-Range: " + contentRange + "\r\n" +
         (withLength ? "Content-Length: " + QByteArray::number(body.size())
                     : QByteArray("Connection: close")) +
         "\r\n" + extra + "\r\n" + body;
}
inline QByteArray redirect(int status, const QByteArray& location, const QByteArray& body = "",
                           const QByteArray& extra = "") {
  return "HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: " + location +
         "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// One request the server expects and its answer ("{base}" is the server's
// own address).
struct Exchange {
  QByteArray target;
  QByteArray range;    // the request's Range, "" for none
  QByteArray ifRange;  // the request's If-Range, "" for none
  QByteArray answer;
  bool drop = false;   // the connection is closed after the answer
  bool stall = false;  // the answer is a head; its body never comes
};

// Time that moves 600 ms at every look, so that every chunk of a body is
// past the 500 ms between reports; timers still wait for advance().
class SteppingClock : public FakeClock {
 public:
  std::chrono::milliseconds now() const override {
    m_stepped += 600ms;
    return FakeClock::now() + m_stepped;
  }

 private:
  mutable std::chrono::milliseconds m_stepped{0};
};

// The files of a store at `root`.
class StoreFiles {
 public:
  explicit StoreFiles(QString root) : m_root(std::move(root)) {}

  // Where the store keeps an address's file.
  QString storedPath(const QString& url) const {
    const QString name = DownloadStore::hashName(url);
    return m_root + "/" + name[0] + "/" + name[1] + "/" + name;
  }
  // Its content, "<not stored>" without one.
  QByteArray stored(const QString& url) const { return read(storedPath(url)); }
  static QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<not stored>");
  }
  static bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  }
  // The names of every file in the layout's folders.
  QStringList filesInStore() const {
    QStringList files;
    for (const QString& first : QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      for (const QString& second :
           QDir(m_root + "/" + first).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        files += QDir(m_root + "/" + first + "/" + second).entryList(QDir::Files | QDir::Hidden);
      }
    }
    return files;
  }

 private:
  QString m_root;
};

}  // namespace orvel::testing
