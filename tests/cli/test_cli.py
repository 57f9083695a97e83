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
        self.assertEqual(result.stderr.decode("utf-8"), path + ":2:1: 括弧の対が完結していません ⇒ [\n")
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

    def test_dump_with_a_conversion_shows_events_and_notation(self):
        path = self.score("tune.zlv", b"#A0 x1 c4 d e f\n#A1 x1 o3 c1\n")
        for args in (["--dump", path], ["--dump", "*l", path], ["*el", "--dump", path]):
            result = self.run_zelvo(*args)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            out = result.stdout.decode("utf-8")
            self.assertRegex(out, r"^tokens \d+\n", args)
            self.assertRegex(out, r"\nevents \d+ end=\d+\n(.*\n)*.*tick=0 on 90 60 100 finger=0 ", args)
            self.assertIn("\nnotation A0\n", out, args)
            self.assertIn("\nnotation A1\n", out, args)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "tune.mid")))
        self.assertTrue(os.path.exists(os.path.join(self.dir, "tune.ly")))
        # A failed load prints no events.
        bad = self.score("bad.zlv", b"[c d\n")
        out = self.run_zelvo("--dump", "*l", bad).stdout.decode("utf-8")
        self.assertNotIn("events", out)

    def test_unknown_option_letters_are_usage_errors(self):
        path = self.score("tune.zlv", b"#A0 x1 c\n")
        for args in (["*k", path], ["*ek", path], ["*e", "*Q", path]):
            result = self.run_zelvo(*args)
            self.assertEqual(result.returncode, 2, args)
            self.assertRegex(result.stderr.decode(), r"^zelvo: unknown option letters? [kQ]\nusage: ")
            self.assertEqual(result.stdout, b"")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "tune.mid")), "nothing is written")
        # The Windows program's letters stay accepted.
        result = self.run_zelvo("*fimnpqsvxtuy3", path)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(result.stderr, b"")

    def test_utf8_without_a_mark_is_warned_of(self):
        text = "*TEXT\"ドレミ\"\n#A0 x1 c\n"
        unmarked = self.score("u8.zlv", text.encode("utf-8"))
        env = {k: v for k, v in os.environ.items() if k != "ZELVO_CODEPAGE"}
        result = subprocess.run([self.program, unmarked], capture_output=True, env=env)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        warning = result.stderr.decode()
        self.assertTrue(warning.startswith("zelvo: warning: " + unmarked + " has no byte-order mark"), warning)
        self.assertIn("ZELVO_CODEPAGE", warning)
        self.assertEqual(warning.count("\n"), 1)
        # Not for a marked file, the same text in CP932, plain ASCII, or when
        # the user chose the code page.
        quiet = [
            (self.score("marked.zlv", b"\xef\xbb\xbf" + text.encode("utf-8")), env),
            (self.score("sjis.zlv", text.encode("cp932")), env),
            (self.score("ascii.zlv", b"#A0 x1 c\n"), env),
            (unmarked, dict(env, ZELVO_CODEPAGE="UTF-8")),
        ]
        for path, environment in quiet:
            result = subprocess.run([self.program, path], capture_output=True, env=environment)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            self.assertEqual(result.stderr, b"", path)

    def test_usage_errors_say_what_was_wrong_before_the_usage(self):
        open(os.path.join(self.dir, "a.zlv"), "w").close()
        open(os.path.join(self.dir, "b.zlv"), "w").close()
        cases = [
            ([], "no score given"),
            (["--bogus", "x.zlv"], "unknown option --bogus"),
            (["a.zlv", "b.zlv"], "2 scores given (a.zlv, b.zlv); give one\nzelvo: an unquoted option such as *c"),
            (["*e", "a.zlv", "b.zlv"], "2 scores given (a.zlv, b.zlv); give one\nusage: "),
            (["*k", "a.zlv"], "unknown option letter k"),
        ]
        for args, problem in cases:
            result = self.run_zelvo(*args)
            self.assertEqual(result.returncode, 2, args)
            self.assertTrue(result.stderr.decode().startswith("zelvo: " + problem), result.stderr.decode())
            self.assertIn("usage: zelvo [options] SCORE\n", result.stderr.decode(), args)
            self.assertEqual(result.stdout, b"", args)

    def test_an_unquoted_star_option_expanded_by_the_shell_is_named(self):
        # `zelvo *ec song.zlv` in a folder with files ending in "ec": the
        # shell hands over their names instead of the letters.
        for name in ("rec", "codec", "song.zlv"):
            open(os.path.join(self.dir, name), "w").close()
        result = subprocess.run("'%s' *ec song.zlv" % self.program, shell=True, capture_output=True, cwd=self.dir)
        self.assertEqual(result.returncode, 2)
        first = result.stderr.decode().split("\n")[:2]
        self.assertEqual(first[0], "zelvo: 3 scores given (codec, rec, song.zlv); give one")
        self.assertIn("quote it: '*ec'", first[1])
        self.assertFalse(os.path.exists(os.path.join(self.dir, "song.mid")))

    def test_usage_errors(self):
        self.assertEqual(self.run_zelvo("--help").returncode, 0)
        self.assertRegex(self.run_zelvo("--version").stdout.decode(), r"^zelvo \d+\.\d+\.\d+\n$")


