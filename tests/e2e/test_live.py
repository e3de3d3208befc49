"""The live road with the real program: the test plays a preacher through the engines' events
("transcript-partial" pieces growing word by word, then the "transcript" of the utterance, as the
local segmented engine sends them) and watches what reaches the output page. The pieces are spoken
forms of the sermons in tests/e2e/data (written citations said as words). The tests of this module
run in order on one program: each starts from the screen the one before left."""

import json
import time
from pathlib import Path

import pytest

from harness import wait_until
from page_live import LivePage

DATA = Path(__file__).resolve().parent / "data"


def cited(name):
    """The pieces of a sermon that cite exactly one verse, by label."""
    pieces = json.loads((DATA / f"{name}.spoken.json").read_text(encoding="utf-8"))["pieces"]
    return {p["cites"][0]: p["text"] for p in pieces if len(p["cites"]) == 1}


MOODY = cited("03-moody-blessed-hope")


class Output:
    """What the output page has heard of "slide", in order."""

    def __init__(self, app):
        self.rec = app.record("output", "slide")
        self.seen = 0

    def all(self):
        return self.rec.payloads("slide")

    def new(self, count=1, timeout=5):
        """The next count slides (fewer when the time is up), and marks them seen."""
        want = self.seen + count
        got = wait_until(lambda: len(self.all()) >= want and self.all(), timeout) or self.all()
        fresh = got[self.seen:want]
        self.seen += len(fresh)
        return fresh

    def quiet(self, seconds):
        """True when nothing new arrives for that long."""
        time.sleep(seconds)
        return len(self.all()) == self.seen


@pytest.fixture(scope="module")
def live(app):
    page = LivePage(app).open()
    return page, Output(app)


def test_with_hold_off_cited_verses_go_live_in_order(live):
    page, out = live
    order = ["2 Timothy 3:16", "Acts 1:11", "1 Thessalonians 2:19"]
    slides, delays = [], []
    for label in order:
        sent = page.speak(MOODY[label])
        slides += out.new(1)
        delays.append(time.time() - sent)
    assert [s["title"] for s in slides] == order, json.dumps(slides)[:500]
    assert all(s["kind"] == "verse" and s["sub"] == "KJV" for s in slides), slides
    assert slides[0]["body"].startswith("All scripture is given by inspiration of God"), slides[0]["body"][:80]
    # On screen within a fire tick or so of the utterance's end (often before it, from a partial).
    assert max(delays) < 1.5, delays
    shown = page.shown()
    assert all(label in shown for label in order), shown


def test_with_hold_on_verses_wait_and_enter_shows_the_first(live):
    page, out = live
    page.press("h")
    assert wait_until(lambda: "Hold is on" in page.status(), 5), page.status()
    page.speak(MOODY["Daniel 2:45"])
    page.speak(MOODY["1 Corinthians 11:26"])
    assert wait_until(lambda: page.detected() == ["Daniel 2:45", "1 Corinthians 11:26"], 5), page.detected()
    assert out.quiet(1.0), out.all()[out.seen:]
    page.press("Enter")
    slides = out.new(1)
    assert [s["title"] for s in slides] == ["Daniel 2:45"], slides
    assert wait_until(lambda: page.detected() == ["1 Corinthians 11:26"], 5), page.detected()


def test_blackout_and_logo_keys_change_the_output(live):
    page, out = live
    page.press("b")
    assert [s["kind"] for s in out.new(1)] == ["blank"]
    page.press("l")
    assert [s["kind"] for s in out.new(1)] == ["logo"]
    page.press("l")
    back = out.new(1)
    assert [(s["kind"], s["title"]) for s in back] == [("verse", "Daniel 2:45")], back
    # Hold was on before B, so it is on again, and the queue waited through it all.
    assert wait_until(lambda: "Hold is still on" in page.status(), 5), page.status()
    page.press("h")
    assert wait_until(lambda: "Hold off" in page.status(), 5), page.status()
    assert out.quiet(0.6)


def test_a_verse_taken_down_does_not_come_back_within_its_window(live):
    page, out = live
    page.speak(MOODY["Matthew 24:36"])
    assert [s["title"] for s in out.new(1)] == ["Matthew 24:36"]
    page.press("u")
    back = out.new(1)
    assert [s["title"] for s in back] == ["Daniel 2:45"], back
    assert wait_until(lambda: "Took down Matthew 24:36" in page.status(), 5), page.status()
    page.speak(MOODY["Matthew 24:36"])
    assert out.quiet(1.5), out.all()[out.seen:]
    # Another verse still goes live at once.
    page.speak(MOODY["James 5:8"])
    assert [s["title"] for s in out.new(1)] == ["James 5:8"]


# --- the transcript column -----------------------------------------------------------------------

LINES_BOX = "document.querySelector('[data-testid=transcript-lines]')"

