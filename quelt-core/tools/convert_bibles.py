#!/usr/bin/env python3
"""Turns the Bible sources into the program's translation files (quelt-core/data/*.json).

Run by hand when a source changes; the build embeds the committed output and never reads
the sources:

    python3 quelt-core/tools/convert_bibles.py /path/to/bibles quelt-core/data [ids...]

Each source folder is named by its id. What each folder must hold:

  kjv  OSIS XML, one file per book, named by the lower-cased OSIS book code (gen.xml...).
  asv  asv.imp: a SWORD IMP export ("$$$Book C:V" lines, OSIS markup, KJV versification).
  bbe  bbe.imp: as asv.
  web  USX 3.0, one file per book (001GEN.usx ... 066REV.usx).
  bsb  USFM, one file per book (*.usfm, book code on the \\id line).
  lsv  USFM as bsb.
  fbv  USFM as bsb: one file per book in English verse numbering, made from eBible.org's
       verse-per-line engfbv text (one \\p per chapter, one \\v line per verse, no notes,
       headings or Psalm titles, so nothing is dropped).

Only verse text is kept: Strong's numbers, footnotes, cross references, headings, Psalm
titles and stanza headings (ALEPH, BETH...) are dropped wherever the source puts them, since
English verse numbering does not count them as verse text. A paragraph, poetry-line or
half-line break between two words becomes one space. A verse the source lacks, or holds only
as a footnote, stays an empty text.

Per source: kjv carries Ps 119's stanza letters ("ALEPH.") and one superscription (Ps 132:1)
inside its verses; both are dropped like every other translation's titles. asv/bbe: <title>
elements inside Psalm verses (superscriptions, stanza letters, the Psalter's BOOK II-V
headings) are dropped; elsewhere (Hab 3:19's closing line) a title is verse text and stays.
lsv: the capitalised superscription at the start of a Psalm's verse 1 and the bracketed
stanza letters of Ps 119 are dropped, " || " half-line marks become a space and a verse of
only "-" is empty. Text that is the translation's own stays as it is: bbe's "***" gap marks,
asv's unclosed "[Selah", lsv's [ ] and [[ ]] brackets.

tools/dropped/<id>.txt lists every title taken out, for review. tools/check_bibles.py checks
the output.
"""
import html
import json
import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

OSIS_BOOKS = [
    "Gen", "Exod", "Lev", "Num", "Deut", "Josh", "Judg", "Ruth", "1Sam", "2Sam", "1Kgs",
    "2Kgs", "1Chr", "2Chr", "Ezra", "Neh", "Esth", "Job", "Ps", "Prov", "Eccl", "Song", "Isa",
    "Jer", "Lam", "Ezek", "Dan", "Hos", "Joel", "Amos", "Obad", "Jonah", "Mic", "Nah", "Hab",
    "Zeph", "Hag", "Zech", "Mal", "Matt", "Mark", "Luke", "John", "Acts", "Rom", "1Cor",
    "2Cor", "Gal", "Eph", "Phil", "Col", "1Thess", "2Thess", "1Tim", "2Tim", "Titus", "Phlm",
    "Heb", "Jas", "1Pet", "2Pet", "1John", "2John", "3John", "Jude", "Rev"]

BOOK_NAMES = [
    "Genesis", "Exodus", "Leviticus", "Numbers", "Deuteronomy", "Joshua", "Judges", "Ruth",
    "1 Samuel", "2 Samuel", "1 Kings", "2 Kings", "1 Chronicles", "2 Chronicles", "Ezra",
    "Nehemiah", "Esther", "Job", "Psalms", "Proverbs", "Ecclesiastes", "Song of Solomon",
    "Isaiah", "Jeremiah", "Lamentations", "Ezekiel", "Daniel", "Hosea", "Joel", "Amos",
    "Obadiah", "Jonah", "Micah", "Nahum", "Habakkuk", "Zephaniah", "Haggai", "Zechariah",
    "Malachi", "Matthew", "Mark", "Luke", "John", "Acts", "Romans", "1 Corinthians",
    "2 Corinthians", "Galatians", "Ephesians", "Philippians", "Colossians", "1 Thessalonians",
    "2 Thessalonians", "1 Timothy", "2 Timothy", "Titus", "Philemon", "Hebrews", "James",
    "1 Peter", "2 Peter", "1 John", "2 John", "3 John", "Jude", "Revelation"]

