"""The header's input meter with the real program listening for real: a private PulseAudio server
whose null sink "mic" plays generated speech (its monitor is the default input) and a tiny
generated Whisper-shaped model under the console's default model id (listening_rig). The meter
must read a live microphone only while there is one: it falls to zero at Stop, and when the input
stops delivering audio while listening goes on."""

import shutil
import subprocess
import time

import pytest

from harness import App, wait_until
from listening_rig import ListeningRig, missing_tools
from page_notes import NotesPage

WIDTH = "return document.querySelector('[data-testid=input-meter]').firstElementChild.style.width"


@pytest.fixture(scope="module")
def world(profile, program, shots):
    if missing_tools():
        pytest.fail(f"{', '.join(missing_tools())} not installed (scripts/setup installs them)")
    rig = ListeningRig(profile)
    app = App(program, profile, shots / "webdriver-meter.log", shots / "console-at-start-meter.png")
    yield app, rig, shots
    app.close()
    rig.close()


def level(page):
    return float((page.window().execute(WIDTH) or "0%").rstrip("%") or 0)


def listen(page):
    page.activate("listen")
    # A recording of more than 5 s before this one is offered to be continued: a new one will do.
    started = wait_until(lambda: page.text("listen").strip() == "Stop" or page.by_testid("continue-dialog"), 15)
    assert started, page.status()
    if page.by_testid("continue-dialog"):
        page.by_testid("start-new").click()
    assert wait_until(lambda: page.text("listen").strip() == "Stop", 15), page.status()
    assert wait_until(lambda: level(page) > 0, 15), "the meter never showed the speech playing"


def stays_at_zero(page, seconds):
    """True when the meter reads 0 on every look for that long."""
    end = time.time() + seconds
    while time.time() < end:
        if level(page) != 0:
            return False
        time.sleep(0.1)
    return True


def test_the_meter_falls_to_zero_at_stop(world):
    app, rig, shots = world
    page = NotesPage(app).open()
    page.watch_status()
    listen(page)
    app.shot("console", shots / "meter-listening.png")
    page.activate("listen")
    assert wait_until(lambda: page.text("listen").strip() == "Listen", 15), page.status()
    # The speech still plays into the input: nothing the engine sent before it stopped lights it.
    assert wait_until(lambda: level(page) == 0, 2), level(page)
    assert stays_at_zero(page, 1.5), level(page)
    assert page.text("health-badge") == "IDLE"
    app.shot("console", shots / "meter-after-stop.png")


def test_the_meter_falls_to_zero_when_the_input_ends(world):
    app, rig, shots = world
    page = NotesPage(app).open()
    page.watch_status()
    listen(page)
    # The microphone goes away while it hears speech (as when it is unplugged mid-sentence).
    assert wait_until(lambda: level(page) >= 10, 15), level(page)
    subprocess.run(["pactl", "unload-module", "module-null-sink"], env=rig.env, check=True, timeout=10)
    page.wait_status("Capture stopped", 10)
    assert wait_until(lambda: level(page) == 0, 3), level(page)
    assert stays_at_zero(page, 1.5), level(page)
    assert page.text("listen").strip() == "Stop"
    app.shot("console", shots / "meter-input-ended.png")
    page.activate("listen")
    assert wait_until(lambda: page.text("listen").strip() == "Listen", 15), page.status()
