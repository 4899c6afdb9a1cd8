#!/usr/bin/env bash
# The Windows installer under Wine, as a user meets it: builds it
# (scripts/package-windows) after putting files into build-windows/bin/
# that no build makes (they must not reach the installer), and an earlier
# build's installer beside it (a plug-in renamed, a folder more); installs
# the earlier build and then this one over it silently into a Wine prefix
# of its own (build-windows/installer-wineprefix), starts the installed
# program, uninstalls it silently, then does the same in a folder of the
# user's choosing that already holds files of the user's.
# The WebView2 runtime (webview2_cases.sh): the setup programs run here are
# built with the address of a loopback server of the test's in place of
# Microsoft's link to the runtime's bootstrapper (webview2_server.py, which
# also redirects, cuts, stalls or is down), with a test signer in place of
# Microsoft and a download stall limit of 20 seconds; it serves a fake
# bootstrapper (fake_webview2_setup.c), signed by the test's own certificate
# authority, which the Wine prefix trusts while the test runs
# (test_signing.sh). Without a runtime in the prefix's registry an install
# downloads, checks and runs it; with one, it downloads nothing; a
# bootstrapper that is not the signer's, or a download that breaks off or
# stalls, is not run; when the runtime cannot be had the installation
# completes all the same, and its pages, read in Persian (setup_window.c
# reads the page's controls and details and presses its buttons), say so.
# The setup program that is shipped is built too (with Microsoft's link and
# signer) but never run here.
# Needs a display: uses $DISPLAY when set, otherwise starts its own Xvfb.
# Ends with one line "N passed, N failed"; exits non-zero on any failure.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-windows"

# Files of no build, put into bin/ before the build: a plug-in and a DLL of
# an earlier deployment, and a folder of its own; real DLLs (the MinGW
# runtime's libssp), which would pass for part of the product.
stale_files=(styles/qstalestyle.dll libstale-1.dll imageformats/qstale.dll)
# The earlier build: this build with the style plug-in under another name
# and one more plug-in folder.
older_version=3.1.39
older_build_number=89
older_renamed=styles/qwindowsvistastyle.dll
older_name=styles/qwindowsstyle-old.dll
older_extra=imageformats/qico.dll
older="$build/installer-test/older"

# The test's own programs, and the loopback server standing in for
# Microsoft's link to the WebView2 bootstrapper.
test_dir="$build/installer-test"
# shellcheck source=tests/installer_windows/webview2_stand_ins.sh
source "$root/tests/installer_windows/webview2_stand_ins.sh"

# make_test_setup <staged files> <folder> <version> <build number>: a setup
# program <folder>/orvel-setup-<version>.exe that downloads the WebView2
# bootstrapper from the test's server, runs it when the test's signer signed
# it, and gives up a download after $test_stall_seconds without a byte.
make_test_setup() {
  mkdir -p "$2"
  if ! "$root/host/windows/installer/make-setup" --webview2-bootstrapper-url "$WEBVIEW2_BOOTSTRAPPER_URL" \
      --webview2-bootstrapper-signer "$test_signer" --webview2-download-stall-seconds "$test_stall_seconds" \
      "$1" "$2" "$2/orvel-setup-$3.exe" "$3" "$4" "$build/resources/orvel.ico" "$build/installer-helpers" \
      >"$2/make-setup.log" 2>&1; then
    cat "$2/make-setup.log"
    echo "build of the installer $2/orvel-setup-$3.exe failed"
    return 1
  fi
}

# Builds the setup programs: this build's as shipped (scripts/package-windows)
# with the stale files in bin/ first, then the test's own of this build and
# of the earlier build (from a changed copy of the staged files).
build_setups() {
  local file dll
  dll="$(x86_64-w64-mingw32-gcc-posix -print-file-name=libssp-0.dll)"
  for file in "${stale_files[@]}"; do
    mkdir -p "$(dirname "$build/bin/$file")"
    cp "$dll" "$build/bin/$file"
  done
  if ! "$root/scripts/package-windows" >"$build/package-windows.log" 2>&1; then
    tail -n 80 "$build/package-windows.log"
    echo "build of the Windows installer failed"
    return 1
  fi
  # This build's setup program once more, from the same files, downloading
  # the bootstrapper from the test's server: the one this test runs.
  rm -rf "$test_dir/this"
  make_test_setup "$build/installer/stage" "$test_dir/this" \
    "$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")" \
    "$(sed -n 's/^ORVEL_BUILD_NUMBER:[A-Z]*=//p' "$build/CMakeCache.txt")" || return 1
  rm -rf "$older"
  mkdir -p "$older"
  cp -a "$build/installer/stage" "$older/stage"
  mv "$older/stage/$older_renamed" "$older/stage/$older_name"
  mkdir -p "$(dirname "$older/stage/$older_extra")"
  cp "$older/stage/platforms/qwindows.dll" "$older/stage/$older_extra"
  make_test_setup "$older/stage" "$older" "$older_version" "$older_build_number"
}