# USFM/USX book codes in book order.
USFM_CODES = [
    "GEN", "EXO", "LEV", "NUM", "DEU", "JOS", "JDG", "RUT", "1SA", "2SA", "1KI", "2KI", "1CH",
    "2CH", "EZR", "NEH", "EST", "JOB", "PSA", "PRO", "ECC", "SNG", "ISA", "JER", "LAM", "EZK",
    "DAN", "HOS", "JOL", "AMO", "OBA", "JON", "MIC", "NAM", "HAB", "ZEP", "HAG", "ZEC", "MAL",
    "MAT", "MRK", "LUK", "JHN", "ACT", "ROM", "1CO", "2CO", "GAL", "EPH", "PHP", "COL", "1TH",
    "2TH", "1TI", "2TI", "TIT", "PHM", "HEB", "JAS", "1PE", "2PE", "1JN", "2JN", "3JN", "JUD",
    "REV"]

# The book names of SWORD's IMP export.
SWORD_NAMES = [n for n in BOOK_NAMES]
for i, n in enumerate(SWORD_NAMES):
    m = re.match(r"([123]) (.*)", n)
    if m:
        SWORD_NAMES[i] = "I" * int(m.group(1)) + " " + m.group(2)
SWORD_NAMES[65] = "Revelation of John"

# id -> (display name written into the file, or None for no "id"/"name" members).
DISPLAY = {
    "kjv": None,
    "asv": "American Standard Version",
    "web": "World English Bible",
    "bbe": "Bible in Basic English",
    "bsb": "Berean Standard Bible (BSB)",
    "lsv": "Literal Standard Version (LSV)",
    "fbv": "Free Bible Version (FBV)",
}

PSALMS = 18
HEBREW_LETTERS = ("ALEPH|BETH|GIMEL|DALETH|HE|VAU|WAW|ZAIN|ZAYIN|CHETH|HETH|TETH|JOD|YOD|"
                  "CAPH|KAPH|LAMED|MEM|NUN|SAMECH|AIN|AYIN|PE|TZADDI|TSADDI|KOPH|QOPH|RESH|"
                  "SCHIN|SHIN|TAU|TAV")


def squash(text):
    return " ".join(text.split())


class Bible:
    def __init__(self):
        self.books = [[] for _ in range(66)]
        self.dropped = []  # (where, text) of titles taken out of verse text, for review

    def put(self, b, c, v, text):
        if c < 1 or v < 1:
            return
        chapters = self.books[b]
        while len(chapters) < c:
            chapters.append([])
        verses = chapters[c - 1]
        while len(verses) < v:
            verses.append("")
        verses[v - 1] = squash(text)


# ---------------------------------------------------------------- kjv: OSIS per book

def convert_osis_books(folder, bible):
    ns = "{http://www.bibletechnologies.net/2003/OSIS/namespace}"
    for b, code in enumerate(OSIS_BOOKS):
        root = ET.parse(folder / (code.lower() + ".xml")).getroot()
        for el in root.iter(ns + "verse"):
            osis_id = el.get("osisID", "")
            book, c, v = osis_id.split(".")
            assert book == code, osis_id
            text = squash("".join(el.itertext()))
            if b == PSALMS:
                text = drop_kjv_heading(bible, osis_id, text)
            bible.put(b, int(c), int(v), text)


