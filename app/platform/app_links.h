#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "orvel_engine.h"

namespace orvel::platform {

// The registrar name under which both hosts publish their link source (an
// OrvelLinkSource*, the engine's plain C contract, so the Win32 host needs
// no toolkit to publish it).
inline constexpr char kAppLinksPluginName[] = ORVEL_LINKS_PLUGIN_NAME;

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

// The link source the host published on the engine's registrar, as an
// AppLinkSource; nullptr when the host published none. Borrows the engine's
// source (the host keeps it for the life of the process).
std::unique_ptr<AppLinkSource> engineLinkSource(OrvelEngineRef engine);

}  // namespace orvel::platform
