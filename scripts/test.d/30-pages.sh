# The pages: the TypeScript type check, the stock catalog check, then their own tests (Vitest).
source "$ROOT/scripts/lib/stage.sh"
cd "$ROOT/web" || exit 1
if npx tsc --noEmit; then tally 1 0; else tally 0 1; typecheck_failed=1; fi
# The shipped stock background catalog is well formed (its rows are still to be filled in).
if npx vite-node ../tools/check_stock_catalog.ts public/backgrounds/manifest.json; then tally 1 0; else tally 0 1; catalog_failed=1; fi
log=$(mktemp)
npx vitest run --reporter=default 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
line=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^ +Tests +' | tail -1)
p=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
f=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
if [ -n "$line" ]; then tally "${p:-0}" "${f:-0}"; elif [ "$rc" -ne 0 ]; then tally 0 1; fi
rm -f "$log"
[ -z "${typecheck_failed:-}" ] || exit 1
[ -z "${catalog_failed:-}" ] || exit 1
exit "$rc"
