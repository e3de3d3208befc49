"""The Media page as the tests drive it: folders and item cards, the room audio bar, the source
tabs, the catalog panel's rows, and the console's own dialogs."""

from console import Console
from harness import wait_until


class MediaPage(Console):
    def open(self, page="media"):
        super().open(page)
        assert wait_until(lambda: self.by_testid("media-items") is not None, 10), "no media items"
        return self

    def click(self, testid):
        el = self.by_testid(testid)
        assert el is not None, f"no {testid}"
        el.click()

    def cards(self):
        """(id, title) of the item cards shown, in order."""
        return self.window().execute(
            "return [...document.querySelectorAll('[data-testid=media-card]')]"
            ".map(e => [e.dataset.id, e.querySelector('[data-testid=media-card-title]').textContent])")

    def card_button(self, title, testid):
        """A button of the card with that title, clicked."""
        ok = self.window().execute(
            "const c = [...document.querySelectorAll('[data-testid=media-card]')]"
            ".find(e => e.querySelector('[data-testid=media-card-title]').textContent === arguments[0]);"
            "const b = c && c.querySelector(`[data-testid=\"${arguments[1]}\"]`); if (!b) return false; b.click(); return true",
            title, testid)
        assert ok, f"no {testid} on {title}"

    def source(self, name):
        self.click(f"media-source-{name}")

    def catalog_titles(self):
        return self.window().execute(
            "return [...document.querySelectorAll('[data-testid=catalog-title]')].map(e => e.textContent)")

    def dialog_text(self):
        return self.text("console-dialog-text")

    def answer(self, yes):
        self.click("console-dialog-yes" if yes else "console-dialog-no")

    def focused(self):
        """The data-testid of the element with the keyboard focus."""
        return self.window().execute("const e = document.activeElement; return e && e.dataset.testid || null")

    def notices(self):
        return self.window().execute("return [...document.querySelectorAll('[data-sonner-toast]')].map(e => e.textContent)")

    def room(self):
        """The room player's element state as the page has it."""
        return self.window().execute(
            "const bar = document.querySelector('[data-testid=room-audio-bar]');"
            "const vol = document.querySelector('[data-testid=room-audio-volume]');"
            "return {bar: !!bar, title: bar ? bar.querySelector('[data-testid=room-audio-title]').textContent : null,"
            " volume: vol ? Number(vol.value) : null, stored: localStorage.getItem('orvane-audio-volume')}")
