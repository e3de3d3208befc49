"""The Bibles page against the real program: a Zefania file made elsewhere imported through the
native file chooser becomes the live translation, is renamed in the details dialog and removed
again (the live translation falls back to the King James Version); a file with a book numbered
outside the Bible's 66 imports the rest and says which book it left out."""

import time
from pathlib import Path

from harness import wait_until
from page_bibles import BiblesPage
from page_live import LivePage

ZEFANIA = Path(__file__).parent / "data" / "eng-ylt.zefania.xml"
PSALMS_89 = Path(__file__).parent / "data" / "psalms-numbered-89.zefania.xml"


def live_translation(app):
    LivePage(app).open()
    return app.execute("return document.querySelector('[data-testid=translation]').value")


def test_a_zefania_file_is_imported_renamed_and_removed(app, shots):
    page = BiblesPage(app).open()
    before = page.rows()
    assert [r["id"] for r in before][0] == "kjv" and all("Bundled" in r["text"] for r in before)
    count = len(before)
    assert page.count() == f"{count} translations loaded."
    app.shot("console", shots / "bibles-before.png")

    page.import_file(ZEFANIA)
    assert wait_until(lambda: (page.status() or "").startswith("Translation loaded: "), 20), page.status()
    assert wait_until(lambda: len(page.rows()) == count + 1, 10)
    imported = page.rows()[-1]
    assert "No copyright notice yet. Add the publisher’s notice with Edit." in imported["text"]
    assert page.by_testid("import-translation").property("ariaBusy") == "false", "the button still waits"
    app.shot("console", shots / "bibles-imported.png")
    tid = imported["id"]
    assert live_translation(app) == tid

    page.open()
    page.edit(tid)
    page.set_field("abbrev", "RYLT")
    page.set_field("edition", "Revised, New Testament")
    app.shot("console", shots / "bibles-details.png")
    page.save()
    assert wait_until(lambda: not page.details_open(), 10)
    row = next(r for r in page.rows() if r["id"] == tid)
    assert row["text"].startswith("RYLT") and "· Revised, New Testament" in row["text"], row

    page.edit(tid)
    page.remove()
    assert wait_until(lambda: not page.details_open(), 10)
    assert wait_until(lambda: len(page.rows()) == count, 10)
    assert live_translation(app) == "kjv"
    # The status line no longer says that the translation removed is loaded.
    assert wait_until(lambda: not (page.status() or "").startswith("Translation loaded"), 5), page.status()


def test_every_bibles_control_is_reached_by_the_keyboard(app):
    BiblesPage(app).open()
    app.execute("document.querySelector('[data-testid=tab-bibles]').focus()")
    seen = set()
    for _ in range(30):
        app.s.keys("\ue004")
        seen.add(app.execute("const e = document.activeElement; return e && e.dataset.testid || ''"))
    wanted = {"link-zefania", "link-opensong", "link-formats", "import-translation", "link-songselect",
              "link-openlyrics"}
    assert wanted <= seen, wanted - seen


def test_the_details_dialog_is_reached_by_the_keyboard(app):
    page = BiblesPage(app).open()
    # Counted from the bundled ones, so an import another test left behind (the same file again
    # replaces it) does not fail this one too.
    count = sum("Bundled" in r["text"] for r in page.rows())
    page.import_file(ZEFANIA)
    assert wait_until(lambda: len(page.rows()) == count + 1, 20)
    tid = page.rows()[-1]["id"]
    page.edit(tid)
    seen = set()
    for _ in range(10):
        app.s.keys("\ue004")
        seen.add(app.execute("const e = document.activeElement; return e && e.dataset.testid || ''"))
    wanted = {"details-abbrev", "details-name", "details-edition", "details-copyright", "details-remove", "details-save"}
    assert wanted <= seen, wanted - seen
    page.remove()
    assert wait_until(lambda: len(page.rows()) == count, 10)