def english(locale):
    env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_MESSAGES", "LANG")}
    env.update(locale)
    return env


# A compile error of each stage, in both languages, as FILE:LINE:COLUMN.
COMPILE_ERRORS = [
    # (score, Japanese line, English line) after "bad.zlv:"
    ("x1 c d\n\"abc\n", "2:1: 楽譜スルーの記述が完結していません ⇒ \"abc", "2:1: pass-through text not closed ⇒ \"abc"),
    ("${nope}\n", "1:1: 対応するマクロ定義がありません ⇒ ${nope}", "1:1: no such macro ⇒ ${nope}"),
    ("$a{c}0\n$a{d}0\n", "2:1: 同一マクロ名が再定義されました (1行目：2行目) ⇒ $a{",
     "2:1: macro defined twice (also line 1) ⇒ $a{"),
    ("x1 c\n[c e g\n", "2:1: 括弧の対が完結していません ⇒ [", "2:1: bracket not closed ⇒ ["),
    ("x1 c d r\n", "1:8: 記述ミスがあります ⇒ r", "1:8: syntax error ⇒ r"),
    # The token "()" is not written as such on the line: no column.
    ("x1 c ( ) d\n", "1: 再現すべき連符がありません ⇒ ()", "1: no tuplet to replay ⇒ ()"),
    ("x1 c4/+150\n", "1:4: スタッカート値の指定範囲は(-100～+100)です ⇒ c4/+150",
     "1:4: gate out of range (-100..+100) ⇒ c4/+150"),
    ("@A P0\n", "1:4: 楽器番号の指定範囲は(1～128)です ⇒ P0", "1:4: program number out of range (1..128) ⇒ P0"),
    ("x1 'Cmaj7'4\n", "1:4: 指定のコードネームは使えません ⇒ 'Cmaj7'4", "1:4: unknown chord name ⇒ 'Cmaj7'4"),
    ("*ROOM\"R8\"\nx1 c\n", "1:1: Rのパターン値が不正です ⇒ *ROOM\"R8\"", "1:1: bad R pattern ⇒ *ROOM\"R8\""),
    ("*DATA\"F0 41 GG F7\"\nx1 c\n", "1:1: FFを越える数値が指定されています ⇒ *DATA\"F0 41 GG F7\"",
     "1:1: value above FF ⇒ *DATA\"F0 41 GG F7\""),
    ("*LILY\"_12\"\nx1 c\n", "1:1: 最小記譜音長の指定は(0,8,16,32,64)のいずれかです ⇒ *LILY\"_12\"",
     "1:1: shortest written length must be one of (0,8,16,32,64) ⇒ *LILY\"_12\""),
    ("*HEAD\"a\"\nx1 c\n*HEAD\"b\"\n", "3:1: コマンドが重複しています (1行目：3行目) ⇒ *HEAD\"b\"",
     "3:1: command given twice (also line 1) ⇒ *HEAD\"b\""),
    ("x1 ci1\n", " 演奏時間が短すぎます ( 4 ミリ秒 以下 )", " the song is too short ( 4 ms or less )"),
]


