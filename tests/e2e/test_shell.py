"""The desktop shell as a page's script and a user's tools see it: windows, commands, the system
opener, events, the log, asset files and the media relay, video, the pages' script policy,
navigation, window queries, native dialogs, and closing the output window (last: it changes what
the module's program shows)."""

import os
import subprocess
import time
from types import SimpleNamespace

import pytest
import requests

from console import Console
from harness import SIZES, TITLES, header_painted, wait_until, x_geometry, x_press, x_window
from webdriver import free_port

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

PAYLOAD = bytes(range(256)) * 4


@pytest.fixture(scope="module", autouse=True)
def files(profile):
    """What the asset scheme may and may not serve, written before the program starts."""
    data = profile.data
    media = data / "media" / "general-video"
    media.mkdir(parents=True)
    (data / "backgrounds").mkdir()
    (media / "clip one.bin").write_bytes(PAYLOAD)
    (data / "backgrounds" / "still.bin").write_bytes(b"background")
    (data / "library.json").write_text('{"secret": true}')
    os.symlink(data / "library.json", media / "link-out.json")
    video = media / "test clip.webm"
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=60", "!",
                    "video/x-raw,width=160,height=120,framerate=30/1", "!", "vp8enc", "!", "webmmux", "!",
                    "filesink", f"location={video}"], check=True, timeout=60)
    return SimpleNamespace(data=data, media=media, clip=str(media / "clip one.bin"), video=str(video))


@pytest.fixture
def console(app):
    app.switch("console")
    return app


def test_both_windows_open(app):
    assert set(app.handles) == {"console", "output"}, app.handles


@pytest.mark.parametrize("label,page", [("console", "index.html"), ("output", "output.html")])
def test_window(app, label, page):
    xid = app.x_window(label)
    assert xid, f"no X window titled {TITLES[label]}"
    assert x_geometry(xid) == SIZES[label]
    icon = subprocess.run(["xprop", "-id", xid, "_NET_WM_ICON"], capture_output=True, text=True).stdout
    assert "Icon (128 x 128)" in icon, icon[:80]
    app.switch(label)
    assert app.s.current_url() == f"orvane://localhost/{page}"
    assert app.invoke("window.title") == {"ok": True, "value": TITLES[label]}
    w, h = SIZES[label]
    assert app.invoke("window.inner_size") == {"ok": True, "value": {"width": w, "height": h}}
    assert app.execute("return getComputedStyle(document.body.firstElementChild.firstElementChild).display") == "flex"


@pytest.mark.parametrize("label", ["console", "output"])
def test_window_screenshot_shows_the_page(app, shots, label):
    time.sleep(0.5)
    shot = app.shot(label, shots / f"{label}.png")
    # A page that rendered has text and edges: many colours, not one flat fill.
    assert shot.colours() > 16, f"{shot.colours()} colours in {shot.path}"


def test_console_header_painted_at_start(app):
    ok, detail = header_painted(app.first_shot)
    assert ok, detail


def test_media_folders_answer_and_show(console):
    r = console.invoke("media_folders")
    assert r.get("ok") and [f["id"] for f in r["value"]][:2] == ["general-video", "song-video"], r
    # The folders are listed on the Media page.
    pages = Console(console).open("media")
    try:
        assert wait_until(lambda: console.execute(
            "return [...document.querySelectorAll('[data-testid^=media-folder-]')].map(e => e.dataset.testid)") ==
            ["media-folder-all"] + [f"media-folder-{f['id']}" for f in r["value"]])
    finally:
        pages.open("live")


def test_console_shows_the_version_the_build_gave_it(console):
    version = console.execute("return document.querySelector('[data-testid=app-version]').textContent")
    assert version == "0.3.1", repr(version)
    # The shell names the same version to the automation session.
    assert console.s.capabilities.get("browserVersion") == "0.3.1", console.s.capabilities


RAW_INVOKE = """const [cmd, args, done] = arguments;
window.__orvane.invoke(cmd, args).then(v => done({ok: true}), e => done({ok: false, error: String(e)}));"""


@pytest.mark.parametrize("cmd,args,error", [
    ("Media_folders", {}, "command Media_folders not found"),          # unknown command
    ("log_event", {"level": "info"}, "`message`"),                       # missing argument
    ("media_folders", [1, 2], "one JSON object"),                        # arguments not an object
    ("event.emit", "text", ""),                                          # shell command, text arguments
    ("window.close", {}, "not allowed"),                                 # shell command not granted
    ("window.nonexistent_query", {}, ""),                                # unknown shell command
], ids=["unknown", "missing-argument", "not-an-object", "text-arguments", "not-granted", "unknown-shell"])
def test_command_refused(console, cmd, args, error):
    r = console.execute_async(RAW_INVOKE, cmd, args)
    assert r.get("ok") is False and error in r.get("error", ""), r
    if cmd == "Media_folders":
        assert r["error"] == error


