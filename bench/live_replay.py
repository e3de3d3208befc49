#!/usr/bin/env python3
"""Replays a sermon transcript at speech rate through the real console page and prints, for the
cited verses, the time from the transcript event reaching the page to its detection being queued
and to the "slide" event arriving, and the console's coalesced renders per second. The replay runs
inside the console page (so the driver adds nothing between events): each piece is said word by
word at the speaking rate as growing "transcript-partial" events, then its "transcript", as the
local segmented engine sends them, through the test-only event injection of automation mode. A
burst of back-to-back partials at the end measures the render rate under pressure.

    xvfb-run -a -s "-screen 0 2600x900x24" python3 bench/live_replay.py build/src/orvane \\
        [--minutes 30] [--wpm 150] [--speed 1]

--speed shortens the gaps (2 = twice as fast as speech); the figures it prints say which it was.
--ai listens for real (generated speech, a tiny generated model, a private keyring) with the live
AI summary on, against a loopback model server that holds each request --ai-delay seconds, and
prints the figures again for the detections made while a summary request was running."""

import argparse
import json
import os
import statistics
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
from harness import App, Profile, wait_until  # noqa: E402
from listening_rig import ListeningRig, ModelServer, missing_tools  # noqa: E402

DATA = HERE.parent / "tests" / "e2e" / "data"
SERMONS = ["03-moody-blessed-hope", "01-spurgeon-confession-of-sin"]

REPLAY = r"""
const [pieces, gapMs, burst] = arguments;
const B = window.__bench = {queued: [], slides: [], renders: [], done: false, error: null,
                            start: performance.now(), burstStart: 0, burstEnd: 0};
const arrivals = new Map();
window.__orvaneProbe = (stage, label, t, detail) => {
  if (stage === 'transcript') arrivals.set(label, t);
  else if (stage === 'queued') B.queued.push({label, t, wall: Date.now(), from: arrivals.has(detail) ? arrivals.get(detail) : null});
  else if (stage === 'render') B.renders.push(t);
};
const emit = (event, payload) => window.__orvane.invoke('test.emit', {event, payload});
const sleep = (ms) => new Promise(r => setTimeout(r, ms));
window.__orvane.listen('slide', m => B.slides.push({title: m.payload.title, kind: m.payload.kind, t: performance.now()}))
  .then(async () => {
    let seg = 16000;
    for (const text of pieces) {
      const words = text.split(' ');
      seg += 16000;
      for (let n = 1; n <= words.length; n++) {
        await emit('transcript-partial', {text: words.slice(0, n).join(' '), ms: 30, seg});
        await sleep(gapMs);
      }
      await emit('transcript', {text, ms: 120, seg});
    }
    await sleep(500);
    B.burstStart = performance.now();
    seg += 16000;
    for (let i = 0; i < burst; i++)
      await emit('transcript-partial', {text: 'and so we read on and on ' + i, ms: 5, seg});
    B.burstEnd = performance.now();
    await sleep(1000);
    B.done = true;
  })
  .catch(e => { B.error = String(e); B.done = true; });
return true;
"""


def replay_arguments(minutes, speed):
    """The program and how much of the sermons to replay, how fast: what every replay bench takes."""
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--minutes", type=float, default=minutes)
    ap.add_argument("--wpm", type=float, default=150)
    ap.add_argument("--speed", type=float, default=speed)
    return ap


def load_pieces(word_budget):
    """The sermons' spoken pieces, in order, until `word_budget` words are reached: (pieces, words)."""
    pieces, words = [], 0
    for name in SERMONS:
        for p in json.loads((DATA / f"{name}.spoken.json").read_text(encoding="utf-8"))["pieces"]:
            if words >= word_budget:
                break
            pieces.append(p)
            words += len(p["text"].split())
    return pieces, words


def first_slide(q, slides):
    """The slide a queued detection `q` put up, or None. A range that groups into several slides
    shows its first slide ("Luke 24:39-40" for "Luke 24:39-43"): the first verse slide of the same
    chapter after it was queued."""
    chapter = q["label"].rsplit(":", 1)[0] + ":"
    return next((s for s in slides if s["t"] >= q["t"] and (s["title"] == q["label"] or
                 s["title"].startswith(chapter))), None)


def pct(values, p):
    s = sorted(values)
    if not s:
        return float("nan")
    k = min(len(s) - 1, max(0, round(p / 100 * (len(s) - 1))))
    return s[k]