if [ "${1:-}" != "--under-display" ]; then
  mkdir -p "$build" "$test_dir"
  # The server stops with this script, or with the part under the display,
  # which exec starts with the server still running.
  trap stop_server EXIT
  if ! build_test_programs || ! start_server; then
    echo "0 passed, 1 failed"
    exit 1
  fi
  # The build folder is shared with the Windows host's tests, which run the
  # product of bin/: the same lock.
  if ! (flock 9 && build_setups) 9>"$build/tests.lock"; then
    echo "0 passed, 1 failed"
    exit 1
  fi
  if [ -n "${DISPLAY:-}" ]; then
    exec "$0" --under-display
  fi
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --under-display
fi

export WINEPREFIX="$build/installer-wineprefix"
export WINEDEBUG=-all
export WINEARCH=win64
# No Linux menu entries for the shortcuts the installer makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "preparing the Wine prefix in $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# The test's certificate authority is trusted in the prefix while the test
# runs, no longer.
trap 'trust_test_authority remove; stop_server' EXIT
if ! trust_test_authority add; then
  echo "FAILED: the test's certificate authority could not be trusted in the Wine prefix"
  echo "0 passed, 1 failed"
  exit 1
fi

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"
shipped_setup="$build/orvel-setup-$version.exe"
setup="$test_dir/this/orvel-setup-$version.exe"  # the same, with the test's bootstrapper address
older_setup="$older/orvel-setup-$older_version.exe"
stage="$build/installer/stage"  # what the installer holds

passed=0
failed=0
ok() { echo "ok: $1"; passed=$((passed + 1)); }
fail() { echo "FAILED: $1"; failed=$((failed + 1)); }
check() {  # check <description> <command...>
  local what="$1"
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}

# Every Wine process of the prefix gone (the uninstaller runs from a copy
# of itself that outlives the program started), within a limit far above a
# loaded machine's time, only against hanging.
wait_for_wine() {
  if ! timeout 180 wineserver -w; then
    echo "Wine processes still running after 180 s; stopping them"
    wineserver -k
    return 1
  fi
}

# A setup program or uninstaller, bounded like the wait above (a message box
# of a silent run would wait for a click for ever).
run_bounded() { timeout 300 wine "$@"; }

windows_env() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }

# reg_value <key> <name>: the value's data ("" and status 1 when absent);
# <name> "" is the key's default value.
reg_value() {
  local out
  if [ -z "$2" ]; then
    out="$(wine reg query "$1" /ve 2>/dev/null)" || return 1
  else
    out="$(wine reg query "$1" /v "$2" 2>/dev/null)" || return 1
  fi
  out="$(tr -d '\r' <<<"$out" | sed -n 's/^    [^ ].*    REG_[A-Z_]*    \{0,1\}//p' | head -n1)"
  printf '%s' "$out"
}
reg_key_absent() { ! wine reg query "$1" >/dev/null 2>&1; }

# Files below a folder, relative, one a line, sorted.
file_list() { (cd "$1" && find . -type f | LC_ALL=C sort); }
# What an install of a staged folder leaves: its files, the uninstaller and
# the record of the files.
installed_list() { (file_list "$1"; echo ./uninstall.exe; echo ./installed-files.txt) | LC_ALL=C sort; }
# check_holds_exactly <description> <folder> <expected file list>
check_holds_exactly() {
  if [ -d "$2" ] && [ "$(file_list "$2")" = "$3" ]; then
    ok "$1"
  else
    fail "$1"
    diff <(echo "$3") <(file_list "$2" 2>/dev/null)
  fi
}
# check_estimated_size <folder> <installed file list>: the uninstall entry's
# EstimatedSize is those files' size in KiB, give or take the rounding of
# each file; nothing else in the folder counts.
check_estimated_size() {
  local size bytes files lowest highest
  size=$(($(reg_value "$uninstall_key" EstimatedSize)))
  bytes=$(cd "$1" && xargs -r stat -c '%s' <<<"$2" | awk '{s += $1} END {print s + 0}')
  files=$(wc -l <<<"$2")
  lowest=$((bytes / 1024 - files))
  highest=$((bytes / 1024 + files))
  check "uninstall entry EstimatedSize is the installed files' size in KiB ($size; $lowest to $highest)" \
    test "$size" -ge "$lowest" -a "$size" -le "$highest" -a "$size" -gt 0
}
# Names and contents below a folder.
fingerprint() { (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum); }

