#!/usr/bin/env python3
"""Output page latency: over 30 s, with a 1080p background video looping behind a verse slide on
a 1920x1080 output window, the time from a "slide" event arriving in the output page to the frame
that shows it being painted (median and 99th percentile), and the page's dropped-frame ratio.

Runs the real program (build/src/orvane, or $ORVANE_PROGRAM) through WebKitWebDriver on an X
screen of its own. "Painted" is the first task after the rendering update that follows the DOM
change (a zero-delay timer posted from the mutation observer), so it includes style, layout and
paint of that frame. Dropped frames: animation frames missing against a 60 Hz clock, and the
background players' own dropped-frame counts.

The page's own timing cannot tell whether a frame reached the screen, so the output window's
rectangle is also grabbed from outside (ffmpeg's x11grab at 60 Hz, a checksum per grab) for the
same seconds: the distinct screen frames are the grabs that differ from the one before. Each web
view policy named in --policies runs the whole measurement on a program of its own
(ORVANE_GL_POLICY=never|always|auto), and the console's header band is checked for being painted
(the check the end-to-end start test makes). Then the reference: the same clip in a plain <video>
page of the web engine's own browser (MiniBrowser, compositing off as the output window without
a GPU, at the output window's place and size) grabbed the same way for the same seconds; its
rate prints beside the program's, with the load average before, between and after the runs.

  python3 bench/output_latency.py [--seconds 30] [--every 0.2] [--policies never,always,auto]
                                  [--no-reference]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from harness import App, Profile, Shot, header_painted, wait_until, x_geometry, x_window  # noqa: E402
from procs import stop  # noqa: E402
from output_rig import Screen, make_video, media_url, size_output, wait_kind  # noqa: E402

PROBE = """
const done = arguments[0];
const b = window.__bench = {arrived: new Map(), lat: [], frames: 0, first: 0, last: 0, gaps: 0};
window.__orvane.listen('slide', m => b.arrived.set(m.payload.body, performance.now())).then(() => {
  const view = document.querySelector('.output-view');
  new MutationObserver(() => {
    const t = view.querySelector('.verse-text');
    if (!t) return;
    const at = b.arrived.get(t.textContent);
    if (at === undefined) return;
    b.arrived.delete(t.textContent);
    const commit = performance.now();
    setTimeout(() => b.lat.push([commit - at, performance.now() - at]), 0);
  }).observe(view, {subtree: true, childList: true, characterData: true});
  const tick = (ts) => {
    if (!b.first) b.first = ts;
    else if (ts - b.last > 1000 / 60 * 1.5) b.gaps += Math.round((ts - b.last) / (1000 / 60)) - 1;
    b.last = ts;
    b.frames++;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  done(true);
});
"""

RESULT = """
const b = window.__bench;
const q = [...document.querySelectorAll('.slide-bg-video')].map(v => v.getVideoPlaybackQuality ?
  v.getVideoPlaybackQuality() : null).filter(Boolean);
return {lat: b.lat, frames: b.frames, span: b.last - b.first, gaps: b.gaps,
        videoDropped: q.reduce((s, x) => s + x.droppedVideoFrames, 0),
        videoTotal: q.reduce((s, x) => s + x.totalVideoFrames, 0),
        players: [...document.querySelectorAll('.slide-bg-video')].map(v => [v.currentTime, v.paused])};
"""


def pct(values, p):
    s = sorted(values)
    k = min(len(s) - 1, max(0, int(round(p / 100 * (len(s) - 1)))))
    return s[k]


class ScreenFrames:
    """ffmpeg grabbing an X rectangle at `rate` Hz into one MD5 line per grab, for `seconds`."""

    def __init__(self, x, y, w, h, seconds, path, rate=60):
        self.path = Path(path)
        self.proc = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0",
             "-framerate", str(rate), "-video_size", f"{w}x{h}", "-i", f"{os.environ['DISPLAY']}+{x},{y}",
             "-t", str(seconds),
             # A checksum of every 4th pixel of every 4th row: a moving video or new text changes
             # it, and the grabber keeps up on a busy machine.
             "-vf", "scale=iw/4:ih/4:flags=neighbor", "-f", "framemd5", str(self.path)],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def counts(self):
        """(grabs, grabs that differ from the grab before them)."""
        _, err = self.proc.communicate(timeout=120)
        if self.proc.returncode != 0:
            raise RuntimeError(f"ffmpeg x11grab failed: {err.decode(errors='replace')[-500:]}")
        sums = [line.rsplit(",", 1)[1].strip() for line in self.path.read_text().splitlines()
                if line and not line.startswith("#")]
        return len(sums), sum(1 for a, b in zip(sums, sums[1:]) if a != b)


MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

REFERENCE_PAGE = """<!doctype html>
<html><body style="margin:0;background:#000;overflow:hidden">
<video src="{src}" autoplay muted loop playsinline
       style="position:fixed;inset:0;width:100%;height:100%;object-fit:cover"></video>
</body></html>
"""


def measure_reference(a):
    """The same clip in a plain <video> page of the web engine's own browser, compositing off (as
    the output window draws without a GPU), its window at the output's place and size, grabbed
    the same way for the same seconds."""
    screen = Screen()
    out = ROOT / "build" / "bench"
    out.mkdir(parents=True, exist_ok=True)
    work = out / "reference"
    work.mkdir(parents=True, exist_ok=True)
    clip = make_video(work / "loop 1080p.mp4", 10, sound=False)
    page = work / "video.html"
    page.write_text(REFERENCE_PAGE.format(src=clip.as_uri()))
    env = dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1")
    # Full screen hides the browser's toolbar; with no window manager the window keeps the size
    # it is given below, so the page fills exactly the grabbed rectangle.
    proc = subprocess.Popen([MINIBROWSER, "--full-screen", "--autoplay-policy=allow", page.as_uri()],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        xid = wait_until(lambda: x_window("video.html", pid=proc.pid) or x_windows_of(proc.pid), 20)
        assert xid, "no reference browser window"
        subprocess.run(["xdotool", "windowmove", "--sync", xid, "1300", "0"], check=False, timeout=10)
        subprocess.run(["xdotool", "windowsize", "--sync", xid, "1920", "1080"], check=False, timeout=10)
        time.sleep(4)  # the player has started and settled
        Shot(xid, out / "output-latency-reference.png")
        grab = ScreenFrames(1300, 0, 1920, 1080, a.seconds, out / "output-latency-screen-reference.md5")
        grabs, distinct = grab.counts()
    finally:
        stop(proc)
        screen.close()
    return {"grabs": grabs, "distinct": distinct}


def x_windows_of(pid):
    """The largest mapped top-level window of a process (the browser names its window late)."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "."],
                       capture_output=True, text=True)
    ids = r.stdout.split()
    return max(ids, key=lambda i: x_geometry(i)[0] * x_geometry(i)[1]) if ids else None


