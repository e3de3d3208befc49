"""Song and Bible files as other programs write them, through the pages' own file fields in the real
program: an OpenLyrics file of the format's early release (another namespace), an OpenSong file
declared in WINDOWS-1250 and a file that is not well-formed XML, picked together on the Service
page; the library holds the first two whole (sections, order, the real title) and a warning names
the third. Psalms and a hymn written with a blank line (and a byte-order mark) before their
declaration come in, while a word-processor document, a picture and a plain song far larger than
a song are named in the warning with the reason. A Zefania Bible declared in ISO-8859-2 reads with
its real name on the Bibles page."""

import json
import struct
import time
import zipfile
import zlib

from harness import wait_until
from page_bibles import BiblesPage
from page_service import ServicePage

OLD_NAMESPACE = """<?xml version="1.0" encoding="UTF-8"?>
<song xmlns="http://openlines.info/namespace/2009/song" version="0.8" createdIn="a hymn collection">
  <properties>
    <titles><title>Holy, Holy, Holy</title></titles>
    <authors><author>Reginald Heber</author></authors>
    <verseOrder>v1 c v2 c</verseOrder>
  </properties>
  <lyrics>
    <verse name="v1"><lines>Holy, holy, holy! Lord God Almighty!<br/>Early in the morning our song shall rise to Thee</lines></verse>
    <verse name="c"><lines>Holy, holy, holy, merciful and mighty!<br/>God in three Persons, blessed Trinity!</lines></verse>
    <verse name="v2"><lines>Holy, holy, holy! All the saints adore Thee,<br/>Casting down their golden crowns around the glassy sea</lines></verse>
  </lyrics>
</song>
"""

TITLE_1250 = "Mám zde přátele"
OPENSONG_1250 = f"""<?xml version='1.0' encoding='WINDOWS-1250'?>
<song>
  <title>{TITLE_1250}</title>
  <author>Lidová</author>
  <presentation>V1 V2</presentation>
  <lyrics>[V1]
 Mám zde přátele, dobré přátele
[V2]
 Žluťoučký kůň úpěl ďábelské ódy
</lyrics>
</song>
"""

BROKEN = "<song><title>Half a song</title><lyrics>[V1]\n la la\n</song>\n"

NAME_8859_2 = "Biblia Gdańska, próba"
ZEFANIA_8859_2 = f"""<?xml version="1.0" encoding="ISO-8859-2"?>
<XMLBIBLE biblename="{NAME_8859_2}">
  <BIBLEBOOK bnumber="43" bname="Jana">
    <CHAPTER cnumber="3">
      <VERS vnumber="16">Albowiem tak Bóg umiłował świat, że Syna swego jednorodzonego dał.</VERS>
    </CHAPTER>
  </BIBLEBOOK>
</XMLBIBLE>
"""


def pick_files(page, paths):
    """The page's song field given files, as its chooser would (the driver hands them over)."""
    field = page.by_testid("song-files")
    page.window().s._call("POST", f"/element/{field.id}/value", {"text": "\n".join(str(p) for p in paths)})


def test_song_files_of_other_programs_come_in_whole_and_the_broken_one_is_named(program, fresh_profile, shots):
    from harness import App

    folder = fresh_profile.root / "songs"
    folder.mkdir()
    (folder / "holy.xml").write_text(OLD_NAMESPACE, encoding="utf-8")
    (folder / "pratele.xml").write_bytes(OPENSONG_1250.encode("cp1250"))
    (folder / "broken.xml").write_text(BROKEN, encoding="utf-8")
    app = App(program, fresh_profile, shots / "webdriver-song-files.log", shots / "console-at-start-song-files.png")
    try:
        page = ServicePage(app).open()
        page.by_testid("new-service").click()
        assert wait_until(lambda: page.by_testid("song-files"), 5), "no song field"
        pick_files(page, [folder / n for n in ("holy.xml", "pratele.xml", "broken.xml")])
        assert wait_until(lambda: page.status() == "Imported 2 songs.", 15), (page.status(), page.notices())
        want = "1 file not read: broken.xml (not well-formed XML)."
        assert wait_until(lambda: any(want in n for n in page.notices()), 5), page.notices()
        time.sleep(0.8)  # the notice slides in
        app.shot("console", shots / "song-files-not-read-notice.png")

        def stored():
            lib = page.stored_library()
            return lib if lib and len(lib.get("songs", [])) == 2 else None

        lib = wait_until(stored, 10)
        assert lib, page.stored_library()
        holy, pratele = lib["songs"]
        assert holy["title"] == "Holy, Holy, Holy" and holy["author"] == "Reginald Heber"
        assert [s["tag"] for s in holy["sections"]] == ["V1", "C", "V2"]
        assert holy["sections"][0]["text"] == ("Holy, holy, holy! Lord God Almighty!\n"
                                               "Early in the morning our song shall rise to Thee")
        assert holy["order"] == ["V1", "C", "V2", "C"]
        assert pratele["title"] == TITLE_1250 and pratele["author"] == "Lidová"
        assert [s["text"] for s in pratele["sections"]] == ["Mám zde přátele, dobré přátele",
                                                            "Žluťoučký kůň úpěl ďábelské ódy"]
        assert "\ufffd" not in json.dumps(lib, ensure_ascii=False)
        shown = page.window().execute(
            "return [...document.querySelectorAll('[data-testid=song] span')].map(e => e.textContent)")
        assert shown == ["Holy, Holy, Holy", TITLE_1250], shown
    finally:
        app.close()


