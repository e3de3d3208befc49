"""What the output tests and the output benchmark share: an X screen of their own large enough
for a 1920x1080 output window beside the console, short videos made with ffmpeg, the media
address of a file, sizing and capturing the output window, and probes of what its page drew."""

import os
import subprocess
import time
import urllib.parse
from pathlib import Path

from harness import TITLES, Shot, wait_until, x_window
from procs import stop


class Screen:
    """An Xvfb of its own (3400x1200): the output window fits at 1920x1080 beside the 1280-wide
    console, which the shared 2600x900 screen cannot hold. While it runs, DISPLAY names it, so
    the program, xdotool and import all use it; close() restores the old DISPLAY. It does not
    reset when its last client has gone (-noreset): a resetting server drops the clients
    that connect meanwhile, such as the next test's program."""

    def __init__(self, size="3400x1200x24"):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-noreset", "-screen", "0", size,
                                      "-nolisten", "tcp"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            status = stop(self.proc)
            raise RuntimeError(f"Xvfb ({size}) did not start: it ended with status {status} before listening")
        self.display = f":{number}"
        self.before = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self.display

    def close(self):
        if self.before is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.before
        stop(self.proc)


def make_video(path, seconds, size="1920x1080", rate=30, sound=True):
    """A test pattern clip, H.264 (and AAC when sound) in MP4, with the frame time drawn on it."""
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    cmd = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
           "-f", "lavfi", "-i", f"testsrc2=size={size}:rate={rate}:duration={seconds}"]
    if sound:
        cmd += ["-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}", "-c:a", "aac", "-b:a", "96k"]
    cmd += ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", str(rate),
            "-movflags", "+faststart", "-shortest", str(path)]
    subprocess.run(cmd, check=True, timeout=120)
    return path


def media_url(app, path):
    """The address the pages load a data-folder file by (the same encoding as the pages' assetUrl)."""
    base = app.execute("return window.__orvane.mediaBase || 'asset://localhost'")
    return base + urllib.parse.quote(str(path), safe="/-._~")


def size_output(app, width, height, x=1300, y=0):
    """Puts the output window at x,y with an inner size of width x height (no window manager runs,
    so the X window is the web view's size) and waits until its page has that size."""
    xid = wait_until(lambda: x_window(TITLES["output"]), 10)
    assert xid, "no output window"
    subprocess.run(["xdotool", "windowmove", "--sync", xid, str(x), str(y)], check=False, timeout=10)
    subprocess.run(["xdotool", "windowsize", "--sync", xid, str(width), str(height)], check=False, timeout=10)
    with app.in_window("output"):
        got = wait_until(lambda: app.execute("return [innerWidth, innerHeight]") == [width, height] and True, 10)
        size = app.execute("return [innerWidth, innerHeight]")
    assert got, f"the output page is {size}, not {width}x{height}"
    return xid


def settle(app, frames=3):
    """Waits for a few painted frames of the current page (its drawing has reached the screen)."""
    app.execute_async("""
const [n, done] = arguments; let k = 0;
const step = () => (++k >= n ? setTimeout(() => done(true), 30) : requestAnimationFrame(step));
requestAnimationFrame(step);""", frames)


def shown_kind(app):
    with app.in_window("output"):
        return app.execute("const s = document.querySelector('.output-view .slide'); return s && s.dataset.kind")


def wait_kind(app, kind, text=None, timeout=10):
    """Waits until the output page draws a slide of that kind (and containing text)."""
    def ok():
        with app.in_window("output"):
            return app.execute("""
const [kind, text] = arguments; const s = document.querySelector('.output-view .slide');
return !!s && s.dataset.kind === kind && (text === null || s.textContent.includes(text));""", kind, text)
    got = wait_until(ok, timeout)
    assert got, f"the output shows {shown_kind(app)}, not {kind} ({text})"
    with app.in_window("output"):
        settle(app)


