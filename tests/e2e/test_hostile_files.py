"""Hostile files picked by the operator, each made here, while a probe calls the console page every
100 ms: an OpenLyrics file whose own DTD declares entities ten of the one before, nine deep (984
bytes that the page's parser would expand to gigabytes), a song package of one entry that inflates
to 240 MB, a service file of 15 MB whose one item has a title of 15 million characters (larger than
any service: refused by its size) and one of 7.5 MB (under that bound: its title is cut), OpenLyrics
verses nested 200 deep around their lines, a song whose order names a long section a thousand
times (millions of slides) and a songbook verse of nearly 4 MB of "<". Each is
refused or cut with its notice, the console keeps answering, and the library takes in nothing of
the file's bulk. The longest time between two answers of the console and library.json's size are
printed; the bound asserted on the gap is generous (a loaded machine answers slowly too), the
figure itself is what to look at.

ORVANE_BASELINE_PROGRAM, when set, names an older build measured first for comparison (its
console may never answer again on the entity file: it is given ORVANE_BASELINE_WAIT seconds,
default 40)."""

import json
import os
import time
import zipfile

import pytest

from harness import App, Profile, wait_until
from page_service import ServicePage

PROBE_EVERY_S = 0.1
# Far above the quarter of a second the console is meant to keep to, far below any freeze.
GAP_LIMIT_S = 3.0

PROBE = """
const toasts = [...document.querySelectorAll('[data-sonner-toast]')].map(e => e.textContent);
const status = document.querySelector('[data-testid=status-line]');
return {status: status ? status.textContent : null, notices: toasts};
"""


def entity_file(path, depth=9):
    entities = ['<!ENTITY e0 "ha!">'] + [f'<!ENTITY e{n} "{f"&e{n - 1};" * 10}">' for n in range(1, depth + 1)]
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE song [\n' + "\n".join(entities) + "\n]>\n"
            '<song xmlns="http://openlyrics.info/namespace/2009/song" version="0.8"><properties><titles>'
            f'<title>&e{depth};</title></titles></properties><lyrics><verse name="v1"><lines>&e{depth};</lines>'
            "</verse></lyrics></song>\n")
    path.write_text(text)
    return path


def package_bomb(path, mb=240):
    """A VideoPsalm package whose one song entry is a valid song of `mb` MB, deflated."""
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        with z.open("Song_1.json", "w", force_zip64=False) as entry:
            entry.write(b'{Text:"Bomb",Verses:[{Text:"')
            block = b"la " * (1 << 18)
            written = 0
            while written < mb * 1000 * 1000:
                entry.write(block)
                written += len(block)
            entry.write(b'"}]}')
    return path


def large_service(path, title_chars=15_000_000):
    manifest = {"format": "orvane-service", "version": 1, "kind": "local", "exportedAt": "2026-12-20T10:00:00.000Z",
                "agenda": {"id": "a-big", "name": "Evening", "date": "2026-12-20",
                           "items": [{"id": "i-big", "kind": "text", "title": "T" * title_chars, "body": "Welcome"}]},
                "songs": [], "theme": None}
    path.write_text(json.dumps(manifest))
    return path


def nested_verses(path, depth=200, lines=2_500):
    """OpenLyrics verses nested `depth` deep around one verse's lines (about 150 KB): each verse's
    own lines are read once, never again for every verse around them."""
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n<song xmlns="http://openlyrics.info/namespace/2009/song">'
            "<properties><titles><title>Nested</title></titles></properties><lyrics>"
            + '<verse name="v1">' * depth + "<lines>la la la</lines>" * lines + "</verse>" * depth
            + "</lyrics></song>\n")
    path.write_text(text)
    return path


def repeated_section(path):
    """A song whose order names one section of 20,000 lines a thousand times: millions of slides."""
    path.write_text("<song><title>Repeats</title><presentation>" + "V1 " * 1000 + "</presentation><lyrics>[V1]\n"
                    + " a\n" * 20_000 + "</lyrics></song>\n")
    return path


def open_brackets(path, size=3_900_000):
    """A songbook whose one verse is nearly 4 MB of "<" that no ">" closes."""
    path.write_text('[{Text:"Brackets",Verses:[{Text:"' + "<" * size + '"}]}]')
    return path


class Probe:
    """Calls the console page every 100 ms until `done` holds for what it answers, or `wait_s`
    passes; the longest time between two answers is how long the console stopped answering."""

    def __init__(self, app):
        self.app = app
        self.answers = []

    def run(self, done, wait_s, began=None):
        began = last = began or time.monotonic()
        self.longest_wait = 0.0
        longest = 0.0
        state = None
        while True:
            asked = time.monotonic()
            try:
                state = self.app.execute(PROBE)
            except Exception:  # the page did not answer within the driver's limit
                state = None
            now = time.monotonic()
            self.longest_wait = max(self.longest_wait, now - asked)
            longest = max(longest, now - last)
            last = now
            if state is not None and done(state):
                return state, longest, now - began
            if now - began > wait_s:
                return state, longest, now - began
            time.sleep(max(0.0, PROBE_EVERY_S - (time.monotonic() - now)))


def library_size(profile):
    try:
        return (profile.data / "library.json").stat().st_size
    except OSError:
        return 0


