"""The console's previews against the output window in the real program: a service of songs (one
in Arabic, right to left), text slides of three lengths, readings and the logo is walked through
with → at the text sizes 60, 100, 140 and 220 %, and every drawn line of each slide (read word by
word from where the web view puts each word) is the same on the output, in the Service page's live
preview, in the item's thumbnail, in the "Next" thumbnail before → and in the Look page's preview;
the "Next" thumbnail draws the background the output then shows (an item's own picture included)."""

import json
import subprocess

import pytest

from harness import App, Profile, wait_until
from console import Console
from page_service import ServicePage

# Each text block of the slide (title, body, reference line, sub line, church name) as its lines,
# each line the words the web view set on it. A word's place is its last letter's box (a range
# that starts at a line break may report the end of the line before); a new line starts where a
# word sits lower than half its height below the previous one. Fonts are loaded first.
LINES = """
const [selector, done] = arguments;
document.fonts.ready.then(() => {
  const slide = document.querySelector(selector);
  const content = slide && slide.querySelector('.slide-content');
  if (!content) return done(null);
  const range = document.createRange();
  const blocks = [...content.children].map(block => {
    const lines = [];
    let top = null;
    const walk = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      for (const m of n.textContent.matchAll(/\\S+/g)) {
        range.setStart(n, m.index + m[0].length - 1);
        range.setEnd(n, m.index + m[0].length);
        const r = range.getBoundingClientRect();
        if (top === null || r.top > top + r.height / 2) lines.push([]);
        if (top === null || r.top > top + r.height / 2) top = r.top;
        lines[lines.length - 1].push(m[0]);
      }
    }
    return lines.map(l => l.join(' '));
  });
  const dim = slide.querySelector('.slide-dim');
  done({kind: slide.dataset.kind, blocks, bg: getComputedStyle(slide).backgroundImage,
        dim: dim ? dim.style.background : null, ts: slide.style.getPropertyValue('--ts')});
});
"""

SONG = {"id": "s-grace", "title": "Amazing Grace", "order": [], "sections": [
    {"tag": "V1", "text": "Amazing grace! how sweet the sound\nThat saved a wretch like me!\n"
                          "I once was lost, but now am found;\nWas blind, but now I see."},
    {"tag": "V2", "text": "’Twas grace that taught my heart to fear,\nAnd grace my fears relieved;\n"
                          "How precious did that grace appear\nThe hour I first believed!"}]}

# A song in Arabic (its lines right to left, each ending in a stop) with an English line between
# them, under an Arabic title that the sub line carries letter-spaced.
ARABIC_SONG = {"id": "s-raee", "title": "الرب راعيّ", "order": [], "sections": [
    {"tag": "V1", "text": "الرب راعيّ، فلا يعوزني شيء!\nفي مراع خضر يربضني.\n"
                          "The Lord is my shepherd.\nالى مياه الراحة يوردني، يرد نفسي."},
    {"tag": "V2", "text": "ايضا اذا سرت في وادي ظل الموت لا اخاف شرا لانك انت معي. "
                          "عصاك وعكازك هما يعزيانني، ترتب قدامي مائدة تجاه مضايقيّ."}]}

NOTICES = "\n\n".join([
    "Welcome to our morning service",
    "Tea and coffee are served in the hall after the service; everyone is welcome to stay and talk.",
    "The youth group meets on Friday at seven in the lower hall. Parents are asked to collect their children "
    "by nine. The choir practises on Thursday evening, and new voices are always welcome: speak to the "
    "organist after the service or leave your name at the welcome desk by the door.",
])


def library(picture):
    return {"version": 1, "songs": [SONG, ARABIC_SONG], "currentAgendaId": "a-sunday", "agendas": [
        {"id": "a-sunday", "name": "Sunday service", "date": "2026-12-20", "items": [
            {"id": "i-song", "kind": "song", "title": "Amazing Grace", "songId": "s-grace"},
            {"id": "i-raee", "kind": "song", "title": "الرب راعيّ", "songId": "s-raee"},
            {"id": "i-text", "kind": "text", "title": "Notices", "body": NOTICES,
             "bg": {"bgKind": "image", "image": f"backgrounds/{picture['file']}", "bgFile": picture["file"],
                    "overlay": 0.35, "title": "Hall"}},
            {"id": "i-psalm", "kind": "scripture", "title": "Psalms 23", "reference": "Psalms 23", "perSlide": "fit"},
            {"id": "i-short", "kind": "scripture", "title": "John 11:35", "reference": "John 11:35"},
            {"id": "i-logo", "kind": "logo", "title": "Logo"},
        ]}]}


