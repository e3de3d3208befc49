"""The console closed in the middle of a service, and brought back.

The real program listens (a private PulseAudio server plays speech into a tiny Whisper-shaped
model) and records, with a verse on the output, on an X server with a window manager (openbox),
so that Alt+F4 closes a window the way it does on a desktop. The operator closes the console with
Alt+F4: the program goes on for the output. Starting the program again is their way back: the
console is built again, shows the verse on screen in its preview and listening still running, and
nothing on the output changes. Then the service ends with both windows closed, and the program
exits cleanly.
"""

import json
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from harness import (TITLES, App, Shot, move_output_aside, wait_until, x_focus, x_press, x_server, x_window,
                     x_window_manager, x_window_prop, x_windows)
from listening_rig import ListeningRig, missing_tools
from page_notes import NotesPage
from procs import STATUS_KEEPING_WRAPPER, stop


# What the output page has heard since the recorder started, and what it shows.
OUTPUT_NOW = """const s = document.querySelector('.output-view');
return s && s.innerText"""


@pytest.fixture(scope="module")
def window_manager():
    """openbox on the tests' X server for this module: Alt+F4 is its key for closing a window."""
    if not shutil.which("openbox"):
        pytest.fail("openbox is not installed (scripts/setup installs it)")
    home = Path(tempfile.mkdtemp(prefix="orvane-wm-"))
    env = dict(os.environ, XDG_CONFIG_HOME=str(home / "config"), XDG_CACHE_HOME=str(home / "cache"))
    said = home / "openbox.log"
    with open(said, "wb") as out:
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=out, stderr=subprocess.STDOUT)

    def managed():
        # The check window itself, not only the root's property: the server no longer resets between
        # modules, so a manager that ran before leaves the property naming a window that is gone.
        return x_window_manager() or wm.poll() is not None

    try:
        assert wait_until(managed, 20) and wm.poll() is None, \
            f"openbox did not take the display {os.environ.get('DISPLAY')} (exit status {wm.poll()}): " \
            f"{said.read_text(errors='replace')[-2000:]}\n{x_server()}"
        yield wm
    finally:
        stop(wm)
        shutil.rmtree(home, ignore_errors=True)


@pytest.fixture
def service(window_manager, program, fresh_profile, shots):
    missing = missing_tools()
    if missing:
        pytest.fail(f"{', '.join(missing)} not installed (scripts/setup installs them)")
    rig = ListeningRig(fresh_profile)
    state = fresh_profile.root / "state"
    state.mkdir()
    wrapper = fresh_profile.root / "orvane-wrapper"
    wrapper.write_text(STATUS_KEEPING_WRAPPER)
    wrapper.chmod(0o755)
    fresh_profile.env.update(ORVANE_REAL_PROGRAM=program, ORVANE_STATE=str(state))
    app = App(str(wrapper), fresh_profile, shots / "webdriver-console-back.log", shots / "console-back-at-start.png")
    yield {"app": app, "profile": fresh_profile, "state": state, "program": program, "shots": shots}
    app.close()
    rig.close()


def side_by_side():
    subprocess.run(["xdotool", "windowmove", "--sync", x_window(TITLES["console"]), "0", "0"], check=False, timeout=10)
    move_output_aside()


def shot(s, label, name):
    xid = x_window(TITLES[label])
    picture = Shot(xid, s["shots"] / f"console-back-{name}.png")
    assert picture.ok, f"no picture of the {label} for {name}"
    return picture


def windows_now(profile):
    """What the screen and the program show when a window did not close: the windows of each
    title, the focus, the window manager's active window and the end of the program's log."""
    return (f"console {x_windows(TITLES['console'])}, output {x_windows(TITLES['output'])}, focus {x_focus()}, "
            f"active {x_window_prop('_NET_ACTIVE_WINDOW')}; log: {profile.log_text()[-1500:]}")


def exit_status(state, timeout):
    path = state / "rc"
    if not wait_until(path.exists, timeout, 0.05):
        return None
    return int(path.read_text())


def close_the_console(s):
    """Alt+F4 on the console, as the operator pressed it: the console goes, the program and the
    output stay."""
    app, profile, state = s["app"], s["profile"], s["state"]
    console_xid = x_window(TITLES["console"])
    began = time.monotonic()
    assert x_press(console_xid, "alt+F4"), f"the console's window {console_xid} was gone before Alt+F4"
    assert wait_until(lambda: not x_windows(TITLES["console"]), 10), \
        f"Alt+F4 did not close the console {console_xid}: {windows_now(profile)}"
    print(f"Alt+F4 closed the console after {time.monotonic() - began:.2f} s")
    del app.handles["console"]
    time.sleep(1.0)
    assert exit_status(state, 0.1) is None, "closing the console ended the program"
    assert wait_until(lambda: x_window(TITLES["output"]), 5), "the output went with the console"


