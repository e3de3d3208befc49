# ThreadSanitizer stage: a separate build of only the tests labelled tsan (targets named *_tsan),
# run with -fsanitize=thread. Needs no service.
source "$ROOT/scripts/lib/stage.sh"
B="$ROOT/build-tsan"
JOBS="${ORVANE_JOBS:-$(nproc)}"

# Warnings are held to -Werror by the main build; here GCC adds -Wtsan notes about fences in
# library headers (asio), which are no fault of ours. -O1 keeps the build short on small machines.
cmake -S "$ROOT" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DORVANE_SANITIZE=thread -DORVANE_SHELL=OFF -DORVANE_BENCH=OFF -DORVANE_WERROR=OFF "${LAUNCHER[@]}" >/dev/null || exit 1
mapfile -t targets < <(ninja -C "$B" -t targets all | sed -n 's/^\([A-Za-z0-9_]*_tsan\): .*/\1/p' | sort -u)
[ "${#targets[@]}" -gt 0 ] || { echo "no tsan targets"; exit 1; }
cmake --build "$B" -j"$JOBS" --target "${targets[@]}" || exit 1

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# One test a core: the stress tests keep every core busy themselves.
run_ctest --build "$B" -L tsan -j"$JOBS" --no-tests=error
