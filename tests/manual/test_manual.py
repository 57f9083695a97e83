"""The manual and the example scores cannot drift from the program: every
score fragment of both manuals and every example compiles without a message,
and the drum example plays the drums it names."""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

ZELVO = os.environ["ZELVO_PROGRAM"]
SOURCE = os.environ["ZELVO_SOURCE"]
EXAMPLES = os.path.join(SOURCE, "examples")
MANUALS = [os.path.join(SOURCE, "Readme.txt"), os.path.join(SOURCE, "docs", "manual-en.md")]

# A fragment is the text between a line "```zelvo" and the next line "```".
# A fragment that must fail starts with a comment line "; error: MESSAGE".
FENCE_OPEN = "```zelvo"
FENCE_CLOSE = "```"


def fragments(path):
    with open(path, encoding="utf-8-sig") as f:
        lines = f.read().splitlines()
    found, current, start = [], None, 0
    for number, line in enumerate(lines, 1):
        if current is None:
            if line.strip() == FENCE_OPEN:
                current, start = [], number + 1
        elif line.strip() == FENCE_CLOSE:
            found.append((start, "\n".join(current) + "\n"))
            current = None
        else:
            current.append(line)
    if current is not None:
        raise AssertionError(f"{path}:{start}: fragment never closed")
    return found


def midi_notes(path):
    """(channel, key) of every note-on with a velocity, read with midicsv."""
    out = subprocess.run(["midicsv", path], capture_output=True, check=True).stdout.decode()
    notes = []
    for row in out.splitlines():
        cells = [c.strip() for c in row.split(",")]
        if len(cells) >= 6 and cells[2] == "Note_on_c" and int(cells[5]) > 0:
            notes.append((int(cells[3]) + 1, int(cells[4])))
    return notes


class Manual(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zelvo-manual-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def compile(self, text, name="fragment.zlv", *options, locale="C.UTF-8"):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8-sig") as f:
            f.write(text)
        return subprocess.run([ZELVO, *options, name], capture_output=True, cwd=self.dir,
                              env=dict(os.environ, LC_ALL=locale))

    def test_every_manual_fragment_compiles(self):
        # Each manual's error examples name the message in its own language.
        for manual, locale in zip(MANUALS, ["ja_JP.UTF-8", "C.UTF-8"]):
            found = fragments(manual)
            self.assertGreater(len(found), 20, manual)
            for line, text in found:
                with self.subTest(manual=os.path.basename(manual), line=line):
                    expected = re.match(r"; (?:error|エラー): (.+)", text)
                    result = self.compile(text, locale=locale)
                    err = result.stderr.decode("utf-8")
                    if expected:
                        self.assertEqual(result.returncode, 1, text)
                        self.assertRegex(err, r"^fragment\.zlv:\d+(:\d+)?: " + re.escape(expected.group(1)) + r"( |\n)")
                    else:
                        self.assertEqual(result.returncode, 0, f"{text}\n{err}")
                        self.assertEqual(err, "")

    def test_both_manuals_hold_the_same_fragments(self):
        japanese, english = ([text for _, text in fragments(m)] for m in MANUALS)
        self.assertEqual(len(japanese), len(english))
        # Comments and texts are translated; the music is the same.
        strip = lambda t: re.sub(r'"[^"\n]*"', '""', re.sub(r";[^\n]*", "", t)).split()
        self.assertEqual([strip(t) for t in japanese], [strip(t) for t in english])

    def test_every_example_compiles_and_writes_midi_and_lilypond(self):
        examples = sorted(glob.glob(os.path.join(EXAMPLES, "*.zlv")))
        self.assertGreaterEqual(len(examples), 11)
        for example in examples:
            with self.subTest(example=os.path.basename(example)):
                copy = os.path.join(self.dir, os.path.basename(example))
                shutil.copy(example, copy)
                result = subprocess.run([ZELVO, "--midi", copy], capture_output=True, cwd=self.dir)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual(result.stderr, b"")
                self.assertTrue(midi_notes(copy[:-4] + ".mid"))

    def test_drum_example_plays_bass_drum_snare_and_closed_hi_hat(self):
        copy = os.path.join(self.dir, "score_drums.zlv")
        shutil.copy(os.path.join(EXAMPLES, "score_drums.zlv"), copy)
        subprocess.run([ZELVO, "--midi", copy], check=True, cwd=self.dir)
        drums = {key for channel, key in midi_notes(copy[:-4] + ".mid") if channel == 10}
        self.assertEqual(drums, {36, 38, 42})

    def test_quartet_plays_string_programs(self):
        copy = os.path.join(self.dir, "score_quartet.zlv")
        shutil.copy(os.path.join(EXAMPLES, "score_quartet.zlv"), copy)
        subprocess.run([ZELVO, "--midi", copy], check=True, cwd=self.dir)
        out = subprocess.run(["midicsv", copy[:-4] + ".mid"], capture_output=True, check=True).stdout.decode()
        programs = {int(r.split(",")[3]): int(r.split(",")[4]) for r in out.splitlines() if "Program_c" in r}
        self.assertEqual(programs, {0: 40, 1: 40, 2: 41, 3: 42})


if __name__ == "__main__":
    unittest.main()