def main():
    ap = replay_arguments(minutes=30, speed=1)
    ap.add_argument("--burst", type=int, default=400)
    ap.add_argument("--ai", action="store_true")
    ap.add_argument("--ai-delay", type=float, default=60)
    a = ap.parse_args()

    pieces, words = load_pieces(a.minutes * a.wpm)
    gap_ms = 60_000 / a.wpm / a.speed
    print(f"replay: {len(pieces)} pieces, {words} words, {words / a.wpm:.1f} min of speech at {a.wpm:.0f} words/min, "
          f"speed x{a.speed:g} ({gap_ms:.0f} ms between words), {sum(len(p['cites']) for p in pieces)} written citations")

    profile = Profile()
    rig = server = None
    if a.ai:
        if missing_tools():
            raise SystemExit(f"--ai needs {', '.join(missing_tools())}")
        rig = ListeningRig(profile)
        summary = json.dumps({"title": "Bench", "big_idea": "", "points": [{"point": "p", "verses": []}]})
        server = ModelServer(lambda system, user: summary, delay=a.ai_delay)
        Path(profile.data).mkdir(parents=True, exist_ok=True)
        (Path(profile.data) / "llm.json").write_text(json.dumps(
            {"enabled": True, "protocol": "openai", "base_url": f"http://127.0.0.1:{server.port}/v1", "model": "bench"}))
    app = App(os.path.abspath(a.program), profile, Path(profile.root) / "webdriver.log", Path(profile.root) / "first.png")
    try:
        app.switch("console")
        wait_until(lambda: app.execute("return !!document.querySelector('[data-testid=detected]')"), 10)
        if a.ai:
            app.execute("document.querySelector('[data-testid=listen]').click()")
            assert wait_until(lambda: "Stop" in app.execute(
                "return document.querySelector('[data-testid=listen]').textContent"), 30), "listening did not start"
        assert app.execute(REPLAY, [p["text"] for p in pieces], gap_ms, a.burst) is True
        expected = words * gap_ms / 1000 + 30
        t0 = time.time()
        while not app.execute("return window.__bench.done"):
            if time.time() - t0 > expected * 2 + 120:
                raise SystemExit("the replay did not finish")
            time.sleep(2)
        b = app.execute("return window.__bench")
    finally:
        app.close()
        if server:
            server.close()
        if rig:
            rig.close()
        profile.close()
    if b["error"]:
        raise SystemExit(f"replay failed: {b['error']}")

    queued = [q for q in b["queued"] if q["from"] is not None]
    to_queue = [q["t"] - q["from"] for q in queued]
    to_slide = []
    missing = []
    rows = []
    for q in queued:
        s = first_slide(q, b["slides"])
        if s is None:
            missing.append(q["label"])
        else:
            to_slide.append(s["t"] - q["from"])
        rows.append((q["label"], q["t"] - q["from"], None if s is None else s["t"] - q["from"]))
    for label, tq, ts in rows:
            print(f"  {label:<24} queued {tq:6.1f} ms   slide {'-' if ts is None else f'{ts:7.1f} ms'}")
    print(f"detections queued: {len(queued)} ({len(set(q['label'] for q in queued))} verses); "
          f"slides: {len(b['slides'])}; queued without a slide: {missing or 'none'}")
    print(f"transcript event -> detection queued: median {statistics.median(to_queue):.2f} ms, "
          f"p99 {pct(to_queue, 99):.2f} ms, max {max(to_queue):.2f} ms")
    print(f"transcript event -> \"slide\" event:   median {statistics.median(to_slide):.1f} ms, "
          f"p99 {pct(to_slide, 99):.1f} ms, max {max(to_slide):.1f} ms")

    if a.ai:
        spans = [(r["at"], r.get("end", time.time())) for r in server.requests]
        during = [q["t"] - q["from"] for q in queued if any(s0 <= q["wall"] / 1000 <= s1 for s0, s1 in spans)]
        busy = sum(min(s1, time.time()) - s0 for s0, s1 in spans)
        print(f"AI summary on: {len(server.requests)} requests held {a.ai_delay:g} s each "
              f"({busy:.0f} s of requests running, of {b['burstStart'] / 1000 - b['start'] / 1000:.0f} s of replay)")
        if during:
            print(f"transcript event -> detection queued while a summary request ran ({len(during)}): "
                  f"median {statistics.median(during):.2f} ms, p99 {pct(during, 99):.2f} ms, max {max(during):.2f} ms")
        else:
            print("no detection was made while a summary request ran (give a longer --ai-delay)")

    renders = b["renders"]
    def per_second(start, end):
        counts = []
        t = start
        while t < end:
            counts.append(sum(1 for r in renders if t <= r < t + 1000))
            t += 1000
        return counts
    speech = per_second(b["start"], b["burstStart"])
    burst = per_second(b["burstStart"], max(b["burstEnd"], b["burstStart"] + 1000))
    print(f"renders per second while speaking: median {statistics.median(speech):.0f}, max {max(speech)}")
    print(f"renders per second in a burst of {a.burst} back-to-back partials "
          f"({(b['burstEnd'] - b['burstStart']) / 1000:.1f} s): max {max(burst)}, "
          f"mean {statistics.mean(burst):.1f}")


if __name__ == "__main__":
    main()
