# The pages' own tests (Vitest).
source "$ROOT/scripts/lib/stage.sh"
cd "$ROOT/web" || exit 1
log=$(mktemp)
npx vitest run --reporter=default 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
line=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^ +Tests +' | tail -1)
p=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
f=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
if [ -n "$line" ]; then tally "${p:-0}" "${f:-0}"; fi
rm -f "$log"
exit "$rc"
