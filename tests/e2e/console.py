"""The console window as the tests drive it: the header's page tabs, the status line, keys pressed
as a keyboard presses them, any control by its data-testid, the test-only events that play the
speech engines, and the answers queued for the native file dialogs. Each page's own readers live
in a page object of its own beside this one (page_live.py, ...), built on Console.

The pages name what the tests drive with data-testid: the tabs "tab-<page>", each page's root
"page-<page>", and the controls ("status-line", "listen", "projector-preview", "blackout", ...)."""

import itertools

from harness import wait_until

# The pages by id, with the label of their tab.
PAGES = {"live": "Live", "service": "Service", "media": "Media", "look": "Look", "bibles": "Bibles",
         "settings": "Settings"}



class Console:
    """The console window of a running program (harness.App). Every call switches to it first."""

    # Utterance numbers for the engines' events: unique across a test run, as an engine's are
    # within one listening session.
    _segments = itertools.count(16000, 16000)

    def __init__(self, app):
        self.app = app

    def window(self):
        self.app.switch("console")
        return self.app

    def by_testid(self, testid):
        """The element with that data-testid (the first, if several), or None."""
        found = self.window().s.find_all(f'[data-testid="{testid}"]')
        return found[0] if found else None

    def text(self, testid):
        """The text of the element with that data-testid (its textContent), or None."""
        return self.window().execute("const e = document.querySelector(`[data-testid=\"${arguments[0]}\"]`);"
                                     "return e && e.textContent", testid)

    def open(self, page):
        """Shows a page by clicking its tab in the header; returns once the tab is the selected one
        and the page is drawn."""
        assert page in PAGES, f"no page {page}"
        tab = self.by_testid(f"tab-{page}")
        assert tab is not None, f"no tab for the {page} page"
        tab.click()
        assert wait_until(lambda: tab.attribute("aria-selected") == "true", 5), f"the {page} tab is not selected"
        assert wait_until(lambda: self.by_testid(f"page-{page}"), 5), f"the {page} page is not drawn"
        return self

    def status(self):
        return self.text("status-line")

    def notices(self, kind=None):
        """The texts of the notices shown (sonner's toasts), only those of one type when kind is
        given ("warning", "error", ...)."""
        sel = "[data-sonner-toast]" + (f"[data-type={kind}]" if kind else "")
        return self.window().execute("return [...document.querySelectorAll(arguments[0])].map(e => e.textContent)", sel)

    def dismiss_notices(self):
        """Closes every notice shown (their close buttons) and waits until they are gone."""
        self.window().execute("document.querySelectorAll('[data-sonner-toast] [data-close-button]')"
                              ".forEach(b => b.click())")
        assert wait_until(lambda: not self.notices(), 5), self.notices()

    def press(self, *keys):
        """Keys pressed in the console with nothing focused (the Find a verse box has the focus at
        start and would keep letters), through WebDriver's key actions as a keyboard sends them:
        "b", "Enter", "Escape", "ArrowLeft", "ArrowRight"."""
        app = self.window()
        app.execute("document.activeElement && document.activeElement.blur()")
        app.s.keys(*keys)

    def press_in_place(self, *keys):
        """Keys pressed wherever the focus is now (a tab just clicked keeps it), as a keyboard sends
        them."""
        self.window().s.keys(*keys)

    def focused(self):
        """The data-testid of the element that has the keyboard focus, or None."""
        return self.window().execute("const e = document.activeElement; return e && e.dataset ? "
                                     "e.dataset.testid || null : null")

    def emit(self, event, payload):
        """An event sent to every page as if the core had sent it (the automation-only test.emit)."""
        r = self.window().invoke("test.emit", {"event": event, "payload": payload})
        assert r.get("ok"), r

    def emit_transcript(self, text, seg, final=False, ms=None):
        """What a speech engine sends for utterance seg: a "transcript-partial" of the words heard
        so far, or the utterance's final "transcript"."""
        payload = {"text": text, "ms": ms if ms is not None else (120 if final else 30), "seg": seg}
        self.emit("transcript" if final else "transcript-partial", payload)

    def new_segment(self):
        return next(Console._segments)

    def queue_dialog(self, answers):
        """What the next native file dialogs answer, in order (automation only): each answer is
        what "dialog.open" or "dialog.save" would give back, a path, a list of paths or None for
        a cancelled dialog."""
        r = self.window().invoke("test.dialog_answers", {"answers": list(answers)})
        assert r.get("ok"), r
        return r.get("value")
