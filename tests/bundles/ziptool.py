"""Zip fixtures for the bundle tests, made and read by Python's zipfile (an independent reader).

make SPEC.json: SPEC is {"out": path, "entries": [{"name", "text" | "hex" | "file", "deflate", "corrupt"}]};
  a "corrupt" entry has its first stored byte changed after it was written (a CRC error); an entry
  with "declare" N says in both its headers that it holds N bytes.
read ZIP OUT.json: writes every entry's name, method, date, attributes and content as JSON.
bomb ZIP INFLATED_BYTES: a "service.json" whose deflate data inflates to INFLATED_BYTES zeros,
  written by hand (zipfile would have to compress all of it) from one fully flushed block repeated.
overlap ZIP COUNT SIZE: one local header and one small deflate stream of SIZE zeros, listed COUNT
  times in the central directory ("media/backgrounds/b<i>.jpg", all at offset 0, SIZE declared),
  then a "service.json" of "{}".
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
            if "text" in e:
                data = e["text"].encode()
            elif "hex" in e:
                data = bytes.fromhex(e["hex"])
            else:
                data = open(e["file"], "rb").read()
            info = zipfile.ZipInfo(e["name"], (1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED if e.get("deflate") else zipfile.ZIP_STORED
            z.writestr(info, data)
    for e in spec["entries"]:
        if "declare" in e:
            declare(spec["out"], e["name"].encode(), e["declare"])
        if not e.get("corrupt"):
            continue
        with zipfile.ZipFile(spec["out"]) as z:
            info = z.getinfo(e["name"])
        with open(spec["out"], "r+b") as f:
            f.seek(info.header_offset + 26)
            name_len, extra_len = struct.unpack("<HH", f.read(4))
            at = info.header_offset + 30 + name_len + extra_len
            f.seek(at)
            b = f.read(1)
            f.seek(at)
            f.write(bytes([b[0] ^ 0xFF]))


def declare(zip_path, name, size):
    with open(zip_path, "r+b") as f:
        data = f.read()
        cd_at = struct.unpack("<I", data[-6:-2])[0]
        at = cd_at
        while data[at:at + 4] == b"PK\x01\x02":
            name_len, extra_len, comment_len = struct.unpack("<HHH", data[at + 28:at + 34])
            local_at = struct.unpack("<I", data[at + 42:at + 46])[0]
            if data[at + 46:at + 46 + name_len] == name:
                for field in (at + 24, local_at + 22):
                    f.seek(field)
                    f.write(struct.pack("<I", size))
            at += 46 + name_len + extra_len + comment_len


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


def overlap(zip_path, count, size):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    zeros = b"\0" * (1 << 20)
    parts = []
    left = size
    while left:
        n = min(left, len(zeros))
        parts.append(c.compress(zeros[:n]))
        left -= n
    parts.append(c.flush())
    stream = b"".join(parts)
    crc = 0
    left = size
    while left:
        n = min(left, len(zeros))
        crc = zlib.crc32(zeros[:n], crc)
        left -= n

    def local(name, method, crc, packed, size):
        return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x21, crc, packed, size, len(name), 0) + name

    def central(name, method, crc, packed, size, offset):
        return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0x21, crc, packed, size,
                           len(name), 0, 0, 0, 0, 0, offset) + name

    first = b"media/backgrounds/b0.jpg"
    service = b"{}"
    with open(zip_path, "wb") as f:
        f.write(local(first, 8, crc, len(stream), size))
        f.write(stream)
        service_at = f.tell()
        f.write(local(b"service.json", 0, zlib.crc32(service), len(service), len(service)))
        f.write(service)
        cd_at = f.tell()
        cd = b"".join(central(b"media/backgrounds/b%d.jpg" % i, 8, crc, len(stream), size, 0) for i in range(count))
        cd += central(b"service.json", 0, zlib.crc32(service), len(service), len(service), service_at)
        f.write(cd)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count + 1, count + 1, len(cd), cd_at, 0))


if __name__ == "__main__":
    {"make": make, "read": read, "bomb": bomb, "overlap": overlap}[sys.argv[1]](*[a if not a.isdigit() else int(a) for a in sys.argv[2:]])
