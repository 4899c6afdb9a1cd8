#include "messenger.h"

#include <QPointer>
#include <QTimer>

struct OrvelMessageResponseHandle {
  OrvelBinaryReply reply = nullptr;
  void* userData = nullptr;
};

OrvelMessenger::OrvelMessenger(QObject* parent) : QObject(parent) {}

OrvelMessenger::~OrvelMessenger() {
  for (auto* handle : m_pending) delete handle;
}

bool OrvelMessenger::send(const std::string& channel, const uint8_t* data, size_t size,
                          OrvelBinaryReply reply, void* userData) {
  if (m_peer == nullptr || (data == nullptr && size != 0)) return false;
  std::vector<uint8_t> copy(data, data + size);
  QPointer<OrvelMessenger> peer = m_peer;
  QTimer::singleShot(0, m_peer, [peer, channel, copy = std::move(copy), reply, userData] {
    if (peer) peer->deliver(channel, copy, reply, userData);
  });
  return true;
}

void OrvelMessenger::deliver(const std::string& channel, const std::vector<uint8_t>& message,
                             OrvelBinaryReply reply, void* userData) {
  auto it = m_handlers.find(channel);
  if (it == m_handlers.end() || it->second.callback == nullptr) {
    if (reply) reply(nullptr, 0, userData);
    return;
  }
  auto* handle = new OrvelMessageResponseHandle{reply, userData};
  m_pending.insert(handle);
  it->second.callback(this, channel.c_str(), message.data(), message.size(), handle,
                      it->second.userData);
}

void OrvelMessenger::setCallback(const std::string& channel, OrvelMessageCallback callback,
                                 void* userData) {
  if (callback == nullptr) {
    m_handlers.erase(channel);
  } else {
    m_handlers[channel] = Handler{callback, userData};
  }
}

void OrvelMessenger::respond(const OrvelMessageResponseHandle* handle, const uint8_t* data,
                             size_t size) {
  auto* owned = const_cast<OrvelMessageResponseHandle*>(handle);
  if (m_pending.erase(owned) == 0) return;  // unknown or already answered
  if (owned->reply) owned->reply(size == 0 ? nullptr : data, size, owned->userData);
  delete owned;
}
