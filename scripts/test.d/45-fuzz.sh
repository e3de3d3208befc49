#!/usr/bin/env bash
# Fuzz stage: builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) in build-fuzz and runs each for a bounded time: the scripture engine's (reference
# parser, translation readers) and those over what other computers hand us (service import, the
# document store's reader). Fails on any crash, leak, timeout, memory blow-up or broken invariant
# (a reference outside its translation, an import that leaves files behind). Needs no service.
# Env: ROOT (repo root); ORVANE_FUZZ_SECONDS, the time for each target (default 60).
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
source "$ROOT/scripts/lib/stage.sh"
B="$ROOT/build-fuzz"
SECONDS_EACH="${ORVANE_FUZZ_SECONDS:-60}"

# Line tables are all a crash report needs (-g1): the code is the build type's, compiled sooner.
cmake -S "$ROOT" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVANE_FUZZ=ON -DORVANE_SHELL=OFF -DORVANE_BENCH=OFF -DORVANE_WERROR=OFF "${LAUNCHER[@]}"
cmake --build "$B" -j"${ORVANE_JOBS:-$(nproc)}" --target quelt_fuzz_refs quelt_fuzz_translation \
  orvane_fuzz_bundle_import orvane_fuzz_docstore

# Each target: its program and its committed seeds.
declare -A program=(
  [refs]="$B/quelt-core/quelt_fuzz_refs" [translation]="$B/quelt-core/quelt_fuzz_translation"
  [bundle_import]="$B/fuzz/orvane_fuzz_bundle_import" [docstore]="$B/fuzz/orvane_fuzz_docstore")
declare -A seeds=(
  [refs]="$ROOT/quelt-core/fuzz/corpus/refs" [translation]="$ROOT/quelt-core/fuzz/corpus/translation"
  [bundle_import]="$ROOT/tests/fuzz/corpus/bundle_import" [docstore]="$ROOT/tests/fuzz/corpus/docstore")
names=(refs translation bundle_import docstore)

# The targets fuzz side by side (each is one process on one core), each for its full time; their
# output is printed one after the other once all have ended.
fuzz() {
  local name="$1"
  local work="$B/fuzz-corpus/$name"       # new inputs go here; the committed seeds stay as they are
  local artifacts="$B/fuzz-artifacts/$name/"
  mkdir -p "$work" "$artifacts"
  echo "== fuzzing $name for ${SECONDS_EACH}s"
  if ! "${program[$name]}" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=20 \
      -max_len=8192 -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$work" "${seeds[$name]}"; then
    echo "fuzz target $name failed; reproducer in $artifacts" >&2
    return 1
  fi
}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
for name in "${names[@]}"; do
  fuzz "$name" > "$logs/$name" 2>&1 &
  pids+=("$!")
done
status=0
for i in "${!pids[@]}"; do wait "${pids[$i]}" || status=1; done
for name in "${names[@]}"; do cat "$logs/$name"; done
exit $status
