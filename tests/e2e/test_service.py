"""The Service page in the real program: an order of service with a song, a reading of one verse a
slide, a two-paragraph text, the logo, the sermon and a video, walked through with → to its end
and back with ←, each step checked against the "slide" events the output page hears, Hold per
item and the sermon starting to listen (on a PulseAudio null sink with a generated model); the
live position and the last edit kept across a restart; and a bundle with its own background
carried into a fresh data folder."""

import json
import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

from harness import App, Profile, wait_until
from loopback import Loopback
from output_rig import Speakers, make_video
from page_service import ServicePage

ROOT = Path(__file__).resolve().parents[2]
MODEL = "tiny-service-test"

SONG = {"id": "s-grace", "title": "Amazing Grace", "order": [],
        "sections": [{"tag": "V1", "text": "Amazing grace how sweet the sound\nThat saved a wretch like me"},
                     {"tag": "C", "text": "I once was lost but now am found\nWas blind but now I see"}]}


def agenda(video_id):
    return {"id": "a-sunday", "name": "Sunday service", "date": "2026-12-20", "items": [
        {"id": "i-song", "kind": "song", "title": "Amazing Grace", "songId": "s-grace"},
        {"id": "i-read", "kind": "scripture", "title": "John 3:16-18", "reference": "John 3:16-18", "perSlide": "1"},
        {"id": "i-text", "kind": "text", "title": "Notices", "body": "Tea after the service.\n\nChoir practice on Thursday."},
        {"id": "i-logo", "kind": "logo", "title": "Logo"},
        {"id": "i-sermon", "kind": "sermon", "title": "Sermon"},
        {"id": "i-video", "kind": "video", "title": "Mission film", "mediaId": video_id},
    ]}


@pytest.fixture(scope="module", autouse=True)
def room(tmp_path_factory):
    """The room's sound system: a null sink whose monitor is the microphone, with a preacher
    speaking into it (generated speech, with pauses so that utterances end)."""
    s = Speakers()
    speech = tmp_path_factory.mktemp("speech") / "speech.wav"
    subprocess.run(["espeak-ng", "-w", str(speech), "For God so loved the world"], check=True, timeout=30)
    playing = threading.Event()
    playing.set()

    def play():
        while playing.is_set():
            subprocess.run(["paplay", "-d", "room", str(speech)], check=False, timeout=30)
            time.sleep(1.0)

    player = threading.Thread(target=play, daemon=True)
    player.start()
    yield s
    playing.clear()
    player.join(timeout=10)
    s.close()


def start(program, profile, shots, run):
    return App(program, profile, shots / f"webdriver-service-{run}.log", shots / f"console-at-start-service-{run}.png")


def shot(app, shots, name):
    return app.shot("console", shots / f"service-{name}.png")


def hold(page):
    return page.text("hold").startswith("Holding")


@pytest.fixture(scope="module")
def prepared(program, shots):
    """A data folder with the model, a video in the media library and the library with the agenda."""
    profile = Profile()
    model = profile.data / "models" / MODEL
    model.mkdir(parents=True)
    subprocess.run([sys.executable, str(ROOT / "tests" / "listening" / "engines" / "data" / "make_tiny_whisper.py"),
                    str(model)], check=True, timeout=120, stdout=subprocess.DEVNULL)
    clip = make_video(profile.root / "in" / "mission.mp4", 4, size="640x360")
    app = start(program, profile, shots, "prepare")
    try:
        page = ServicePage(app)
        folders = app.invoke("media_folders")["value"]
        video_folder = next(f["id"] for f in folders if f["kind"] == "video")
        items = app.invoke("import_media", {"paths": [str(clip)], "folder": video_folder})
        assert items.get("ok"), items
        video_id = items["value"][0]["id"]
        library = {"version": 1, "songs": [SONG], "agendas": [agenda(video_id)], "currentAgendaId": "a-sunday"}
        # The page stores what it loaded once it has loaded it; ours goes in after that.
        app.library_stored()
        assert app.invoke("save_library", {"json": json.dumps(library)}).get("ok")
        page.window().execute("localStorage.setItem('orvane-model', arguments[0]);"
                              "localStorage.setItem('orvane-setup-done', '1')", MODEL)
    finally:
        app.close()
    yield profile
    profile.close()


def slides_heard(rec):
    return [(s["kind"], s["title"] if s["kind"] == "verse" else s["body"].split("\n")[0][:30]) for s in rec.payloads("slide")]


