#!/usr/bin/env bash
# Builds the Windows host with the fake engine (MinGW-w64, Ninja, ccache) into
# build/windows-host and runs its tests under Wine in a private prefix there.
# Needs a display: uses $DISPLAY when set, otherwise starts its own Xvfb.
# Ends with one line "N passed, N failed"; exits non-zero on any failure.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/windows-host"
bin="$build/bin"

if [ "${1:-}" != "--under-display" ]; then
  # One run at a time per build folder: runs share the Wine prefix, its
  # registry and the single-instance mutex.
  mkdir -p "$build"
  exec 9>"$build.lock"
  flock 9
  if ! "$root/host/windows/build.sh" >"$build.log" 2>&1; then
    cat "$build.log"
    echo "build of the Windows host failed"
    echo "0 passed, 1 failed"
    exit 1
  fi
  if [ -n "${DISPLAY:-}" ]; then
    exec "$0" --under-display
  fi
  # Large enough for a 1920 x 1080 window at 144 DPI; 24-bit for layered windows.
  exec xvfb-run -a -s "-screen 0 2560x1600x24" "$0" --under-display
fi

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "preparing the Wine prefix in $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi

passed=0
failed=0
cd "$bin" || exit 1
for suite in host_unit_tests host_process_tests; do
  rm -f "$suite.xml"
  echo "== $suite"
  wine "$suite.exe" --gtest_output="xml:$suite.xml" 2>&1 | tr -d '\r'
  if [ -f "$suite.xml" ]; then
    summary="$(grep -m1 '<testsuites ' "$suite.xml")"
    tests="$(sed -n 's/.* tests="\([0-9]*\)".*/\1/p' <<<"$summary")"
    failures="$(sed -n 's/.* failures="\([0-9]*\)".*/\1/p' <<<"$summary")"
    disabled="$(sed -n 's/.* disabled="\([0-9]*\)".*/\1/p' <<<"$summary")"
    skipped="$(grep -c '<skipped' "$suite.xml")"
    passed=$((passed + tests - failures - ${disabled:-0} - skipped))
    failed=$((failed + failures))
  else
    echo "$suite did not finish"
    failed=$((failed + 1))
  fi
done
wineserver -k >/dev/null 2>&1
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
