#!/usr/bin/env bash
# Prints the wall time of each listening and recording test executable and their sum, so a change
# to how those suites wait (a fake clock instead of real sleeps) can be measured before and after.
# Usage: bench/suite_times.sh [BUILD]   (default: build)
set -euo pipefail
BUILD="${1:-build}"
suites=(listening_tests listen_stress_tsan listening_engines_tests recording_tests)
total=0
for s in "${suites[@]}"; do
  exe="$BUILD/tests/$s"
  [[ -x "$exe" ]] || { printf '%-24s not built\n' "$s"; continue; }
  start=$(date +%s.%N)
  if "$exe" >/dev/null 2>&1; then result=passed; else result=FAILED; fi
  end=$(date +%s.%N)
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  total=$(awk -v a="$total" -v b="$secs" 'BEGIN { printf "%.3f", a + b }')
  printf '%-24s %7.2f s  %s\n' "$s" "$secs" "$result"
done
printf '%-24s %7.2f s  (load %s)\n' "total" "$total" "$(cut -d' ' -f1 /proc/loadavg)"
