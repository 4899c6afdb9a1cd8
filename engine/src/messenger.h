#pragma once

#include <QObject>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "orvel_engine.h"

// One end of the engine's method channels. The engine has two ends, the
// host's and the core's; each sends to the other. Messages are copied and
// delivered from the event loop, never re-entrantly from Send.
//
// Thread: UI thread only. Ownership: the engine owns both ends; response
// handles are owned by the receiving end until answered or until it is
// destroyed.
struct OrvelMessenger : public QObject {
  Q_OBJECT

 public:
  explicit OrvelMessenger(QObject* parent = nullptr);
  ~OrvelMessenger() override;

  void setPeer(OrvelMessenger* peer) { m_peer = peer; }
  bool send(const std::string& channel, const uint8_t* data, size_t size, OrvelBinaryReply reply,
            void* userData);
  void setCallback(const std::string& channel, OrvelMessageCallback callback, void* userData);
  void respond(const OrvelMessageResponseHandle* handle, const uint8_t* data, size_t size);

 private:
  void deliver(const std::string& channel, const std::vector<uint8_t>& message,
               OrvelBinaryReply reply, void* userData);

  struct Handler {
    OrvelMessageCallback callback = nullptr;
    void* userData = nullptr;
  };
  OrvelMessenger* m_peer = nullptr;
  std::map<std::string, Handler> m_handlers;
  std::set<OrvelMessageResponseHandle*> m_pending;
};