def drop_kjv_heading(bible, where, text):
    # This source carries Ps 119's stanza letters and one superscription (Ps 132) in the
    # verse itself; every other Psalm title is absent from it.
    m = re.match(r"(%s)\. " % HEBREW_LETTERS, text)
    if m is None and where == "Ps.132.1":
        m = re.match(r"A Song of degrees\. ", text)
    if m:
        bible.dropped.append((where, m.group(0).strip()))
        text = text[m.end():]
    return text


# ---------------------------------------------------------------- asv, bbe: SWORD IMP

INLINE_TAGS = {"w", "transChange", "hi", "seg", "divineName", "foreign", "q", "name", "rdg",
               "reference", "catchWord", "abbr"}


def imp_text(raw, where, bible):
    def drop(m):
        bible.dropped.append((where, squash(re.sub(r"<[^>]*>", "", m.group(0)))))
        return " "
    text = re.sub(r"<note\b[^>]*>.*?</note>", " ", raw, flags=re.S)
    text = re.sub(r"<note\b[^>]*/>", " ", text)
    # Psalm titles and the Psalter's book headings are not verse text; a title elsewhere
    # (Hab 3:19's closing line) is part of its verse in English numbering.
    if where.startswith("Ps."):
        text = re.sub(r"<title\b[^>]*>.*?</title>", drop, text, flags=re.S)
    text = re.sub(r"<title\b[^>]*/>", " ", text)
    # A closing tag directly followed by an opening one always separates two words here.
    text = re.sub(r"(</[^>]+>)(?=<[A-Za-z])", r"\1 ", text)

    def tag(m):
        name = re.match(r"</?([A-Za-z]+)", m.group(0)).group(1)
        return "" if name in INLINE_TAGS else " "
    text = re.sub(r"<[^>]*>", tag, text)
    return squash(html.unescape(text))


def convert_imp(path, bible):
    names = {n: i for i, n in enumerate(SWORD_NAMES)}
    head = re.compile(r"^\$\$\$(.+) (\d+):(\d+)$")
    current, lines = None, []

    def flush():
        if current is None:
            return
        b, c, v = current
        if c == 0 or v == 0:
            return
        where = "%s.%d.%d" % (OSIS_BOOKS[b], c, v)
        bible.put(b, c, v, imp_text("\n".join(lines), where, bible))

    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("$$$"):
                flush()
                lines = []
                m = head.match(line)
                current = None
                if m and m.group(1) in names:
                    current = (names[m.group(1)], int(m.group(2)), int(m.group(3)))
                continue
            lines.append(line)
    flush()


# ---------------------------------------------------------------- web: USX

SKIP_PARAS = re.compile(r"^(h|toc\d*|toca\d*|mt\d*|mte\d*|ide|id|s\d*|sr|r|d|ms\d*|mr|cl|sp|"
                        r"ip|ipi|im|imi|is\d*|ili\d*|io\d*|iot|ie|rem|cp|cd)$")


