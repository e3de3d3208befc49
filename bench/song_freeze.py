#!/usr/bin/env python3
"""How long a huge song file holds the console, on the real program through WebKitWebDriver on an
X screen. For each case the longest freeze is printed beside the 250 ms aim:

- the console page: the longest gap between the turns of a 5 ms timer loop in the page, less the
  5 ms (nothing else runs while the page's thread is held);
- the window thread: the longest round trip of a command sent every 20 ms from the output page
  (every command and event passes the program's window thread).

Cases, each file written from the format's description:

- OpenLyrics songs of 1,000 one-line verses (the most sections a song may have), 5,000 and 22,000:
  imported through the Service page's file field, and when the import takes the song, added to a new order of service with "Add" (the item is selected, so its
  slides show), then put live with a double click on the item;
- an OpenLyrics file whose one verse element carries 88,000 attributes (about 850 KB): imported;
- a song of 22,000 sections already in the library (as a service file may bring one), its item
  selected and then put live;
- a plain text file of 1,000 songs of eight verses (the most songs a file may hold, near the
  size a song file may have): imported;
- plain text files of 450,000 lines (just under the size a song file may have): one song of
  one-letter lines (refused: larger than a song may be), and 1,000 songs of 450 lines each (the
  most songs a file may hold, each under the bounds of a song, so taken in): imported;
- OpenLyrics songs of one verse whose one line carries 19,990 chords or line breaks (just under
  the most elements a song file may have), and an OpenSong song of 450,000 blank lyric lines:
  imported.

  python3 bench/song_freeze.py [--program build/src/orvane]
"""

import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from harness import App, Profile, wait_until  # noqa: E402
from page_service import ServicePage  # noqa: E402
from service_bench import library, load  # noqa: E402

AIM_MS = 250

PAGE_PROBE = """
window.__freeze = 0;
let last = performance.now();
const tick = () => {
  const now = performance.now();
  window.__freeze = Math.max(window.__freeze, now - last - 5);
  last = now;
  setTimeout(tick, 5);
};
if (!window.__ticking) { window.__ticking = true; setTimeout(tick, 5); }
"""

WINDOW_PROBE = """
window.__trip = 0;
if (!window.__tripping) {
  window.__tripping = true;
  const once = () => {
    const t0 = performance.now();
    window.__orvane.invoke('slide_on_screen', {}).then(() => {
      window.__trip = Math.max(window.__trip, performance.now() - t0);
      setTimeout(once, 20);
    }, () => setTimeout(once, 20));
  };
  once();
}
"""

WAIT_FOR_THUMBNAILS = """
const done = arguments[0];
const seen = () => document.querySelectorAll('[data-testid=thumbnail]').length > 0;
const poll = () => (seen() ? done(true) : setTimeout(poll, 20));
poll();
"""

HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n'
        '<song xmlns="http://openlyrics.info/namespace/2009/song" version="0.8">'
        '<properties><titles><title>{title}</title></titles></properties><lyrics>')


def verses_song(n):
    # Short lines keep the song under the size a song may have, as the file was.
    body = "".join(f'<verse name="v{i}"><lines>la</lines></verse>' for i in range(1, n + 1))
    return HEAD.format(title=f"Verses {n}") + body + "</lyrics></song>\n"


def attributes_song(n):
    attrs = "".join(f' a{i}=""' for i in range(n))
    return (HEAD.format(title="Attributes") + f'<verse name="v1"{attrs}><lines>Amazing grace</lines></verse>'
            + "</lyrics></song>\n")


def arm(app):
    app.execute(PAGE_PROBE + "window.__freeze = 0;")
    with app.in_window("output"):
        app.execute(WINDOW_PROBE + "window.__trip = 0;")


def read_probes(app, quiet=1.5):
    # The loops must have turned after the work: wait for a quiet spell first.
    time.sleep(quiet)
    page = app.execute("return window.__freeze")
    with app.in_window("output"):
        trip = app.execute("return window.__trip")
    return page, trip


