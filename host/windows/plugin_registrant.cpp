#include "plugin_registrant.h"

namespace orvel::host {

void RegisterPlugins(OrvelEngineRef engine, LinkPlugin& links) {
  links.PublishTo(OrvelEngineGetPluginRegistrar(engine, ORVEL_LINKS_PLUGIN_NAME));
  RegisterBrowserPlugin(OrvelEngineGetPluginRegistrar(engine, "in_app_browser"));
}

}  // namespace orvel::host