def convert_usx(folder, bible):
    files = sorted(folder.glob("*.usx"))
    for path in files:
        root = ET.parse(path).getroot()
        book_el = root.find("book")
        if book_el is None or book_el.get("code") not in USFM_CODES:
            continue
        b = USFM_CODES.index(book_el.get("code"))
        state = {"c": 0, "v": None, "buf": []}

        def close_verse():
            if state["v"] is not None:
                bible.put(b, state["c"], state["v"], "".join(state["buf"]))
            state["v"], state["buf"] = None, []

        def add(text):
            if not text or state["v"] is None:
                return
            if state.get("after_note") and text.strip():
                state["after_note"] = False
                if re.match(r"\s*[,.;:!?\u2019\u201d)]", text):
                    # Pretty-printing around a dropped note must not leave a space before
                    # the punctuation that follows it.
                    while state["buf"] and not state["buf"][-1].strip():
                        state["buf"].pop()
                    if state["buf"]:
                        state["buf"][-1] = state["buf"][-1].rstrip()
                    text = text.lstrip()
            state["buf"].append(text)

        def walk(el):
            tag = el.tag
            if tag == "note":
                state["after_note"] = True
                return  # footnotes and cross references; the tail is handled by the caller
            if tag == "chapter":
                if el.get("sid") or el.get("number") and not el.get("eid"):
                    close_verse()
                    state["c"] = int(el.get("number"))
                return
            if tag == "verse":
                if el.get("sid"):
                    close_verse()
                    state["v"] = int(re.match(r"\d+", el.get("number")).group(0))
                elif el.get("eid"):
                    close_verse()
                return
            if tag == "para":
                style = el.get("style", "")
                if SKIP_PARAS.match(style):
                    if style == "d" or (style.startswith("s") and state["v"] is not None):
                        bible.dropped.append((path.name, squash("".join(el.itertext()))))
                    return
                add(" ")
            add(el.text)
            for child in el:
                walk(child)
                add(child.tail)
            if tag == "para":
                add(" ")

        walk(root)
        close_verse()


# ---------------------------------------------------------------- bsb, lsv, fbv: USFM

SKIP_LINES = re.compile(r"^\\(id|ide|h|toc\d*|toca\d*|mt\d*|mte\d*|s\d*|sr|r|d|ms\d*|mr|sp|"
                        r"rem|cl|cd|cp|is\d*|ip|ipi|im|imi|io\d*|iot|ie|sts|usfm)(\s|$)")


def usfm_inline(text):
    # A note sits right after its word: dropping it leaves no space before punctuation, but
    # one where the note alone separated two words.
    def note(m):
        s = m.string
        before = s[m.start() - 1] if m.start() else " "
        after = s[m.end()] if m.end() < len(s) else " "
        if after in ",.;:!?’”)":
            return ""
        if m.group(1) or (not before.isspace() and after.isalnum()):
            return " "
        return ""
    for rx in (r"(\s*)\\f\s.*?\\f\*", r"(\s*)\\fe\s.*?\\fe\*", r"(\s*)\\x\s.*?\\x\*"):
        text = re.sub(rx, note, text, flags=re.S)
    # \w word|attributes\w* (also nested \+w) -> word
    text = re.sub(r"\\\+?w\s+([^\\|]*?)(\|[^\\]*)?\\\+?w\*", r"\1", text)
    # Any other attributes of character markers.
    text = re.sub(r"\|[^\\]*(?=\\\+?[a-z]+\d*\*)", "", text)
    # Paragraph and poetry markers inside the text join with a space; character markers vanish.
    text = re.sub(r"\\(p|m|pmo|pm|pmc|pmr|pi\d*|mi|nb|q\d*|qc|qr|qm\d*|qa|b|li\d*|lh|lf|pc|ph\d*)(\s|$)",
                  " ", text)
    # A closing marker leaves the space after it; an opening one takes one space with it.
    text = re.sub(r"\\\+?[a-z]+\d*\*", "", text)
    text = re.sub(r"\\\+?[a-z]+\d*\s?", "", text)
    return text


