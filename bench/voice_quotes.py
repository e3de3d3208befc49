#!/usr/bin/env python3
"""Voice control and quotation matching in the real console web view: the voice steps per
40-word partial (wake word, reading follow, clear phrases, navigation, correction), the verse
index's load time and the web process's memory growth, and the index scan per searched line. The
program runs in automation mode with a test folder holding an index built by the index tool
(stand-in embedder, 31,102 rows); bench/web/voice_quotes.ts is bundled with esbuild and run inside
the console page.

    xvfb-run -a -s "-screen 0 2600x900x24" python3 bench/voice_quotes.py build/src/orvane"""

import json
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import App, Profile  # noqa: E402

STANDIN = ROOT / "tests" / "support" / "quote-standin"


def web_rss_kib(program_pid_hint):
    """The summed resident memory of the program's web processes (the page's heap lives there)."""
    total = 0
    for status in Path("/proc").glob("[0-9]*/status"):
        try:
            text = status.read_text()
        except OSError:
            continue
        if "WebKitWebProces" in text.split("\n", 1)[0]:
            for line in text.splitlines():
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
    return total


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build" / "src" / "orvane")
    work = Path(tempfile.mkdtemp(prefix="voice-bench-"))
    folder = work / "pages"
    subprocess.run(["node", str(ROOT / "tools/verse-index/build.mjs"), "--out", str(folder),
                    "--embedder", str(STANDIN / "embedder.mjs")], check=True, capture_output=True)
    bundle = work / "bench.js"
    subprocess.run([str(ROOT / "web/node_modules/.bin/esbuild"), str(HERE / "web/voice_quotes.ts"), "--bundle",
                    "--format=iife", f"--outfile={bundle}", "--log-level=warning"], check=True)
    sentences = []
    for f in sorted((ROOT / "web/src/lib/fixtures/sermons").glob("*.txt")):
        words = f.read_text(encoding="utf-8").split()
        sentences += [" ".join(words[i:i + 40]) for i in range(0, len(words) - 40, 40)]
    kjv = json.loads((ROOT / "quelt-core/data/kjv.json").read_text(encoding="utf-8"))
    john3 = kjv["books"][42]["c"][2]
    slides = [" ".join(john3[15:17]), " ".join(john3[17:19])]

    profile = Profile()
    profile.env["ORVANE_TEST_PAGES_DIR"] = str(folder)
    app = App(program, profile, work / "webdriver.log", work / "start.png")
    try:
        app.switch("console")
        app.execute(bundle.read_text(encoding="utf-8"))
        v = app.execute("return window.__voiceQuotesBench.voiceSteps(arguments[0], arguments[1], 20)",
                        sentences, slides)
        print(f"voice steps per 40-word partial ({v['partials']} partials of three sermons, 20 runs each): "
              f"p50 {v['p50'] * 1000:.1f} us, p99 {v['p99'] * 1000:.1f} us, max {v['max'] * 1000:.1f} us")
        time.sleep(1)
        before = web_rss_kib(None)
        got = app.s.execute_async("window.__voiceQuotesBench.load(arguments[0]).then(arguments[1])",
                                  "orvane-test/hash-384")
        time.sleep(1)
        after = web_rss_kib(None)
        print(f"index load: {got['ms']:.0f} ms ({got['status']}); web processes grew by "
              f"{(after - before) / 1024:.1f} MiB (the vectors are 45.6 MiB)")
        s = app.execute("return window.__voiceQuotesBench.scan(40)")
        print(f"index scan, 31,102 x 384: median {s['median']:.1f} ms, p90 {s['p90']:.1f} ms, "
              f"fastest {s['min']:.1f} ms ({s['runs']} lines)")
    finally:
        app.close()
        profile.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
