// Registers the plug-ins with a new engine.
#pragma once

#include "link_plugin.h"
#include "orvel_engine.h"

namespace orvel::host {

// The plug-ins the host publishes, in this order, each through the
// registrar the engine gives for its name: the link source ("links") and,
// the in-app browser ("in_app_browser"). The core
// finds them by those names once its entry runs, as on Linux; connectivity,
// secure storage and permissions are ports inside the core, chosen by the
// build on both hosts.
// Main thread, once per engine, right after its view controller exists.
void RegisterPlugins(OrvelEngineRef engine, LinkPlugin& links);

// Publishes the in-app browser (WebView2) on the registrar; does nothing in
// a host without one (the tests' hosts over the stand-in engine).
void RegisterBrowserPlugin(OrvelPluginRegistrarRef registrar);

}  // namespace orvel::host