def test_the_service_runs_slide_by_slide_and_restarts_where_it_was(program, prepared, shots):
    app = start(program, prepared, shots, "run")
    try:
        page = ServicePage(app).open()
        assert wait_until(lambda: len(page.items()) == 6, 10), page.items()
        shot(app, shots, "order")
        heard = app.record("output", "slide")
        page.double_click_item(0)
        assert wait_until(lambda: len(heard.texts("slide")) == 1, 10), slides_heard(heard)
        assert hold(page), "a song item leaves Hold off"
        want = [("text", "Amazing grace how sweet the so"), ("text", "I once was lost but now am fou"),
                ("verse", "John 3:16"), ("verse", "John 3:17"), ("verse", "John 3:18"),
                ("text", "Tea after the service."), ("text", "Choir practice on Thursday."), ("logo", "")]
        for n in range(2, len(want) + 1):
            page.press("ArrowRight")
            assert wait_until(lambda: len(heard.texts("slide")) >= n, 10), (n, slides_heard(heard))
        assert slides_heard(heard) == want
        assert hold(page), "Hold is off before the sermon"
        shot(app, shots, "logo-live")

        # The sermon shows nothing: it releases Hold and starts listening.
        page.press("ArrowRight")
        assert wait_until(lambda: page.live_item() == "Sermon", 10), page.items()
        # Listening runs and records (the core's own listening news then takes the status line).
        assert wait_until(lambda: (page.text("listen") or "").strip() == "Stop", 30), page.status()
        assert wait_until(lambda: list((prepared.data / "sessions").glob("*/audio.wav")), 30), page.status()
        assert not hold(page)
        assert page.next_label() == "Video"
        shot(app, shots, "sermon-live")

        page.press("ArrowRight")
        assert wait_until(lambda: len(heard.texts("slide")) == len(want) + 1, 10), slides_heard(heard)
        assert heard.payloads("slide")[-1]["kind"] == "video"
        assert hold(page), "the video item turns Hold on again"
        assert page.next_label() == "End of service"
        # Past the end nothing happens.
        page.press("ArrowRight")
        time.sleep(0.5)
        assert len(heard.texts("slide")) == len(want) + 1
        app.invoke("stop_listening")

        # Back: through the sermon (nothing shown), the logo and the text, then across into the
        # reading's last slide.
        page.press("ArrowLeft", "ArrowLeft", "ArrowLeft", "ArrowLeft", "ArrowLeft")
        assert wait_until(lambda: len(heard.texts("slide")) == len(want) + 5, 10), slides_heard(heard)
        assert slides_heard(heard)[-1] == ("verse", "John 3:18")
        assert page.live_item() == "John 3:16-18"
        shot(app, shots, "reading-live")

        # An edit, and the console closed at once.
        page.item(2).click()
        title = wait_until(lambda: page.by_testid("item-title"), 5)
        assert title, "the item clicked is not selected"
        page.window().execute("arguments[0].focus()", title.ref())
        app.s.keys(*" kept")
        app.s._call("DELETE", "/window")
    finally:
        app.close()
    stored = json.loads((prepared.data / "library.json").read_text())
    titles = [i["title"] for i in stored["agendas"][0]["items"]]
    assert titles[2] == "Notices kept", titles

    again = start(program, prepared, shots, "restart")
    try:
        page = ServicePage(again).open()
        assert wait_until(lambda: page.live_item() == "John 3:16-18", 10), page.items()
        shot(again, shots, "restored")
        heard = again.record("output", "slide")
        page.press("PageDown")
        assert wait_until(lambda: heard.texts("slide"), 10)
        assert slides_heard(heard) == [("text", "Tea after the service.")]
    finally:
        again.close()


def reload_console(app):
    app.switch("console")
    app.execute("window.__before = true; location.reload()")
    # The old page answers until the reload has replaced it.
    assert wait_until(lambda: app.execute("return !window.__before && document.readyState === 'complete' && "
                                          "!!document.querySelector('[data-testid=tab-service]')"), 20)


def open_with_library(app, page, library, storage=None):
    """Stores `library` and the `storage` entries (JSON), marks the setup done so its dialog stays
    away, and opens the Service page of the reloaded console. The library goes in once the console
    has stored the one it loaded, which would otherwise take its place."""
    app.library_stored()
    assert app.invoke("save_library", {"json": json.dumps(library)}).get("ok")
    page.window().execute(
        "for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, JSON.stringify(v));"
        "localStorage.setItem('orvane-setup-done', '1')", storage or {})
    reload_console(app)
    page.open()


def click_notice_action(page, label):
    return page.window().execute(
        "const b = [...document.querySelectorAll('[data-sonner-toast] button')].find(e => e.textContent === arguments[0]);"
        "if (b) b.click(); return !!b", label)


def test_a_bundle_carries_songs_and_the_background_to_a_fresh_data_folder(program, shots):
    home, away = Profile(), Profile()
    bundle = home.root / "out" / "Sunday- 20-12.orvanebundle"
    bundle.parent.mkdir(parents=True)
    picture = home.root / "in" / "hill.jpg"
    picture.parent.mkdir(parents=True)
    subprocess.run(["convert", "-size", "320x180", "gradient:#204080-#d0a030", str(picture)], check=True, timeout=30)
    try:
        app = start(program, home, shots, "bundle-export")
        try:
            page = ServicePage(app)
            own = app.invoke("import_user_backgrounds", {"paths": [str(picture)]})
            assert own.get("ok"), own
            background = own["value"][0]
            library = {"version": 1, "songs": [SONG], "currentAgendaId": "a-sunday", "agendas": [
                {"id": "a-sunday", "name": "Sunday: 20/12", "date": "2026-12-20", "items": [
                    {"id": "i-song", "kind": "song", "title": "Amazing Grace", "songId": "s-grace"},
                    {"id": "i-read", "kind": "scripture", "title": "Psalm 23", "reference": "Psalm 23"}]}]}
            open_with_library(app, page, library, {"quelt-output-theme": {
                "bgKind": "image", "image": "", "bgFile": background["file"], "overlay": 0.35}})
            page.queue_dialog([str(bundle)])
            page.menu("service-files", "export-bundle")
            assert wait_until(lambda: bundle.exists(), 10), page.notices()
            assert wait_until(lambda: any("Bundle saved with 1 song and the background." in n for n in page.notices()), 5), \
                page.notices()
            shot(app, shots, "bundle-exported")
        finally:
            app.close()

        app = start(program, away, shots, "bundle-import")
        try:
            page = ServicePage(app).open()
            assert page.by_testid("no-service"), "a fresh data folder opens with a service"
            shot(app, shots, "no-service")
            page.queue_dialog([str(bundle)])
            heard = app.record("output", "output-theme", "slide")
            page.by_testid("import-service").click()
            assert wait_until(lambda: page.items() == [["Amazing Grace", False], ["Psalm 23", False]], 10), page.items()
            assert wait_until(lambda: click_notice_action(page, "Use its look"), 10), page.notices()
            assert (away.data / "backgrounds" / background["file"]).read_bytes() == picture.read_bytes()
            address = f"backgrounds/{background['file']}"

            def looks():
                return [(x.get("bgKind"), x.get("image")) for x in heard.payloads("output-theme")]

            # The output is sent the look once the picture's address is known.
            assert wait_until(lambda: any(address in (image or "") for _, image in looks()), 10), \
                (looks(), page.notices())
            page.double_click_item(0)
            assert wait_until(lambda: any("Amazing grace" in (x.get("body") or "") for x in heard.payloads("slide")), 10), \
                ("the song did not reach the output", heard.payloads("slide"), page.notices())
            with app.in_window("output"):
                assert wait_until(lambda: app.execute("return document.body.innerHTML.includes(arguments[0])",
                                                      address), 10), ("the output shows another look", looks())
            shot(app, shots, "bundle-imported")
            app.shot("output", shots / "service-bundle-imported-output.png")
            assert wait_until(lambda: page.thumbnails() == ["1. Verse 1", "2. Chorus"], 10), page.thumbnails()
        finally:
            app.close()
        stored = json.loads((away.data / "library.json").read_text())
        assert [s["title"] for s in stored["songs"]] == ["Amazing Grace"]
        assert stored["agendas"][0]["name"] == "Sunday: 20/12"
    finally:
        home.close()
        away.close()


