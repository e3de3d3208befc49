#!/usr/bin/env python3
"""End-to-end test of the desktop shell: starts the real program through WebKitWebDriver under
the X server given in DISPLAY, with a temporary data folder, and checks the windows, the pages,
commands, events, the log, the asset scheme and the pages' script policy the way a user's tool
sees them. Usage: test_shell.py <program> <output folder for screenshots>"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

import requests

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Session, WebDriverError, free_port  # noqa: E402

IDENTIFIER = "org.orvane.Orvane"

# Text that breaks naive quoting on its way into a page: quotes, backslashes, a closing script
# tag, the two JavaScript line terminators, control characters and characters beyond the BMP.
TRICKY = {
    "quote": "\"double\" and 'single'",
    "backslash": "C:\\media\\new\\n\\u2028",
    "script": "</script><script>window.__pwned=1</script>",
    "separators": "line\u2028para\u2029end",
    "control": "nul\u0000bell\u0007tab\tcr\r\nlf",
    "wide": "Ésaïe 🎉 𝄞 中文",
    "nested": [1, 2.5, -3, None, True, {"k": "v"}],
}

ASYNC_INVOKE = """
const [cmd, args, done] = arguments;
window.__orvane.invoke(cmd, args).then(v => done({ok: true, value: v}), e => done({ok: false, error: String(e)}));
"""


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, cond, detail=""):
        if cond:
            self.passed += 1
            print(f"ok   {name}")
        else:
            self.failed += 1
            print(f"FAIL {name} {detail}")


def wait_until(fn, timeout=10.0, step=0.1):
    deadline = time.time() + timeout
    while True:
        value = fn()
        if value or time.time() > deadline:
            return value
        time.sleep(step)


def x_window(title):
    r = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], capture_output=True, text=True)
    ids = r.stdout.split()
    return ids[0] if ids else None


def x_geometry(xid):
    r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", xid], capture_output=True, text=True)
    vals = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
    return int(vals.get("WIDTH", 0)), int(vals.get("HEIGHT", 0))


def main():
    program, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="orvane-e2e-")
    data = os.path.join(tmp, "data", IDENTIFIER)
    env = dict(os.environ)
    env["XDG_DATA_HOME"] = os.path.join(tmp, "data")
    env["XDG_CACHE_HOME"] = os.path.join(tmp, "cache")
    env["XDG_CONFIG_HOME"] = os.path.join(tmp, "config")
    env["NO_AT_BRIDGE"] = "1"
    # A stand-in for the system opener that records each argument list it is started with.
    fake_bin = os.path.join(tmp, "bin")
    opened_log = os.path.join(tmp, "opened.txt")
    os.makedirs(fake_bin)
    with open(os.path.join(fake_bin, "xdg-open"), "w") as f:
        f.write(f"#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '{opened_log}'; done\necho --- >> '{opened_log}'\n")
    os.chmod(os.path.join(fake_bin, "xdg-open"), 0o755)
    env["PATH"] = fake_bin + os.pathsep + env.get("PATH", "")
    # Xvfb has only software GL, with which accelerated compositing leaves parts of a page
    # unpainted in screenshots; the pages are the same either way.
    env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"

    # Files the asset scheme may and may not serve.
    media = os.path.join(data, "media", "general-video")
    os.makedirs(media)
    os.makedirs(os.path.join(data, "backgrounds"))
    payload = bytes(range(256)) * 4
    with open(os.path.join(media, "clip one.bin"), "wb") as f:
        f.write(payload)
    with open(os.path.join(data, "backgrounds", "still.bin"), "wb") as f:
        f.write(b"background")
    with open(os.path.join(data, "library.json"), "w") as f:
        f.write('{"secret": true}')
    os.symlink(os.path.join(data, "library.json"), os.path.join(media, "link-out.json"))
    video = os.path.join(media, "test clip.webm")
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=60", "!",
                    "video/x-raw,width=160,height=120,framerate=30/1", "!", "vp8enc", "!", "webmmux", "!",
                    "filesink", f"location={video}"], check=True, timeout=60)

    c = Checks()
    s = Session(program, env=env, log_path=os.path.join(out_dir, "webdriver.log"))
    try:
        s.set_script_timeout(20000)

        def invoke(cmd, args=None):
            return s.execute_async(ASYNC_INVOKE, cmd, args or {})

        # Windows: both exist with their titles and sizes, each page from our scheme.
        handles = {}
        for h in wait_until(lambda: len(s.handles()) >= 2 and s.handles(), 20) or []:
            s.switch_to(h)
            wait_until(lambda: s.execute("return document.readyState") == "complete", 10)
            handles[s.execute("return document.title")] = h
        c.check("two windows", set(handles) == {"Orvane · Console", "Orvane · Output"}, str(handles))
        for title, label, w, h, page in [("Orvane · Console", "console", 1280, 820, "index.html"),
                                         ("Orvane · Output", "output", 1280, 720, "output.html")]:
            xid = x_window(title)
            c.check(f"X window {label}", xid is not None)
            if xid:
                c.check(f"{label} size", x_geometry(xid) == (w, h), str(x_geometry(xid)))
                icon = subprocess.run(["xprop", "-id", xid, "_NET_WM_ICON"], capture_output=True, text=True).stdout
                c.check(f"{label} has the application icon", "Icon (128 x 128)" in icon, icon[:80])
                if label == "output":
                    # Without a window manager both windows open at 0,0; put them side by side.
                    subprocess.run(["xdotool", "windowmove", xid, "1300", "0"], check=False)
            if title not in handles:
                continue
            s.switch_to(handles[title])
            c.check(f"{label} page from scheme", s.current_url() == f"orvane://localhost/{page}", s.current_url())
            c.check(f"{label} native title", invoke("window.title") == {"ok": True, "value": title})
            c.check(f"{label} inner size", invoke("window.inner_size") == {"ok": True, "value": {"width": w, "height": h}})
            c.check(f"{label} stylesheet applied",
                    s.execute("return getComputedStyle(document.body.firstElementChild.firstElementChild).display") == "flex")

        time.sleep(0.5)
        for title, label in (("Orvane · Console", "console"), ("Orvane · Output", "output")):
            xid = x_window(title)
            shot = os.path.join(out_dir, f"{label}.png")
            colours = 0
            if xid:
                subprocess.run(["import", "-window", xid, shot], check=False)
                r = subprocess.run(["identify", "-format", "%k", shot], capture_output=True, text=True)
                colours = int(r.stdout or 0)
            # A page that rendered has text and edges: many colours, not one flat fill.
            c.check(f"{label} window screenshot shows the page", colours > 16, f"{colours} colours")

        console, output = handles.get("Orvane · Console"), handles.get("Orvane · Output")
        s.switch_to(console)

        # Commands: answered, unknown refused, bad arguments refused, ungranted shell command refused.
        r = invoke("media_folders")
        c.check("media_folders answers", r.get("ok") and [f["id"] for f in r["value"]][:2] == ["general-video", "song-video"], str(r))
        c.check("console shows the answer", wait_until(lambda: s.execute("return document.querySelectorAll('#folders li').length") == 5))
        version = s.execute("return document.querySelector('[data-testid=app-version]').textContent")
        c.check("console shows the version the build gave it", version == "0.3.1", repr(version))
        r = invoke("Media_folders")
        c.check("unknown command refused", r == {"ok": False, "error": "command Media_folders not found"}, str(r))
        r = invoke("log_event", {"level": "info"})
        c.check("missing argument refused", not r["ok"] and "`message`" in r["error"], str(r))
        r = s.execute_async('''const done = arguments[0];
            window.__orvane.invoke('media_folders', [1, 2]).then(v => done({ok: true}), e => done({ok: false, error: String(e)}));''')
        c.check("arguments that are not an object refused", r.get("ok") is False and "one JSON object" in r.get("error", ""), str(r))
        r = s.execute_async('''const done = arguments[0];
            window.__orvane.invoke('event.emit', 'text').then(v => done({ok: true}), e => done({ok: false, error: String(e)}));''')
        c.check("shell command with text arguments refused", r.get("ok") is False, str(r))
        r = invoke("window.close")
        c.check("ungranted shell command refused", not r["ok"] and "not allowed" in r["error"], str(r))
        r = invoke("window.nonexistent_query")
        c.check("unknown shell command refused", not r["ok"], str(r))

        # The system opener: started with the address as its one argument, never through a shell.
        def opened():
            try:
                with open(opened_log, encoding="utf-8") as f:
                    return f.read()
            except OSError:
                return ""
        pwned = os.path.join(tmp, "pwned")
        odd = f"https://example.org/a b?q=1&r=$(touch {pwned});`touch {pwned}`"
        c.check("open_url answers null", invoke("open_url", {"url": odd}) == {"ok": True, "value": None})
        c.check("open_url starts the opener with the address", wait_until(lambda: opened() == odd + "\n---\n", 10), repr(opened()))
        c.check("no shell saw the address", not os.path.exists(pwned))
        for ignored in ("mailto:a@b.c", "HTTPS://example.org", "file:///etc/passwd", ""):
            c.check(f"open_url ignores {ignored!r}", invoke("open_url", {"url": ignored}) == {"ok": True, "value": None})
        c.check("open_log_folder answers null", invoke("open_log_folder") == {"ok": True, "value": None})
        want = odd + "\n---\n" + os.path.join(data, "logs") + "\n---\n"
        c.check("open_log_folder opens the logs folder", wait_until(lambda: opened() == want, 10), repr(opened()))

        # Replies reach the page byte for byte.
        expected_text = s.execute("return JSON.stringify(arguments[0])", TRICKY)
        r = s.execute_async("""
            const [text, done] = arguments;
            window.__orvane.invoke('log_event', {level: 'warn', message: text}).then(
              v => done(v === null), e => done(String(e)));""", expected_text)
        c.check("log_event with tricky text", r is True, str(r))

        # Events: the core's event reaches both pages; page events to all and to one target.
        listen_js = """
            const [name, done] = arguments;
            window.__got = window.__got || {};
            window.__got[name] = [];
            window.__orvane.listen(name, m => {
              window.__got[name].push(JSON.stringify(m.payload));
              window.__orvane.invoke('log_event', {level: 'info', message: document.title + ' got ' + name});
            }).then(() => done(true), e => done(String(e)));"""
        for h in (console, output):
            s.switch_to(h)
            for name in ("core-event", "page-all", "page-one"):
                c.check(f"listen {name}", s.execute_async(listen_js, name) is True)
        s.switch_to(console)
        c.check("core emits", invoke("test.emit", {"event": "core-event", "payload": TRICKY}).get("ok"))
        c.check("emit to all", invoke("event.emit", {"event": "page-all", "payload": TRICKY}).get("ok"))
        c.check("emit to output", invoke("event.emit_to", {"target": "output", "event": "page-one", "payload": TRICKY}).get("ok"))
        got = {}
        for label, h in (("console", console), ("output", output)):
            s.switch_to(h)
            wait_until(lambda: s.execute("return window.__got['core-event'].length + window.__got['page-all'].length") >= 2, 10)
            got[label] = s.execute("return window.__got")
        for label in ("console", "output"):
            c.check(f"core event reaches {label} byte-identical", got[label]["core-event"] == [expected_text], str(got[label]["core-event"]))
            c.check(f"page event to all reaches {label}", got[label]["page-all"] == [expected_text])
        c.check("event to one target reaches it", got["output"]["page-one"] == [expected_text])
        c.check("event to one target skips the others", got["console"]["page-one"] == [])
        s.switch_to(output)
        c.check("no script ran from the payload", s.execute("return window.__pwned === undefined"))

        # The log: first line, and the output page's report through log_event.
        log_path = os.path.join(data, "logs", "orvane.log")

        def log_text():
            try:
                with open(log_path, encoding="utf-8") as f:
                    return f.read()
            except OSError:
                return ""
        first = log_text().split("\n", 1)[0]
        c.check("log first line", first.endswith("INFO  Orvane 0.3.1 started on linux x86_64 (Nemotron included)"), first)
        c.check("output page reported the core event",
                wait_until(lambda: "[ui] Orvane · Output got core-event" in log_text(), 10))
        c.check("tricky text logged whole", ("[ui] " + expected_text.replace("\n", "\n    ")) in log_text())

        # Asset files: media and backgrounds load, everything else does not, both through the
        # "asset" scheme and through the loopback relay the media elements use.
        fetch_js = """
            const [scheme, path, range, done] = arguments;
            const base = scheme === 'asset' ? 'asset://localhost' : window.__orvane.mediaBase;
            const url = base + path.split('/').map(encodeURIComponent).join('/');
            fetch(url, range ? {headers: {Range: range}} : {})
              .then(async r => done({status: r.status, range: r.headers.get('Content-Range'),
                                     bytes: Array.from(new Uint8Array(await r.arrayBuffer()))}))
              .catch(e => done({error: String(e)}));"""
        clip = os.path.join(media, "clip one.bin")
        for scheme in ("asset", "relay"):
            for h, label in ((console, "console"), (output, "output")):
                s.switch_to(h)
                r = s.execute_async(fetch_js, scheme, clip, None)
                c.check(f"{scheme}: media file loads in {label}", r.get("status") == 200 and bytes(r.get("bytes", [])) == payload, str(r)[:200])
            s.switch_to(console)
            r = s.execute_async(fetch_js, scheme, os.path.join(data, "backgrounds", "still.bin"), None)
            c.check(f"{scheme}: background file loads", r.get("status") == 200 and bytes(r["bytes"]) == b"background", str(r)[:200])
            r = s.execute_async(fetch_js, scheme, clip, "bytes=10-19")
            c.check(f"{scheme}: byte range", r.get("status") == 206 and bytes(r["bytes"]) == payload[10:20]
                    and r["range"] == f"bytes 10-19/{len(payload)}", str(r)[:200])
            r = s.execute_async(fetch_js, scheme, clip, "bytes=1000-")
            c.check(f"{scheme}: open byte range", r.get("status") == 206 and bytes(r["bytes"]) == payload[1000:], str(r)[:200])
            r = s.execute_async(fetch_js, scheme, clip, "bytes=5000-")
            c.check(f"{scheme}: unsatisfiable range", r.get("status") == 416, str(r)[:200])
            for what, path in (("library.json", os.path.join(data, "library.json")),
                               ("a link out of media", os.path.join(media, "link-out.json")),
                               ("a path climbing out of media", os.path.join(media, "..", "..", "library.json"))):
                r = s.execute_async(fetch_js, scheme, path, None)
                c.check(f"{scheme}: {what} does not load", "error" in r or r.get("status") in (403, 404), str(r)[:200])

        # The relay answers only with its token and only to its own host name.
        base = s.execute("return window.__orvane.mediaBase")
        c.check("relay on loopback", base.startswith("http://127.0.0.1:"), base)
        quoted = "/".join(requests.utils.quote(part) for part in clip.split("/"))
        r = requests.get(base + quoted, timeout=10)
        c.check("relay serves with its token", r.status_code == 200 and r.content == payload, str(r.status_code))
        wrong = base.rsplit("/", 1)[0] + "/" + "0" * 64 + quoted
        c.check("relay refuses another token", requests.get(wrong, timeout=10).status_code == 404)
        r = requests.get(base + quoted, headers={"Host": "attacker.example"}, timeout=10)
        c.check("relay refuses another host name", r.status_code == 403, str(r.status_code))
        c.check("relay refuses writes", requests.post(base + quoted, data=b"x", timeout=10).status_code == 405)

        # A video from the media folder plays and seeks through the asset scheme.
        s.switch_to(output)
        r = s.execute_async('''
            const [url, done] = arguments;
            const v = document.createElement('video');
            v.muted = true;
            v.src = url;
            const fail = setTimeout(() => done({timeout: true, state: v.readyState, error: v.error && v.error.message}), 15000);
            v.addEventListener('error', () => { clearTimeout(fail); done({error: v.error && (v.error.code + ' ' + v.error.message)}); });
            v.addEventListener('loadedmetadata', () => {
              v.currentTime = 1.5;
              v.addEventListener('seeked', () => v.play().then(() => setTimeout(() => {
                clearTimeout(fail);
                done({duration: v.duration, time: v.currentTime, width: v.videoWidth});
                v.remove();
              }, 300), e => { clearTimeout(fail); done({error: String(e)}); }), {once: true});
            });
            document.body.appendChild(v);''', s.execute("return window.__orvane.mediaBase") + video.replace(" ", "%20"))
        c.check("video plays and seeks from media", abs(r.get("duration", 0) - 2.0) < 0.2 and r.get("time", 0) >= 1.5
                and r.get("width") == 160, str(r))
        s.switch_to(console)

        # The pages' script policy: inline script and inline handlers never run, eval is refused.
        r = s.execute_async("""
            const done = arguments[0];
            const el = document.createElement('script');
            el.textContent = 'window.__inline = 1';
            document.head.appendChild(el);
            const box = document.createElement('div');
            box.innerHTML = '<img src="data:," onerror="window.__handler = 1">';
            document.body.appendChild(box);
            let evalRan = false;
            try { eval('1'); evalRan = true; } catch (e) {}
            setTimeout(() => done({inline: window.__inline === 1, handler: window.__handler === 1, eval: evalRan}), 500);""")
        c.check("inline script does not run", r == {"inline": False, "handler": False, "eval": False}, str(r))

        # Navigation away from our pages is refused.
        # (A loopback port with nothing behind it: WebKit's own port blocklist must not be what stops it.)
        s.execute("location.href = arguments[0]", f"http://127.0.0.1:{free_port()}/elsewhere")
        time.sleep(1)
        c.check("navigation away refused", s.current_url() == "orvane://localhost/index.html", s.current_url())

        # Window queries the pages use.
        monitors = invoke("window.available_monitors")
        c.check("available monitors", monitors.get("ok") and len(monitors["value"]) == 1
                and monitors["value"][0]["size"] == {"width": 2600, "height": 900}, str(monitors))
        current = invoke("window.current_monitor")
        c.check("current monitor", current.get("ok") and current["value"] == monitors["value"][0], str(current))
        c.check("scale factor", invoke("window.scale_factor") == {"ok": True, "value": 1})
        c.check("not full screen", invoke("window.is_fullscreen") == {"ok": True, "value": False})

        # Native dialogs: the page's promise settles with what the operator did.
        start_js = '''
            const [cmd, args] = arguments;
            window.__dialog = undefined;
            window.__orvane.invoke(cmd, args).then(v => { window.__dialog = {ok: true, value: v}; },
                                                   e => { window.__dialog = {ok: false, error: String(e)}; });'''

        def dialog(cmd, args, title, key):
            s.execute(start_js, cmd, args)
            xid = wait_until(lambda: x_window(title), 10)
            if not xid:
                return {"error": f"no dialog titled {title}"}
            time.sleep(0.5)
            subprocess.run(["xdotool", "windowfocus", "--sync", xid], check=False)
            subprocess.run(["xdotool", "key", "--window", xid, key], check=False)
            return wait_until(lambda: s.execute("return window.__dialog"), 10)

        r = dialog("dialog.open", {"title": "Import a Bible", "filters": [{"name": "Bibles", "extensions": ["xml"]}]},
                   "Import a Bible", "Escape")
        c.check("open dialog cancelled gives null", r == {"ok": True, "value": None}, str(r))
        target = os.path.join(tmp, "export", "service.orvaneservice")
        os.makedirs(os.path.dirname(target))
        r = dialog("dialog.save", {"title": "Export the service", "defaultPath": target}, "Export the service", "Return")
        c.check("save dialog gives the chosen path", r == {"ok": True, "value": target}, str(r))
        r = dialog("dialog.message", {"title": "Notice", "message": "Saved.", "kind": "info"}, "Notice", "Return")
        c.check("message box settles", r == {"ok": True, "value": None}, str(r))

        # Closing the output window: every remaining window hears "projector-closed".
        c.check("listen projector-closed", s.execute_async(listen_js, "projector-closed") is True)
        s.switch_to(output)
        s._call("DELETE", "/window")
        s.switch_to(console)
        c.check("projector-closed reaches the console",
                wait_until(lambda: s.execute("return window.__got['projector-closed'].length") == 1, 10))
        c.check("console shows the projector closed",
                wait_until(lambda: "Projector closed" in s.execute("return document.body.innerText"), 5))
        c.check("output window gone", x_window("Orvane · Output") is None)
        c.check("console still answers", invoke("media_folders").get("ok"))
    except Exception:
        traceback.print_exc()
        c.failed += 1
    finally:
        s.close()
        shutil.rmtree(tmp, ignore_errors=True)
    # Run as the operator runs it (no automation): a page whose web process dies is loaded again.
    crash_data = tempfile.mkdtemp(prefix="orvane-e2e-crash-")
    plain = dict(env, XDG_DATA_HOME=crash_data)
    prog = subprocess.Popen([program], env=plain, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        kids = wait_until(lambda: len(subprocess.run(["pgrep", "-P", str(prog.pid), "WebKitWebProces"],
                                                     capture_output=True, text=True).stdout.split()) >= 2 and
                          subprocess.run(["pgrep", "-P", str(prog.pid), "WebKitWebProces"],
                                         capture_output=True, text=True).stdout.split(), 20)
        c.check("one web process per window", bool(kids) and len(kids) == 2, str(kids))
        time.sleep(2)
        if kids:
            subprocess.run(["kill", "-9", kids[-1]], check=False)
        log_file = os.path.join(crash_data, IDENTIFIER, "logs", "orvane.log")

        def crash_logged():
            try:
                with open(log_file, encoding="utf-8") as f:
                    return "stopped (crashed); reloading it" in f.read()
            except OSError:
                return False
        c.check("a crashed page is logged and reloaded", wait_until(crash_logged, 10))
        time.sleep(2)
        c.check("the program runs on after a page crash", prog.poll() is None)
        out_xid = x_window("Orvane · Output")
        if out_xid:
            subprocess.run(["xdotool", "windowmove", out_xid, "1300", "0"], check=False)
            time.sleep(0.5)
        for title, label in (("Orvane · Console", "console"), ("Orvane · Output", "output")):
            xid = x_window(title)
            shot = os.path.join(out_dir, f"{label}-after-crash.png")
            colours = 0
            if xid:
                subprocess.run(["import", "-window", xid, shot], check=False)
                r = subprocess.run(["identify", "-format", "%k", shot], capture_output=True, text=True)
                colours = int(r.stdout or 0)
            c.check(f"{label} shows its page after the crash", colours > 16, f"{colours} colours")
    finally:
        prog.terminate()
        try:
            prog.wait(10)
        except subprocess.TimeoutExpired:
            prog.kill()
        shutil.rmtree(crash_data, ignore_errors=True)

    # Without a display the program stops with its start failure and status 101.
    no_display = dict(env)
    no_display.pop("DISPLAY", None)
    no_display.pop("WAYLAND_DISPLAY", None)
    r = subprocess.run([program], env=no_display, capture_output=True, text=True, timeout=60)
    c.check("no display: status 101", r.returncode == 101 and "error while running the application" in r.stderr,
            f"{r.returncode} {r.stderr[-200:]}")
    print(f"{c.passed} passed, {c.failed} failed")
    return 0 if c.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
