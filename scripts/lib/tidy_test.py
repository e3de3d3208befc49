#!/usr/bin/env python3
"""The clang-tidy cache of tidy.py keeps only what still holds: a small tree of ours (a header, two
sources, a .clang-tidy, a compile database) checked with real clang-tidy and clang++, changed
between runs. Run by scripts/test.d/05-format.sh; alone: python3 scripts/lib/tidy_test.py."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TIDY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tidy.py")
CONFIG = "Checks: '-*,modernize-use-nullptr'\nWarningsAsErrors: '*'\nHeaderFilterRegex: '/src/'\n"
FILES = {
    ".clang-tidy": CONFIG,
    "src/nil.hpp": "#pragma once\n#define NIL 0\ninline int *none() { return nullptr; }\n",
    "src/a.cpp": '#include "nil.hpp"\nint *a() { return NIL; }\nint *a2() { return 0; } // NOLINT(modernize-use-nullptr)\n',
    "src/b.cpp": "int *b() { return nullptr; }\n",
    "third_party/c.cpp": "int *c() { return 0; }\n",  # not ours: never checked
}


class TidyCache(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="orvane-tidy-test-")
        self.cache = os.path.join(self.tmp, "cache")
        self.root = self.tree("clone")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def tree(self, name):
        root = os.path.join(self.tmp, name)
        for rel, text in FILES.items():
            self.write(root, rel, text)
        build = os.path.join(root, "build-tidy")
        os.makedirs(build)
        db = [{"directory": build, "file": os.path.join(root, f),
               "command": f"clang++ -std=c++20 -I{root}/src -o {f}.o -c {os.path.join(root, f)}"}
              for f in ("src/a.cpp", "src/b.cpp", "third_party/c.cpp")]
        with open(os.path.join(build, "compile_commands.json"), "w") as f:
            json.dump(db, f)
        return root

    def write(self, root, rel, text):
        os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
        with open(os.path.join(root, rel), "w") as f:
            f.write(text)

    def edit(self, rel, old, new):
        path = os.path.join(self.root, rel)
        with open(path) as f:
            text = f.read()
        self.assertIn(old, text)
        self.write(self.root, rel, text.replace(old, new))
        return text

    def run_tidy(self, root=None):
        """(exit status, {cached, checked, failed}, output)."""
        root = root or self.root
        r = subprocess.run([sys.executable, TIDY, "--jobs", "2", "--cache", self.cache, root,
                            os.path.join(root, "build-tidy")], capture_output=True, text=True)
        m = re.search(r"clang-tidy: (\d+) files, (\d+) from the cache, (\d+) checked, (\d+) failed", r.stdout)
        self.assertTrue(m, r.stdout + r.stderr)
        self.assertEqual(m[1], "2", r.stdout)
        return r.returncode, dict(cached=int(m[2]), checked=int(m[3]), failed=int(m[4])), r.stdout

    def assertRun(self, cached, checked, failed=0):
        rc, counts, out = self.run_tidy()
        self.assertEqual(counts, dict(cached=cached, checked=checked, failed=failed), out)
        self.assertEqual(rc, 1 if failed else 0, out)
        return out

    def test_a_pass_is_kept_and_found_from_another_clone(self):
        self.assertRun(cached=0, checked=2)
        self.assertRun(cached=2, checked=0)
        # Paths in the repository are hashed relative to it: CI's clone elsewhere hits.
        rc, counts, out = self.run_tidy(self.tree("other-clone"))
        self.assertEqual((rc, counts), (0, dict(cached=2, checked=0, failed=0)), out)

    def test_a_changed_header_rechecks_the_files_that_include_it(self):
        self.assertRun(cached=0, checked=2)
        self.edit("src/nil.hpp", "return nullptr;", "return 0;")
        out = self.assertRun(cached=1, checked=1, failed=1)  # b.cpp does not include it
        self.assertIn("src/nil.hpp:3:", out)
        self.assertIn("clang-tidy: src/a.cpp fails:", out)

    def test_a_changed_config_rechecks_every_file(self):
        self.assertRun(cached=0, checked=2)
        self.edit(".clang-tidy", "modernize-use-nullptr", "modernize-use-nullptr,bugprone-*")
        self.assertRun(cached=0, checked=2)
        self.assertRun(cached=2, checked=0)

    def test_a_change_the_preprocessor_drops_is_still_a_change(self):
        # A NOLINT taken away and a literal put where a macro was: the preprocessed text is the
        # same, clang-tidy's answer is not.
        self.assertRun(cached=0, checked=2)
        for old, new, line in [(" // NOLINT(modernize-use-nullptr)", "", "src/a.cpp:3:"),
                               ("return NIL;", "return 0;", "src/a.cpp:2:")]:
            was = self.edit("src/a.cpp", old, new)
            self.assertIn(line, self.assertRun(cached=1, checked=1, failed=1))
            self.write(self.root, "src/a.cpp", was)
            self.assertRun(cached=2, checked=0)  # as it was: the pass from before holds again

    def test_a_failing_file_is_reported_on_every_run(self):
        self.edit("src/b.cpp", "return nullptr;", "return 0;")
        for cached in (0, 1):  # a.cpp passes, and is taken from the cache the second time
            out = self.assertRun(cached=cached, checked=2 - cached, failed=1)
            self.assertIn("clang-tidy: src/b.cpp fails:", out)
            self.assertIn("src/b.cpp:1:19: error: use nullptr", out)
        self.edit("src/b.cpp", "return 0;", "return nullptr;")
        self.assertRun(cached=1, checked=1)
        # A file that does not even preprocess (a missing header) fails too, with the compiler's word.
        self.edit("src/b.cpp", "int", '#include "gone.hpp"\nint')
        out = self.assertRun(cached=1, checked=0, failed=1)
        self.assertIn("'gone.hpp' file not found", out)


if __name__ == "__main__":
    unittest.main()
