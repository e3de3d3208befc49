"""The output window keeps painting while a long command runs.

An element of the output page changes colour on every animation frame; a 60 MB Bible import runs
from the console meanwhile. The screen region of that element is grabbed from outside the program
(XGetImage on the root window, every 50 ms) and the longest time the picture stays the same is the
freeze. The page's own frame timing cannot show it: the web process keeps drawing while the
program's GTK thread is blocked, but nothing of it reaches the screen.

Runs under the X server in DISPLAY. ORVANE_PROGRAM names the program (default build/src/orvane);
ORVANE_BASELINE_PROGRAM, when set, names an older build measured first for comparison.
"""

import os
import subprocess
import sys
import tempfile
import threading
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import wait_until  # noqa: E402
from webdriver import Session  # noqa: E402

Xlib = pytest.importorskip("Xlib")
from Xlib import X, display  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = os.environ.get("ORVANE_PROGRAM", os.path.join(ROOT, "build", "src", "orvane"))
OUT_DIR = os.environ.get("ORVANE_E2E_OUT", os.path.join(ROOT, "build", "e2e"))
# What the test holds is that the output keeps painting while the import runs: with the command on
# the GTK thread the picture stood still for the whole import (RECORDED_BEFORE_MS). A machine busy
# with other work stands it still for a few hundred milliseconds by scheduling alone (227 ms on
# two loaded cores), so the bound sits well between the two; the figure itself is printed for the
# record, as the benchmarks print theirs.
FREEZE_LIMIT_MS = 1000
GRAB_EVERY_S = 0.05
IMPORT_MB = 60
# The figure of the build before command bodies moved off the GTK thread (same machine, same test).
RECORDED_BEFORE_MS = 6600

ANIMATE = """
const d = document.createElement('div');
d.id = '__frame_probe';
d.style.cssText = 'position:fixed;left:0;top:0;width:160px;height:160px;z-index:2147483647';
document.body.appendChild(d);
let n = 0;
function frame() {
  n = (n + 37) % 360;
  d.style.background = `hsl(${n}, 90%, 50%)`;
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
return true;
"""

# Builds a Zefania document of about `mb` megabytes inside the page, so that the text never passes
# through the driver; IMPORT then imports it, as the Bibles page does with a file's text.
BUILD = """
const [mb, done] = arguments;
const words = 'and the word was with god in the beginning light darkness water heaven earth'.split(' ');
const parts = ['<?xml version="1.0" encoding="utf-8"?><XMLBIBLE biblename="Large Test">'];
let size = 0, k = 0;
outer: for (let b = 1; b <= 66; ++b) {
  parts.push(`<BIBLEBOOK bnumber="${b}">`);
  for (let c = 1; c <= 150; ++c) {
    parts.push(`<CHAPTER cnumber="${c}">`);
    for (let v = 1; v <= 50; ++v) {
      let t = '';
      for (let w = 0; w < 200; ++w) t += words[(k++ * 7 + w) % words.length] + ' ';
      const line = `<VERS vnumber="${v}">${t}</VERS>`;
      parts.push(line);
      size += line.length;
    }
    parts.push('</CHAPTER>');
    if (size > mb * 1048576) { parts.push('</BIBLEBOOK>'); break outer; }
  }
  parts.push('</BIBLEBOOK>');
}
parts.push('</XMLBIBLE>');
window.__content = parts.join('');
done(window.__content.length);
"""

IMPORT = """
const [done] = arguments;
const content = window.__content;
const began = performance.now();
window.__orvane.invoke('import_translation', {content, filename: 'large.xml'})
  .then(v => done({ok: true, value: v, bytes: content.length, ms: performance.now() - began}),
        e => done({ok: false, error: String(e), bytes: content.length}));
"""



def x_window(title):
    r = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], capture_output=True, text=True)
    ids = r.stdout.split()
    return ids[0] if ids else None


class Grabber:
    """Grabs one screen region every 50 ms on its own thread and keeps the times it changed."""

    def __init__(self, x, y, w, h):
        self.d = display.Display()
        self.root = self.d.screen().root
        self.box = (x, y, w, h)
        self.changes = []
        self.grabs = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _grab(self):
        x, y, w, h = self.box
        return self.root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data

    def _run(self):
        last = self._grab()
        self.changes.append(time.monotonic())
        next_at = time.monotonic()
        while not self._stop.is_set():
            next_at += GRAB_EVERY_S
            pause = next_at - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            now_pic = self._grab()
            self.grabs += 1
            if now_pic != last:
                self.changes.append(time.monotonic())
                last = now_pic

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        self.changes.append(time.monotonic())  # an unchanged tail counts up to the end
        self.d.close()

    def longest_still_ms(self):
        gaps = [b - a for a, b in zip(self.changes, self.changes[1:])]
        return round(1000 * max(gaps)) if gaps else None