def convert_usfm(folder, bible, translation):
    for path in sorted(folder.glob("*.usfm")):
        raw = path.read_text(encoding="utf-8-sig").replace("\r\n", "\n").replace("\r", "\n")
        m = re.search(r"^\\id\s+(\S+)", raw, flags=re.M)
        if not m or m.group(1) not in USFM_CODES:
            continue
        b = USFM_CODES.index(m.group(1))
        chapter, verse, buf = 0, None, []
        pre_verse = []  # text after \c before the first \v (verse 1 when \v 1 is missing)

        def close():
            nonlocal buf
            if verse is not None:
                text = squash(usfm_inline(" ".join(buf)))
                bible.put(b, chapter, verse, finish_verse(bible, translation, b, chapter, verse, text))
            buf = []

        # Join footnotes that run over lines before splitting at markers.
        for line in raw.split("\n"):
            line = line.strip()
            if not line:
                continue
            if SKIP_LINES.match(line):
                if re.match(r"^\\(d|s\d*)\s", line) and (line.startswith("\\d") or verse is not None):
                    bible.dropped.append((path.name, line))
                continue
            # A line may hold several \c / \v markers.
            parts = re.split(r"(\\c\s+\d+|\\v\s+\d+[a-z]?(?:-\d+)?)", line)
            for part in parts:
                mc = re.match(r"\\c\s+(\d+)$", part)
                mv = re.match(r"\\v\s+(\d+)", part)
                if mc:
                    close()
                    chapter, verse, pre_verse = int(mc.group(1)), None, []
                elif mv:
                    close()
                    if verse is None and pre_verse and int(mv.group(1)) != 1:
                        verse = 1
                        buf = pre_verse
                        close()
                    verse = int(mv.group(1))
                    pre_verse = []
                elif verse is not None:
                    buf.append(part)
                elif chapter and squash(usfm_inline(part)):
                    pre_verse.append(part)
        close()


def finish_verse(bible, translation, b, c, v, text):
    if translation in ("lsv", "fbv") and text == "-":
        return ""
    # English numbering is ' || '-free: the half-line mark is a poetry break.
    text = squash(text.replace("||", " "))
    if translation == "lsv" and b == PSALMS:
        where = "Ps.%d.%d" % (c, v)
        # Stanza letters of Ps 119: "[ALEPH] ...".
        m = re.match(r"\[[A-Z]+\] ", text) if c == 119 and v % 8 == 1 else None
        if m is None and v == 1:
            # The superscription is set in capitals at the start of verse 1: the longest
            # prefix ending in a full stop whose letters are all capitals.
            best = None
            for mm in re.finditer(r"[.!?:;][”’\"]?\s", text):
                prefix = text[:mm.end()]
                letters = [ch for ch in prefix if ch.isalpha()]
                if not all(ch.isupper() for ch in letters):
                    break
                if len(letters) >= 6:
                    best = mm.end()
            if best:
                m = re.match(r"(?s).{%d}" % best, text)
        if m:
            bible.dropped.append((where, m.group(0).strip()))
            text = text[m.end():]
    return text


# ---------------------------------------------------------------- output

def write(bible, tid, out_dir):
    obj = {}
    if DISPLAY[tid] is not None:
        obj["id"] = tid
        obj["name"] = DISPLAY[tid]
    obj["books"] = [{"n": BOOK_NAMES[i], "c": bible.books[i]} for i in range(66)]
    text = json.dumps(obj, ensure_ascii=False, separators=(",", ":"))
    (out_dir / (tid + ".json")).write_text(text, encoding="utf-8")
    return text


def convert(src, out_dir, tid):
    folder = src / tid
    bible = Bible()
    if tid == "kjv":
        convert_osis_books(folder, bible)
    elif tid in ("asv", "bbe"):
        convert_imp(folder / (tid + ".imp"), bible)
    elif tid == "web":
        convert_usx(folder, bible)
    else:
        convert_usfm(folder, bible, tid)
    write(bible, tid, out_dir)
    log = out_dir.parent / "tools" / "dropped" / (tid + ".txt")
    log.parent.mkdir(exist_ok=True)
    log.write_text("".join("%s\t%s\n" % d for d in bible.dropped), encoding="utf-8")
    return bible


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    src, out_dir = Path(argv[1]), Path(argv[2])
    ids = argv[3:] or [t for t in DISPLAY if (src / t).is_dir()]
    for tid in ids:
        bible = convert(src, out_dir, tid)
        verses = sum(len(c) for ch in bible.books for c in ch)
        print("%s: %d chapters, %d verse slots, %d titles dropped" % (
            tid, sum(len(ch) for ch in bible.books), verses, len(bible.dropped)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
