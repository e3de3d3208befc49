"""Quitting in the middle of a listening run.

The real program listens to a private PulseAudio server on which speech plays, with a tiny
Whisper-shaped model, and records. It is then ended twice: by SIGTERM, and (continuing the same
recording in a second run) by closing its windows. Each time it must exit with status 0 within
the workers' bound, write no PANIC and no report of a worker still running, and - when it is an
AddressSanitizer build - no sanitizer report; the recording must continue with its times in
order, and what its folder says of itself (the audio's length, the verses listed as shown) must
stay true to it.

Runs under the X server in DISPLAY. ORVANE_PROGRAM names the program (default build/src/orvane);
ORVANE_ASAN_PROGRAM, when set, names an AddressSanitizer build used instead.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import wait_until  # noqa: E402
from procs import STATUS_KEEPING_WRAPPER  # noqa: E402
from webdriver import Session  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = os.environ.get("ORVANE_ASAN_PROGRAM") or os.environ.get(
    "ORVANE_PROGRAM", os.path.join(ROOT, "build", "src", "orvane"))
OUT_DIR = os.environ.get("ORVANE_E2E_OUT", os.path.join(ROOT, "build", "e2e"))
IDENTIFIER = "org.orvane.Orvane"
MODEL = "tiny-exit-test"
# The program waits this long for its workers once its loop has ended (kExitBound in
# src/platform/shell.cpp); the test allows for the start of the quit and the process's own end.
EXIT_BOUND_S = 2.0
EXIT_SLACK_S = 2.0
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer", "SUMMARY: UndefinedBehavior")

INVOKE = """
const [cmd, args, done] = arguments;
window.__orvane.invoke(cmd, args).then(v => done({ok: true, value: v}), e => done({ok: false, error: String(e)}));
"""


@pytest.fixture(scope="module")
def world():
    for tool in ("pulseaudio", "paplay", "espeak-ng", "WebKitWebDriver"):
        if not shutil.which(tool):
            pytest.skip(f"{tool} is not installed")
    tmp = tempfile.mkdtemp(prefix="orvane-exit-")
    runtime = os.path.join(tmp, "run")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(tmp, "data"), XDG_CACHE_HOME=os.path.join(tmp, "cache"),
               XDG_CONFIG_HOME=os.path.join(tmp, "config"), XDG_RUNTIME_DIR=runtime,
               PULSE_RUNTIME_PATH=os.path.join(runtime, "pulse"), HOME=tmp, NO_AT_BRIDGE="1",
               WEBKIT_DISABLE_COMPOSITING_MODE="1",
               ASAN_OPTIONS="detect_leaks=0:abort_on_error=0", UBSAN_OPTIONS="print_stacktrace=1")
    subprocess.run(["pulseaudio", "-D", "--exit-idle-time=-1", "--disallow-exit", "-n",
                    "--load=module-null-sink sink_name=mic", "--load=module-native-protocol-unix"],
                   env=env, check=True, timeout=30, stderr=subprocess.DEVNULL)
    assert wait_until(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0, 10)
    speech = os.path.join(tmp, "speech.wav")
    subprocess.run(["espeak-ng", "-w", speech, "John chapter three verse sixteen"], check=True, timeout=30)

    playing = threading.Event()
    playing.set()

    def play():
        # Speech with pauses between, so the segmenter sees utterances end.
        while playing.is_set():
            subprocess.run(["paplay", "-d", "mic", speech], env=env, timeout=30, check=False)
            time.sleep(1.5)

    player = threading.Thread(target=play, daemon=True)
    player.start()

    data = os.path.join(tmp, "data", IDENTIFIER)
    model_dir = os.path.join(data, "models", MODEL)
    os.makedirs(model_dir)
    subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tests", "listening", "engines", "data",
                                                     "make_tiny_whisper.py"), model_dir],
                   check=True, timeout=120, stdout=subprocess.DEVNULL)
    wrapper = os.path.join(tmp, "orvane-wrapper")
    with open(wrapper, "w") as f:
        f.write(STATUS_KEEPING_WRAPPER)
    os.chmod(wrapper, 0o755)
    os.makedirs(OUT_DIR, exist_ok=True)
    yield {"tmp": tmp, "env": env, "data": data, "wrapper": wrapper}
    playing.clear()
    player.join(timeout=10)
    subprocess.run(["pulseaudio", "--kill"], env=env, check=False, timeout=10)
    shutil.rmtree(tmp, ignore_errors=True)


class Run:
    """One start of the program through the wrapper."""

    def __init__(self, world, tag):
        self.state = os.path.join(world["tmp"], f"state-{tag}")
        os.makedirs(self.state)
        env = dict(world["env"], ORVANE_REAL_PROGRAM=os.path.abspath(PROGRAM), ORVANE_STATE=self.state)
        self.s = Session(world["wrapper"], env=env, log_path=os.path.join(OUT_DIR, f"webdriver-exit-{tag}.log"))
        self.s.set_script_timeout(60000)
        self.handles = {}
        for h in wait_until(lambda: len(self.s.handles()) >= 2 and self.s.handles(), 30) or []:
            self.s.switch_to(h)
            wait_until(lambda: self.s.execute("return document.readyState") == "complete", 20)
            self.handles[self.s.execute("return document.title")] = h
        assert set(self.handles) == {"Orvane · Console", "Orvane · Output"}, self.handles
        self.s.switch_to(self.handles["Orvane · Console"])
        self.pid = int(open(os.path.join(self.state, "pid")).read())

    def invoke(self, cmd, args=None):
        return self.s.execute_async(INVOKE, cmd, args or {})

    def exit_status(self, timeout):
        path = os.path.join(self.state, "rc")
        if not wait_until(lambda: os.path.exists(path), timeout, 0.02):
            return None
        return int(open(path).read())

    def stderr(self):
        try:
            return open(os.path.join(self.state, "stderr"), errors="replace").read()
        except OSError:
            return ""

    def close(self):
        self.s.close()


def listen_until_recorded(run, session_args, seconds):
    r = run.invoke("start_listening", dict({"device": "mic.monitor", "model": MODEL}, **session_args))
    assert r == {"ok": True, "value": "started"}, r
    slide = run.invoke("show_slide", {"kind": "text", "title": "t", "body": "before the quit", "sub": ""})
    assert slide.get("ok"), slide
    if "continueSession" not in session_args:
        verse = run.invoke("record_verse", {"label": "John 3:16", "translation": "King James Version",
                                            "text": "For God so loved the world"})
        assert verse.get("ok"), verse
    time.sleep(seconds)


def audio_seconds(folder):
    return (os.path.getsize(os.path.join(folder, "audio.wav")) - 44) / 32000.0


def lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(x) for x in f if x.strip()]
    except FileNotFoundError:
        return []


def check_clean_end(run, world, how, began):
    rc = run.exit_status(EXIT_BOUND_S + EXIT_SLACK_S + 5)
    took = time.monotonic() - began
    print(f"{how}: exit status {rc} after {took:.2f} s")
    assert rc == 0, f"{how}: exit status {rc}\n{run.stderr()[-3000:]}"
    assert took < EXIT_BOUND_S + EXIT_SLACK_S, f"{how}: the program took {took:.2f} s to end"
    err = run.stderr()
    for mark in SANITIZER_MARKS:
        assert mark not in err, f"{how}: sanitizer report\n{err[-6000:]}"
    log = open(os.path.join(world["data"], "logs", "orvane.log"), encoding="utf-8", errors="replace").read()
    assert "PANIC" not in log, log[-3000:]
    assert "after the end" not in log, f"{how}: a worker outlived the bound\n{log[-3000:]}"


def test_quit_while_listening_then_continue_the_recording(world):
    # First run: listening and recording, then SIGTERM.
    run = Run(world, "sigterm")
    try:
        listen_until_recorded(run, {"sessionName": "exit-test"}, 6.0)
        folder = os.path.join(world["data"], "sessions", "exit-test")
        assert wait_until(lambda: os.path.exists(os.path.join(folder, "audio.wav")) and audio_seconds(folder) > 1.0,
                          10), "nothing recorded"
        began = time.monotonic()
        os.kill(run.pid, 15)
        check_clean_end(run, world, "SIGTERM", began)
    finally:
        run.close()
    first_audio = audio_seconds(folder)
    first_slides = lines(os.path.join(folder, "slides.jsonl"))
    first_words = lines(os.path.join(folder, "transcript.jsonl"))
    assert first_slides, "the slide shown before the quit is not in the recording"
    # The quit closes nothing (the recording stays open for continuing), but what the folder says
    # of itself is true: the length noted is the audio's, and the verse listed as shown is kept.
    with open(os.path.join(folder, "session.json"), encoding="utf-8") as f:
        assert json.load(f) == {"audio_s": first_audio}, (first_audio, os.path.getsize(os.path.join(folder, "audio.wav")))
    assert [(v["label"], v["translation"]) for v in lines(os.path.join(folder, "verses.jsonl"))] == \
        [("John 3:16", "King James Version")]

    # Second run: the same recording continued, then every window closed.
    run = Run(world, "close")
    try:
        last = run.invoke("last_session")
        assert last.get("ok") and last["value"]["audio_s"] == first_audio, (last, first_audio)
        earlier = run.invoke("read_session", {"dir": folder})
        assert earlier.get("ok") and [v["label"] for v in earlier["value"]["verses"]] == ["John 3:16"], earlier
        listen_until_recorded(run, {"continueSession": folder}, 5.0)
        began = time.monotonic()
        for title in ("Orvane · Output", "Orvane · Console"):
            run.s.switch_to(run.handles[title])
            try:
                run.s._call("DELETE", "/window", timeout=10)
            except Exception:
                pass  # the last window takes the browser with it; the driver may say so
        check_clean_end(run, world, "closing the windows", began)
    finally:
        run.close()

    assert audio_seconds(folder) > first_audio + 1.0, "the second run did not add audio"
    with open(os.path.join(folder, "session.json"), encoding="utf-8") as f:
        assert json.load(f) == {"audio_s": audio_seconds(folder)}
    slides = lines(os.path.join(folder, "slides.jsonl"))
    words = lines(os.path.join(folder, "transcript.jsonl"))
    print(f"recording: {audio_seconds(folder):.1f} s of audio, {len(slides)} slide lines, {len(words)} transcript lines "
          f"(first run: {first_audio:.1f} s, {len(first_slides)} and {len(first_words)})")
    assert len(slides) > len(first_slides)
    later = slides[len(first_slides):]
    # The continued run's times start after the earlier audio.
    assert later[0]["t"] >= round(first_audio, 2) - 0.01, (later[0], first_audio)
    if len(words) > len(first_words):
        assert words[len(first_words)]["t"] >= round(first_audio, 2) - 0.01, (words[len(first_words)], first_audio)
    for name, entries in (("slides", slides), ("transcript", words)):
        times = [e["t"] for e in entries]
        assert times == sorted(times), f"{name} times out of order: {times}"
