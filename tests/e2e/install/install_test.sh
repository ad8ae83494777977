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
for f in lib/libdravixlld595.so lib/libdravixlld514c.so lib/libdraviximg601.so \
         include/dravix/dravix_driver.h include/dravix/dravix_imgproc.h include/dravix/dravix_codec.h \
         bin/dravix-scan bin/dravix-model-tables bin/dravix-table-writer bin/dravix-paramfile-defaults \
         bin/dravix-ability-demo lib/pkgconfig/dravix.pc lib/cmake/dravix/dravixConfig.cmake; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
# Every plug-in file name a driver's model rows name is a link to the one plug-in.
for alias in libdravixlld595c.so libdravixlld598c.so libdravixlld601c.so; do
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
"$prefix/bin/dravix-model-tables" "$work/tables" 2ac3
"$work/front_end" "$work/tables" "$emulator" 0x2ac3
