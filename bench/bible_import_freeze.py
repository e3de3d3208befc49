#!/usr/bin/env python3
"""How long a Bible import holds the console and the output window's commands.

Each file is imported through the Bibles page of the real program as an operator does it (the
import button and the file chooser; a build whose page still has its own file input gets the file
there). Meanwhile the console's page runs a 10 ms timer and keeps the longest gap between two of its
ticks (the console's longest freeze), and the output page calls `slide_on_screen` one call after
the other and keeps the longest answer (how long the output window's commands wait). The files:
64 MB and 256 MB of random bytes (a wrong file picked by mistake) and a valid Zefania Bible of about
29 MB made here (31,102 verses of generated words, with line-break elements). Each figure is printed
beside the 0.25 s aim; --runs takes the worst of several imports. Last, the command's other form: a
Bible of about 29 MB that the console's page sends as text (as a page holding a file's text does).

    xvfb-run -a -s "-screen 0 2600x900x24" python3 bench/bible_import_freeze.py build/src/orvane [--runs 3]
    xvfb-run -a -s "-screen 0 2600x900x24" python3 bench/bible_import_freeze.py /work/main/build/src/orvane"""

import argparse
import os
import random
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
from harness import App, Profile, wait_until  # noqa: E402
from page_bibles import BiblesPage  # noqa: E402

AIM_MS = 250

CONSOLE_PROBE = """
window.__freeze = {max: 0, last: performance.now(), on: true};
const f = window.__freeze;
f.timer = setInterval(() => {
  const now = performance.now();
  f.max = Math.max(f.max, now - f.last - 10);
  f.last = now;
}, 10);
return true;
"""

CONSOLE_READ = """
const f = window.__freeze;
clearInterval(f.timer);
f.max = Math.max(f.max, performance.now() - f.last - 10);
return Math.round(f.max);
"""

OUTPUT_PROBE = """
window.__wait = {max: 0, calls: 0, on: true};
const w = window.__wait;
(async () => {
  while (w.on) {
    const t0 = performance.now();
    try { await window.__orvane.invoke('slide_on_screen', {}); } catch (e) { w.error = String(e); }
    w.max = Math.max(w.max, performance.now() - t0);
    w.calls++;
    await new Promise(r => setTimeout(r, 20));
  }
  w.done = true;
})();
return true;
"""

OUTPUT_READ = """
const w = window.__wait;
w.on = false;
return {max: Math.round(w.max), calls: w.calls, error: w.error || null};
"""

WORDS = ("und es ward licht the word was with god in the beginning light darkness water heaven earth "
         "welken nicht was er tut gerät wohl blessed is the man that walketh not in the counsel").split()


def zefania(path, target_mb):
    """A whole Bible's shape (66 books, 1,189 chapters, 31,102 verses) with verses long enough to
    make about target_mb megabytes."""
    counts = (HERE.parent / "quelt-core" / "tests" / "data" / "kjv_counts.txt").read_text().split("\n")
    books = [[int(v) for v in line.split()] for line in counts if line.strip()]
    verses = sum(sum(b) for b in books)
    per_verse = int(target_mb * 1e6 / verses) - 40
    rnd = random.Random(7)
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<XMLBIBLE biblename="Bench Zefania">\n')
        for b, chapters in enumerate(books, 1):
            f.write(f'<BIBLEBOOK bnumber="{b}">')
            for c, n in enumerate(chapters, 1):
                f.write(f'<CHAPTER cnumber="{c}">')
                for v in range(1, n + 1):
                    text, size = [], 0
                    while size < per_verse:
                        word = rnd.choice(WORDS)
                        text.append(word)
                        size += len(word) + 1
                        if len(text) == 8:
                            text.append('<BR art="x-nl"/>')
                    f.write(f'<VERS vnumber="{v}">{" ".join(text)}</VERS>\n')
                f.write("</CHAPTER>")
            f.write("</BIBLEBOOK>\n")
        f.write("</XMLBIBLE>\n")


def noise(path, mb):
    with open(path, "wb") as f:
        for _ in range(mb):
            f.write(os.urandom(1000000))


def pick(app, page, path):
    """The file, as the page of this build takes it: its own file input, or the chooser."""
    if app.execute("return !!document.querySelector('[data-testid=translation-file]')"):
        page.by_testid("translation-file").send_keys(str(path))
    else:
        page.import_file(path)


SEPARATOR = ('<XMLBIBLE biblename="Separator {n}"><BIBLEBOOK bnumber="1"><CHAPTER cnumber="1">'
             '<VERS vnumber="1">x</VERS></CHAPTER></BIBLEBOOK></XMLBIBLE>')
_separators = [0]


def finished(page, before):
    s = page.status() or ""
    return s if s != before and s.startswith(("Translation loaded", "Import failed")) else None


def separate(app, page, folder):
    """A tiny import of a name of its own before each measured one, so that the measured one's
    answer always changes the status line, whatever it says."""
    _separators[0] += 1
    n = _separators[0]
    path = folder / f"separator-{n}.xml"
    path.write_text(SEPARATOR.format(n=n), encoding="utf-8")
    pick(app, page, path)
    want = f"Translation loaded: Separator {n}"
    if not wait_until(lambda: page.status() == want, 30, 0.05):
        raise SystemExit(f"the separating import did not load: {page.status()}")
    app.invoke("remove_translation", {"id": page.rows()[-1]["id"]})
    return want


