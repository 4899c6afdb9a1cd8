// The product's in-app browser: WebView2.
#include "plugin_registrant.h"
#include "webview2_plugin.h"

namespace orvel::host {

void RegisterBrowserPlugin(OrvelPluginRegistrarRef registrar) {
  if (registrar != nullptr) OrvelWebView2PluginRegisterWithRegistrar(registrar);
}

}  // namespace orvel::host
