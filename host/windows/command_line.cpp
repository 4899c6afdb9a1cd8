#include "command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "utf8.h"

namespace orvel::host {

std::vector<std::string> CommandLineArguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return {};
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(ToUtf8(argv[i]));
  LocalFree(argv);
  return arguments;
}

}  // namespace orvel::host
