#!/usr/bin/env bash
# Figures of the scripture engine: engine build time and memory, parser throughput on the
# sermon texts, latency per transcript piece, the live lookup per piece; then the throughput
# of the JavaScript parser bible-passage-reference-parser on the same text, and the ratio.
# Env: ROOT (repo root), BUILD (build dir, default $ROOT/build; built here if needed).
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
BUILD="${BUILD:-$ROOT/build}"
DATA="$ROOT/quelt-core/bench/data"
NODE_DIR="$ROOT/bench/node"

if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DORVANE_SHELL=OFF -DORVANE_BENCH=ON
fi
cmake --build "$BUILD" -j3 --target quelt_scripture_bench

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
QUELT_BENCH_DATA="$DATA" "$BUILD/quelt-core/quelt_scripture_bench" \
  --benchmark_out="$out" --benchmark_out_format=json --benchmark_counters_tabular=true

js=""
if command -v node >/dev/null 2>&1; then
  if [[ ! -d "$NODE_DIR/node_modules" ]]; then
    (cd "$NODE_DIR" && npm ci --no-audit --no-fund --silent)
  fi
  js="$(node "$NODE_DIR/reference_parser.mjs" "$DATA"/*.txt)"
else
  echo "node not found: the comparison with the JavaScript parser is left out" >&2
fi

python3 - "$out" "$js" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def get(name): return runs.get(name, {})
load = get("BM_EngineLoad/iterations:5")
parse = get("BM_ParseRefsSermons")
print()
print("== scripture engine")
if load:
    print(f"engine load (all built-in texts): {load['real_time']:.1f} ms   (target < 150 ms)")
    print(f"  texts {load['texts_MB']:.1f} MB, heap held {load['heap_MB']:.1f} MB "
          f"= {load['heap_per_text_byte']:.2f} x texts (target < 2 x), peak RSS growth {load['peak_rss_delta_MB']:.1f} MB")
ours = parse.get("bytes_per_second", 0)
if parse:
    print(f"parse_refs on the sermons: {ours/1e6:.1f} MB/s ({int(parse['refs'])} references)")
for words in (20, 60):
    for kind, label in ((0, "parse_refs"), (1, "lookup")):
        b = get(f"BM_Piece/words:{words}/lookup:{kind}")
        if b:
            print(f"{label} per {words}-word piece: {b['real_time']:.2f} us" + ("   (target < 20 us)" if words == 20 and kind == 0 else ""))
    b = get(f"BM_LivePiece/words:{words}")
    if b:
        print(f"live lookup per {words}-word piece: {b['real_time']:.2f} us")
if sys.argv[2]:
    js = json.loads(sys.argv[2])
    print(f"bible-passage-reference-parser (node): {js['bytes_per_second']/1e6:.2f} MB/s ({js['references']} references)")
    if js["bytes_per_second"] > 0:
        print(f"ratio: ours is {ours/js['bytes_per_second']:.0f} x faster (target >= 10 x)")
PY
