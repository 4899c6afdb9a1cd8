// The process's command line as the engine's entry arguments.
#pragma once

#include <string>
#include <vector>

namespace orvel::host {

// The command-line arguments after the program path, each as UTF-8, in
// order. An argument that is not valid UTF-16 keeps its place as "". Empty
// when the command line cannot be split. Main thread.
std::vector<std::string> CommandLineArguments();

}  // namespace orvel::host
