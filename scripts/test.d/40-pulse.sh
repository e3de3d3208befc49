#!/usr/bin/env bash
# Capture through a real PulseAudio server: starts a private daemon with a null sink ("mic", whose
# monitor is a test microphone) and pipe sources fed by the tests, makes speech with espeak-ng,
# converts it with sox, runs the tests labelled pulse (one at a time: they share the sources)
# through run_ctest so that they count in the closing tally, and stops the daemon whatever happens.
set -euo pipefail

ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
BUILD="${BUILD:-$ROOT/build}"
source "$ROOT/scripts/lib/stage.sh"
work="$(mktemp -d /tmp/orvane-pulse-XXXXXX)"
export XDG_RUNTIME_DIR="$work"
export PULSE_RUNTIME_PATH="$work/pulse"
export HOME="$work"          # the daemon keeps its cookie and state under $HOME
export ORVANE_TEST_AUDIO_DIR="$work"

stop_daemon() {
  pulseaudio --kill >/dev/null 2>&1 || true
  if [[ -f "$PULSE_RUNTIME_PATH/pid" ]]; then kill "$(cat "$PULSE_RUNTIME_PATH/pid" 2>/dev/null)" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap stop_daemon EXIT
trap 'exit 1' INT TERM

pulseaudio -D --exit-idle-time=-1 --disallow-exit -n \
  --load="module-null-sink sink_name=mic" \
  --load="module-pipe-source source_name=pipemic file=$work/pipemic format=s16le rate=48000 channels=2 source_properties=device.description=PipeMic" \
  --load="module-pipe-source source_name=pipe24 file=$work/pipe24 format=s24le rate=48000 channels=1 source_properties=device.description=Pipe24" \
  --load=module-native-protocol-unix 2>/dev/null

for _ in $(seq 50); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl info >/dev/null

espeak-ng -w "$work/speech.wav" "John chapter three verse sixteen"
sox "$work/speech.wav" -t raw -r 48000 -c 2 -b 16 -e signed-integer "$work/speech48.raw"
sox "$work/speech48.raw" -t raw -r 16000 -c 1 -b 32 -e floating-point "$work/speech16.f32" 2>/dev/null || \
  sox -t raw -r 48000 -c 2 -b 16 -e signed-integer "$work/speech48.raw" -t raw -r 16000 -c 1 -b 32 -e floating-point "$work/speech16.f32"
echo "speech: $(soxi -D "$work/speech.wav") s"

# shellcheck disable=SC2086  # ORVANE_CTEST_ARGS is a list of words
run_ctest -L pulse -j1 --no-tests=error ${ORVANE_CTEST_ARGS:-}
