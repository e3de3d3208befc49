# The core suites again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
source "$ROOT/scripts/lib/stage.sh"
ASAN_BUILD="$ROOT/build-asan"
cmake -S "$ROOT" -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DORVANE_SANITIZE=address,undefined -DORVANE_SHELL=OFF -DORVANE_BENCH=OFF "${LAUNCHER[@]}" >/dev/null || exit 1
cmake --build "$ASAN_BUILD" -j"${ORVANE_JOBS:-$(nproc)}" || exit 1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
run_ctest --build "$ASAN_BUILD" -L core