# Polls a file for a text until it appears or 90 s passed (the program's
# start under Wine: a Qt application and the core).
wait_for_text() {
  local file="$1" text="$2" deadline=$((SECONDS + 90))
  while [ "$SECONDS" -lt "$deadline" ]; do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || { grep -qF -- "$text" "$file" 2>/dev/null; return; }
    sleep 0.2
  done
  return 1
}

export_fake_record

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvel'
scheme_key='HKCU\Software\Classes\orvel'
command_key="$scheme_key\\shell\\open\\command"

local_app_data="$(windows_env LOCALAPPDATA)"
install_dir="$local_app_data\\Programs\\Orvel"
install_unix="$(unix_path "$install_dir")"
data_unix="$(unix_path "$local_app_data\\Orvel")"
shortcut_unix="$(unix_path "$(windows_env APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\Orvel.lnk")"
custom_dir="$local_app_data\\Chosen place"
custom_unix="$(unix_path "$custom_dir")"
if [ -z "$local_app_data" ] || [ -z "$install_unix" ] || [ -z "$shortcut_unix" ]; then
  echo "FAILED: no LOCALAPPDATA or APPDATA in the Wine prefix"
  echo "0 passed, 1 failed"
  exit 1
fi

# What an earlier run may have left.
rm -rf "$install_unix" "$data_unix" "$custom_unix" "$shortcut_unix"
wine reg delete "$uninstall_key" /f >/dev/null 2>&1
wine reg delete "$scheme_key" /f >/dev/null 2>&1
set_runtime - -
rm -f "$fake_record"
wait_for_wine

echo "== the setup programs, from bin/ of this build only"
check "the shipped $(basename "$shipped_setup") was built" test -f "$shipped_setup"
check "this build's $(basename "$setup") for the test was built" test -f "$setup"
check "the earlier build's $(basename "$older_setup") was built" test -f "$older_setup"
# Which address each downloads the WebView2 bootstrapper from, read from
# the setup programs' scripts (exit code 2: not read, neither answer).
holds_text="$root/tests/installer_windows/setup_holds_text.py"
setup_holds() { python3 "$holds_text" "$1" "$2"; }
setup_lacks() { python3 "$holds_text" "$1" "$2"; [ $? -eq 1 ]; }
microsoft_link="https://go.microsoft.com/fwlink/p/?LinkId=2124703"
check "the shipped setup program downloads it from Microsoft's link" setup_holds "$shipped_setup" "$microsoft_link"
check "the shipped setup program holds no address of the test's server" setup_lacks "$shipped_setup" "127.0.0.1"
# Whose signature the bootstrapper must carry: the signer's name, quoted on
# the command line of the check (verify-signature.exe).
microsoft_signer='"Microsoft Corporation"'
check "the shipped setup program runs only a bootstrapper Microsoft signed" \
  setup_holds "$shipped_setup" "$microsoft_signer"
check "the shipped setup program does not trust the test's signer" setup_lacks "$shipped_setup" "\"$test_signer\""
check "the shipped setup program gives up a download after 60 s without a byte" \
  setup_holds "$shipped_setup" "nothing arrived for 60 seconds."
for test_setup in "$setup" "$older_setup"; do
  check "$(basename "$test_setup") for the test downloads it from the test's server" \
    setup_holds "$test_setup" "$WEBVIEW2_BOOTSTRAPPER_URL"
  check "$(basename "$test_setup") for the test holds no Microsoft link" setup_lacks "$test_setup" "$microsoft_link"
  check "$(basename "$test_setup") for the test trusts the test's signer, not Microsoft" \
    bash -c 'python3 "$1" "$2" "\"$3\"" && { python3 "$1" "$2" "$4"; [ $? -eq 1 ]; }' _ \
    "$holds_text" "$test_setup" "$test_signer" "$microsoft_signer"
done
# The setup programs' helpers, which run on the user's machine, carry the
# build's hardening like the product's programs.
while IFS= read -r line; do
  case "$line" in
    ok:*) ok "${line#ok: }" ;;
    *) fail "$line" ;;
  esac
