"""The program as it ships, without a verse index: Settings names the tool that builds one, and
references still reach the screen."""

from console import Console
from harness import App, Profile, wait_until
from page_live import LivePage
from test_live import Output
from test_voice import say, titles


def test_without_the_folder_the_index_is_missing_and_references_still_show(program, shots):
    profile = Profile()
    app = App(program, profile, shots / "webdriver-test_voice-plain.log", shots / "console-at-start-plain.png")
    try:
        page = LivePage(app).open()
        out = Output(app)
        say(page, "turn with me to Romans 8:28", partials=False)
        assert titles(out.new(1)) == [("verse", "Romans 8:28")]
        Console.open(page, "settings")
        want = " · quote matching: index missing — run tools/verse-index/build.mjs"
        assert wait_until(lambda: (page.text("model-line") or "").endswith(want), 5), page.text("model-line")
        app.execute("document.querySelector('[data-testid=model-line]').scrollIntoView({block: 'center'})")
        app.shot("console", shots / "voice-quote-status-missing.png")
    finally:
        app.close()
        profile.close()
