// The Windows side of the link plug-in: a second start hands its command-line
// link to the running instance, whose plug-in passes it on to the core.
//
// Wire: WM_COPYDATA to the window of class ORVEL_HOST_WINDOW with dwData
// kLinkCopyDataTag and the link as UTF-8 bytes (no terminator). The running
// instance answers TRUE only when its plug-in took the link for delivery to
// the core. Towards the core the plug-in is the engine's link source
// (OrvelLinkSource under ORVEL_LINKS_PLUGIN_NAME), the same contract the
// Linux host publishes.
#pragma once

#include <windows.h>

#include <deque>
#include <optional>
#include <string>

#include "orvel_engine.h"

namespace orvel::host {

inline constexpr ULONG_PTR kLinkCopyDataTag = 0x4F524C4B;  // "ORLK"

// The link on this process's command line: its first argument, when there
// is one and it is not empty.
std::optional<std::string> CommandLineLink();

// Called first thing by the entry, before the registry, the mutex or COM.
// True when this process's command-line link was taken by a running
// instance (whose window is then brought forward); false without a link,
// without a running instance, or when it did not take the link in time.
bool LinkPluginHandOff();

// Called when the single-instance mutex shows that an instance runs. That
// instance may still be starting: its window and its link plug-in come a
// moment after the mutex. The command-line link is offered again for up to
// 3 seconds (its window brought forward by the hand-off once taken); without
// a link, or once the 3 seconds are up, the window is brought forward when
// there is one. Either way nothing of this process's link is kept.
void HandOffToStartingInstance();

// The running instance's end. The host owns it for the life of the process
// and publishes it on each engine it creates. Links (the command line's
// first) wait in order of arrival until the core listens, then go to the
// core's listener from the message loop, never from inside set_listener.
//
// Thread: main thread (the UI thread). One instance per process.
class LinkPlugin {
 public:
  explicit LinkPlugin(std::optional<std::string> commandLineLink);
  ~LinkPlugin();

  LinkPlugin(const LinkPlugin&) = delete;
  LinkPlugin& operator=(const LinkPlugin&) = delete;

  // Publishes the link source on the engine's registrar. From now until the
  // engine shuts down, links from later starts are taken.
  void PublishTo(OrvelPluginRegistrarRef registrar);

  // A WM_COPYDATA that reached the main window. False when it is not a
  // link; otherwise *result is TRUE when the link was taken for delivery,
  // FALSE when refused: no engine runs, the link is empty, too long or not
  // well-formed UTF-8, or 32 links already wait for the core.
  bool HandleCopyData(const COPYDATASTRUCT* data, LRESULT* result);

 private:
  static void setSourceListener(void* self, OrvelLinkListener listener, void* userData);
  static void onEngineShutdown(void* instance);
  static void CALLBACK onDeliveryTimer(HWND, UINT, UINT_PTR timer, DWORD);
  void scheduleDelivery();
  void deliverPending();

  static LinkPlugin* s_instance;

  std::deque<std::string> m_pending;
  OrvelLinkListener m_listener = nullptr;
  void* m_listenerData = nullptr;
  bool m_published = false;
  UINT_PTR m_deliveryTimer = 0;
  OrvelLinkSource m_source{sizeof(OrvelLinkSource), this, &LinkPlugin::setSourceListener};
};

}  // namespace orvel::host
