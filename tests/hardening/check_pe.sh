#!/usr/bin/env bash
# Checks that Windows programs and libraries of the MinGW-w64 build carry
# the hardening of cmake/hardening.cmake: the marks for address space
# layout randomisation with 64-bit addresses and for data execution
# prevention, the stack protector (its failure handler, from the static
# libssp, inside), and fortified functions: a binary that imports a
# function libssp has a checked variant of contains at least one checked
# variant.
# Usage: check_pe.sh <binary>...
# Prints one line per binary ("ok: ..." or what it lacks); exits 1 when one
# lacks anything.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <binary>..." >&2; exit 2; }
objdump=x86_64-w64-mingw32-objdump
nm=x86_64-w64-mingw32-nm
libssp=$(x86_64-w64-mingw32-gcc-posix -print-file-name=libssp.a)

declare -A checked=()
while read -r name; do
  checked["$name"]=1
done < <("$nm" "$libssp" 2>/dev/null | awk '$2 == "T" {print $3}' | sed -n 's/^__\(.*\)_chk$/\1/p')
[ "${#checked[@]}" -gt 0 ] || { echo "no checked functions found in $libssp"; exit 2; }

status=0
for binary in "$@"; do
  lacks=()
  headers=$("$objdump" -p "$binary")
  for mark in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    grep -qxE "[[:space:]]*$mark" <<<"$headers" || lacks+=("$mark")
  done
  defined=$("$nm" --defined-only "$binary" 2>/dev/null | awk '{print $3}')
  grep -qx '__stack_chk_fail' <<<"$defined" || lacks+=("stack protector")
  fortified=$(grep -cE '^__.+_chk$' <<<"$defined")
  unfortified=()
  # The import table lists "<address> <hint> <name>" under each DLL.
  while read -r name; do
    [ -n "${checked[$name]:-}" ] && unfortified+=("$name")
  done < <(awk '/^\tDLL Name:/ {in_dll = 1; next} /^$/ {in_dll = 0}
                in_dll && NF == 3 && $2 ~ /^[0-9]+$/ {print $3}' <<<"$headers")
  if [ "${#unfortified[@]}" -gt 0 ] && [ "$fortified" -eq 0 ]; then
    lacks+=("fortified functions (imports ${unfortified[*]} unchecked)")
  fi
  if [ "${#lacks[@]}" -eq 0 ]; then
    echo "ok: $binary"
  else
    printf 'lacking in %s: %s\n' "$binary" "$(IFS=,; echo "${lacks[*]}")"
    status=1
  fi
done
exit "$status"
