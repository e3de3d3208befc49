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
# -noreset: the benchmarks start the program again and again, and a server that resets once its
# last client has gone drops a program that connects while it resets.
xvfb-run -a -s "-noreset -screen 0 2600x900x24" "$PY" "$ROOT/bench/roundtrip.py" "$BUILD/src/orvane"
echo "=== a whole Bible imported through the Bibles page"
xvfb-run -a -s "-noreset -screen 0 2600x900x24" "$PY" "$ROOT/bench/bible_import.py" "$BUILD/src/orvane"
echo "=== the console's freeze and the output window's command wait while a Bible file imports"
xvfb-run -a -s "-noreset -screen 0 2600x900x24" "$PY" "$ROOT/bench/bible_import_freeze.py" "$BUILD/src/orvane"
echo "=== live verses while the first-run setup downloads at loopback speed"
xvfb-run -a -s "-noreset -screen 0 2600x900x24" "$PY" "$ROOT/bench/setup_downloads.py" "$BUILD/src/orvane" --minutes 12 --speed 4
echo "=== voice steps, verse index load and scan (in the console web view)"
xvfb-run -a -s "-noreset -screen 0 2600x900x24" "$PY" "$ROOT/bench/voice_quotes.py" "$BUILD/src/orvane"
echo "=== sermon notes per final line and the AI summary's prompt from two hours"
(cd "$ROOT/web" && npx vite-node ../bench/sermon_notes.ts)
echo "=== live verses while listening with the AI summary on and a request running"
xvfb-run -a -s "-noreset -screen 0 2600x900x24" "$PY" "$ROOT/bench/live_replay.py" "$BUILD/src/orvane" --minutes 20 --speed 4 --ai --ai-delay 100
echo "=== the Service page: → to the output, a long reading's slides, a keystroke in a title"
xvfb-run -a -s "-noreset -screen 0 2600x900x24" "$PY" "$ROOT/bench/service_bench.py" --program "$BUILD/src/orvane"
echo "=== the console's longest freeze over huge song files (imported, added to a service, shown)"
xvfb-run -a -s "-noreset -screen 0 2600x900x24" "$PY" "$ROOT/bench/song_freeze.py" --program "$BUILD/src/orvane"
