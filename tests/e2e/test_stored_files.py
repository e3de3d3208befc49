"""Stored files across restarts on one data folder, as a reliability probe leaves them: a library
that is JSON but not a library, a garbled library beside a good backup, the unfinished file of an
import killed part way, a damaged media index. Each start must set the damaged file aside, load
what can be recovered, tell the operator in a warning that stays, remove the leftovers, and save
again; nothing set aside is ever replaced."""

import json
import os
import signal
import subprocess
import time
from pathlib import Path

import pytest

from harness import App, wait_until
from page_media import MediaPage
from page_service import ServicePage

SONGS = [{"id": "s-grace", "title": "Amazing Grace", "order": [],
          "sections": [{"tag": "V1", "text": "Amazing grace how sweet the sound"}]},
         {"id": "s-vision", "title": "Be Thou My Vision", "order": [],
          "sections": [{"tag": "V1", "text": "Be Thou my vision, O Lord of my heart"}]}]
BACKUP = {"version": 1, "songs": SONGS, "currentAgendaId": "a-advent", "agendas": [
    {"id": "a-advent", "name": "Advent Sunday", "date": "2026-11-29", "items": [
        {"id": "i-1", "kind": "song", "title": "Amazing Grace", "songId": "s-grace"},
        {"id": "i-2", "kind": "text", "title": "Notices", "body": "Carols on Friday."}]}]}


def start(program, profile, shots, run):
    return App(program, profile, shots / f"webdriver-stored-{run}.log", shots / f"console-at-start-stored-{run}.png")


def shot(app, shots, name):
    return app.shot("console", shots / f"stored-{name}.png")


def warnings(page):
    """The texts of the warnings shown (sonner's toasts of type warning)."""
    return page.window().execute(
        "return [...document.querySelectorAll('[data-sonner-toast][data-type=warning]')].map(e => e.textContent)")


def warning_about(page, what, timeout=10):
    return wait_until(lambda: next((w for w in warnings(page) if what in w), None), timeout)


def start_import(app, cmd, args):
    """Starts a command in the console's page without waiting for its answer."""
    app.switch("console")
    app.execute("window.__orvane.invoke(arguments[0], arguments[1]).catch(() => undefined)", cmd, args)


def program_pid(app):
    xid = app.x_window("console")
    return int(subprocess.run(["xdotool", "getwindowpid", xid], capture_output=True, text=True, check=True).stdout)


def test_a_library_that_is_json_but_no_library_is_set_aside_and_saving_works_again(program, fresh_profile, shots):
    data = fresh_profile.data
    data.mkdir(parents=True)
    (data / "library.json").write_text("[1,2,3]")
    app = start(program, fresh_profile, shots, "array-first")
    try:
        page = ServicePage(app)
        told = warning_about(page, "The song library (library.json) could not be read")
        assert told, f"no warning about the library: {page.notices()}"
        assert "not a JSON object" in told and str(data / "library.json.bad") in told, told
        assert "Changes are not being saved" not in " ".join(page.notices()), page.notices()
        shot(app, shots, "array-library-told")
        # The warning stays until it is closed (an ordinary notice goes after a few seconds).
        time.sleep(6)
        assert warning_about(page, "library.json.bad", 1), page.notices()
        page.open()
        page.by_testid("new-service").click()
        name = wait_until(lambda: page.by_testid("service-name"), 5)
        app.execute("arguments[0].focus()", name.ref())
        app.s.keys(*" harvest")
        assert wait_until(lambda: (page.stored_library() or {}).get("agendas"), 5), page.status()
        assert wait_until(lambda: page.stored_library()["agendas"][0]["name"].endswith(" harvest"), 5), \
            page.stored_library()
        edited = page.stored_library()["agendas"][0]["name"]
        shot(app, shots, "array-library-edited")
    finally:
        app.close()
    assert (data / "library.json.bad").read_text() == "[1,2,3]"

    again = start(program, fresh_profile, shots, "array-second")
    try:
        page = ServicePage(again).open()
        assert wait_until(lambda: page.by_testid("service-name") and
                          page.by_testid("service-name").property("value") == edited, 10), page.status()
        time.sleep(1)
        assert not warnings(page), f"a start over a sound library warns: {warnings(page)}"
        stored = json.loads((data / "library.json").read_text())
        assert [a["name"] for a in stored["agendas"]] == [edited], stored
        assert (data / "library.json.bad").read_text() == "[1,2,3]", "the set-aside copy was replaced"
    finally:
        again.close()


