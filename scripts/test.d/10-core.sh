# The GoogleTest suites that need no outside service.
source "$ROOT/scripts/lib/stage.sh"
run_ctest -LE 'pulse|keyring|e2e|tsan|fuzz'
