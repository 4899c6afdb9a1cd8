// A host without the in-app browser (the tests' hosts over the stand-in
// engine): nothing is published under "in_app_browser", and a core shows
// its screen for a browser that could not be created.
#include "plugin_registrant.h"

namespace orvel::host {

void RegisterBrowserPlugin(OrvelPluginRegistrarRef) {}

}  // namespace orvel::host
