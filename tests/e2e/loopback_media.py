"""Online services stood in for on loopback for the Look and Media tests: an HTTPS server with a
certificate made by openssl for 127.0.0.1, serving files from a folder (with byte ranges, so media players can seek), and the
program's settings that point it and its web views there."""

import http.server
import json
import os
import ssl
import subprocess
import threading
from pathlib import Path


def make_certificate(folder):
    """A self-signed certificate for 127.0.0.1 (cert.pem, key.pem in folder)."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    cert, key = folder / "cert.pem", folder / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True)
    return cert, key


class _Handler(http.server.SimpleHTTPRequestHandler):
    # The system's table names .ts a translation file; players need the stream types.
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".ts": "video/mp2t",
                      ".m3u8": "application/vnd.apple.mpegurl", ".m4a": "audio/mp4", ".mp4": "video/mp4"}

    def log_message(self, *a):
        pass

    def end_headers(self):
        self.send_header("Access-Control-Allow-Origin", "*")
        super().end_headers()

    def do_GET(self):
        self.server.hits.append(self.path)
        if self.path.split("?")[0] in self.server.refused:
            self.send_error(403)
            return
        rng = self.headers.get("Range")
        path = Path(self.translate_path(self.path))
        if rng and path.is_file() and rng.startswith("bytes="):
            size = path.stat().st_size
            first, _, last = rng[6:].partition("-")
            first = int(first or 0)
            last = min(int(last) if last else size - 1, size - 1)
            with open(path, "rb") as f:
                f.seek(first)
                body = f.read(last - first + 1)
            self.send_response(206)
            self.send_header("Content-Type", self.guess_type(str(path)))
            self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Accept-Ranges", "bytes")
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()


class HttpsFolder:
    """Serves `root` over HTTPS on 127.0.0.1 at a free port. hits lists the paths asked for;
    paths in refused answer 403."""

    def __init__(self, root, cert, key):
        handler = lambda *a, **k: _Handler(*a, directory=str(root), **k)  # noqa: E731
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.httpd.hits = []
        self.httpd.refused = set()
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(str(cert), str(key))
        self.httpd.socket = ctx.wrap_socket(self.httpd.socket, server_side=True)
        self.host = f"127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @property
    def hits(self):
        return self.httpd.hits

    def refuse(self, path):
        self.httpd.refused.add(path)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def stock_rows(host, photos=2, videos=1):
    """Catalog rows made for the tests (marked "fixture"), on the loopback stock host."""
    rows = []
    for kind, count in (("image", photos), ("video", videos)):
        for n in range(1, count + 1):
            num = 1000 + n
            name = f"pexels-{'photo' if kind == 'image' else 'video'}-{num}"
            path = f"/photos/{num}/{name}.jpeg" if kind == "image" else f"/video-files/{num}/{name}.mp4"
            rows.append({
                "id": name, "kind": kind, "title": f"Fixture {kind} {n}", "creator": f"Fixture creator {n}",
                "creatorUrl": f"https://{host}/creator/{n}", "sourceUrl": f"https://{host}/{kind}/{n}",
                "downloadUrl": f"https://{host}{path}" + ("?auto=compress&cs=tinysrgb&w=1920&h=1080&fit=crop"
                                                          if kind == "image" else ""),
                "license": "Pexels License", "licenseUrl": "https://www.pexels.com/license/",
                "thumbUrl": (f"https://{host}{path}?auto=compress&cs=tinysrgb&w=400&h=225&fit=crop" if kind == "image"
                             else f"https://{host}/videos/{num}/still.jpeg?w=400"),
                "fixture": True,
            })
    return rows


def point_profile(profile, services, pages_dir=None, cert=None):
    """Writes services.json into the profile's data folder and the test-only variables into its
    environment (a folder of page files served in place of the built-in ones; a certificate the
    web views accept for 127.0.0.1)."""
    profile.data.mkdir(parents=True, exist_ok=True)
    (profile.data / "services.json").write_text(json.dumps(services))
    if pages_dir:
        profile.env["ORVANE_TEST_PAGES_DIR"] = str(pages_dir)
    if cert:
        profile.env["ORVANE_TEST_TLS_CERT"] = str(cert)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *args], check=True, timeout=120)


def solid_picture(path, colour, size="1920x1080"):
    ffmpeg("-f", "lavfi", "-i", f"color=c={colour}:s={size}", "-frames:v", "1", str(path))
    return path


def noisy_picture(path, size="4000x3000"):
    """The worst case for PNG size: noise that does not compress."""
    ffmpeg("-f", "lavfi", "-i", f"nullsrc=s={size},geq=random(1)*255:128:128", "-frames:v", "1", str(path))
    return path


def environment_has(*tools):
    return all(any(os.access(os.path.join(d, t), os.X_OK) for d in os.environ.get("PATH", "").split(os.pathsep))
               for t in tools)