def test_a_bundle_names_the_media_it_leaves_behind_at_both_ends(program, shots):
    """Two video items and an item with its own background: the bundle carries none of their media
    and says which at export and at import; the exported item background is its file's name; on
    the other computer → onto a video item whose film is not there says so and the wall keeps its
    slide."""
    import zipfile
    home, away = Profile(), Profile()
    bundle = home.root / "out" / "Evening.orvanebundle"
    bundle.parent.mkdir(parents=True)
    picture = home.root / "in" / "chapel.jpg"
    picture.parent.mkdir(parents=True)
    subprocess.run(["convert", "-size", "320x180", "gradient:#803020-#30a0d0", str(picture)], check=True, timeout=30)
    try:
        app = start(program, home, shots, "media-left-export")
        try:
            page = ServicePage(app)
            own = app.invoke("import_user_backgrounds", {"paths": [str(picture)]})
            assert own.get("ok"), own
            file = own["value"][0]["file"]
            library = {"version": 1, "songs": [SONG], "currentAgendaId": "a", "agendas": [
                {"id": "a", "name": "Evening", "date": "2026-12-20", "items": [
                    {"id": "i-song", "kind": "song", "title": "Amazing Grace", "songId": "s-grace"},
                    {"id": "i-v1", "kind": "video", "title": "Welcome film", "mediaId": "m-welcome"},
                    {"id": "i-text", "kind": "text", "title": "psalm 23", "body": "The Lord is my shepherd",
                     "bg": {"bgKind": "image", "bgFile": file, "overlay": 0.35, "title": "Chapel"}},
                    {"id": "i-v2", "kind": "video", "title": "Offering", "mediaId": "m-offering"}]}]}
            open_with_library(app, page, library)
            # The item's background has this run's address once the library is loaded: its slides
            # are drawn on it.
            page.item(2).click()
            assert wait_until(lambda: page.window().execute(
                "return document.body.innerHTML.includes('127.0.0.1') && document.body.innerHTML.includes(arguments[0])",
                f"backgrounds/{file}"), 10), "the item background has no address"
            page.queue_dialog([str(bundle)])
            page.menu("service-files", "export-bundle")
            said = "Bundle saved with 1 song. Left out the media of: Welcome film (video), psalm 23 (own background), " \
                   "Offering (video)."
            assert wait_until(lambda: said in page.notices("warning"), 10), page.notices()
            shot(app, shots, "media-left-exported")
        finally:
            app.close()
        with zipfile.ZipFile(bundle) as z:
            manifest = z.read("service.json").decode()
        assert "127.0.0.1" not in manifest, manifest
        items = json.loads(manifest)["agenda"]["items"]
        assert items[2]["bg"] == {"bgKind": "image", "bgFile": file, "overlay": 0.35, "title": "Chapel"}, items[2]

        app = start(program, away, shots, "media-left-import")
        try:
            page = ServicePage(app).open()
            page.queue_dialog([str(bundle)])
            page.by_testid("import-service").click()
            said = "Imported Evening (4 items, 1 songs). Media not on this computer: Welcome film (video), " \
                   "psalm 23 (own background), Offering (video)."
            # With its look offered (the notice's text runs on into its button).
            assert wait_until(lambda: f"{said}Use its look" in page.notices("warning"), 10), page.notices()
            shot(app, shots, "media-left-imported")
            heard = app.record("output", "slide")
            page.double_click_item(0)
            assert wait_until(lambda: heard.payloads("slide"), 10), page.notices()
            page.press("ArrowRight")
            assert wait_until(lambda: len(heard.payloads("slide")) == 2, 10), heard.payloads("slide")
            page.press("ArrowRight")
            assert wait_until(lambda: page.live_item() == "Welcome film", 5), page.items()
            told = "“Welcome film” has nothing to show: its video is not on this computer. The screen keeps its slide."
            assert wait_until(lambda: told in page.notices("warning"), 5), page.notices()
            time.sleep(0.5)
            assert [s["body"].split("\n")[0] for s in heard.payloads("slide")] == [
                "Amazing grace how sweet the sound", "I once was lost but now am found"], heard.payloads("slide")
            shot(app, shots, "media-left-live-video")
            app.shot("output", shots / "service-media-left-live-video-output.png")
        finally:
            app.close()
    finally:
        home.close()
        away.close()