class Languages(unittest.TestCase):
    """Messages follow LC_ALL, LC_MESSAGES and LANG: Japanese for a Japanese
    locale, else English; compile errors as FILE:LINE:COLUMN: message."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zelvo-lang-")
        self.program = os.path.join(self.dir, "zelvo")
        shutil.copy(ZELVO, self.program)
    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_in(self, locale, *args):
        return subprocess.run([self.program, *args], capture_output=True, cwd=self.dir, env=english(locale))

    def test_compile_errors_of_each_stage_in_both_languages(self):
        locales = [({"LANG": "ja_JP.UTF-8"}, 1), ({"LANG": "C"}, 2), ({"LANG": "en_US.UTF-8"}, 2),
                   ({"LC_ALL": "ja_JP.UTF-8", "LANG": "C"}, 1), ({}, 2)]
        for score, japanese, english_line in COMPILE_ERRORS:
            with open(os.path.join(self.dir, "bad.zlv"), "wb") as f:
                f.write(b"\xef\xbb\xbf" + score.encode())
            for locale, which in locales:
                result = self.run_in(locale, "bad.zlv")
                expected = "bad.zlv:" + (japanese if which == 1 else english_line) + "\n"
                self.assertEqual(result.returncode, 1, (score, locale))
                self.assertEqual(result.stderr.decode(), expected, (score, locale))

    def test_other_messages_and_the_report_file(self):
        cases = [({"LANG": "C"}, "cannot open the file\t"), ({"LANG": "POSIX"}, "cannot open the file\t"),
                 ({"LANG": "ja_JP.UTF-8"}, "ファイルをオープンできません\t")]
        for locale, text in cases:
            result = self.run_in(locale, "missing.zlv")
            self.assertEqual(result.stderr.decode(), text + os.path.join(self.dir, "missing.zlv") + "\n", locale)
        # The report file keeps its layout, in the user's language.
        with open(os.path.join(self.dir, "bad.zlv"), "wb") as f:
            f.write(b"\xef\xbb\xbfx1 c\n[c e g\n")
        self.run_in({"LANG": "en_US.UTF-8"}, "--report", "bad.zlv")
        self.run_in({"LANG": "ja_JP.UTF-8"}, "--report", "bad.zlv")
        with open(os.path.join(self.dir, "zelvo.rep"), "rb") as f:
            lines = f.read()[2:].decode("utf-16-le").split("\r\n")
        self.assertEqual([line.split("\t")[2:] for line in lines[:2]],
                         [["bracket not closed", "line 2 ⇒ ["], ["括弧の対が完結していません", "2行目 ⇒ ["]])

    def test_each_file_written_is_listed_unless_quiet(self):
        with open(os.path.join(self.dir, "song.zlv"), "wb") as f:
            f.write(b"\xef\xbb\xbfx1 c d e f\n")
        result = self.run_in({"LANG": "C"}, "*el", "song.zlv")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        sizes = [os.path.getsize(os.path.join(self.dir, "song." + e)) for e in ("mid", "ly")]
        self.assertEqual(result.stdout.decode(),
                         "wrote song.mid (%d bytes)\nwrote song.ly (%d bytes)\n" % tuple(sizes))
        for quiet in ("--quiet", "-q"):
            result = self.run_in({"LANG": "C"}, quiet, "*el", "song.zlv")
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""), quiet)
def mido_python():
    """A Python that has mido (python3-mido): this one, or Debian's."""
    for python in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(python) and subprocess.run([python, "-c", "import mido"], capture_output=True).returncode == 0:
            return python
    return None


# Reads a MIDI file with mido and prints its messages with absolute ticks,
# then writes it again and prints whether the messages read back the same.
MIDO_READ = """
import json, sys, mido
f = mido.MidiFile(sys.argv[1])
out, tick = [], 0
for m in f.tracks[0]:
    tick += m.time
    out.append([tick, m.type, getattr(m, "tempo", None), getattr(m, "note", None), getattr(m, "velocity", None)])
f.save(sys.argv[2])
again = mido.MidiFile(sys.argv[2])
same = [str(m) for m in again.tracks[0]] == [str(m) for m in f.tracks[0]]
print(json.dumps({"division": f.ticks_per_beat, "events": out, "same": same}))
"""