def test_a_book_left_out_is_named_beside_the_loaded_status(app, shots):
    page = BiblesPage(app).open()
    count = len(page.rows())
    page.import_file(PSALMS_89)
    assert wait_until(lambda: page.status() == "Translation loaded: Afrikaans Toets 1953", 20), page.status()
    warning = ("1 book was left out of Afrikaans Toets 1953: Psalms (numbered 89). "
               "Every other book was imported.")
    assert wait_until(lambda: warning in page.notices(), 10), page.notices()
    assert wait_until(lambda: len(page.rows()) == count + 1, 10)
    time.sleep(0.5)  # the notice's entrance, for the picture
    app.shot("console", shots / "bibles-skipped-book.png")
    # The rest of the file was read: John 3:16 is there, the Psalms are not.
    tid = page.rows()[-1]["id"]
    john = app.invoke("verse_at", {"book": 42, "chapter": 3, "verse": 16, "translation": tid})
    assert john["ok"] and john["value"]["text"] == "Want so lief het God die wêreld gehad.", john
    psalm = app.invoke("verse_at", {"book": 18, "chapter": 23, "verse": 1, "translation": tid})
    assert psalm["ok"] and psalm["value"] is None, psalm
    page.open()
    page.edit(tid)
    page.remove()
    assert wait_until(lambda: len(page.rows()) == count, 10)


def test_a_file_too_large_for_a_bible_is_refused_by_its_size(app, profile, shots):
    """A film picked by mistake is refused at once, before a byte of it is read (the file is sparse:
    it takes no disk), and the page says which bound it is over."""
    film = profile.root / "service-recording.xml"
    with open(film, "wb") as f:
        f.truncate(65 * 1024 * 1024)
    page = BiblesPage(app).open()
    count = len(page.rows())
    page.import_file(film)
    want = ("Import failed: This file is too large to be a Bible: 65.0 MiB, where a Bible file is at most 64 MiB "
            "(the largest real ones are about 30 MiB).")
    assert wait_until(lambda: page.status() == want, 10), page.status()
    assert len(page.rows()) == count
    app.shot("console", shots / "bibles-too-large.png")


def test_files_made_elsewhere_keep_words_apart_and_lose_only_a_bad_row(app, profile, shots):
    """A Zefania verse with a line-break element between two words reads with a blank there; a
    JSON Bible with one verse numbered 1e400 is imported without that row."""
    zefania = profile.root / "luther-br.xml"
    zefania.write_text('<?xml version="1.0" encoding="utf-8"?><XMLBIBLE biblename="Line Breaks">'
                       '<BIBLEBOOK bnumber="19"><CHAPTER cnumber="1"><VERS vnumber="3">und seine Bl\u00e4tter '
                       'verwelken nicht.<BR art="x-nl"/>Und was er macht, das ger\u00e4t wohl.</VERS></CHAPTER>'
                       '</BIBLEBOOK></XMLBIBLE>', encoding="utf-8")
    rows = [f'{{"book": {b}, "chapter": 1, "verse": 1, "text": "Book {b}"}}' for b in range(40, 67)]
    rows.append('{"book": 43, "chapter": 3, "verse": 1e400, "text": "a number no reader takes"}')
    rows.append('{"book": 43, "chapter": 3, "verse": 16, "text": "For God so loved the world"}')
    json_bible = profile.root / "rows-bible.json"
    json_bible.write_text('{"name": "Rows Bible", "books": [' + ", ".join(rows) + "]}", encoding="utf-8")
    page = BiblesPage(app).open()
    count = len(page.rows())
    page.import_file(zefania)
    assert wait_until(lambda: page.status() == "Translation loaded: Line Breaks", 20), page.status()
    tid = page.rows()[-1]["id"]
    hit = app.invoke("verse_at", {"book": 18, "chapter": 1, "verse": 3, "translation": tid})
    assert hit["value"]["text"] == "und seine Bl\u00e4tter verwelken nicht. Und was er macht, das ger\u00e4t wohl.", hit
    page.import_file(json_bible)
    assert wait_until(lambda: page.status() == "Translation loaded: Rows Bible", 20), page.status()
    app.shot("console", shots / "bibles-json-bad-number.png")
    jid = page.rows()[-1]["id"]
    john = app.invoke("verse_at", {"book": 42, "chapter": 3, "verse": 16, "translation": jid})
    assert john["value"]["text"] == "For God so loved the world", john
    first = app.invoke("verse_at", {"book": 42, "chapter": 3, "verse": 1, "translation": jid})
    assert first["value"] is None or first["value"]["text"] == "", first
    for t in (tid, jid):
        page.edit(t)
        page.remove()
        assert wait_until(lambda: not page.details_open(), 10)
    assert wait_until(lambda: len(page.rows()) == count, 10)
