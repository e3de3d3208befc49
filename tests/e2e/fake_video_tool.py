"""A stand-in for the video tool (yt-dlp) the program finds in its data folder's "tools": it
answers --version, a flat search with fixed results, a preview with the stream addresses given
when it was written (a loopback HLS manifest and a video-and-audio pair), and a download that
reports progress and copies a prepared file."""

import json
import os
import time
from pathlib import Path

SCRIPT = r'''#!/usr/bin/env python3
import json, shutil, sys, time
CONFIG = json.loads(%r)
args = sys.argv[1:]
if "--version" in args:
    print("2099.01.01"); sys.exit(0)
if any(a.startswith("ytsearch") for a in args):
    print(json.dumps({"entries": CONFIG["results"]})); sys.exit(0)
if "-o" in args:
    out = args[args.index("-o") + 1].replace("%%(ext)s", "mp4")
    for p in (5, 30.5, 62, 100):
        print(" %%.1f%%%%" %% p, flush=True)
        time.sleep(0.3)
    shutil.copyfile(CONFIG["file"], out)
    sys.exit(0)
if "-J" in args:
    print(json.dumps(CONFIG["preview"])); sys.exit(0)
print("ERROR: unexpected arguments", file=sys.stderr); sys.exit(2)
'''


def install(data_dir, results, preview, file):
    tools = Path(data_dir) / "tools"
    tools.mkdir(parents=True, exist_ok=True)
    tool = tools / "yt-dlp"
    tool.write_text(SCRIPT % json.dumps({"results": results, "preview": preview, "file": str(file)}))
    tool.chmod(0o755)
    # Checked just now: no self-update runs during the tests.
    (tools / "yt-dlp.checked").write_text(str(int(time.time())))
    return tool