def test_a_garbled_library_gives_way_to_its_backup_and_the_operator_is_told(program, fresh_profile, shots):
    data = fresh_profile.data
    data.mkdir(parents=True)
    garbled = '{"version":1,"songs":[{"id":"s-grace","title":"Amazing Gr'
    (data / "library.json").write_text(garbled)
    (data / "library.bak.json").write_text(json.dumps(BACKUP))
    saved = time.mktime((2026, 11, 29, 9, 30, 0, 0, 0, -1))
    os.utime(data / "library.bak.json", (saved, saved))
    (data / "library.json.bad").write_text("damaged in an earlier run")
    app = start(program, fresh_profile, shots, "backup")
    try:
        page = ServicePage(app)
        told = warning_about(page, "The song library (library.json) could not be read")
        assert told, f"no warning about the library: {page.notices()}"
        assert "Its backup from Sunday 29 November 2026 at 09:30 was loaded instead" in told, told
        assert str(data / "library.json.bad.2") in told, told
        page.open()
        songs = wait_until(lambda: page.window().execute(
            "return [...document.querySelectorAll('[data-testid=song]')].map(e => e.textContent)"), 10)
        assert any("Amazing Grace" in s for s in songs) and any("Be Thou My Vision" in s for s in songs), songs
        assert [t for t, _ in page.items()] == ["Amazing Grace", "Notices"], page.items()
        shot(app, shots, "backup-loaded")
    finally:
        app.close()
    assert (data / "library.json.bad").read_text() == "damaged in an earlier run"
    assert (data / "library.json.bad.2").read_text() == garbled
    assert not (data / "library.bak.json.bad").exists(), "the good backup was set aside too"
    assert json.loads((data / "library.json").read_text())["songs"] == SONGS


EMPTIED = {"version": 1, "songs": [], "agendas": [], "currentAgendaId": None}


def song_titles(page):
    return page.window().execute(
        "return [...document.querySelectorAll('[data-testid=song]')].map(e => e.textContent)")