def start_again(s):
    """The operator's way back: a second start, which ends at once and builds the console of the
    running program again. Answers the page of the console built again."""
    app, profile = s["app"], s["profile"]
    handles_before = set(app.s.handles())
    again = subprocess.Popen([s["program"]], env=profile.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        status = again.wait(10)
    except subprocess.TimeoutExpired:
        status = None
    finally:
        stop(again)
    assert status == 0, f"the second start did not end with status 0: {status}"
    assert wait_until(lambda: x_window(TITLES["console"]), 10), "no console after the second start"
    # The program logs the rebuild just after it has shown the window: on a busy machine the window
    # can be seen first.
    assert wait_until(lambda: "another start built the console window again" in profile.log_text(), 10), \
        profile.log_text()[-2000:]
    fresh = wait_until(lambda: set(app.s.handles()) - handles_before or None, 10)
    assert fresh and len(fresh) == 1, fresh
    app.handles["console"] = fresh.pop()
    app.switch("console")
    assert wait_until(lambda: app.execute("return document.readyState") == "complete", 20)
    assert app.execute("return document.title") == TITLES["console"]
    return NotesPage(app)


def picture_background(app, profile):
    """An own picture as the look's background, as the Look page leaves it stored (named by its
    file in the data folder), and the console loaded again to start from it; answers the look the
    output was sent once the picture's address was known."""
    picture = profile.root / "in" / "hill.jpg"
    picture.parent.mkdir(parents=True)
    subprocess.run(["convert", "-size", "640x360", "gradient:#204080-#d0a030", str(picture)], check=True, timeout=30)
    own = app.invoke("import_user_backgrounds", {"paths": [str(picture)]})
    assert own.get("ok"), own
    file = own["value"][0]["file"]
    looks = app.record("output", "output-theme")
    app.execute("localStorage.setItem('quelt-output-theme', JSON.stringify(arguments[0]))",
                {"bgKind": "image", "image": f"backgrounds/{file}", "bgFile": file, "overlay": 0.35})
    app.execute("window.__before = true; location.reload()")
    assert wait_until(lambda: app.execute("return !window.__before && document.readyState === 'complete' && "
                                          "!!document.querySelector('[data-testid=tab-live]')"), 20)
    sent = wait_until(lambda: [x for x in looks.payloads("output-theme") if x.get("image", "").endswith(file)], 15)
    assert sent, looks.payloads("output-theme")
    # The page held the look back until the picture's address was known: it never sent the
    # default background in its place.
    assert [x.get("bgKind") for x in looks.payloads("output-theme")] == ["image"], looks.payloads("output-theme")
    return sent[-1]


def test_a_closed_console_comes_back_with_a_second_start_and_the_output_untouched(service):
    app, profile, state = service["app"], service["profile"], service["state"]
    look = picture_background(app, profile)
    page = NotesPage(app).open()
    page.watch_status()

    # The service runs: listening and recording, John 3:16 on the wall.
    dirs = app.record("console", "session-dir")
    page.activate("listen")
    page.wait_status("Listening · recording a new service.")
    assert wait_until(lambda: dirs.texts("session-dir"), 15), "no recording folder"
    folder = Path(json.loads(dirs.texts("session-dir")[0]))
    box = page.by_testid("find-verse")
    box.click()
    box.send_keys("john 3 16")
    assert wait_until(lambda: "For God so loved" in (page.text("page-live") or ""), 10), "no answer to john 3 16"
    app.s.keys("\ue007")  # Enter
    assert wait_until(lambda: "John 3:16" in page.preview(), 10), page.preview()
    with app.in_window("output"):
        assert wait_until(lambda: "For God so loved the world" in (app.execute(OUTPUT_NOW) or ""), 10)
    heard = app.record("output", "slide", "output-theme")
    # The window manager placed the output over part of the console: side by side for the pictures.
    side_by_side()
    time.sleep(1.0)
    shot(service, "console", "1-console-with-the-verse")
    output_before = shot(service, "output", "2-output-before")

    # Alt+F4 on the console: the program goes on for the output.
    close_the_console(service)
    shot(service, "output", "3-output-with-the-console-closed")

    # A second start: it ends at once and the console is back.
    page = start_again(service)
    # It knows what is on the screen and that the service is being listened to and recorded.
    assert wait_until(lambda: "For God so loved the world" in page.preview(), 15), page.preview()
    assert "John 3:16" in page.preview()
    assert wait_until(lambda: (page.text("listen") or "").strip() == "Stop", 10), page.text("listen")
    assert wait_until(lambda: page.status() == "Listening · the recording goes on.", 10), page.status()
    assert subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip() == \
        x_window(TITLES["console"]), "the console built again is not in front"
    side_by_side()
    time.sleep(1.5)
    shot(service, "console", "4-console-back")
    output_after = shot(service, "output", "5-output-after-the-console-came-back")

    # Nothing on the output changed: no slide was sent to it, the look it got (if any) is the one
    # it had (never the default background while the picture's address was being found again),
    # and its picture is the same pixel for pixel.
    assert heard.payloads("slide") == [], heard.payloads("slide")
    assert all(x == look for x in heard.payloads("output-theme")), heard.payloads("output-theme")
    with app.in_window("output"):
        assert "For God so loved the world" in (app.execute(OUTPUT_NOW) or "")
    w, h = 1200, 640
    assert output_after.pixels(20, 20, w, h) == output_before.pixels(20, 20, w, h), \
        f"the output's picture changed: {output_before.path} and {output_after.path}"

    # Recording went on through it all, into the same folder.
    wav = folder / "audio.wav"
    size = wav.stat().st_size
    assert wait_until(lambda: wav.stat().st_size > size, 10), "the recording stopped growing"

    # The end of the service: both windows closed the operator's way, and a clean exit.
    assert x_press(x_window(TITLES["console"]), "alt+F4")
    assert wait_until(lambda: not x_windows(TITLES["console"]), 10), \
        f"Alt+F4 did not close the console built again: {windows_now(profile)}"
    # (A search of the windows while the window manager takes the console's frame down may miss.)
    output = wait_until(lambda: x_window(TITLES["output"]), 5)
    assert output, "closing the console again took the output with it"
    began = time.monotonic()
    assert x_press(output, "alt+F4")
    rc = exit_status(state, 10)
    took = time.monotonic() - began
    print(f"closing the windows: exit status {rc} after {took:.2f} s")
    assert rc == 0, (state / "stderr").read_text(errors="replace")[-3000:]
    log = profile.log_text()
    assert "PANIC" not in log and "after the end" not in log, log[-3000:]


# A preacher's words as the speech engines send them, each naming one verse.
DANIEL = "our lord look at daniel two forty five where he tells the meaning of that stone which"
CORINTHIANS = "eat the lord's supper we show forth his death until he come first corinthians eleven twenty six we"
JAMES = "are to be patient until he come james five eight we wait for the crown"


def test_a_console_built_again_holds_what_it_held_and_the_next_verse_heard_waits(service):
    app, profile = service["app"], service["profile"]
    page = NotesPage(app).open()
    page.watch_status()

    # Listening and recording, John 3:16 on the wall; then Hold, and two verses heard wait.
    page.activate("listen")
    page.wait_status("Listening · recording a new service.")
    page.find("john 3 16")
    assert wait_until(lambda: "John 3:16" in page.preview(), 10), page.preview()
    with app.in_window("output"):
        assert wait_until(lambda: "For God so loved the world" in (app.execute(OUTPUT_NOW) or ""), 10)
    heard = app.record("output", "slide")
    page.press("h")
    assert wait_until(lambda: "Hold is on" in page.status(), 5), page.status()
    page.speak(DANIEL)
    page.speak(CORINTHIANS)
    waiting = ["Daniel 2:45", "1 Corinthians 11:26"]
    assert wait_until(lambda: page.detected() == waiting, 5), page.detected()
    side_by_side()
    time.sleep(1.0)
    shot(service, "console", "hold-1-holding-two-verses")

    close_the_console(service)
    page = start_again(service)

    # Back with Hold on and the same verses waiting, listening still running, the wall untouched.
    assert wait_until(lambda: (page.text("listen") or "").strip() == "Stop", 10), page.text("listen")
    assert wait_until(lambda: "Holding" in (page.text("hold") or ""), 10), page.text("hold")
    assert wait_until(lambda: page.detected() == waiting, 10), page.detected()
    assert "Waiting for you" in (page.text("detected") or ""), page.text("detected")
    assert "For God so loved the world" in page.preview(), page.preview()
    # The next reference heard waits behind them; nothing goes to the wall by itself.
    page.speak(JAMES)
    assert wait_until(lambda: page.detected() == waiting + ["James 5:8"], 5), page.detected()
    time.sleep(1.5)
    assert heard.payloads("slide") == [], heard.payloads("slide")
    side_by_side()
    time.sleep(1.0)
    shot(service, "console", "hold-2-back-holding-three-verses")

    # Enter shows the oldest that waited, as it would have before the console closed.
    page.press("Enter")
    assert wait_until(lambda: [s["title"] for s in heard.payloads("slide")] == ["Daniel 2:45"], 5), \
        heard.payloads("slide")
    assert wait_until(lambda: page.detected() == ["1 Corinthians 11:26", "James 5:8"], 5), page.detected()
    assert "PANIC" not in profile.log_text()
