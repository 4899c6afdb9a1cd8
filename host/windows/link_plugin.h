// The Windows side of the link plug-in: a second start hands its command-line
// link to the running instance, whose plug-in passes it on to the core.
//
// Wire: WM_COPYDATA to the window of class ORVEL_HOST_WINDOW with dwData
// kLinkCopyDataTag and the link as UTF-8 bytes (no terminator). The running
// instance answers TRUE when it took the link. Towards the core the plug-in
// uses the method channel kLinkChannel: it answers "getInitialLink" (the
// first command-line argument, or null) and sends "onLink" with each link
// handed over later.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "host_channel.h"
#include "orvel_engine.h"

namespace orvel::host {

inline constexpr char kLinkPluginName[] = "app_links";
inline constexpr char kLinkChannel[] = "orvel/app_links";
inline constexpr ULONG_PTR kLinkCopyDataTag = 0x4F524C4B;  // "ORLK"

// Called first thing by the entry, before the registry, the mutex or COM.
// True when this process's command-line link was delivered to a running
// instance (whose window is then brought forward); false without a link,
// without a running instance, or when it did not take the link in time.
bool LinkPluginHandOff();

// The running instance's end. Created by RegisterWithRegistrar and owned by
// the engine through the registrar (destroyed when the engine shuts down).
// Main thread.
class LinkPlugin {
 public:
  static void RegisterWithRegistrar(OrvelPluginRegistrarRef registrar);

  ~LinkPlugin();

 private:
  explicit LinkPlugin(OrvelPluginRegistrarRef registrar);

  static bool windowProcDelegate(void* hwnd, unsigned int message, uintptr_t wparam,
                                 intptr_t lparam, intptr_t* result, void* userData);

  OrvelPluginRegistrarRef m_registrar;
  std::unique_ptr<HostChannel> m_channel;
  std::optional<std::string> m_initialLink;
};

}  // namespace orvel::host
