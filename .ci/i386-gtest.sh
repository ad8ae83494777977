#!/usr/bin/env bash
# Builds GoogleTest from the sources Debian ships with libgtest-dev as a 32-bit library,
# so the i386 configuration can build and run the same tests.
set -euo pipefail
deps=${1:-build-i386-deps}
[ -f "$deps/install/lib/libgtest.a" ] && exit 0
cmake -S /usr/src/googletest -B "$deps/googletest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_INSTALL_PREFIX="$PWD/$deps/install" >/dev/null
cmake --build "$deps/googletest" -j "$(nproc)" >/dev/null
cmake --install "$deps/googletest" >/dev/null
