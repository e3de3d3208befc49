# Helpers for the stages in scripts/test.d: `tally PASSED FAILED` adds to the closing count of
# scripts/test; `run_ctest ARGS...` runs ctest on $BUILD and tallies its totals.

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