done < <("$root/tests/hardening/check_binaries.sh" "$build/installer-helpers/download-file.exe" \
           "$build/installer-helpers/verify-signature.exe" 2>&1)
for file in "${stale_files[@]}"; do
  check "$file, which no build makes, was removed from bin/ and is not installed" \
    test ! -e "$build/bin/$file" -a ! -e "$stage/$file"
done
check "the folder imageformats/, which no build makes, was removed from bin/" test ! -e "$build/bin/imageformats"
check "the installer holds every file of bin/" test "$(file_list "$stage")" = "$(file_list "$build/bin")"

echo "== a silent install of the earlier build, without a WebView2 runtime"
check "Wine's registry names no WebView2 runtime ($(runtime_state))" test "$(runtime_state)" = "-|-"
install_silently "$older_setup"
check "the installer ended with 0 (got $status)" test "$status" -eq 0
check "it downloaded the WebView2 bootstrapper once (got $requests)" test "$requests" -eq 1
check "it ran the bootstrapper once, with '/silent /install' (got $runs: '$(last_fake_arguments)')" \
  test "$runs" -eq 1 -a "$(last_fake_arguments)" = "/silent /install"
check "the runtime the bootstrapper installed is registered for the user ($(runtime_state))" \
  test "$(runtime_state)" = "-|$fake_runtime_version"
check_holds_exactly "$install_dir holds exactly the earlier build's files" \
  "$install_unix" "$(installed_list "$older/stage")"
check "the uninstall entry's DisplayVersion is $older_version" \
  test "$(reg_value "$uninstall_key" DisplayVersion)" = "$older_version"

echo "== a silent install of this build over it, with the runtime"
install_silently "$setup"
check "the installer ended with 0 (got $status)" test "$status" -eq 0
check "with the runtime registered it downloaded and ran nothing (got $requests, $runs)" \
  test "$requests" -eq 0 -a "$runs" -eq 0

expected_files="$(installed_list "$stage")"
check_holds_exactly "$install_dir holds exactly this build's files: nothing of the earlier one" \
  "$install_unix" "$expected_files"
check "the earlier build's $older_name is gone" test ! -e "$install_unix/$older_name"
check "the earlier build's folder $(dirname "$older_extra") is gone" test ! -e "$install_unix/$(dirname "$older_extra")"
for folder in data/assets platforms styles tls; do
  check "the folder $folder is there" test -d "$install_unix/$folder"
done
same_bytes=true
while IFS= read -r file; do
  cmp -s "$stage/$file" "$install_unix/$file" || { echo "differs: $file"; same_bytes=false; }
done < <(file_list "$stage")
check "every installed file has the bytes of the build's" $same_bytes
# The WebView2 loader is Microsoft's signed library: installed exactly as
# the SDK ships it (never stripped), with its licence, and recorded like
# every other file so that an update or the uninstaller removes it.
webview2_sdk="$("$root/scripts/webview2-sdk")"
check "WebView2Loader.dll is installed with the SDK's very bytes (signed, not stripped)" \
  cmp "$webview2_sdk/build/native/x64/WebView2Loader.dll" "$install_unix/WebView2Loader.dll"
check "WebView2Loader.LICENSE.txt is installed with the SDK's licence" \
  cmp "$webview2_sdk/LICENSE.txt" "$install_unix/WebView2Loader.LICENSE.txt"
recorded="$(iconv -f UTF-16LE -t UTF-8 "$install_unix/installed-files.txt" 2>/dev/null | tr -d '\r')"
for file in WebView2Loader.dll WebView2Loader.LICENSE.txt; do
  check "the record of installed files names $file" grep -qxF "$file" <<<"$recorded"
done
# The free components' licences go with them: the notice file and the
# licence texts it names.
for file in NOTICES.txt LGPL-3.txt GPL-3.txt LGPL-2.1.txt mingw-w64-runtime.txt gcc-runtime.txt; do
  check "the licence file licenses/$file is installed" test -s "$install_unix/licenses/$file"
