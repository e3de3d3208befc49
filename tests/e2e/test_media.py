"""The Media page in the real program: media files made with ffmpeg and sox are added; Play is
heard on a PulseAudio null sink standing in for the room's speakers and Fade out silences it while
the operator's volume stays; Show puts a video slide on the output; a file preview plays on this
computer; the catalog, served on loopback with hostile lyrics, shows text and runs nothing; Get all
on 26 entries asks; a songbook opens."""

import json
import math
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from harness import App, Profile, wait_until
from loopback import Loopback
from loopback_media import ffmpeg
from page_media import MediaPage

CANARY = "__orvaneCanary"


def hostile_catalog(n=26):
    rows = []
    for i in range(1, n + 1):
        rows.append({
            "id": i, "title": f"Song {i}", "url": f"https://127.0.0.1:9/tracks/{i}.mp3", "duration_s": 200 + i,
            "lyrics_html": f"<p>Line {i}<br>Second line</p>", "link": f"https://127.0.0.1:9/s/{i}",
        })
    rows[0]["title"] = f'<img src=x onerror="window.{CANARY}=1">Grace'
    rows[0]["lyrics_html"] = (f'<p>&lt;img src=x onerror=window.{CANARY}=2&gt;<br>'
                              f'<script>window.{CANARY}=3</script>Amazing</p>')
    rows[1]["title"] = None
    return rows


class RoomSpeakers:
    """A PulseAudio daemon of its own with a null sink "room" as the default output; what the
    program plays is read back from its monitor."""

    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="orvane-room-"))
        self.env = dict(os.environ, XDG_RUNTIME_DIR=str(self.dir), PULSE_RUNTIME_PATH=str(self.dir / "pulse"),
                        HOME=str(self.dir))
        subprocess.run(["pulseaudio", "-D", "--exit-idle-time=-1", "--disallow-exit", "-n",
                        "--load=module-null-sink sink_name=room", "--load=module-native-protocol-unix",
                        "--load=module-always-sink"], env=self.env, check=True, capture_output=True, timeout=20)
        self.server = f"unix:{self.dir / 'pulse' / 'native'}"
        subprocess.run(["pactl", "-s", self.server, "set-default-sink", "room"], env=self.env, check=False, timeout=10)

    def level(self, seconds=1.0):
        """The RMS amplitude heard over `seconds` on the sink's monitor."""
        raw = self.dir / "heard.raw"
        p = subprocess.Popen(["parec", "-s", self.server, "-d", "room.monitor", "--format=s16le", "--rate=44100",
                              "--channels=2", str(raw)], env=self.env)
        time.sleep(seconds)
        p.terminate()
        p.wait(timeout=5)
        r = subprocess.run(["sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2", str(raw), "-n", "stat"],
                           capture_output=True, text=True, env=self.env)
        for line in r.stderr.splitlines():
            if line.startswith("RMS     amplitude"):
                v = float(line.split()[-1])
                # No samples at all (nothing plays into the sink) is silence.
                return 0.0 if math.isnan(v) else v
        return 0.0

    def close(self):
        subprocess.run(["pulseaudio", "-k"], env=self.env, check=False, timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)


@pytest.fixture(scope="module")
def rig(program, shots, tmp_path_factory):
    work = tmp_path_factory.mktemp("media")
    speakers = RoomSpeakers() if shutil.which("pulseaudio") else None
    profile = Profile()
    profile.data.mkdir(parents=True, exist_ok=True)
    catalog = Loopback()
    catalog.serve_catalog(hostile_catalog(), per_page=10)
    (profile.data / "services.json").write_text(json.dumps({"song_catalog_url": catalog.url(Loopback.CATALOG)}))
    if speakers:
        profile.env["PULSE_SERVER"] = speakers.server
    wav = work / "Opening hymn.wav"
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", str(wav), "synth", "20", "sine", "440"], check=True)
    mp4 = work / "Welcome loop.mp4"
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-t", "8", "-pix_fmt", "yuv420p", str(mp4))
    book = work / "book.json"
    book.write_text(json.dumps({"format": "orvane-songbook", "name": "Hall songs", "songs": [
        {"title": "Be Still", "lyrics": "[Verse 1]\nBe still"}, {"title": "Be Still", "lyrics": "Another"},
        "broken", {"title": 7}]}))
    app = App(program, profile, shots / "webdriver-media.log", shots / "console-at-start-media.png")
    yield {"app": app, "profile": profile, "speakers": speakers, "wav": wav, "mp4": mp4, "book": book,
           "catalog": catalog}
    app.close()
    profile.close()
    catalog.close()
    if speakers:
        speakers.close()


