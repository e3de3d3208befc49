"""The output window on two real displays (Xorg's dummy driver: DUMMY0 1920x1080 at 0,0 and DUMMY1
1280x720 at 1920,0, with openbox): listing them, placing the output window as a window and
filling a display, toggling fill, a stale display index with a name, the identify cards, and
closing and rebuilding the output window, and a display unplugged (xrandr turns it off) with the
output on it and beside it. The tests run in order on one program; each starts
from the state the one before left. A picture of both displays after each step goes to the shots
folder as displays-<step>.png."""

import subprocess
import time

import pytest

from harness import TITLES, Profile, wait_until, x_window, x_windows
from page_projector import ProjectorMenu

SIDE = (1920, 0, 1280, 720)
WINDOWED_ON_SIDE = (2133, 120, 853, 480)  # frame position, content size: two thirds, centred
WINDOWED_ON_MAIN = (320, 180, 1280, 720)
CARDS = {0: (750, 390, 420, 300), 1: (2350, 210, 420, 300)}  # centred on each display


@pytest.fixture(scope="module")
def profile(two_displays):
    """The module's program runs on the two displays (the fixture switched DISPLAY)."""
    p = Profile()
    yield p
    p.close()


@pytest.fixture
def console(app):
    app.switch("console")
    return app


def snap(shots, step):
    path = shots / f"displays-{step}.png"
    subprocess.run(["import", "-window", "root", str(path)], check=False, timeout=30)
    return path


def _out(*cmd):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=10).stdout


class XWin:
    """What the window manager and the X server say about one client window."""

    def __init__(self, xid):
        self.xid = xid
        info = {}
        for line in _out("xwininfo", "-id", xid).splitlines():
            if ":" in line:
                k, v = line.split(":", 1)
                info[k.strip()] = v.strip()
        self.x, self.y = int(info.get("Absolute upper-left X", -1)), int(info.get("Absolute upper-left Y", -1))
        self.width, self.height = int(info.get("Width", 0)), int(info.get("Height", 0))
        props = _out("xprop", "-id", xid, "_NET_FRAME_EXTENTS", "_NET_WM_STATE", "WM_WINDOW_ROLE", "WM_NORMAL_HINTS")
        self.props = props
        left = top = 0
        for line in props.splitlines():
            if line.startswith("_NET_FRAME_EXTENTS") and "=" in line:
                left, _right, top, _bottom = (int(v) for v in line.split("=", 1)[1].split(","))
        self.frame = (self.x - left, self.y - top)
        self.decorated = (left, top) != (0, 0)
        self.fullscreen = "_NET_WM_STATE_FULLSCREEN" in props
        self.above = "_NET_WM_STATE_ABOVE" in props
        role = [line for line in props.splitlines() if line.startswith("WM_WINDOW_ROLE")]
        self.role = role[0].split("=", 1)[1].strip().strip('"') if role and "=" in role[0] else None

    def placed(self):
        """Frame position and content size."""
        return (*self.frame, self.width, self.height)

    def covers(self):
        return (self.x, self.y, self.width, self.height)

    def __repr__(self):
        return f"XWin({self.xid} {self.role} at {self.x},{self.y} {self.width}x{self.height} frame {self.frame}" \
               f"{' fullscreen' if self.fullscreen else ''}{' above' if self.above else ''})"


def output_win():
    xid = x_window(TITLES["output"], visible=True)
    return XWin(xid) if xid else None


def console_xid():
    return x_window(TITLES["console"])


def active():
    return _out("xdotool", "getactivewindow").strip()


def settled(check, timeout=5):
    """The output window once check(window) holds (the window manager works asynchronously)."""
    return wait_until(lambda: (lambda w: w if w and check(w) else None)(output_win()), timeout)


def cards():
    """The identify cards on screen, by their window label."""
    out = {}
    for xid in x_windows("Display", visible=True):
        w = XWin(xid)
        if w.role and w.role.startswith("identify-"):
            out[w.role] = w
    return out


def ok(r):
    assert r == {"ok": True, "value": None}, r


