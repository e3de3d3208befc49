"""Two real displays for the end-to-end tests: an Xorg server with the dummy video driver, two
monitors side by side (DUMMY0 1920x1080 at 0,0 and DUMMY1 1280x720 at 1920,0) and openbox as the
window manager, so that full screen and window placement go through a real window manager as on
a desktop. Xvfb cannot do this: it gives GDK one monitor only."""

import os
import re
import select
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from procs import stop

XORG_CONF = """Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3200 1080
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
"""

MONITORS = [("DUMMY0", 0, 0, 1920, 1080), ("DUMMY1", 1920, 0, 1280, 720)]
SIDE_MODE = ["1280x720_60", "74.25", "1280", "1390", "1430", "1650", "720", "725", "730", "750", "+hsync", "+vsync"]

NEEDED = ["Xorg", "xrandr", "openbox"]


def missing_tools():
    return [t for t in NEEDED if not shutil.which(t)] + \
        ([] if Path("/usr/lib/xorg/modules/drivers/dummy_drv.so").exists() else ["xserver-xorg-video-dummy"])


class TwoDisplays:
    """Starts the server, lays out the two monitors and starts openbox; `display` is the DISPLAY
    value. close() stops both.

    The server picks its display number itself (-displayfd) and says it once it listens: a number
    chosen here by looking for free lock and socket files could be taken by another server
    starting on the machine before ours, and the tools would then talk to that one."""

    def __init__(self):
        self.folder = Path(tempfile.mkdtemp(prefix="orvane-xorg-"))
        (self.folder / "xorg.conf").write_text(XORG_CONF)
        self.log = self.folder / "xorg.log"
        self.display = None
        self.wm = None
        said, told = os.pipe()
        self.xorg = subprocess.Popen(
            ["Xorg", "-displayfd", str(told), "-noreset", "-nolisten", "tcp", "-config", str(self.folder / "xorg.conf"),
             "-logfile", str(self.log)],
            pass_fds=(told,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(told)
        try:
            self.display = self._read_display(said)
            self.env = dict(os.environ, DISPLAY=self.display)
            self.env.pop("XAUTHORITY", None)
            self._wait_for_server()
            self._lay_out()
            self._start_wm()
        except Exception:
            self.close(keep_logs=True)  # the message names them
            raise
        finally:
            os.close(said)

    def _what_happened(self):
        """The server's display and state, and its log's errors and last lines, for a message."""
        state = "running" if self.xorg.poll() is None else f"ended with status {self.xorg.returncode}"
        try:
            lines = self.log.read_text(errors="replace").splitlines()
        except OSError:
            lines = ["(no log)"]
        errors = [line for line in lines if re.search(r"\] \(EE\) \S", line)]
        return f"Xorg (pid {self.xorg.pid}) on {self.display or 'no display yet'}, {state}; its log {self.log}:\n" + \
            "\n".join(errors[-12:] + ["..."] + lines[-6:])

    def _read_display(self, fd, timeout=30):
        got = b""
        while not got.endswith(b"\n"):
            if not select.select([fd], [], [], timeout)[0]:
                raise RuntimeError(f"Xorg did not say its display within {timeout} s: {self._what_happened()}")
            chunk = os.read(fd, 64)
            if not chunk:
                try:
                    self.xorg.wait(10)  # it closed the pipe: it ended before listening
                except subprocess.TimeoutExpired:
                    pass
                raise RuntimeError(f"Xorg ended at start: {self._what_happened()}")
            got += chunk
        return f":{got.decode().strip()}"

    def _xrandr(self, *args, check=True):
        return subprocess.run(["xrandr", *args], env=self.env, capture_output=True, text=True, check=check,
                              timeout=20)

    def _wait_for_server(self):
        # It has said its number once it listens; xrandr also needs the RandR outputs set up.
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.xorg.poll() is not None:
                raise RuntimeError(f"Xorg ended at start: {self._what_happened()}")
            r = self._xrandr(check=False)
            if r.returncode == 0 and self.xorg.poll() is None:
                return
            time.sleep(0.3)
        raise RuntimeError(f"Xorg did not answer xrandr within 30 s ({r.stderr.strip()}): {self._what_happened()}")

    def _lay_out(self):
        self._xrandr("--newmode", *SIDE_MODE, check=False)  # already there on a reused server
        self._xrandr("--addmode", "DUMMY1", SIDE_MODE[0])
        self._xrandr("--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary",
                     "--output", "DUMMY1", "--mode", SIDE_MODE[0], "--pos", "1920x0")
        out = self._xrandr("--listactivemonitors").stdout
        if "1920/" not in out or "1280/" not in out:
            raise RuntimeError(f"the two monitors are not laid out: {out}\n{self._what_happened()}")

    def _wm_env(self):
        env = dict(self.env)
        env.update(XDG_CONFIG_HOME=str(self.folder / "config"), XDG_CACHE_HOME=str(self.folder / "cache"))
        return env

    def _start_wm(self):
        said = self.folder / "openbox.log"
        with open(said, "wb") as out:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self._wm_env(), stdout=out,
                                       stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while self.wm.poll() is None and time.time() < deadline:
            r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
                               text=True)
            if "window id" in r.stdout:
                return
            time.sleep(0.2)
        state = f"ended with status {self.wm.returncode}" if self.wm.poll() is not None else \
            "did not take the display within 20 s"
        raise RuntimeError(f"openbox on {self.display} {state}: {said.read_text(errors='replace')[-1500:]}\n"
                           f"{self._what_happened()}")

    def unplug(self, name="DUMMY1"):
        """Turns one monitor off, as the server reports a display that was unplugged."""
        self._xrandr("--output", name, "--off")

    def replug(self):
        """Both monitors back where they were."""
        self._xrandr("--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary",
                     "--output", "DUMMY1", "--mode", SIDE_MODE[0], "--pos", "1920x0")

    def monitors(self):
        """(name, x, y, width, height) of each active monitor, as xrandr reports them."""
        out = []
        for line in self._xrandr("--listactivemonitors").stdout.splitlines()[1:]:
            # " 0: +*DUMMY0 1920/0x1080/0+0+0  DUMMY0"
            parts = line.split()
            geo, name = parts[2], parts[-1]
            size, x, y = geo.split("+")
            w, h = (int(v.split("/")[0]) for v in size.split("x"))
            out.append((name, int(x), int(y), w, h))
        return out

    def close(self, keep_logs=False):
        for p in (self.wm, self.xorg):
            if p:
                stop(p)
        if not keep_logs:
            shutil.rmtree(self.folder, ignore_errors=True)