def measure(a, policy):
    screen = Screen()
    profile = Profile()
    profile.env["ORVANE_GL_POLICY"] = policy
    for item in a.env:
        name, _, value = item.partition("=")
        profile.env[name] = value
    out = ROOT / "build" / "bench"
    out.mkdir(parents=True, exist_ok=True)
    app = App(a.program, profile, out / f"output-latency-webdriver-{policy}.log",
              out / f"output-latency-console-{policy}.png")
    try:
        painted_ok, painted_detail = header_painted(app.first_shot)
        clip = make_video(profile.data / "backgrounds" / "loop 1080p.mp4", 10, sound=False)
        size_output(app, 1920, 1080)
        app.switch("console")
        look = {"bgKind": "video", "video": media_url(app, clip), "overlay": 0.45}
        if a.still_background:
            look = {"bgKind": "gradient"}
        app.execute_async("window.__orvane.emit('output-theme', arguments[0]).then(() => arguments[1](true))", look)
        hit = app.invoke("lookup", {"input": "John 3:16", "translation": "kjv"})["value"][0]
        first = {"kind": "verse", "title": hit["label"], "body": hit["text"], "sub": "KJV"}
        app.invoke("show_slide", first)
        wait_kind(app, "verse", "For God so loved")
        time.sleep(2)  # the players have started and settled
        with app.in_window("output"):
            assert app.execute_async(PROBE) is True
            video_before = app.execute("return [...document.querySelectorAll('.slide-bg-video')]"
                                       ".reduce((s, v) => s + (v.getVideoPlaybackQuality ? "
                                       "v.getVideoPlaybackQuality().totalVideoFrames : 0), 0)")
        app.switch("console")
        grab = ScreenFrames(1300, 0, 1920, 1080, a.seconds, out / f"output-latency-screen-{policy}.md5")
        n, start = 0, time.time()
        while time.time() - start < a.seconds:
            n += 1
            app.invoke("show_slide", {"kind": "verse", "title": f"Slide {n}", "sub": "KJV",
                                      "body": f"{n}. {hit['text']}"})
            time.sleep(max(0.0, start + n * a.every - time.time()))
        grabs, distinct = grab.counts()
        time.sleep(0.5)
        with app.in_window("output"):
            r = app.execute(RESULT)
        app.switch("console")
        end_ok, end_detail = header_painted(app.shot("console", out / f"output-latency-console-end-{policy}.png"))
        log = [line for line in profile.log_text().splitlines() if "hardware acceleration" in line]
    finally:
        app.close()
        profile.close()
        screen.close()
    r.update(n=n, grabs=grabs, distinct=distinct, painted=(painted_ok, painted_detail), log=log,
             painted_end=(end_ok, end_detail),
             video_advanced=r["videoTotal"] - video_before)
    return r


