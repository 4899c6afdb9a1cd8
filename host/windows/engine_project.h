// Where the engine finds its files and the application core, and what entry
// arguments it passes on.
#pragma once

#include <string>
#include <vector>

#include "orvel_engine.h"

namespace orvel::host {

class EngineProject {
 public:
  // The project for a data folder relative to the executable's folder
  // ("data"): assets in "<data>\assets", the ICU file "<data>\icudtl.dat" and
  // the core "<data>\app.so". Entry arguments start empty.
  explicit EngineProject(const std::wstring& dataFolder);

  // UTF-8 strings without the program path, in order.
  void setEntryArguments(std::vector<std::string> arguments);
  const std::vector<std::string>& entryArguments() const { return m_arguments; }

  const std::string& assetsPath() const { return m_assetsPath; }
  const std::string& icuDataPath() const { return m_icuDataPath; }
  const std::string& aotLibraryPath() const { return m_aotLibraryPath; }

  // The engine's view of this project. The pointers inside borrow this
  // object's strings: valid while the project lives and is not changed.
  OrvelEngineProperties properties() const;

 private:
  std::string m_assetsPath;
  std::string m_icuDataPath;
  std::string m_aotLibraryPath;
  std::vector<std::string> m_arguments;
  mutable std::vector<const char*> m_argumentPointers;
};

}  // namespace orvel::host
