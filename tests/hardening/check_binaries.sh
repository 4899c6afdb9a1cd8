#!/usr/bin/env bash
# Checks that programs and libraries carry the hardening of
# cmake/hardening.cmake, read from the files as lintian reads them:
#   Linux (ELF): full RELRO (a GNU_RELRO segment and bind-now) and a
#     position-independent file;
#   Windows (PE, MinGW-w64): the marks for address space layout
#     randomisation with 64-bit addresses and for data execution prevention;
#   both: the stack protector (its failure handler imported from libc, or
#     inside from the static libssp) and, unless --no-fortify, fortified
#     functions: a binary that imports a function which has a checked
#     variant (libc's or libssp's __<name>_chk) uses at least one such
#     variant. As for lintian, memcpy, memmove, memset and their wide forms
#     do not count: their calls stay unchecked wherever the compiler cannot
#     see the sizes, fortified or not.
# Usage: check_binaries.sh [--fortify|--no-fortify] <binary>...
# Prints one line per binary ("ok: ..." or what it lacks); exits 1 when one
# lacks anything, 2 when it cannot tell.
set -uo pipefail
fortify=1
case "${1:-}" in
  --fortify) shift ;;
  --no-fortify) fortify=0; shift ;;
esac
[ $# -ge 1 ] || { echo "usage: $0 [--fortify|--no-fortify] <binary>..." >&2; exit 2; }

# The functions with a checked variant, in the library that has the
# variants, and the names of a binary's defined and imported functions.
declare -A checked_elf=() checked_pe=()
checked_set() {  # elf|pe: fills checked_elf or checked_pe once
  local -n set="checked_$1"
  [ "${#set[@]}" -gt 0 ] && return 0
  local name
  while read -r name; do
    set["$name"]=1
  done < <(if [ "$1" = elf ]; then
             readelf --dyn-syms -W "$(ldconfig -p | sed -n 's/^\tlibc\.so\.6 (libc6,x86-64) => //p' | head -n 1)" |
               awk '$7 != "UND" {sub(/@.*/, "", $8); print $8}'
           else
             x86_64-w64-mingw32-nm "$(x86_64-w64-mingw32-gcc-posix -print-file-name=libssp.a)" 2>/dev/null |
               awk '$2 == "T" {print $3}'
           fi | sed -n 's/^__\(.*\)_chk$/\1/p' | grep -vxE 'w?mem(cpy|move|set)')
  [ "${#set[@]}" -gt 0 ] || { echo "no checked functions found for $1"; exit 2; }
}
elf_imports() { readelf --dyn-syms -W "$1" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}'; }
# objdump -p lists "<address> <hint> <name>" under each imported DLL.
pe_imports() {
  x86_64-w64-mingw32-objdump -p "$1" |
    awk '/^\tDLL Name:/ {in_dll = 1; next} /^$/ {in_dll = 0} in_dll && NF == 3 && $2 ~ /^[0-9]+$/ {print $3}'
}
pe_defined() { x86_64-w64-mingw32-nm --defined-only "$1" 2>/dev/null | awk '{print $3}'; }

status=0
for binary in "$@"; do
  lacks=()
  case "$(head -c 4 "$binary" | od -An -c | tr -d ' ')" in
    177ELF)
      format=elf
      readelf -lW "$binary" | grep -q 'GNU_RELRO' || lacks+=("RELRO")
      readelf -dW "$binary" | grep -E '\((FLAGS_1|FLAGS)\)' | grep -qw 'NOW' || lacks+=("bind-now")
      readelf -hW "$binary" | grep -qE 'Type: +DYN' || lacks+=("position independence")
      imports=$(elf_imports "$binary")
      protected=$(grep -x '__stack_chk_fail' <<<"$imports")
      variants=$(grep -E '^__.+_chk$' <<<"$imports")
      ;;
    MZ*)
      format=pe
      headers=$(x86_64-w64-mingw32-objdump -p "$binary")
      for mark in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
        grep -qxE "[[:space:]]*$mark" <<<"$headers" || lacks+=("$mark")
      done
      imports=$(pe_imports "$binary")
      defined=$(pe_defined "$binary")
      protected=$(grep -x '__stack_chk_fail' <<<"$defined")
      variants=$(grep -E '^__.+_chk$' <<<"$defined")
      ;;
    *)
      echo "neither ELF nor PE: $binary"
      status=2
      continue
      ;;
  esac
  [ -n "$protected" ] || lacks+=("stack protector")
  if [ "$fortify" -eq 1 ]; then
    checked_set "$format"
    declare -n checked="checked_$format"
    unfortified=()
    while read -r name; do
      [ -n "$name" ] && [ -n "${checked[$name]:-}" ] && unfortified+=("$name")
    done <<<"$imports"
    if [ "${#unfortified[@]}" -gt 0 ] && [ -z "$variants" ]; then
      lacks+=("fortified functions (imports ${unfortified[*]} unchecked)")
    fi
    unset -n checked
  fi
  if [ "${#lacks[@]}" -eq 0 ]; then
    echo "ok: $binary"
  else
    printf 'lacking in %s: %s\n' "$binary" "$(IFS=,; echo "${lacks[*]}")"
    [ "$status" -eq 0 ] && status=1
  fi
done
exit "$status"
