#!/usr/bin/env bash
# Peak memory of a bundle export and import with a 1 GiB background (bench/bundle_memory.cpp).
# Env: BUILD (default build/). Needs about 3 GiB of free disk in the temporary folder.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="${BUILD:-$ROOT/build}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/from/backgrounds" "$work/to"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/from/backgrounds/big.mp4"
"$BUILD/bench/bundle_memory" export "$work/from" "$work/s.orvanebundle"
"$BUILD/bench/bundle_memory" import "$work/to" "$work/s.orvanebundle"
cmp "$work/from/backgrounds/big.mp4" "$work/to/backgrounds/big.mp4" && echo '{"same_background":true}'