def report(a, policy, r):
    commit = [x[0] for x in r["lat"]]
    painted = [x[1] for x in r["lat"]]
    expected = r["span"] / (1000 / 60)
    behind = "the default gradient" if a.still_background else "a 1080p background video looping"
    extra = " ".join(a.env)
    line = r["log"][0].split("INFO", 1)[-1].strip() if r["log"] else "(no log line)"
    print(f"--- ORVANE_GL_POLICY={policy}{' ' + extra if extra else ''}: {line}")
    print(f"output page, 1920x1080, {behind} behind a verse slide, {a.seconds:.0f} s, "
          f"{r['n']} slides sent, {len(painted)} measured")
    print(f"slide event to painted frame: median {statistics.median(painted):.1f} ms, "
          f"p99 {pct(painted, 99):.1f} ms (one frame at 60 Hz: 16.7 ms)")
    print(f"slide event to DOM commit:    median {statistics.median(commit):.1f} ms, p99 {pct(commit, 99):.1f} ms")
    print(f"animation frames: {r['frames']} in {r['span'] / 1000:.1f} s ({r['frames'] / (r['span'] / 1000):.1f} fps); "
          f"dropped-frame ratio against 60 Hz: {r['gaps'] / max(1.0, expected):.3f}")
    if r["videoTotal"]:
        print(f"background players: {r['video_advanced']} video frames during the run; "
              f"{r['videoDropped']} of {r['videoTotal']} dropped ({r['videoDropped'] / r['videoTotal']:.3f})")
    print(f"players at the end (time, paused): {r['players']}")
    print(f"on the screen: {r['distinct']} distinct frames of the output window in {r['grabs']} grabs "
          f"({r['distinct'] / a.seconds:.1f} a second; grabbed at {r['grabs'] / a.seconds:.1f} a second)")
    print(f"console header band painted at start: {'yes' if r['painted'][0] else 'NO'} ({r['painted'][1]})")
    print(f"console header band painted at the end: {'yes' if r['painted_end'][0] else 'NO'} "
          f"({r['painted_end'][1]})")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--every", type=float, default=0.2, help="seconds between slides")
    ap.add_argument("--still-background", action="store_true",
                    help="the default gradient instead of the video (to tell the video's share apart)")
    ap.add_argument("--policies", default="never,always,auto",
                    help="web view policies to measure one after the other (ORVANE_GL_POLICY)")
    ap.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                    help="an environment variable for the program (to try WebKit's rendering settings)")
    ap.add_argument("--no-reference", action="store_true",
                    help="skip the reference run (the clip in the web engine's own browser)")
    ap.add_argument("--program", default=os.environ.get("ORVANE_PROGRAM") or str(ROOT / "build" / "src" / "orvane"))
    a = ap.parse_args()
    load = [Path("/proc/loadavg").read_text().split()[:3]]
    results = [(p, measure(a, p)) for p in a.policies.split(",") if p]
    load.append(Path("/proc/loadavg").read_text().split()[:3])
    reference = None if a.no_reference or a.still_background else measure_reference(a)
    load.append(Path("/proc/loadavg").read_text().split()[:3])
    for policy, r in results:
        report(a, policy, r)
    if reference:
        rate = reference["distinct"] / a.seconds
        print(f"--- reference: the same clip in a plain <video> page of {Path(MINIBROWSER).name}, "
              f"compositing off, 1920x1080, {a.seconds:.0f} s")
        print(f"on the screen: {reference['distinct']} distinct frames in {reference['grabs']} grabs "
              f"({rate:.1f} a second)")
        for policy, r in results:
            print(f"ORVANE_GL_POLICY={policy}: {r['distinct'] / a.seconds:.1f} distinct frames a second, "
                  f"{100 * r['distinct'] / max(1, reference['distinct']):.0f} % of the reference's {rate:.1f}")
    print("load average (1, 5, 15 min) before, after the program's runs, after the reference: "
          + "; ".join(" ".join(x) for x in load))


if __name__ == "__main__":
    main()
