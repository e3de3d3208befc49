# The real program under Xvfb, driven through WebKitWebDriver (screenshots in $BUILD/e2e).
source "$ROOT/scripts/lib/stage.sh"
log=$(mktemp)
xvfb-run -a -s "-screen 0 2600x900x24" python3 "$ROOT/tests/e2e/test_shell.py" "$BUILD/src/orvane" "$BUILD/e2e" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -1)
if [ -n "$line" ]; then tally "$(cut -d' ' -f1 <<<"$line")" "$(cut -d' ' -f3 <<<"$line")"; fi
rm -f "$log"
exit "$rc"
