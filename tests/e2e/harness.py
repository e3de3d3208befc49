"""The pieces of the end-to-end tests that are not fixtures: waiting, the X windows and their
pictures, a private session bus, a data folder per program start, and the program driven through
WebDriver with its pages' events recorded. conftest.py makes fixtures of them."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from collections import Counter
from pathlib import Path

from procs import stop
from webdriver import Session

IDENTIFIER = "org.orvane.Orvane"
TITLES = {"console": "Orvane · Console", "output": "Orvane · Output"}
SIZES = {"console": (1280, 820), "output": (1280, 720)}


def wait_until(fn, timeout=10.0, step=0.1):
    """Calls fn until it returns something true or the time is up; returns its last value."""
    deadline = time.time() + timeout
    while True:
        value = fn()
        if value or time.time() > deadline:
            return value
        time.sleep(step)


# --- X windows -----------------------------------------------------------------------------------

def x_server(name=None):
    """What serves the X display `name` (DISPLAY by default), for the message of a test that could
    not open it: the process listening on its socket, the clients connected to it now, whether it
    answers (xdpyinfo) and the end of its log when the suite was told where that is."""
    name = name or os.environ.get("DISPLAY", "")
    number = name.rpartition(":")[2].split(".")[0]
    path = f"/tmp/.X11-unix/X{number}"
    listening, clients = set(), 0
    for line in subprocess.run(["ss", "-xapH"], capture_output=True, text=True).stdout.splitlines():
        fields = line.split()
        if len(fields) < 5 or fields[4] not in (path, "@" + path):
            continue
        if fields[1] == "ESTAB":
            clients += 1  # the server's end of a client's connection
        elif fields[1] == "LISTEN":
            listening.update(f"{m[0]} (pid {m[1]})" for m in re.findall(r'\("([^"]+)",pid=(\d+)', line))
    answer = subprocess.run(["xdpyinfo", "-display", name], capture_output=True, text=True, timeout=20)
    said = f"display {name}: served by {', '.join(sorted(listening)) or 'no process'}, " \
        f"{clients} clients connected, " + \
        ("answering" if answer.returncode == 0 else f"not answering ({answer.stderr.strip()})")
    log = HeldDisplay.logs.get(name)
    if log and Path(log).is_file():
        said += f"; its log {log} ends: {Path(log).read_text(errors='replace')[-1000:]}"
    return said


# Reads every event the server sends (MappingNotify goes to every client when a key is remapped),
# so that none piles up in the server for a client that never reads.
HOLD = """from Xlib import display
d = display.Display()
print("held", flush=True)
while True:
    d.next_event()
"""


class HeldDisplay:
    """One client kept connected to an X server. A server not started with -noreset (xvfb-run's
    Xvfb, by default) resets once its last client has gone, and while it resets it closes every
    connection still being set up: a window manager or program started while the last test's
    processes are still leaving is refused without a reason ("Failed to open the display"). With
    this client there the count never reaches nought, so the server never resets under the tests.
    log is where the server writes, if known: x_server() shows its end."""

    logs = {}

    def __init__(self, name, log=None):
        self.name = name
        if log:
            HeldDisplay.logs[name] = log
        env = dict(os.environ, DISPLAY=name)
        self.proc = subprocess.Popen([sys.executable, "-c", HOLD], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "held":
            stop(self.proc)
            raise RuntimeError(f"could not hold {x_server(name)}: {self.proc.stderr.read()[-1000:]}")

    def close(self):
        stop(self.proc)


def x_windows(title, pid=None, visible=False):
    cmd = ["xdotool", "search"] + (["--onlyvisible"] if visible else [])
    if pid is not None:
        cmd += ["--all", "--pid", str(pid)]  # both conditions, not either
    r = subprocess.run(cmd + ["--name", f"^{title}$"], capture_output=True, text=True)
    return r.stdout.split()


def x_window(title, pid=None, visible=False):
    ids = x_windows(title, pid, visible)
    return ids[0] if ids else None


def x_geometry(xid):
    r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", xid], capture_output=True, text=True)
    vals = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
    return int(vals.get("WIDTH", 0)), int(vals.get("HEIGHT", 0))


def x_focus():
    return subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()


def x_keys_held():
    """The keycodes the X server holds down, as every client sees them."""
    from Xlib import display  # python3-xlib; only the tests that type need it
    d = display.Display()
    try:
        keymap = d.query_keymap()
    finally:
        d.close()
    return [i * 8 + bit for i, byte in enumerate(keymap) for bit in range(8) if byte >> bit & 1]


def x_window_prop(prop, xid=None):
    """The window a window property names (the root's without xid: a window manager's
    _NET_ACTIVE_WINDOW), as a decimal id like xdotool's; None when it names none."""
    r = subprocess.run(["xprop"] + (["-id", xid] if xid else ["-root"]) + [prop], capture_output=True, text=True)
    m = re.search(r"window id # (0x[0-9a-fA-F]+)", r.stdout)
    return str(int(m.group(1), 16)) if m and int(m.group(1), 16) else None


