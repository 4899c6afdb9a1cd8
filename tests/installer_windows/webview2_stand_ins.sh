# Sourced by run.sh: the installer test's stand-ins for what the WebView2
# runtime's installation meets, and their helpers. Needs $root, $test_dir;
# the helpers run under Wine use run.sh's run_bounded, wait_for_wine and
# reg_value.

# The test's programs (fake_webview2_setup.c, setup_window.c), and the
# server's folder, output and request log.
test_bin="$test_dir/bin"
served="$test_dir/webview2-server"  # the server's folder
server_log="$test_dir/webview2-server.log"
bootstrapper_name=MicrosoftEdgeWebview2Setup.exe
# How long the test's setup programs wait for bytes of a stalled download
# (the shipped one: a minute). The server's stall has no end: a download
# that ends did so at this limit. Far above what a download that works
# needs on a busy machine (Wine loading WinINet, the loopback connection),
# so that only a stall reaches it.
test_stall_seconds=20
# shellcheck source=tests/installer_windows/test_signing.sh
source "$root/tests/installer_windows/test_signing.sh"

# Builds the fake bootstrapper, as it installs and as it refuses, and the
# reader of the setup window, with MinGW into the test's folder; then signs
# the bootstrappers.
build_test_programs() {
  local cc=(x86_64-w64-mingw32-gcc-posix -municode -O2 -Wall -Wextra -Werror -static)
  mkdir -p "$test_bin" &&
    "${cc[@]}" -o "$test_bin/fake-webview2-setup.exe" "$root/tests/installer_windows/fake_webview2_setup.c" -ladvapi32 &&
    "${cc[@]}" -DFAKE_REFUSED -o "$test_bin/fake-webview2-setup-refused.exe" \
      "$root/tests/installer_windows/fake_webview2_setup.c" -ladvapi32 &&
    "${cc[@]}" -o "$test_bin/setup-window.exe" "$root/tests/installer_windows/setup_window.c" -luser32 &&
    make_bootstrappers
}

# serve <bootstrapper> <answer>: what the server hands out from now on, one
# of $bootstrappers ("-": none, 404), and how (webview2_server.py: file,
# redirects, cut, stall).
serve() {
  if [ "$1" = - ]; then
    rm -f "$served/$bootstrapper_name"
  else
    cp "$bootstrappers/$1.exe" "$served/$bootstrapper_name"
  fi
  echo "$2" >"$served/answer"
}

# Starts the loopback server on a port of the system's choosing, serving
# the signed fake bootstrapper; exports its process and the bootstrapper's
# address.
start_server() {
  local deadline=$((SECONDS + 60)) port=""
  rm -rf "$served" "$server_log"
  mkdir -p "$served"
  serve signed file
  python3 -u "$root/tests/installer_windows/webview2_server.py" "$served" "$bootstrapper_name" \
    >"$test_dir/webview2-server.out" 2>"$server_log" &
  WEBVIEW2_SERVER_PID=$!
  while [ -z "$port" ] && [ "$SECONDS" -lt "$deadline" ] && kill -0 "$WEBVIEW2_SERVER_PID" 2>/dev/null; do
    port="$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$test_dir/webview2-server.out")"
    [ -n "$port" ] || sleep 0.2
  done
  if [ -z "$port" ]; then
    cat "$test_dir/webview2-server.out" "$server_log"
    echo "the loopback server did not start"
    return 1
  fi
  export WEBVIEW2_SERVER_PID
  export WEBVIEW2_BOOTSTRAPPER_URL="http://127.0.0.1:$port/$bootstrapper_name"
}

# Stops the server, waiting until it is gone (60 s at most); its process id
# is forgotten then, so that nothing later signals a process of that id.
stop_server() {
  local deadline=$((SECONDS + 60))
  [ -n "${WEBVIEW2_SERVER_PID:-}" ] || return 0
  kill "$WEBVIEW2_SERVER_PID" 2>/dev/null
  while kill -0 "$WEBVIEW2_SERVER_PID" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
  WEBVIEW2_SERVER_PID=""
}

