# The core suites again, built with AddressSanitizer and UndefinedBehaviorSanitizer. Only what is
# run is built in build-asan: the executables of the tests labelled core (as the main build's
# ctest lists them) and the program, whose sanitized build 50-e2e's exit test runs.
source "$ROOT/scripts/lib/stage.sh"
configure_asan || exit 1
mapfile -t targets < <(test_targets "$BUILD" -L core)
[ "${#targets[@]}" -gt 0 ] || { echo "asan: the main build lists no core tests"; exit 1; }
cmake --build "$ASAN_TREE" -j"${ORVANE_JOBS:-$(nproc)}" --target "${targets[@]}" orvane || exit 1
# Every core test of the main build must be here: a suite left unbuilt would drop out silently.
missing=$(comm -23 <(test_names "$BUILD" -L core) <(test_names "$ASAN_TREE" -L core))
if [ -n "$missing" ]; then
  echo "asan: core tests missing from $ASAN_TREE:"
  echo "$missing"
  exit 1
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
run_ctest --build "$ASAN_TREE" -L core