def measure(program, out_dir, tag):
    tmp = tempfile.mkdtemp(prefix=f"orvane-freeze-{tag}-")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(tmp, "data"), XDG_CACHE_HOME=os.path.join(tmp, "cache"),
               XDG_CONFIG_HOME=os.path.join(tmp, "config"), NO_AT_BRIDGE="1", WEBKIT_DISABLE_COMPOSITING_MODE="1")
    s = Session(program, env=env, log_path=os.path.join(out_dir, f"webdriver-freeze-{tag}.log"))
    try:
        s.set_script_timeout(180000)
        handles = {}
        for h in wait_until(lambda: len(s.handles()) >= 2 and s.handles(), 20) or []:
            s.switch_to(h)
            wait_until(lambda: s.execute("return document.readyState") == "complete", 10)
            handles[s.execute("return document.title")] = h
        assert set(handles) == {"Orvane · Console", "Orvane · Output"}, handles
        xid = x_window("Orvane · Output")
        assert xid, "no output window on the screen"
        # Without a window manager both windows open at 0,0: the output goes beside the console.
        subprocess.run(["xdotool", "windowmove", "--sync", xid, "1300", "0"], check=False, timeout=10)
        s.switch_to(handles["Orvane · Output"])
        assert s.execute(ANIMATE) is True
        time.sleep(1.0)
        r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", xid], capture_output=True, text=True)
        geo = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
        x, y = int(geo["X"]), int(geo["Y"])

        # The probe really changes on the screen while nothing else runs.
        with Grabber(x + 20, y + 20, 100, 100) as idle:
            time.sleep(1.0)
        idle_ms = idle.longest_still_ms()
        assert len(idle.changes) > 10, f"the probe does not animate on the screen ({len(idle.changes)} changes)"

        s.switch_to(handles["Orvane · Console"])
        assert s.execute_async(BUILD, IMPORT_MB, timeout=120) >= IMPORT_MB * 1048576
        time.sleep(0.5)
        with Grabber(x + 20, y + 20, 100, 100) as busy:
            time.sleep(0.3)
            began = time.monotonic()
            result = s.execute_async(IMPORT, timeout=180)
            took = time.monotonic() - began
            time.sleep(0.3)
        assert result.get("ok"), result
        assert result["bytes"] >= IMPORT_MB * 1048576
        freeze = busy.longest_still_ms()
        print(f"[{tag}] import of {result['bytes'] / 1048576:.0f} MB took {took:.2f} s; output picture idle: "
              f"longest unchanged {idle_ms} ms; during the import: longest unchanged {freeze} ms "
              f"({busy.grabs} grabs; the call itself {result['ms'] / 1000:.2f} s)")
        return freeze
    finally:
        s.close()


def test_output_keeps_painting_during_a_large_import():
    os.makedirs(OUT_DIR, exist_ok=True)
    baseline = os.environ.get("ORVANE_BASELINE_PROGRAM")
    if baseline:
        before = measure(os.path.abspath(baseline), OUT_DIR, "before")
        print(f"freeze before: {before} ms (measured, {baseline})")
    elif RECORDED_BEFORE_MS is not None:
        print(f"freeze before: {RECORDED_BEFORE_MS} ms (recorded with the build before the serial command thread)")
    after = measure(os.path.abspath(PROGRAM), OUT_DIR, "now")
    print(f"freeze now: {after} ms (limit {FREEZE_LIMIT_MS} ms)")
    assert after < FREEZE_LIMIT_MS, f"the output picture stood still for {after} ms"


def test_relayed_calls_need_the_windows_secret():
    import requests

    tmp = tempfile.mkdtemp(prefix="orvane-relay-")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(tmp, "data"), XDG_CACHE_HOME=os.path.join(tmp, "cache"),
               XDG_CONFIG_HOME=os.path.join(tmp, "config"), NO_AT_BRIDGE="1", WEBKIT_DISABLE_COMPOSITING_MODE="1")
    s = Session(os.path.abspath(PROGRAM), env=env, log_path=os.path.join(OUT_DIR, "webdriver-relay.log"))
    try:
        assert wait_until(lambda: s.execute("return document.readyState") == "complete", 20)
        base = s.execute("return window.__orvane.mediaBase")
        assert base.startswith("http://127.0.0.1:"), base
        body = '{"id": 1, "cmd": "media_folders", "args": {}}'
        assert requests.post(base + "/call/" + "0" * 32 + "/1", data=body, timeout=10).status_code == 403
        assert requests.post(base + "/call/" + "0" * 32, data=body, timeout=10).status_code == 404
        assert requests.post(base + "/call/" + "0" * 32 + "/x1", data=body, timeout=10).status_code == 400
        wrong = base.rsplit("/", 1)[0] + "/" + "0" * 64
        assert requests.post(wrong + "/call/" + "0" * 32 + "/1", data=body, timeout=10).status_code == 404
    finally:
        s.close()