def row(name, page, trip):
    def mark(ms):
        return "ok" if ms <= AIM_MS else "OVER"
    print(f"{name:<58} console page {page:8.0f} ms ({mark(page)}), window thread {trip:8.0f} ms "
          f"({mark(trip)}); aim {AIM_MS} ms", flush=True)


def import_file(app, page, path, timeout):
    app.execute("window.__status0 = document.querySelector('[data-testid=status-line]')?.textContent")
    field = page.by_testid("song-files")
    arm(app)
    start = time.perf_counter()
    app.s._call("POST", f"/element/{field.id}/value", {"text": str(path)})
    assert wait_until(lambda: app.execute(
        "const s = document.querySelector('[data-testid=status-line]')?.textContent; "
        "return s !== window.__status0 && /Imported|No songs/.test(s || '') ? s : null"), timeout, step=0.05), \
        "the import gave no status"
    took = (time.perf_counter() - start) * 1000
    status = page.status()
    return took, status


def fresh_service(app, page):
    load(app, page, library([]))
    assert wait_until(lambda: page.by_testid("order"), 10)
    # The pages' own start-up work (the console's first commands, the output's answer) is done.
    time.sleep(2)


def imported(app, page, path, name):
    """Imports `path` into a new empty service and prints the freeze; true when a song came in."""
    fresh_service(app, page)
    took, status = import_file(app, page, path, 300)
    row(f"{name}: import ({path.stat().st_size // 1024} KB; {took:.0f} ms; {status})", *read_probes(app))
    if status.startswith("Imported") and not status.startswith("Imported 0"):
        return True
    print(f"{'':<58} refused: {notices(app)}", flush=True)
    return False


def song_case(app, page, folder, n):
    path = folder / f"verses-{n}.xml"
    path.write_text(verses_song(n))
    if not imported(app, page, path, f"{n} verses"):
        return
    add = page.by_testid("song-add")
    assert add is not None, "the song is not in the list"
    arm(app)
    start = time.perf_counter()
    # Clicked after the script has answered, and waited for in the page: a page held for minutes
    # would outlast any one request to the driver.
    app.execute("setTimeout(() => arguments[0].click(), 0)", add.ref())
    assert app.execute_async(WAIT_FOR_THUMBNAILS, timeout=900), "no slides shown"
    took = (time.perf_counter() - start) * 1000
    shown = len(page.thumbnails())
    row(f"{n} verses: add to the service ({took:.0f} ms, {shown} thumbnails drawn)", *read_probes(app))
    arm(app)
    page.double_click_item(0)
    assert wait_until(lambda: page.live_item(), 600, step=0.05), "the song did not go live"
    row(f"{n} verses: go live on it", *read_probes(app))


def stored_case(app, page, n):
    # A song already in the library (a service file or an older version may have brought it):
    # its item selected, so its slides show, then put live.
    song = {"id": "s", "title": f"Stored {n}", "order": [],
            "sections": [{"tag": f"V{i}", "text": "la"} for i in range(1, n + 1)]}
    lib = library([{"id": "i", "kind": "song", "title": song["title"], "songId": "s"}], [song])
    load(app, page, lib)
    assert wait_until(lambda: page.item(0), 10)
    time.sleep(2)
    arm(app)
    start = time.perf_counter()
    app.execute("setTimeout(() => arguments[0].click(), 0)", page.item(0).ref())
    assert app.execute_async(WAIT_FOR_THUMBNAILS, timeout=900), "no slides shown"
    took = (time.perf_counter() - start) * 1000
    row(f"a stored song of {n} sections: select its item ({took:.0f} ms, {len(page.thumbnails())} drawn)",
        *read_probes(app))
    arm(app)
    page.double_click_item(0)
    assert wait_until(lambda: page.live_item(), 600, step=0.05), "the song did not go live"
    row(f"a stored song of {n} sections: go live on it", *read_probes(app))