# What a sync tool, a disk repair or another program leaves in place of the library, beside the
# backup of a plan saved twice; and the library as the console saves it once the operator emptied it.
@pytest.mark.parametrize("text,why", [
    pytest.param("", "the file is empty", id="zero-bytes"),
    pytest.param(" \n\t\n", "the file holds only blanks", id="blanks"),
    pytest.param("{}", "it holds no list of songs or services", id="empty-object"),
    pytest.param(json.dumps(EMPTIED, separators=(",", ":")), None, id="saved-empty"),
])
def test_an_emptied_library_beside_a_backup_with_a_plan(program, fresh_profile, shots, text, why, request):
    run = request.node.callspec.id
    data = fresh_profile.data
    data.mkdir(parents=True)
    backup = json.dumps(BACKUP)
    (data / "library.json").write_text(text)
    (data / "library.bak.json").write_text(backup)
    app = start(program, fresh_profile, shots, f"emptied-{run}")
    try:
        page = ServicePage(app)
        if why:
            told = warning_about(page, "The song library (library.json) could not be read")
            assert told, f"no warning about the library: {page.notices()}"
            assert f"could not be read: {why}. Its backup from " in told, told
            assert "was loaded instead" in told and str(data / "library.json.bad") in told, told
            page.open()
            songs = wait_until(lambda: song_titles(page), 10)
            assert any("Amazing Grace" in s for s in songs) and any("Be Thou My Vision" in s for s in songs), songs
            assert wait_until(lambda: [t for t, _ in page.items()] == ["Amazing Grace", "Notices"], 10), page.items()
            # The console's first save (compact JSON) replaces the backup's text it was given.
            assert wait_until(lambda: (data / "library.json").read_text() != backup, 10), "the console did not save"
        else:
            page.open()
            # The console's first save copies the library it loaded over the backup.
            assert wait_until(lambda: json.loads((data / "library.bak.json").read_text()) == EMPTIED, 10), \
                (data / "library.bak.json").read_text()
            time.sleep(1)
            assert not warnings(page), f"a library saved empty warns: {warnings(page)}"
            assert song_titles(page) == [], song_titles(page)
            assert page.items() == [], page.items()
        shot(app, shots, f"emptied-{run}")
    finally:
        app.close()
    if why:
        assert (data / "library.json.bad").read_bytes() == text.encode(), "the emptied file was not kept aside"
        assert json.loads((data / "library.bak.json").read_text()) == BACKUP, "the plan is gone from the backup"
        assert json.loads((data / "library.json").read_text())["songs"] == SONGS
        assert not (data / "library.bak.json.bad").exists()
    else:
        assert not (data / "library.json.bad").exists()
        assert json.loads((data / "library.json").read_text()) == EMPTIED


