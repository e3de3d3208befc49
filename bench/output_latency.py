#!/usr/bin/env python3
"""Output page latency: over 30 s, with a 1080p background video looping behind a verse slide on
a 1920x1080 output window, the time from a "slide" event arriving in the output page to the frame
that shows it being painted (median and 99th percentile), and the page's dropped-frame ratio.

Runs the real program (build/src/orvane, or $ORVANE_PROGRAM) through WebKitWebDriver on an X
screen of its own. "Painted" is the first task after the rendering update that follows the DOM
change (a zero-delay timer posted from the mutation observer), so it includes style, layout and
paint of that frame. Dropped frames: animation frames missing against a 60 Hz clock, and the
background players' own dropped-frame counts.

  python3 bench/output_latency.py [--seconds 30] [--every 0.2]
"""

import argparse
import os
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from harness import App, Profile  # noqa: E402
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--every", type=float, default=0.2, help="seconds between slides")
    ap.add_argument("--still-background", action="store_true",
                    help="the default gradient instead of the video (to tell the video's share apart)")
    ap.add_argument("--program", default=os.environ.get("ORVANE_PROGRAM") or str(ROOT / "build" / "src" / "orvane"))
    a = ap.parse_args()

    screen = Screen()
    profile = Profile()
    out = ROOT / "build" / "bench"
    out.mkdir(parents=True, exist_ok=True)
    app = App(a.program, profile, out / "output-latency-webdriver.log", out / "output-latency-console.png")
    try:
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
        app.switch("console")
        n, start = 0, time.time()
        while time.time() - start < a.seconds:
            n += 1
            app.invoke("show_slide", {"kind": "verse", "title": f"Slide {n}", "sub": "KJV",
                                      "body": f"{n}. {hit['text']}"})
            time.sleep(max(0.0, start + n * a.every - time.time()))
        time.sleep(0.5)
        with app.in_window("output"):
            r = app.execute(RESULT)
    finally:
        app.close()
        profile.close()
        screen.close()

    commit = [x[0] for x in r["lat"]]
    painted = [x[1] for x in r["lat"]]
    expected = r["span"] / (1000 / 60)
    behind = "the default gradient" if a.still_background else "a 1080p background video looping"
    print(f"output page, 1920x1080, {behind} behind a verse slide, {a.seconds:.0f} s, "
          f"{n} slides sent, {len(painted)} measured")
    print(f"slide event to painted frame: median {statistics.median(painted):.1f} ms, "
          f"p99 {pct(painted, 99):.1f} ms (one frame at 60 Hz: 16.7 ms)")
    print(f"slide event to DOM commit:    median {statistics.median(commit):.1f} ms, p99 {pct(commit, 99):.1f} ms")
    print(f"animation frames: {r['frames']} in {r['span'] / 1000:.1f} s ({r['frames'] / (r['span'] / 1000):.1f} fps); "
          f"dropped-frame ratio against 60 Hz: {r['gaps'] / max(1.0, expected):.3f}")
    if r["videoTotal"]:
        print(f"background players: {r['videoDropped']} of {r['videoTotal']} video frames dropped "
              f"({r['videoDropped'] / r['videoTotal']:.3f})")
    print(f"players at the end (time, paused): {r['players']}")


if __name__ == "__main__":
    main()
