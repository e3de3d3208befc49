"""The slide road: the console looks a verse up and shows it, and shows a text slide; the output
page (and the console) receive the very same "slide" payloads the commands answered with."""

import json
import time

TEXT_SLIDE = {"kind": "text", "title": "Welcome \"home\" \\ </script>", "body": "line one\nline\u2028two \U0001F64F",
              "sub": "<b>not bold</b>"}


def lookup(app):
    app.switch("console")
    found = app.invoke("lookup", {"input": "John 3:16", "translation": "kjv"})
    assert found.get("ok") and found["value"] and found["value"][0]["label"] == "John 3:16", str(found)[:300]
    return found["value"][0]


def test_lookup_finds_the_verse(app):
    lookup(app)


def test_slides_reach_both_pages_as_answered(app, shots):
    heard = {label: app.record(label, "slide") for label in ("output", "console")}
    hit = dict(lookup(app))
    hit["translation"] = "KJV"  # the console puts the short name in before showing
    shown = [app.invoke("show_verse", {"hit": hit}, text=True), app.invoke("show_slide", TEXT_SLIDE, text=True)]
    for r in shown:
        assert r.get("ok"), str(r)[:300]
    v = shown[0]["value"]
    assert v["kind"] == "verse" and v["title"] == "John 3:16" and v["sub"] == "KJV", str(v)[:300]
    assert v["body"].startswith("For God so loved the world"), v["body"][:100]
    replies = [r["text"] for r in shown]
    for label, recorder in heard.items():
        got = recorder.wait("slide", 2)
        assert got == replies, json.dumps({"page": label, "got": got, "want": replies})[:400]
    # The text slide is on the output window now; a picture of it is kept for inspection.
    time.sleep(0.5)
    shot = app.shot("output", shots / "output-slide.png")
    assert shot.colours() > 16, f"{shot.colours()} colours in {shot.path}"


# A page that takes 2 ms over every message of its own, so that it falls behind a burst.
LISTEN_SLOWLY = """
const done = arguments[0];
window.__bursts = {level: [], 'listen-status': []};
const slow = (list) => (m) => { const t = performance.now(); while (performance.now() - t < 2); list.push(m.payload); };
Promise.all(Object.keys(window.__bursts).map(e => window.__orvane.listen(e, slow(window.__bursts[e]))))
  .then(() => done(true), e => done(String(e)));
"""


def test_a_page_behind_a_burst_gets_the_newest_levels_and_every_status(app):
    # Input levels collapse to their newest values, in order; status texts arrive whole.
    app.switch("console")
    assert app.execute_async(LISTEN_SLOWLY) is True
    n = 3000
    for event, count in (("level", n), ("listen-status", 300)):
        r = app.invoke("test.emit", {"event": event, "burst": count})
        assert r.get("ok"), str(r)
    deadline = time.time() + 20
    while time.time() < deadline and app.execute("return window.__bursts['listen-status'].length") < 300:
        time.sleep(0.1)
    assert app.execute("return window.__bursts['listen-status']") == list(range(300))
    levels = []
    while time.time() < deadline:
        levels = app.execute("return window.__bursts.level") or []
        if levels and levels[-1] == n - 1:
            break
        time.sleep(0.1)
    print(f"levels delivered: {len(levels)} of {n}")
    assert levels and levels[-1] == n - 1, str(levels[-5:])
    assert all(a < b for a, b in zip(levels, levels[1:])), str(levels[:20])
    assert 0 < len(levels) < n, f"{len(levels)} of {n}"