def capture_output(app, path):
    shot = Shot(x_window(TITLES["output"]), path)
    assert shot.ok, f"no picture of the output window: {path}"
    return shot


# The text of a slide against its box, in the output page: every drawn text line inside the
# slide box, and nothing cut by the box's hidden overflow.
MEASURE = """
const slide = document.querySelector('.output-view .slide');
const content = slide.querySelector('.slide-content');
const box = slide.getBoundingClientRect();
const parts = [...content.children].map(e => e.getBoundingClientRect());
const r = {left: Math.min(...parts.map(p => p.left)), top: Math.min(...parts.map(p => p.top)),
           right: Math.max(...parts.map(p => p.right)), bottom: Math.max(...parts.map(p => p.bottom))};
const text = slide.querySelector('.slide-words');
const range = document.createRange(); range.selectNodeContents(text);
const lines = [...range.getClientRects()];
const se = document.scrollingElement;
return {box: [box.left, box.top, box.right, box.bottom], text: [r.left, r.top, r.right, r.bottom],
        lines: lines.length, fontPx: parseFloat(getComputedStyle(text).fontSize),
        contentOverflow: content.scrollHeight - content.clientHeight,
        pageScroll: [se.scrollWidth - se.clientWidth, se.scrollHeight - se.clientHeight],
        lineBottoms: Math.max(...lines.map(l => l.bottom)), lineTops: Math.min(...lines.map(l => l.top))};
"""


def measure_text(app):
    with app.in_window("output"):
        return app.execute(MEASURE)


def rmse(a, b, size):
    """Normalised root-mean-square difference (0 to 1) of two pictures, both scaled to size."""
    r = subprocess.run(["convert", str(a), "-resize", f"{size}!", str(Path(a).with_suffix(".scaled.png"))],
                       check=True, timeout=60)
    r = subprocess.run(["convert", str(b), "-resize", f"{size}!", str(Path(b).with_suffix(".scaled.png"))],
                       check=True, timeout=60)
    r = subprocess.run(["compare", "-metric", "RMSE", str(Path(a).with_suffix(".scaled.png")),
                        str(Path(b).with_suffix(".scaled.png")), "null:"], capture_output=True, text=True, timeout=60)
    # "1234.5 (0.0188)" on stderr; exit status 1 only means "they differ".
    text = r.stderr.strip()
    return float(text.split("(")[1].rstrip(")"))


def crop(src, dst, rect):
    x, y, w, h = (int(round(v)) for v in rect)
    subprocess.run(["convert", str(src), "-crop", f"{w}x{h}+{x}+{y}", "+repage", str(dst)], check=True, timeout=60)
    return Path(dst)


def wait_seconds(s):
    time.sleep(s)


class Speakers:
    """A PulseAudio server of its own with a null sink, so that the console's unmuted sound player
    has somewhere to play (without one the web view's audio sink fails and the video with it).
    While it runs, PULSE_SERVER names it for programs started from here."""

    def __init__(self):
        import tempfile
        self.dir = Path(tempfile.mkdtemp(prefix="orvane-speakers-"))
        sock = self.dir / "native"
        env = dict(os.environ, HOME=str(self.dir), XDG_RUNTIME_DIR=str(self.dir),
                   PULSE_RUNTIME_PATH=str(self.dir / "pulse"))
        self.proc = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
             "--load=module-null-sink sink_name=room",
             f"--load=module-native-protocol-unix socket={sock} auth-anonymous=1"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: sock.exists() or self.proc.poll() is not None, 10) or not sock.exists():
            stop(self.proc)
            raise RuntimeError("pulseaudio did not start")
        self.before = os.environ.get("PULSE_SERVER")
        os.environ["PULSE_SERVER"] = f"unix:{sock}"

    def close(self):
        if self.before is None:
            os.environ.pop("PULSE_SERVER", None)
        else:
            os.environ["PULSE_SERVER"] = self.before
        stop(self.proc)
        import shutil
        shutil.rmtree(self.dir, ignore_errors=True)
