#!/usr/bin/env bash
# The Debian package, as a user gets it: builds it with the demo site's
# address (scripts/package into build-package-test/), checks it with
# lintian and its desktop entry and AppStream record with the desktop's own
# validators, installs it with apt-get, opens its manual page, runs the
# installed `orvel` against the demo site under Xvfb until its first
# navigation, hands it an orvel: link through xdg-open, purges it and looks
# for anything left behind. Ends with one line "N passed, N failed".
#
# Needs root (or sudo) for apt-get: it installs and removes the package
# "orvel" on this machine, and leaves it removed. One run at a time per
# machine (a lock). Starts its own Xvfb and session bus without a DISPLAY.
set -uo pipefail
script=$(readlink -f "$0")
cd "$(dirname "$script")/../.." || exit 1

if [ -z "${DISPLAY:-}" ] && [ -z "${ORVEL_PACKAGE_TEST_SESSION:-}" ]; then
  export ORVEL_PACKAGE_TEST_SESSION=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$script" "$@"
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
apt_get() { $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y "$@"; }

# One run at a time: the package is installed machine-wide.
exec 9>/tmp/orvel-package-test.lock
flock 9

package_dir="${PACKAGE_DIR:-build-package-test}"
mkdir -p "$package_dir"
package_dir=$(cd "$package_dir" && pwd)
logs="$package_dir/test-logs"
rm -rf "$logs" && mkdir -p "$logs"

passed=0
failed=0
check() {  # name command...: one test case, passed when the command succeeds
  local name=$1
  shift
  if "$@" >>"$logs/checks.log" 2>&1; then
    echo "ok - $name"
    passed=$((passed + 1))
  else
    echo "not ok - $name (see $logs/checks.log)"
    failed=$((failed + 1))
  fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}
