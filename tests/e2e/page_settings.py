"""The Settings page and the first-run setup dialog as the tests drive them: the speech model
list, Load and the model line, the online key block, the audio inputs, and the setup dialog's
items, ticks and states."""

from console import Console
from harness import wait_until


class SettingsPage(Console):
    def open(self, page="settings"):
        super().open(page)
        assert wait_until(lambda: self.by_testid("model-line") is not None, 10), "the Settings page shows no model line"
        return self

    # --- the speech model ----------------------------------------------------------------------

    def choose_model(self, model):
        self.by_testid(f"model-{model}").click()
        assert wait_until(lambda: self.window().execute(
            "return document.querySelector(`[data-testid=\"model-${arguments[0]}\"]`).checked", model), 5)

    def models(self):
        return self.window().execute(
            "return [...document.querySelectorAll('input[name=speech-model]')].map(e => e.value)")

    def load(self):
        self.by_testid("model-load").click()

    def model_line(self):
        return self.text("model-line") or ""

    def wait_line(self, start, timeout=30):
        """The model line once it begins with `start`, else the last one seen."""
        got = wait_until(lambda: self.model_line().startswith(start) and self.model_line(), timeout)
        return got or self.model_line()

    def stored(self, key):
        return self.window().execute("return localStorage.getItem(arguments[0])", key)

    # --- the online key ------------------------------------------------------------------------

    def key_state(self):
        """'saved', 'replacing' or 'entry' (None when the key block is not shown)."""
        return self.window().execute(
            "const e = document.querySelector('[data-testid=key-block]'); return e && e.dataset.state")

    def type_key(self, key):
        self.by_testid("key-input").send_keys(key)

    # --- the audio input -----------------------------------------------------------------------

    def audio_inputs(self):
        return self.window().execute(
            "return [...document.querySelectorAll('[data-testid=audio-input] option')].map(o => o.textContent)")

    def choose_input(self, name):
        self.window().execute(
            "const s = document.querySelector('[data-testid=audio-input]');"
            "const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;"
            "set.call(s, arguments[0]); s.dispatchEvent(new Event('change', {bubbles: true}))", name)


class SetupDialog(Console):
    """The first-run setup dialog, open over whichever page."""

    def is_open(self):
        return self.by_testid("setup-dialog") is not None

    def wait_open(self, timeout=15):
        return wait_until(self.is_open, timeout)

    def items(self):
        """Each item's id, tick, state and note, in order."""
        return self.window().execute("""
            return [...document.querySelectorAll('[data-testid=setup-dialog] li')].map(li => {
              const id = li.dataset.testid.replace('setup-', '');
              const note = li.querySelector('[data-testid^=setup-note]');
              return {id, ticked: li.querySelector('input').checked, state: li.dataset.state,
                      note: note ? note.textContent : ''};
            })""")

    def tick(self, item_id, on=True):
        box = self.by_testid(f"setup-tick-{item_id}")
        if box.property("checked") != on:
            box.click()

    def phase(self):
        return self.window().execute(
            "const d = document.querySelector('[data-testid=setup-dialog]'); return d && d.dataset.phase")

    def start(self):
        self.by_testid("setup-start").click()

    def wait_phase(self, phase, timeout=60):
        return wait_until(lambda: self.phase() == phase, timeout)

    def close(self):
        """Done, Skip or Close, whichever the dialog shows."""
        for testid in ("setup-done", "setup-skip"):
            b = self.by_testid(testid)
            if b is not None:
                b.click()
                break
        assert wait_until(lambda: not self.is_open(), 5), "the setup dialog did not close"