def test_the_unfinished_file_of_a_killed_import_is_gone_after_the_next_start(program, fresh_profile, shots):
    source = fresh_profile.root / "in" / "long service.mp3"
    source.parent.mkdir(parents=True)
    with open(source, "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(600):
            f.write(block)
    audio = fresh_profile.data / "media" / "song-audio"
    app = start(program, fresh_profile, shots, "import-killed")
    try:
        pid = program_pid(app)
        # The import runs until the kill: its answer never comes.
        start_import(app, "import_media", {"paths": [str(source)], "folder": "song-audio"})
        seen = wait_until(lambda: [p for p in audio.glob("*.part")] or None, 20, step=0.005)
        assert seen, f"no unfinished copy appeared in {audio}: {list(audio.glob('*'))}"
        os.kill(pid, signal.SIGKILL)
        assert wait_until(lambda: not Path(f"/proc/{pid}").exists(), 10), "the program did not end"
    finally:
        app.close()
    left = list(audio.glob("*.part"))
    assert left, "the kill came after the copy: no leftover to test"
    (fresh_profile.data / "backgrounds").mkdir(parents=True, exist_ok=True)
    (fresh_profile.data / "backgrounds" / "user-18f3a2b40000.jpg.part").write_bytes(b"\xff\xd8" + b"\0" * 4096)

    again = start(program, fresh_profile, shots, "import-restarted")
    try:
        media = MediaPage(again)
        assert not list(audio.glob("*.part")), list(audio.glob("*"))
        assert not list((fresh_profile.data / "backgrounds").glob("*.part"))
        assert f"removed an unfinished file {left[0]}" in fresh_profile.log_text()
        media.open()
        assert media.cards() == [], f"the killed import is listed: {media.cards()}"
        assert not warnings(media), warnings(media)
        # The same file imports whole now.
        r = again.invoke("import_media", {"paths": [str(source)], "folder": "song-audio"})
        assert r.get("ok"), r
        [item] = r["value"]
        assert (audio / item["file"]).stat().st_size == source.stat().st_size
        assert not list(audio.glob("*.part"))
    finally:
        again.close()


def test_a_damaged_media_index_is_told_to_the_operator(program, fresh_profile, shots):
    media_dir = fresh_profile.data / "media"
    (media_dir / "song-audio").mkdir(parents=True)
    (media_dir / "song-audio" / "18a2c3d4e5f60000.mp3").write_bytes(b"\0" * 2048)
    damaged = '[{"id":"18a2c3d4e5f60000","folder":"song-audio","kind":"audio","title":"Proc'
    (media_dir / "index.json").write_text(damaged)
    app = start(program, fresh_profile, shots, "media-index")
    try:
        page = MediaPage(app)
        told = warning_about(page, "The media library's list (media/index.json) could not be read")
        assert told, f"no warning about the media index: {page.notices()}"
        assert "The Media page starts with an empty library" in told, told
        assert str(media_dir / "index.json.bad") in told, told
        page.open()
        assert page.cards() == []
        shot(app, shots, "media-index-told")
        # Keyboard: the warning's close button is reachable and closes it.
        closed = page.window().execute(
            "const t = [...document.querySelectorAll('[data-sonner-toast][data-type=warning]')]"
            ".find(e => e.textContent.includes('media/index.json'));"
            "const b = t && t.querySelector('button[aria-label]'); if (!b) return false; b.focus();"
            "return document.activeElement === b")
        assert closed, "the warning has no close button to reach"
        page.window().s.keys("Enter")
        assert wait_until(lambda: not warning_about(page, "media/index.json", 0.2), 5), warnings(page)
    finally:
        app.close()
    assert (media_dir / "index.json.bad").read_text() == damaged
    assert (media_dir / "song-audio" / "18a2c3d4e5f60000.mp3").exists(), "a media file was removed"


# A library that parses but whose parts have the wrong shape, as a sync tool or another program
# leaves it: null and string items, a song without sections, a title that is a number, a service
# whose items are no list, duplicate ids.
WRONG_SHAPE = {"version": 1, "currentAgendaId": "a-sunday", "songs": [
    SONGS[0],
    {"id": "s-broken", "title": "Broken", "sections": None},
    {"id": "s-grace", "title": 42, "order": [], "sections": [{"tag": "V1", "text": "A second song of that id"}]},
], "agendas": [
    {"id": "a-sunday", "name": "Sunday", "date": "2026-12-20", "items": [
        None,
        {"id": "i-1", "kind": "song", "title": "Amazing Grace", "songId": "s-grace"},
        "not an item",
        {"id": "i-2", "kind": "text", "title": "Notices", "body": "Carols on Friday.\n\nTea after the service."},
        {"id": "i-3", "kind": "logo", "title": "Logo"}]},
    {"id": "a-evening", "name": "Evening", "date": "2026-12-20", "items": "none"}]}


def focus_tab_by_keyboard(page, tab, presses=40):
    """Shift+Tab from the Find a verse box until the header's tab has the focus."""
    app = page.window()
    for _ in range(presses):
        if app.execute("return document.activeElement && document.activeElement.dataset.testid") == f"tab-{tab}":
            return True
        shift, tab_key = "\ue008", "\ue004"
        app.s._call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": shift}, {"type": "keyDown", "value": tab_key},
            {"type": "keyUp", "value": tab_key}, {"type": "keyUp", "value": shift}]}]})
        app.s._call("DELETE", "/actions")
    return False


