# Sourced by run.sh after the product's install, update and uninstall
# checks: the WebView2 runtime, as this build's setup program for the test
# ($setup) meets it, silently and with its pages in Persian. Uses run.sh's
# checks and the stand-ins of webview2_stand_ins.sh; the server is up until
# the last cases, which stop it.

echo "== the setup program's helpers: what they make of each bootstrapper and each answer"
# verify-signature.exe, as the setup program runs it with the test's signer.
# <bootstrapper>|<exit code>|<case>
helpers="$build/installer-helpers"
while IFS='|' read -r bootstrapper expected what <&3; do
  result="$(helper_result "$(winepath -w "$helpers/verify-signature.exe")" \
    "$(winepath -w "$bootstrappers/$bootstrapper.exe")" "$test_signer")"
  check "verify-signature: $what: $expected (got $result)" test "$result" = "$expected"
done 3<<CASES
signed|0x00000000|signed by the trusted signer
refused|0x00000000|the refusing bootstrapper, signed by the trusted signer
unsigned|0x800B0100|unsigned (TRUST_E_NOSIGNATURE)
other-signer|0x800B010F|signed by another name, its chain trusted (CERT_E_CN_NO_MATCH)
changed|0x80096010|one byte changed after signing (TRUST_E_BAD_DIGEST)
untrusted-root|0x800B0109|signed under a root the system does not trust (CERT_E_UNTRUSTEDROOT)
cut-copy|0x800B0100|the first half of a signed one (TRUST_E_NOSIGNATURE)
CASES
# download-file.exe with the test's stall limit, the address answering as
# webview2_server.py does. <answer>|<exit code>|<case>
downloaded="$test_dir/downloaded.exe"
while IFS='|' read -r answer expected what <&3; do
  if [ "$answer" = 404 ]; then serve - file; else serve signed "$answer"; fi
  rm -f "$downloaded"
  result="$(helper_result "$(winepath -w "$helpers/download-file.exe")" "$WEBVIEW2_BOOTSTRAPPER_URL" \
    "$(winepath -w "$downloaded")" "$test_stall_seconds")"
  check "download-file: $what: $expected (got $result)" test "$result" = "$expected"
  if [ "$expected" = 0x00000000 ]; then
    check "download-file: $what: the file arrived whole" cmp -s "$bootstrappers/signed.exe" "$downloaded"
  fi
done 3<<CASES
file|0x00000000|the file
redirects|0x00000000|a chain of redirects (302, 301, 307) to the file
cut|0x80072EFE|the body cut in the middle (ERROR_INTERNET_CONNECTION_ABORTED)
stall|0x800705B4|the headers, then nothing: given up at the limit (ERROR_TIMEOUT)
404|0x80190194|404 (HTTP_E_STATUS_NOT_FOUND)
CASES
serve signed file

echo "== the WebView2 runtime as the registry names it: silent installs of this build"
# <per-machine pv>|<per-user pv>|<downloads the bootstrapper>|<case>; "-" is
# a missing value. Missing, empty and "0.0.0.0" are no runtime.
while IFS='|' read -r machine user downloads what <&3; do
  set_runtime "$machine" "$user"
  install_silently "$setup"
  check "$what: the installer ended with 0 (got $status)" test "$status" -eq 0
  if [ "$downloads" = yes ]; then
    check "$what: the bootstrapper was downloaded and run once (got $requests, $runs)" \
      test "$requests" -eq 1 -a "$runs" -eq 1
    check "$what: the runtime it installed is registered for the user ($(runtime_state))" \
      test "$(runtime_state)" = "$machine|$fake_runtime_version"
  else
    check "$what: nothing was downloaded or run (got $requests, $runs)" test "$requests" -eq 0 -a "$runs" -eq 0
  fi
done 3<<CASES
120.0.2210.91|-|no|a runtime per machine only
0.0.0.0|120.0.2210.91|no|per machine 0.0.0.0, a runtime per user
|120.0.2210.91|no|per machine empty, a runtime per user
-|0.0.0.0|yes|per user 0.0.0.0 only
-||yes|per user empty only
CASES

echo "== the bootstrapper as the network and its signature give it: silent installs without a runtime"
# Whatever happens, the installation completes; the bootstrapper runs only
# when it arrived whole and the test's signer signed it ("not run": no
# record of the fake bootstrapper's, no runtime registered).
# <bootstrapper>|<answer>|<runs of the fake bootstrapper>|<runtime installed>|<case>
while IFS='|' read -r bootstrapper answer bootstrapper_runs installed what <&3; do
  serve "$bootstrapper" "$answer"
  set_runtime - -
  install_silently "$setup"
  check "$what: the installer ended with 0 (got $status)" test "$status" -eq 0
  check_holds_exactly "$what: $install_dir holds exactly this build's files" "$install_unix" "$expected_files"
  check "$what: the bootstrapper was asked for once (got $requests)" test "$requests" -eq 1
  check "$what: the bootstrapper ran $bootstrapper_runs times (got $runs)" test "$runs" -eq "$bootstrapper_runs"
  if [ "$installed" = yes ]; then
    check "$what: the runtime it installed is registered for the user ($(runtime_state))" \
      test "$(runtime_state)" = "-|$fake_runtime_version"
  else
    check "$what: no runtime is registered ($(runtime_state))" test "$(runtime_state)" = "-|-"
  fi
