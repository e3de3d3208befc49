# Formatting and the pages' lint, one test: clang-format (the root .clang-format) on the C++
# sources and Prettier (web/.prettierrc) on the pages' TypeScript and CSS. Checks the files changed since the merge base
# with the branch this run is compared against: ORVANE_FORMAT_BASE when set, else origin/main or
# main. When there is none, or HEAD is that branch itself (CI's clone), every tracked file is
# checked. Fix with `clang-format -i FILE` and `cd web && npx prettier --write FILE`. Then, over
# every file, that each folder of src/ includes only headers of the areas its CMake target links
# (scripts/lib/check_includes.py), and the pages' lint, ESLint over the whole of web/.
source "$ROOT/scripts/lib/stage.sh"
cd "$ROOT" || exit 1

base=""
if [ -n "${ORVANE_FORMAT_BASE:-}" ]; then
  if ! base=$(git merge-base HEAD "$ORVANE_FORMAT_BASE"); then
    echo "format: no merge base with $ORVANE_FORMAT_BASE" >&2
    exit 1
  fi
else
  for ref in origin/main main; do
    if git rev-parse --verify -q "$ref^{commit}" >/dev/null && base=$(git merge-base HEAD "$ref" 2>/dev/null); then
      break
    fi
    base=""
  done
fi
[ "$base" = "$(git rev-parse HEAD)" ] && [ -z "${ORVANE_FORMAT_BASE:-}" ] && base=""

if [ -n "$base" ]; then
  echo "format: files changed since $(git rev-parse --short "$base")"
  # Committed and uncommitted changes, and new files not yet added.
  list() {
    { git diff --name-only --diff-filter=ACMR "$base" -- "$@"; git ls-files --others --exclude-standard -- "$@"; } | sort -u
  }
else
  echo "format: every tracked file"
  list() { git ls-files -- "$@"; }
fi

cpp_globs=('*.cpp' '*.hpp' '*.h' '*.cc' '*.c')
mapfile -t cpp < <(list "${cpp_globs[@]}" | grep -v -e '^third_party/' -e '/node_modules/')
mapfile -t web < <(list 'web/*.ts' 'web/*.tsx' 'web/*.css' | grep -v '/node_modules/')

status=0
if [ "${#cpp[@]}" -gt 0 ]; then
  echo "format: clang-format on ${#cpp[@]} C++ files"
  if ! clang-format --dry-run --Werror "${cpp[@]}"; then
    echo "format: run clang-format -i on the files above" >&2
    status=1
  fi
fi
if [ "${#web[@]}" -gt 0 ]; then
  echo "format: prettier on ${#web[@]} page files"
  # Prettier takes paths relative to web/, where its settings and its pinned version live.
  if ! (cd web && npx --no-install prettier --check "${web[@]#web/}"); then
    echo "format: run npx prettier --write on the files above (in web/)" >&2
    status=1
  fi
fi
echo "format: includes of the areas"
if ! python3 scripts/lib/check_includes.py "$ROOT"; then
  echo "format: link the area in the folder's CMakeLists.txt, or include what it links" >&2
  status=1
fi
# The pages' lint (web/eslint.config.js: no import cycle, the hooks rules, the layers' imports and
# the console's rooms, and with the types no floating promise and no unused variable or export) on
# every page file, changed or not: a cycle or an unused export can come of files this change left alone.
echo "format: eslint on the pages"
if ! (cd web && npx --no-install eslint --max-warnings 0 .); then
  echo "format: fix what eslint names above (in web/: npx eslint .)" >&2
  status=1
fi
exit "$status"