def test_a_library_of_the_wrong_shape_still_runs_a_service_from_the_keyboard(program, fresh_profile, shots):
    data = fresh_profile.data
    data.mkdir(parents=True)
    damaged = json.dumps(WRONG_SHAPE)
    (data / "library.json").write_text(damaged)
    (data / "library.bak.json").write_text(json.dumps(BACKUP))
    app = start(program, fresh_profile, shots, "wrong-shape")
    try:
        page = ServicePage(app)
        told = warning_about(page, "could not be read and")
        assert told, f"no notice of what was left out: {page.notices()}"
        for part in ("1 song could not be read and was left out",
                     "2 items of the service “Sunday” could not be read and were left out",
                     "the items of the service “Evening” could not be read and were left out",
                     "the library as it was is kept as library.json.bad."):
            assert part in told, told
        assert len(page.window().s.find_all('[role="tab"]')) == 6, "the header is gone"
        shot(app, shots, "wrong-shape-told")

        # The Service page by keyboard, then the service run with the screen keys.
        page.window().execute("document.querySelector('[data-testid=find-verse]').focus()")
        assert focus_tab_by_keyboard(page, "service"), "the Service tab is not reached with Shift+Tab"
        page.window().s.keys("Enter")
        assert wait_until(lambda: page.by_testid("order"), 10), "the Service page shows no order of service"
        assert wait_until(lambda: [t for t, _ in page.items()] == ["Amazing Grace", "Notices", "Logo"], 10), \
            page.items()
        heard = app.record("output", "slide")
        want = [("text", "Amazing grace how sweet the sound"), ("text", "Carols on Friday."),
                ("text", "Tea after the service."), ("logo", "")]
        for n in range(1, len(want) + 1):
            page.press("ArrowRight")
            assert wait_until(lambda: len(heard.texts("slide")) >= n, 10), (n, heard.payloads("slide"))
        assert [(s["kind"], s["body"]) for s in heard.payloads("slide")] == want
        assert page.live_item() == "Logo"
        shot(app, shots, "wrong-shape-logo-live")
        page.press("ArrowLeft")
        assert wait_until(lambda: len(heard.texts("slide")) == len(want) + 1, 10)
        with app.in_window("output"):
            assert wait_until(lambda: app.execute(
                "return document.body.textContent.includes('Tea after the service.')"), 10), "not on the output"
        app.shot("output", shots / "stored-wrong-shape-output.png")
    finally:
        app.close()
    # The text as it was is kept; the backup, the last good library, is not rotated away.
    assert (data / "library.json.bad").read_text() == damaged
    assert json.loads((data / "library.bak.json").read_text()) == BACKUP
    stored = json.loads((data / "library.json").read_text())
    assert [i["title"] for i in stored["agendas"][0]["items"]] == ["Amazing Grace", "Notices", "Logo"], stored
    assert [s["title"] for s in stored["songs"]] == ["Amazing Grace", "Untitled song"], stored

    again = start(program, fresh_profile, shots, "wrong-shape-again")
    try:
        page = ServicePage(again).open()
        assert wait_until(lambda: [t for t, _ in page.items()] == ["Amazing Grace", "Notices", "Logo"], 10), \
            page.items()
        time.sleep(1)
        assert not warnings(page), f"a start over the mended library warns: {warnings(page)}"
        assert not (data / "library.json.bad.2").exists()
    finally:
        again.close()


def test_numbers_no_double_holds_drop_only_their_values_and_the_library_is_kept_aside(program, fresh_profile, shots):
    data = fresh_profile.data
    data.mkdir(parents=True)
    # Written by hand (1e400), or as Python's writer writes a float it cannot (NaN). Prototype names
    # as keys are plain keys.
    damaged = json.dumps(BACKUP).replace('"title": "Be Thou My Vision"', '"title": 1e400').replace(
        '"version": 1', '"version": 1, "__proto__": {"songs": 5}, "constructor": -1E+999').replace(
        '"body": "Carols on Friday."', '"body": "Carols on Friday.", "bgLoop": NaN')
    assert "1e400" in damaged and "NaN" in damaged
    (data / "library.json").write_text(damaged)
    (data / "library.bak.json").write_text(json.dumps({"version": 1, "songs": [], "agendas": []}))
    app = start(program, fresh_profile, shots, "huge-number")
    try:
        page = ServicePage(app)
        told = warning_about(page, "were mended") or warning_about(page, "was mended")
        assert told and "kept as library.json.bad" in told, page.notices()
        page.open()
        assert wait_until(lambda: [t for t, _ in page.items()] == ["Amazing Grace", "Notices"], 10), page.items()
        shot(app, shots, "huge-number-told")
    finally:
        app.close()
    assert (data / "library.json.bad").read_text() == damaged
    stored = json.loads((data / "library.json").read_text())
    assert [s["title"] for s in stored["songs"]] == ["Amazing Grace", "Untitled song"], stored
