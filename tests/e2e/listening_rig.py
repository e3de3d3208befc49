"""A program set up to listen for real, as the sermon-notes tests and the live benchmark need it:
a private PulseAudio server whose null sink "mic" plays generated speech (its monitor is the
default input), a tiny generated Whisper-shaped model in the data folder under the console's
default model id, a real Secret Service (gnome-keyring on the profile's own session bus,
unlocked by a throwaway password) for the language-model key, and a language-model stand-in: an
OpenAI-compatible HTTP server on 127.0.0.1 that records every request and answers what `reply`
gives for it."""

import http.server
import json
import shutil
import subprocess
import threading
import time
from pathlib import Path

from harness import wait_until

ROOT = Path(__file__).resolve().parents[2]
MODEL = "base.en"  # the console's default model on Linux: a tiny generated one stands in
TOOLS = ("pulseaudio", "paplay", "pactl", "espeak-ng", "gnome-keyring-daemon")


class ModelServer:
    """Chat completions on loopback. `reply(system, user)` gives the reply text; `delay` seconds
    pass before each answer (a slow model keeps a request running)."""

    def __init__(self, reply, delay=0.0):
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))) or b"{}")
                record = {"path": self.path, "headers": dict(self.headers), "body": body, "at": time.time()}
                server.requests.append(record)
                msgs = body.get("messages", [])
                text = reply(msgs[0]["content"] if msgs else "", msgs[-1]["content"] if msgs else "")
                time.sleep(delay)
                out = json.dumps({"choices": [{"message": {"role": "assistant", "content": text}}]}).encode()
                try:
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(out)))
                    self.end_headers()
                    self.wfile.write(out)
                except OSError:
                    pass  # the client gave up waiting (its time limit)
                record["end"] = time.time()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        # A request still held when the test ends is not waited for.
        self.httpd.daemon_threads = True
        self.httpd.block_on_close = False
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def asked(self, predicate):
        return [r for r in list(self.requests) if predicate(r)]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def missing_tools():
    return [t for t in TOOLS if not shutil.which(t)]


def _export_printed(env, text):
    for line in text.splitlines():
        if "=" in line and line.split("=", 1)[0].isidentifier():
            k, v = line.split("=", 1)
            env[k] = v


class ListeningRig:
    """Sets up profile.env (before the program starts) and the profile's data folder."""

    def __init__(self, profile):
        self.profile = profile
        env = self.env = profile.env
        runtime = Path(profile.root) / "run"
        runtime.mkdir(mode=0o700)
        env.update(XDG_RUNTIME_DIR=str(runtime), PULSE_RUNTIME_PATH=str(runtime / "pulse"), HOME=str(profile.root))
        login = subprocess.run(["gnome-keyring-daemon", "--login", "--components=secrets"], input=b"orvane-test",
                               env=env, capture_output=True, timeout=30)
        _export_printed(env, login.stdout.decode())
        started = subprocess.run(["gnome-keyring-daemon", "--start", "--components=secrets"], env=env,
                                 capture_output=True, timeout=30)
        _export_printed(env, started.stdout.decode())
        subprocess.run(["pulseaudio", "-D", "--exit-idle-time=-1", "--disallow-exit", "-n",
                        "--load=module-null-sink sink_name=mic", "--load=module-native-protocol-unix"],
                       env=env, check=True, timeout=30, stderr=subprocess.DEVNULL)
        assert wait_until(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0, 10)
        subprocess.run(["pactl", "set-default-source", "mic.monitor"], env=env, check=False, timeout=10)
        speech = Path(profile.root) / "speech.wav"
        subprocess.run(["espeak-ng", "-w", str(speech), "John chapter three verse sixteen"], check=True, timeout=30)
        self.playing = threading.Event()
        self.playing.set()

        def play():
            while self.playing.is_set():
                subprocess.run(["paplay", "-d", "mic", str(speech)], env=env, timeout=30, check=False)
                time.sleep(1.0)

        self.player = threading.Thread(target=play, daemon=True)
        self.player.start()
        self.model_dir = Path(profile.data) / "models" / MODEL
        self.model_dir.mkdir(parents=True)
        subprocess.run(["/usr/bin/python3", str(ROOT / "tests" / "listening" / "engines" / "data" /
                                                "make_tiny_whisper.py"), str(self.model_dir)],
                       check=True, timeout=120, stdout=subprocess.DEVNULL)

    def close(self):
        self.playing.clear()
        self.player.join(timeout=10)
        subprocess.run(["pulseaudio", "--kill"], env=self.env, check=False, timeout=10)
