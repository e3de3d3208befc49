"""The Live page as the tests drive it: a preacher played through the speech engines' events, the
detected verses waiting under Hold, the Find a verse box typed into, the chips of the verses shown,
and the preview."""

import time

from console import Console
from harness import wait_until


class LivePage(Console):
    def open(self, page="live"):
        super().open(page)
        assert wait_until(lambda: self.by_testid("detected") is not None, 10), "the Live page shows no detected list"
        return self

    def come_back(self, via="service"):
        """Another page's tab clicked, then the Live tab: the Live page comes up afresh, as the
        operator finds it after a page switch (the Live tab keeps the focus from its click)."""
        Console.open(self, via)
        return self.open()

    def speak(self, text, gap=0.12):
        """One utterance as the local segmented engine sends it: partials of its first half and of
        the whole, then the final text. Returns the time the final was sent."""
        seg = self.new_segment()
        words = text.split()
        for n in (len(words) // 2, len(words)):
            self.emit_transcript(" ".join(words[:n]), seg)
            time.sleep(gap)
        self.emit_transcript(text, seg, final=True)
        sent = time.time()
        time.sleep(gap)
        return sent

    def find(self, text, enter=True):
        """Types text into the Find a verse box as a keyboard does, over what it held (End and a
        Backspace for each character first), and Enter straight after it in the same burst of keys
        (a fast typist, or a paste then Enter): nothing waits for the list."""
        box = self.by_testid("find-verse")
        assert box is not None, "no Find a verse box"
        held = len(box.property("value") or "")
        box.send_keys("\ue010" + "\ue003" * held + text + ("\ue007" if enter else ""))

    def found(self):
        """The labels listed under the Find a verse box, first first."""
        return self.window().execute("return [...document.querySelectorAll('[data-testid=find-results] "
                                     "[data-label]')].map(e => e.dataset.label)")

    def detected(self):
        """The labels of the detected verses waiting to be shown, in order."""
        return self.window().execute(
            "return [...document.querySelectorAll('[data-testid=detected] [data-label]')].map(e => e.dataset.label)")

    def shown(self):
        """The text of the chips of the verses shown so far."""
        return self.text("shown")

    def preview(self):
        """The text of the slide in the preview of the projector."""
        return self.text("projector-preview") or ""