# The WebView2 runtime's registration: pv, its version, per machine (the
# 32-bit view of a 64-bit Windows) and per user.
webview2_client='Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
machine_runtime_key="HKLM\\SOFTWARE\\WOW6432Node\\$webview2_client"
user_runtime_key="HKCU\\Software\\$webview2_client"
fake_runtime_version=131.0.2903.112  # what the fake bootstrapper registers
# set_runtime <per-machine pv> <per-user pv>: "-" leaves that key out.
set_runtime() {
  local keys=("$machine_runtime_key" "$user_runtime_key") values=("$1" "$2") i
  for i in 0 1; do
    wine reg delete "${keys[i]}" /f >/dev/null 2>&1
    if [ "${values[i]}" != "-" ]; then
      wine reg add "${keys[i]}" /v pv /t REG_SZ /d "${values[i]}" /f >/dev/null 2>&1
    fi
  done
}
# runtime_state: "<per-machine pv>|<per-user pv>", "-" for a missing one.
runtime_state() {
  local machine user
  machine="$(reg_value "$machine_runtime_key" pv)" || machine=-
  user="$(reg_value "$user_runtime_key" pv)" || user=-
  echo "$machine|$user"
}
# What the fake bootstrapper records of its runs: one line of arguments each.
fake_record="$test_dir/fake-webview2-setup-runs.txt"
# Tells the fake bootstrapper where its record is (a Windows path; Wine
# needed).
export_fake_record() {
  FAKE_WEBVIEW2_SETUP_RECORD="$(winepath -w "$fake_record" 2>/dev/null | tr -d '\r')"
  export FAKE_WEBVIEW2_SETUP_RECORD
}
fake_runs() { if [ -f "$fake_record" ]; then wc -l <"$fake_record"; else echo 0; fi; }
last_fake_arguments() { tail -n 1 "$fake_record" 2>/dev/null; }
bootstrapper_requests() { grep -c "\"GET /$bootstrapper_name " "$server_log"; }
# install_silently <setup program> [arguments]: runs it with /S; sets $status
# to its exit code, $requests and $runs to the downloads of the bootstrapper
# and the runs of the fake one meanwhile.
install_silently() {
  local requests_before runs_before
  requests_before=$(bootstrapper_requests)
  runs_before=$(fake_runs)
  run_bounded "$@" /S
  status=$?
  wait_for_wine
  requests=$(($(bootstrapper_requests) - requests_before))
  runs=$(($(fake_runs) - runs_before))
}

# Wine speaks Persian in the locale fa_IR, which make_persian_locale makes
# from glibc's source (package locales), as the machine may have none;
# "${persian[@]}" runs a command in it.
locale_dir="$test_dir/locale"
make_persian_locale() {
  [ -d "$locale_dir/fa_IR.UTF-8" ] && return 0
  mkdir -p "$locale_dir"
  localedef -i fa_IR -f UTF-8 "$locale_dir/fa_IR.UTF-8"
}
persian=(env LANG=fa_IR.UTF-8 LOCPATH="$locale_dir")
# The setup window's controls, or a press of one of its buttons
# (setup_window.c), from Wine in Persian.
setup_window() { "${persian[@]}" wine "$test_bin/setup-window.exe" "$@" 2>/dev/null | tr -d '\r'; }
page_texts="$test_dir/page-texts.txt"
# wait_for_page <text> [texts|details]: until a control of the setup window
# reads <text>, or a line of the installation page's details (the page's
# controls, or its details, are then in $page_texts); 300 s at most, against
# hanging.
wait_for_page() {
  local deadline=$((SECONDS + 300))
  while [ "$SECONDS" -lt "$deadline" ]; do
    setup_window "${2:-texts}" >"$page_texts" && grep -qF -- "$1" "$page_texts" && return 0
    sleep 0.5
  done
  cat "$page_texts"
  return 1
}

# helper_result <program> <argument>...: runs a Windows program and prints
# its exit code as an HRESULT, "0x%08X" (wine's own exit code keeps only its
# lowest 8 bits; cmd reads all 32).
helper_result() {
  local batch="$test_dir/exit-code.cmd" code
  printf '@%%*\r\n@echo %%errorlevel%%\r\n' >"$batch"
  code="$(wine cmd /c "$(winepath -w "$batch" 2>/dev/null | tr -d '\r')" "$@" 2>/dev/null | tr -d '\r' | tail -n 1)"
  printf '0x%08X\n' $((code & 0xFFFFFFFF))
}