done
check "the notice names every DLL of the product" bash -c '
  for dll in "$1"/*.dll; do
    name=$(basename "$dll")
    case "$name" in Qt6*.dll|orvel_engine.dll) continue ;; esac
    grep -qF "$name" "$1/licenses/NOTICES.txt" || { echo "not named: $name"; exit 1; }
  done' _ "$install_unix"
check "the Start-menu shortcut is there" test -f "$shortcut_unix"
# A shell link keeps its target's path (in the system's code page and in UTF-16).
shortcut_target="$install_dir\\orvel.exe"
if grep -aqiF -- "$shortcut_target" "$shortcut_unix" 2>/dev/null ||
   iconv -f UTF-16LE -t UTF-8 "$shortcut_unix" 2>/dev/null | grep -aqiF -- "$shortcut_target"; then
  ok "the shortcut starts $shortcut_target"
else
  fail "the shortcut starts $shortcut_target"
fi

# The uninstall entry, value by value.
while IFS='|' read -r name expected; do
  actual="$(reg_value "$uninstall_key" "$name")"
  check "uninstall entry $name is '$expected' (got '$actual')" test "$actual" = "$expected"
done <<EOF
DisplayName|Orvel
DisplayVersion|$version
Publisher|Orvel
DisplayIcon|$install_dir\\orvel.exe,0
InstallLocation|$install_dir
UninstallString|"$install_dir\\uninstall.exe"
QuietUninstallString|"$install_dir\\uninstall.exe" /S
NoModify|0x1
NoRepair|0x1
EOF
check_estimated_size "$install_unix" "$expected_files"

echo "== the installed program starts"
log_unix="$data_unix/logs"
program_output="$build/installer-test-program.out"
# The fake bootstrapper registered a runtime but installed none: without
# its registration the program meets what a machine without the runtime
# gives it.
set_runtime - -
wine "$install_unix/orvel.exe" >"$program_output" 2>&1 &
program=$!
# Wine has no WebView2 runtime: the start ends on the failure screen after
# the browser runtime check.
if wait_for_text "$log_unix/startup.log" "Microsoft Edge WebView2 runtime not found." "$program"; then
  ok "the start-up log reaches the browser runtime check"
else
  fail "the start-up log reaches the browser runtime check"
  cat "$log_unix/startup.log" "$program_output" 2>/dev/null
fi
for line in " ===== Orvel startup session =====" "Environment configuration loaded for " \
            "Splash page rendered; loading startup metadata." "Home page initialized for "; do
  check "the start-up log has '$line'" grep -qF -- "$line" "$log_unix/startup.log"
done
check "the native log names the installed program" \
  grep -qiF -- "Running executable: $install_dir\\orvel.exe" "$log_unix/host-native.log"
registered="$(reg_value "$command_key" "")"
check "the program registered itself for orvel: links ($registered)" \
  test "${registered,,}" = "\"${install_dir,,}\\orvel.exe\" \"%1\""
# While it runs, neither the setup program nor the uninstaller touches it:
# silent, they end with 2. The uninstaller runs in place (_?=) so that its
# own exit code is the one seen.
installed_before="$(fingerprint "$install_unix")"
run_bounded "$setup" /S
status=$?
check "a setup while the program runs ends with 2 (got $status)" test "$status" -eq 2
run_bounded "$install_unix/uninstall.exe" /S "_?=$install_dir"
status=$?
check "an uninstall while the program runs ends with 2 (got $status)" test "$status" -eq 2
check "the installed files are untouched meanwhile" test "$(fingerprint "$install_unix")" = "$installed_before"
check "the uninstall entry is still there" test "$(reg_value "$uninstall_key" DisplayName)" = "Orvel"
check "the shortcut is still there" test -f "$shortcut_unix"
# Closed as a user closes it: its window gets WM_CLOSE.
wine taskkill /im orvel.exe >/dev/null 2>&1
wait_for_wine
wait "$program"
status=$?
check "the program ended with 0 after its window was closed (got $status)" test "$status" -eq 0

echo "== a silent uninstall"
mkdir -p "$data_unix/downloads/ab/cd" "$data_unix/preferences"
printf 'lesson bytes' >"$data_unix/downloads/ab/cd/lesson.bin"
printf '{"theme":"dark"}' >"$data_unix/preferences/shared_preferences.json"
data_before="$(fingerprint "$data_unix")"
quiet="$(reg_value "$uninstall_key" QuietUninstallString)"
# A runtime per machine and per user, which other programs share.
set_runtime "$fake_runtime_version" "$fake_runtime_version"
run_bounded "$install_unix/uninstall.exe" /S
status=$?
wait_for_wine
check "the uninstaller ended with 0 (got $status)" test "$status" -eq 0
check "the uninstall entry's quiet command was that uninstaller" \
  test "$quiet" = "\"$install_dir\\uninstall.exe\" /S"
check "$install_dir is gone" test ! -e "$install_unix"
check "the Start-menu shortcut is gone" test ! -e "$shortcut_unix"
check "the uninstall entry is gone" reg_key_absent "$uninstall_key"
check "the orvel: link handler, which pointed at the removed program, is gone" \
  reg_key_absent "$scheme_key"
check "the data folder (logs, downloads, preferences) is untouched" \
  test "$(fingerprint "$data_unix")" = "$data_before"
check "the data folder still has the start's logs" test -s "$log_unix/startup.log"
check "the WebView2 runtime stays, per machine and per user ($(runtime_state))" \
  test "$(runtime_state)" = "$fake_runtime_version|$fake_runtime_version"

echo "== into a folder of the user's: the earlier build, this one over it, uninstall"
# The user's files: beside the program, a large one, and one in a folder
# of the program's.
mkdir -p "$custom_unix/platforms"
printf 'mine' >"$custom_unix/notes.txt"
head -c 3145728 /dev/zero >"$custom_unix/recording.mp4"
printf 'mine too' >"$custom_unix/platforms/my-notes.txt"
users_files="$(file_list "$custom_unix")"
requests_before_custom=$(bootstrapper_requests)
# NSIS takes /D= last and unquoted, spaces included: through cmd, which
# passes its command line as written (wine would quote the argument).
run_bounded cmd /c "$(winepath -w "$older_setup" 2>/dev/null | tr -d '\r') /S /D=$custom_dir"
status=$?
wait_for_wine
check "the installer ended with 0 (got $status)" test "$status" -eq 0
check_holds_exactly "the earlier build went into the chosen folder, beside the user's files" \
  "$custom_unix" "$( (installed_list "$older/stage"; echo "$users_files") | LC_ALL=C sort)"
check "the entry's InstallLocation is the chosen folder" \
  test "$(reg_value "$uninstall_key" InstallLocation)" = "$custom_dir"
# An update (this build, no folder given) goes where the last install
# went, not into a second copy.
run_bounded "$setup" /S
status=$?
wait_for_wine
check "the update ended with 0 (got $status)" test "$status" -eq 0
check_holds_exactly "the update went into the chosen folder: this build's files and the user's" \
  "$custom_unix" "$( (echo "$expected_files"; echo "$users_files") | LC_ALL=C sort)"
check "the update made no second copy in $install_dir" test ! -e "$install_unix"
check_estimated_size "$custom_unix" "$expected_files"
# Another copy of the program, elsewhere, took the orvel: links.
foreign='"C:\Portable\Orvel\orvel.exe" "%1"'
wine reg add "$command_key" /ve /d "$foreign" /f >/dev/null 2>&1
run_bounded "$custom_unix/uninstall.exe" /S
status=$?
wait_for_wine
check "the uninstaller ended with 0 (got $status)" test "$status" -eq 0
check_holds_exactly "only the user's files are left in the chosen folder" "$custom_unix" "$users_files"
check "the user's files are unchanged" \
  test "$(cat "$custom_unix/notes.txt" "$custom_unix/platforms/my-notes.txt" 2>/dev/null)" = "minemine too"
check "the uninstall entry is gone" reg_key_absent "$uninstall_key"
check "a link handler pointing elsewhere stays" test "$(reg_value "$command_key" "")" = "$foreign"
check "with the runtime there, these installs downloaded nothing" \
  test "$(bootstrapper_requests)" -eq "$requests_before_custom"

# The WebView2 runtime, in all the ways this build's setup program can meet
# it: webview2_cases.sh.
# shellcheck source=tests/installer_windows/webview2_cases.sh
source "$root/tests/installer_windows/webview2_cases.sh"

wine reg delete "$scheme_key" /f >/dev/null 2>&1
set_runtime - -
wineserver -k >/dev/null 2>&1
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
