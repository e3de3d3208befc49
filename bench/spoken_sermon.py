#!/usr/bin/env python3
"""Turns a sermon text into the pieces a speech engine would send: lower case, no punctuation,
written citations spoken ("Romans 8:28" becomes "romans eight twenty eight"), 8 to 20 words a
piece, a citation never split across two pieces. Writes JSON: {"source", "pieces": [{"text",
"cites": [label, ...]}]}, where cites lists the written citations of the piece as labels.

    bench/spoken_sermon.py SERMON.txt OUT.json

The tests and the benchmark read the committed output only."""

import json
import re
import sys
from pathlib import Path

ONES = "zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen " \
       "sixteen seventeen eighteen nineteen".split()
TENS = "_ _ twenty thirty forty fifty sixty seventy eighty ninety".split()
ORDINAL = {"1": "first", "2": "second", "3": "third"}
BOOKS = {"Matt.": "Matthew", "Rev.": "Revelation", "Gen.": "Genesis", "Rom.": "Romans", "Thess.": "Thessalonians",
         "Cor.": "Corinthians", "Tim.": "Timothy", "Heb.": "Hebrews", "Ps.": "Psalm", "Psalms": "Psalm",
         "Eccles.": "Ecclesiastes", "Prov.": "Proverbs", "Isa.": "Isaiah", "Deut.": "Deuteronomy", "Ezek.": "Ezekiel",
         "Jer.": "Jeremiah", "Exod.": "Exodus", "Luk.": "Luke", "Rom": "Romans", "Tim": "Timothy",
         "Thes": "Thessalonians", "Thes.": "Thessalonians", "Pet": "Peter", "Pet.": "Peter"}
NOT_BOOKS = {"Sermon", "No", "Chapter", "Verse", "Psalm"} - {"Psalm"}
ROMAN = {"i": 1, "v": 5, "x": 10, "l": 50, "c": 100}


def roman(text):
    total, prev = 0, 0
    for ch in reversed(text):
        v = ROMAN[ch]
        total = total - v if v < prev else total + v
        prev = max(prev, v)
    return total


def words(n):
    if n < 20:
        return ONES[n]
    if n < 100:
        return TENS[n // 10] + ("" if n % 10 == 0 else " " + ONES[n % 10])
    rest = n % 100
    return "one hundred" + ("" if rest == 0 else " and " + words(rest))


IRREGULAR = {"one": "first", "two": "second", "three": "third", "five": "fifth", "eight": "eighth", "nine": "ninth",
             "twelve": "twelfth"}


def ordinal(n):
    head, _, last = words(n).rpartition(" ")
    if last in IRREGULAR:
        last = IRREGULAR[last]
    elif last.endswith("y"):
        last = last[:-1] + "ieth"
    else:
        last += "th"
    return (head + " " if head else "") + last


CITE = re.compile(r"\b(?:([123]) )?([A-Z][a-z]+\.?),? (\d{1,3}:|[ivxlc]+\. ?)(\d{1,3})(?:-(\d{1,3}))?")


def spoken(text):
    cites = []

    def say(m):
        num, book, ch, v, end = m.groups()
        if book.rstrip(".") in NOT_BOOKS:
            return m.group(0)
        book = BOOKS.get(book, book.rstrip("."))
        ch = str(int(ch[:-1])) if ch.endswith(":") else str(roman(ch.rstrip(". ")))
        label = f"{num + ' ' if num else ''}{book} {ch}:{v}" + (f"-{end}" if end else "")
        cites.append(label)
        # "twenty six" could be 26 or 20:6: a speaker says the verse there.
        joint = " verse " if int(ch) % 10 == 0 and int(ch) >= 20 and int(v) < 10 else " "
        out = f"{ORDINAL[num] + ' ' if num else ''}{book.lower()} {words(int(ch))}{joint}{words(int(v))}"
        if end:
            out += f" to {words(int(end))}"
        # Held together until the pieces are cut, so a citation stays in one piece.
        return " " + out.replace(" ", "_") + " "

    text = CITE.sub(say, text)
    # What is left of numbers is said too: "the 9th chap." as "the ninth chap", "verse 28".
    text = re.sub(r"\b(\d{1,3})(st|nd|rd|th)\b", lambda m: ordinal(int(m.group(1))), text)
    text = re.sub(r"\b\d{1,3}\b", lambda m: words(int(m.group(0))), text)
    text = re.sub(r"[^A-Za-z_' ]+", " ", text).lower()
    return text.split(), cites


def pieces(path):
    """The whole text as one stream of spoken words, cut every 14 words (a citation is one word
    until the end), the last piece taking a short tail."""
    body = " ".join(Path(path).read_text(encoding="utf-8").splitlines()[1:])
    toks, labels = spoken(body)
    out, i = [], 0
    while i < len(toks):
        chunk = toks[i:i + 14]
        i += len(chunk)
        if 0 < len(toks) - i < 8:
            chunk += toks[i:]
            i = len(toks)
        out.append(chunk)
    result, k = [], 0
    for chunk in out:
        n = sum(1 for t in chunk if "_" in t)
        result.append({"text": " ".join(chunk).replace("_", " "), "cites": labels[k:k + n]})
        k += n
    return result


def main():
    src, dst = sys.argv[1], sys.argv[2]
    data = {"source": Path(src).name, "pieces": pieces(src)}
    Path(dst).write_text(json.dumps(data, indent=1) + "\n", encoding="utf-8")
    print(f"{len(data['pieces'])} pieces, {sum(len(p['cites']) for p in data['pieces'])} spoken citations")


if __name__ == "__main__":
    main()
