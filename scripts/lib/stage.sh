# Helpers for scripts/test and its stages in scripts/test.d: `tally PASSED FAILED` adds to the
# closing count of scripts/test; `run_ctest ARGS...` runs ctest on $BUILD and tallies its totals;
# "${LAUNCHER[@]}" goes on every cmake configure line so that every build goes through ccache.

# ccache keeps its cache in ~/.cache/ccache, kept between runs on one machine. Paths under the
# repository are hashed relative to it and the build folder is left out of the hash, so a clone in
# another folder (CI's) hits what a developer's build left; debug info then names the first folder.
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
else
  # A build folder configured with ccache earlier would otherwise keep asking for it.
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
fi

tally() {
  if [ -n "${ORVANE_TALLY:-}" ]; then echo "$1 $2" >> "$ORVANE_TALLY"; fi
}

# Usage: run_ctest [--build DIR] ctest-arguments...
run_ctest() {
  local dir="$BUILD"
  if [ "${1:-}" = "--build" ]; then dir="$2"; shift 2; fi
  local log
  log=$(mktemp)
  # Two tests a core: many of them spend their time waiting on a loopback server, a child process
  # or a timer, which on two cores left a third of the time idle. A stage may pass its own -j.
  ctest --test-dir "$dir" --output-on-failure -j$((2 * ${ORVANE_JOBS:-$(nproc)})) "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  if [ -n "$line" ]; then
    local failed total
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    tally $((total - failed)) "$failed"
  elif [ "$rc" -ne 0 ]; then
    tally 0 1
  fi
  rm -f "$log"
  return "$rc"
}

# The AddressSanitizer tree, build-asan: AddressSanitizer and UndefinedBehaviorSanitizer, with the
# shell, without the benchmarks. One tree serves two stages: 20-asan runs the suites labelled core
# in it and builds the program there too, which 50-e2e's exit test runs. -O0: the sanitized build
# is the longest part of a run on a small machine, and unoptimised it compiles in about half the
# time of -O1, while its suites still take only minutes. Its pages are the main build's ($BUILD,
# brought up to date first): the same files whatever the compiler's flags.
ASAN_TREE="$ROOT/build-asan"
configure_asan() {
  cmake -S "$ROOT" -B "$ASAN_TREE" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1" -DORVANE_SANITIZE=address,undefined -DORVANE_SHELL=ON -DORVANE_BENCH=OFF \
    -DORVANE_PAGES_FROM="$BUILD" "${LAUNCHER[@]}" >/dev/null
}

# Usage: test_targets DIR ctest-selection...   The targets whose executables run the tests that
# the selection (e.g. -L core) picks in the built tree DIR, one a line: the programs built in DIR
# (a test may run a script instead). A suite's tests are only known once it is built, so DIR is a
# tree where every suite is (the main build).
test_targets() {
  local dir="$1"
  shift
  ctest --test-dir "$dir" -N --show-only=json-v1 "$@" | python3 -c '
import json, os, sys
tree = os.path.realpath(sys.argv[1]) + "/"
names = {os.path.basename(t["command"][0]) for t in json.load(sys.stdin)["tests"]
         if t.get("command") and os.path.realpath(t["command"][0]).startswith(tree)}
print("\n".join(sorted(names)))' "$dir"
}

# Usage: test_names DIR ctest-selection...   The names of the tests the selection picks, sorted.
test_names() {
  local dir="$1"
  shift
  ctest --test-dir "$dir" -N --show-only=json-v1 "$@" |
    python3 -c 'import json, sys; print("\n".join(sorted(t["name"] for t in json.load(sys.stdin)["tests"])))'
}
