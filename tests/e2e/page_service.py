"""The Service page as the tests drive it: the order of service and its items, the selected item's
slides, the "Next" preview, the song list, the export and import menu, and the library the page
keeps in the data folder."""

import json

from console import Console
from harness import wait_until


class ServicePage(Console):
    def open(self, page="service"):
        super().open(page)
        assert wait_until(lambda: self.by_testid("order") or self.by_testid("no-service"), 10), \
            "the Service page shows neither an order of service nor the no-service card"
        return self

    def items(self):
        """The order of service as shown: (title, live) per item."""
        return self.window().execute(
            "return [...document.querySelectorAll('[data-testid=item]')].map(e => "
            "[e.querySelector('[data-testid=item-select] span.line-clamp-2').textContent, !!e.dataset.live])")

    def item(self, n):
        """The item button at 0-based position n."""
        found = self.window().s.find_all('[data-testid="item-select"]')
        return found[n] if n < len(found) else None

    def double_click_item(self, n):
        el = self.item(n)
        assert el is not None, f"no item {n}"
        self.window().execute("arguments[0].dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))", el.ref())

    def live_item(self):
        titles = [t for t, live in self.items() if live]
        return titles[0] if titles else None

    def thumbnails(self):
        return self.window().execute(
            "return [...document.querySelectorAll('[data-testid=thumbnail] > span')].map(e => e.textContent)")

    def next_label(self):
        return self.text("next-label")


    def menu(self, trigger, entry):
        """Opens a menu by its trigger's testid and chooses an entry by its testid, by keyboard."""
        t = self.by_testid(trigger)
        assert t is not None, f"no {trigger}"
        t.click()
        assert wait_until(lambda: self.by_testid(entry), 5), f"the menu {trigger} has no {entry}"
        self.by_testid(entry).click()

    def stored_library(self):
        path = self.app.profile.data / "library.json"
        try:
            return json.loads(path.read_text())
        except (OSError, ValueError):
            return None

    def notices(self, kind=None):
        return super().notices(kind)
