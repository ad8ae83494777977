#!/usr/bin/env bash
# The main job of `make scan`, run from the build folder given as $1.
set -euo pipefail
build=${1:-build}
if [ -x "$build/bin/dravix-scan" ]; then
  exec "$build/bin/dravix-scan" "${@:2}"
fi
if [ -x "$build/bin/dravix-ability-demo" ]; then
  exec "$build/bin/dravix-ability-demo" "$build/lib" "${@:2}"
fi
if [ -x "$build/bin/dravix-table-demo" ]; then
  exec "$build/bin/dravix-table-demo" "${@:2}"
fi
echo "nothing to run yet: the demo programs are not built" >&2
exit 1
