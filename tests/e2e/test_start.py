"""The program started as a user starts it (no automation, nothing in the environment but a data
folder and a session bus of its own): its first picture, one instance per user, a page whose web
process dies, and a start without a display."""

import subprocess
import time

from harness import TITLES, Shot, header_painted, move_output_aside, wait_until, x_focus, x_window, x_windows


def both_windows(pid):
    return wait_until(lambda: all(x_window(t, pid) for t in TITLES.values()), 20)


def test_console_is_painted_right_after_start(launch, fresh_profile, shots):
    prog = launch(fresh_profile)
    assert both_windows(prog.pid), "the two windows did not open"
    move_output_aside(prog.pid)
    xid = x_window(TITLES["console"], prog.pid)
    # The page needs a moment to load; an unpainted band stays unpainted, so waiting hides nothing.
    ok, detail = False, "no picture"
    for i in range(20):
        ok, detail = header_painted(Shot(xid, shots / "console-at-start.png"))
        if ok:
            break
        time.sleep(0.5)
    assert ok, detail


def test_second_start_brings_the_running_console_to_the_front(launch, fresh_profile):
    first = launch(fresh_profile)
    assert both_windows(first.pid), "the two windows did not open"
    assert wait_until(lambda: "started on linux" in fresh_profile.log_text(), 20)
    output = move_output_aside(first.pid)
    subprocess.run(["xdotool", "windowfocus", "--sync", output], check=False, timeout=10)
    assert x_focus() == output

    second = launch(fresh_profile)
    try:
        status = second.wait(5)
    except subprocess.TimeoutExpired:
        status = None
    assert status == 0, f"the second start did not end with status 0 within 5 s: {second.poll()}"

    assert first.poll() is None, "the first program stopped"
    mine = [x for t in TITLES.values() for x in x_windows(t, first.pid)]
    every = [x for t in TITLES.values() for x in x_windows(t)]
    assert len(mine) == 2 and sorted(every) == sorted(mine), f"windows: {every}, of the first: {mine}"
    console = x_window(TITLES["console"], first.pid)
    assert wait_until(lambda: x_focus() == console, 5), f"focus on {x_focus()}, console is {console}"
    assert "another start brought the running program to the front" in fresh_profile.log_text()
    assert fresh_profile.log_text().count("started on linux") == 1


def test_a_crashed_page_is_loaded_again(launch, fresh_profile, shots):
    prog = launch(fresh_profile)

    def web_processes():
        return subprocess.run(["pgrep", "-P", str(prog.pid), "WebKitWebProces"], capture_output=True,
                              text=True).stdout.split()
    kids = wait_until(lambda: len(web_processes()) >= 2 and web_processes(), 20)
    assert kids and len(kids) == 2, f"one web process per window: {kids}"
    time.sleep(2)
    subprocess.run(["kill", "-9", kids[-1]], check=False)
    assert wait_until(lambda: "stopped (crashed); reloading it" in fresh_profile.log_text(), 10)
    time.sleep(2)
    assert prog.poll() is None, "the program stopped after a page crash"
    move_output_aside(prog.pid)
    for label, title in TITLES.items():
        # The page loads again in a new web process; a blank window stays blank.
        shot = wait_until(lambda: (lambda s: s if s.colours() > 16 else None)(
            Shot(x_window(title, prog.pid), shots / f"{label}-after-crash.png")), 15, 0.5)
        assert shot, f"{label} does not show its page after the crash"


def test_without_a_display_the_start_fails_with_101(program, fresh_profile):
    env = dict(fresh_profile.env)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    r = subprocess.run([program], env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 101 and "error while running the application" in r.stderr, \
        f"{r.returncode} {r.stderr[-200:]}"