done 3<<CASES
signed|redirects|1|yes|a chain of redirects (302, 301, 307) to the bootstrapper
unsigned|file|0|no|an unsigned bootstrapper
other-signer|file|0|no|a bootstrapper signed by another name, its chain trusted
changed|file|0|no|a bootstrapper changed by one byte after signing
untrusted-root|file|0|no|a bootstrapper signed under a root the system does not trust
cut-copy|file|0|no|the first half of the bootstrapper, served as a whole file
signed|cut|0|no|the body cut in the middle, short of its Content-Length
signed|stall|0|no|the answer's headers, then nothing for ever (given up at the test's limit)
refused|file|1|no|the bootstrapper installs nothing (elevation refused)
-|file|0|no|the address answers 404, no bootstrapper
CASES
serve signed file

echo "== with its pages, in Persian: the details and the finish page say when the runtime is missing"
make_persian_locale
run_text='&اجرای اورل'  # the finish page's box that starts the program
notice='اورل برای نمایش صفحه‌ها به Microsoft Edge WebView2 Runtime نیاز دارد'
# The installation page's last line without a runtime.
missing_line='نصب Microsoft Edge WebView2 Runtime ممکن نشد.'
# The details' lines say why, their error codes after a left-to-right mark.
lrm=$'\xe2\x80\x8e'  # U+200E
not_signed_line="نصب‌کننده امضای مایکروسافت را نداشت و اجرا نشد (خطای ${lrm}0x800B010F)."
# WinINet's ERROR_INTERNET_CANNOT_CONNECT.
offline_line="دریافت ممکن نشد (خطای ${lrm}0x80072EFD)."
# <per-user pv>|<bootstrapper>|<server>|<the details' line, "-": page not kept>|<name>|<case>
while IFS='|' read -r runtime bootstrapper server line name what <&3; do
  set_runtime - "$runtime"
  if [ "$server" = down ]; then
    check "the loopback server is down" stop_server
  else
    serve "$bootstrapper" file
  fi
  rm -f "$log_unix/startup.log"
  "${persian[@]}" timeout 300 wine "$setup" >/dev/null 2>&1 &
  installer=$!
  # The folder page (holding the last install's folder), then Install.
  wait_for_page "$install_dir" && setup_window click 1
  if [ "$line" != - ]; then
    # Without the runtime the installation page stays, its details shown,
    # until Next.
    if wait_for_page "$missing_line" details; then
      ok "$what: the installation page stays, its details shown, in Persian"
    else
      fail "$what: the installation page stays, its details shown, in Persian"
    fi
    check "$what: its details say why: '$line'" grep -qxF -- "$line" "$page_texts"
    screenshot="$test_dir/install-details-$name.png"
    import -window root "$screenshot"
    echo "screenshot: $screenshot"
    setup_window click 1
  fi
  if wait_for_page "$run_text"; then
    ok "$what: the finish page is shown, in Persian"
  else
    fail "$what: the finish page is shown, in Persian"
  fi
  screenshot="$test_dir/finish-page-$name.png"
  import -window root "$screenshot"
  echo "screenshot: $screenshot"
  if [ "$line" != - ]; then
    check "$what: the finish page says the runtime is needed and could not be installed" \
      grep -qF -- "$notice" "$page_texts"
    check "$what: it links Microsoft's page for the runtime" bash -c \
      'grep -qF "https://developer.microsoft.com/" "$1" && grep -qF "microsoft-edge/webview2/consumer/" "$1"' _ "$page_texts"
  else
    check "$what: the finish page has no notice and no link" bash -c \
      '! grep -qF -e "$2" -e "developer.microsoft.com" "$1"' _ "$page_texts" "$notice"
  fi
  # Finish, with the box to start the program ticked.
  setup_window click 1
  if wait_for_text "$log_unix/startup.log" "Checking Microsoft Edge WebView2 runtime." $$; then
    ok "$what: Finish started the program"
  else
    fail "$what: Finish started the program"
  fi
  if [ "$line" != - ]; then
    check "$what: the program's start-up log names the missing runtime" \
      wait_for_text "$log_unix/startup.log" "Microsoft Edge WebView2 runtime not found." $$
  fi
  wine taskkill /im orvel.exe >/dev/null 2>&1
  wait "$installer"
  status=$?
  wait_for_wine
  check "$what: the installer ended with 0 (got $status)" test "$status" -eq 0
done 3<<CASES
$fake_runtime_version|signed|up|-|runtime-present|with a runtime
-|other-signer|up|$not_signed_line|not-signed|a bootstrapper signed by another name
-|signed|down|$offline_line|runtime-missing|offline, without a runtime
CASES

echo "== offline, silently: the installation completes"
set_runtime - -
install_silently "$setup"
check "offline: the installer ended with 0 (got $status)" test "$status" -eq 0
check_holds_exactly "offline: $install_dir holds exactly this build's files" "$install_unix" "$expected_files"
check "offline: nothing ran (got $runs)" test "$runs" -eq 0
check "offline: no runtime is registered ($(runtime_state))" test "$(runtime_state)" = "-|-"
run_bounded "$install_unix/uninstall.exe" /S
wait_for_wine
