#!/usr/bin/env python3
"""Imports whole Bibles through the Bibles page of the real console and prints the time from the
file being picked (the import button pressed, the chooser's answer queued) to the list showing the
new translation (the core reads, parses, stores and installs it, the page reloads the list). The files:
a whole Bible made here from the built-in King James text (66 books, 31,102 verses, as Zefania
XML), and the two real files of tests/e2e/data. Each is imported --runs times, removed between.

    xvfb-run -a -s "-screen 0 2600x900x24" python3 bench/bible_import.py build/src/orvane [--runs 5]"""

import argparse
import os
import statistics
import sys
from pathlib import Path
from xml.sax.saxutils import escape

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
from harness import App, Profile, wait_until  # noqa: E402
from page_bibles import BiblesPage  # noqa: E402

DATA = HERE.parent / "tests" / "e2e" / "data"

# Every chapter of the built-in translation, read in the page through the core's commands.
READ_BIBLE = r"""
const done = arguments[arguments.length - 1];
(async () => {
  const inv = (c, a) => window.__orvane.invoke(c, a);
  const books = await inv('bible_structure', {translation: 'kjv'});
  const out = [];
  for (let b = 0; b < books.length; b++) {
    const chapters = [];
    for (let c = 0; c < books[b].chapters.length; c++) {
      const hits = await inv('verse_range', {book: b, chapter: c + 1, from: 1, to: books[b].chapters[c], translation: 'kjv'});
      chapters.push(hits.map(h => h.text));
    }
    out.push(chapters);
  }
  return out;
})().then(done, e => done(String(e)));
"""

def zefania(chapters_by_book):
    parts = ['<?xml version="1.0" encoding="utf-8"?>\n<XMLBIBLE biblename="Bench King James">']
    for b, chapters in enumerate(chapters_by_book, 1):
        parts.append(f'<BIBLEBOOK bnumber="{b}">')
        for c, verses in enumerate(chapters, 1):
            parts.append(f'<CHAPTER cnumber="{c}">')
            parts.extend(f'<VERS vnumber="{v}">{escape(t)}</VERS>' for v, t in enumerate(verses, 1))
            parts.append("</CHAPTER>")
        parts.append("</BIBLEBOOK>")
    parts.append("</XMLBIBLE>\n")
    return "".join(parts)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    profile = Profile()
    app = App(os.path.abspath(a.program), profile, Path(profile.root) / "webdriver.log", Path(profile.root) / "first.png")
    try:
        app.s.set_script_timeout(600000)
        app.switch("console")
        books = app.execute_async(READ_BIBLE, timeout=600)
        if isinstance(books, str):
            raise SystemExit(f"could not read the built-in Bible: {books}")
        whole = Path(profile.root) / "bench-kjv.xml"
        whole.write_text(zefania(books), encoding="utf-8")
        verses = sum(len(c) for b in books for c in b)
        files = [(whole, f"whole Bible, {verses} verses"), (DATA / "eng-ylt.zefania.xml", "New Testament, Zefania")]
        page = BiblesPage(app).open()
        for path, what in files:
            times = []
            for _ in range(a.runs):
                page.open()
                rows = len(page.rows())
                ms = pick_and_time(app, page, path, rows)
                times.append(ms)
                tid = page.rows()[-1]["id"]
                page.edit(tid)
                page.remove()
                wait_until(lambda: len(page.rows()) == rows, 20)
            size = path.stat().st_size / 1048576
            print(f"{path.name} ({what}, {size:.1f} MB): picked -> listed median {statistics.median(times):.0f} ms, "
                  f"max {max(times):.0f} ms over {len(times)} imports")
    finally:
        app.close()
        profile.close()


def pick_and_time(app, page, path, rows):
    """Starts the timer in the page, picks the file and waits for the page to report."""
    app.execute("""
      const [rows] = arguments;
      const list = document.querySelector('[data-testid=translations]');
      const button = document.querySelector('[data-testid=import-translation]');
      window.__importMs = null;
      let t0 = 0;
      button.addEventListener('click', () => { t0 = performance.now(); }, {once: true, capture: true});
      const observer = new MutationObserver(() => {
        if (t0 && list.querySelectorAll('li').length > rows) { observer.disconnect(); window.__importMs = performance.now() - t0; }
      });
      observer.observe(list, {childList: true, subtree: true});""", rows)
    page.import_file(path)
    ms = wait_until(lambda: app.execute("return window.__importMs"), 60)
    if not ms:
        raise SystemExit(f"{path.name} was not listed within 60 s: {page.status()}")
    return ms


if __name__ == "__main__":
    main()
