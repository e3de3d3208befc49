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
exit "$rc"