def test_open_url_starts_the_opener_with_the_address_and_no_shell(console, profile):
    profile.forget_opened()
    pwned = profile.root / "pwned"
    odd = f"https://example.org/a b?q=1&r=$(touch {pwned});`touch {pwned}`"
    assert console.invoke("open_url", {"url": odd}) == {"ok": True, "value": None}
    assert wait_until(lambda: profile.opened() == odd + "\n---\n", 10), repr(profile.opened())
    assert not pwned.exists()


@pytest.mark.parametrize("url", ["mailto:a@b.c", "HTTPS://example.org", "file:///etc/passwd", ""])
def test_open_url_ignores(console, profile, url):
    profile.forget_opened()
    assert console.invoke("open_url", {"url": url}) == {"ok": True, "value": None}
    time.sleep(0.5)
    assert profile.opened() == ""


def test_open_log_folder(console, profile):
    profile.forget_opened()
    assert console.invoke("open_log_folder") == {"ok": True, "value": None}
    want = str(profile.data / "logs") + "\n---\n"
    assert wait_until(lambda: profile.opened() == want, 10), repr(profile.opened())


def test_log_starts_with_the_version_line(app, profile):
    first = profile.log_text().split("\n", 1)[0]
    assert first.endswith("INFO  Orvane 0.3.1 started on linux x86_64 (Nemotron included)"), first


def test_tricky_text_reaches_the_log_whole(console, profile):
    expected = console.execute("return JSON.stringify(arguments[0])", TRICKY)
    r = console.execute_async("""
        const [text, done] = arguments;
        window.__orvane.invoke('log_event', {level: 'warn', message: text}).then(
          v => done(v === null), e => done(String(e)));""", expected)
    assert r is True, r
    assert wait_until(lambda: ("[ui] " + expected.replace("\n", "\n    ")) in profile.log_text(), 5)


def test_events_reach_the_pages_byte_for_byte(console, profile):
    names = ("core-event", "page-all", "page-one")
    heard = {label: console.record(label, *names, report=True) for label in ("console", "output")}
    expected = console.execute("return JSON.stringify(arguments[0])", TRICKY)
    assert console.invoke("test.emit", {"event": "core-event", "payload": TRICKY}).get("ok")
    assert console.invoke("event.emit", {"event": "page-all", "payload": TRICKY}).get("ok")
    assert console.invoke("event.emit_to", {"target": "output", "event": "page-one", "payload": TRICKY}).get("ok")
    for label in ("console", "output"):
        assert heard[label].wait("core-event") == [expected], label
        assert heard[label].wait("page-all") == [expected], label
    assert heard["output"].wait("page-one") == [expected]
    assert heard["console"].texts("page-one") == []
    with console.in_window("output"):
        assert console.execute("return window.__pwned === undefined")
    # The page's handler reports through a command of its own.
    assert wait_until(lambda: "[ui] Orvane · Output got core-event" in profile.log_text(), 10)


FETCH = """
const [scheme, path, range, done] = arguments;
const base = scheme === 'asset' ? 'asset://localhost' : window.__orvane.mediaBase;
const url = base + path.split('/').map(encodeURIComponent).join('/');
fetch(url, range ? {headers: {Range: range}} : {})
  .then(async r => done({status: r.status, range: r.headers.get('Content-Range'),
                         bytes: Array.from(new Uint8Array(await r.arrayBuffer()))}))
  .catch(e => done({error: String(e)}));"""

SCHEMES = ["asset", "relay"]


@pytest.mark.parametrize("scheme", SCHEMES)
@pytest.mark.parametrize("label", ["console", "output"])
def test_media_file_loads(app, files, scheme, label):
    app.switch(label)
    r = app.execute_async(FETCH, scheme, files.clip, None)
    assert r.get("status") == 200 and bytes(r.get("bytes", [])) == PAYLOAD, str(r)[:200]


@pytest.mark.parametrize("scheme", SCHEMES)
def test_background_and_ranges(console, files, scheme):
    r = console.execute_async(FETCH, scheme, str(files.data / "backgrounds" / "still.bin"), None)
    assert r.get("status") == 200 and bytes(r["bytes"]) == b"background", str(r)[:200]
    r = console.execute_async(FETCH, scheme, files.clip, "bytes=10-19")
    assert r.get("status") == 206 and bytes(r["bytes"]) == PAYLOAD[10:20], str(r)[:200]
    assert r["range"] == f"bytes 10-19/{len(PAYLOAD)}"
    r = console.execute_async(FETCH, scheme, files.clip, "bytes=1000-")
    assert r.get("status") == 206 and bytes(r["bytes"]) == PAYLOAD[1000:], str(r)[:200]
    r = console.execute_async(FETCH, scheme, files.clip, "bytes=5000-")
    assert r.get("status") == 416, str(r)[:200]


@pytest.mark.parametrize("scheme", SCHEMES)
@pytest.mark.parametrize("what", ["library.json", "link-out", "climbing"])
def test_file_outside_the_scope_does_not_load(console, files, scheme, what):
    path = {"library.json": str(files.data / "library.json"),
            "link-out": str(files.media / "link-out.json"),
            "climbing": str(files.media / ".." / ".." / "library.json")}[what]
    r = console.execute_async(FETCH, scheme, path, None)
    assert "error" in r or r.get("status") in (403, 404), str(r)[:200]