def opensong_psalm(n, line):
    return (f'<?xml version="1.0" encoding="UTF-8"?>\r\n<song>\r\n  <title>Psalm {n}</title>\r\n'
            f'  <presentation>V1</presentation>\r\n  <lyrics>[V1]\r\n {line}\r\n</lyrics>\r\n</song>\r\n')


def write_docx(path):
    """A word-processor document as such programs write it: a zip whose first entry is its types."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/content-types"/>')
        z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships/>')
        z.writestr("word/document.xml", '<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats'
                   '.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>Psalm 23</w:t></w:r></w:p></w:body>'
                   '</w:document>')


def write_png(path, width=64, height=48):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"".join(bytes((x * 4 % 256, y * 5 % 256, 160)) for x in range(width))
                    for y in range(height))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def test_psalms_after_a_blank_line_come_in_and_files_that_are_not_songs_are_named(program, fresh_profile, shots):
    from harness import App

    folder = fresh_profile.root / "psalms"
    folder.mkdir()
    (folder / "psalm-001.xml").write_text("\r\n" + opensong_psalm(1, "Blessed is the man"), encoding="utf-8",
                                          newline="")
    (folder / "psalm-023.xml").write_bytes(b"\xef\xbb\xbf\r\n\r\n" + opensong_psalm(23, "The Lord is my shepherd")
                                           .encode())
    (folder / "hymn.xml").write_text("\n" + OLD_NAMESPACE, encoding="utf-8")
    write_docx(folder / "letter.docx")
    write_png(folder / "photo.png")
    # One song of 450,000 one-letter lines: under the size of a song file, far over that of a song.
    (folder / "lines.txt").write_text("Psalm\n" + "a\n" * 450_000)
    app = App(program, fresh_profile, shots / "webdriver-song-files-2.log", shots / "console-at-start-psalms.png")
    try:
        page = ServicePage(app).open()
        page.by_testid("new-service").click()
        assert wait_until(lambda: page.by_testid("song-files"), 5), "no song field"
        names = ("psalm-001.xml", "letter.docx", "psalm-023.xml", "photo.png", "hymn.xml", "lines.txt")
        pick_files(page, [folder / n for n in names])
        assert wait_until(lambda: page.status() == "Imported 3 songs.", 30), (page.status(), page.notices())
        want = ("3 files not read: letter.docx (an office document, not a text file), photo.png (a PNG picture, "
                "not a text file), lines.txt (holds a song larger than 256 KB).")
        assert wait_until(lambda: any(want in n for n in page.notices()), 5), page.notices()
        time.sleep(0.8)  # the notice slides in
        app.shot("console", shots / "song-files-psalms-and-not-text.png")

        def stored():
            lib = page.stored_library()
            return lib if lib and len(lib.get("songs", [])) == 3 else None

        lib = wait_until(stored, 10)
        assert lib, page.stored_library()
        assert [(s["title"], [x["text"] for x in s["sections"]]) for s in lib["songs"]][:2] == [
            ("Psalm 1", ["Blessed is the man"]), ("Psalm 23", ["The Lord is my shepherd"])]
        assert lib["songs"][2]["title"] == "Holy, Holy, Holy" and lib["songs"][2]["order"] == ["V1", "C", "V2", "C"]
        text = json.dumps(lib, ensure_ascii=False)
        assert "PK" not in text and "PNG" not in text and "\ufffd" not in text
    finally:
        app.close()


def test_a_bible_file_is_read_in_the_encoding_it_declares(app, profile, shots):
    path = profile.root / "gdanska.xml"
    path.write_bytes(ZEFANIA_8859_2.encode("iso-8859-2"))
    page = BiblesPage(app).open()
    page.import_file(path)
    assert wait_until(lambda: (page.status() or "").startswith("Translation loaded: "), 20), page.status()
    assert page.status() == f"Translation loaded: {NAME_8859_2}"
    hit = app.invoke("lookup", {"input": "John 3:16", "translation": page.rows()[-1]["id"]})
    assert hit.get("ok") and "Bóg umiłował świat" in json.dumps(hit["value"], ensure_ascii=False), hit
    app.shot("console", shots / "song-files-bible-8859-2.png")
