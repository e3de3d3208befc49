"""A small WebDriver client for driving the real program under Xvfb: starts WebKitWebDriver on a
free loopback port, opens a session whose browser is our own program (started with --automation
and the test variable), and speaks the W3C WebDriver HTTP protocol with python3-requests."""

import os
import socket
import subprocess
import time

import requests

from procs import stop


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


KEYS = {"Enter": "\ue007", "Escape": "\ue00c", "ArrowLeft": "\ue012", "ArrowRight": "\ue014", "PageUp": "\ue00e",
        "PageDown": "\ue00f", "Tab": "\ue004", "Shift": "\ue008", "Space": "\ue00d"}


# How the protocol names an element in what it sends and receives.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(RuntimeError):
    pass


class Element:
    """An element of the current page, as WebDriver knows it: clicked as a pointer would click it
    (scrolled into view, refused when something covers it). Scripts take it as an argument."""

    def __init__(self, session, ref):
        self.s, self.id = session, ref[ELEMENT] if isinstance(ref, dict) else ref

    def ref(self):
        return {ELEMENT: self.id}

    def click(self, covered_for=2.0):
        """A control covered for a moment (a notice sliding away over it) is clicked once it is
        free, as an operator would click again; one still covered after covered_for seconds fails."""
        deadline = time.monotonic() + covered_for
        while True:
            try:
                self.s._call("POST", f"/element/{self.id}/click", {})
                return
            except WebDriverError as e:
                if "element click intercepted" not in str(e) or time.monotonic() > deadline:
                    raise
            time.sleep(0.1)

    def attribute(self, name):
        return self.s._call("GET", f"/element/{self.id}/attribute/{name}")

    def property(self, name):
        return self.s._call("GET", f"/element/{self.id}/property/{name}")

    def send_keys(self, text):
        """Types text into the element as a keyboard would; for a file input, picks that file."""
        self.s._call("POST", f"/element/{self.id}/value", {"text": text})


class Session:
    def __init__(self, program, env=None, log_path=None, timeout=60):
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.log = open(log_path, "wb") if log_path else subprocess.DEVNULL
        driver_env = dict(os.environ if env is None else env)
        driver_env["ORVANE_TEST_AUTOMATION"] = "1"
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            env=driver_env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while True:
            try:
                requests.get(self.base + "/status", timeout=2)
                break
            except requests.ConnectionError:
                if time.time() > deadline or self.driver.poll() is not None:
                    raise WebDriverError("WebKitWebDriver did not start")
                time.sleep(0.1)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": ["--automation"]}}}}
        r = requests.post(self.base + "/session", json=caps, timeout=timeout)
        value = r.json().get("value", {})
        if r.status_code != 200:
            stop(self.driver)
            raise WebDriverError(f"session not created: {value}")
        self.id = value["sessionId"]
        self.capabilities = value.get("capabilities", {})
        self.url = f"{self.base}/session/{self.id}"

    def _call(self, method, path, body=None, timeout=60):
        r = requests.request(method, self.url + path, json=body, timeout=timeout)
        value = r.json().get("value")
        if r.status_code != 200:
            raise WebDriverError(f"{method} {path}: {value}")
        return value

    def execute(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=timeout + 5)

    def keys(self, *names):
        """Presses and releases each key in turn, as a keyboard would, into the focused page
        ("b", "Enter": "\ue007", "Escape": "\ue00c")."""
        steps = []
        for k in names:
            k = KEYS.get(k, k)
            steps += [{"type": "keyDown", "value": k}, {"type": "keyUp", "value": k}]
        self._call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": steps}]})
        self._call("DELETE", "/actions")

    def find_all(self, css):
        """The elements of the current page that match a CSS selector, in document order.

        The driver matches in the page, then makes a handle for each match in a second step; an
        element the page removes in between (a dialog closing under React) fails the whole call
        as a stale reference. Nothing was wrong with the question, so it is asked again."""
        body = {"using": "css selector", "value": css}
        for attempt in range(5):
            try:
                return [Element(self, ref) for ref in self._call("POST", "/elements", body)]
            except WebDriverError as e:
                if "stale element reference" not in str(e) or attempt == 4:
                    raise
                time.sleep(0.05)

    def set_script_timeout(self, ms):
        self._call("POST", "/timeouts", {"script": ms})

    def handles(self):
        return self._call("GET", "/window/handles")

    def switch_to(self, handle):
        self._call("POST", "/window", {"handle": handle})

    def current_url(self):
        return self._call("GET", "/url")

    def navigate(self, url):
        self._call("POST", "/url", {"url": url})

    def screenshot_png(self):
        import base64
        return base64.b64decode(self._call("GET", "/screenshot"))

    def close(self):
        try:
            requests.delete(self.url, timeout=20)
        except Exception:
            pass
        stop(self.driver)
        if self.log is not subprocess.DEVNULL:
            self.log.close()