# Bounded wait for a condition that a real event makes true.
wait_until() {  # seconds command...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
is_installed() { dpkg-query -W -f='${Status}' orvel 2>/dev/null | grep -q "install ok installed"; }
known_to_dpkg() { dpkg-query -W orvel >/dev/null 2>&1 && ! dpkg-query -W -f='${Status}' orvel | grep -q "not-installed"; }

work=$(mktemp -d /tmp/orvel-package-test.XXXXXX)
site=""
client=""
cleanup() {
  [ -n "$client" ] && kill "$client" 2>/dev/null && wait "$client" 2>/dev/null
  [ -n "$site" ] && kill "$site" 2>/dev/null && wait "$site" 2>/dev/null
  # Never leave the package on the machine, whatever failed.
  if known_to_dpkg; then apt_get purge orvel >>"$logs/apt.log" 2>&1; fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- the demo site on a free port of its own, held from now on ---------------
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
site_url="http://127.0.0.1:$port"
python3 web/demo/server.py --port "$port" >"$logs/site.log" 2>&1 &
site=$!
site_up() { curl -fsS -o /dev/null "$site_url/__fixtures/health"; }
if ! wait_until 15 site_up; then
  echo "the demo site did not start on $site_url"
  failed=$((failed + 1))
  finish
fi

# --- the package, with the demo site's address ------------------------------
printf '# The package test opens the demo site on its own port.\nAPI_SERVICE_URL=%s\n' "$site_url" \
  >"$package_dir/demo-site.env"
if ! PACKAGE_DIR="$package_dir" scripts/package -DORVEL_ENV_FILE="$package_dir/demo-site.env" \
    >"$logs/package.log" 2>&1; then
  tail -n 40 "$logs/package.log"
  echo "not ok - the package builds"
  failed=$((failed + 1))
  finish
fi
deb=$(tail -n 1 "$logs/package.log")
version=$(sed -n -E 's/^project\(orvel VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
build_number=$(sed -n -E 's/^set\(ORVEL_BUILD_NUMBER ([0-9]+) .*/\1/p' CMakeLists.txt)

package_is_named() {
  [ "$deb" = "$package_dir/orvel_${version}+${build_number}_amd64.deb" ] && [ -f "$deb" ] &&
    [ "$(dpkg-deb -f "$deb" Package)" = orvel ] &&
    [ "$(dpkg-deb -f "$deb" Version)" = "${version}+${build_number}" ] &&
    [ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ]
}
check "the package is orvel_${version}+${build_number}_amd64.deb" package_is_named

# Computed from the binaries: the toolkit, the browser and the HTTP server
# the program links; nothing of its own engine (it ships inside).
depends_from_binaries() {
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for library in libqt6core6 libqt6widgets6 libqt6webenginecore6 libqt6webenginewidgets6 \
                 libmicrohttpd12 libqt6keychain1 libc6; do
    grep -q "\b$library\b" <<<"$depends" || { echo "missing $library"; return 1; }
  done
  ! grep -q orvel <<<"$depends"
}
check "the dependencies are those of the binaries (dpkg-shlibdeps)" depends_from_binaries

# What the program starts or loads at run time without linking it: the
# default browser through xdg-open, the keyring through libsecret (which
# QtKeychain loads) and a Secret Service provider.
recommends_what_it_uses() {
  local recommends
  recommends=$(dpkg-deb -f "$deb" Recommends)
  echo "Recommends: $recommends"
  grep -qE '(^|, )xdg-utils(,|$)' <<<"$recommends" &&
    grep -qE '(^|, )libsecret-1-0(,|$)' <<<"$recommends" &&
    grep -qE '(^|, )gnome-keyring( \||,|$)' <<<"$recommends"
}
check "it recommends xdg-utils, libsecret and a Secret Service provider" recommends_what_it_uses

# lintian, as a distribution checks a package: no error and no warning, and
# of its informational and pedantic tags only these, each kept for the
# reason the README's package section gives.
kept_lintian_tags=()
lintian_clean() {
  local status=0 severity tag unexpected=0
  lintian --pedantic --display-info --tag-display-limit 0 --fail-on error,warning "$deb" \
    >"$logs/lintian.log" 2>&1 || status=$?
  cat "$logs/lintian.log"
  while read -r severity _ tag _; do
    case "$severity" in
      E: | W:) unexpected=1 ;;
      I: | P:)
        if ! printf '%s\n' "${kept_lintian_tags[@]}" | grep -qxF -- "$tag"; then
          echo "not a kept tag: $severity $tag"
          unexpected=1
        fi
        ;;
    esac
  done <"$logs/lintian.log"
  [ "$status" -eq 0 ] && [ "$unexpected" -eq 0 ]
}
check "lintian --pedantic: no error, no warning, only the kept informational tags" lintian_clean

contents="$work/contents"
dpkg-deb -x "$deb" "$contents"
laid_out() {
  [ -x "$contents/usr/lib/orvel/orvel" ] && [ -f "$contents/usr/lib/orvel/liborvel_engine.so" ] &&
    [ -f "$contents/usr/lib/orvel/data/app.so" ] &&
    [ "$(readlink "$contents/usr/bin/orvel")" = "../lib/orvel/orvel" ] &&
    [ -f "$contents/usr/share/applications/orvel.desktop" ] &&
    for size in 16 22 24 32 48 64 128 256; do
      identify -format '%w %h\n' "$contents/usr/share/icons/hicolor/${size}x${size}/apps/orvel.png" |
        grep -qx "$size $size" || { echo "no ${size}x${size} icon"; return 1; }
    done
}
check "the program is in /usr/lib/orvel with /usr/bin/orvel, icons at every size" laid_out

desktop_entry_is_the_handler() {
  local entry="$contents/usr/share/applications/orvel.desktop"
  desktop-file-validate "$entry" &&
    grep -qx 'MimeType=x-scheme-handler/orvel;' "$entry" && grep -qx 'Exec=orvel %u' "$entry" &&
    grep -qx 'Name=Orvel' "$entry" && grep -qx 'Name\[fa\]=اورل' "$entry"
}
check "desktop-file-validate: the entry handles orvel: links, Persian and English names" \
  desktop_entry_is_the_handler
# The record with its desktop entry and icon, as a software centre reads them.
check "appstreamcli validate: the AppStream record" \
  appstreamcli validate --no-net "$contents"/usr/share/metainfo/*.metainfo.xml
check "appstreamcli validate-tree: the record, its entry and icon together" \
  appstreamcli validate-tree --no-net "$contents"

# The copyright file as a program reads it (python3-debian, strict): every
# licence a paragraph names has its text, inline or in a paragraph of its
# own, and every file the package installs falls under a paragraph.
copyright_is_machine_readable() {
  (cd "$contents" && find . ! -type d -printf '%P\n') >"$work/installed-paths"
  /usr/bin/python3 - "$contents/usr/share/doc/orvel/copyright" "$work/installed-paths" <<'PY'
import re
import sys
from debian.copyright import Copyright

with open(sys.argv[1], encoding="utf-8") as f:
    copyright = Copyright(f, strict=True)
texts = {p.license.synopsis for p in copyright.all_license_paragraphs() if p.license.text}
missing = []
for paragraph in copyright.all_files_paragraphs():
    names = [n.strip() for n in re.split(r"\s+(?:and|or)\s+", paragraph.license.synopsis)]
    if not paragraph.license.text:
        missing += [f"{paragraph.files}: {n}" for n in names if n not in texts]
with open(sys.argv[2], encoding="utf-8") as f:
    uncovered = [path for path in f.read().split("\n") if path and copyright.find_files_paragraph(path) is None]
print("licences without text:", missing or "none")
print("files under no paragraph:", uncovered or "none")
own = copyright.find_files_paragraph("usr/share/applications/orvel.desktop")
print("the product's own files:", own.license.synopsis)
sys.exit(1 if missing or uncovered or own.license.synopsis != "proprietary" else 0)
PY
}
check "the copyright file is machine-readable, with every licence's text" copyright_is_machine_readable

changelog_names_this_version() {
  local changelog_version
  zcat "$contents/usr/share/doc/orvel/changelog.gz" >"$work/changelog" &&
    changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version) &&
    echo "changelog: $changelog_version" &&
    [ "$changelog_version" = "${version}+${build_number}" ]
}
check "the changelog's latest entry is this version" changelog_names_this_version

# --- installed with the package manager --------------------------------------
if known_to_dpkg; then apt_get purge orvel >>"$logs/apt.log" 2>&1; fi
installed_with_apt() { apt_get install "$deb" >>"$logs/apt.log" 2>&1 && is_installed; }
check "apt-get install ./$(basename "$deb")" installed_with_apt
if ! is_installed; then finish; fi
dpkg-query -L orvel >"$work/files"

manual_page_opens() {
  local page
  page=$(MANWIDTH=80 MANPAGER=cat man 1 orvel 2>&1) || return 1
  echo "$page" | head -n 5
  grep -q 'orvel - desktop client of the Orvel video-learning service' <<<"$page" &&
    grep -q 'THE ORVEL: SCHEME' <<<"$page" && grep -q 'ENVIRONMENT' <<<"$page"
}
check "man orvel opens the manual page" manual_page_opens

# A user who ran a build folder's copy before: its per-user registration
# would hide the package's entry; the installed program takes it back.
home="$work/home"
mkdir -p "$home"/{local,state,config,data,cache}
mkdir -m 0700 "$home/runtime"
mkdir -p "$home/data/applications"
printf '[Desktop Entry]\nType=Application\nName=Orvel\nExec=/old/build/bin/orvel %%u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/orvel;\n' \
  >"$home/data/applications/orvel.desktop"
printf '[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/orvel=orvel.desktop\n' \
  >"$home/config/mimeapps.list"
user_env=(HOME="$home" LOCALAPPDATA="$home/local" XDG_STATE_HOME="$home/state"
  XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
  XDG_RUNTIME_DIR="$home/runtime" PATH="/usr/local/bin:/usr/bin:/bin"
  # No session bus: no keyring prompt, the secure store's fallbacks apply.
  DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus"
  # The browser engine's sandbox cannot start as root; the product never sets it.
  QTWEBENGINE_DISABLE_SANDBOX=1)
as_user() { env "${user_env[@]}" "$@"; }
startup_log="$home/local/Orvel/logs/startup.log"
logged() { grep -qF "$1" "$startup_log" 2>/dev/null; }

env "${user_env[@]}" orvel >"$logs/client.log" 2>&1 &
client=$!  # env runs the program in its own place: this is the client's id
first_navigation() { wait_until 120 logged "WebView completed its first navigation."; }
check "the installed orvel reaches its first navigation of $site_url" first_navigation
import -window root "$logs/installed-client.png" 2>/dev/null || true
no_user_registration() {
  [ ! -e "$home/data/applications/orvel.desktop" ] &&
    [ "$(cat "$home/config/mimeapps.list")" = "$(printf '[Default Applications]\ntext/html=firefox.desktop')" ]
}
check "installed, the program leaves the handler to the package: no per-user entry" no_user_registration

names_the_package_entry() {
  local default
  default=$(as_user xdg-mime query default x-scheme-handler/orvel)
  echo "xdg-mime: $default"
  [ "$default" = orvel.desktop ]
}
check "xdg-mime query default x-scheme-handler/orvel names orvel.desktop" names_the_package_entry

link_reaches_the_running_instance() {
  as_user xdg-open 'orvel://open/courses/12' &&
    wait_until 30 logged "Received app link orvel://open/courses/12." &&
    kill -0 "$client"
}
check "xdg-open 'orvel://open/courses/12' hands the link to the running instance" \
  link_reaches_the_running_instance

kill "$client" 2>/dev/null
client_status=0
wait "$client" || client_status=$?
client=""
check "the client ends with 0 on SIGTERM" test "$client_status" -eq 0

# --- purged: nothing of the package is left ----------------------------------
purged() { apt_get purge orvel >>"$logs/apt.log" 2>&1 && ! known_to_dpkg; }
check "apt-get purge orvel" purged
nothing_left() {
  local left=0 path
  while IFS= read -r path; do
    [ "$path" = "/." ] && continue
    [ -e "$path" ] || [ -L "$path" ] || continue
    # A folder other packages share (/usr/share/icons/hicolor/…) stays.
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
    echo "left behind: $path"
    left=1
  done <"$work/files"
  if grep -rsl 'orvel' /usr/share/applications/mimeinfo.cache; then left=1; fi
  [ "$left" -eq 0 ]
}
check "apt-get purge leaves no file of the package behind" nothing_left

finish
