#!/usr/bin/env python3
"""End-to-end test of the slide road: the console page looks a verse up and shows it, and shows a
text slide; the output page receives the very same "slide" payload. Starts the real program
through WebKitWebDriver under the X server in DISPLAY with a temporary data folder.
Usage: test_slides.py <program> <output folder>"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Session  # noqa: E402

INVOKE = """
const [cmd, args, done] = arguments;
window.__orvane.invoke(cmd, args).then(v => done({ok: true, text: JSON.stringify(v), value: v}),
                                       e => done({ok: false, error: String(e)}));
"""

# A page that takes 2 ms over every message of its own, so that it falls behind a burst.
LISTEN_SLOWLY = """
const done = arguments[0];
window.__bursts = {level: [], 'listen-status': []};
const slow = (list) => (m) => { const t = performance.now(); while (performance.now() - t < 2); list.push(m.payload); };
Promise.all(Object.keys(window.__bursts).map(e => window.__orvane.listen(e, slow(window.__bursts[e]))))
  .then(() => done(true), e => done(String(e)));
"""

LISTEN = """
const done = arguments[0];
window.__slides = [];
window.__orvane.listen('slide', m => window.__slides.push(JSON.stringify(m.payload)))
  .then(() => done(true), e => done(String(e)));
"""


def wait_until(fn, timeout=10.0, step=0.1):
    deadline = time.time() + timeout
    while True:
        value = fn()
        if value or time.time() > deadline:
            return value
        time.sleep(step)


def main():
    program, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="orvane-e2e-slides-")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(tmp, "data"), XDG_CACHE_HOME=os.path.join(tmp, "cache"),
               XDG_CONFIG_HOME=os.path.join(tmp, "config"), NO_AT_BRIDGE="1", WEBKIT_DISABLE_COMPOSITING_MODE="1")
    passed = failed = 0

    def check(name, cond, detail=""):
        nonlocal passed, failed
        if cond:
            passed += 1
            print(f"ok   {name}")
        else:
            failed += 1
            print(f"FAIL {name} {detail}")

    s = Session(program, env=env, log_path=os.path.join(out_dir, "webdriver-slides.log"))
    try:
        s.set_script_timeout(20000)
        handles = {}
        for h in wait_until(lambda: len(s.handles()) >= 2 and s.handles(), 20) or []:
            s.switch_to(h)
            wait_until(lambda: s.execute("return document.readyState") == "complete", 10)
            handles[s.execute("return document.title")] = h
        console, output = handles.get("Orvane · Console"), handles.get("Orvane · Output")
        check("both pages", console and output, str(handles))
        for h in (console, output):
            s.switch_to(h)
            check("listen for slides", s.execute_async(LISTEN) is True)

        s.switch_to(console)
        found = s.execute_async(INVOKE, "lookup", {"input": "John 3:16", "translation": "kjv"})
        check("lookup answers John 3:16", found.get("ok") and found["value"] and found["value"][0]["label"] == "John 3:16",
              str(found)[:300])
        hit = dict(found["value"][0]) if found.get("ok") and found["value"] else {}
        hit["translation"] = "KJV"  # the console puts the short name in before showing
        shown = [s.execute_async(INVOKE, "show_verse", {"hit": hit}),
                 s.execute_async(INVOKE, "show_slide", {
                     "kind": "text", "title": "Welcome \"home\" \\ </script>",
                     "body": "line one\nline\u2028two \U0001F64F", "sub": "<b>not bold</b>"})]
        for r in shown:
            check("slide command answers", r.get("ok"), str(r)[:300])
        if shown[0].get("ok"):
            v = shown[0]["value"]
            check("verse slide built from the hit", v["kind"] == "verse" and v["title"] == "John 3:16" and
                  v["sub"] == "KJV" and v["body"].startswith("For God so loved the world"), str(v)[:300])
        replies = [r.get("text") for r in shown]
        for label, h in (("output", output), ("console", console)):
            s.switch_to(h)
            got = wait_until(lambda: len(s.execute("return window.__slides")) >= 2 and s.execute("return window.__slides"), 10)
            check(f"{label} page receives the same slide payloads", got == replies,
                  json.dumps({"got": got, "want": replies})[:400])
        # The text slide is on the output window now; keep a picture of it for inspection.
        time.sleep(0.5)
        xids = subprocess.run(["xdotool", "search", "--name", "^Orvane · Output$"], capture_output=True, text=True).stdout.split()
        shot = os.path.join(out_dir, "output-slide.png")
        colours = 0
        if xids:
            subprocess.run(["import", "-window", xids[0], shot], check=False)
            r = subprocess.run(["identify", "-format", "%k", shot], capture_output=True, text=True)
            colours = int(r.stdout or 0)
        check("output window shows the slide", colours > 16, f"{colours} colours")

        # A burst of input levels reaches a page that is behind as its newest values, in order; a
        # burst of status texts arrives whole.
        s.switch_to(console)
        check("listen slowly", s.execute_async(LISTEN_SLOWLY) is True)
        n = 3000
        for event in ("level", "listen-status"):
            r = s.execute_async(INVOKE, "test.emit", {"event": event, "burst": n if event == "level" else 300})
            check(f"burst of {event} sent", r.get("ok"), str(r))
        full = wait_until(lambda: s.execute("return window.__bursts['listen-status'].length") >= 300, 20)
        levels = wait_until(lambda: (v := s.execute("return window.__bursts.level")) and v[-1] == n - 1 and v, 20) or []
        check("status texts all arrive in order", full and s.execute("return window.__bursts['listen-status']") == list(range(300)))
        check("levels end on the newest", levels and levels[-1] == n - 1, str(levels[-5:]))
        check("levels keep their order", all(a < b for a, b in zip(levels, levels[1:])), str(levels[:20]))
        check("levels behind the page collapse", 0 < len(levels) < n, f"{len(levels)} of {n}")
        print(f"info levels delivered: {len(levels)} of {n}")
    except Exception:
        traceback.print_exc()
        failed += 1
    finally:
        s.close()
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
