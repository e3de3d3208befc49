#!/usr/bin/env python3
"""clang-tidy over every C++ source of ours that a compile database compiles, with a cache of passes.

Takes the files of BUILD/compile_commands.json under the repository's own folders (src, tests,
bench, tools, quelt-core), and runs `clang-tidy -p BUILD --quiet FILE` on each, JOBS at a time;
each failing file's report is printed whole once all have ended, then one line of totals.

A file that passed is not checked again until something its result can depend on changes. The
key of a pass is a hash of: the contents of every file its compilation reads, with their paths
(the list comes from `clang++ -M` with the file's own compile command, run each time, so a
changed include path or a new header in front of an old one counts too); those compile commands;
every .clang-tidy from the file's folder up to the repository; clang-tidy's version; and its
arguments. Paths under the repository are hashed relative to it, so another clone on the same
machine (CI's) finds what a developer's run left. The file's raw text is hashed rather than its
preprocessed text: that would lose the comments (a NOLINT taken away would still hit) and the
macros (a literal put where a macro was would too). A failure is never cached. The cache is a
folder of small files named for their keys (each names its source),
${XDG_CACHE_HOME:-~/.cache}/orvane-tidy, beside ccache's; an entry unused for 30 days is removed.

Usage: tidy.py [--jobs N] [--cache DIR] ROOT BUILD
Exits 1 when a file fails, 2 when it cannot run.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

FOLDERS = ("src", "tests", "bench", "tools", "quelt-core")
KEY_FORMAT = "orvane-tidy 1"  # changed when what goes into a key changes
UNUSED_DAYS = 30


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    cache = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "orvane-tidy")
    p.add_argument("--cache", default=cache)
    p.add_argument("root")
    p.add_argument("build")
    return p.parse_args()


class Tree:
    def __init__(self, root, build):
        self.root = os.path.realpath(root)
        self.build = os.path.realpath(build)
        self.under_root = re.compile(re.escape(self.root) + r"(?=/|$)")
        self.digests = {}  # path -> sha256 of its contents; a file is read once a run

    def rel(self, text):
        """The text with the repository's own path in it made independent of where it is."""
        return self.under_root.sub("<root>", text)

    def digest(self, path):
        if path not in self.digests:
            h = hashlib.sha256()
            with open(path, "rb") as f:
                h.update(f.read())
            self.digests[path] = h.hexdigest()
        return self.digests[path]

    def configs(self, source):
        """The text of every .clang-tidy from the source's folder up to the repository's."""
        out = []
        d = os.path.dirname(source)
        while True:
            cfg = os.path.join(d, ".clang-tidy")
            if os.path.isfile(cfg):
                with open(cfg, "rb") as f:
                    out.append((self.rel(cfg), f.read()))
            if d == self.root or d == os.path.dirname(d):
                break
            d = os.path.dirname(d)
        return out


def sources(tree):
    """{file: [compile commands]} for the database's files under our folders."""
    with open(os.path.join(tree.build, "compile_commands.json")) as f:
        entries = json.load(f)
    out = {}
    for e in entries:
        path = os.path.realpath(os.path.join(e["directory"], e["file"]))
        rel = os.path.relpath(path, tree.root)
        if rel.split(os.sep)[0] in FOLDERS:
            args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
            out.setdefault(path, []).append((e["directory"], args))
    return out


def dependencies(directory, args):
    """The files the compilation reads, from the compiler's -M on the same command; or the
    compiler's message when it cannot read them."""
    cmd = []
    skip = False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a not in ("-c", "-MD", "-MMD") and not a.startswith(("-o", "-MF", "-MT", "-MQ")):
            cmd.append(a)
    r = subprocess.run(cmd + ["-M"], cwd=directory, capture_output=True, text=True)
    if r.returncode != 0:
        return None, r.stderr
    text = r.stdout
    # Make's syntax: "target: dep dep \<newline> dep", a space in a name escaped with a backslash.
    text = text.replace("\\\n", " ")
    names = re.split(r"(?<!\\)\s+", text.split(":", 1)[1].strip())
    return [os.path.normpath(os.path.join(directory, n.replace("\\ ", " "))) for n in names if n], None