def program_pid(app):
    xid = app.x_window("console")
    return int(subprocess.run(["xdotool", "getwindowpid", xid], capture_output=True, text=True, check=True).stdout)


# The operator's own things in the folder a bundle goes to, named like an export's folder and its
# mark among them.
THEIRS = {"notes.txt": "their notes", ".orvane-export-abc123/photo.jpg": "their photo",
          ".orvane-export-abc123/.orvane-export-mark": "their mark", ".orvane-export-mark": "a file named like the mark"}


def folder_listing(folder):
    """Every file under folder with its content's length, and every folder: what the operator sees."""
    out = {}
    for p in sorted(Path(folder).rglob("*")):
        rel = str(p.relative_to(folder))
        out[rel] = "folder" if p.is_dir() else p.stat().st_size
    return out


def exports_under_way(folder):
    return [p for p in Path(folder).iterdir()
            if p.name.startswith(".orvane-export-") and p.name != ".orvane-export-abc123" and p.is_dir()]


def kill_during_export(program, profile, shots, run, dest, bundle):
    """Starts the program, exports a bundle of the large background into dest and kills the
    program (SIGKILL) while the export writes; answers the folder it left."""
    app = start(program, profile, shots, run)
    try:
        page = ServicePage(app)
        library = {"version": 1, "songs": [SONG], "currentAgendaId": "a", "agendas": [
            {"id": "a", "name": "Evening", "date": "2026-12-20", "items": [
                {"id": "i-song", "kind": "song", "title": "Amazing Grace", "songId": "s-grace"}]}]}
        open_with_library(app, page, library, {"quelt-output-theme": {
            "bgKind": "video", "video": "", "bgFile": "big.mp4", "overlay": 0.35}})
        pid = program_pid(app)
        page.queue_dialog([str(bundle)])
        page.menu("service-files", "export-bundle")
        # Once the export has written a good part of the background into its folder.
        deadline = time.time() + 30
        while time.time() < deadline:
            big = [f for d in exports_under_way(dest) for f in d.iterdir() if f.stat().st_size > (16 << 20)]
            if big:
                os.kill(pid, signal.SIGKILL)
                break
            time.sleep(0.002)
        else:
            raise AssertionError(f"the export wrote nothing into a folder of its own: {folder_listing(dest)}")
        assert wait_until(lambda: not Path(f"/proc/{pid}").exists(), 10), "the program did not end"
    finally:
        try:
            app.close()
        except Exception:  # the program is gone, and its WebDriver session with it
            pass
    left = exports_under_way(dest)
    assert len(left) == 1 and not bundle.exists(), ("the export ended before the kill", folder_listing(dest))
    return left[0]


def test_a_bundle_export_killed_part_way_leaves_nothing_behind_at_the_next_start_or_export(program, fresh_profile, shots):
    dest = fresh_profile.root / "stick" / "services"
    for name, text in THEIRS.items():
        (dest / name).parent.mkdir(parents=True, exist_ok=True)
        (dest / name).write_text(text)
    theirs = folder_listing(dest)
    big = fresh_profile.data / "backgrounds" / "big.mp4"
    big.parent.mkdir(parents=True)
    with open(big, "wb") as f:
        f.write(b"\0\0\0\x18ftypmp42")
        f.truncate(600 << 20)
    bundle = dest / "Evening.orvanebundle"

    left = kill_during_export(program, fresh_profile, shots, "killed-export", dest, bundle)
    # The next start.
    app = start(program, fresh_profile, shots, "after-killed-export")
    try:
        assert wait_until(lambda: folder_listing(dest) == theirs, 10), folder_listing(dest)
    finally:
        app.close()
    assert not left.exists()
    for name, text in THEIRS.items():
        assert (dest / name).read_text() == text, name

    # Killed again, and the drive unplugged before the next start: the leftover waits for the next
    # export into that folder.
    left = kill_during_export(program, fresh_profile, shots, "killed-export-again", dest, bundle)
    away = fresh_profile.root / "stick-unplugged"
    (fresh_profile.root / "stick").rename(away)
    app = start(program, fresh_profile, shots, "export-after-kill")
    try:
        page = ServicePage(app).open()
        assert wait_until(lambda: page.by_testid("order"), 10)
        away.rename(fresh_profile.root / "stick")
        assert left.is_dir()
        big.unlink()
        page.queue_dialog([str(bundle)])
        page.menu("service-files", "export-bundle")
        assert wait_until(lambda: bundle.exists(), 20), page.notices()
        shot(app, shots, "export-after-kill")
    finally:
        app.close()
    assert folder_listing(dest) == {**theirs, "Evening.orvanebundle": bundle.stat().st_size}, folder_listing(dest)


