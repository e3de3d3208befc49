#!/usr/bin/env bash
# The keyring suites on a real Secret Service: a private session bus (dbus-run-session) with
# gnome-keyring unlocked by a throwaway password, in a throwaway home, so no test secret ever
# reaches the developer's own keyring. Runs the tests labelled keyring through run_ctest.
set -euo pipefail

ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
BUILD="${BUILD:-$ROOT/build}"
work="$(mktemp -d /tmp/orvane-keyring-XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export ROOT BUILD

# shellcheck disable=SC2016  # expanded inside the private session
dbus-run-session -- bash -c '
  set -euo pipefail
  # Exports only the NAME=value lines the daemon printed. A daemon that is already up prints
  # nothing, and a bare `export` would list the whole environment into the log.
  export_printed() {
    local line
    while IFS= read -r line; do
      if [[ $line =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; then export "$line"; fi
    done <<<"$1"
  }
  export_printed "$(echo -n orvane-test | gnome-keyring-daemon --login --components=secrets)"
  export_printed "$(gnome-keyring-daemon --start --components=secrets)"
  source "$ROOT/scripts/lib/stage.sh"
  run_ctest -L keyring -j1 --no-tests=error ${ORVANE_CTEST_ARGS:-}
'
# The daemon leaves with the private bus. The test key must not have reached any file in the
# clear: not the throwaway home (its keyring file is encrypted), not the test logs.
source "$ROOT/scripts/lib/stage.sh"
if grep -rIl --exclude-dir=keyrings "OrvaneTestKey7Qx9Zr4Lm2Vb8Nc" "$work" "$BUILD/Testing" 2>/dev/null; then
  echo "the test key was found in the clear in the files above" >&2
  tally 0 1
  exit 1
fi
tally 1 0
