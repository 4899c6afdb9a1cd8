#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "orvel_engine.h"

namespace orvel::host {

// The host's end of the channel "orvel_app/deep_link". Answers the core's
// four methods and sends the window's three notifications. Every call is
// answered at once, before the handler returns.
//
// Thread: UI thread. Ownership: a child of the engine view, so the engine
// destroys it (with the view) before the messenger it borrows; borrows the
// window through its hooks.
class HostChannel : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<void()> enterVideoFullscreen;
    std::function<void()> exitVideoFullscreen;
    std::function<bool()> isWindowMinimized;
    std::function<QWidget*()> engineView;
  };

  static constexpr const char* kName = "orvel_app/deep_link";

  HostChannel(OrvelMessengerRef messenger, Hooks hooks, QObject* parent);
  ~HostChannel() override;

  // Host to core; no answer is awaited.
  void sendWindowMinimized(bool minimized);
  void sendReloadRequest();

  // Finds the browser window, a direct child of the view whose class is
  // "InAppBrowser", and fits it to the view from (0, 0). False when there
  // is no view or no such child.
  static bool configureNativeWebViewHost(QWidget* view);

  // The encoded answer to one call: a success envelope, or empty for "not
  // implemented".
  std::vector<uint8_t> handle(const uint8_t* message, size_t size);

 private:
  static void onMessage(OrvelMessengerRef messenger, const char* channel, const uint8_t* message,
                        size_t size, const OrvelMessageResponseHandle* response, void* self);
  void send(const std::string& method);

  OrvelMessengerRef m_messenger;
  Hooks m_hooks;
};

}  // namespace orvel::host
