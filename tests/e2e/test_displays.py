"""The output window on two real displays (Xorg's dummy driver: DUMMY0 1920x1080 at 0,0 and DUMMY1
1280x720 at 1920,0, with openbox): listing them, placing the output window as a window and
filling a display, toggling fill, a stale display index with a name, the identify cards, and
closing and rebuilding the output window. The tests run in order on one program; each starts
from the state the one before left. A picture of both displays after each step goes to the shots
folder as displays-<step>.png."""

import subprocess
import time

import pytest

from harness import TITLES, Profile, Shot, wait_until, x_window, x_windows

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


def card_pages(app):
    """The text each card's page shows, by its address."""
    out = {}
    for h in app.s.handles():
        if h in app.handles.values():
            continue
        app.s.switch_to(h)
        url = app.s.current_url()
        if "identify=" in url:
            out[url.split("/")[-1]] = app.execute("return document.body.innerText")
    app.switch(app.current or "console")
    return out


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


def painted_card(w, path):
    """The card as its page draws it: an amber border around a dark blue-grey box."""
    shot = Shot(w.xid, path)
    border = shot.pixels(2, 150, 1, 1)
    inside, share = shot.dominant(12, 12, 60, 60)
    return border == [(0xfb, 0xbf, 0x24)] and inside == (0x11, 0x18, 0x27) and share > 0.95


def test_identify_cards_show_their_number_and_name(console, shots):
    ok(console.invoke("identify_displays"))
    up = wait_until(lambda: (lambda c: c if len(c) == 2 else None)(cards()), 3)
    assert up, cards()
    pages = wait_until(lambda: (lambda p: p if len(p) == 2 and all("Click to close" in t for t in p.values())
                                else None)(card_pages(console)), 3)
    assert pages, card_pages(console)
    assert sorted(pages) == ["output.html?identify=1&name=DUMMY0", "output.html?identify=2&name=DUMMY1"], pages
    assert pages["output.html?identify=2&name=DUMMY1"].split() == ["2", "DUMMY1", "Click", "to", "close"]
    for role, w in up.items():
        assert wait_until(lambda: painted_card(w, shots / f"displays-card-{role.rsplit('-', 1)[1]}.png"), 3), role
    snap(shots, "6-identify-cards")
    ok(console.invoke("identify_close"))
    assert wait_until(lambda: not cards(), 2), cards()


def test_a_filled_display_gets_no_card_and_a_click_closes_them(console, shots):
    ok(console.invoke("projector_to_display", {"index": 1, "fill": True}))
    assert settled(lambda w: w.covers() == SIDE and w.fullscreen), output_win()
    ok(console.invoke("identify_displays"))
    up = wait_until(lambda: cards() or None, 3)
    time.sleep(0.5)  # a second card would be up by now
    up = cards()
    snap(shots, "8-identify-beside-filled")
    assert [w.covers() for w in up.values()] == [CARDS[0]], up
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