def x_window_manager():
    """Whether a window manager runs: the root names its check window, and that window (still
    there) names itself, as a running manager keeps it."""
    check = x_window_prop("_NET_SUPPORTING_WM_CHECK")
    return bool(check) and x_window_prop("_NET_SUPPORTING_WM_CHECK", check) == check


def x_press(xid, key):
    """Presses and releases `key` in the window xid as a keyboard would: the window takes the focus
    and both halves go through the server's test keyboard, so the server lets the key go again.
    (`xdotool key --window` picks its way anew for each half: when the press closes the window, the
    release goes as a synthetic event to a window that is gone, the server keeps the key down, and
    its auto-repeat presses it into whatever window shows next.) Under a window manager the key
    goes once the manager reports the window as its active one: its own keys (Alt+F4) act on the
    window it holds active, which follows the focus only when it has read the change. Returns
    False, sending nothing, when the window is gone or unmapped."""
    if subprocess.run(["xdotool", "windowfocus", "--sync", xid], capture_output=True).returncode != 0:
        return False
    if x_window_manager():
        assert wait_until(lambda: x_window_prop("_NET_ACTIVE_WINDOW") == xid, 10), \
            f"the window manager did not make {xid} its active window: {x_window_prop('_NET_ACTIVE_WINDOW')} is"
    subprocess.run(["xdotool", "key", key], check=True, capture_output=True)
    assert wait_until(lambda: not x_keys_held(), 5), f"the X server still holds keycodes {x_keys_held()} down after {key}"
    return True


def move_output_aside(pid=None):
    """Without a window manager every window opens at 0,0 and the output covers the console: the
    two are put side by side (the screen is 2600 wide)."""
    xid = wait_until(lambda: x_window(TITLES["output"], pid), 20)
    if xid:
        subprocess.run(["xdotool", "windowmove", "--sync", xid, "1300", "0"], check=False, timeout=10)
    return xid


class Shot:
    """A picture of one X window, as the screen shows it."""

    def __init__(self, xid, path):
        self.path = str(path)
        self.ok = bool(xid) and subprocess.run(["import", "-window", xid, self.path], check=False).returncode == 0

    def colours(self):
        if not self.ok:
            return 0
        r = subprocess.run(["identify", "-format", "%k", self.path], capture_output=True, text=True)
        return int(r.stdout or 0)

    def pixels(self, x, y, w, h):
        """The RGB triples of a rectangle, row by row."""
        if not self.ok:
            return []
        raw = subprocess.run(["convert", self.path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                             capture_output=True, check=True).stdout
        return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]

    def dominant(self, x, y, w, h):
        """The most frequent colour of a rectangle and the share of the pixels that have it."""
        px = self.pixels(x, y, w, h)
        if not px:
            return None, 0.0
        colour, n = Counter(px).most_common(1)[0]
        return colour, n / len(px)


def header_painted(shot):
    """The console's header band (its top 50 rows: the mark, the name, the projector state) is
    drawn by the page: mostly the page's own background, the colour of the body below it, with
    the header's text and mark on it; an unpainted band is one flat fill of another colour."""
    band, share = shot.dominant(0, 0, 1280, 50)
    body, _ = shot.dominant(0, 300, 1280, 400)
    colours = len(set(shot.pixels(0, 0, 1280, 50)))
    return band is not None and band == body and share < 0.99 and colours > 16, \
        f"band {band} ({share:.0%} of it, {colours} colours), body {body}: {shot.path}"


# --- a private session bus -----------------------------------------------------------------------