def pick_song_file(page, path):
    field = page.by_testid("song-files")
    page.window().s._call("POST", f"/element/{field.id}/value", {"text": str(path)})


def song_import(path):
    def start(page):
        page.by_testid("new-service").click()
        assert wait_until(lambda: page.by_testid("song-files"), 5), "no song field"
        pick_song_file(page, path)
    return start


def service_import(path):
    def start(page):
        page.queue_dialog([str(path)])
        page.by_testid("import-service").click()
    return start


def something_said(before):
    return lambda s: s["notices"] != before["notices"] or s["status"] != before["status"]


def settled_size(profile, still_s, within_s):
    """library.json's size once it has stopped changing (a large library takes a while to save)."""
    last, since, deadline = None, time.monotonic(), time.monotonic() + within_s
    while time.monotonic() < deadline:
        size = library_size(profile)
        if size != last:
            last, since = size, time.monotonic()
        elif time.monotonic() - since > still_s:
            break
        time.sleep(0.25)
    return last


def measure(program, shots, tag, name, make, how, wait_s, settle_s=1.5):
    """One hostile file through a fresh program: what the console said, the longest gap between its
    answers, and library.json's size after; the program is left running for the checks (returned
    with its profile, both for the caller to close)."""
    profile = Profile()
    app = None
    try:
        path = make(profile.root / name)
        app = App(program, profile, shots / f"webdriver-hostile-{tag}.log", shots / f"console-at-start-hostile-{tag}.png")
        page = ServicePage(app).open()
        app.s.set_script_timeout(int(wait_s * 1000))
        before = app.execute(PROBE)
        began = time.monotonic()  # the pick itself counts: the page may hold it
        how(path)(page)
        probe = Probe(app)
        state, gap, took = probe.run(something_said({"status": before["status"], "notices": []}), wait_s, began)
        time.sleep(1.0)  # the library is saved 400 ms after a change, and the notice slides in
        try:
            state = app.execute(PROBE) or state
            app.shot("console", shots / f"hostile-{tag}.png")
        except Exception:
            pass
        size = settled_size(profile, settle_s, 30 * settle_s)
        said = state and (state["notices"] or [state["status"]])
        print(f"[{tag}] {name} ({path.stat().st_size:,} bytes): the console said {said!r} after {took:.1f} s; "
              f"longest gap between its answers (probe every 100 ms): {gap * 1000:.0f} ms, longest wait for one "
              f"answer {probe.longest_wait * 1000:.0f} ms; library.json: {size:,} bytes")
        return state, gap, size, app, profile, page
    except BaseException:
        if app:
            app.close()
        profile.close()
        raise


CASES = {
    "entity": ("laughs.xml", entity_file, song_import),
    "package": ("bomb.vpagd", package_bomb, song_import),
    "nested": ("nested.xml", nested_verses, song_import),
    "repeats": ("repeats.xml", repeated_section, song_import),
    "brackets": ("brackets.json", open_brackets, song_import),
    "service": ("evening.orvaneservice", large_service, service_import),
    "service-cut": ("evening.orvaneservice", lambda p: large_service(p, 7_500_000), service_import),
}


@pytest.mark.parametrize("case", list(CASES))
def test_a_hostile_file_is_refused_or_cut_while_the_console_answers(program, shots, case):
    name, make, how = CASES[case]
    baseline = os.environ.get("ORVANE_BASELINE_PROGRAM")
    if baseline:
        wait = float(os.environ.get("ORVANE_BASELINE_WAIT", "40"))
        *_, app, profile, _page = measure(os.path.abspath(baseline), shots, f"{case}-before", name, make, how, wait,
                                          settle_s=10)
        app.close()
        profile.close()

    state, gap, size, app, profile, page = measure(program, shots, case, name, make, how, 60)
    try:
        notices = " ".join(state["notices"]) if state else ""
        if case == "entity":
            assert "1 file not read: laughs.xml (declares entities of its own, refused for safety)." in notices, state
            assert page.status().startswith("No songs found in those files."), page.status()
        elif case == "package":
            assert "1 file not read: bomb.vpagd (a song in it unpacks to more than 256 KB)." in notices, state
            assert page.status().startswith("No songs found in those files."), page.status()
        elif case == "nested":
            assert page.status().startswith("Imported 1 song"), (page.status(), state)
        elif case == "repeats":
            assert "1 file not read: repeats.xml (holds a song of more than 5000 slides)." in notices, state
        elif case == "brackets":
            assert "1 file not read: brackets.json (holds a song larger than 256 KB)." in notices, state
        elif case == "service":
            assert "Import failed: This service file is larger than 8 MiB." in notices, state
            assert page.by_testid("no-service"), "a refused service left something in the library"
        else:
            assert "Imported Evening (1 items). Cut 1 title to 300 characters." in notices, state
            lib = page.stored_library()
            assert [len(i["title"]) for i in lib["agendas"][0]["items"]] == [300], "the title was not cut"
        assert size < 64 * 1024, f"library.json took in {size} bytes of a hostile file"
        assert gap < GAP_LIMIT_S, f"the console did not answer for {gap:.1f} s"
    finally:
        app.close()
        profile.close()
