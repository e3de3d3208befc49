"""The projector menu in the console's header as the tests drive it: the button's label, the
items it lists when opened, and choosing one."""

from console import Console
from harness import wait_until


class ProjectorMenu(Console):
    def label(self):
        return (self.text("projector-state") or "").strip()

    def open_menu(self):
        """Opens the menu (which lists the displays as it opens) and returns its items' texts."""
        if self.by_testid("projector-menu") is None:
            self.by_testid("projector-state").click()
        assert wait_until(lambda: self.by_testid("projector-menu") is not None, 5), "the projector menu did not open"
        return self.items()

    def items(self):
        return self.window().execute(
            "return [...document.querySelectorAll('[data-testid=projector-menu] [role=menuitem]')]"
            ".map(e => e.textContent)")

    def wait_items(self, check, timeout=5):
        return wait_until(lambda: check(self.items()) and self.items(), timeout) or self.items()

    def choose(self, item_id):
        self.by_testid(f"projector-{item_id}").click()
        assert wait_until(lambda: self.by_testid("projector-menu") is None, 5), "the menu stayed open"
