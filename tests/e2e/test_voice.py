"""Voice control, the reading follow and quotations with the real program: transcripts played as
the engines send them, the slides that reach the output page and the console's queue watched.
The program runs with a test folder (ORVANE_TEST_PAGES_DIR, automation only) holding a verse
index built by tools/verse-index/build.mjs with the stand-in embedder and the stand-in worker, so
quotations are found without the model. The tests of the module run in order on one program."""

import json
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from console import Console
from harness import App, Profile, wait_until
from page_live import LivePage
from test_live import Output

ROOT = Path(__file__).resolve().parents[2]
STANDIN = ROOT / "tests" / "support" / "quote-standin"
KJV = json.loads((ROOT / "quelt-core" / "data" / "kjv.json").read_text(encoding="utf-8"))
STANDIN_MODEL = "orvane-test/hash-384"


def kjv(book, chapter, verse):
    return KJV["books"][book]["c"][chapter - 1][verse - 1]


def pages_folder(where):
    """The folder the page scheme serves the index and the worker from: both built for real."""
    where.mkdir(parents=True, exist_ok=True)
    subprocess.run(["node", str(ROOT / "tools/verse-index/build.mjs"), "--out", str(where),
                    "--embedder", str(STANDIN / "embedder.mjs")], check=True, capture_output=True)
    shutil.copy(STANDIN / "embed-worker.js", where / "embed-worker.js")
    return where


@pytest.fixture(scope="module")
def voice(program, shots):
    profile = Profile()
    profile.env["ORVANE_TEST_PAGES_DIR"] = str(pages_folder(profile.root / "pages"))
    app = App(program, profile, shots / "webdriver-test_voice.log", shots / "console-at-start-test_voice.png")
    page = LivePage(app).open()
    # The index was made by the stand-in: the console expects that embedder.
    app.execute("localStorage.setItem('orvane-embed-model', arguments[0])", STANDIN_MODEL)
    yield app, page, Output(app)
    app.close()
    profile.close()


def say(page, text, partials=True):
    """One utterance: partials growing word by word (when asked), then its final."""
    seg = page.new_segment()
    words = text.split()
    if partials:
        for n in range(1, len(words) + 1):
            page.emit_transcript(" ".join(words[:n]), seg)
            time.sleep(0.03)
    page.emit_transcript(text, seg, final=True)
    return seg


def titles(slides):
    return [(s["kind"], s["title"]) for s in slides]


def test_wake_word_under_hold_shows_the_verse_at_once(voice):
    app, page, out = voice
    page.press("h")
    assert wait_until(lambda: "Hold is on" in page.status(), 5)
    say(page, "ORV john three sixteen")
    # The partial "ORV" took nothing down: the words after it came at once, and only they count.
    assert titles(out.new(1)) == [("verse", "John 3:16")]
    assert out.quiet(1.0), titles(out.all()[out.seen:])
    assert page.detected() == []


def test_a_wake_word_partial_takes_the_verse_down_once(voice):
    app, page, out = voice
    seg = page.new_segment()
    page.emit_transcript("O R V", seg)
    page.emit_transcript("O R V", seg)
    got = out.new(1)
    assert got and got[0]["kind"] != "verse", got
    page.emit_transcript("O R V", seg, final=True)
    assert out.quiet(1.0), out.all()[out.seen:]
    assert "Took down John 3:16" in page.status()


def test_take_it_down_under_hold_gives_the_logo(voice):
    app, page, out = voice
    say(page, "ORV psalm twenty three one")
    assert titles(out.new(1)) == [("verse", "Psalm 23:1")]
    say(page, "take it down")
    assert titles(out.new(1)) == [("logo", "")]
    assert out.quiet(0.8)
    # The line the voice took is still in the transcript.
    assert "take it down" in (page.text("transcript") or ""), page.text("transcript")


def test_a_reading_of_three_slides_advances_once_as_its_first_slide_is_read(voice, shots):
    app, page, out = voice
    page.press("h")
    assert wait_until(lambda: "Hold off" in page.status(), 5)
    say(page, "Let us read John 3:16-21", partials=False)
    assert titles(out.new(1)) == [("verse", "John 3:16-17")]
    say(page, f"{kjv(42, 3, 16)} {kjv(42, 3, 17)}")
    assert titles(out.new(1)) == [("verse", "John 3:18-19")]
    assert out.quiet(1.5), titles(out.all()[out.seen:])
    assert wait_until(lambda: "Following the reading: John 3:18-19 (2 of 3)" in page.status(), 3), page.status()
    app.shot("console", shots / "voice-following-the-reading.png")


def test_a_spoken_translation_name_switches_and_regroups_the_reading(voice, shots):
    app, page, out = voice
    say(page, "now let's read it from the world english bible")
    slide = out.new(1)[0]
    assert (slide["title"], slide["sub"]) == ("John 3:18-19", "WEB"), slide
    assert wait_until(lambda: page.text("translation") is not None and
                      app.execute("return document.querySelector('[data-testid=translation]').value") == "web", 3)
    app.shot("console", shots / "voice-translation-switched.png")
    # Back to the King James for the quotation below.
    time.sleep(1.6)
    say(page, "switch back to the king james version")
    assert out.new(1)[0]["sub"] == "KJV"


