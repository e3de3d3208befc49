"""Sermon notes, the live AI summary and the recording flow, in the real program.

The program listens to a private PulseAudio server on which speech plays (a tiny generated
Whisper-shaped model answers "hello world" for each utterance), keeps its language-model key in
a real Secret Service (gnome-keyring on the profile's own session bus), and talks to a
language-model stand-in: an OpenAI-compatible HTTP server on 127.0.0.1 that records every
request and answers scripted replies. The preacher's lines are played as the engines' events.
"""

import json
import shutil
import subprocess
from pathlib import Path

import pytest

from harness import App, wait_until
from listening_rig import ListeningRig, ModelServer, missing_tools
from page_notes import NotesPage

KEY = "sk-orvane-e2e-Lm2Vb8Nc"

LIVE_REPLY = {
    "title": "Living Hope",
    "big_idea": "Hope in Christ is alive and holds.",
    "points": [
        {"point": "Hope is alive", "detail": "God gave his Son.", "verses": ["John 3:16"]},
        {"point": "Hope holds", "detail": "All things work together.", "verses": ["romans 8:28", "John 3:17"]},
    ],
}
FINAL_REPLY = {
    "title": "Final Hope",
    "big_idea": "Hope holds to the end.",
    "points": [{"point": "Hope is alive", "detail": "", "verses": ["John 3:16"]}],
}


def reply(system, user):
    if system == "You check that a connection works.":
        return "OK"
    if "The service has ended." in user:
        return "Here is the final summary:\n" + json.dumps(FINAL_REPLY)
    return "```json\n" + json.dumps(LIVE_REPLY) + "\n```"


@pytest.fixture(scope="module")
def world(profile, program, shots):
    missing = missing_tools() + ([] if shutil.which("xclip") else ["xclip"])
    if missing:
        pytest.fail(f"{', '.join(missing)} not installed (scripts/setup installs them)")
    rig = ListeningRig(profile)
    server = ModelServer(reply)
    app = App(program, profile, shots / "webdriver-notes.log", shots / "console-at-start-notes.png")
    yield {"app": app, "server": server, "env": rig.env, "model_dir": rig.model_dir, "shots": shots,
           "profile": profile}
    app.close()
    server.close()
    rig.close()


def shot(world, name):
    s = world["app"].shot("console", world["shots"] / f"notes-{name}.png")
    assert s.ok, f"no picture of the console for {name}"
    return s


def clipboard(env):
    r = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env, capture_output=True, timeout=10)
    return r.stdout.decode("utf-8", "replace")


def test_a_start_with_a_missing_model_shows_its_error_and_keeps_the_notes(world):
    p = NotesPage(world["app"]).open()
    p.watch_status()
    p.speak("the title of my sermon is Kept Through the Storm")
    assert wait_until(lambda: "Kept Through the Storm" in p.notes_text(), 10), p.notes_text()
    hidden = world["model_dir"].with_name("hidden")
    world["model_dir"].rename(hidden)
    try:
        p.by_testid("listen").click()
        p.wait_status("Model not downloaded yet. Click Load model first.")
    finally:
        hidden.rename(world["model_dir"])
    assert "Kept Through the Storm" in p.notes_text()
    assert p.text("listen").strip() == "Listen"
    shot(world, "failed-start")


def test_the_settings_panel_saves_the_key_in_the_keyring_and_tests_the_connection(world):
    p = NotesPage(world["app"])
    server = world["server"]
    p.open("settings")
    assert wait_until(lambda: p.by_testid("ai-panel"), 10)
    p.set_ai(True, f"http://127.0.0.1:{server.port}/v1", "test-model", key=KEY)
    shot(world, "settings-filled")
    p.activate("ai-test")
    p.wait_notice("The AI answered: OK")
    test = server.asked(lambda r: r["body"]["messages"][0]["content"] == "You check that a connection works.")
    assert len(test) == 1, server.requests
    assert test[0]["path"] == "/v1/chat/completions"
    assert test[0]["body"]["max_tokens"] == 400
    assert "response_format" not in test[0]["body"]
    assert test[0]["body"]["messages"][1]["content"] == "Reply with the single word OK."
    # The key went to the keyring and comes back only as "Saved"; the service sees it.
    assert test[0]["headers"].get("Authorization") == f"Bearer {KEY}"
    assert wait_until(lambda: p.by_testid("ai-key-saved"), 5), "the key field does not read Saved"
    settings = json.loads((world["profile"].data / "llm.json").read_text())
    assert settings["enabled"] is True and settings["model"] == "test-model"
    assert KEY not in (world["profile"].data / "llm.json").read_text()
    shot(world, "settings-saved")
    # Every control of the panel is reached with Tab, one after the other.
    p.window().execute("document.querySelector('[data-testid=tab-live]').focus()")
    p.tab_to("ai-enabled")
    for testid in ("ai-preset", "ai-protocol", "ai-address", "ai-model", "ai-key-replace", "ai-key-remove",
                   "ai-save", "ai-test"):
        assert p.tab_to(testid, limit=1) == 1, testid


