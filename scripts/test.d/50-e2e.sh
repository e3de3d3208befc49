# The real program under Xvfb: the pytest files of tests/e2e, some driven through WebKitWebDriver
# (screenshots and WebDriver logs in $BUILD/e2e). Each test gets its data folder and session bus
# from the fixtures in tests/e2e/conftest.py; the totals are pytest's. The output window's tests
# (test_displays.py) run on two real displays instead: their fixture starts an Xorg server with the
# dummy driver, two monitors and openbox beside the Xvfb screen, and stops it after them.
source "$ROOT/scripts/lib/stage.sh"
PY=python3
[ -x /usr/bin/python3 ] && PY=/usr/bin/python3  # Debian's, with python3-pytest and python3-requests

# The exit test runs the program built with AddressSanitizer and UBSan, from the tree 20-asan
# builds: after that stage ninja finds nothing left to do; run alone, this stage builds it.
if configure_asan &&
   cmake --build "$ASAN_TREE" -j"${ORVANE_JOBS:-$(nproc)}" --target orvane >/dev/null; then
  export ORVANE_ASAN_PROGRAM="$ASAN_TREE/src/orvane"
else
  echo "the AddressSanitizer build of the program failed"
  tally 0 1
  failed_build=1
fi

log=$(mktemp)
# xvfb-run picks the first display number without a lock file and moves on when its server cannot
# take it. -noreset: a server that resets once its last client has gone drops whoever connects
# meanwhile (the conftest also keeps a client on it). The server's own output goes to xvfb.log,
# which the tests' messages quote when they cannot open the display.
mkdir -p "$BUILD/e2e"
: > "$BUILD/e2e/xvfb.log"
# shellcheck disable=SC2086  # ORVANE_PYTEST_ARGS is a list of words (-k, -x, ...)
ORVANE_PROGRAM="$BUILD/src/orvane" ORVANE_E2E_OUT="$BUILD/e2e" ORVANE_E2E_XVFB_LOG="$BUILD/e2e/xvfb.log" \
  xvfb-run -a -e "$BUILD/e2e/xvfb.log" -s "-noreset -screen 0 2600x900x24" "$PY" -m pytest -p no:cacheprovider -rfE -s "$ROOT/tests/e2e" \
  --program "$BUILD/src/orvane" --shots "$BUILD/e2e" ${ORVANE_PYTEST_ARGS:-} 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
# The closing line, e.g. "==== 3 failed, 40 passed, 1 error in 61.2s ====".
line=$(grep -E '[0-9]+ (passed|failed|errors?|skipped|deselected|xfailed|xpassed|warnings?)(, [0-9]+ [a-z]+)* in [0-9.]+s' "$log" | tail -1)
rm -f "$log"
count() { grep -oE "[0-9]+ $1" <<<"$line" | grep -oE '^[0-9]+' || echo 0; }
passed=$(count passed)
failed=$(( $(count failed) + $(count 'errors?') ))
if [ "$rc" -eq 5 ]; then
  echo "e2e: pytest collected no tests"
  tally 0 1
  exit 1
fi
if [ -n "$line" ] && [ $((passed + failed)) -gt 0 ]; then
  tally "$passed" "$failed"
else
  tally 0 1
  [ "$rc" -ne 0 ] || rc=1
fi
[ -z "${failed_build:-}" ] || rc=1
exit "$rc"
