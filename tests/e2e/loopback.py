"""Online services played on 127.0.0.1 for the end-to-end tests: the speech library's model
releases (small archives made here, shaped as the real ones), the video tool's release host (a
fake tool and its checksum list), the song catalog (its paged REST route) and its backing tracks.
`services_json` is what the data folder's "services.json" says to point the program at them."""

import hashlib
import io
import json
import random
import tarfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

NEMOTRON_160 = "sherpa-onnx-nemotron-3.5-asr-streaming-0.6b-160ms-int8-2026-06-11"
FAKE_TOOL = b"#!/bin/sh\necho 2026.01.01\n"


def _noise(n, seed=1):
    """Bytes that do not compress, so an archive is as large as the model it stands for."""
    return random.Random(seed).randbytes(n)


def tar_bz2(files):
    """A tar archive compressed with bzip2, as the release host serves them: {path: bytes}; the
    folders are made from the paths."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:bz2") as tar:
        folders = sorted({p.split("/")[0] for p in files})
        for d in folders:
            info = tarfile.TarInfo(d)
            info.type, info.mode = tarfile.DIRTYPE, 0o755
            tar.addfile(info)
        for path, data in files.items():
            info = tarfile.TarInfo(path)
            info.size, info.mode = len(data), 0o644
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def nemotron_archive(padding=0):
    top = NEMOTRON_160
    return tar_bz2({f"{top}/encoder.int8.onnx": b"enc" + _noise(padding), f"{top}/decoder.int8.onnx": b"dec",
                    f"{top}/joiner.int8.onnx": b"join", f"{top}/tokens.txt": b"<blk> 0\n"})


def whisper_archive(model, padding=0):
    top = f"sherpa-onnx-whisper-{model}"
    return tar_bz2({f"{top}/{model}-encoder.onnx": b"e" + _noise(padding), f"{top}/{model}-decoder.onnx": b"d",
                    f"{top}/{model}-tokens.txt": b"t"})


def catalog_row(song):
    """A song as the catalog's REST route answers it, from the form the core keeps it in."""
    duration = song.get("duration_s")
    return {"id": song.get("id"), "link": song.get("link"), "title": {"rendered": song.get("title")},
            "content": {"rendered": song.get("lyrics_html")},
            "meta": {"stream": song.get("url"), "duration": None if duration is None else duration * 1000}}


class Loopback:
    """An HTTP server on 127.0.0.1 serving `files` ({path: bytes, or a function of the query
    ({name: value}) giving (bytes, {header: value})}); anything else is 404. Every request's path,
    with its query, is kept in `requests`, and the bytes served so far in `served`."""

    def __init__(self, files=None):
        self.files = dict(files or {})
        self.requests = []
        self.served = 0
        owner = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                owner.requests.append(self.path)
                parts = urlsplit(self.path)
                body = owner.body(parts.path)
                headers = {"Content-Type": "application/octet-stream"}
                if callable(body):
                    body, extra = body({k: v[-1] for k, v in parse_qs(parts.query).items()})
                    headers.update(extra)
                if body is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                # In 1 MiB pieces, so a large body is not copied whole into the socket buffer.
                view = memoryview(body)
                for i in range(0, len(body), 1 << 20):
                    self.wfile.write(view[i:i + (1 << 20)])
                owner.served += len(body)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def body(self, path):
        """What `path` serves, or None for a 404; a subclass may make bodies on demand."""
        return self.files.get(path)

    def url(self, path=""):
        return f"http://127.0.0.1:{self.server.server_port}{path}"

    CATALOG = "/catalog/wp-json/wp/v2/station"

    def serve_catalog(self, songs, per_page):
        """Serves `songs` (in the form the core keeps them) at CATALOG, `per_page` rows a page with
        the page count in X-WP-TotalPages, as the catalog's site does; replaces what it served."""
        rows = [catalog_row(s) for s in songs]
        pages = max(1, -(-len(rows) // per_page))

        def answer(query):
            page = int(query.get("page", "1"))
            if not 1 <= page <= pages:
                return None, {}
            body = json.dumps(rows[(page - 1) * per_page:page * per_page]).encode()
            return body, {"Content-Type": "application/json", "X-WP-TotalPages": str(pages)}

        self.files[self.CATALOG] = answer

    def catalog_reads(self):
        """The pages of the catalog asked for so far, in order."""
        return [parse_qs(urlsplit(r).query).get("page", ["1"])[-1] for r in self.requests
                if urlsplit(r).path == self.CATALOG]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class SetupServices(Loopback):
    """Everything the first-run setup downloads: the two models (a few MB each, so progress
    reports flow), the video tool with its checksum list, and `tracks` backing tracks."""

    def __init__(self, tracks=3, model_mb=6):
        pad = model_mb << 20
        files = {
            f"/releases/{NEMOTRON_160}.tar.bz2": nemotron_archive(pad),
            "/releases/sherpa-onnx-whisper-base.en.tar.bz2": whisper_archive("base.en", pad),
            "/tool/yt-dlp_linux": FAKE_TOOL,
            "/tool/SHA2-256SUMS": f"{hashlib.sha256(FAKE_TOOL).hexdigest()}  yt-dlp_linux\n".encode(),
        }
        for i in range(tracks):
            files[f"/tracks/track-{i}.mp3"] = _noise(20000, seed=i + 1)
        super().__init__(files)
        self.track_count = tracks
        self.serve_catalog(self.catalog(), per_page=2)

    def services_json(self):
        return json.dumps({"speech_models_url": self.url("/releases/"), "ytdlp_url": self.url("/tool/yt-dlp_linux"),
                           "ytdlp_checksums_url": self.url("/tool/SHA2-256SUMS"), "ytdlp_asset": "yt-dlp_linux",
                           "song_catalog_url": self.url(self.CATALOG)})

    def catalog(self):
        """The catalog as the core keeps it: songs with lyrics and a track each, and one entry
        without lyrics; served two songs a page."""
        songs = [{"id": 100 + i, "title": f"Song {i} &amp; Praise", "url": self.url(f"/tracks/track-{i}.mp3"),
                  "duration_s": 180, "link": f"https://songs.test/{i}",
                  "lyrics_html": f"<p>[Verse 1]<br>Line one of song {i}<br>Line two</p><p>[Chorus]<br>Sing {i}</p>"}
                 for i in range(self.track_count)]
        songs[-1]["lyrics_html"] = ""
        return songs
