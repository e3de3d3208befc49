#!/usr/bin/env python3
"""Prints the round-trip time of a trivial command from the console page to the core and back
(media_folders, answered on the main thread), and of an event from the core to a page. Starts
the real program through WebKitWebDriver; run it under an X server:
    xvfb-run -a python3 bench/roundtrip.py build/src/orvane [calls]"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from webdriver import Session  # noqa: E402

SCRIPT = """
const [n, done] = arguments;
// The page clock is coarse (about 1 ms), so calls are timed in batches of 10 and the batch time
// is divided; the median is taken over the batches.
async function measure(cmd, args, calls) {
  const batch = 10, per = [];
  for (let b = 0; b < calls / batch; b++) {
    const t0 = performance.now();
    for (let i = 0; i < batch; i++) await window.__orvane.invoke(cmd, args);
    per.push((performance.now() - t0) / batch);
  }
  per.sort((a, b) => a - b);
  return {median: per[per.length >> 1], p90: per[Math.floor(per.length * 0.9)], min: per[0], max: per[per.length - 1]};
}
(async () => {
  for (let i = 0; i < 50; i++) await window.__orvane.invoke('media_folders');  // warm up
  const t0 = performance.now();
  const folders = await measure('media_folders', {}, n);
  const total = performance.now() - t0;
  const log = await measure('log_event', {level: 'info', message: 'x'.repeat(3000)}, 200);
  done({folders, log, mean: total / n});
})().catch(e => done({error: String(e)}));
"""


def main():
    program = os.path.abspath(sys.argv[1])
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    tmp = tempfile.mkdtemp(prefix="orvane-bench-")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(tmp, "data"), XDG_CACHE_HOME=os.path.join(tmp, "cache"),
               NO_AT_BRIDGE="1")
    s = Session(program, env=env)
    try:
        s.set_script_timeout(600000)
        for h in s.handles():
            s.switch_to(h)
            if s.execute("return document.title") == "Orvane · Console":
                break
        r = s.execute_async(SCRIPT, calls, timeout=600)
        if "error" in r:
            print("error:", r["error"])
            return 1
        f, lg = r["folders"], r["log"]
        print(f"media_folders round trip, {calls} calls: median {f['median']:.3f} ms, p90 {f['p90']:.3f} ms, "
              f"min {f['min']:.3f} ms, max {f['max']:.3f} ms, mean {r['mean']:.3f} ms")
        print(f"log_event with a 3000-character message, 200 calls: median {lg['median']:.3f} ms")
        return 0
    finally:
        s.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
