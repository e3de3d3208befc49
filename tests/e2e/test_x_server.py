"""The X servers the tests run on stay up and keep their state from one test to the next: the
shared one (DISPLAY) does not reset when the last program of a test has gone, and the two-display
server is the test's own Xorg even when another server is taking the number it would have used."""

import os
import socket
import subprocess
from pathlib import Path

import pytest

from xdisplays import TwoDisplays, missing_tools


def test_the_shared_server_keeps_what_a_gone_client_left():
    # A resetting server loses its root window's properties with its last client; a client that
    # connects while it resets is dropped, as a window manager started just after a module was.
    name = f"_ORVANE_KEPT_{os.getpid()}"
    subprocess.run(["xprop", "-root", "-f", name, "8s", "-set", name, "kept"], check=True, timeout=20)
    try:
        r = subprocess.run(["xprop", "-root", name], capture_output=True, text=True, timeout=20)
        assert r.returncode == 0 and '"kept"' in r.stdout, f"{r.stdout}{r.stderr}"
    finally:
        subprocess.run(["xprop", "-root", "-remove", name], capture_output=True, timeout=20)


def _files(number):
    return Path(f"/tmp/.X11-unix/X{number}").exists() or Path(f"/tmp/.X{number}-lock").exists()


def test_two_displays_are_their_own_server_beside_others_that_take_free_numbers():
    # A server in the middle of starting (or one whose lock and socket files are in another /tmp)
    # listens on a number whose files are not there: that number is not ours to take, and the
    # monitors and the window manager must land on our own Xorg, not on whatever answers there.
    missing = missing_tools()
    if missing:
        pytest.fail(f"two displays need {', '.join(missing)} (scripts/setup installs them)")
    taken = {}
    try:
        for number in range(100):
            if _files(number):
                continue
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.bind(f"\0/tmp/.X11-unix/X{number}")
                s.listen(8)
                taken[f":{number}"] = s
            except OSError:
                s.close()  # a server listens there already
        screens = TwoDisplays()
        try:
            assert screens.display not in taken and screens.xorg.poll() is None
            assert [m[0] for m in screens.monitors()] == ["DUMMY0", "DUMMY1"]
        finally:
            screens.close()
    finally:
        for s in taken.values():
            s.close()
