"""The real embedding worker in the real program's page, against a model host on 127.0.0.1 that
logs every request: a host without the model fails each request with the library's own text and
the next request tries to load again; a tiny model of the real one's shape (tiny_model.py) loads,
is pooled and scaled; the ONNX Runtime's wasm comes from our page scheme, never from elsewhere."""

import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import numpy as np
import pytest

import tiny_model
from harness import wait_until

REPO = "test/tiny-bert"


class ModelHost:
    def __init__(self):
        self.requests = []
        self.serving = False
        files = {f"/{REPO}/resolve/main/{k}": v for k, v in tiny_model.files().items()}
        host = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                host.requests.append(self.path)
                body = files.get(self.path) if host.serving else None
                self.send_response(200 if body is not None else 404)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Type", "application/octet-stream")
                body = body if body is not None else b"not found"
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture(scope="module")
def host():
    h = ModelHost()
    yield h
    h.close()


EMBED = """
const [url, requests, done] = arguments;
const w = new Worker(url, { type: 'module' });
const answers = [];
w.onerror = (e) => done({ failed: 'the worker did not start: ' + (e.message || e) });
w.onmessage = (e) => {
  answers.push(e.data);
  if (answers.length === requests.filter((r) => r.cmd === 'embed').length) { w.terminate(); done(answers); }
};
for (const r of requests) w.postMessage(r);
"""


def worker_url(program, host):
    pages = Path(program).resolve().parent.parent / "pages" / "assets"
    name = next(pages.glob("embed-worker-*.js")).name
    return f"/assets/{name}#host={host.url}&model={REPO}"


def embed(app, url, requests):
    got = app.s.execute_async(EMBED, url, requests)
    assert isinstance(got, list), got
    return got


def test_a_missing_model_fails_each_request_and_the_next_one_loads_again(app, program, host):
    url = worker_url(program, host)
    answers = embed(app, url, [{"cmd": "other", "id": 9, "text": "x"},
                               {"cmd": "embed", "id": 1, "text": "god so loved the world"}])
    assert [a["id"] for a in answers] == [1], answers
    assert "error" in answers[0] and "vec" not in answers[0], answers
    first = len(host.requests)
    assert first > 0 and all(p.startswith(f"/{REPO}/resolve/main/") for p in host.requests), host.requests
    assert any(p.endswith(".json") for p in host.requests)
    # A second request on the same worker asks the host again.
    answers = embed(app, url, [{"cmd": "embed", "id": 2, "text": "hope"}])
    assert "error" in answers[0], answers
    assert "config.json" in answers[0]["error"] or "locate" in answers[0]["error"], answers[0]["error"]


def test_a_tiny_model_of_the_right_shape_loads_pools_and_scales(app, program, host):
    host.serving = True
    host.requests.clear()
    text = "god so loved the world"
    answers = embed(app, worker_url(program, host), [{"cmd": "embed", "id": 1, "text": text},
                                                     {"cmd": "embed", "id": 2, "text": "faith hope and love"}])
    assert sorted(a["id"] for a in answers) == [1, 2], answers
    by_id = {a["id"]: a for a in answers}
    assert "vec" in by_id[1], by_id[1]
    vec = np.array(by_id[1]["vec"], dtype=np.float64)
    assert vec.shape == (384,)
    assert abs(np.linalg.norm(vec) - 1) < 1e-4
    assert float(vec @ tiny_model.expected(text)) > 0.9999
    # Two requests during one load shared it: each model file was fetched once.
    model_files = [p for p in host.requests if p.endswith(".onnx")]
    assert len(model_files) == 1, host.requests
    assert all(p.startswith(f"/{REPO}/resolve/main/") for p in host.requests), host.requests
    # The runtime's wasm came from the program's own page data.
    assert wait_until(lambda: "orvane-pages/ort/ort-wasm-simd-threaded.jsep.wasm" in app.profile.log_text(), 5), \
        app.profile.log_text()[-2000:]
