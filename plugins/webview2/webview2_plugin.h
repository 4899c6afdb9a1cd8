#pragma once

#include "orvel_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Publishes the WebView2 browser under "in_app_browser": browsers it
// creates are children of the registrar's engine view, and the runtime is
// reached through WebView2Loader.dll beside the program.
void OrvelWebView2PluginRegisterWithRegistrar(OrvelPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
