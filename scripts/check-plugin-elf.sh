#!/usr/bin/env bash
# Reads both built plug-ins as ELF files, the way a HAL integrator would check
# a delivery: the expected class and machine, GetEEPROMLibraryAPIs as the only
# exported symbol, and liblog and libc as the only needed libraries. Prints
# each plug-in's text, data and bss size and its file size before and after
# stripping.
#
# AArch64 plug-ins are the ones the device loads, so they must also pass what
# the Android linker enforces on a vendor module: DT_SONAME equal to the file
# name, no text relocations, a non-executable stack, a RELRO segment, and
# needed libraries only from liblog, libcutils, libc, libm and libdl.
#
#   scripts/check-plugin-elf.sh PLUGIN_DIR MACHINE [PLUGINS_TSV]
#
# MACHINE is readelf's name for the target, e.g. AArch64, or "native" for
# the machine this script runs on. PLUGINS_TSV is the build's list of
# plug-ins (name, file, size, folder); a CMake build writes it beside its
# plug-in folder, which is the default.
set -euo pipefail
export LC_ALL=C

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 PLUGIN_DIR MACHINE [PLUGINS_TSV]" >&2
  exit 2
fi
dir=$1
machine=$2
native=$(readelf -h /bin/sh | sed -n 's/^ *Machine: *//p')
if [ "$machine" = native ]; then machine=$native; fi
plugins=$(cut -f2 "${3:-$dir/../plugins.tsv}")

# binutils' size and strip understand only their own target; readelf reads
# every ELF file.
tool_prefix=""
if [ "$machine" != "$native" ]; then
  case "$machine" in
    AArch64) tool_prefix=aarch64-linux-gnu- ;;
    *) echo "$0: no binutils known for $machine" >&2; exit 2 ;;
  esac
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
  echo "FAIL $1: $2" >&2
  failures=$((failures + 1))
}

# The libraries a vendor module may link against on the device.
android_vendor_libraries=" liblog libcutils libc libm libdl "

# check_android_linker_rules SO NAME NEEDED: what the Android linker refuses
# to load (or loads only with a warning an integrator must not ship).
check_android_linker_rules() {
  local so=$1 name=$2 needed=$3 dynamic segments soname lib stack
  dynamic=$(readelf -dW "$so")
  segments=$(readelf -lW "$so")

  soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")
  [ "$soname" = "$name" ] || fail "$name" "DT_SONAME is [$soname], not the file name"

  if grep -q '(TEXTREL)' <<<"$dynamic" ||
    grep -E '\((FLAGS)\)' <<<"$dynamic" | grep -q TEXTREL; then
    fail "$name" "has text relocations"
  fi

  stack=$(awk '$1 == "GNU_STACK" { print $7 }' <<<"$segments")
  case "$stack" in
    "") fail "$name" "no GNU_STACK segment (the stack would be executable)" ;;
    *E*) fail "$name" "asks for an executable stack ($stack)" ;;
  esac

  grep -q '^ *GNU_RELRO ' <<<"$segments" || fail "$name" "has no RELRO segment"

  for lib in $needed; do
    case "$android_vendor_libraries" in
      *" $lib "*) ;;
      *) fail "$name" "needs $lib, which a vendor module may not link" ;;
    esac
  done
}

printf '%-30s %8s %8s %8s %10s %10s\n' plug-in text data bss file stripped
for name in $plugins; do
  so=$dir/$name
  if [ ! -f "$so" ]; then
    fail "$name" "missing in $dir"
    continue
  fi

  class=$(readelf -h "$so" | sed -n 's/^ *Class: *//p')
  mach=$(readelf -h "$so" | sed -n 's/^ *Machine: *//p')
  if [ "$class" != ELF64 ] || [ "$mach" != "$machine" ]; then
    fail "$name" "$class $mach, not ELF64 $machine"
    continue
  fi

  # Defined global and weak dynamic symbols, without version suffixes.
  exported=$(readelf --dyn-syms -W "$so" |
    awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" { sub(/@.*/, "", $8); print $8 }' |
    sort)
  [ "$exported" = GetEEPROMLibraryAPIs ] ||
    fail "$name" "exports [$(echo $exported)], not GetEEPROMLibraryAPIs alone"

  needed=$(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sed 's/\.so.*//' | sort)
  [ "$(echo $needed)" = "libc liblog" ] ||
    fail "$name" "needs [$(echo $needed)], not liblog and libc alone"

  if [ "$machine" = AArch64 ]; then
    check_android_linker_rules "$so" "$name" "$needed"
  fi

  "${tool_prefix}strip" -o "$tmp/$name" "$so"
  read -r text data bss _ < <("${tool_prefix}size" "$so" | tail -n 1)
  printf '%-30s %8s %8s %8s %10s %10s\n' "$name" "$text" "$data" "$bss" \
    "$(stat -L -c %s "$so")" "$(stat -c %s "$tmp/$name")"
done

if [ "$failures" -ne 0 ]; then
  echo "plug-in ELF check ($machine): $failures failure(s)" >&2
  exit 1
fi
echo "plug-in ELF check ($machine): both plug-ins export GetEEPROMLibraryAPIs alone and need liblog and libc alone"
if [ "$machine" = AArch64 ]; then
  echo "plug-in ELF check ($machine): both pass the Android linker's rules (soname, no text relocations, no executable stack, RELRO, vendor libraries)"
fi