def test_both_displays_listed_with_names_and_sizes(console, shots):
    r = console.invoke("list_displays", text=True)
    assert r.get("ok"), r
    got = r["value"]
    snap(shots, "1-listed")
    assert [(d["index"], d["name"], d["width"], d["height"], d["primary"]) for d in got] == [
        (0, "DUMMY0", 1920, 1080, True), (1, "DUMMY1", 1280, 720, False)], got
    assert r["text"].startswith('[{"index":0,"name":"DUMMY0","width":1920,"height":1080,"primary":true,'), r["text"]
    assert sum(d["projector"] for d in got) == 1, got  # the output window is on one of them


def test_windowed_on_display_1_takes_two_thirds_centred(console, shots):
    ok(console.invoke("projector_to_display", {"index": 1, "fill": False}))
    w = settled(lambda w: w.placed() == WINDOWED_ON_SIDE)
    snap(shots, "2-windowed-on-1")
    assert w, f"output at {output_win()}, wanted frame and size {WINDOWED_ON_SIDE}"
    assert not w.fullscreen and w.decorated
    with console.in_window("output"):
        assert console.invoke("window.inner_size")["value"] == {"width": 853, "height": 480}
    listed = console.invoke("list_displays")["value"]
    assert [d["projector"] for d in listed] == [False, True], listed


def test_fill_covers_display_1_and_gives_the_console_the_focus(console, shots):
    ok(console.invoke("projector_to_display", {"index": 1, "fill": True}))
    w = settled(lambda w: w.covers() == SIDE and w.fullscreen)
    snap(shots, "3-filled-1")
    assert w, f"output at {output_win()}, wanted it to cover {SIDE}"
    assert not w.decorated
    assert wait_until(lambda: active() == console_xid(), 5), f"active {active()}, console {console_xid()}"
    with console.in_window("output"):
        assert console.invoke("window.is_fullscreen")["value"] is True


def test_toggle_fill_from_the_output_page_returns_it_to_a_window(console, shots):
    with console.in_window("output"):
        ok(console.invoke("projector_toggle_fill"))
    w = settled(lambda w: w.placed() == WINDOWED_ON_SIDE and not w.fullscreen)
    snap(shots, "4-toggled-to-window")
    assert w, f"output at {output_win()}, wanted {WINDOWED_ON_SIDE}"
    # Once more: fill again on the display the window is on, then back.
    ok(console.invoke("projector_toggle_fill"))
    assert settled(lambda w: w.covers() == SIDE and w.fullscreen), output_win()
    ok(console.invoke("projector_toggle_fill"))
    assert settled(lambda w: w.placed() == WINDOWED_ON_SIDE and not w.fullscreen), output_win()


def test_a_stale_index_with_a_name_moves_to_the_display_of_that_name(console, shots):
    ok(console.invoke("projector_to_display", {"index": 1, "name": "DUMMY0", "fill": False}))
    assert settled(lambda w: w.placed() == WINDOWED_ON_MAIN), output_win()
    ok(console.invoke("projector_to_display", {"index": 0, "name": "DUMMY1", "fill": False}))
    assert settled(lambda w: w.placed() == WINDOWED_ON_SIDE), output_win()
    ok(console.invoke("projector_to_display", {"index": 7, "name": "DUMMY0", "fill": False}))
    assert settled(lambda w: w.placed() == WINDOWED_ON_MAIN), output_win()
    snap(shots, "5-moved-by-name")
    gone = {"ok": False, "error": "That display is no longer connected."}
    assert console.invoke("projector_to_display", {"index": 0, "name": "Nobody", "fill": False}) == gone
    assert console.invoke("projector_to_display", {"index": 2, "fill": True}) == gone
    time.sleep(0.5)
    assert output_win().placed() == WINDOWED_ON_MAIN, "a refused move moved the window"