def test_files_are_added_played_in_the_room_and_faded_out(rig, shots):
    app = rig["app"]
    page = MediaPage(app).open()
    page.click("media-folder-song-audio")
    page.queue_dialog([[str(rig["wav"])]])
    page.click("media-add")
    assert wait_until(lambda: [t for _, t in page.cards()] == ["Opening hymn"], 10), page.cards()
    page.click("media-folder-general-video")
    page.queue_dialog([[str(rig["mp4"])]])
    page.click("media-add")
    assert wait_until(lambda: [t for _, t in page.cards()] == ["Welcome loop"], 10), page.cards()
    page.click("media-folder-all")
    assert wait_until(lambda: len(page.cards()) == 2, 5)
    assert page.text("media-count-all") == "2"
    app.shot("console", shots / "media-page.png")

    page.card_button("Opening hymn", "media-play")
    assert wait_until(lambda: page.room()["bar"], 5), page.room()
    assert wait_until(lambda: (page.status() or "") == "Playing Opening hymn", 5), page.status()
    assert page.room()["volume"] == 0.8
    app.shot("console", shots / "media-room-playing.png")
    speakers = rig["speakers"]
    if speakers:
        assert wait_until(lambda: speakers.level(0.8) > 0.02, 10), "no sound on the room's speakers"
    page.click("room-audio-fade")
    started = time.time()
    assert wait_until(lambda: not page.room()["bar"], 6), page.room()
    assert time.time() - started < 4.2 + 0.5
    if speakers:
        assert speakers.level(0.6) < 0.002, "still sound after the fade"
    # The operator's volume stays, after a reload of the console too.
    app.execute("window.__before = true; location.reload()")
    # The old page answers until the reload has replaced it.
    assert wait_until(lambda: app.execute("return !window.__before && document.readyState === 'complete' && "
                                          "!!document.querySelector('[data-testid=tab-media]')"), 20), "the console did not load again"
    page = MediaPage(app).open()
    page.card_button("Opening hymn", "media-play")
    assert wait_until(lambda: page.room()["bar"], 5)
    room = page.room()
    assert room["volume"] == 0.8 and room["stored"] in (None, "0.8"), room
    page.click("room-audio-stop")
    assert wait_until(lambda: not page.room()["bar"], 5)


TAKES = "(the library takes mp3, m4a, aac, wav, ogg, opus, flac, mp4, m4v, mov and webm)"


def test_an_import_names_what_it_skipped_and_enter_on_delete_keeps_the_file(rig, shots):
    app = rig["app"]
    page = MediaPage(app).open()
    page.click("media-folder-song-audio")
    before = [t for _, t in page.cards()]
    work = rig["wav"].parent
    amen = work / "Amen.wav"
    shutil.copy(rig["wav"], amen)
    notes = work / "notes.txt"
    notes.write_text("not a recording")
    # Chosen in the dialog, then moved away before the import reads it.
    gone = work / "Gone.mp3"
    page.queue_dialog([[str(notes), str(gone), str(amen)]])
    page.click("media-add")
    want = (f"Added “Amen” to Song audio. Skipped: “notes.txt” is not an audio or video file {TAKES}; "
            "“Gone.mp3” is no longer where it was chosen.")
    assert wait_until(lambda: want in page.notices(), 10), page.notices()
    assert wait_until(lambda: [t for _, t in page.cards()] == ["Amen"] + before, 5), page.cards()
    app.shot("console", shots / "media-import-skipped.png")
    # Nothing the folder takes: no card, and no word of having added anything.
    page.queue_dialog([[str(notes)]])
    page.click("media-add")
    want = f"Nothing was added to Song audio: “notes.txt” is not an audio or video file {TAKES}."
    assert wait_until(lambda: want in page.notices(), 10), page.notices()
    assert [t for _, t in page.cards()] == ["Amen"] + before

    files = lambda: sorted(p.name for p in (rig["profile"].data / "media" / "song-audio").iterdir())
    kept = files()
    page.card_button("Amen", "media-delete")
    assert wait_until(lambda: page.dialog_text() == "Delete “Amen” from this computer?", 5), page.dialog_text()
    assert wait_until(lambda: page.focused() == "console-dialog-no", 5), page.focused()
    app.shot("console", shots / "media-delete-asks.png")
    # Enter on the dialog as it opens keeps everything.
    app.s.keys("Enter")
    assert wait_until(lambda: page.by_testid("console-dialog") is None, 5)
    time.sleep(0.5)
    assert [t for _, t in page.cards()] == ["Amen"] + before
    assert files() == kept
    # Yes is one deliberate move away.
    page.card_button("Amen", "media-delete")
    assert wait_until(lambda: page.focused() == "console-dialog-no", 5), page.focused()
    app.s.keys("\ue004")  # Tab
    assert page.focused() == "console-dialog-yes"
    app.s.keys("Enter")
    assert wait_until(lambda: [t for _, t in page.cards()] == before, 5), page.cards()
    assert len(files()) == len(kept) - 1
    page.click("media-folder-all")


