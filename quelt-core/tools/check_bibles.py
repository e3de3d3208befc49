#!/usr/bin/env python3
"""Checks the converted translation files in quelt-core/data against what the sources are
known to hold: 66 books, 1189 chapters, every chapter's verse count (the KJV's, except where a
translation numbers differently), exactly the known empty verses, and no markup left.

    python3 quelt-core/tools/check_bibles.py [quelt-core/data]

Exits 1 and lists every problem when something is off."""
import json
import re
import sys
from pathlib import Path

# The 16 verses that modern critical texts leave out (footnote only, or absent).
CRITICAL_GAPS = ["Matt.17.21", "Matt.18.11", "Matt.23.14", "Mark.7.16", "Mark.9.44", "Mark.9.46",
                 "Mark.11.26", "Mark.15.28", "Luke.17.36", "Luke.23.17", "John.5.4", "Acts.8.37",
                 "Acts.15.34", "Acts.24.7", "Acts.28.29", "Rom.16.24"]

# id -> (chapters whose verse count differs from the KJV's: {ref: count}, empty verses)
EXPECT = {
    "kjv": ({}, []),
    "asv": ({}, CRITICAL_GAPS),
    "bbe": ({}, CRITICAL_GAPS),
    "bsb": ({}, CRITICAL_GAPS),
    "web": ({"Rom.14": 26, "Rom.16": 25},
            ["Luke.17.36", "Acts.8.37", "Acts.15.34", "Acts.24.7", "Rom.16.25"]),
    "lsv": ({"3John.1": 15, "Rev.12": 18}, ["3John.1.15", "Rev.12.18"]),
    # English numbering gives fbv a 3Jn 1:15; its Rev 12:18 is the start of Rev 13:1.
    "fbv": ({"3John.1": 15}, CRITICAL_GAPS),
}
TOTALS = {"kjv": 31102, "asv": 31102, "bbe": 31102, "bsb": 31102, "web": 31103, "lsv": 31104,
          "fbv": 31103}
NAMES = {"asv": "American Standard Version", "web": "World English Bible",
         "bbe": "Bible in Basic English", "bsb": "Berean Standard Bible (BSB)",
         "lsv": "Literal Standard Version (LSV)", "fbv": "Free Bible Version (FBV)"}

OSIS = ("Gen Exod Lev Num Deut Josh Judg Ruth 1Sam 2Sam 1Kgs 2Kgs 1Chr 2Chr Ezra Neh Esth Job "
        "Ps Prov Eccl Song Isa Jer Lam Ezek Dan Hos Joel Amos Obad Jonah Mic Nah Hab Zeph Hag "
        "Zech Mal Matt Mark Luke John Acts Rom 1Cor 2Cor Gal Eph Phil Col 1Thess 2Thess 1Tim "
        "2Tim Titus Phlm Heb Jas 1Pet 2Pet 1John 2John 3John Jude Rev").split()

MARKUP = [
    ("tag", re.compile(r"<|>")),
    ("backslash", re.compile(r"\\")),
    ("strong", re.compile(r"strong=|strong:[HG]|\blemma|\b[HG]\d{3,4}\b")),
    ("pilcrow", re.compile("\u00b6")),
    ("footnote mark", re.compile(r"[\u2020\u2021*]|\+ ?\d+:\d+")),
    ("bar", re.compile(r"\|")),
    ("entity", re.compile(r"&[a-z#0-9]+;")),
    ("space", re.compile(r"^\s|\s$|\s\s|[\t\n\r\u00a0]")),
    ("title", re.compile(r"^(A Psalm of David|A PSALM|TO THE OVERSEER|For the Chief Musician)")),
]
# Source text that looks like markup but is the translation's own: bbe marks gaps with ***.
ALLOWED = {"bbe": re.compile(r"\*\*\*")}


def main(argv):
    data = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent / "data"
    problems = []
    kjv = json.loads((data / "kjv.json").read_text(encoding="utf-8"))
    kjv_shape = [[len(ch) for ch in b["c"]] for b in kjv["books"]]
    for path in sorted(data.glob("*.json")):
        tid = path.stem
        raw = path.read_text(encoding="utf-8")
        obj = json.loads(raw)
        if json.dumps(obj, ensure_ascii=False, separators=(",", ":")) != raw:
            problems.append("%s: not compact" % tid)
        keys = list(obj)
        want = ["books"] if tid == "kjv" else ["id", "name", "books"]
        if keys != want:
            problems.append("%s: members %s" % (tid, keys))
        if tid != "kjv" and (obj.get("id") != tid or obj.get("name") != NAMES.get(tid)):
            problems.append("%s: id/name %r %r" % (tid, obj.get("id"), obj.get("name")))
        books = obj["books"]
        if len(books) != 66:
            problems.append("%s: %d books" % (tid, len(books)))
            continue
        diffs, gaps = EXPECT.get(tid, (None, None))
        empty, total = [], 0
        for b, book in enumerate(books):
            if list(book) != ["n", "c"]:
                problems.append("%s: book %d members %s" % (tid, b, list(book)))
            if len(book["c"]) != len(kjv_shape[b]):
                problems.append("%s: %s has %d chapters" % (tid, OSIS[b], len(book["c"])))
            for c, verses in enumerate(book["c"], 1):
                ref = "%s.%d" % (OSIS[b], c)
                total += len(verses)
                if diffs is not None and c <= len(kjv_shape[b]):
                    want_n = diffs.get(ref, kjv_shape[b][c - 1])
                    if len(verses) != want_n:
                        problems.append("%s: %s has %d verses, expected %d" % (tid, ref, len(verses), want_n))
                for v, text in enumerate(verses, 1):
                    if not isinstance(text, str):
                        problems.append("%s: %s.%d not a string" % (tid, ref, v))
                        continue
                    if text == "":
                        empty.append("%s.%d" % (ref, v))
                        continue
                    for what, rx in MARKUP:
                        hit = rx.search(ALLOWED[tid].sub("x", text) if tid in ALLOWED else text)
                        if hit:
                            problems.append("%s: %s.%d %s: %r" % (tid, ref, v, what, text[:80]))
        if gaps is not None and sorted(empty) != sorted(gaps):
            problems.append("%s: empty verses %s, expected %s" % (tid, empty, gaps))
        if tid in TOTALS and total != TOTALS[tid]:
            problems.append("%s: %d verses, expected %d" % (tid, total, TOTALS[tid]))
        print("%s: %d books, %d chapters, %d verses, %d empty" % (
            tid, len(books), sum(len(b["c"]) for b in books), total, len(empty)))
    for p in problems[:200]:
        print("PROBLEM", p)
    if len(problems) > 200:
        print("... %d more" % (len(problems) - 200))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
