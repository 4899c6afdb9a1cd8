#include "engine_project.h"

#include <utility>

#include "utf8.h"

namespace orvel::host {

EngineProject::EngineProject(const std::wstring& dataFolder) {
  const std::string folder = ToUtf8(dataFolder.c_str());
  m_assetsPath = folder + "\\assets";
  m_icuDataPath = folder + "\\icudtl.dat";
  m_aotLibraryPath = folder + "\\app.so";
}

void EngineProject::setEntryArguments(std::vector<std::string> arguments) {
  m_arguments = std::move(arguments);
}

OrvelEngineProperties EngineProject::properties() const {
  m_argumentPointers.clear();
  for (const std::string& argument : m_arguments) m_argumentPointers.push_back(argument.c_str());
  OrvelEngineProperties properties = {};
  properties.struct_size = sizeof(OrvelEngineProperties);
  properties.assets_path = m_assetsPath.c_str();
  properties.icu_data_path = m_icuDataPath.c_str();
  properties.aot_library_path = m_aotLibraryPath.c_str();
  properties.dart_entrypoint = "";
  properties.dart_entrypoint_argc = static_cast<int>(m_argumentPointers.size());
  properties.dart_entrypoint_argv = m_argumentPointers.empty() ? nullptr : m_argumentPointers.data();
  return properties;
}

}  // namespace orvel::host