def test_identify_cards_on_every_display_gone_4_s_later(console, shots):
    ok(console.invoke("projector_to_display", {"index": 1, "fill": False}))  # windowed: a card over it too
    assert settled(lambda w: w.placed() == WINDOWED_ON_SIDE), output_win()
    focused = active()
    asked = time.monotonic()
    ok(console.invoke("identify_displays"))
    up = wait_until(lambda: (lambda c: c if len(c) == 2 else None)(cards()), 3)
    assert up, cards()
    by_display = {int(role.rsplit("-", 1)[1]): w for role, w in up.items()}
    for i, want in CARDS.items():
        w = by_display[i]
        assert w.covers() == want, w
        assert not w.decorated and w.above, w
    assert active() == focused, "a card took the focus"
    seen = time.monotonic()
    while cards() and time.monotonic() - asked < 8:
        seen = time.monotonic()
        time.sleep(0.1)
    snap(shots, "7-identify-gone")
    assert not cards(), cards()
    # Up until at least 3.5 s after the request (the last look that still saw them), gone by 6 s.
    assert seen - asked > 3.5, seen - asked
    assert time.monotonic() - asked < 6.0


def crop_pixels(shot, w):
    """The RGB triples of window w's rectangle in a picture of the whole screen, row by row."""
    raw = subprocess.run(["convert", str(shot), "-crop", f"{w.width}x{w.height}+{w.x}+{w.y}", "+repage", "-depth", "8",
                          "rgb:-"], capture_output=True, timeout=30).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


AMBER, CARD, NAME = (0xfb, 0xbf, 0x24), (0x11, 0x18, 0x27), (0xe5, 0xe7, 0xeb)


def drawn_cards(windows, shot):
    """Each card as its page draws it, or None while one is not drawn yet: an amber border around
    a dark blue-grey box, the number in amber (its pixel count tells the digits apart) and the
    name in light grey below it. The whole screen is captured: a window that closed meanwhile
    must not leave the capture waiting for a click."""
    if subprocess.run(["import", "-window", "root", str(shot)], check=False, timeout=30).returncode != 0:
        return None
    out = []
    for w in windows:
        px = crop_pixels(shot, w)
        if len(px) != w.width * w.height:
            return None
        rows = [px[r * w.width:(r + 1) * w.width] for r in range(w.height)]
        inside = [p for row in rows[12:72] for p in row[12:72]]
        if rows[150][2] != AMBER or inside.count(CARD) < 0.95 * len(inside):
            return None
        number = sum(row[20:-20].count(AMBER) for row in rows[20:200])
        name = sum(row[20:-20].count(NAME) for row in rows[200:260])
        out.append((number, name))
    return out


def test_identify_cards_show_their_number_and_name(console, shots):
    # A card is drawn by its own page; on a busy machine that can take most of the card's 4 s, so
    # a card gone before it was drawn gets another request.
    shot = shots / "displays-6-identify-cards.png"
    for _ in range(3):
        asked = time.monotonic()
        ok(console.invoke("identify_displays"))
        up = wait_until(lambda: (lambda c: c if len(c) == 2 else None)(cards()), 3)
        assert up, cards()
        ordered = [up[role] for role in sorted(up)]  # display 0, then 1
        drawn = wait_until(lambda: drawn_cards(ordered, shot), 4, 0.05)
        print(f"identify cards drawn {time.monotonic() - asked:.2f} s after the request" if drawn else
              "identify cards gone before they were drawn")
        if drawn:
            break
        wait_until(lambda: not cards(), 6)
    else:
        pytest.fail("the cards were not drawn within their 4 s, three times")
    (one, name0), (two, name1) = drawn
    assert one > 500 and two > 500 and one != two, drawn  # "1" and "2" in large amber digits
    assert name0 > 20 and name1 > 20, drawn  # "DUMMY0", "DUMMY1"
    ok(console.invoke("identify_close"))
    assert wait_until(lambda: not cards(), 2), cards()


def test_a_filled_display_gets_no_card_and_a_click_closes_them(console, shots):
    ok(console.invoke("projector_to_display", {"index": 1, "fill": True}))
    assert settled(lambda w: w.covers() == SIDE and w.fullscreen), output_win()
    for _ in range(3):
        ok(console.invoke("identify_displays"))
        up = wait_until(lambda: cards() or None, 3)
        time.sleep(0.5)  # a second card would be up by now
        up = cards()
        assert [w.covers() for w in up.values()] == [CARDS[0]], up
        # The click goes to the card's page once it is there.
        if wait_until(lambda: drawn_cards(list(up.values()), shots / "displays-8-identify-beside-filled.png"), 3, 0.05):
            break
        wait_until(lambda: not cards(), 6)
    else:
        pytest.fail("the card was not drawn within its 4 s, three times")
    asked = time.monotonic()
    subprocess.run(["xdotool", "mousemove", "--sync", "960", "540", "click", "1"], check=False, timeout=10)
    assert wait_until(lambda: not cards(), 3), cards()
    assert time.monotonic() - asked < 3.0
    assert output_win().fullscreen, "the click reached the output window"