def test_a_bundle_unpacks_only_background_pictures_and_videos(program, fresh_profile, shots):
    """A bundle made elsewhere plants the backgrounds list, its siblings and an archive beside a
    real picture: only the picture is written, and after a restart no planted entry is offered."""
    import zipfile
    picture = fresh_profile.root / "in" / "hill.jpg"
    picture.parent.mkdir(parents=True)
    subprocess.run(["convert", "-size", "160x90", "gradient:#204080-#d0a030", str(picture)], check=True, timeout=30)
    planted = json.dumps([{"id": "1", "kind": "image", "title": "Planted", "file": "inner.zip", "path": ""}])
    manifest = {"format": "orvane-service", "version": 1, "kind": "bundle", "exportedAt": "2026-12-20T10:00:00.000Z",
                "agenda": {"id": "a-planted", "name": "Planted evening", "date": "2026-12-20",
                           "items": [{"id": "i-1", "kind": "text", "title": "Welcome", "body": "Hello"}]},
                "songs": [], "theme": None}
    bundle = fresh_profile.root / "in" / "planted.orvanebundle"
    with zipfile.ZipFile(bundle, "w") as z:
        z.writestr("service.json", json.dumps(manifest))
        for name in ("user.json", "user.bak.json", "user.json.part"):
            z.writestr(f"media/backgrounds/{name}", planted)
        z.writestr("media/backgrounds/inner.zip", b"PK\x03\x04 an archive")
        z.writestr("media/backgrounds/inner.jpg", b"PK\x03\x04 an archive named like a picture")
        z.write(picture, "media/backgrounds/hill.jpg")
    app = start(program, fresh_profile, shots, "planted-bundle")
    try:
        page = ServicePage(app).open()
        page.queue_dialog([str(bundle)])
        page.by_testid("import-service").click()
        assert wait_until(lambda: page.items() == [["Welcome", False]], 10), page.items()
        shot(app, shots, "planted-bundle-imported")
    finally:
        app.close()
    assert sorted(p.name for p in (fresh_profile.data / "backgrounds").iterdir()) == ["hill.jpg"]
    app = start(program, fresh_profile, shots, "planted-bundle-restart")
    try:
        own = app.invoke("list_user_backgrounds")
        assert own == {"ok": True, "value": []}, own
    finally:
        app.close()


def test_songs_from_files_skip_only_titles_the_library_had_and_the_page_works_by_keyboard(program, fresh_profile, shots):
    files = fresh_profile.root / "songs"
    files.mkdir()
    (files / "be-still.txt").write_text("Be Still\n\n[Verse 1]\nBe still my soul\nThe Lord is on thy side\n")
    (files / "two.txt").write_text("be still\n\n[Verse 1]\nAgain\n---\nHoly Holy\n\n[Chorus]\nHoly holy holy\n")
    (files / "broken.vpagd").write_bytes(b"not a zip at all")
    app = start(program, fresh_profile, shots, "songs")
    try:
        page = ServicePage(app).open()
        # By keyboard: the no-service card's first button, then a text item added from its button.
        page.window().execute("document.querySelector('[data-testid=new-service]').focus()")
        app.s.keys("Enter")
        assert wait_until(lambda: page.by_testid("order"), 5), "Enter on “New service” made no service"
        page.window().execute("document.querySelector('[data-testid=add-text]').focus()")
        app.s.keys("Enter")
        assert wait_until(lambda: page.items() == [["Text / announcement", False]], 5), page.items()
        assert page.by_testid("item-body") is not None, "the new item is not the selected one"

        # The page reads song files itself through its file field; under automation the browser
        # takes the files for it from the driver, as a chooser would.
        field = page.by_testid("song-files")
        app.s._call("POST", f"/element/{field.id}/value",
                    {"text": "\n".join(str(files / n) for n in ("be-still.txt", "two.txt", "broken.vpagd"))})
        # Two songs of one title in one import both come in: neither was in the library before it.
        assert wait_until(lambda: page.status() == "Imported 3 songs.", 10), \
            (page.status(), fresh_profile.log_text()[-1500:])
        songs = page.window().execute("return [...document.querySelectorAll('[data-testid=song] span')].map(e => e.textContent)")
        assert sorted(songs) == ["Be Still", "Holy Holy", "be still"], songs
        shot(app, shots, "songs-imported")
        # The same file again: its song is in the library now.
        app.s._call("POST", f"/element/{field.id}/value", {"text": str(files / "be-still.txt")})
        assert wait_until(lambda: page.status() == "Imported 0 songs (1 already in the library).", 10), page.status()
        # "Song" under "Add to the service" puts the cursor in the search box.
        page.window().execute("document.querySelector('[data-testid=add-song]').focus()")
        app.s.keys("Enter")
        assert page.window().execute("return document.activeElement.dataset.testid") == "song-search"
    finally:
        app.close()


def output_shows(app, text):
    with app.in_window("output"):
        return app.execute("return document.body.innerHTML.includes(arguments[0])", text)


