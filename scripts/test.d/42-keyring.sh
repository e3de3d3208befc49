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
  export $(echo -n orvane-test | gnome-keyring-daemon --login --components=secrets | xargs)
  export $(gnome-keyring-daemon --start --components=secrets | xargs)
  source "$ROOT/scripts/lib/stage.sh"
  run_ctest -L keyring -j1 --no-tests=error ${ORVANE_CTEST_ARGS:-}
'
# The daemon leaves with the private bus.
