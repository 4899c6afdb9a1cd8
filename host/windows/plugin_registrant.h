// Registers the plug-ins with a new engine.
#pragma once

#include "orvel_engine.h"

namespace orvel::host {

// In this order, each through the registrar the engine gives for its name:
// links, connectivity, Firebase, in-app browser, secure storage, permissions.
// Main thread, once per engine, before the host channel opens.
void RegisterPlugins(OrvelEngineRef engine);

}  // namespace orvel::host