def test_a_quoted_verse_counts_down_in_the_queue_then_shows_and_stays_off_after_u(voice, shots):
    app, page, out = voice
    say(page, "take it down")
    assert titles(out.new(1)) == [("logo", "")]
    quote = kjv(44, 8, 28)  # Romans 8:28, said without its reference
    sent = time.time()
    say(page, quote, partials=False)
    assert wait_until(lambda: page.detected() == ["Romans 8:28"], 3), page.detected()
    app.shot("console", shots / "voice-quote-counting-down.png")
    slide = out.new(1, timeout=5)
    waited = time.time() - sent
    assert titles(slide) == [("verse", "Romans 8:28")]
    assert waited >= 0.55, waited
    page.press("u")
    assert out.new(1)[0]["kind"] == "logo"
    say(page, quote, partials=False)
    assert out.quiet(1.5), titles(out.all()[out.seen:])
    assert page.detected() == []


def test_the_quote_status_reads_ready(voice, shots):
    app, page, out = voice
    Console.open(page, "settings")
    assert wait_until(lambda: (page.text("model-line") or "").endswith(" · quote matching: ready · 31102 verses"), 5), \
        page.text("model-line")
    app.execute("document.querySelector('[data-testid=model-line]').scrollIntoView({block: 'center'})")
    app.shot("console", shots / "voice-quote-status-ready.png")
    page.open("live")


# --- a wake command as the engines send it -----------------------------------------------------

STAMP = """
const [key, event, done] = arguments;
window.__stamped = window.__stamped || {};
const got = window.__stamped[key] = [];
window.__orvane.listen(event, m => got.push([Date.now(), m.payload])).then(() => done(true), e => done(String(e)));
"""


class Stamps:
    """The arrival times (the page's Date.now, one clock for both windows) of one event in a window."""

    count = 0

    def __init__(self, app, label, event):
        Stamps.count += 1
        self.app, self.label, self.key = app, label, f"s{Stamps.count}"
        with app.in_window(label):
            assert app.execute_async(STAMP, self.key, event) is True

    def all(self):
        with self.app.in_window(self.label):
            return self.app.execute("return window.__stamped[arguments[0]]", self.key)


def up_after_romans(page, out):
    """John 3:16 on screen, shown after Romans 8:28: a take-down now shows Romans 8:28 again. Both
    are shown by a wake command, which no earlier take-down of them holds back."""
    say(page, "ORV romans eight twenty eight", partials=False)
    say(page, "ORV john three sixteen", partials=False)
    assert titles(out.new(2)) == [("verse", "Romans 8:28"), ("verse", "John 3:16")]
    assert out.quiet(0.5)


def utterance(page, events):
    """One utterance played at its times: (seconds after its start, "partial" or "final", text, ms)."""
    seg = page.new_segment()
    start = time.time()
    for at, kind, text, ms in events:
        time.sleep(max(0.0, start + at - time.time()))
        page.emit_transcript(text, seg, final=kind == "final", ms=ms)


def streamed(text, final_after=1.1):
    """A streaming engine's utterance: one more word every 300 ms, the final after a second of quiet."""
    words = text.split()
    partials = [(0.3 * i, "partial", " ".join(words[:i + 1]), 20) for i in range(len(words))]
    return partials + [(0.3 * (len(words) - 1) + final_after, "final", text, 20)]


@pytest.mark.parametrize("said, shown", [
    ("orv next verse", [("verse", "John 3:17")]),
    ("orv clear", [("logo", "")]),
])
def test_a_wake_command_shows_only_its_own_result(voice, shots, said, shown):
    app, page, out = voice
    up_after_romans(page, out)
    utterance(page, streamed(said))
    assert titles(out.new(1)) == shown
    # Nothing before it (Romans 8:28 taken back up by the wake word) and nothing after.
    assert out.quiet(1.5), titles(out.all()[out.seen:])
    app.shot("console", shots / f"voice-{said.replace(' ', '-')}-console.png")
    app.shot("output", shots / f"voice-{said.replace(' ', '-')}-output.png")


@pytest.mark.parametrize("engine, events", [
    # A streaming engine sends the word once; its final comes after a second of quiet.
    ("streaming", [(0.0, "partial", "orv", 20), (1.1, "final", "orv", 20)]),
    # The segmented engine decodes the utterance every half second: two partials, then the final.
    ("segmented", [(0.0, "partial", "ORV.", 180), (0.5, "partial", "ORV.", 190), (1.0, "final", "ORV.", 320)]),
])
def test_the_wake_word_alone_takes_the_verse_down_promptly(voice, engine, events):
    app, page, out = voice
    up_after_romans(page, out)
    heard = Stamps(app, "console", "transcript-partial")
    slides = Stamps(app, "output", "slide")
    utterance(page, events)
    assert titles(out.new(1)) == [("verse", "Romans 8:28")]
    assert out.quiet(1.0), titles(out.all()[out.seen:])
    assert wait_until(lambda: "Took down John 3:16" in page.status(), 3), page.status()
    first = heard.all()[0][0]
    down = slides.all()[0][0]
    # From the first partial that holds the wake word (the end of the word, give or take the
    # engine's decoding) to the output showing the slide before the verse.
    print(f"wake word alone, {engine} engine: the verse left the output {down - first} ms after its first partial")
    assert 0 < down - first < 2500, down - first
