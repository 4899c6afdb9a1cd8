#pragma once

#include <QObject>

#include <deque>

#include "orvel_engine.h"
#include "platform/method_channel.h"

namespace orvel {

// A method channel over the engine's core messenger. Calls from the host are
// handled one at a time, in the order they arrive: the next starts when the
// previous one has answered.
//
// Thread: UI thread. Ownership: borrows the messenger, which the engine owns
// and which outlives the core's pages.
class EngineMethodChannel : public platform::MethodChannel {
 public:
  EngineMethodChannel(OrvelMessengerRef messenger, std::string name);
  ~EngineMethodChannel() override;

  QCoro::Task<codec::EncodableValue> invokeMethod(std::string method,
                                                  codec::EncodableValue arguments) override;
  void setMethodCallHandler(Handler handler) override;

  static constexpr const char* kHostChannelName = "orvel_app/deep_link";

 private:
  struct Incoming {
    std::vector<uint8_t> message;
    const OrvelMessageResponseHandle* response;
  };
  static void onMessage(OrvelMessengerRef, const char*, const uint8_t* message, size_t size,
                        const OrvelMessageResponseHandle* response, void* self);
  QCoro::Task<> drain();

  OrvelMessengerRef m_messenger;
  std::string m_name;
  Handler m_handler;
  std::deque<Incoming> m_queue;
  bool m_draining = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace orvel