# A session bus like a desktop's: the services it starts on demand (dconf for settings, the
# accessibility bus) run with the profile's environment, so they keep their files in its folders.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Bus:
    """A dbus-daemon of its own, so that programs started by different tests (or a developer's
    running copy) never find each other as the running instance."""

    def __init__(self, folder, env):
        folder = Path(folder)
        folder.mkdir(parents=True, exist_ok=True)
        conf = folder / "bus.conf"
        conf.write_text(BUS_CONFIG.format(dir=folder))
        self.daemon = subprocess.Popen(["dbus-daemon", f"--config-file={conf}", "--nofork", "--nopidfile",
                                        "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       text=True, env=env)
        self.address = self.daemon.stdout.readline().strip()
        if not self.address:
            stop(self.daemon)
            raise RuntimeError("dbus-daemon did not start")

    def close(self):
        stop(self.daemon)


# --- a data folder -------------------------------------------------------------------------------

class Profile:
    """A fresh home for one run of the program: data, cache and settings folders, a private
    session bus, and a stand-in for the system opener that records each argument list it is
    started with. `env` is the environment to start the program with."""

    def __init__(self, root=None):
        self.root = Path(root or tempfile.mkdtemp(prefix="orvane-e2e-"))
        self.data = self.root / "data" / IDENTIFIER
        fake_bin = self.root / "bin"
        fake_bin.mkdir()
        self.opened_log = self.root / "opened.txt"
        opener = fake_bin / "xdg-open"
        opener.write_text(f"#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '{self.opened_log}'; done\n"
                          f"echo --- >> '{self.opened_log}'\n")
        opener.chmod(0o755)
        env = dict(os.environ)
        # The tests see what a user sees: nothing that changes how the web views paint.
        for name in ("WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_DISABLE_DMABUF_RENDERER", "ORVANE_TEST_AUTOMATION"):
            env.pop(name, None)
        env.update(XDG_DATA_HOME=str(self.root / "data"), XDG_CACHE_HOME=str(self.root / "cache"),
                   XDG_CONFIG_HOME=str(self.root / "config"), NO_AT_BRIDGE="1",
                   PATH=f"{fake_bin}{os.pathsep}{env.get('PATH', '')}")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.bus = Bus(self.root / "bus", env)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.env = env

    @property
    def log_path(self):
        return self.data / "logs" / "orvane.log"

    def log_text(self):
        try:
            return self.log_path.read_text(encoding="utf-8")
        except OSError:
            return ""

    def opened(self):
        """What the system opener was started with: each argument on a line, "---" after each start."""
        try:
            return self.opened_log.read_text(encoding="utf-8")
        except OSError:
            return ""

    def forget_opened(self):
        self.opened_log.unlink(missing_ok=True)

    def close(self):
        self.bus.close()
        shutil.rmtree(self.root, ignore_errors=True)


# --- the program through WebDriver --------------------------------------------------------------

INVOKE = """
const [cmd, args, done] = arguments;
window.__orvane.invoke(cmd, args).then(v => done({ok: true, value: v, text: JSON.stringify(v)}),
                                       e => done({ok: false, error: String(e)}));
"""

RECORD = """
const [key, names, report, done] = arguments;
window.__recorded = window.__recorded || {};
const got = window.__recorded[key] = {};
Promise.all(names.map(name => {
  got[name] = [];
  return window.__orvane.listen(name, m => {
    got[name].push(JSON.stringify(m.payload));
    if (report) window.__orvane.invoke('log_event', {level: 'info', message: document.title + ' got ' + name});
  });
})).then(() => done(true), e => done(String(e)));
"""


class Recorder:
    """Listens in one window's page for named events and keeps each payload as the page's
    JSON.stringify of it, in order of arrival. With report, the page also logs each arrival
    through log_event ("<title> got <event>")."""

    _count = 0

    def __init__(self, app, label, events, report=False):
        Recorder._count += 1
        self.app, self.label, self.key = app, label, f"r{Recorder._count}"
        self.events = list(events)
        with app.in_window(label):
            ok = app.execute_async(RECORD, self.key, self.events, report)
        if ok is not True:
            raise AssertionError(f"listening in {label} failed: {ok}")

    def texts(self, event):
        with self.app.in_window(self.label):
            return self.app.execute("return window.__recorded[arguments[0]][arguments[1]]", self.key, event)

    def payloads(self, event):
        return [json.loads(t) for t in self.texts(event)]

    def wait(self, event, count=1, timeout=10):
        """What arrived for event once at least count have, or what there is when the time is up."""
        got = wait_until(lambda: (lambda t: t if len(t) >= count else None)(self.texts(event)), timeout)
        return got if got is not None else self.texts(event)


class App:
    """The real program started by WebKitWebDriver (with --automation) on a profile, with its two
    windows found by page title and put side by side. first_shot is the console's picture as soon
    as both pages have loaded, before any test has touched them."""

    def __init__(self, program, profile, log_path, first_shot_path, keep_setup=False):
        self.profile = profile
        self.s = Session(program, env=profile.env, log_path=log_path)
        self.current = None
        self.first_shot = None
        try:
            self.s.set_script_timeout(20000)
            self.handles = {}
            for h in wait_until(lambda: len(self.s.handles()) >= 2 and self.s.handles(), 20) or []:
                self.s.switch_to(h)
                wait_until(lambda: self.s.execute("return document.readyState") == "complete", 10)
                title = self.s.execute("return document.title")
                for label, t in TITLES.items():
                    if t == title:
                        self.handles[label] = h
            move_output_aside()
            time.sleep(0.5)
            if not keep_setup:
                self._skip_setup()
            self.first_shot = self.shot("console", first_shot_path)
            if "console" in self.handles:
                self.switch("console")
        except Exception:
            self.s.close()
            raise

    def library_stored(self, timeout=20):
        """Waits until the console has stored the library it loaded: on a fresh data folder it saves
        it once after loading it (library.json appears), and a library a test stores before that
        save is overwritten by it, however long the test waited."""
        path = self.profile.data / "library.json"
        assert wait_until(path.exists, timeout), f"the console did not store the library it loaded: no {path}"

    def _skip_setup(self):
        """A fresh data folder has an empty song library, so the first-run setup dialog opens over
        the console; tests of other things skip it as an operator would (keep_setup keeps it)."""
        if "console" not in self.handles:
            return
        self.switch("console")
        if self.execute("return localStorage.getItem('orvane-setup-done')") == "1":
            return
        # The page decides once the library has loaded, which waits behind the scripture engine's
        # build at start: the dialog opens, or a library with songs marks the setup done, or the
        # library did not load and nothing is decided.
        def decided():
            if self.s.find_all('[data-testid="setup-skip"]'):
                return "open"
            if self.execute("return localStorage.getItem('orvane-setup-done')") == "1":
                return "done"
            return self.execute("return document.body.innerText.includes('Could not load the song library')") and \
                "not loaded"
        if wait_until(decided, 30) == "open":
            self.s.find_all('[data-testid="setup-skip"]')[0].click()
            wait_until(lambda: not self.s.find_all('[data-testid="setup-dialog"]'), 10)

    def switch(self, label):
        self.s.switch_to(self.handles[label])
        self.current = label

    class _InWindow:
        def __init__(self, app, label):
            self.app, self.label = app, label

        def __enter__(self):
            self.before = self.app.current
            if self.label != self.before:
                self.app.switch(self.label)

        def __exit__(self, *exc):
            if self.before and self.before != self.app.current and self.before in self.app.handles:
                self.app.switch(self.before)

    def in_window(self, label):
        """A with-block run in another window's page; the current window is restored after it."""
        return App._InWindow(self, label)

    def execute(self, script, *args):
        return self.s.execute(script, *args)

    def execute_async(self, script, *args, timeout=60):
        return self.s.execute_async(script, *args, timeout=timeout)

    def invoke(self, cmd, args=None, text=False):
        """A command from the current page: {"ok": True, "value": ...} or {"ok": False, "error": ...};
        with text, also the page's JSON text of the value."""
        r = self.s.execute_async(INVOKE, cmd, args or {})
        if not text and isinstance(r, dict):
            r.pop("text", None)
        return r

    def record(self, label, *events, report=False):
        return Recorder(self, label, events, report)

    def x_window(self, label):
        return x_window(TITLES[label])

    def shot(self, label, path):
        return Shot(self.x_window(label), path)

    def close(self):
        self.s.close()
