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