WHERE = """
const b = document.querySelector('[data-testid=transcript-lines]');
const box = b.getBoundingClientRect();
const ps = [...b.querySelectorAll('p')];
const seen = ps.filter(p => { const r = p.getBoundingClientRect(); return r.bottom > box.top + 1 && r.top < box.bottom - 1; });
const timing = document.querySelector('[data-testid=timing]').getBoundingClientRect();
return {top: b.scrollTop, height: b.scrollHeight, client: b.clientHeight,
        first: seen.length ? [seen[0].textContent, Math.round(seen[0].getBoundingClientRect().top)] : null,
        last: ps.length ? ps[ps.length - 1].textContent : null,
        lastInView: ps.length > 0 && ps[ps.length - 1].getBoundingClientRect().bottom <= box.bottom + 1,
        timingInView: timing.height > 0 && timing.bottom <= window.innerHeight};
"""

WORDS = ("the Lord is my shepherd and his mercy endures for ever so we wait upon him with patience "
         "in the house of our God where every morning his faithfulness is new").split()


def sermon_line(i):
    """Line i of a long service: lengths that vary, and from the 30th on every third one cites its
    own verse of Psalm 73 (a badge at a different place on its line each time)."""
    n = 4 + (i * 7) % 19
    text = f"{i} " + " ".join(WORDS[(i + k) % len(WORDS)] for k in range(n))
    return f"{text} as Psalm 73:{i // 3 - 9} says" if i >= 30 and i % 3 == 0 else text


def final(page, text):
    page.emit_transcript(text, page.new_segment(), final=True)
    first_words = " ".join(text.split()[:8])
    assert wait_until(lambda: first_words in (page.text("timing") or ""), 5), page.text("timing")


def test_the_transcript_follows_the_newest_line_until_scrolled_up(live, app, shots):
    page, out = live
    for i in range(1, 71):
        page.emit_transcript(sermon_line(i), page.new_segment(), final=True)
    final(page, sermon_line(71))
    at = app.execute(WHERE)
    assert at["height"] > 2 * at["client"], at  # a column full of lines
    assert at["height"] - at["top"] - at["client"] <= 2, at
    assert at["last"] == sermon_line(71) and at["lastInView"] and at["timingInView"], at
    # The heard-now text shows under the newest line, in view.
    seg = page.new_segment()
    page.emit_transcript("and now the words being heard", seg)
    assert wait_until(lambda: app.execute(WHERE)["last"] == "and now the words being heard…", 5)
    assert app.execute(WHERE)["lastInView"]
    page.emit_transcript("and now the words being heard", seg, final=True)
    # A reference badge is one piece: never "Psalm" on one line and "73:18" on the next.
    badges = app.execute("return [...document.querySelectorAll('[data-testid=label-badge]')]"
                         ".map(e => [e.textContent, e.getClientRects().length, Math.round(e.getBoundingClientRect().height)])")
    assert len(badges) >= 10, badges
    assert all(rects == 1 for _, rects, _ in badges), badges
    assert len({h for _, _, h in badges}) == 1, badges
    app.shot("console", shots / "live-transcript-following.png")

    # Scrolled up, the reader stays on what they read while lines come in.
    app.execute(f"{LINES_BOX}.scrollTop -= 400")
    time.sleep(0.4)
    before = app.execute(WHERE)
    for i in range(72, 75):
        final(page, sermon_line(i))
    time.sleep(0.4)
    after = app.execute(WHERE)
    assert (after["top"], after["first"]) == (before["top"], before["first"]), (before, after)
    app.shot("console", shots / "live-transcript-scrolled-up.png")

    # Back at the bottom, it follows again: the lines that came meanwhile, then each new one.
    app.execute(f"{LINES_BOX}.scrollTop = {LINES_BOX}.scrollHeight")
    assert wait_until(lambda: app.execute(WHERE)["last"] == sermon_line(74), 5), app.execute(WHERE)
    final(page, sermon_line(75))  # it cites a verse: its badge follows the text
    assert wait_until(lambda: app.execute(WHERE)["last"] == sermon_line(75) + "Psalm 73:16", 5), app.execute(WHERE)
    at = app.execute(WHERE)
    assert at["lastInView"] and at["height"] - at["top"] - at["client"] <= 2, at

    # The raw view opens at its newest text too.
    raw = app.s.find_all('[data-testid="transcript"] button')[1]
    raw.click()
    assert wait_until(lambda: app.execute(WHERE)["last"] == sermon_line(75), 5), app.execute(WHERE)
    at = app.execute(WHERE)
    assert at["lastInView"] and at["height"] - at["top"] - at["client"] <= 2, at
    app.shot("console", shots / "live-transcript-raw.png")
    app.s.find_all('[data-testid="transcript"] button')[0].click()
    out.seen = len(out.all())  # the verses the lines cited went live; later tests start from here
