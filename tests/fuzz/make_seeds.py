"""Writes the seed inputs of the fuzz targets into corpus/<target>/ (run once; the files are
committed). Small on purpose: the fuzzer grows its own corpus from them in build-fuzz."""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MANIFEST = '{"name":"Sunday","items":[{"kind":"verse","ref":"John 3:16"}],"look":{"background":"backgrounds/a.jpg"}}'


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def bundle(target, name, entries):
    path = os.path.join(HERE, "corpus", target, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w") as z:
        for entry, data, deflate in entries:
            info = zipfile.ZipInfo(entry, (1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
            z.writestr(info, data)


put("bundle_import", "plain.json", MANIFEST)
put("bundle_import", "plain-empty.json", "{}")
bundle("bundle_import", "manifest-only.zip", [("service.json", MANIFEST, True)])
bundle("bundle_import", "with-background.zip",
       [("service.json", MANIFEST, True), ("media/backgrounds/a.jpg", b"\xff\xd8\xff\xe0 tiny", False)])
bundle("bundle_import", "kept-and-slip.zip",
       [("media/backgrounds/kept.jpg", b"other", True), ("media/../../x.jpg", b"x", False),
        ("service.json", "{}", False)])

put("docstore", "object.json", '{"folders":[{"id":"f1","name":"Hymns","files":["a.jpg"]}],"version":2}')
put("docstore", "array.json", '[{"name":"a.jpg","size":12},null,true,1.5e3,"\\u00e9"]')
put("docstore", "scalar.json", '"text"')
put("docstore", "broken.json", '{"a":[1,2')
put("docstore", "not-utf8.json", b'{"a":"\xc3\x28"}')