def test_relay_answers_only_its_token_and_host(console, files):
    base = console.execute("return window.__orvane.mediaBase")
    assert base.startswith("http://127.0.0.1:"), base
    quoted = "/".join(requests.utils.quote(part) for part in files.clip.split("/"))
    r = requests.get(base + quoted, timeout=10)
    assert r.status_code == 200 and r.content == PAYLOAD, r.status_code
    wrong = base.rsplit("/", 1)[0] + "/" + "0" * 64 + quoted
    assert requests.get(wrong, timeout=10).status_code == 404
    assert requests.get(base + quoted, headers={"Host": "attacker.example"}, timeout=10).status_code == 403
    assert requests.post(base + quoted, data=b"x", timeout=10).status_code == 405


def test_video_plays_and_seeks_from_media(app, files):
    app.switch("output")
    r = app.execute_async('''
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
        document.body.appendChild(v);''', app.execute("return window.__orvane.mediaBase") + files.video.replace(" ", "%20"))
    assert abs(r.get("duration", 0) - 2.0) < 0.2 and r.get("time", 0) >= 1.5 and r.get("width") == 160, r


PAGE_FETCH = """
const [path, done] = arguments;
fetch(path).then(async r => done({status: r.status, type: r.headers.get('Content-Type'), text: await r.text()}))
  .catch(e => done({error: String(e)}));"""


@pytest.mark.parametrize("path,status,console_page", [
    ("/verse-index-missing.bin", 404, False),
    ("/backgrounds/missing.json", 404, False),
    ("/assets/main-missing.js", 404, False),
    ("/no-such-page", 200, True),
    ("/settings/bibles", 200, True),
])
def test_unknown_page_paths(console, path, status, console_page):
    """Only a path without a file extension falls back to the console page; a missing data or code
    file is a 404 the page's fetch sees, never HTML to be read as data."""
    r = console.execute_async(PAGE_FETCH, path)
    assert r.get("status") == status, r
    assert ("<title>Orvane · Console</title>" in r["text"]) == console_page, r["text"][:200]
    if not console_page:
        assert r["type"].startswith("text/plain"), r


def test_inline_script_and_eval_never_run(console):
    r = console.execute_async("""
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
    assert r == {"inline": False, "handler": False, "eval": False}


def test_navigation_away_refused(console):
    # A loopback port with nothing behind it: WebKit's own port blocklist must not be what stops it.
    console.execute("location.href = arguments[0]", f"http://127.0.0.1:{free_port()}/elsewhere")
    time.sleep(1)
    assert console.s.current_url() == "orvane://localhost/index.html"


def test_window_queries(console):
    monitors = console.invoke("window.available_monitors")
    assert monitors.get("ok") and len(monitors["value"]) == 1, monitors
    assert monitors["value"][0]["size"] == {"width": 2600, "height": 900}
    assert console.invoke("window.current_monitor") == {"ok": True, "value": monitors["value"][0]}
    assert console.invoke("window.scale_factor") == {"ok": True, "value": 1}
    assert console.invoke("window.is_fullscreen") == {"ok": True, "value": False}


START_DIALOG = '''
const [cmd, args] = arguments;
window.__dialog = undefined;
window.__orvane.invoke(cmd, args).then(v => { window.__dialog = {ok: true, value: v}; },
                                       e => { window.__dialog = {ok: false, error: String(e)}; });'''


@pytest.mark.parametrize("kind", ["open-cancelled", "save", "message"])
def test_dialog_settles_with_what_the_operator_did(console, profile, kind):
    target = str(profile.root / "export" / "service.orvaneservice")
    cmd, args, title, key, want = {
        "open-cancelled": ("dialog.open", {"title": "Import a Bible", "filters": [{"name": "Bibles", "extensions": ["xml"]}]},
                           "Import a Bible", "Escape", None),
        "save": ("dialog.save", {"title": "Export the service", "defaultPath": target}, "Export the service", "Return",
                 target),
        "message": ("dialog.message", {"title": "Notice", "message": "Saved.", "kind": "info"}, "Notice", "Return", None),
    }[kind]
    os.makedirs(os.path.dirname(target), exist_ok=True)
    console.execute(START_DIALOG, cmd, args)
    xid = wait_until(lambda: x_window(title, visible=True), 10)
    assert xid, f"no dialog titled {title}"

    def press():
        # A chooser takes keys only once it has mapped its entry: the key goes again until the
        # dialog settles; to a window that is gone nothing is sent.
        x_press(xid, key)
        return console.execute("return window.__dialog")

    assert wait_until(press, 10, step=0.3) == {"ok": True, "value": want}


# Last in this module: the output window is gone after it.
def test_closing_the_output_tells_the_console(console):
    heard = console.record("console", "projector-closed")
    console.switch("output")
    console.s._call("DELETE", "/window")
    console.switch("console")
    assert len(heard.wait("projector-closed")) == 1
    assert wait_until(lambda: "Projector closed" in console.execute("return document.body.innerText"), 5)
    assert console.x_window("output") is None
    assert console.invoke("media_folders").get("ok")

