"""What the operator's keys and spoken commands put on the wall, with the real program: Enter in Find
a verse straight after typing, the take-down over a blackout, the logo and verse steps, the arrows
after a click on a header tab, and Escape with a hint open under the pointer. The tests of this
module run in order on one program: each starts from the screen the one before left."""

import time

import pytest

from harness import wait_until
from page_live import LivePage
from test_live import Output

# References whose shorter forms, one keystroke earlier, are verses of their own (John 3:1 before
# John 3:16): an answer to the text typed so far would put the wrong verse up.
TYPED = [
    ("john 3:16", "John 3:16"),
    ("romans 12:12", "Romans 12:12"),
    ("psalm 119:105", "Psalm 119:105"),
    ("isaiah 40:31", "Isaiah 40:31"),
    ("matthew 28:19", "Matthew 28:19"),
    ("philippians 4:13", "Philippians 4:13"),
    ("hebrews 11:16", "Hebrews 11:16"),
    ("genesis 1:27", "Genesis 1:27"),
    ("proverbs 3:15", "Proverbs 3:15"),
    ("acts 2:38", "Acts 2:38"),
]
TRIES = 50


@pytest.fixture(scope="module")
def live(app):
    page = LivePage(app).open()
    return page, Output(app)


def shot(app, shots, name):
    app.shot("console", shots / f"operator-keys-{name}.png")


def test_enter_right_after_typing_shows_the_verse_typed_every_time(live, app, shots):
    page, out = live
    wrong = []
    for i in range(TRIES):
        text, label = TYPED[i % len(TYPED)]
        # A page switch first: the Live page comes up afresh, its box empty, as the operator finds it.
        page.come_back()
        page.find(text)
        got = out.new(1)
        title = got[0]["title"] if got else None
        if title != label:
            wrong.append((text, title))
    assert not wrong, f"{len(wrong)} of {TRIES} tries showed another verse: {wrong}"
    # Nothing beside them reached the wall, and Shown recently names only verses typed.
    assert out.quiet(0.8), out.all()[out.seen:]
    labels = {label for _, label in TYPED}
    chips = page.window().execute(
        "return [...document.querySelectorAll('[data-testid=shown] button')].map(b => b.textContent)")
    assert chips and set(chips) <= labels, chips
    # The list under the box answers the whole text too.
    assert wait_until(lambda: page.found()[:1] == [TYPED[(TRIES - 1) % len(TYPED)][1]], 5), page.found()
    shot(app, shots, "after-50-finds")


def test_take_down_over_the_logo_or_a_blackout_changes_nothing(live, app, shots):
    page, out = live
    for text, label in (("john 3:16", "John 3:16"), ("romans 8:28", "Romans 8:28")):
        page.find(text)
        assert [s["title"] for s in out.new(1)] == [label]
    for key, kind, status in (("l", "logo", "the logo is on screen"), ("b", "blank", "the screen is blacked out")):
        page.press(key)
        assert [s["kind"] for s in out.new(1)] == [kind]
        page.press("u")
        assert wait_until(lambda: f"Nothing to take down: {status}." == page.status(), 5), page.status()
        assert out.quiet(1.0), out.all()[out.seen:]
        shot(app, shots, f"u-over-the-{kind}")
        # The blackout or logo kept what it put away: the same key brings Romans 8:28 back.
        page.press(key)
        assert [(s["kind"], s["title"]) for s in out.new(1)] == [("verse", "Romans 8:28")]


def test_the_wake_word_alone_after_a_spoken_clear_changes_nothing(live):
    page, out = live
    page.emit_transcript("ORV clear", page.new_segment(), final=True)
    assert [s["kind"] for s in out.new(1)] == ["logo"]
    page.emit_transcript("O R V", page.new_segment(), final=True)
    assert wait_until(lambda: page.status() == "Nothing to take down: the logo is on screen.", 5), page.status()
    assert out.quiet(1.5), out.all()[out.seen:]
    page.press("l")
    assert [s["title"] for s in out.new(1)] == ["Romans 8:28"]


