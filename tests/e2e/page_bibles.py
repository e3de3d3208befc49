"""The Bibles page and the translation details dialog as the tests drive them: the import through
the native file chooser, the installed translations with their badges, and the dialog's fields."""

from console import Console
from harness import wait_until


class BiblesPage(Console):
    def open(self, page="bibles"):
        super().open(page)
        assert wait_until(lambda: self.by_testid("translations") is not None, 10), "the Bibles page shows no list"
        return self

    def count(self):
        return self.text("translation-count")

    def rows(self):
        """Each installed translation's id and text, in the page's order."""
        return self.window().execute(
            "return [...document.querySelectorAll('[data-testid=translations] li')]"
            ".map(li => ({id: li.dataset.id, text: li.textContent}))")

    def import_file(self, path):
        """Presses the import button with the native file chooser's answer queued: the file's path,
        which the core reads."""
        self.queue_dialog([str(path)])
        self.by_testid("import-translation").click()

    def notices(self):
        """The texts of the notices on screen."""
        return self.window().execute(
            "return [...document.querySelectorAll('[data-sonner-toast]')].map(e => e.textContent)")

    def edit(self, translation_id):
        button = self.by_testid(f"edit-{translation_id}")
        # Away from the notices in the bottom right corner, which may cover the last row.
        self.window().execute("arguments[0].scrollIntoView({block: 'center'})", button.ref())
        button.click()
        assert wait_until(lambda: self.by_testid("translation-details") is not None, 5), "no details dialog"

    def details_open(self):
        return self.by_testid("translation-details") is not None

    def set_field(self, name, value):
        """One of abbrev, name, edition, copyright, typed over."""
        field = self.by_testid(f"details-{name}")
        # Control+A, Backspace, then the text: what an operator types over a field.
        field.send_keys("\ue009a\ue009\ue003" + value)

    def save(self):
        self.by_testid("details-save").click()

    def remove(self):
        self.by_testid("details-remove").click()