def test_listen_summarise_show_copy_stop_and_continue(world):
    app, server = world["app"], world["server"]
    p = NotesPage(app).open()
    dirs = app.record("console", "session-dir")
    p.watch_status()
    p.activate("listen")
    p.wait_status("Listening · recording a new service.")
    assert wait_until(lambda: dirs.texts("session-dir"), 15), "no recording folder"
    folder = Path(json.loads(dirs.texts("session-dir")[0]))
    assert folder.parent == (world["profile"].data / "sessions").resolve()
    assert "The first summary comes after a minute or two of preaching." in p.notes_text()

    for line in ("the title of my sermon is Living Hope",
                 "point one hope is alive because God so loved the world, turn to John 3:16",
                 "point two hope holds as Romans 8:28 says all things work together"):
        p.speak(line)
    assert wait_until(lambda: "Romans 8:28" in (p.shown() or ""), 15), p.shown()
    shot(world, "listening")

    p.activate("update-now")
    assert wait_until(lambda: len(p.ai_points()) == 2, 20), p.notes_text()
    live = server.asked(lambda r: "Transcript so far, oldest first:" in r["body"]["messages"][-1]["content"])
    assert len(live) == 1
    body = live[0]["body"]
    system, user = body["messages"][0]["content"], body["messages"][1]["content"]
    assert system.startswith("You keep a running summary of a church sermon")
    assert system.splitlines()[-1].startswith('{"title": "...", "big_idea": "...", "points": [')
    assert body["max_tokens"] == 4000
    lines = user.split("\n")
    assert lines[0] == "Verses put on screen (time, reference, first words):"
    assert any(line.endswith("· John 3:16 · For God so loved the world, that he gave his...") for line in lines), user
    assert lines.index("Transcript so far, oldest first:") > lines.index("")
    assert any(line.endswith("] the title of my sermon is Living Hope") and line.startswith("[00:00:")
               for line in lines), user
    assert p.ai_verses() == ["John 3:16", "Romans 8:28"], p.ai_verses()  # the unshown John 3:17 is dropped
    assert "Updated just now · test-model" in p.notes_text()
    shot(world, "ai-summary")

    p.click_ai_verse("John 3:16")
    assert wait_until(lambda: "John 3:16" in p.preview(), 10), p.preview()

    p.activate("summary-now")
    assert wait_until(lambda: "Hope holds" in p.preview() and "Living Hope" in p.preview(), 10), p.preview()
    shot(world, "summary-slide")

    p.activate("copy-notes")
    p.wait_status("AI summary copied to clipboard.")
    copied = wait_until(lambda: (lambda t: t if "Hope is alive" in t else None)(clipboard(world["env"])), 10)
    assert copied and copied.startswith("# Living Hope\n"), copied
    assert "1. **Hope is alive** God gave his Son." in copied and "Files in this folder" not in copied

    # Listen asks about a recording only when it holds more than 5 s of audio: let the writer have
    # written 6 s (16 kHz, 16-bit mono) before it stops, however slowly capture started.
    wav = folder / "audio.wav"
    assert wait_until(lambda: wav.exists() and wav.stat().st_size > 44 + 6 * 32000, 30), "the recording holds no 6 s"
    p.activate("listen")
    p.wait_status("Stopped. Saved the recording, transcript and summary.")
    p.wait_notice("Session saved: audio, transcript and summary")
    p.click_notice_action("Session saved", "Open folder")
    assert wait_until(lambda: str(folder) in world["profile"].opened(), 10), world["profile"].opened()
    assert wait_until(lambda: (folder / "verses.md").exists() and (folder / "transcript.txt").exists(), 15)
    assert "**John 3:16**" in (folder / "verses.md").read_text()
    final = wait_until(lambda: (lambda t: t if t.startswith("# Final Hope") else None)(
        (folder / "summary.md").read_text() if (folder / "summary.md").exists() else ""), 20)
    assert final, (folder / "summary.md").read_text() if (folder / "summary.md").exists() else "no summary.md"
    assert "Files in this folder: audio." in final
    p.wait_notice("AI summary saved with the recording")
    last = server.requests[-1]["body"]["messages"][1]["content"]
    assert "The service has ended. Full transcript, oldest first:" in last
    assert last.endswith("\n\nThis is the final summary of the whole sermon.")
    shot(world, "stopped")

    p.activate("listen")
    assert wait_until(lambda: p.by_testid("continue-dialog"), 10), "Listen did not ask about the last recording"
    text = p.dialog_text()
    assert "Same service, or a new one?" in text and "ended just now." in text, text
    assert f"The last recording ({folder.name.replace('_', ' at ', 1)[:-3]}:{folder.name[-2:]}" in text, text
    shot(world, "continue-dialog")
    p.activate("continue-same")
    p.wait_status("Listening · continuing the same service recording.")
    assert wait_until(lambda: len(dirs.texts("session-dir")) >= 2, 15)
    assert Path(json.loads(dirs.texts("session-dir")[1])) == folder
    # The continued recording keeps the notes and the outline of the first part.
    assert "Living Hope" in p.notes_text()
    p.activate("listen")
    p.wait_status("Stopped.")
