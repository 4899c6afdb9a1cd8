#pragma once

#include <QString>

#include <functional>

namespace orvel::platform {

// The registrar name under which the host publishes the platform's app-link
// source (OrvelPluginRegistrarPublish). The published instance is an
// `AppLinkSource*`; the core looks it up with OrvelEngineGetPluginRegistrar
// and OrvelPluginRegistrarGetInstance.
inline constexpr char kAppLinksPluginName[] = "links";

// The platform's app-link service as the core sees it: every link the
// program receives (the one on its own command line and every link a later
// start hands over) arrives here once, as text, in order of arrival.
//
// Thread: UI thread only; the listener is called on the UI thread from the
// event loop, never from inside setListener.
// Ownership: the host owns the source and keeps it for the life of the
// process; the core only borrows it. When the engine shuts down the host
// removes the listener, so the core's function is never called afterwards.
class AppLinkSource {
 public:
  using Listener = std::function<void(const QString& link)>;

  virtual ~AppLinkSource() = default;

  // Installs the one listener, replacing any earlier one; an empty function
  // removes it. Links that arrived while no listener was installed are kept
  // in order and delivered to the new listener on the next turn of the event
  // loop, before any later link.
  virtual void setListener(Listener listener) = 0;
};

}  // namespace orvel::platform
