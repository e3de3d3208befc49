#!/usr/bin/env bash
# ThreadSanitizer stage: a separate build of the tree with -fsanitize=thread, then every test
# labelled tsan. Needs no service. Env: ROOT (repo root); BUILD (main build) is not used.
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
B="$ROOT/build-tsan"

# Warnings are held to -Werror by the main build; here GCC adds -Wtsan notes about fences in
# library headers (asio), which are no fault of ours.
cmake -S "$ROOT" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_SANITIZE=thread -DORVANE_SHELL=OFF -DORVANE_BENCH=OFF -DORVANE_WERROR=OFF
cmake --build "$B" -j3

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
ctest --test-dir "$B" -L tsan --no-tests=error --output-on-failure