class TempoMap(unittest.TestCase):
    """--tempo-map: a MIDI file with the score's tempo changes at their
    musical positions, read back by mido and midicsv."""

    SCORE = "%100 #A0 x1 c4 d4 e4 f4 %60 g1\r\n"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zelvo-tempo-")
        self.song = os.path.join(self.dir, "tempo.zlv")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, score, *options):
        with open(self.song, "wb") as f:
            f.write(b"\xef\xbb\xbf" + score.encode())
        result = subprocess.run([ZELVO, "--midi", *options, self.song], capture_output=True, cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        with open(os.path.join(self.dir, "tempo.mid"), "rb") as f:
            return f.read()

    def csv(self, path):
        return subprocess.run(["midicsv", path], capture_output=True, check=True).stdout.decode().splitlines()

    @unittest.skipUnless(shutil.which("midicsv"), "midicsv is not installed")
    def test_quarters_on_the_beats_and_tempi_at_their_notes(self):
        plain = self.write(self.SCORE)
        mapped = self.write(self.SCORE, "--tempo-map")
        path = os.path.join(self.dir, "tempo.mid")
        rows = [[field.strip() for field in line.split(",")] for line in self.csv(path)]
        self.assertEqual(rows[0][5], "480", "division")
        notes = [int(r[1]) for r in rows if r[2] == "Note_on_c" and r[5] != "0"]
        self.assertEqual(len(notes), 5)
        # After the set-up bar (four quarters) the song starts on a bar line.
        self.assertEqual(notes[0], 1920)
        self.assertEqual([b - a for a, b in zip(notes, notes[1:])], [480] * 4)
        tempi = [(int(r[1]), int(r[3])) for r in rows if r[2] == "Tempo"]

        def tempo_at(tick):
            return [t for at, t in tempi if at <= tick][-1]
        self.assertEqual(tempo_at(notes[0]), 600000)
        self.assertEqual(tempo_at(notes[3]), 600000)
        self.assertEqual(tempo_at(notes[4]), 1000000)
        # The set-up bar keeps its 300 ms: four quarters of 75000 µs.
        self.assertEqual(tempo_at(0), 75000)
        # The ordinary file is unchanged: one tick a step, no tempo changes.
        self.assertEqual(plain[12:14], b"\x00\x78")
        self.assertNotIn(b"\xff\x51\x03\x09\x27\xc0", plain)
        self.assertNotEqual(plain, mapped)
        # midicsv and back gives the same file as midicsv reads it.
        again = os.path.join(self.dir, "again.mid")
        with open(os.path.join(self.dir, "tempo.csv"), "w") as f:
            f.write("\n".join(self.csv(path)) + "\n")
        subprocess.run(["csvmidi", os.path.join(self.dir, "tempo.csv"), again], check=True)
        self.assertEqual(self.csv(again), self.csv(path))

    def test_mido_reads_the_same_and_round_trips(self):
        python = mido_python()
        if not python:
            self.skipTest("mido (python3-mido) is not installed")
        self.write(self.SCORE, "--tempo-map")
        result = subprocess.run([python, "-c", MIDO_READ, os.path.join(self.dir, "tempo.mid"),
                                 os.path.join(self.dir, "saved.mid")], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        import json
        read = json.loads(result.stdout)
        self.assertEqual(read["division"], 480)
        self.assertTrue(read["same"])
        notes = [e[0] for e in read["events"] if e[1] == "note_on" and e[4]]
        self.assertEqual([b - a for a, b in zip(notes, notes[1:])], [480] * 4)
        tempi = [(e[0], e[2]) for e in read["events"] if e[1] == "set_tempo"]
        for tick, expected in ((notes[0], 600000), (notes[4], 1000000)):
            self.assertEqual([t for at, t in tempi if at <= tick][-1], expected)

    def test_gradual_change_steps_through_the_tempi(self):
        # From 120 to 60 over a whole note, then 60 held.
        mapped = self.write("%120 #A0 x1 c4 %60:1 d1 e4\r\n", "--tempo-map")
        self.assertEqual(mapped[12:14], b"\x01\xe0")
        path = os.path.join(self.dir, "tempo.mid")
        if not shutil.which("midicsv"):
            self.skipTest("midicsv is not installed")
        rows = [[field.strip() for field in line.split(",")] for line in self.csv(path)]
        notes = [int(r[1]) for r in rows if r[2] == "Note_on_c" and r[5] != "0"]
        tempi = [(int(r[1]), int(r[3])) for r in rows if r[2] == "Tempo" and int(r[1]) >= notes[0]]
        ramp = [t for at, t in tempi if notes[1] <= at < notes[2]]
        # A step every 32nd note, slowing all the way.
        self.assertEqual(len(ramp), 32)
        self.assertEqual(ramp, sorted(ramp))
        self.assertTrue(500000 < ramp[0] < ramp[-1] < 1000000)
        self.assertEqual([t for at, t in tempi if at <= notes[2]][-1], 1000000)


class Scripts(unittest.TestCase):
    """The scripts' arguments are checked before they install or build anything."""
    ROOT = os.path.dirname(os.path.abspath(EXAMPLES))

    def run_script(self, name, *args):
        return subprocess.run([os.path.join(self.ROOT, "scripts", name), *args], capture_output=True, timeout=60)

    def test_test_all_refuses_a_bad_job_count(self):
        for args in (["-j"], ["-j", "0"], ["-jx"], ["four"], ["2", "3"]):
            result = self.run_script("test-all.sh", *args)
            self.assertEqual(result.returncode, 2, args)
            self.assertRegex(result.stderr.decode(), r"^usage: scripts/test-all.sh \[-j N \| N\]", args)
            self.assertEqual(result.stdout, b"", args)

    def test_run_example_refuses_a_missing_score(self):
        result = self.run_script("run-example.sh", "no/such/score.zlv")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode(), "run-example.sh: no score no/such/score.zlv\n")


SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
# About four seconds: long enough that LAME's refusal of an option is seen
# while the song is still being rendered.
MELODY = "#A0 x1 o4 c4 d e f g1\r\n"
# The audio rings on after the song for at most four seconds; -60 dBFS.
TAIL_LIMIT = 4 * 48000
QUIET = 32


def wave_facts(path):
    import wave
    with wave.open(path) as w:
        return w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()


@unittest.skipUnless(os.path.exists(SOUNDFONT), "Debian's TimGM6mb SoundFont is not installed")
class Audio(unittest.TestCase):
    """WAVE and MP3 through the linked-in synthesizer, with the sound source
    from zelvo.ini or Debian's General MIDI SoundFont."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zelvo-audio-")
        self.program = os.path.join(self.dir, "zelvo")
        shutil.copy(ZELVO, self.program)
        # A private temporary folder shows what the export leaves behind, and
        # a private configuration folder keeps the user's settings out.
        self.tmp = os.path.join(self.dir, "tmp")
        os.mkdir(self.tmp)
        self.env = dict(os.environ, TMPDIR=self.tmp, XDG_CONFIG_HOME=os.path.join(self.dir, "config"))
        self.song = os.path.join(self.dir, "曲 1.zlv")
        with open(self.song, "wb") as f:
            f.write(b"\xef\xbb\xbf" + MELODY.encode())
        # The song's last step as the dump reports it; the audio holds the
        # 75 steps of the set-up section before it, 192 frames a step.
        dump = self.run_zelvo("--dump", self.song).stdout.decode()
        self.frames = (int(re.search(r"^events \d+ end=(\d+)$", dump, re.M).group(1)) + 75) * 192

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_zelvo(self, *args):
        return subprocess.run([self.program, *args], capture_output=True, cwd=self.dir, env=self.env)

    def settings(self, *lines):
        text = "".join(line + "\r\n" for line in lines)
        with open(os.path.join(self.dir, "zelvo.ini"), "wb") as f:
            f.write(b"\xff\xfe" + text.encode("utf-16-le"))

    def test_wave_with_debians_soundfont(self):
        for args in (["--wave", self.song], ["*w", self.song]):
            result = self.run_zelvo(*args)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            self.assertEqual(result.stderr, b"", "no progress when standard error is no terminal")
            wav = os.path.join(self.dir, "曲 1.wav")
            self.assertWaveOfTheSong(wav)
            os.remove(wav)
        self.assertEqual(os.listdir(self.tmp), [], "the temporary MIDI file is removed")

    def test_progress_on_a_terminal(self):
        import pty
        master, slave = pty.openpty()
        try:
            result = subprocess.run([self.program, "*w", self.song], stdout=subprocess.PIPE, stderr=slave,
                                    cwd=self.dir, env=self.env)
            os.close(slave)
            slave = None
            shown = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the terminal is gone once everything is read
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            if slave is not None:
                os.close(slave)
            os.close(master)
        self.assertEqual(result.returncode, 0)
        lines = shown.decode().replace("\r\n", "\n").split("\r")
        self.assertEqual(lines[1], "rendering   0%")
        self.assertEqual(lines[-1], "rendering 100%\n")
        self.assertEqual(len(lines), 102, "each percentage once")

    def test_mp3_through_lame(self):
        result = self.run_zelvo("--mp3", self.song)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        decoded = os.path.join(self.dir, "decoded.wav")
        subprocess.run(["lame", "--quiet", "--decode", os.path.join(self.dir, "曲 1.mp3"), decoded], check=True)
        channels, width, rate, frames = wave_facts(decoded)
        self.assertEqual((channels, width, rate), (2, 2, 48000))
        self.assertGreaterEqual(frames, self.frames - 2 * 1152)
        self.assertLessEqual(frames, self.frames + TAIL_LIMIT + 2 * 1152)

    def test_lame_options_that_lame_refuses(self):
        with open(self.song, "wb") as f:
            f.write(b"\xef\xbb\xbf*LAME\"-b 128 --no-such-option\"\r\n" + MELODY.encode())
        result = self.run_zelvo("--mp3", self.song)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "LAMEオプションに記述ミスの可能性があります\t-b 128 --no-such-option\n")

    def test_orchestra_from_the_settings(self):
        fonts = os.path.join(self.dir, "fonts")
        os.mkdir(fonts)
        with open(os.path.join(fonts, "band.sfm"), "wb") as f:
            f.write(b"\xff\xfe" + ("* General MIDI\r\n" + SOUNDFONT + "\r\n").encode("utf-16-le"))
        # A relative folder is taken from the program's folder.
        self.settings("--------[USR]", "#SF = fonts", "--------[SYS]", "#DV = <band")
        result = self.run_zelvo("*w", self.song)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertWaveOfTheSong(os.path.join(self.dir, "曲 1.wav"))

    def assertWaveOfTheSong(self, wav, song_frames=None):
        """The song's frames and then what rings on, at most a few seconds,
        in whole 4 ms blocks."""
        song_frames = song_frames or self.frames
        channels, width, rate, frames = wave_facts(wav)
        self.assertEqual((channels, width, rate), (2, 2, 48000))
        self.assertGreaterEqual(frames, song_frames)
        self.assertLessEqual(frames, song_frames + TAIL_LIMIT)
        self.assertEqual(frames % 192, 0)
        self.assertEqual(os.path.getsize(wav), frames * 4 + 44)
        return frames

    def render(self, score):
        """Writes and renders a score; its WAVE file's samples and the song's
        own frames (set-up section included)."""
        import array
        import wave
        with open(self.song, "wb") as f:
            f.write(b"\xef\xbb\xbf" + score.encode())
        dump = self.run_zelvo("--dump", self.song).stdout.decode()
        song_frames = (int(re.search(r"^events \d+ end=(\d+)$", dump, re.M).group(1)) + 75) * 192
        result = self.run_zelvo("--wave", self.song)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        wav = os.path.join(self.dir, "曲 1.wav")
        frames = self.assertWaveOfTheSong(wav, song_frames)
        with wave.open(wav) as w:
            samples = array.array("h", w.readframes(frames))
        return samples, song_frames

    def test_a_held_chord_rings_out_into_silence(self):
        samples, song_frames = self.render("#A0 x1 P1 o4 [c e g]2\r\n")
        peak = max(abs(v) for v in samples)
        self.assertGreater(peak, 1000)
        # Where the song ends the chord still sounds; the file goes on until
        # its last 50 ms are below -60 dBFS.
        at_end = samples[(song_frames - 2400) * 2:song_frames * 2]
        self.assertGreater(max(abs(v) for v in at_end), QUIET)
        self.assertGreater(len(samples) // 2, song_frames)
        last = samples[-2400 * 2:]
        self.assertLessEqual(max(abs(v) for v in last), QUIET)

    def test_a_song_ending_in_silence_gains_no_long_tail(self):
        samples, song_frames = self.render("#A0 x1 P1 o4 c8 _1 _1 _1\r\n")
        self.assertLessEqual(len(samples) // 2 - song_frames, 192)
        self.assertLessEqual(max(abs(v) for v in samples[-2400 * 2:]), QUIET)

    def test_source_errors_in_the_report_file(self):
        self.settings("#SF = /usr/share/sounds/sf2", "#DV = >NoSuchFont")
        result = self.run_zelvo("*wr", self.song)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"")
        with open(os.path.join(self.dir, "zelvo.rep"), "rb") as f:
            report = f.read()[2:].decode("utf-16-le")
        self.assertTrue(report.endswith("\tサウンドフォントをロードできません\t/usr/share/sounds/sf2/NoSuchFont.sf2\r\n"),
                        report)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "曲 1.wav")))

        self.settings("#DV = Microsoft GS Wavetable Synth")
        result = self.run_zelvo("--mp3", self.song)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "MP3エクスポート可能な音源ではありません\tMicrosoft GS Wavetable Synth\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
