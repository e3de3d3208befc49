"""Zip fixtures for the bundle tests, made and read by Python's zipfile (an independent reader).

make SPEC.json: SPEC is {"out": path, "entries": [{"name", "text" | "file", "deflate"}]}.
read ZIP OUT.json: writes every entry's name, method, date, attributes and content as JSON.
bomb ZIP INFLATED_BYTES: a "service.json" whose deflate data inflates to INFLATED_BYTES zeros,
  written by hand (zipfile would have to compress all of it) from one fully flushed block repeated.
"""
import json
import struct
import sys
import zipfile
import zlib


def make(spec_path):
    spec = json.load(open(spec_path))
    with zipfile.ZipFile(spec["out"], "w") as z:
        for e in spec["entries"]:
            data = e["text"].encode() if "text" in e else open(e["file"], "rb").read()
            info = zipfile.ZipInfo(e["name"], (1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED if e.get("deflate") else zipfile.ZIP_STORED
            z.writestr(info, data)


def read(zip_path, out_path):
    with zipfile.ZipFile(zip_path) as z:
        entries = [
            {
                "name": i.filename,
                "method": i.compress_type,
                "date": list(i.date_time),
                "attr": i.external_attr >> 16,
                "system": i.create_system,
                "data": z.read(i).decode("latin-1"),
            }
            for i in z.infolist()
        ]
        json.dump({"comment": z.comment.decode("latin-1"), "entries": entries, "ok": z.testzip() is None},
                  open(out_path, "w"))


def bomb(zip_path, inflated):
    chunk = 16 * 1024 * 1024
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = c.compress(b"\0" * chunk) + c.flush(zlib.Z_FULL_FLUSH)
    count = inflated // chunk
    tail = zlib.compressobj(9, zlib.DEFLATED, -15).flush(zlib.Z_FINISH)
    packed = len(block) * count + len(tail)
    name = b"service.json"
    size = count * chunk
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, 0, packed, size, len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, 0, packed, size,
                          len(name), 0, 0, 0, 0, 0, 0) + name
    with open(zip_path, "wb") as f:
        f.write(local)
        for _ in range(count):
            f.write(block)
        f.write(tail)
        offset = f.tell()
        f.write(central)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), offset, 0))


if __name__ == "__main__":
    {"make": make, "read": read, "bomb": bomb}[sys.argv[1]](*[a if not a.isdigit() else int(a) for a in sys.argv[2:]])
