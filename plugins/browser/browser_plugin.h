#pragma once

#include "orvel_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Publishes the Qt WebEngine browser under "in_app_browser": browsers it
// creates are children of the registrar's engine view.
void OrvelBrowserPluginRegisterWithRegistrar(OrvelPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