def plain_book(songs):
    # A plain file at the size a song file may have, cut into the most songs one may hold.
    verse = "Amazing grace how sweet the sound\nThat saved a wretch like me\n"
    piece = lambda i: f"Song {i}\n\n" + "\n".join(f"[Verse {v}]\n{verse}" for v in range(1, 9))  # noqa: E731
    return "\n---\n".join(piece(i) for i in range(songs)) + "\n"


def plain_case(app, page, folder, n):
    path = folder / f"book-{n}.txt"
    path.write_text(plain_book(n))
    imported(app, page, path, f"plain text of {n} songs")


def lines_song(lines):
    # One song of one-letter lines: 450,000 of them are about 900 KB, under the size of a song file.
    return "Psalm\n" + "a\n" * lines


def lines_book(lines, songs):
    each = lines // songs
    return "\n---\n".join(f"Song {i}\n" + "\n".join(["a"] * (each - 2)) for i in range(songs)) + "\n"


def lines_case(app, page, folder, lines, songs):
    path = folder / f"lines-{lines}-{songs}.txt"
    path.write_text(lines_song(lines) if songs == 1 else lines_book(lines, songs))
    imported(app, page, path, f"plain text of {lines} lines, {songs} song{'s' if songs > 1 else ''}")


def elements_song(kind, n):
    inner = '<chord name="C"/>' * n + "a" if kind == "chords" else "a" + "<br/>" * n
    return HEAD.format(title=f"{n} {kind}") + f'<verse name="v1"><lines>{inner}</lines></verse></lyrics></song>\n'


def opensong_blank(lines):
    return f"<song><title>Blank</title><lyrics>[V1]\n a\n{chr(10) * lines}</lyrics></song>\n"


def xml_case(app, page, folder, case):
    if case == "opensong-blank":
        path, text = folder / "opensong-blank.xml", opensong_blank(450_000)
    else:
        kind = "chords" if case.endswith("chords") else "breaks"
        path, text = folder / f"{kind}.xml", elements_song(kind, 19_990)
    path.write_text(text)
    imported(app, page, path, case)


def notices(app):
    return app.execute("return [...document.querySelectorAll('[data-sonner-toast]')].map(e => e.textContent).join(' | ')")


def attributes_case(app, page, folder, n):
    path = folder / f"attributes-{n}.xml"
    path.write_text(attributes_song(n))
    imported(app, page, path, f"{n} attributes")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default=os.environ.get("ORVANE_PROGRAM", str(ROOT / "build" / "src" / "orvane")))
    ap.add_argument("--cases", default="1000,5000,22000,attributes,plain,lines-450000-1,lines-450000-1000,"
                    "openlyrics-chords,openlyrics-breaks,opensong-blank,stored-22000")
    a = ap.parse_args()
    out = ROOT / "build" / "bench"
    out.mkdir(parents=True, exist_ok=True)
    print(f"program: {a.program}; load average: {' '.join(Path('/proc/loadavg').read_text().split()[:3])}")
    profile = Profile()
    app = App(a.program, profile, out / "song-freeze-webdriver.log", out / "song-freeze-console.png")
    try:
        app.s.set_script_timeout(600000)
        page = ServicePage(app).open()
        with tempfile.TemporaryDirectory() as tmp:
            folder = Path(tmp)
            for case in a.cases.split(","):
                if case == "attributes":
                    attributes_case(app, page, folder, 88000)
                elif case == "plain":
                    plain_case(app, page, folder, 1000)
                elif case.startswith("open"):
                    xml_case(app, page, folder, case)
                elif case.startswith("lines-"):
                    lines, songs = case[len("lines-"):].split("-")
                    lines_case(app, page, folder, int(lines), int(songs))
                elif case.startswith("stored-"):
                    stored_case(app, page, int(case[len("stored-"):]))
                else:
                    song_case(app, page, folder, int(case))
    finally:
        app.close()
        profile.close()


if __name__ == "__main__":
    main()
