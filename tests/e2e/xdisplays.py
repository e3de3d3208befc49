"""Two real displays for the end-to-end tests: an Xorg server with the dummy video driver, two
monitors side by side (DUMMY0 1920x1080 at 0,0 and DUMMY1 1280x720 at 1920,0) and openbox as the
window manager, so that full screen and window placement go through a real window manager as on
a desktop. Xvfb cannot do this: it gives GDK one monitor only."""

import os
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


def _free_display():
    for n in range(60, 200):
        if not Path(f"/tmp/.X11-unix/X{n}").exists() and not Path(f"/tmp/.X{n}-lock").exists():
            return n
    raise RuntimeError("no free X display number")


class TwoDisplays:
    """Starts the server, lays out the two monitors and starts openbox; `display` is the DISPLAY
    value. close() stops both."""

    def __init__(self):
        self.folder = Path(tempfile.mkdtemp(prefix="orvane-xorg-"))
        (self.folder / "xorg.conf").write_text(XORG_CONF)
        self.display = f":{_free_display()}"
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("XAUTHORITY", None)
        self.xorg = subprocess.Popen(
            ["Xorg", self.display, "-noreset", "-nolisten", "tcp", "-config", str(self.folder / "xorg.conf"),
             "-logfile", str(self.folder / "xorg.log")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wm = None
        try:
            self._wait_for_server()
            self._lay_out()
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self._wm_env(), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            self._wait_for_wm()
        except Exception:
            self.close()
            raise

    def _xrandr(self, *args, check=True):
        return subprocess.run(["xrandr", *args], env=self.env, capture_output=True, text=True, check=check,
                              timeout=20)

    def _wait_for_server(self):
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.xorg.poll() is not None:
                raise RuntimeError(f"Xorg ended at start; see {self.folder / 'xorg.log'}")
            if self._xrandr(check=False).returncode == 0:
                return
            time.sleep(0.3)
        raise RuntimeError("Xorg did not answer within 30 s")

    def _lay_out(self):
        self._xrandr("--newmode", *SIDE_MODE, check=False)  # already there on a reused server
        self._xrandr("--addmode", "DUMMY1", SIDE_MODE[0])
        self._xrandr("--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary",
                     "--output", "DUMMY1", "--mode", SIDE_MODE[0], "--pos", "1920x0")
        out = self._xrandr("--listactivemonitors").stdout
        if "1920/" not in out or "1280/" not in out:
            raise RuntimeError(f"the two monitors are not laid out: {out}")

    def _wm_env(self):
        env = dict(self.env)
        env.update(XDG_CONFIG_HOME=str(self.folder / "config"), XDG_CACHE_HOME=str(self.folder / "cache"))
        return env

    def _wait_for_wm(self):
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.wm.poll() is not None:
                raise RuntimeError("openbox ended at start")
            r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
                               text=True)
            if "window id" in r.stdout:
                return
            time.sleep(0.2)
        raise RuntimeError("openbox did not take the display within 20 s")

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

    def close(self):
        for p in (self.wm, self.xorg):
            if p:
                stop(p)
        shutil.rmtree(self.folder, ignore_errors=True)
