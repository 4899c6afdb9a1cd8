#!/usr/bin/env bash
# Cross-compiles orvel.exe (with the fake engine unless ORVEL_ENGINE_IMPLIB is
# given) into build/windows-host/bin. Usage: host/windows/build.sh [cmake -D...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ORVEL_WINDOWS_BUILD_DIR:-$root/build/windows-host}"
cmake -S "$root/host/windows" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "$@"
cmake --build "$build" -j 2
