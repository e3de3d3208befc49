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
  ctest --test-dir "$dir" --output-on-failure -j"${ORVANE_JOBS:-$(nproc)}" "$@" 2>&1 | tee "$log"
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
