# Formatting and the pages' lint, one test: clang-format (the root .clang-format) on the C++
# sources and Prettier (web/.prettierrc) on the pages' TypeScript and CSS. Checks the files changed since the merge base
# with the branch this run is compared against: ORVANE_FORMAT_BASE when set, else origin/main or
# main. When there is none, or HEAD is that branch itself (CI's clone), every tracked file is
# checked. Fix with `clang-format -i FILE` and `cd web && npx prettier --write FILE`. Then, over
# every file, that each folder of src/ includes only headers of the areas its CMake target links
# (scripts/lib/check_includes.py), and the pages' lint, ESLint over the whole of web/.
# clang-tidy (the root .clang-tidy) runs on the changed C++ sources: the .cpp files in that list,
# and the .cpp beside each changed header. Over the whole tree it takes some 17 minutes on two
# cores, so where every file is formatted (no base: CI's clone of main) it checks the files the
# last commit changed (HEAD~1..HEAD) instead, and nothing in a clone without that parent. Its
# compile database is build-tidy/, configured here file by file (build/ compiles each target as one
# unity file) with clang, and never built: the headers it needs that the build writes are written at
# configure time. The fuzz targets are only in build-fuzz/ and are not checked. Fix what it names,
# or, for a false report, put `// NOLINT(check-name): why` on the line.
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

if [ -n "$base" ]; then
  changed_cpp=("${cpp[@]}")
elif git rev-parse -q --verify 'HEAD~1^{commit}' >/dev/null; then
  mapfile -t changed_cpp < <(git diff --name-only --diff-filter=ACMR HEAD~1 HEAD -- "${cpp_globs[@]}" |
    grep -v -e '^third_party/' -e '/node_modules/')
else
  changed_cpp=()
  echo "format: no parent commit in this clone, clang-tidy checks nothing"
fi
tidy=()
for f in "${changed_cpp[@]}"; do
  case "$f" in
    *.cpp) tidy+=("$f") ;;
    *.hpp | *.h) [ -f "${f%.*}.cpp" ] && tidy+=("${f%.*}.cpp") ;;
  esac
done
if [ "${#tidy[@]}" -gt 0 ]; then
  mapfile -t tidy < <(printf '%s\n' "${tidy[@]}" | sort -u)
  tidy_build="$ROOT/build-tidy"
  if ! command -v clang-tidy >/dev/null 2>&1; then
    echo "format: clang-tidy is not installed (bash scripts/setup installs it)" >&2
    status=1
  elif ! mkdir -p "$tidy_build" || ! cmake -S "$ROOT" -B "$tidy_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_UNITY_BUILD=OFF -DORVANE_PCH=OFF \
    -DORVANE_WERROR=OFF >"$tidy_build/configure.log" 2>&1; then
    cat "$tidy_build/configure.log" >&2
    echo "format: configuring build-tidy/ for clang-tidy failed" >&2
    status=1
  else
    # Only the files the database compiles (a new file not yet in a CMakeLists.txt is not).
    mapfile -t tidy < <(python3 -c '
import json, os, sys
known = {os.path.realpath(e["file"]) for e in json.load(open(sys.argv[1]))}
for f in sys.argv[2:]:
    if os.path.realpath(f) in known: print(f)' "$tidy_build/compile_commands.json" "${tidy[@]}")
    echo "format: clang-tidy on ${#tidy[@]} C++ files"
    # One file a job; each file's report is printed whole, not interleaved with another's.
    if ! printf '%s\n' "${tidy[@]}" | xargs -r -P "${ORVANE_JOBS:-$(nproc)}" -I{} bash -c \
      'out=$(clang-tidy -p "$1" --quiet "$2" 2>&1) && exit 0; printf "%s\n" "$out"; exit 1' _ "$tidy_build" {}; then
      echo "format: fix what clang-tidy names above, or NOLINT a false report with the reason" >&2
      status=1
    fi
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
