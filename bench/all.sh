#!/usr/bin/env bash
# Prints every benchmark figure of the project: the Google Benchmark programs of the core and of
# the scripture engine, the scripture figures beside the JavaScript reference parser, and the
# page-to-core round trip of the real program under Xvfb. Env: BUILD (default build/).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="${BUILD:-$ROOT/build}"
export ROOT BUILD
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DORVANE_BENCH=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

for b in "$BUILD"/bench/*_bench "$BUILD"/quelt-core/quelt_import_bench "$BUILD"/quelt-core/quelt_translation_file_bench; do
  [ -x "$b" ] || continue
  echo "=== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
echo "=== scripture (with the JavaScript parser beside it)"
bash "$ROOT/bench/scripture.sh"
echo "=== listening and recording suites (wall time)"
bash "$ROOT/bench/suite_times.sh" "$BUILD"
echo "=== page round trip"
PY=python3
[ -x /usr/bin/python3 ] && PY=/usr/bin/python3
xvfb-run -a -s "-screen 0 2600x900x24" "$PY" "$ROOT/bench/roundtrip.py" "$BUILD/src/orvane"
