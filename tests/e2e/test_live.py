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

DATA = Path(__file__).resolve().parent / "data"
SEG = iter(range(16000, 10**9, 16000))


def cited(name):
    """The pieces of a sermon that cite exactly one verse, by label."""
    pieces = json.loads((DATA / f"{name}.spoken.json").read_text(encoding="utf-8"))["pieces"]
    return {p["cites"][0]: p["text"] for p in pieces if len(p["cites"]) == 1}


MOODY = cited("03-moody-blessed-hope")


def emit(app, event, payload):
    r = app.invoke("test.emit", {"event": event, "payload": payload})
    assert r.get("ok"), r


def speak(app, text, gap=0.12):
    """One utterance: partials of its first half and of the whole, then the final text. Returns
    the time the final was sent."""
    seg = next(SEG)
    words = text.split()
    for n in (len(words) // 2, len(words)):
        emit(app, "transcript-partial", {"text": " ".join(words[:n]), "ms": 30, "seg": seg})
        time.sleep(gap)
    emit(app, "transcript", {"text": text, "ms": 120, "seg": seg})
    sent = time.time()
    time.sleep(gap)
    return sent


def press(app, *keys):
    """Keys pressed in the console with nothing focused (the Find a verse box has the focus at start
    and keeps its letters)."""
    app.switch("console")
    app.execute("document.activeElement && document.activeElement.blur()")
    app.s.keys(*keys)


def status(app):
    return app.execute("return document.querySelector('[data-testid=status-line]').textContent")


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
    app.switch("console")
    assert wait_until(lambda: app.execute("return !!document.querySelector('[data-testid=detected]')"), 10)
    out = Output(app)
    return app, out


def test_with_hold_off_cited_verses_go_live_in_order(live):
    app, out = live
    order = ["2 Timothy 3:16", "Acts 1:11", "1 Thessalonians 2:19"]
    slides, delays = [], []
    for label in order:
        sent = speak(app, MOODY[label])
        slides += out.new(1)
        delays.append(time.time() - sent)
    assert [s["title"] for s in slides] == order, json.dumps(slides)[:500]
    assert all(s["kind"] == "verse" and s["sub"] == "KJV" for s in slides), slides
    assert slides[0]["body"].startswith("All scripture is given by inspiration of God"), slides[0]["body"][:80]
    # On screen within a fire tick or so of the utterance's end (often before it, from a partial).
    assert max(delays) < 1.5, delays
    shown = app.execute("return document.querySelector('[data-testid=shown]').textContent")
    assert all(label in shown for label in order), shown


def test_with_hold_on_verses_wait_and_enter_shows_the_first(live):
    app, out = live
    press(app, "h")
    assert wait_until(lambda: "Hold is on" in status(app), 5), status(app)
    speak(app, MOODY["Daniel 2:45"])
    speak(app, MOODY["1 Corinthians 11:26"])
    queued = lambda: app.execute(
        "return [...document.querySelectorAll('[data-testid=detected] [data-label]')].map(e => e.dataset.label)")
    assert wait_until(lambda: queued() == ["Daniel 2:45", "1 Corinthians 11:26"], 5), queued()
    assert out.quiet(1.0), out.all()[out.seen:]
    press(app, "Enter")
    slides = out.new(1)
    assert [s["title"] for s in slides] == ["Daniel 2:45"], slides
    assert wait_until(lambda: queued() == ["1 Corinthians 11:26"], 5), queued()


def test_blackout_and_logo_keys_change_the_output(live):
    app, out = live
    press(app, "b")
    assert [s["kind"] for s in out.new(1)] == ["blank"]
    press(app, "l")
    assert [s["kind"] for s in out.new(1)] == ["logo"]
    press(app, "l")
    back = out.new(1)
    assert [(s["kind"], s["title"]) for s in back] == [("verse", "Daniel 2:45")], back
    # Hold was on before B, so it is on again, and the queue waited through it all.
    assert wait_until(lambda: "Hold is still on" in status(app), 5), status(app)
    press(app, "h")
    assert wait_until(lambda: "Hold off" in status(app), 5), status(app)
    assert out.quiet(0.6)


def test_a_verse_taken_down_does_not_come_back_within_its_window(live):
    app, out = live
    speak(app, MOODY["Matthew 24:36"])
    assert [s["title"] for s in out.new(1)] == ["Matthew 24:36"]
    press(app, "u")
    back = out.new(1)
    assert [s["title"] for s in back] == ["Daniel 2:45"], back
    assert wait_until(lambda: "Took down Matthew 24:36" in status(app), 5), status(app)
    speak(app, MOODY["Matthew 24:36"])
    assert out.quiet(1.5), out.all()[out.seen:]
    # Another verse still goes live at once.
    speak(app, MOODY["James 5:8"])
    assert [s["title"] for s in out.new(1)] == ["James 5:8"]
