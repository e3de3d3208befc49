"""The sermon notes as the tests drive them: the "Sermon notes" panel of the Live page (the AI
summary or the local notes, Copy notes, Summary now, Update now, the summary's verse buttons),
the "Same service, or a new one?" question, and the AI settings panel on the Settings page."""

from console import Console
from harness import wait_until
from page_live import LivePage

# Sets a React-controlled input as typing would: the value through the element's own setter, then
# the input event React listens for.
SET_INPUT = """
const [testid, value] = arguments;
const el = document.querySelector(`[data-testid="${testid}"]`);
const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', {bubbles: true}));
"""

TAB = "\ue004"


class NotesPage(LivePage):
    def open(self, page="live"):
        return LivePage.open(self, page) if page == "live" else Console.open(self, page)

    # --- the keyboard -------------------------------------------------------------------------

    def focused_testid(self):
        return self.window().execute("const e = document.activeElement; return e && e.dataset && e.dataset.testid")

    def tab_to(self, testid, limit=200):
        """Moves the focus with Tab until the control with that testid has it (proof that the
        keyboard reaches it); returns the number of presses."""
        seen = []
        for n in range(1, limit + 1):
            self.window().s.keys(TAB)
            seen.append(self.focused_testid())
            if seen[-1] == testid:
                return n
        raise AssertionError(f"Tab never reached {testid}; it went {seen[:40]}")

    def activate(self, testid):
        """Reaches a control with Tab from the top of the page and presses it with the space bar.
        (From the page's last control Tab goes to the notices and back, never round to the top,
        so the walk starts at the first tab.)"""
        self.window().execute("document.querySelector('[data-testid=tab-live]').focus()")
        if self.focused_testid() != testid:
            self.tab_to(testid)
        self.window().s.keys(" ")

    # --- the AI settings panel ------------------------------------------------------------------

    def set_field(self, testid, value):
        self.window().execute(SET_INPUT, testid, value)

    def set_ai(self, enabled, address, model, key=None):
        box = self.by_testid("ai-enabled")
        checked = self.window().execute("return document.querySelector('[data-testid=ai-enabled]').checked")
        if bool(checked) != enabled:
            box.click()
        self.set_field("ai-protocol", "openai")
        self.set_field("ai-address", address)
        self.set_field("ai-model", model)
        if key is not None:
            self.set_field("ai-key", key)

    # --- the Sermon notes panel ------------------------------------------------------------------

    def notes_text(self):
        return self.text("sermon-notes") or ""

    def ai_points(self):
        return self.window().execute(
            "return [...document.querySelectorAll('[data-testid=ai-points] > li')].map(e => e.textContent)")

    def ai_verses(self):
        return self.window().execute(
            "return [...document.querySelectorAll('[data-testid=ai-verse]')].map(e => e.dataset.label)")

    def click_ai_verse(self, label):
        for el in self.window().s.find_all("[data-testid=ai-verse]"):
            if el.attribute("data-label") == label:
                el.click()
                return
        raise AssertionError(f"no verse button {label}")

    def watch_status(self):
        """From now on every text the status line shows is kept (the newest text wins the line,
        and the core's own listening notes may follow ours at once)."""
        self.window().execute("""
            window.__statuses = [];
            const el = document.querySelector('[data-testid=status-line]');
            new MutationObserver(() => window.__statuses.push(el.textContent))
              .observe(el, {childList: true, characterData: true, subtree: true});""")

    def statuses(self):
        return self.window().execute("return window.__statuses || []") or []

    def wait_status(self, text, timeout=20):
        got = wait_until(lambda: text in (self.status() or "") or any(text in s for s in self.statuses()), timeout)
        assert got, f"the status line never read {text!r}; it read {self.statuses()!r}"

    def notices(self):
        return self.window().execute(
            "return [...document.querySelectorAll('[data-sonner-toast]')].map(e => e.textContent)")

    def wait_notice(self, text, timeout=20):
        got = wait_until(lambda: any(text in n for n in self.notices()), timeout)
        assert got, f"no notice with {text!r}; notices: {self.notices()}"

    def click_notice_action(self, text, action):
        clicked = self.window().execute("""
            const [text, action] = arguments;
            for (const t of document.querySelectorAll('[data-sonner-toast]'))
              if (t.textContent.includes(text))
                for (const b of t.querySelectorAll('button'))
                  if (b.textContent === action) { b.click(); return true; }
            return false;""", text, action)
        assert clicked, f"no {action!r} on a notice with {text!r}: {self.notices()}"

    def dialog_text(self):
        return self.text("continue-dialog")