def one_import(app, page, path):
    page.open()
    before = separate(app, page, path.parent)
    with app.in_window("output"):
        assert app.execute(OUTPUT_PROBE) is True
    assert app.execute(CONSOLE_PROBE) is True
    time.sleep(0.3)
    began = time.monotonic()
    pick(app, page, path)
    done = wait_until(lambda: finished(page, before), 180, 0.05)
    took = time.monotonic() - began
    time.sleep(0.3)
    console_ms = app.execute(CONSOLE_READ)
    with app.in_window("output"):
        waited = app.execute(OUTPUT_READ)
    if done and done.startswith("Translation loaded"):
        tid = page.rows()[-1]["id"]
        app.invoke("remove_translation", {"id": tid})
        app.invoke("list_translations")
    return console_ms, waited, took, done or f"no answer within 180 s ({page.status()})"


# The command's other form: a page that has a file's text sends the text itself. Built inside the
# console's page (about `mb` megabytes of Zefania), so that it never passes through the driver.
BUILD_TEXT = """
const [mb, done] = arguments;
const words = 'und es ward licht the word was with god in the beginning light darkness water'.split(' ');
const parts = ['<?xml version="1.0" encoding="utf-8"?><XMLBIBLE biblename="Bench Text">'];
let size = 0, k = 0;
outer: for (let b = 1; b <= 66; ++b) {
  parts.push(`<BIBLEBOOK bnumber="${b}">`);
  for (let c = 1; c <= 50; ++c) {
    parts.push(`<CHAPTER cnumber="${c}">`);
    for (let v = 1; v <= 30; ++v) {
      let t = '';
      for (let w = 0; w < 150; ++w) t += words[(k++ * 7 + w) % words.length] + ' ';
      const line = `<VERS vnumber="${v}">${t}</VERS>`;
      parts.push(line);
      size += line.length;
    }
    parts.push('</CHAPTER>');
    if (size > mb * 1e6) { parts.push('</BIBLEBOOK>'); break outer; }
  }
  parts.push('</BIBLEBOOK>');
}
parts.push('</XMLBIBLE>');
window.__text = parts.join('');
done(window.__text.length);
"""

SEND_TEXT = """
const [done] = arguments;
window.__orvane.invoke('import_translation', {content: window.__text, filename: 'bench-text.xml'})
  .then(v => done({ok: true, id: v.id}), e => done({ok: false, error: String(e)}));
"""


def text_import(app, mb):
    """The text sent by the console's page itself: the console's own cost of handing it over is
    in its figure; the output window's commands must not wait for it."""
    app.switch("console")
    length = app.execute_async(BUILD_TEXT, mb, timeout=120)
    with app.in_window("output"):
        assert app.execute(OUTPUT_PROBE) is True
    assert app.execute(CONSOLE_PROBE) is True
    time.sleep(0.3)
    began = time.monotonic()
    r = app.execute_async(SEND_TEXT, timeout=180)
    took = time.monotonic() - began
    time.sleep(0.3)
    console_ms = app.execute(CONSOLE_READ)
    with app.in_window("output"):
        waited = app.execute(OUTPUT_READ)
    if r.get("ok"):
        app.invoke("remove_translation", {"id": r["id"]})
    app.execute("window.__text = null")
    return length, console_ms, waited, took, "imported" if r.get("ok") else r.get("error", "")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--runs", type=int, default=1)
    a = ap.parse_args()
    profile = Profile()
    files = Path(profile.root) / "files"
    files.mkdir()
    cases = [(files / "noise-64.xml", "64 MB noise"), (files / "noise-256.xml", "256 MB noise"),
             (files / "bench-zefania.xml", "29 MB Zefania")]
    noise(cases[0][0], 64)
    noise(cases[1][0], 256)
    zefania(cases[2][0], 29)
    app = App(os.path.abspath(a.program), profile, Path(profile.root) / "webdriver.log", Path(profile.root) / "first.png")
    try:
        app.s.set_script_timeout(200000)
        page = BiblesPage(app).open()
        print(f"{a.program}: aim {AIM_MS} ms for both figures")
        for path, what in cases:
            worst = None
            for _ in range(a.runs):
                got = one_import(app, page, path)
                if worst is None or max(got[0], got[1]["max"]) > max(worst[0], worst[1]["max"]):
                    worst = got
            console_ms, waited, took, status = worst
            size = path.stat().st_size / 1e6
            verdict = "within" if max(console_ms, waited["max"]) <= AIM_MS else "OVER"
            print(f"{what} ({size:.1f} MB): console froze {console_ms} ms; output's commands waited "
                  f"{waited['max']} ms ({waited['calls']} calls) [aim {AIM_MS} ms: {verdict}]; "
                  f"answered in {took:.1f} s: {status[:110]}")
        length, console_ms, waited, took, status = text_import(app, 29)
        print(f"29 MB Zefania sent as text by the page ({length / 1e6:.1f} M characters): console froze "
              f"{console_ms} ms (the page's own handing over); output's commands waited {waited['max']} ms "
              f"({waited['calls']} calls) [aim {AIM_MS} ms for the output: "
              f"{'within' if waited['max'] <= AIM_MS else 'OVER'}]; answered in {took:.1f} s: {status[:80]}")
    finally:
        app.close()
        profile.close()


if __name__ == "__main__":
    main()