def test_take_down_after_a_verse_step_puts_back_the_verse_before_it(live, app, shots):
    page, out = live
    page.press("ArrowRight")
    assert [s["title"] for s in out.new(1)] == ["Romans 8:29"]
    page.press("u")
    assert [s["title"] for s in out.new(1)] == ["Romans 8:28"]
    assert wait_until(lambda: (page.status() or "").startswith("Took down Romans 8:29."), 5), page.status()
    shot(app, shots, "u-after-a-verse-step")
    # → goes on from the verse the wall shows.
    page.press("ArrowRight")
    assert [s["title"] for s in out.new(1)] == ["Romans 8:29"]
    assert out.quiet(0.6), out.all()[out.seen:]


def test_arrows_after_a_click_on_a_header_tab_move_the_verse(live, app, shots):
    page, out = live
    page.come_back()
    assert page.focused() == "tab-live", page.focused()
    page.press_in_place("ArrowRight")
    assert [s["title"] for s in out.new(1)] == ["Romans 8:30"]
    shot(app, shots, "arrow-on-the-live-tab")
    page.press_in_place("ArrowLeft")
    assert [s["title"] for s in out.new(1)] == ["Romans 8:29"]
    assert page.by_testid("tab-live").attribute("aria-selected") == "true"
    # Enter on a tab still switches the page, and puts nothing on the wall.
    page.window().execute("document.querySelector('[data-testid=tab-service]').focus()")
    page.press_in_place("Enter")
    assert wait_until(lambda: page.by_testid("page-service"), 5), "Enter on the Service tab did not open it"
    assert out.quiet(0.6), out.all()[out.seen:]
    page.open("live")


def test_escape_with_a_hint_open_under_the_pointer_puts_the_logo_up(live, app, shots):
    """The pointer left resting on the listening badge opens its hint; Escape closes the hint and
    is still the operator's to the screen."""
    page, out = live
    badge = page.by_testid("health-badge")
    driver = page.window().s
    hover = {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
             "actions": [{"type": "pointerMove", "duration": 0, "origin": badge.ref(), "x": 0, "y": 0}]}
    driver._call("POST", "/actions", {"actions": [hover]})
    try:
        hint = "return document.querySelectorAll('[role=tooltip]').length"
        assert wait_until(lambda: page.window().execute(hint), 5), "no hint over the badge"
        shot(app, shots, "hint-over-the-badge")
        page.press("Escape")
        assert [s["kind"] for s in out.new(1)] == ["logo"]
        assert wait_until(lambda: not page.window().execute(hint), 5), "the hint stayed open"
        page.press("l")
        assert [s["title"] for s in out.new(1)] == ["Romans 8:29"]
    finally:
        driver._call("DELETE", "/actions")


HINT = "Speak a reference and it shows at once."


def test_a_status_of_the_screen_goes_once_the_screen_has_changed(live, app, shots):
    """What the status line says of the screen (the blackout, a take-down refused over it) goes once
    it no longer holds, when a verse goes up: the line then shows the hint, not a state gone by."""
    page, out = live
    for refused in (True, False):
        page.press("b")
        assert [s["kind"] for s in out.new(1)] == ["blank"]
        said = "Blackout · Hold is on: detected verses wait for you."
        if refused:
            page.press("u")
            said = "Nothing to take down: the screen is blacked out."
        assert wait_until(lambda: page.status() == said, 5), page.status()
        label = "John 3:16" if refused else "Romans 8:28"
        page.find(label.lower())
        assert [s["title"] for s in out.new(1)] == [label]
        assert wait_until(lambda: (page.status() or "").startswith(HINT), 5), page.status()
        shot(app, shots, f"status-after-a-verse-over-the-blackout-{'u' if refused else 'b'}")
    # Hold stayed on from the blackout.
    page.press("h")
    assert wait_until(lambda: page.status() == "Hold off: verses show as they are heard.", 5), page.status()