@pytest.fixture(scope="module")
def rig(program, shots):
    profile = Profile()
    picture = profile.root / "in" / "hall.png"
    picture.parent.mkdir(parents=True)
    subprocess.run(["convert", "-size", "320x180", "gradient:#b03020-#d0a030", str(picture)], check=True, timeout=30)
    app = App(program, profile, shots / "webdriver-previews.log", shots / "console-at-start-previews.png")
    own = app.invoke("import_user_backgrounds", {"paths": [str(picture)]})
    assert own.get("ok"), own
    # The page stores what it loaded once it has loaded it; ours goes in after that.
    app.library_stored()
    assert app.invoke("save_library", {"json": json.dumps(library(own["value"][0]))}).get("ok")
    app.execute("localStorage.setItem('orvane-setup-done', '1'); window.__before = true; location.reload()")
    assert wait_until(lambda: app.execute("return !window.__before && document.readyState === 'complete' && "
                                          "!!document.querySelector('[data-testid=tab-service]')"), 20)
    yield app
    app.close()
    profile.close()


def lines(app, window, selector):
    with app.in_window(window):
        return app.execute_async(LINES, selector)


def output(app):
    return lines(app, "output", ".output-view .slide")


def set_text_size(app, percent):
    """The Look page's text size slider, by the keyboard: Home is 60 %, each → 5 % more."""
    Console(app).open("look")
    if not app.execute("return document.querySelector('[data-testid=look-section-text]').open"):
        app.execute("document.querySelector('[data-testid=look-section-text] summary').click()")
    app.execute("document.querySelector('[data-testid=look-scale]').focus()")
    app.s.keys("\ue011", *["\ue014"] * ((percent - 60) // 5))
    assert app.execute("return document.querySelector('[data-testid=look-scale]').value") == str(percent)
    look = lambda: lines(app, "console", "[data-testid=look-preview] .slide") or {}
    assert wait_until(lambda: at_size(look(), percent), 10), look()


def at_size(drawn, percent):
    """Whether a drawing is in a look of that text size."""
    try:
        return round(float(drawn["ts"]) * 100) == percent
    except (KeyError, TypeError, ValueError):
        return False


def words(drawn):
    return " ".join(" ".join(b) for b in drawn["blocks"]) if drawn else ""


def shows(drawn, slide):
    """Whether a drawing is of that slide: its first word is drawn (a logo slide has none)."""
    first = (slide["body"] or slide["title"] or "").split()[:1]
    return drawn is not None and drawn["kind"] == slide["kind"] and (not first or first[0] in words(drawn))


def same_lines(a, b):
    return a is not None and b is not None and a["kind"] == b["kind"] and a["blocks"] == b["blocks"]


@pytest.mark.parametrize("percent", [60, 100, 140, 220])
def test_every_preview_breaks_its_lines_where_the_output_does(rig, shots, percent):
    app = rig
    page = ServicePage(app)
    set_text_size(app, percent)
    page.open()
    heard = app.record("output", "slide")
    page.double_click_item(0)
    shown = []
    expected_next = None
    while True:
        n = len(shown) + 1
        assert wait_until(lambda: len(heard.texts("slide")) >= n, 10), (n, heard.texts("slide"))
        slide = heard.payloads("slide")[-1]
        shown.append(slide)
        # The slide, in the look of this text size.
        assert wait_until(lambda: shows(output(app), slide) and at_size(output(app), percent), 10), \
            (slide, output(app))
        if expected_next is not None:
            # → puts on the wall what the Next thumbnail showed, on the background it showed.
            assert wait_until(lambda: (lambda o: o and o["bg"] == expected_next["bg"] and o["dim"] == expected_next["dim"])(
                output(app)), 10), (expected_next, output(app))
        wall = output(app)
        live = lines(app, "console", "[data-testid=projector-preview] .slide")
        idx = app.execute("return [...document.querySelectorAll('[data-testid=thumbnail]')]"
                          ".findIndex(e => e.dataset.live)")
        thumb = lines(app, "console", f"[data-testid=thumbnail]:nth-child({idx + 1}) .slide")
        previews = [("live preview", live), ("thumbnail", thumb)]
        if expected_next is not None:
            previews.append(("Next thumbnail", expected_next))
        for name, got in previews:
            assert same_lines(got, wall), f"{percent} %, slide {len(shown)}, {name}: {got} against the output's {wall}"
        if len(shown) == 2:
            app.shot("console", shots / f"previews-{percent}-console.png")
            app.shot("output", shots / f"previews-{percent}-output.png")
        if page.next_label() == "End of service":
            break
        expected_next = lines(app, "console", "[data-testid=next-preview] .slide")
        page.press("ArrowRight")
    # Song verses, three notices, the psalm's slides, the short verse and the logo.
    assert len(shown) >= 9 and shown[-1]["kind"] == "logo", [s["kind"] for s in shown]
    kinds = {s["kind"] for s in shown}
    assert kinds == {"text", "verse", "logo"}, kinds

    # The Look page's preview shows the slide on screen in the saved look.
    Console(app).open("look")
    for slide in shown:
        assert app.invoke("show_slide", {k: slide[k] for k in ("kind", "title", "body", "sub")}).get("ok")
        assert wait_until(lambda: shows(output(app), slide), 10), (slide, output(app))
        look = wait_until(lambda: (lambda v: v if shows(v, slide) else None)(
            lines(app, "console", "[data-testid=look-preview] .slide")), 10)
        wall = output(app)
        assert same_lines(look, wall), f"{percent} %, Look page: {look} against the output's {wall}"
    app.shot("console", shots / f"previews-{percent}-look.png")
