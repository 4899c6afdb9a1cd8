#include "plugin_registrant.h"

#include "link_plugin.h"

namespace orvel::host {

namespace {

using RegisterFunction = void (*)(OrvelPluginRegistrarRef registrar);

struct PluginEntry {
  const char* name;
  // Null for the adapters that ship inside the engine library: asking for
  // their registrar is what attaches them to this engine.
  RegisterFunction registerWithRegistrar;
};

constexpr PluginEntry kPlugins[] = {
    {kLinkPluginName, &LinkPlugin::RegisterWithRegistrar},
    {"connectivity", nullptr},
    {"firebase_core", nullptr},
    {"in_app_browser", nullptr},
    {"secure_storage", nullptr},
    {"permissions", nullptr},
};

}  // namespace

void RegisterPlugins(OrvelEngineRef engine) {
  for (const PluginEntry& plugin : kPlugins) {
    OrvelPluginRegistrarRef registrar = OrvelEngineGetPluginRegistrar(engine, plugin.name);
    if (registrar != nullptr && plugin.registerWithRegistrar != nullptr) {
      plugin.registerWithRegistrar(registrar);
    }
  }
}

}  // namespace orvel::host
