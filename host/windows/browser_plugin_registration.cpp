// A build with the in-app browser (Qt WebEngine, MSVC).
#include "browser_plugin.h"
#include "plugin_registrant.h"

namespace orvel::host {

void RegisterBrowserPlugin(OrvelPluginRegistrarRef registrar) {
  if (registrar != nullptr) OrvelBrowserPluginRegisterWithRegistrar(registrar);
}

}  // namespace orvel::host
