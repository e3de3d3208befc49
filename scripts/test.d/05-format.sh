# Formatting and the pages' lint, one test: clang-format (the root .clang-format) on the C++
# sources and Prettier (web/.prettierrc) on the pages' TypeScript and CSS. Checks the files changed since the merge base
# with the branch this run is compared against: ORVANE_FORMAT_BASE when set, else origin/main or
# main. When there is none, or HEAD is that branch itself (CI's clone), every tracked file is
# checked. Fix with `clang-format -i FILE` and `cd web && npx prettier --write FILE`. Then, over
# every file, that each folder of src/ includes only headers of the areas its CMake target links
# (scripts/lib/check_includes.py), and the pages' lint, ESLint over the whole of web/.
# clang-tidy (the root .clang-tidy) runs last, over the whole tree rather than the changed files: a
# file this change left alone still fails through a header it includes, a check added to
# .clang-tidy or a new compiler, and only a run over every file sees that. scripts/lib/tidy.py
# checks every source of src/, tests/, bench/, tools/ and quelt-core/ that build-tidy/'s compile
# database compiles, ORVANE_JOBS at a time, and keeps each pass in ~/.cache/orvane-tidy, keyed on
# the contents of every file the source's compilation reads (listed by clang++ -M), its compile
# command, .clang-tidy, and clang-tidy's version and arguments; a failure is never kept. With an
# empty cache the 189 files took 15.5 minutes on two cores (1,610 CPU-seconds); with a full one,
# 40 s (clang++ -M over every file), and a change costs only the sources it can have touched (a
# header: those that include it). scripts/lib/tidy_test.py, run first, holds the cache to that.
# It runs here, after the quick checks, rather than beside a later stage's waits: the fuzz
# targets already fill the cores for their fixed time, and the end-to-end tests' waits are for a
# program that must get the CPU the moment it wakes. build-tidy/ is configured here file by file
# (build/ compiles each target as one unity file) with clang, and never built: the headers it
# needs that the build writes are written at configure time. The fuzz targets are only in
# build-fuzz/ and are not checked. Fix what it names, or, for a false report, put
# `// NOLINT(check-name): why` on the line.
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

mapfile -t cpp < <(list '*.cpp' '*.hpp' '*.h' '*.cc' '*.c' | grep -v -e '^third_party/' -e '/node_modules/')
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
# clang-tidy over the whole tree (see the note at the top).
echo "format: clang-tidy over the tree, its cache tested first"
tidy_build="$ROOT/build-tidy"
if ! command -v clang-tidy >/dev/null 2>&1; then
  echo "format: clang-tidy is not installed (bash scripts/setup installs it)" >&2
  status=1
elif ! python3 scripts/lib/tidy_test.py; then
  # A cache that keeps a stale pass would make the run over the tree prove nothing.
  echo "format: scripts/lib/tidy.py keeps a result it should not (scripts/lib/tidy_test.py above)" >&2
  status=1
elif ! mkdir -p "$tidy_build" || ! cmake -S "$ROOT" -B "$tidy_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_UNITY_BUILD=OFF -DORVANE_PCH=OFF \
  -DORVANE_WERROR=OFF >"$tidy_build/configure.log" 2>&1; then
  cat "$tidy_build/configure.log" >&2
  echo "format: configuring build-tidy/ for clang-tidy failed" >&2
  status=1
elif ! python3 scripts/lib/tidy.py --jobs "${ORVANE_JOBS:-$(nproc)}" "$ROOT" "$tidy_build"; then
  echo "format: fix what clang-tidy names above, or NOLINT a false report with the reason" >&2
  status=1
fi
exit "$status"
