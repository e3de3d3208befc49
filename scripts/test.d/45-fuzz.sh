#!/usr/bin/env bash
# Fuzz stage: builds the scripture engine's libFuzzer targets with clang (address and
# undefined-behaviour sanitizers) in build-fuzz and runs each for a bounded time. Fails on any
# crash, leak, timeout, memory blow-up or broken invariant (a reference outside its
# translation). Needs no service. Env: ROOT (repo root); ORVANE_FUZZ_SECONDS, the time for each
# target (default 60).
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
source "$ROOT/scripts/lib/stage.sh"
B="$ROOT/build-fuzz"
SECONDS_EACH="${ORVANE_FUZZ_SECONDS:-60}"

cmake -S "$ROOT" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVANE_FUZZ=ON -DORVANE_SHELL=OFF -DORVANE_BENCH=OFF -DORVANE_WERROR=OFF "${LAUNCHER[@]}"
cmake --build "$B" -j"${ORVANE_JOBS:-$(nproc)}" --target quelt_fuzz_refs quelt_fuzz_translation

status=0
for name in refs translation; do
  work="$B/fuzz-corpus/$name"       # new inputs go here; the committed seeds stay as they are
  artifacts="$B/fuzz-artifacts/$name/"
  mkdir -p "$work" "$artifacts"
  echo "== fuzzing $name for ${SECONDS_EACH}s"
  if ! "$B/quelt-core/quelt_fuzz_$name" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=20 \
      -max_len=8192 -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$work" "$ROOT/quelt-core/fuzz/corpus/$name"; then
    echo "fuzz target $name failed; reproducer in $artifacts" >&2
    status=1
  fi
done
exit $status