def test_an_items_own_background_is_on_the_output_while_live_and_after_a_restart(program, fresh_profile, shots):
    picture = fresh_profile.root / "in" / "chapel.jpg"
    picture.parent.mkdir(parents=True)
    subprocess.run(["convert", "-size", "320x180", "gradient:#803020-#30a0d0", str(picture)], check=True, timeout=30)
    library = {"version": 1, "songs": [SONG], "currentAgendaId": "a", "agendas": [
        {"id": "a", "name": "Sunday", "date": "2026-12-20", "items": [
            {"id": "i-text", "kind": "text", "title": "Welcome", "body": "Good morning"},
            {"id": "i-song", "kind": "song", "title": "Amazing Grace", "songId": "s-grace"}]}]}
    app = start(program, fresh_profile, shots, "own-background")
    try:
        page = ServicePage(app)
        own = app.invoke("import_user_backgrounds", {"paths": [str(picture)]})
        assert own.get("ok"), own
        file = own["value"][0]["file"]
        open_with_library(app, page, library)
        page.item(1).click()
        assert wait_until(lambda: page.by_testid("item-background-choose"), 5)
        page.by_testid("item-background-choose").click()
        assert wait_until(lambda: page.by_testid("bg-tab-my-photos"), 5), "the dialog shows no backgrounds panel"
        page.by_testid("bg-tab-my-photos").click()
        own_id = own["value"][0]["id"]
        assert wait_until(lambda: page.by_testid(f"bg-own-{own_id}"), 5), "the dialog lists no own background"
        shot(app, shots, "background-dialog")
        page.by_testid(f"bg-own-{own_id}").click()
        assert wait_until(lambda: page.text("item-background") == f"Background: {own['value'][0]['title']}", 5), \
            page.text("item-background")
        page.double_click_item(1)
        assert wait_until(lambda: output_shows(app, f"backgrounds/{file}"), 10), "the item's background is not on the output"
        # Another item: the Look page's background again.
        page.press("ArrowLeft")
        assert wait_until(lambda: not output_shows(app, f"backgrounds/{file}"), 10)
        page.press("ArrowRight")
        assert wait_until(lambda: output_shows(app, f"backgrounds/{file}"), 10)
        # Saved 400 ms after the change (the close of the console is the first test's).
        assert wait_until(lambda: "bgFile" in (fresh_profile.data / "library.json").read_text(), 5)
    finally:
        app.close()
    stored = json.loads((fresh_profile.data / "library.json").read_text())
    bg = stored["agendas"][0]["items"][1].get("bg")
    assert bg, stored
    assert bg["bgFile"] == file and "image" not in bg, bg

    again = start(program, fresh_profile, shots, "own-background-restart")
    try:
        # Restored with the live position, before anything is pressed.
        assert wait_until(lambda: output_shows(again, f"backgrounds/{file}"), 15), "the restored item has no background"
        again.shot("output", shots / "service-own-background-restored-output.png")
    finally:
        again.close()


def test_an_edit_is_kept_when_the_program_is_ended_by_a_signal(program, fresh_profile, shots):
    library = {"version": 1, "songs": [], "currentAgendaId": "a", "agendas": [
        {"id": "a", "name": "Sunday", "date": "2026-12-20", "items": [
            {"id": "i-text", "kind": "text", "title": "Welcome", "body": "Good morning"}]}]}
    app = start(program, fresh_profile, shots, "signal")
    try:
        page = ServicePage(app)
        open_with_library(app, page, library)
        page.item(0).click()
        title = wait_until(lambda: page.by_testid("item-title"), 5)
        page.window().execute("arguments[0].focus()", title.ref())
        xid = app.x_window("console")
        pid = int(subprocess.run(["xdotool", "getwindowpid", xid], capture_output=True, text=True, check=True).stdout)
        app.s.keys(*" at ten")
        # What a logout does: the program is asked to end while the edit waits for its save.
        os.kill(pid, signal.SIGTERM)
        assert wait_until(lambda: not Path(f"/proc/{pid}").exists(), 10), "the program did not end"
    finally:
        app.close()
    stored = json.loads((fresh_profile.data / "library.json").read_text())
    assert stored["agendas"][0]["items"][0]["title"] == "Welcome at ten", stored


def test_readings_are_titled_by_their_references_and_a_typed_title_is_kept(program, fresh_profile, shots):
    app = start(program, fresh_profile, shots, "readings")
    try:
        page = ServicePage(app)
        library = {"version": 1, "songs": [SONG], "currentAgendaId": "a-sunday", "agendas": [
            {"id": "a-sunday", "name": "Sunday service", "date": "2026-12-20", "items": []}]}
        open_with_library(app, page, library)

        def picker(testid, label):
            """A picker button by its label (a book by its full name, the tooltip)."""
            el = wait_until(lambda: [e for e in page.window().s.find_all(f'[data-testid="{testid}"]')
                                     if label in (e.attribute("title"), e.property("textContent"))], 10)
            assert el, f"no {testid} {label}"
            el[0].click()

        # Chosen in the picker: the book gives chapter 1, the chapter then the whole psalm.
        page.by_testid("add-scripture").click()
        assert wait_until(lambda: page.items() == [["Scripture", False]], 5), page.items()
        picker("picker-book", "Psalms")
        assert wait_until(lambda: page.items() == [["Psalms 1", False]], 5), page.items()
        picker("picker-chapter", "23")
        assert wait_until(lambda: page.items() == [["Psalms 23", False]], 5), page.items()
        # Typed into the picker's field, letter by letter.
        page.by_testid("add-scripture").click()
        assert wait_until(lambda: len(page.items()) == 2, 5), page.items()
        field = page.by_testid("picker-text")
        page.window().execute("arguments[0].focus()", field.ref())
        app.s.keys(*"John 3:16-18")
        assert wait_until(lambda: page.items() == [["Psalms 23", False], ["John 3:16-18", False]], 5), page.items()
        assert wait_until(lambda: page.thumbnails() == ["1. John 3:16-17", "2. John 3:18"], 10), page.thumbnails()
        shot(app, shots, "readings-titled")

        # A title the operator typed stays when another passage is chosen.
        page.item(0).click()
        title = wait_until(lambda: (lambda e: e if e and e.property("value") == "Psalms 23" else None)(
            page.by_testid("item-title")), 5)
        assert title, "the first reading is not selected"
        page.window().execute("arguments[0].focus(); arguments[0].select()", title.ref())
        app.s.keys(*"Call to worship")
        assert wait_until(lambda: page.items()[0] == ["Call to worship", False], 5), page.items()
        picker("picker-chapter", "24")
        assert wait_until(lambda: page.items() == [["Call to worship", False], ["John 3:16-18", False]], 5), page.items()
        shot(app, shots, "readings-typed-title")
        assert wait_until(lambda: [(i["title"], i["reference"]) for i in (page.stored_library() or {"agendas": [{"items": []}]})
                                   ["agendas"][0]["items"]] == [("Call to worship", "Psalms 24"), ("John 3:16-18", "John 3:16-18")], 5), \
            page.stored_library()
    finally:
        app.close()


