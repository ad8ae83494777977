#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, checks the tree's shape, then builds
# and runs a C11 front end against the installed tree only (pkg-config for its flags).
# usage: install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER "C_FLAGS" EMULATOR_LIBRARY
set -euo pipefail
build=$1 src=$2 cc=$3 cflags=$4 emulator=$5
prefix=$(mktemp -d /tmp/dravix-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install test: $*" >&2; exit 1; }
for f in lib/libdravixlld595.so lib/libdravixlld547.so lib/libdravixlld514.so lib/libdravixlld526.so \
         lib/libdravixlld514c.so lib/libdraviximg601.so lib/libdraviximg568.so lib/libdraviximg541.so \
         lib/libdraviximg508.so lib/libdraviximg526.so \
         include/dravix/dravix_driver.h include/dravix/dravix_imgproc.h include/dravix/dravix_codec.h \
         bin/dravix-scan bin/dravix-model-tables bin/dravix-table-writer bin/dravix-paramfile-defaults \
         bin/dravix-ability-demo lib/pkgconfig/dravix.pc lib/cmake/dravix/dravixConfig.cmake; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
# Every plug-in file name a driver's model rows name is a link to the one plug-in.
for alias in libdravixlld595c.so libdravixlld598c.so libdravixlld601c.so libdravixlld568c.so \
             libdravixlld547c.so libdravixlld523c.so libdravixlld508c.so; do
  [ -L "$prefix/lib/$alias" ] || fail "plug-in name $alias is not a link"
  [ "$(readlink -f "$prefix/lib/$alias")" = "$(readlink -f "$prefix/lib/libdravixlld514c.so")" ] ||
    fail "$alias does not lead to the plug-in"
done

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
driverdir=$(pkg-config --variable=driverdir dravix)
[ "$(readlink -f "$driverdir")" = "$(readlink -f "$prefix/lib")" ] || fail "driverdir is $driverdir"
work="$prefix/work"
mkdir -p "$work/tables"
# shellcheck disable=SC2086
"$cc" $cflags -std=c11 -pedantic -Wall -Wextra -Werror $(pkg-config --cflags dravix) \
  -DDRAVIX_DRIVER_DIR="\"$driverdir\"" "$src/tests/e2e/install/front_end.c" -o "$work/front_end" \
  $(pkg-config --libs dravix)
"$prefix/bin/dravix-model-tables" "$work/tables"
# A model of each driver that reads table files (568 is built for x86-64 only).
for driver_product in libdravixlld595:0x2ac3 libdravixlld568:0x2aae libdravixlld547:0x2a9f \
                      libdravixlld514:0x2a8a; do
  driver=${driver_product%%:*}
  [ -e "$prefix/lib/$driver.so" ] || [ "$driver" != libdravixlld595 ] || fail "missing $driver.so"
  [ -e "$prefix/lib/$driver.so" ] || continue
  "$work/front_end" "$work/tables" "$emulator" "${driver_product##*:}" "$driver"
done

# The installed tools explain themselves and find the installed libraries on their own.
for tool in dravix-scan dravix-ability-demo dravix-model-tables dravix-table-writer dravix-paramfile-defaults; do
  "$prefix/bin/$tool" --help | grep -q usage || fail "$tool --help shows no usage"
done
"$prefix/bin/dravix-ability-demo" > "$work/abilities" || fail "dravix-ability-demo failed on the install"
for driver in libdravixlld595 libdravixlld547 libdravixlld514; do
  grep -q "Ability records of $driver" "$work/abilities" || fail "dravix-ability-demo did not show $driver"
done
"$prefix/bin/dravix-paramfile-defaults" "$work/missing" 2> "$work/err" && fail "writing into a missing folder succeeded"
grep -q "cannot write $work/missing/" "$work/err" || fail "dravix-paramfile-defaults did not say what failed"
"$prefix/bin/dravix-scan" --product 0x2a8a --raw --dpi 75 --area 0,0,1,1 --out "$work/scan.pnm" > /dev/null ||
  fail "dravix-scan from the install failed"
