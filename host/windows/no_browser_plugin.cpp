// A build without the in-app browser: nothing is published under
// "in_app_browser", and the core shows its screen for a browser that could
// not be created.
#include "plugin_registrant.h"

namespace orvel::host {

void RegisterBrowserPlugin(OrvelPluginRegistrarRef) {}

}  // namespace orvel::host
