#!/bin/sh
# Rebuilds the fictional Testhavn cells in data/charts/testhavn from their
# readable source, and their catalogue. Usage:
#   tools/charts/make-testhavn.sh [build folder]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/charts}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target quillmap-makecells quillmap-chartlist >/dev/null
out="$here/data/charts/testhavn"
"$build/tools/charts/quillmap-makecells" "$here/data/charts/testhavn.txt" "$out"
"$build/tools/chartlist/quillmap-chartlist" "$out" "$out" --dictionary "$here/data/sample/dictionary"
