#pragma once

#include <string>
#include <vector>

#include "orvel_engine.h"

namespace orvel::host {

// Where the engine finds its files and the application core, and the entry
// arguments it passes on. Paths are relative to the executable's folder.
class EngineProject {
 public:
  explicit EngineProject(const std::string& dataFolder);

  const std::string& dataPath() const { return m_dataPath; }
  const std::string& assetsPath() const { return m_assetsPath; }
  const std::string& icuDataPath() const { return m_icuDataPath; }
  const std::string& aotLibraryPath() const { return m_aotLibraryPath; }
  const std::vector<std::string>& entryArguments() const { return m_entryArguments; }
  void setEntryArguments(std::vector<std::string> arguments);

  // A view of the project for OrvelEngineCreate; valid while this object
  // lives and is not changed.
  OrvelEngineProperties properties() const;

 private:
  std::string m_dataPath;
  std::string m_assetsPath;
  std::string m_icuDataPath;
  std::string m_aotLibraryPath;
  std::vector<std::string> m_entryArguments;
  std::vector<const char*> m_argv;
};

}  // namespace orvel::host
