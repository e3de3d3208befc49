#!/usr/bin/env python3
"""Lists every verse of a Zefania or OSIS file as "book<TAB>chapter<TAB>verse<TAB>text" lines
(book 0-based, text whitespace-squashed), read with Python's own XML parser; a verse number given
twice holds both texts, in file order. The import tests compare quelt's reader against this
independent reading of the same file.

    python3 xml_verses.py FILE > verses.tsv
"""
import sys
import xml.etree.ElementTree as ET

OSIS = ("Gen Exod Lev Num Deut Josh Judg Ruth 1Sam 2Sam 1Kgs 2Kgs 1Chr 2Chr Ezra Neh Esth Job "
        "Ps Prov Eccl Song Isa Jer Lam Ezek Dan Hos Joel Amos Obad Jonah Mic Nah Hab Zeph Hag "
        "Zech Mal Matt Mark Luke John Acts Rom 1Cor 2Cor Gal Eph Phil Col 1Thess 2Thess 1Tim "
        "2Tim Titus Phlm Heb Jas 1Pet 2Pet 1John 2John 3John Jude Rev").split()


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def squash(t):
    return " ".join(t.split())


def put(out, key, text):
    out[key] = out[key] + " " + text if key in out else text


def zefania(root, out):
    for book in root.iter("BIBLEBOOK"):
        b = int(book.get("bnumber")) - 1
        for ch in book.iter("CHAPTER"):
            c = int(ch.get("cnumber"))
            for v in ch.iter("VERS"):
                text = squash("".join(v.itertext()))
                if text:
                    put(out, (b, c, int(v.get("vnumber"))), text)


def osis(root, out):
    state = {"open": None, "buf": []}

    def ref(el):
        parts = el.get("osisID", "").split(".")
        if len(parts) < 3 or parts[0] not in OSIS:
            return None
        return (OSIS.index(parts[0]), int(parts[1]), int(parts[2]))

    def close():
        if state["open"]:
            text = squash("".join(state["buf"]))
            if text:
                put(out, state["open"], text)
        state["open"], state["buf"] = None, []

    def add(t):
        if t and state["open"]:
            state["buf"].append(t)

    def walk(el):
        if local(el.tag) == "verse":
            if el.get("eID"):
                close()
                return
            if el.get("sID") and len(el) == 0 and not el.text:
                close()
                state["open"] = ref(el)
                return
            r = ref(el)
            text = squash("".join(el.itertext()))
            if r and text:
                put(out, r, text)
            return
        add(el.text)
        for child in el:
            walk(child)
            add(child.tail)

    walk(root)
    close()


def main(path):
    root = ET.parse(path).getroot()
    out = {}
    if local(root.tag) == "XMLBIBLE":
        zefania(root, out)
    else:
        osis(root, out)
    w = sys.stdout
    for (b, c, v), text in sorted(out.items()):
        w.write("%d\t%d\t%d\t%s\n" % (b, c, v, text))


if __name__ == "__main__":
    main(sys.argv[1])
