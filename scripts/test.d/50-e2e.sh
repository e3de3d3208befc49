# The real program under Xvfb, driven through WebKitWebDriver (screenshots in $BUILD/e2e).
source "$ROOT/scripts/lib/stage.sh"
PY=python3
[ -x /usr/bin/python3 ] && PY=/usr/bin/python3  # Debian's, with python3-requests
rc=0
for script in test_shell.py test_slides.py; do
  log=$(mktemp)
  xvfb-run -a -s "-screen 0 2600x900x24" "$PY" "$ROOT/tests/e2e/$script" "$BUILD/src/orvane" "$BUILD/e2e" 2>&1 | tee "$log"
  r=${PIPESTATUS[0]}
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -1)
  if [ -n "$line" ]; then tally "$(cut -d' ' -f1 <<<"$line")" "$(cut -d' ' -f3 <<<"$line")"; else tally 0 1; fi
  rm -f "$log"
  [ "$r" -eq 0 ] || rc=1
done

# The tests written for pytest. The exit test runs the program built with AddressSanitizer and
# UBSan (its own target only, in a folder of its own; ccache keeps later builds short).
ASAN_SHELL="$ROOT/build-asan-shell"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if cmake -S "$ROOT" -B "$ASAN_SHELL" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
     -DORVANE_SANITIZE=address,undefined -DORVANE_BENCH=OFF "${launcher[@]}" >/dev/null &&
   cmake --build "$ASAN_SHELL" -j"${ORVANE_JOBS:-$(nproc)}" --target orvane >/dev/null; then
  export ORVANE_ASAN_PROGRAM="$ASAN_SHELL/src/orvane"
else
  echo "the AddressSanitizer build of the program failed"
  tally 0 1
  rc=1
fi
log=$(mktemp)
ORVANE_PROGRAM="$BUILD/src/orvane" ORVANE_E2E_OUT="$BUILD/e2e" xvfb-run -a -s "-screen 0 2600x900x24" \
  "$PY" -m pytest -q -s -p no:cacheprovider "$ROOT/tests/e2e/test_freeze.py" "$ROOT/tests/e2e/test_exit.py" 2>&1 | tee "$log"
r=${PIPESTATUS[0]}
p=$(grep -oE '[0-9]+ passed' "$log" | tail -1 | cut -d' ' -f1)
f=$(grep -oE '[0-9]+ (failed|error)' "$log" | awk '{s+=$1} END {print s+0}')
tally "${p:-0}" "${f:-0}"
rm -f "$log"
[ "$r" -eq 0 ] || rc=1
exit "$rc"
