"""The Media page of a library of 500 items in the real program, driven by the keyboard as an
operator drives it: the cards are one stop between the page's tab and the video search, the arrows
move from card to card, Enter plays the card; and a video whose file was removed from the disk is
named by its title when it cannot be played, and its card goes."""

import json
import os
import subprocess

import pytest

from harness import App, Profile, wait_until
from loopback_media import ffmpeg
from page_media import MediaPage

COUNT = 500
# A file named as the library names what it stores, not as the operator knows it.
COUNTDOWN_FILE = "18f24377e68caa37.mp4"

FOCUSED = """const e = document.activeElement;
return e && e.getAttribute('role') === 'gridcell'
  ? e.querySelector('[data-testid=media-card-title]').textContent : (e && (e.dataset.testid || e.tagName));"""


def entry(i, folder, kind, title, file, added):
    return {"id": f"{i:x}", "folder": folder, "kind": kind, "title": title, "file": file, "duration_s": None,
            "youtube_id": None, "channel": None, "source_url": None, "added": added, "path": ""}


@pytest.fixture(scope="module")
def rig(program, shots):
    profile = Profile()
    media = profile.data / "media"
    (media / "general-video").mkdir(parents=True)
    (media / "song-audio").mkdir(parents=True)
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x180:rate=25", "-t", "4", "-pix_fmt", "yuv420p",
           str(media / "general-video" / COUNTDOWN_FILE))
    wav = media / "song-audio" / "0.wav"
    subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", str(wav), "synth", "3", "sine", "440"], check=True)
    # Newest first on the page: the countdown, then Track 001, Track 002, ...
    index = [entry(1, "general-video", "video", "countdown", COUNTDOWN_FILE, 2_000_000)]
    for n in range(1, COUNT):
        name = f"{n}.wav"
        os.link(wav, media / "song-audio" / name)
        index.append(entry(n + 1, "song-audio", "audio", f"Track {n:03}", name, 2_000_000 - n))
    (media / "index.json").write_text(json.dumps(index, indent=2))
    app = App(program, profile, shots / "webdriver-media-grid.log", shots / "console-at-start-media-grid.png")
    page = MediaPage(app).open()
    assert wait_until(lambda: page.text("media-count-all") == str(COUNT), 10), page.text("media-count-all")
    yield {"app": app, "page": page, "profile": profile}
    app.close()
    profile.close()


def focused(app):
    return app.execute(FOCUSED)


def test_the_cards_are_one_tab_stop_and_the_arrows_move_through_them(rig, shots):
    app, page = rig["app"], rig["page"]
    page.source("youtube")
    page.click("media-folder-all")
    # The console is the window with the X focus, as the operator's is: the focus is drawn.
    subprocess.run(["xdotool", "windowfocus", "--sync", app.x_window("console")], check=True, timeout=10)
    app.execute("document.querySelector('[data-testid=tab-media]').focus()")
    seen = []
    for _ in range(40):
        app.s.keys("\ue004")  # Tab
        seen.append(focused(app))
        if seen[-1] == "youtube-query":
            break
    assert seen[-1] == "youtube-query", seen
    # The first card, then its own buttons: no other card's.
    at = seen.index("countdown")
    assert seen[at + 1:at + 6] == ["media-play", "media-service", "media-preview", "media-rename", "media-delete"], seen
    assert "Track 001" not in seen and "media-play" not in seen[at + 6:], seen
    presses = len(seen)
    assert presses <= 25, (presses, seen)
    print(f"Tab presses from the Media tab to the video search with {COUNT} items: {presses}: {seen}")

    # Back to the grid; the arrows go card by card and row by row.
    app.execute("document.querySelector('[data-testid=media-folder-all]').focus()")
    while focused(app) != "countdown":
        app.s.keys("\ue004")
    columns = app.execute("return document.querySelector('[role=row]').querySelectorAll('[role=gridcell]').length")
    assert columns >= 2, columns
    app.s.keys("\ue014")  # →
    assert focused(app) == "Track 001"
    app.s.keys("\ue015")  # ↓
    assert focused(app) == f"Track {1 + columns:03}"
    app.s.keys("\ue012")  # ←
    assert focused(app) == f"Track {columns:03}"
    app.s.keys("\ue010")  # End: the end of the row
    assert focused(app) == f"Track {2 * columns - 1:03}"
    app.s.keys("\ue011")  # Home
    assert focused(app) == f"Track {columns:03}"
    # Far down the list: the card is scrolled into view and keeps the focus.
    for _ in range(30):
        app.s.keys("\ue015")
    want = f"Track {31 * columns:03}"
    assert wait_until(lambda: focused(app) == want, 5), (focused(app), want)
    assert app.execute("""const c = document.activeElement.getBoundingClientRect();
        const b = document.querySelector('[data-testid=media-items]').getBoundingClientRect();
        return c.top >= b.top - 1 && c.bottom <= b.bottom + 1""") is True
    # The arrows moved no verse or slide: nothing went on the wall.
    assert app.execute("return document.querySelector('[data-testid=room-audio-bar]')") is None
    # The focus shows: the card is drawn with its outline.
    assert app.execute("""const e = document.activeElement;
        return e.matches(':focus-visible') && getComputedStyle(e).outlineStyle !== 'none'""") is True
    app.shot("console", shots / "media-grid-focused-card.png")

    # Enter plays the card's track in the room.
    app.s.keys("\ue007")
    assert wait_until(lambda: page.room()["title"] == want, 5), page.room()
    page.click("room-audio-stop")


def test_a_video_whose_file_is_gone_is_named_by_its_title_and_its_card_goes(rig, shots):
    app, page, profile = rig["app"], rig["page"], rig["profile"]
    page.click("media-folder-all")
    app.execute("document.querySelector('[data-testid=media-items]').scrollTop = 0")
    assert wait_until(lambda: "countdown" in [t for _, t in page.cards()], 5), page.cards()[:3]
    (profile.data / "media" / "general-video" / COUNTDOWN_FILE).unlink()
    page.card_button("countdown", "media-play")
    told = lambda: [n for n in page.notices() if "could not be played" in n]
    assert wait_until(told, 15), page.notices()
    assert told()[0].startswith("The video could not be played: countdown ("), told()
    assert COUNTDOWN_FILE not in told()[0], told()
    assert wait_until(lambda: "countdown" not in [t for _, t in page.cards()], 10), page.cards()[:3]
    assert page.text("media-count-all") == str(COUNT - 1)
    app.shot("console", shots / "media-video-gone.png")
