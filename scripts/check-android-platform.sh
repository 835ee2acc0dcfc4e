#!/usr/bin/env bash
# Compiles the Android variant of the platform services (platform/android/),
# which only a device build would otherwise compile, against a minimal
# stand-in for the platform's property header: the declaration of
# property_get and PROPERTY_VALUE_MAX as the platform gives them. A typo or a
# signature that drifted from the platform's then shows here, not on a
# device build. Compiles with the plug-ins' flags, natively and for aarch64
# when the cross compiler is there, and lists what the object needs from the
# platform.
#
#   bash scripts/check-android-platform.sh
set -euo pipefail
cd "$(dirname "$0")/.."

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The platform's property interface, reduced to what the plug-ins use: a
# C function, and the value buffer size that platform_services.h mirrors.
mkdir -p "$tmp/include/cutils"
cat >"$tmp/include/cutils/properties.h" <<'HEADER'
#pragma once
#ifdef __cplusplus
extern "C" {
#endif
#define PROPERTY_VALUE_MAX 92
int property_get(const char *key, char *value, const char *default_value);
#ifdef __cplusplus
}
#endif
HEADER

# The flags of cmake/ZubCalPlugin.cmake.
flags=(-std=c++17 -Wall -Wextra -Werror -fno-exceptions -fno-rtti -fvisibility=hidden
  -fvisibility-inlines-hidden -ffunction-sections -fdata-sections -ffp-contract=off -fPIC
  -O2 -Iinclude -Iplatform -isystem "$tmp/include")

compilers=(c++)
if command -v aarch64-linux-gnu-g++ >/dev/null; then compilers+=(aarch64-linux-gnu-g++); fi
if command -v clang++ >/dev/null; then compilers+=(clang++); fi

for cxx in "${compilers[@]}"; do
  object=$tmp/platform_android.$cxx.o
  "$cxx" "${flags[@]}" -c platform/android/platform_android.cpp -o "$object"
  # What the object takes from the platform: its property store and libc.
  undefined=$(nm -u "$object" | awk '{ print $2 }' | sed 's/@.*//' | sort -u | tr '\n' ' ')
  echo "$cxx: platform/android/platform_android.cpp compiles; needs: $undefined"
  case " $undefined " in
    *" property_get "*) ;;
    *)
      echo "$cxx: the Android variant does not call property_get" >&2
      exit 1
      ;;
  esac
done