def openlyrics(title, verses, extra=""):
    body = "".join(f'<verse name="v{i}"{extra}><lines>Line {i}</lines></verse>' for i in range(1, verses + 1))
    return ('<?xml version="1.0" encoding="UTF-8"?><song xmlns="http://openlyrics.info/namespace/2009/song" '
            f'version="0.8"><properties><titles><title>{title}</title></titles></properties><lyrics>{body}'
            '</lyrics></song>\n')


def test_a_song_of_a_thousand_sections_shows_the_thumbnails_in_view_and_larger_files_are_refused(
        program, fresh_profile, shots):
    files = fresh_profile.root / "songs"
    files.mkdir()
    (files / "long.xml").write_text(openlyrics("Long Song", 1000))
    (files / "longer.xml").write_text(openlyrics("Longer Song", 1001))
    (files / "wide.xml").write_text(openlyrics("Wide Song", 1, "".join(f' a{i}=""' for i in range(5000))))
    app = start(program, fresh_profile, shots, "long-song")
    try:
        page = ServicePage(app)
        open_with_library(app, page, {"version": 1, "songs": [], "currentAgendaId": "a", "agendas": [
            {"id": "a", "name": "Long", "date": "2026-12-20", "items": []}]})
        page.open()
        field = page.by_testid("song-files")
        app.s._call("POST", f"/element/{field.id}/value",
                    {"text": "\n".join(str(files / n) for n in ("long.xml", "longer.xml", "wide.xml"))})
        assert wait_until(lambda: page.status() == "Imported 1 song.", 20), page.status()
        assert wait_until(lambda: any("2 files not read" in n for n in page.notices()), 5), page.notices()
        notice = next(n for n in page.notices() if "not read" in n)
        assert "longer.xml (holds a song of more than 1000 sections)" in notice, notice
        assert "wide.xml (holds an element with more than 100 attributes)" in notice, notice

        page.by_testid("song-add").click()
        grid = lambda: page.window().execute(  # noqa: E731
            "const g = document.querySelector('[data-testid=thumbnails]'); return g && Number(g.dataset.count)")
        assert wait_until(lambda: grid() == 1000 and page.thumbnails(), 10), grid()
        drawn = page.thumbnails()
        assert drawn[0] == "1. Verse 1" and 0 < len(drawn) < 100, drawn
        shot(app, shots, "long-song-top")
        # Scrolled to the end, the last rows are drawn and the first are not.
        page.window().execute("const e = document.querySelector('[data-testid=item-editor]'); e.scrollTop = e.scrollHeight")
        assert wait_until(lambda: page.thumbnails() and page.thumbnails()[-1] == "1000. Verse 1000", 5), \
            page.thumbnails()[-3:]
        assert "1. Verse 1" not in page.thumbnails() and len(page.thumbnails()) < 100
        shot(app, shots, "long-song-end")
        # Going live from the end and stepping on stays on the wall and in the grid.
        page.double_click_item(0)
        assert wait_until(lambda: page.live_item() == "Long Song", 5)
        page.by_testid("thumbnail").click()
        with app.in_window("output"):
            assert wait_until(lambda: "Line 9" in app.execute("return document.body.textContent"), 5)
    finally:
        app.close()


def test_a_service_files_look_cannot_make_a_window_fetch_a_picture(program, fresh_profile, shots):
    wall = Loopback({"/wall.png": b"\x89PNG\r\n\x1a\n"})
    try:
        service = fresh_profile.root / "look.orvaneservice"
        url = wall.url("/wall.png")
        theme = {"bgKind": "gradient", "overlay": 0.2, "textColor": f"red; background: url({url})",
                 "accent": "#e9c465", "font": "sans", "textScale": 1,
                 "gradient": f'linear-gradient(#000, #111), -webkit-image-set("{url}" 1x)'}
        service.write_text(json.dumps({
            "format": "orvane-service", "version": 1, "kind": "local", "exportedAt": "2026-12-18T00:00:00.000Z",
            "agenda": {"id": "x", "name": "Looks", "date": "2026-12-20",
                       "items": [{"id": "t", "kind": "text", "title": "Welcome", "body": "Welcome all"}]},
            "songs": [], "theme": theme}))
        app = start(program, fresh_profile, shots, "fetching-look")
        try:
            # The console's own stored look holds the same: it is not drawn either.
            page = ServicePage(app)
            open_with_library(app, page, {"version": 1, "songs": [], "currentAgendaId": None, "agendas": []},
                              {"quelt-output-theme": {**theme, "gradient": f"-webkit-cross-fade(url({url}), url({url}), 50%)"}})
            page.open()
            page.queue_dialog([str(service)])
            page.by_testid("import-service").click()
            assert wait_until(lambda: page.items() == [["Welcome", False]], 10), page.items()

            def drawn():
                with app.in_window("output"):
                    assert wait_until(lambda: "Welcome all" in app.execute("return document.body.textContent"), 5)
                    return app.execute("const s = getComputedStyle(document.querySelector('.output-view .slide'));"
                                       "return [s.backgroundImage, document.querySelector('.output-view').innerHTML]")

            # In the stored look, then in the file's.
            page.double_click_item(0)
            before = drawn()
            assert wait_until(lambda: click_notice_action(page, "Use its look"), 10), page.notices()
            assert wait_until(lambda: any("Applied the service’s look." in n for n in page.notices()), 5)
            time.sleep(1)
            after = drawn()
            shot(app, shots, "fetching-look")
            app.shot("output", shots / "service-fetching-look-output.png")
            assert wall.requests == [], wall.requests
            for background, html in (before, after):
                assert background.startswith("radial-gradient") and "127.0.0.1" not in html, (background, html)
        finally:
            app.close()
    finally:
        wall.server.shutdown()