def key(tree, source, commands, version, tidy_args):
    """(the cache key of the source's result, how many files it reads), or (None, the compiler's
    message) when they cannot be listed."""
    h = hashlib.sha256()
    reads = set()
    part = lambda *items: [h.update((str(i) + "\0").encode()) for i in items]
    part(KEY_FORMAT, version, tree.rel(" ".join(tidy_args)), tree.rel(source))
    for cfg, text in tree.configs(source):
        part(cfg)
        h.update(text + b"\0")
    for directory, args in commands:
        deps, err = dependencies(directory, args)
        if deps is None:
            return None, err
        part(tree.rel(directory), *[tree.rel(a) for a in args])
        reads.update(deps)
        for d in sorted(set(deps)):
            part(tree.rel(d), tree.digest(d))
    return h.hexdigest(), len(reads)


def entry(cache, k):
    return os.path.join(cache, k[:2], k[2:])


def remember(cache, k, source):
    path = entry(cache, k)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path))  # several runs may share the cache
    with os.fdopen(fd, "w") as f:
        f.write(source + "\n")
    os.replace(tmp, path)


def prune(cache):
    limit = time.time() - UNUSED_DAYS * 86400
    for d, _, files in os.walk(cache):
        for name in files:
            p = os.path.join(d, name)
            try:
                if os.stat(p).st_mtime < limit:
                    os.remove(p)
            except OSError:
                pass


def main():
    opts = parse_args()
    tree = Tree(opts.root, opts.build)
    started = time.monotonic()
    try:
        files = sources(tree)
        version = subprocess.run(["clang-tidy", "--version"], check=True, capture_output=True, text=True).stdout
    except (OSError, ValueError, subprocess.CalledProcessError) as e:
        print(f"clang-tidy: cannot start: {e}", file=sys.stderr)
        return 2
    tidy_args = ["-p", tree.build, "--quiet"]
    jobs = max(1, opts.jobs)
    failed = {}  # source -> report

    # First every file's key (the preprocessor's work only), then clang-tidy on those not cached.
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        keys = dict(zip(files, pool.map(lambda s: key(tree, s, files[s], version, tidy_args), files)))
    todo = []
    cached = 0
    for source, (k, info) in sorted(keys.items()):
        rel = os.path.relpath(source, tree.root)
        if k is None:
            failed[rel] = info
        elif os.path.exists(entry(opts.cache, k)):
            try:
                os.utime(entry(opts.cache, k))  # used: not pruned
            except OSError:
                pass
            cached += 1
        else:
            todo.append((source, k))
    # The files that read the most first, so that a long one does not run alone at the end.
    todo.sort(key=lambda t: -keys[t[0]][1])

    def check(item):
        source, k = item
        r = subprocess.run(["clang-tidy", *tidy_args, source], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True)
        return source, k, r.returncode, r.stdout

    unwritable = False
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        # Each pass is kept as it comes, so that a run cut short keeps what it did.
        for done in concurrent.futures.as_completed([pool.submit(check, t) for t in todo]):
            source, k, rc, out = done.result()
            rel = os.path.relpath(source, tree.root)
            if rc != 0:
                failed[rel] = out
            elif not unwritable:
                try:
                    remember(opts.cache, k, rel)
                except OSError as e:  # the check still holds; only the next run is slower
                    print(f"clang-tidy: cannot keep results in {opts.cache}: {e}", file=sys.stderr)
                    unwritable = True
    for rel in sorted(failed):
        print(f"clang-tidy: {rel} fails:")
        print(failed[rel].rstrip("\n"))
    prune(opts.cache)
    took = time.monotonic() - started
    print(f"clang-tidy: {len(files)} files, {cached} from the cache, {len(todo)} checked, "
          f"{len(failed)} failed ({took:.0f} s, {jobs} jobs)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
