"""Fixtures of the end-to-end tests. They run under an X server (DISPLAY; scripts/test.d/50-e2e.sh
uses xvfb-run with a 2600x900 screen, which the monitor test expects).

- program: the program to test: --program, else $ORVANE_PROGRAM, else $BUILD/src/orvane
  (BUILD defaults to build/ of the repository).
- shots: the folder for screenshots and WebDriver logs: --shots, else $ORVANE_E2E_SHOTS, else
  $BUILD/e2e.
- profile: a fresh data folder with its own session bus for the tests of one module; fresh_profile
  is one for a single test.
- app: the program on the module's profile, driven through WebKitWebDriver (harness.App), with
  app.record(label, *events) to record what a page hears.
- launch: starts the program as a user does (no automation) and stops it after the test.
- the tests' X server (DISPLAY) is held by one client of the suite's for the whole run
  (harness.HeldDisplay), so that it never resets between tests; $ORVANE_E2E_XVFB_LOG names its
  log, for the messages of tests that could not open it.
- two_displays: an X server of its own with two monitors and a window manager (xdisplays.py);
  while a module uses it, DISPLAY names that server, so the module's profile, program and X tools
  all work on it.
"""

import os
import subprocess
from pathlib import Path

import pytest

from harness import App, HeldDisplay, Profile
from procs import stop
from xdisplays import TwoDisplays, missing_tools

ROOT = Path(__file__).resolve().parents[2]


def pytest_addoption(parser):
    parser.addoption("--program", help="the program to test (default $ORVANE_PROGRAM or $BUILD/src/orvane)")
    parser.addoption("--shots", help="where screenshots and logs go (default $ORVANE_E2E_SHOTS or $BUILD/e2e)")


def _build():
    return Path(os.environ.get("BUILD") or ROOT / "build")


@pytest.fixture(scope="session")
def program(request):
    path = Path(request.config.getoption("--program") or os.environ.get("ORVANE_PROGRAM") or
                _build() / "src" / "orvane").resolve()
    if not os.access(path, os.X_OK):
        pytest.fail(f"no program at {path} (build it, or give --program)")
    if not os.environ.get("DISPLAY"):
        pytest.fail("no DISPLAY: run the end-to-end tests under an X server (xvfb-run)")
    return str(path)


@pytest.fixture(scope="session", autouse=True)
def held_display():
    name = os.environ.get("DISPLAY")
    if not name:
        yield None  # the program fixture says what is missing
        return
    held = HeldDisplay(name, os.environ.get("ORVANE_E2E_XVFB_LOG"))
    yield held
    held.close()


@pytest.fixture(scope="session")
def shots(request):
    path = Path(request.config.getoption("--shots") or os.environ.get("ORVANE_E2E_SHOTS") or _build() / "e2e")
    path.mkdir(parents=True, exist_ok=True)
    return path


@pytest.fixture(scope="module")
def profile():
    p = Profile()
    yield p
    p.close()


@pytest.fixture
def fresh_profile():
    p = Profile()
    yield p
    p.close()


@pytest.fixture(scope="module")
def app(program, profile, shots, request):
    name = request.module.__name__
    a = App(program, profile, shots / f"webdriver-{name}.log", shots / f"console-at-start-{name}.png")
    yield a
    a.close()


@pytest.fixture
def launch(program):
    """launch(profile, env=None) starts the program plainly on profile and returns its Popen."""
    started = []

    def start(profile, env=None):
        p = subprocess.Popen([program], env=env or profile.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(p)
        return p

    yield start
    for p in started:
        stop(p)


@pytest.fixture(scope="module")
def two_displays():
    missing = missing_tools()
    if missing:
        pytest.fail(f"two displays need {', '.join(missing)} (scripts/setup installs them)")
    screens = TwoDisplays()
    before = os.environ.get("DISPLAY")
    os.environ["DISPLAY"] = screens.display
    yield screens
    if before is None:
        os.environ.pop("DISPLAY", None)
    else:
        os.environ["DISPLAY"] = before
    screens.close()