def test_a_stored_background_naming_a_server_is_neither_fetched_nor_shown(program, fresh_profile, shots):
    """A library from before this run whose items' own backgrounds name a server, and a stored look
    naming one for its picture, poster, logo and corners, and a last slide naming a video there:
    the reader drops each address, so going live on the items fetches nothing and the wall shows
    the default background."""
    red = fresh_profile.root / "red.png"
    subprocess.run(["convert", "-size", "320x180", "xc:#ff0000", str(red)], check=True, timeout=30)
    wall = Loopback({f"/{name}.png": red.read_bytes() for name in
                     ("item", "poster", "look", "look-poster", "logo", "corner")})
    try:
        port = f":{wall.server.server_port}/"
        fresh_profile.data.mkdir(parents=True, exist_ok=True)
        (fresh_profile.data / "library.json").write_text(json.dumps({
            "version": 1, "songs": [], "currentAgendaId": "a", "agendas": [
                {"id": "a", "name": "Stored", "date": "2026-12-20", "items": [
                    {"id": "i-pic", "kind": "text", "title": "Welcome", "body": "Welcome all",
                     "bg": {"bgKind": "image", "image": wall.url("/item.png"), "title": "Wall"}},
                    {"id": "i-sea", "kind": "text", "title": "Notices", "body": "Tea after the service",
                     "bg": {"bgKind": "video", "video": wall.url("/sea.mp4"), "videoPoster": wall.url("/poster.png")}},
                    {"id": "i-logo", "kind": "logo", "title": "Logo"}]}]}))
        app = start(program, fresh_profile, shots, "stored-server")
        try:
            page = ServicePage(app)
            # Read at start: the addresses were counted as unreadable fields, so the text as it was
            # is kept aside before the library is saved without them.
            assert wait_until(lambda: (fresh_profile.data / "library.json.bad").exists(), 15), page.notices()
            assert "/item.png" in (fresh_profile.data / "library.json.bad").read_text()
            assert wait_until(lambda: port not in (fresh_profile.data / "library.json").read_text(), 10)
            now = app.execute("return Date.now()")
            page.window().execute(
                "for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, JSON.stringify(v));"
                "localStorage.setItem('orvane-setup-done', '1')", {
                    "quelt-output-theme": {
                        "bgKind": "image", "image": wall.url("/look.png"), "videoPoster": wall.url("/look-poster.png"),
                        "logoImage": wall.url("/logo.png"), "overlay": 0.2,
                        "corners": {"tl": {"kind": "image", "image": wall.url("/corner.png"), "size": 20},
                                    "br": {"kind": "image", "image": wall.url("/corner.png"), "size": 20}}},
                    "orvane-last-slide": {"slide": {"kind": "video", "title": "Clip", "body": wall.url("/clip.mp4"),
                                                    "sub": ""}, "at": now}})
            heard = app.record("output", "slide")
            reload_console(app)
            page.open()
            assert wait_until(lambda: [t for t, _ in page.items()] == ["Welcome", "Notices", "Logo"], 10), page.items()

            def wall_now(text):
                with app.in_window("output"):
                    assert wait_until(lambda: text in app.execute("return document.body.textContent"), 5), text
                    return app.execute("const s = getComputedStyle(document.querySelector('.output-view .slide'));"
                                       "return [s.backgroundImage, document.querySelector('.output-view').innerHTML]")

            for n, (title, text) in enumerate([("Welcome", "Welcome all"), ("Notices", "Tea after the service"),
                                                ("Logo", "OSTREL CHURCH")]):
                page.double_click_item(n)
                assert wait_until(lambda: page.live_item() == title, 5), page.items()
                background, html = wall_now(text)
                assert port not in html and "<video" not in html and "<img" not in html, html
                if title != "Notices":
                    assert background.startswith("radial-gradient"), background
                picture = app.shot("output", shots / f"service-stored-server-{title.lower()}-output.png")
                colour, _ = picture.dominant(40, 40, 200, 120)
                assert colour and not (colour[0] > 150 and colour[1] < 80 and colour[2] < 80), colour
                shot(app, shots, f"stored-server-{title.lower()}")
            # The stored video slide was not put back either.
            assert all(p.get("kind") != "video" for p in heard.payloads("slide")), heard.payloads("slide")
            time.sleep(1)
            assert wall.requests == [], wall.requests
        finally:
            app.close()
    finally:
        wall.close()
