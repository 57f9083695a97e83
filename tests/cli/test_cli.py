"""End-to-end checks of the native zelvo program: exit status, the dump,
error reports on standard error and in zelvo.rep beside the program."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ZELVO = os.environ["ZELVO_PROGRAM"]
EXAMPLES = os.environ["ZELVO_EXAMPLES"]


class Cli(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zelvo-cli-")
        # A private copy, so zelvo.rep lands beside it and nowhere else.
        self.program = os.path.join(self.dir, "zelvo")
        shutil.copy(ZELVO, self.program)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_zelvo(self, *args, cwd=None):
        return subprocess.run([self.program, *args], capture_output=True, cwd=cwd or self.dir)

    def score(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_example_loads_and_dumps(self):
        result = self.run_zelvo("--dump", os.path.join(EXAMPLES, "example.zlv"))
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        out = result.stdout.decode("utf-8")
        self.assertRegex(out, r"^tokens \d+\n")
        self.assertIn("text=${phrase}", out)
        self.assertIn("drums Z\n", out)
        self.assertEqual(result.stderr, b"")

    def test_relative_path_and_utf16_big_endian(self):
        text = "*DRUM\"Z-J2\" [d m s]2 ; コメント\r\n{ d r }3".encode("utf-16-be")
        self.score("曲.zlv", b"\xfe\xff" + text)
        result = self.run_zelvo("--dump", "曲.zlv", cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        out = result.stdout.decode("utf-8")
        self.assertIn("#0 line=1 text=*DRUM\"Z-J2\"", out)
        self.assertIn("#9 line=2 repeat=3 partner=#6 text=}3", out)
        self.assertIn("drums J J-assign=2", out)

    def test_error_goes_to_stderr_on_one_line(self):
        path = self.score("bad.zlv", b"d r\n[d m\n")
        result = self.run_zelvo(path)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode("utf-8"), "括弧の対が完結していません\t2行目 ⇒ [\n")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "zelvo.rep")))

    def test_missing_file(self):
        result = self.run_zelvo(os.path.join(self.dir, "nope.zlv"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode("utf-8"),
                         "ファイルをオープンできません\t" + os.path.join(self.dir, "nope.zlv") + "\n")

    def test_report_mode_appends_to_zelvo_rep(self):
        bad = self.score("bad.zlv", b"$a{d}0\n$a{r}0\n")
        for args in (["*r", bad], ["--report", bad]):
            result = self.run_zelvo(*args)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr, b"")
        with open(os.path.join(self.dir, "zelvo.rep"), "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xff\xfe"))
        self.assertEqual(data.count(b"\xff\xfe"), 1, "one mark, at the start")
        lines = data[2:].decode("utf-16-le").split("\r\n")
        self.assertEqual(lines[-1], "")
        self.assertEqual(len(lines), 3)
        for line in lines[:2]:
            fields = line.split("\t")
            self.assertRegex(fields[0], r"^\d{4}/\d\d/\d\d\(\d\d:\d\d:\d\d\)$")
            self.assertEqual(fields[1:], [bad, "同一マクロ名が再定義されました", "1行目：2行目 ⇒ $a{"])

    def test_usage_errors(self):
        self.assertEqual(self.run_zelvo().returncode, 2)
        self.assertEqual(self.run_zelvo("--bogus", "x.zlv").returncode, 2)
        self.assertEqual(self.run_zelvo("a.zlv", "b.zlv").returncode, 2)
        self.assertEqual(self.run_zelvo("--help").returncode, 0)
        self.assertRegex(self.run_zelvo("--version").stdout.decode(), r"^zelvo \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    unittest.main(verbosity=2)