def test_the_next_request_takes_the_earlier_cards_down(console):
    ok(console.invoke("projector_to_display", {"index": 0, "fill": False}))
    assert settled(lambda w: w.placed() == WINDOWED_ON_MAIN), output_win()
    ok(console.invoke("identify_displays"))
    first = wait_until(lambda: (lambda c: c if len(c) == 2 else None)(cards()), 3)
    assert first, cards()
    time.sleep(1.5)
    asked = time.monotonic()
    ok(console.invoke("identify_displays"))
    second = wait_until(lambda: (lambda c: c if len(c) == 2 and not set(c) & set(first) else None)(cards()), 3)
    assert second, f"first {sorted(first)}, now {sorted(cards())}"
    # The first request's closer fires now (4 s after it): the second's cards stay.
    time.sleep(max(0.0, 3.0 - (time.monotonic() - asked)))
    assert set(cards()) == set(second)
    assert wait_until(lambda: not cards(), 4), cards()
    assert time.monotonic() - asked < 6.0


def test_close_then_show_rebuilds_the_output_window(console, shots):
    ok(console.invoke("projector_to_display", {"index": 1, "fill": True}))
    assert settled(lambda w: w.covers() == SIDE and w.fullscreen), output_win()
    heard = console.record("console", "projector-closed")
    old_handles = set(console.s.handles())
    ok(console.invoke("projector_close"))
    assert len(heard.wait("projector-closed")) == 1
    assert wait_until(lambda: x_window(TITLES["output"]) is None, 5), "the output window is still there"
    snap(shots, "9-output-closed")
    ok(console.invoke("projector_close"))  # nothing to close: still null
    listed = console.invoke("list_displays")["value"]
    assert [d["projector"] for d in listed] == [False, False], listed
    assert x_window(TITLES["output"]) is None, "list_displays built the window"

    ok(console.invoke("projector_show"))
    w = wait_until(output_win, 10)
    assert w, "no output window after projector_show"
    w = settled(lambda w: (w.width, w.height) == (1280, 720), 5) or output_win()
    snap(shots, "10-output-rebuilt")
    assert (w.width, w.height) == (1280, 720) and w.role == "output" and not w.fullscreen, w
    assert "minimum size: 640 by 360" in w.props, w.props
    new = wait_until(lambda: set(console.s.handles()) - old_handles or None, 10)
    assert new and len(new) == 1, new
    console.handles["output"] = new.pop()
    with console.in_window("output"):
        assert wait_until(lambda: console.execute("return document.readyState") == "complete", 10)
        assert console.execute("return document.title") == TITLES["output"]
        assert console.s.current_url() == "orvane://localhost/output.html"
        assert console.invoke("window.title")["value"] == TITLES["output"]
    # Rebuilt windowed, and movable as before.
    ok(console.invoke("projector_to_display", {"index": 1, "fill": False}))
    assert settled(lambda w: w.placed() == WINDOWED_ON_SIDE), output_win()


DISPLAY_LOST = "The projector's display was disconnected: the output is now a window on the main screen."


