# The real program under Xvfb, driven through WebKitWebDriver (screenshots in $BUILD/e2e).
source "$ROOT/scripts/lib/stage.sh"
log=$(mktemp)
PY=python3
[ -x /usr/bin/python3 ] && PY=/usr/bin/python3  # Debian's, with python3-requests
xvfb-run -a -s "-screen 0 2600x900x24" "$PY" "$ROOT/tests/e2e/test_shell.py" "$BUILD/src/orvane" "$BUILD/e2e" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -1)
if [ -n "$line" ]; then tally "$(cut -d' ' -f1 <<<"$line")" "$(cut -d' ' -f3 <<<"$line")"; fi
rm -f "$log"
exit "$rc"
