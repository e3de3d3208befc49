#!/usr/bin/env python3
"""The Service page's figures, on the real program through WebKitWebDriver on an X screen:

- → to the slide painted on the output window, over a 60-slide service (30 text items of two
  paragraphs): from the key press in the console (a capturing listener) to the first task after
  the rendering update in the output page that shows the slide's text; wall-clock times of both
  pages (performance.timeOrigin + now). Median and 99th percentile; the aim is p99 under 50 ms.
- The first slide computation of a 10-item agenda holding all of Psalm 119 (176 verses fetched
  one by one): the reading's verses per slide switched from "fit" to 1 on its item, to the first
  of its 176 thumbnails drawn (the grid draws the rows in view).
- One keystroke in the title of that reading (the rows of its 176 thumbnails in view showing): key press to the
  paint after the page's update, over 40 keys. Median and 99th percentile; the aim is under 16 ms.
  Beside it, from the same run and in alternating blocks of keys, the same keystroke in a text
  item's title (its two thumbnails showing): the floor the reading's figure is compared with.
  The load average is printed with the figures (the machine may be shared).

  python3 bench/service_bench.py [--program build/src/orvane]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from harness import App, Profile, wait_until  # noqa: E402
from page_service import ServicePage  # noqa: E402

KEY_PROBE = """
window.__keys = [];
window.addEventListener('keydown', () => window.__keys.push(performance.timeOrigin + performance.now()), true);
"""

PAINT_PROBE = """
const done = arguments[0];
window.__painted = [];
const view = document.querySelector('.output-view');
let last = '';
new MutationObserver(() => {
  const text = view.textContent;
  if (text === last || !text.includes('Paragraph')) return;
  last = text;
  setTimeout(() => window.__painted.push([text.match(/Paragraph \\d+\\.\\d/)?.[0], performance.timeOrigin + performance.now()]), 0);
}).observe(view, {subtree: true, childList: true, characterData: true});
done(true);
"""

TYPE_PROBE = """
window.__typed = window.__typed || [];
const box = document.querySelector('[data-testid=item-title]');
let start = 0;
box.addEventListener('keydown', () => { start = performance.now(); }, true);
box.addEventListener('input', () => {
  const t0 = start;
  const row = [0, 0];
  // The page's own work: the update and React's render and commit, done by the next task.
  setTimeout(() => { row[0] = performance.now() - t0; }, 0);
  // To the paint of the frame that shows it (includes the wait for the frame).
  requestAnimationFrame(() => setTimeout(() => { row[1] = performance.now() - t0; window.__typed.push(row); }, 0));
});
"""


def slide_count(app):
    # The grid draws the rows in view; it names how many slides the item has.
    return app.execute("return Number(document.querySelector('[data-testid=thumbnails]')?.dataset.count ?? -1)")


def pct(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, max(0, int(round(p / 100 * (len(s) - 1)))))]


def library(items, songs=()):
    return {"version": 1, "songs": list(songs), "currentAgendaId": "a",
            "agendas": [{"id": "a", "name": "Bench", "date": "2026-12-20", "items": items}]}


def load(app, page, lib):
    time.sleep(1)
    assert app.invoke("save_library", {"json": json.dumps(lib)}).get("ok")
    app.execute("localStorage.setItem('orvane-setup-done', '1'); localStorage.removeItem('orvane-live-position');"
                "window.__before = true; location.reload()")
    # The old page answers until the reload has replaced it.
    assert wait_until(lambda: app.execute("return !window.__before && document.readyState === 'complete' && "
                                          "!!document.querySelector('[data-testid=tab-service]')"), 20)
    page.open()


def arrow_to_output(app, page):
    items = [{"id": f"t{i}", "kind": "text", "title": f"Item {i}",
              "body": f"Paragraph {i}.1 of the notices.\n\nParagraph {i}.2 of the notices."} for i in range(30)]
    load(app, page, library(items))
    assert wait_until(lambda: len(page.items()) == 30, 10)
    with app.in_window("output"):
        assert app.execute_async(PAINT_PROBE) is True
    app.execute(KEY_PROBE)
    page.double_click_item(0)
    time.sleep(0.5)
    for _ in range(59):
        page.press("ArrowRight")
        time.sleep(0.12)
    time.sleep(0.5)
    keys = app.execute("return window.__keys")
    with app.in_window("output"):
        painted = app.execute("return window.__painted")
    # The first slide came from the double click; each key after it painted one slide.
    lat = [p[1] - k for k, p in zip(keys, painted[1:])]
    return lat, len(painted)


def psalm_and_keys(app, page):
    items = [{"id": "p", "kind": "scripture", "title": "Psalm 119", "reference": "Psalm 119", "perSlide": "fit"}]
    for i in range(9):
        items.append({"id": f"x{i}", "kind": "text", "title": f"Text {i}", "body": f"One {i}\n\nTwo {i}"})
    load(app, page, library(items))
    page.item(0).click()
    assert wait_until(lambda: len(page.thumbnails()) > 0, 30), "no slides for Psalm 119"
    select = page.by_testid("item-per-slide")
    start = time.perf_counter()
    app.execute("const s = arguments[0]; s.value = '1'; s.dispatchEvent(new Event('change', {bubbles: true}))",
                select.ref())
    app.execute("arguments[0].dispatchEvent(new Event('input', {bubbles: true}))", select.ref())
    assert wait_until(lambda: slide_count(app) == 176 and page.thumbnails(), 60, step=0.01), slide_count(app)
    first = (time.perf_counter() - start) * 1000
    typed = {"reading": [], "text": []}
    # Alternating blocks, so that both figures see the same load.
    for _ in range(4):
        for name, n in (("reading", 0), ("text", 1)):
            page.item(n).click()
            want = 176 if name == "reading" else 2
            assert wait_until(lambda: slide_count(app) == want and page.thumbnails(), 30, step=0.05), slide_count(app)
            time.sleep(0.5)
            title = page.by_testid("item-title")
            app.execute("window.__typed = []")
            app.execute(TYPE_PROBE)
            app.execute("arguments[0].focus()", title.ref())
            for _ in range(10):
                app.s.keys("a")
                time.sleep(0.05)
            time.sleep(0.3)
            typed[name] += app.execute("return window.__typed")
    return first, typed


def loadavg():
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


def figures(typed):
    work = [t[0] for t in typed]
    paint = [t[1] for t in typed]
    return (f"page work median {statistics.median(work):.1f} ms, p99 {pct(work, 99):.1f} ms; to the painted frame "
            f"median {statistics.median(paint):.1f} ms, p99 {pct(paint, 99):.1f} ms")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default=os.environ.get("ORVANE_PROGRAM", str(ROOT / "build" / "src" / "orvane")))
    a = ap.parse_args()
    out = ROOT / "build" / "bench"
    out.mkdir(parents=True, exist_ok=True)
    at_start = loadavg()
    profile = Profile()
    app = App(a.program, profile, out / "service-webdriver.log", out / "service-console.png")
    try:
        page = ServicePage(app)
        lat, painted = arrow_to_output(app, page)
        print(f"→ to the slide painted on the output ({len(lat)} presses, {painted} slides painted): "
              f"median {statistics.median(lat):.1f} ms, p99 {pct(lat, 99):.1f} ms, max {max(lat):.1f} ms")
        first, typed = psalm_and_keys(app, page)
        print(f"first slide computation, 10 items with Psalm 119 at one verse a slide (176 slides): {first:.0f} ms")
        print(f"one keystroke in the reading's title ({len(typed['reading'])} keys, 176 slides): "
              f"{figures(typed['reading'])}")
        print(f"  beside it, in a text item's title ({len(typed['text'])} keys, 2 thumbnails shown): "
              f"{figures(typed['text'])}")
        print(f"load average: {loadavg()} (at the start {at_start})")
    finally:
        app.close()
        profile.close()


if __name__ == "__main__":
    main()
