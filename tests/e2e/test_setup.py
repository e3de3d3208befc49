"""The first-run setup and the Settings page against the real program on a fresh data folder,
with the online services played on loopback: the speech model releases (small archives made
here), the video tool's release host (a fake tool with its checksum list), the song catalog (two
pages) and its tracks."""

import json
import os
import subprocess
import tempfile
from pathlib import Path

import pytest

from harness import App, Profile, wait_until
from loopback import SetupServices
from page_settings import SettingsPage, SetupDialog
from procs import stop

KEY = "OrvaneTestKey7Qx9Zr4Lm2Vb8Nc"


@pytest.fixture(scope="module")
def services():
    s = SetupServices(tracks=3)
    yield s
    s.close()


@pytest.fixture(scope="module")
def desk():
    """A PulseAudio server of its own with one input, "DeskFeed" (a null source), named to
    programs started from here by PULSE_SERVER while it runs."""
    folder = Path(tempfile.mkdtemp(prefix="orvane-desk-"))
    sock = folder / "native"
    env = dict(os.environ, HOME=str(folder), XDG_RUNTIME_DIR=str(folder), PULSE_RUNTIME_PATH=str(folder / "pulse"))
    proc = subprocess.Popen(
        ["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
         "--load=module-null-source source_name=desk description=DeskFeed",
         f"--load=module-native-protocol-unix socket={sock} auth-anonymous=1"],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not wait_until(lambda: sock.exists() or proc.poll() is not None, 10) or not sock.exists():
        stop(proc)
        pytest.fail("pulseaudio did not start")
    before = os.environ.get("PULSE_SERVER")
    os.environ["PULSE_SERVER"] = f"unix:{sock}"
    yield "DeskFeed"
    if before is None:
        os.environ.pop("PULSE_SERVER", None)
    else:
        os.environ["PULSE_SERVER"] = before
    stop(proc)


def unlock_keyring(profile):
    """gnome-keyring on the profile's own session bus, unlocked by a throwaway password, its files
    and sockets in the profile: the program's key goes there and nowhere else."""
    run = profile.root / "run"
    run.mkdir(mode=0o700, exist_ok=True)
    profile.env["XDG_RUNTIME_DIR"] = str(run)
    profile.env["HOME"] = str(profile.root)
    for args, given in ((["--login"], b"orvane-test"), (["--start"], None)):
        r = subprocess.run(["gnome-keyring-daemon", *args, "--components=secrets"], input=given,
                           env=profile.env, capture_output=True, timeout=20)
        for line in r.stdout.decode().splitlines():
            name, _, value = line.partition("=")
            if name and value and name.isidentifier():
                profile.env[name] = value


@pytest.fixture(scope="module")
def program_on(program, services, desk, shots):
    """The program on a fresh data folder that points at the loopback services, with the keyring
    unlocked and the desk feed as an audio input."""
    profile = Profile()
    profile.data.mkdir(parents=True)
    (profile.data / "services.json").write_text(services.services_json())
    unlock_keyring(profile)
    app = App(program, profile, shots / "webdriver-setup.log", shots / "console-at-start-setup.png", keep_setup=True)
    yield app
    app.close()
    profile.close()


def test_the_setup_opens_on_an_empty_library_and_downloads_every_item(program_on, services, shots):
    app = program_on
    setup = SetupDialog(app)
    assert setup.wait_open(), "the setup dialog did not open on an empty library"
    items = setup.items()
    assert [(i["id"], i["ticked"]) for i in items] == [
        ("nemotron", True), ("whisper", False), ("ytdlp", True), ("veyra", True), ("veyraTracks", False)]
    app.shot("console", shots / "setup-before.png")
    for i in items:
        setup.tick(i["id"])
    setup.start()
    assert wait_until(lambda: setup.phase() in ("running", "after"), 5)
    app.shot("console", shots / "setup-running.png")
    assert setup.wait_phase("after", 120), setup.items()
    app.shot("console", shots / "setup-after.png")
    done = {i["id"]: (i["state"], i["note"]) for i in setup.items()}
    assert done == {"nemotron": ("done", ""), "whisper": ("done", ""), "ytdlp": ("done", ""),
                    "veyra": ("done", "2 songs added"),
                    "veyraTracks": ("done", "3 tracks queued; see the Media page")}, done
    # The songs and the tracks come from one read of the catalog: each of its pages asked once.
    assert services.catalog_reads() == ["1", "2"], services.requests
    settings = SettingsPage(app)
    # Both models arrived: the streaming one is chosen, and kept for the next start.
    assert settings.stored("orvane-model") == "nemotron-160"
    setup.close()
    assert settings.stored("orvane-setup-done") == "1"

    library = json.loads(app.invoke("load_library")["value"])
    assert sorted(s["source"] for s in library["songs"]) == ["veyra:100", "veyra:101"]
    assert library["songs"][0]["title"] == "Song 0 & Praise"
    # The tracks download one after the other in the core, into the Media page's library.
    tracks = lambda: [m for m in app.invoke("list_media")["value"] if m["source_url"]]  # noqa: E731
    assert wait_until(lambda: len(tracks()) == 3, 60), tracks()
    assert sorted(m["folder"] for m in tracks()) == ["instrumental-audio"] * 3
    assert (app.profile.data / "tools" / "yt-dlp").exists()
    assert (app.profile.data / "models" / "base.en").is_dir()

    settings.open()
    app.shot("console", shots / "settings-after-setup.png")
    # The Whisper backup came last; the line is back on the model listening will use.
    assert settings.model_line().startswith("ready · nemotron-160 (native) · quote matching: "), settings.model_line()
    assert "nemotron-160" in settings.models()


def test_load_for_a_model_the_server_lacks_shows_the_error_and_logs_it(program_on):
    settings = SettingsPage(program_on).open()
    settings.choose_model("small.en")
    assert settings.model_line().startswith("Press Load once to download or check the model.")
    settings.load()
    line = settings.wait_line("error: ", 30)
    assert line.startswith("error: ") and "404" in line, line
    assert wait_until(lambda: "[ui] model: error: " in program_on.profile.log_text(), 10), \
        program_on.profile.log_text()[-2000:]


def test_the_online_key_is_saved_and_removed_in_the_keyring_and_never_written_out(program_on, shots):
    settings = SettingsPage(program_on).open()
    settings.choose_model("deepgram")
    assert settings.model_line().startswith("Online: nothing to download.")
    assert settings.key_state() == "entry"
    settings.type_key(KEY)
    settings.by_testid("key-save").click()
    assert wait_until(lambda: settings.key_state() == "saved", 10)
    program_on.shot("console", shots / "settings-key-saved.png")
    assert program_on.invoke("has_deepgram_key")["value"] is True
    # The key is never read back into the page.
    assert KEY not in program_on.execute("return document.documentElement.outerHTML")
    settings.by_testid("key-replace").click()
    assert settings.key_state() == "replacing"
    program_on.shot("console", shots / "settings-key-replacing.png")
    settings.by_testid("key-cancel").click()
    settings.by_testid("key-remove").click()
    assert wait_until(lambda: settings.key_state() == "entry", 10)
    assert program_on.invoke("has_deepgram_key")["value"] is False
    leaked = [str(p) for p in program_on.profile.root.rglob("*")
              if p.is_file() and "keyrings" not in p.parts and KEY.encode() in p.read_bytes()]
    assert leaked == [], leaked


def test_the_audio_inputs_list_the_desk_feed(program_on, desk, shots):
    settings = SettingsPage(program_on).open()
    assert wait_until(lambda: desk in settings.audio_inputs(), 10), settings.audio_inputs()
    assert settings.audio_inputs()[0] == "System default input"
    settings.choose_input(desk)
    program_on.shot("console", shots / "settings-audio-input.png")


def test_every_settings_control_is_reached_by_the_keyboard(program_on):
    settings = SettingsPage(program_on).open()
    settings.choose_model("deepgram")
    app = settings.window()
    app.execute("document.querySelector('[data-testid=tab-settings]').focus()")
    seen = set()
    for _ in range(80):
        app.s.keys("\ue004")  # Tab
        testid = app.execute("const e = document.activeElement; return e && (e.dataset.testid || e.name || '')")
        seen.add(testid)
    wanted = {"dark-mode", "theme-Default", "theme-Graphite", "theme-text", "theme-name", "theme-editor",
              "model-deepgram", "model-load", "key-input", "audio-input", "open-recordings", "run-setup",
              "open-log-folder"}
    assert wanted <= seen, wanted - seen


def test_a_pasted_theme_is_saved_applied_and_removed_and_the_mode_switches(program_on, shots):
    settings = SettingsPage(program_on).open()
    app = settings.window()
    css = ":root { --primary: oklch(0.55 0.2 30); } .dark { --primary: oklch(0.7 0.18 30); --accent: #334455; }"
    settings.by_testid("theme-text").send_keys(css)
    settings.by_testid("theme-save").click()
    assert wait_until(lambda: settings.by_testid("theme-Custom") is not None, 10), "the pasted theme is not listed"
    assert "--primary: oklch(0.7 0.18 30);" in app.execute("return document.getElementById('ui-theme').textContent")
    assert settings.by_testid("theme-Custom").attribute("aria-pressed") == "true"
    assert app.execute("return document.querySelector('[data-testid=theme-text]').value") == ""
    dots = app.execute("return [...document.querySelectorAll('[data-testid=theme-Custom] span')].map(s => s.style.background)")
    assert len(dots) == 2, dots  # primary and accent; the theme sets no background
    settings.by_testid("dark-mode").click()
    assert wait_until(lambda: not app.execute("return document.documentElement.classList.contains('dark')"), 5)
    assert settings.stored("orvane-ui-mode") == "light"
    program_on.shot("console", shots / "settings-light-custom-theme.png")
    settings.by_testid("theme-remove-Custom").click()
    assert wait_until(lambda: settings.by_testid("theme-Custom") is None, 5)
    assert settings.by_testid("theme-Default").attribute("aria-pressed") == "true"
    settings.by_testid("dark-mode").click()
    assert wait_until(lambda: app.execute("return document.documentElement.classList.contains('dark')"), 5)


def test_the_setup_dialog_is_reached_by_the_keyboard_and_escape_closes_it(program_on):
    settings = SettingsPage(program_on).open()
    settings.by_testid("run-setup").click()
    setup = SetupDialog(program_on)
    assert setup.wait_open(5)
    # Opened again it starts afresh, with the first ticks.
    assert [(i["ticked"], i["state"]) for i in setup.items()] == [
        (True, "none"), (False, "none"), (True, "none"), (True, "none"), (False, "none")]
    app = settings.window()
    seen = set()
    for _ in range(12):
        app.s.keys("\ue004")
        seen.add(app.execute("const e = document.activeElement; return e && e.dataset.testid || ''"))
    wanted = {f"setup-tick-{i}" for i in ("nemotron", "whisper", "ytdlp", "veyra", "veyraTracks")} | {
        "setup-skip", "setup-start"}
    assert wanted <= seen, wanted - seen
    app.s.keys("Escape")
    assert wait_until(lambda: not setup.is_open(), 5), "Escape did not close the setup dialog"
