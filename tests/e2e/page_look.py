"""The Look page as the tests drive it: gradients, the backgrounds panel's tabs and tiles, the
sliders, the corner editor and the logo screen's picture pickers, the saved look in storage."""

import json

from console import Console
from harness import wait_until


class LookPage(Console):
    def open(self, page="look"):
        super().open(page)
        assert wait_until(lambda: self.by_testid("backgrounds-panel") is not None, 10), "no backgrounds panel"
        return self

    def click(self, testid):
        el = self.by_testid(testid)
        assert el is not None, f"no {testid}"
        el.click()

    def click_hidden(self, testid):
        """A control shown on hover (a tile's remove button): clicked as the keyboard reaches it."""
        ok = self.window().execute("const e = document.querySelector(`[data-testid=\"${arguments[0]}\"]`);"
                                   "if (!e) return false; e.focus(); e.click(); return true", testid)
        assert ok, f"no {testid}"

    def pressed(self, testid):
        el = self.by_testid(testid)
        return el is not None and el.attribute("aria-pressed") == "true"

    def tab(self, name):
        """A backgrounds tab by id ("photos", "motion", "my-photos", "my-motion"); its label."""
        self.click(f"bg-tab-{name}")
        return self.text(f"bg-tab-{name}")

    def tab_label(self, name):
        return self.text(f"bg-tab-{name}")

    def give_file(self, testid, path):
        """Hands a file to a picture picker's file field, as choosing it in the file chooser would."""
        el = self.by_testid(f"{testid}-file")
        assert el is not None, f"no file field {testid}"
        self.window().s._call("POST", f"/element/{el.id}/value", {"text": str(path)})

    def saved_look(self):
        text = self.window().execute("return localStorage.getItem('quelt-output-theme')")
        return json.loads(text) if text else None

    def own_tiles(self):
        return self.window().execute(
            "return [...document.querySelectorAll('[data-testid^=bg-own-]')].map(e => e.dataset.testid)"
            ".filter(t => !t.startsWith('bg-own-remove-') && t !== 'bg-own-add' && t !== 'bg-own-grid')")
