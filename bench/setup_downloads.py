#!/usr/bin/env python3
"""Live verses while the first-run setup downloads at full loopback speed. The real console runs
the setup with every item ticked against loopback services (the two speech models, the video
tool, the catalog's tracks), and while the models arrive the page keeps asking for further local
models, so a model download and its unpacking run for the whole replay. Meanwhile a sermon is
replayed as in live_replay.py and the time from each transcript event to its detection being
queued, and to the "slide" event, is printed with what was downloaded meanwhile.

    xvfb-run -a -s "-screen 0 2600x900x24" python3 bench/setup_downloads.py build/src/orvane \\
        [--minutes 3] [--speed 2] [--model-mb 256] [--tracks 20] [--track-mb 20]"""

import hashlib
import json
import os
import statistics
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
sys.path.insert(0, str(HERE))
from harness import App, Profile  # noqa: E402
from live_replay import REPLAY, first_slide, load_pieces, pct, replay_arguments  # noqa: E402
from loopback import FAKE_TOOL, NEMOTRON_160, Loopback, tar_bz2  # noqa: E402
from page_settings import SetupDialog  # noqa: E402

# Asks for one more local model each time the last one is ready, for as long as the replay runs.
KEEP_DOWNLOADING = r"""
const B = window.__dl = {ready: 0, errors: [], progress: 0};
let n = 0;
const next = () => window.__orvane.invoke('ensure_model', {model: 'bench-' + (++n)});
window.__orvane.listen('model-ready', m => {
  if (String(m.payload).startsWith('bench-')) { B.ready++; if (!window.__bench || !window.__bench.done) next(); }
});
window.__orvane.listen('model-progress', m => {
  if (m.payload.status === 'error') B.errors.push(m.payload.error);
  else if (m.payload.status === 'progress') B.progress++;
});
next();
return true;
"""


class Releases(Loopback):
    """The loopback host: any Whisper model (a small archive with `pad` bytes after it, which the
    unpacker reads past), the streaming model, the video tool and `tracks` tracks."""

    def __init__(self, pad, tracks, track_bytes):
        self.pad = b"\0" * pad
        track = os.urandom(track_bytes)
        nemo = tar_bz2({f"{NEMOTRON_160}/encoder.int8.onnx": b"e", f"{NEMOTRON_160}/decoder.int8.onnx": b"d",
                        f"{NEMOTRON_160}/joiner.int8.onnx": b"j", f"{NEMOTRON_160}/tokens.txt": b"<blk> 0\n"})
        files = {f"/releases/{NEMOTRON_160}.tar.bz2": nemo + self.pad, "/tool/yt-dlp_linux": FAKE_TOOL,
                 "/tool/SHA2-256SUMS": f"{hashlib.sha256(FAKE_TOOL).hexdigest()}  yt-dlp_linux\n".encode()}
        for i in range(tracks):
            files[f"/tracks/t{i}.mp3"] = track
        super().__init__(files)
        self.tracks = tracks

    def body(self, path):
        if path in self.files:
            return self.files[path]
        prefix = "/releases/sherpa-onnx-whisper-"
        if path.startswith(prefix) and path.endswith(".tar.bz2"):
            model = path[len(prefix):-len(".tar.bz2")]
            top = f"sherpa-onnx-whisper-{model}"
            return tar_bz2({f"{top}/{model}-encoder.onnx": b"e", f"{top}/{model}-decoder.onnx": b"d",
                            f"{top}/{model}-tokens.txt": b"t"}) + self.pad
        return None


def main():
    ap = replay_arguments(minutes=3, speed=2)
    ap.add_argument("--model-mb", type=int, default=256)
    ap.add_argument("--tracks", type=int, default=20)
    ap.add_argument("--track-mb", type=int, default=20)
    a = ap.parse_args()

    pieces, words = load_pieces(a.minutes * a.wpm)
    gap_ms = 60_000 / a.wpm / a.speed
    host = Releases(a.model_mb << 20, a.tracks, a.track_mb << 20)
    profile = Profile()
    profile.data.mkdir(parents=True)
    (profile.data / "services.json").write_text(json.dumps({
        "speech_models_url": host.url("/releases/"), "ytdlp_url": host.url("/tool/yt-dlp_linux"),
        "ytdlp_checksums_url": host.url("/tool/SHA2-256SUMS"), "ytdlp_asset": "yt-dlp_linux"}))
    (profile.data / "media").mkdir()
    (profile.data / "media" / "veyra.json").write_text(json.dumps([
        {"id": i, "title": f"Song {i}", "url": host.url(f"/tracks/t{i}.mp3"), "duration_s": 100, "link": "",
         "lyrics_html": f"<p>[Verse 1]<br>Line {i}</p>"} for i in range(a.tracks)]))
    print(f"replay: {len(pieces)} pieces, {words} words at {a.wpm:.0f} words/min x{a.speed:g}; downloads: models "
          f"of {a.model_mb} MB each, {a.tracks} tracks of {a.track_mb} MB, all from 127.0.0.1")
    app = App(os.path.abspath(a.program), profile, Path(profile.root) / "webdriver.log",
              Path(profile.root) / "first.png", keep_setup=True)
    try:
        setup = SetupDialog(app)
        if not setup.wait_open():
            raise SystemExit("the setup dialog did not open")
        for item in setup.items():
            setup.tick(item["id"])
        began = time.time()
        setup.start()
        app.execute(KEEP_DOWNLOADING)
        assert app.execute(REPLAY, [p["text"] for p in pieces], gap_ms, 0) is True
        while not app.execute("return window.__bench.done"):
            if time.time() - began > words * gap_ms / 1000 * 2 + 300:
                raise SystemExit("the replay did not finish")
            time.sleep(2)
        took = time.time() - began
        b = app.execute("return window.__bench")
        dl = app.execute("return window.__dl")
        states = {i["id"]: i["state"] for i in setup.items()}
    finally:
        app.close()
        profile.close()
        host.close()
    if b["error"]:
        raise SystemExit(f"replay failed: {b['error']}")
    queued = [q for q in b["queued"] if q["from"] is not None]
    to_queue = [q["t"] - q["from"] for q in queued]
    to_slide = []
    for q in queued:
        s = first_slide(q, b["slides"])
        if s is not None:
            to_slide.append(s["t"] - q["from"])
    print(f"setup items: {states}")
    print(f"downloaded meanwhile: {host.served / 1048576:.0f} MB in {took:.0f} s "
          f"({host.served / 1048576 / took:.0f} MB/s), {dl['ready']} extra models ready, {dl['progress']} progress "
          f"events, errors: {dl['errors'] or 'none'}")
    print(f"detections queued: {len(queued)}; slides: {len(b['slides'])}")
    print(f"transcript event -> detection queued: median {statistics.median(to_queue):.2f} ms, "
          f"p99 {pct(to_queue, 99):.2f} ms, max {max(to_queue):.2f} ms")
    print(f"transcript event -> \"slide\" event:   median {statistics.median(to_slide):.1f} ms, "
          f"p99 {pct(to_slide, 99):.1f} ms, max {max(to_slide):.1f} ms")


if __name__ == "__main__":
    main()
