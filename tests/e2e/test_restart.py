"""The program started again on the same data folder soon after it stopped: what the console put
back on the screen must work in the new run. Files reach the pages through an address the shell
makes up each run (a loopback port and a token), so anything kept across runs that still names a
file by the old run's address points at nothing."""

import pytest

from console import Console
from harness import App, wait_until
from page_live import LivePage
from output_rig import Speakers, make_video, media_url

# The output's video slide: its address, whether it plays, and how far.
VIDEO = """const v = document.querySelector('.output-view .slide-video video');
return v && {src: v.currentSrc || v.src, time: v.currentTime, paused: v.paused, ready: v.readyState,
             error: v.error && v.error.code}"""

@pytest.fixture(scope="module", autouse=True)
def room():
    """Somewhere for the console's sound of the video to play (without it the web view's audio
    sink fails, and the video with it)."""
    s = Speakers()
    yield s
    s.close()


def start(program, profile, shots, run):
    return App(program, profile, shots / f"webdriver-restart-{run}.log", shots / f"console-at-start-restart-{run}.png")


def video(app):
    with app.in_window("output"):
        return app.execute(VIDEO)


def advancing(app, timeout=15):
    """The output's video once its time has moved on by a second while it plays, else None."""
    first = wait_until(lambda: (lambda v: v if v and v["ready"] >= 2 and not v["paused"] else None)(video(app)),
                       timeout)
    if not first:
        return None
    return wait_until(lambda: (lambda v: v if v and v["time"] >= first["time"] + 1 else None)(video(app)), timeout)


def test_the_video_on_screen_plays_again_after_a_restart(program, fresh_profile, shots):
    clip = make_video(fresh_profile.data / "backgrounds" / "welcome-loop.mp4", 30, size="640x360")

    first = start(program, fresh_profile, shots, "first")
    try:
        console = Console(first)
        # No control puts a video on screen yet: it goes there the way the console puts a slide
        # back at start, from a record of the slide on screen naming the clip by this run's
        # address, with the console page loaded again. What is kept from then on is the console's.
        address = media_url(console.window(), clip)
        first_base = first.execute("return window.__orvane.mediaBase")
        console.window().execute("localStorage.setItem('orvane-last-slide', JSON.stringify(arguments[0]))",
                                 {"slide": {"kind": "video", "title": "Welcome", "body": address, "sub": ""},
                                  "at": first.execute("return Date.now()")})
        assert video(first) is None
        console.window().execute("location.reload()")
        assert wait_until(lambda: video(first), 20), f"no video slide on the output: {console.status()}"
        assert advancing(first), f"the video does not play in the run it was put on screen in: {video(first)}"
    finally:
        first.close()

    second = start(program, fresh_profile, shots, "second")
    try:
        console = Console(second)
        assert wait_until(lambda: video(second), 20), \
            f"the output shows no video slide after the restart: {console.status()}"
        after = advancing(second)
        base = second.execute("return window.__orvane.mediaBase")
        assert after, (f"the restored video does not play: {video(second)} ({console.status()}); this run serves "
                       f"files under {base}, the run before under {first_base}")
    finally:
        second.close()


def test_hold_and_the_verses_waiting_under_it_end_with_the_run(program, fresh_profile, shots):
    # (A console built again in the same run holds what it held: test_console_back.py.)
    first = start(program, fresh_profile, shots, "hold-first")
    try:
        page = LivePage(first).open()
        page.press("h")
        assert wait_until(lambda: "Holding" in (page.text("hold") or ""), 5), page.text("hold")
        page.speak("our lord look at daniel two forty five where he tells the meaning of that stone which")
        assert wait_until(lambda: page.detected() == ["Daniel 2:45"], 5), page.detected()
    finally:
        first.close()

    second = start(program, fresh_profile, shots, "hold-second")
    try:
        page = LivePage(second).open()
        heard = second.record("output", "slide")
        # A new run starts with Hold off and nothing waiting: a verse heard goes to the wall.
        assert (page.text("hold") or "").startswith("Hold"), page.text("hold")
        assert "Holding" not in (page.text("hold") or "")
        assert page.detected() == []
        page.speak("are to be patient until he come james five eight we wait for the crown")
        assert wait_until(lambda: [s["title"] for s in heard.payloads("slide")] == ["James 5:8"], 5), \
            heard.payloads("slide")
    finally:
        second.close()
