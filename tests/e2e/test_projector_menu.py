"""The header's projector menu on two real displays (the output tests' X server: DUMMY0
1920x1080, the primary, and DUMMY1 1280x720 beside it): both listed with their sizes, filling
display 2 from the menu, bringing the window back to the main screen, closing it and opening it
again."""

import subprocess

import pytest

from harness import TITLES, Profile, wait_until, x_window
from page_projector import ProjectorMenu
from test_displays import SIDE, WINDOWED_ON_MAIN, output_win, settled


@pytest.fixture(scope="module")
def profile(two_displays):
    p = Profile()
    yield p
    p.close()


def snap(shots, step):
    subprocess.run(["import", "-window", "root", str(shots / f"projector-menu-{step}.png")], check=False, timeout=30)


def test_the_menu_places_closes_and_opens_the_output_window(app, shots):
    menu = ProjectorMenu(app)
    assert menu.label() == "Projector"
    menu.open_menu()
    items = menu.wait_items(lambda i: any(t.startswith("2. ") for t in i))
    assert items[:3] == ["Bring to frontP", "Reload (if it looks stuck)", "Close"], items
    displays = [t for t in items if t[:2] in ("1.", "2.")]
    assert displays[0].startswith("1. DUMMY0 · 1920×1080 · main screen"), displays
    assert displays[1].startswith("2. DUMMY1 · 1280×720"), displays
    assert items[-1] == "Bring back as a window on the main screen"
    snap(shots, "1-open")

    menu.choose("display-1")
    assert settled(lambda w: w.covers() == SIDE and w.fullscreen, 10), output_win()
    menu.open_menu()
    items = menu.wait_items(lambda i: any("projector here" in t for t in i))
    assert any(t.startswith("2. DUMMY1") and t.endswith("projector here") for t in items), items
    snap(shots, "2-filled")

    menu.choose("bring-back")
    assert settled(lambda w: w.placed() == WINDOWED_ON_MAIN and not w.fullscreen, 10), output_win()

    menu.open_menu()
    menu.choose("close")
    assert wait_until(lambda: menu.label() == "Projector closed", 10), menu.label()
    assert wait_until(lambda: x_window(TITLES["output"], visible=True) is None, 10)
    items = menu.open_menu()
    assert items[0] == "Open the projectorP" and "Close" not in items, items
    snap(shots, "3-closed")
    menu.choose("show")
    assert wait_until(lambda: x_window(TITLES["output"], visible=True), 15), "the output window did not come back"
    assert wait_until(lambda: menu.label() == "Projector", 15), menu.label()