def stacking():
    """The client windows from the bottom of the stack to its top, as the window manager keeps them."""
    line = _out("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
    return [int(v, 16) for v in line.split("#", 1)[1].split(",")] if "#" in line else []


def below_console(w):
    order = stacking()
    out, con = int(w.xid), int(console_xid())
    return out in order and con in order and order.index(out) < order.index(con)


def unplug_and_check(console, two_displays, shots, step):
    """Turns display 2 off with the output on it; the output must end as a window of two thirds of
    the main screen, centred, under the console, which keeps the focus and says so in a notice;
    the menu lists only the display that remains."""
    page = ProjectorMenu(console)
    heard = console.record("console", "projector-display-lost")
    two_displays.unplug("DUMMY1")
    assert wait_until(lambda: len(console.invoke("list_displays")["value"]) == 1, 10), "display 2 is still listed"
    w = settled(lambda w: w.placed() == WINDOWED_ON_MAIN and not w.fullscreen and w.decorated, 10)
    snap(shots, f"{step}-display-2-unplugged")
    assert w, f"output at {output_win()}, wanted frame and size {WINDOWED_ON_MAIN}"
    assert len(heard.wait("projector-display-lost")) == 1
    assert wait_until(lambda: active() == console_xid(), 5), f"active {active()}, console {console_xid()}"
    assert wait_until(lambda: below_console(w), 5), f"the output is not under the console: {stacking()}"
    with console.in_window("output"):
        assert console.invoke("window.is_fullscreen")["value"] is False
    notices = wait_until(lambda: (lambda n: n if any(DISPLAY_LOST in t for t in n) else None)(page.notices("warning")),
                         5)
    console.shot("console", shots / f"displays-{step}-console-notice.png")
    assert notices, page.notices()
    assert page.label() == "Projector", page.label()
    items = page.open_menu()
    assert any(t.startswith("1. DUMMY0") for t in items) and not any("DUMMY1" in t for t in items), items
    page.press("Escape")
    assert wait_until(lambda: page.by_testid("projector-menu") is None, 5)
    return w


def replug(console, two_displays):
    two_displays.replug()
    assert wait_until(lambda: len(console.invoke("list_displays")["value"]) == 2, 10), "display 2 did not come back"


def test_a_filled_display_unplugged_leaves_the_output_a_window_under_the_console(console, two_displays, shots):
    ok(console.invoke("projector_to_display", {"index": 1, "fill": True}))
    assert settled(lambda w: w.covers() == SIDE and w.fullscreen), output_win()
    try:
        unplug_and_check(console, two_displays, shots, "11")
        # P brings the window forward, as a window: it does not fill the operator's screen.
        ProjectorMenu(console).press("p")
        w = settled(lambda w: not below_console(w), 5)
        snap(shots, "12-brought-forward-after-unplug")
        assert w and w.placed() == WINDOWED_ON_MAIN and not w.fullscreen, output_win()
        # Filling is over: toggling now fills the main screen, and toggling again ends it there.
        ok(console.invoke("projector_toggle_fill"))
        assert settled(lambda w: w.covers() == (0, 0, 1920, 1080) and w.fullscreen), output_win()
        ok(console.invoke("projector_toggle_fill"))
        assert settled(lambda w: w.placed() == WINDOWED_ON_MAIN and not w.fullscreen), output_win()
    finally:
        replug(console, two_displays)


def test_a_windowed_display_unplugged_leaves_the_output_a_window_on_the_main_screen(console, two_displays, shots):
    ok(console.invoke("projector_to_display", {"index": 1, "fill": False}))
    assert settled(lambda w: w.placed() == WINDOWED_ON_SIDE), output_win()
    try:
        unplug_and_check(console, two_displays, shots, "13")
    finally:
        replug(console, two_displays)
    # Back on display 2 once it is there again, by the operator's choice.
    ok(console.invoke("projector_to_display", {"index": 1, "fill": False}))
    assert settled(lambda w: w.placed() == WINDOWED_ON_SIDE), output_win()


def test_another_display_unplugged_leaves_the_output_where_it_is(console, two_displays):
    ok(console.invoke("projector_to_display", {"index": 0, "fill": False}))
    assert settled(lambda w: w.placed() == WINDOWED_ON_MAIN), output_win()
    heard = console.record("console", "projector-display-lost")
    ProjectorMenu(console).dismiss_notices()
    try:
        two_displays.unplug("DUMMY1")
        assert wait_until(lambda: len(console.invoke("list_displays")["value"]) == 1, 10)
        time.sleep(1.0)
        assert output_win().placed() == WINDOWED_ON_MAIN, output_win()
        assert heard.texts("projector-display-lost") == []
        assert not any(DISPLAY_LOST in t for t in ProjectorMenu(console).notices())
    finally:
        replug(console, two_displays)
