#!/usr/bin/env bash
# Checks that programs and libraries carry the hardening of
# cmake/hardening.cmake, read from the ELF files as lintian reads them:
# full RELRO (a GNU_RELRO segment and bind-now), a position-independent
# program, the stack protector (its failure handler imported) and, with
# "fortify", fortified functions: a binary that imports a function glibc
# has a checked variant of (libc's own __<name>_chk) imports at least one
# such variant.
# Usage: check_elf.sh fortify|no-fortify <binary>...
# Prints what each binary lacks; exits 1 when one lacks anything.
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 fortify|no-fortify <binary>..." >&2; exit 2; }
fortify=$1
shift

libc=$(ldconfig -p | sed -n 's/^\tlibc\.so\.6 (libc6,x86-64) => //p' | head -n 1)
declare -A checked=()
while read -r name; do
  checked["$name"]=1
done < <(readelf --dyn-syms -W "$libc" | awk '$7 != "UND" {sub(/@.*/, "", $8); print $8}' |
         sed -n 's/^__\(.*\)_chk$/\1/p')
[ "${#checked[@]}" -gt 0 ] || { echo "no checked functions found in $libc"; exit 2; }

status=0
for binary in "$@"; do
  lacks=()
  readelf -lW "$binary" | grep -q 'GNU_RELRO' || lacks+=("RELRO")
  readelf -dW "$binary" | grep -E '\((FLAGS_1|FLAGS)\)' | grep -qw 'NOW' || lacks+=("bind-now")
  readelf -hW "$binary" | grep -qE 'Type: +DYN' || lacks+=("position independence")
  imports=$(readelf --dyn-syms -W "$binary" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}')
  grep -qx '__stack_chk_fail' <<<"$imports" || lacks+=("stack protector")
  if [ "$fortify" = fortify ]; then
    fortified=0 unfortified=()
    while read -r name; do
      [ -z "$name" ] && continue
      if [[ "$name" =~ ^__(.+)_chk$ ]] && [ -n "${checked[${BASH_REMATCH[1]}]:-}" ]; then
        fortified=1
      elif [ -n "${checked[$name]:-}" ]; then
        unfortified+=("$name")
      fi
    done <<<"$imports"
    if [ "${#unfortified[@]}" -gt 0 ] && [ "$fortified" -eq 0 ]; then
      lacks+=("fortified functions (imports ${unfortified[*]} unchecked)")
    fi
  fi
  if [ "${#lacks[@]}" -eq 0 ]; then
    echo "ok: $binary"
  else
    printf 'lacking in %s: %s\n' "$binary" "$(IFS=,; echo "${lacks[*]}")"
    status=1
  fi
done
exit "$status"