def test_show_puts_a_video_slide_on_the_output_and_a_preview_plays_here(rig, shots):
    app = rig["app"]
    page = MediaPage(app).open()
    heard = app.record("output", "slide")
    page.card_button("Welcome loop", "media-play")
    got = heard.wait("slide", 1)
    assert got and json.loads(got[-1])["kind"] == "video", got
    # The first frame paints when the video has decoded it, later on a loaded machine.
    assert wait_until(lambda: app.shot("output", shots / "media-video-on-output.png").colours() > 16, 15)
    page.card_button("Welcome loop", "media-preview")
    assert wait_until(lambda: page.by_testid("preview-video") is not None, 10)
    assert wait_until(lambda: app.execute(
        "const v = document.querySelector('[data-testid=preview-video]'); return v && v.currentTime > 0.3"), 10)
    assert app.execute("return document.querySelector('[data-testid=preview-video]').muted") is True
    app.shot("console", shots / "media-preview.png")
    app.s.keys("Escape")
    assert wait_until(lambda: page.by_testid("preview-dialog") is None, 5)


def test_the_catalog_shows_hostile_text_as_text_and_get_all_asks(rig, shots):
    app = rig["app"]
    page = MediaPage(app).open()
    page.source("veyra")
    assert wait_until(lambda: len(page.catalog_titles()) == 25, 10), page.catalog_titles()
    assert rig["catalog"].catalog_reads() == ["1", "2", "3"], rig["catalog"].requests
    titles = page.catalog_titles()
    assert titles[0] == f'<img src=x onerror="window.{CANARY}=1">Grace', titles[0]
    assert app.execute(f"return window.{CANARY} === undefined") is True
    assert app.execute("return document.querySelector('[data-testid=catalog-list] img') === null") is True
    app.shot("console", shots / "media-catalog.png")
    # 25 entries: Get all asks nothing and queues the tracks at once.
    page.click("catalog-get-all")
    time.sleep(1)
    assert page.by_testid("console-dialog") is None, page.dialog_text()
    assert CANARY not in rig["profile"].log_text()
    # The choice of source survives a restart of the page.
    assert app.execute("return localStorage.getItem('media-source')") == "veyra"


def test_get_all_on_26_entries_asks_and_a_songbook_opens(rig, shots):
    app = rig["app"]
    page = MediaPage(app).open()
    # 26 rows: one more than the question's threshold once the hostile-null row is put right.
    rows = hostile_catalog()
    rows[1]["title"] = "Song 2"
    rig["catalog"].serve_catalog(rows, per_page=10)
    page.source("songbook")
    page.source("veyra")
    # Opened again, the panel shows the copy kept from the last read; Refresh reads the catalog again.
    assert wait_until(lambda: len(page.catalog_titles()) == 25, 10), page.catalog_titles()
    assert rig["catalog"].catalog_reads() == ["1", "2", "3"], rig["catalog"].requests
    page.click("catalog-refresh")
    assert wait_until(lambda: len(page.catalog_titles()) == 26, 10), page.catalog_titles()
    assert rig["catalog"].catalog_reads() == ["1", "2", "3"] * 2, rig["catalog"].requests
    # The tracks of the earlier Get are queued or done: every entry still lacks its song.
    page.click("catalog-get-all")
    assert wait_until(lambda: page.dialog_text() == "Get 26 songs? Tracks download one at a time.", 5), page.dialog_text()
    app.shot("console", shots / "media-get-all-asks.png")
    page.answer(False)
    assert wait_until(lambda: page.by_testid("console-dialog") is None, 5)
    page.source("songbook")
    page.queue_dialog([str(rig["book"])])
    page.click("songbook-open")
    assert wait_until(lambda: page.catalog_titles() == ["Be Still", "Be Still"], 10), page.catalog_titles()
    assert page.text("catalog-caption").startswith("Hall songs. Lyrics stay on this computer.")
    assert wait_until(lambda: "2 songs of the songbook could not be read" in (app.execute("return document.body.textContent") or ""), 5)
    app.shot("console", shots / "media-songbook.png")


def test_every_media_control_is_reached_by_the_keyboard(rig, shots):
    app = rig["app"]
    page = MediaPage(app).open()
    page.source("youtube")
    page.click("media-folder-all")
    if "Opening hymn" not in [t for _, t in page.cards()]:
        page.queue_dialog([[str(rig["wav"])]])
        page.click("media-add")
        assert wait_until(lambda: "Opening hymn" in [t for _, t in page.cards()], 10)
    page.card_button("Opening hymn", "media-play")
    assert wait_until(lambda: page.room()["bar"], 5)
    app.execute("document.querySelector('[data-testid=media-folder-all]').focus()")
    seen = []
    for _ in range(60):
        seen.append(app.execute("const e = document.activeElement; return e && (e.dataset.testid || e.tagName)"))
        app.s.keys("\ue004")  # Tab
    for want in ["media-folder-all", "media-folder-song-audio", "media-add", "media-play", "media-service",
                 "media-preview", "media-rename", "media-delete", "media-source-veyra", "youtube-query",
                 "room-audio-toggle", "room-audio-seek", "room-audio-loop", "room-audio-mute", "room-audio-volume",
                 "room-audio-fade", "room-audio-stop"]:
        assert want in seen, (want, seen)
    page.click("room-audio-stop")
