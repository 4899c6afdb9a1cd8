#include "engine_project.h"

namespace orvel::host {

EngineProject::EngineProject(const std::string& dataFolder)
    : m_dataPath(dataFolder),
      m_assetsPath(dataFolder + "/assets"),
      m_icuDataPath(dataFolder + "/icudtl.dat"),
      m_aotLibraryPath(dataFolder + "/app.so") {}

void EngineProject::setEntryArguments(std::vector<std::string> arguments) {
  m_entryArguments = std::move(arguments);
  m_argv.clear();
  for (const auto& argument : m_entryArguments) m_argv.push_back(argument.c_str());
}

OrvelEngineProperties EngineProject::properties() const {
  OrvelEngineProperties properties{};
  properties.struct_size = sizeof(OrvelEngineProperties);
  properties.assets_path = m_assetsPath.c_str();
  properties.icu_data_path = m_icuDataPath.c_str();
  properties.aot_library_path = m_aotLibraryPath.c_str();
  properties.dart_entrypoint = "";
  properties.dart_entrypoint_argc = static_cast<int>(m_argv.size());
  properties.dart_entrypoint_argv = m_argv.empty() ? nullptr : const_cast<const char**>(m_argv.data());
  return properties;
}

}  // namespace orvel::host
