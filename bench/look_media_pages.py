#!/usr/bin/env python3
"""Two figures of the Look and Media pages in the real program (build/src/orvane, or
$ORVANE_PROGRAM), through WebKitWebDriver under the current X display (run it under xvfb-run):

- a cached stock pick: from the click on a stock tile (both photos already downloaded, from a
  loopback HTTPS stock host) to the frame of the output page that paints the new background
  (the "output-theme" event arrived, the picture decoded, and the next animation frame after it):
  median and 99th percentile over --picks alternating picks;
- the Media page with 2,000 items (half videos, half audio): from the click on its tab to the
  frame that shows its first cards with the count of all 2,000, then the longest gap between animation frames while its item list
  is scrolled from top to bottom and back (a gap over 50 ms is a long task).

  xvfb-run -a -s "-screen 0 2600x900x24" python3 bench/look_media_pages.py [--picks 40] [--items 2000]
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from harness import App, Profile, wait_until  # noqa: E402
from loopback_media import HttpsFolder, ffmpeg, make_certificate, point_profile, solid_picture, stock_rows  # noqa: E402

OUTPUT_LISTEN = """
const done = arguments[0];
window.__painted = [];
window.__orvane.listen('output-theme', (m) => {
  const look = m.payload;
  const img = new Image();
  img.src = look.image;
  img.decode().catch(() => undefined).then(() => requestAnimationFrame(() => requestAnimationFrame(() =>
    window.__painted.push({image: look.image, at: performance.timeOrigin + performance.now()}))));
}).then(() => done(true), (e) => done(String(e)));
"""

CLICK = """
const at = performance.timeOrigin + performance.now();
document.querySelector(`[data-testid="${arguments[0]}"]`).click();
return at;
"""

SHOW_ALL = """
const [want, done] = arguments;
const t0 = performance.now();
document.querySelector('[data-testid=tab-media]').click();
const poll = () => {
  // The grid draws the rows near view: the page is shown once its count says every item and
  // its first cards are drawn.
  const n = document.querySelectorAll('[data-testid=media-card]').length;
  const count = Number((document.querySelector('[data-testid=media-count-all]') || {}).textContent);
  if (n > 0 && count >= want) done({ms: performance.now() - t0, cards: n});
  else if (performance.now() - t0 > 20000) done({ms: null, cards: n});
  else requestAnimationFrame(poll);
};
requestAnimationFrame(poll);
"""

SCROLL = """
const done = arguments[0];
const box = document.querySelector('[data-testid=media-items]');
let last = performance.now(), worst = 0, frames = 0, down = true;
const gaps = [];
const step = () => {
  const t = performance.now();
  gaps.push(t - last);
  worst = Math.max(worst, t - last); last = t; frames++;
  box.scrollTop += down ? 600 : -600;
  if (down && box.scrollTop + box.clientHeight >= box.scrollHeight - 1) down = false;
  else if (!down && box.scrollTop <= 0) {
    const at = gaps.map((g, i) => [i, Math.round(g)]).filter(([, g]) => g > 50);
    gaps.sort((a, b) => a - b);
    return done({worst_gap_ms: worst, p99_gap_ms: gaps[Math.floor(gaps.length * 0.99)], over_50: gaps.filter(g => g > 50).length,
                 frames, height: box.scrollHeight, at});
  }
  requestAnimationFrame(step);
};
requestAnimationFrame(() => { last = performance.now(); requestAnimationFrame(step); });
"""


def percentile(values, q):
    s = sorted(values)
    return s[min(len(s) - 1, int(q * len(s)))]


def stock_picks(program, picks, work):
    cert, key = make_certificate(work / "tls")
    served = work / "stock"
    server = HttpsFolder(served, cert, key)
    rows = stock_rows(server.host, photos=2, videos=0)
    for r, colour in zip(rows, ("#aa2020", "#20aa20")):
        path = served / r["downloadUrl"].split("?")[0].split(server.host, 1)[1].lstrip("/")
        path.parent.mkdir(parents=True, exist_ok=True)
        solid_picture(path, colour)
    pages = work / "pages" / "backgrounds"
    pages.mkdir(parents=True)
    (pages / "manifest.json").write_text(json.dumps(rows))
    profile = Profile()
    point_profile(profile, {"stock_picture_host": server.host, "stock_video_host": server.host,
                            "media_ca_file": str(cert)}, pages_dir=pages.parent, cert=cert)
    app = App(program, profile, work / "webdriver-picks.log", work / "start-picks.png")
    try:
        app.switch("output")
        assert app.execute_async(OUTPUT_LISTEN) is True
        app.invoke("show_slide", {"kind": "logo", "title": "", "body": "", "sub": ""})
        app.switch("console")
        app.execute("document.querySelector('[data-testid=tab-look]').click()")
        ids = [f"bg-stock-{r['id']}" for r in rows]
        assert wait_until(lambda: app.execute(f"return !!document.querySelector('[data-testid={ids[1]}]')"), 10)
        # Both downloaded once: every later pick is answered from the data folder.
        for tid in ids:
            app.execute(CLICK, tid)
            assert wait_until(lambda: (app.execute("return document.querySelector('[data-testid=status-line]').textContent")
                                       or "").startswith("Background:"), 20)
            time.sleep(0.5)
        latencies = []
        for i in range(picks):
            tid = ids[i % 2]
            app.switch("output")
            before = len(app.execute("return window.__painted"))
            app.switch("console")
            clicked = app.execute(CLICK, tid)
            app.switch("output")
            got = wait_until(lambda: (lambda p: p[before:] or None)(app.execute("return window.__painted")), 10)
            app.switch("console")
            if got:
                latencies.append(got[-1]["at"] - clicked)
            time.sleep(0.15)
        return latencies
    finally:
        app.close()
        profile.close()
        server.close()


def media_page(program, items, work):
    profile = Profile()
    work.mkdir(parents=True, exist_ok=True)
    wav, mp4 = work / "tone.wav", work / "clip.mp4"
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", "1", str(wav))
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x180:rate=10", "-t", "3", "-pix_fmt", "yuv420p", str(mp4))
    app = App(program, profile, work / "webdriver-media.log", work / "start-media.png")
    try:
        half = items // 2
        for folder, path, n in (("song-audio", wav, items - half), ("general-video", mp4, half)):
            for start in range(0, n, 250):
                r = app.invoke("import_media", {"paths": [str(path)] * min(250, n - start), "folder": folder})
                assert r.get("ok"), r
        app.execute("location.reload()")
        time.sleep(3)
        app.switch("console")
        first = app.execute_async(SHOW_ALL, items, timeout=30)
        time.sleep(1)
        app.s.set_script_timeout(180000)
        scroll = app.execute_async(SCROLL, timeout=180)
        return first, scroll
    finally:
        app.close()
        profile.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--picks", type=int, default=40)
    ap.add_argument("--items", type=int, default=2000)
    a = ap.parse_args()
    program = os.environ.get("ORVANE_PROGRAM") or str(ROOT / "build" / "src" / "orvane")
    work = Path(tempfile.mkdtemp(prefix="orvane-bench-pages-"))
    try:
        lat = stock_picks(program, a.picks, work / "picks")
        print(json.dumps({"bench": "cached stock pick to the output painting it", "picks": len(lat),
                          "median_ms": round(statistics.median(lat), 1), "p99_ms": round(percentile(lat, 0.99), 1),
                          "max_ms": round(max(lat), 1)}))
        first, scroll = media_page(program, a.items, work / "media")
        print(json.dumps({"bench": "Media page", "items": a.items, "first_render_ms": round(first["ms"], 1) if first["ms"] else None,
                          "cards": first["cards"], "scroll_worst_frame_gap_ms": round(scroll["worst_gap_ms"], 1),
                          "scroll_p99_frame_gap_ms": round(scroll["p99_gap_ms"], 1), "gaps_over_50_ms": scroll["over_50"], "long_gaps_at_frame": scroll["at"],
                          "scroll_frames": scroll["frames"]}))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
