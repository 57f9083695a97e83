"""The native zelvo program as an attacker and an unlucky user meet it:
temporary files, crashing and deeply nested scores, outputs replaced on a
full disk or by a killed export, concurrent report lines, inputs that are
no files, and the smaller faults of the command line."""
import glob
import os
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

ZELVO = os.environ["ZELVO_PROGRAM"]
SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
NESTING_LIMIT = 500
MELODY = "#A0 x1 o4 c4 d e f g1\r\n"

# A LilyPond stand-in: notes where it ran and with which temporary folder,
# talks on both of its outputs, and writes the PDF named after its source
# (or fails when the source asks it to).
FAKE_LILYPOND = """#!/bin/sh
log="$(dirname "$0")/../runs.log"
source=""
for a in "$@"; do source="$a"; done
{ echo "cwd=$PWD"; echo "tmpdir=$TMPDIR"; echo "mode=$(stat -c %a .)"; echo "owner=$(stat -c %u .)"; } >> "$log"
echo "LilyPond talks on standard output"
echo "LilyPond talks on standard error" >&2
if grep -q FAILPDF "$source"; then printf '%%PDF-1.4 cut' > "${source%.ly}.pdf"; exit 1; fi
printf '%%PDF-1.4 fake' > "${source%.ly}.pdf"
"""


def utf16_settings(*lines):
    return b"\xff\xfe" + "".join(line + "\r\n" for line in lines).encode("utf-16-le")


class Base(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zelvo-rel-")
        os.chmod(self.dir, 0o755)
        self.program = os.path.join(self.dir, "zelvo")
        shutil.copy(ZELVO, self.program)
        self.tmp = os.path.join(self.dir, "tmp")
        os.mkdir(self.tmp)
        os.chmod(self.tmp, 0o1777)
        self.config = os.path.join(self.dir, "config")
        self.env = dict(os.environ, TMPDIR=self.tmp, XDG_CONFIG_HOME=self.config)

    def tearDown(self):
        subprocess.run(["chmod", "-R", "u+w", self.dir])
        shutil.rmtree(self.dir)

    def run_zelvo(self, *args, timeout=120, **kw):
        return subprocess.run([self.program, *args], capture_output=True, cwd=self.dir, env=self.env,
                              timeout=timeout, **kw)

    def write(self, name, data, folder=None):
        path = os.path.join(folder or self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def score(self, name, text, folder=None):
        return self.write(name, b"\xef\xbb\xbf" + text.encode(), folder)

    def fake_lilypond(self):
        folder = os.path.join(self.dir, "lily")
        os.makedirs(os.path.join(folder, "bin"))
        self.write("lilypond", FAKE_LILYPOND.encode(), os.path.join(folder, "bin"))
        os.chmod(os.path.join(folder, "bin", "lilypond"), 0o755)
        self.write("zelvo.ini", utf16_settings("#LP = " + folder))
        return os.path.join(folder, "runs.log")

    def leftovers(self, folder):
        return [n for n in os.listdir(folder) if n.startswith(".zelvo-")]


class Crashes(Base):
    def test_twelve_byte_scores_are_refused_with_their_line(self):
        for text, message in (("$a{(}0 ${a})", ":1:4: マクロ領域と連符が交錯しています ⇒ (\n"),
                              ("$a{[}0 ${a}]", ":1:4: マクロ領域と和音が交錯しています ⇒ [\n")):
            path = self.score("tiny.zlv", text)
            result = self.run_zelvo("*el", path)
            self.assertEqual(result.returncode, 1, text)
            self.assertEqual(result.stderr.decode(), path + message)

    def test_deep_nesting_is_refused_before_the_stack_runs_out(self):
        def chain(macros):
            lines = ["$m0{c}0"] + ["$m%d{${m%d}}0" % (i, i - 1) for i in range(1, macros)]
            return "\n".join(lines) + "\n${m%d}" % (macros - 1)

        too_deep = {"chords": "[" * 50000 + "c" + "]" * 50000,
                    "tuplets": "(" * 50000 + "c" + ")" * 50000,
                    "groups": "{" * 100000 + "c" + "}" * 100000,
                    "numbered": "*{" * 100000 + "c" + "}" * 100000,
                    "calls": chain(100000)}
        for name, text in too_deep.items():
            result = self.run_zelvo("*el", self.score(name + ".zlv", text))
            self.assertEqual(result.returncode, 1, name)
            self.assertRegex(result.stderr.decode(), r"^[^\n]*\.zlv:\d+(:\d+)?: 括弧や繰返しの入れ子が深すぎます( |\n)", name)

        # At the limit every conversion works, even with half the stack that
        # zelvo.exe has (2 MB); the sanitizers' frames are several times
        # larger, so a sanitized build gets twice that.
        stack = (4 if "ASAN_OPTIONS" in os.environ else 1) << 20
        half_windows_stack = lambda: resource.setrlimit(resource.RLIMIT_STACK, (stack, stack))
        at_limit = {"chords": "[" * NESTING_LIMIT + "c" + "]" * NESTING_LIMIT,
                    "tuplets": "(" * NESTING_LIMIT + "c" + ")" * NESTING_LIMIT,
                    "groups": "{" * NESTING_LIMIT + "c" + "}" * NESTING_LIMIT,
                    "mixed": "[({" * (NESTING_LIMIT // 3) + "c" + "})]" * (NESTING_LIMIT // 3),
                    "tuplet_of_groups": "(" + "{" * (NESTING_LIMIT - 1) + "c" + "}" * (NESTING_LIMIT - 1) + ")",
                    "calls": chain(NESTING_LIMIT)}
        for name, text in at_limit.items():
            result = self.run_zelvo("*el", self.score(name + ".zlv", text), preexec_fn=half_windows_stack)
            self.assertEqual(result.returncode, 0, name + ": " + result.stderr.decode())
            result = self.run_zelvo("--dump", self.score(name + ".zlv", text), preexec_fn=half_windows_stack)
            self.assertEqual(result.returncode, 0, name)


class TemporaryFiles(Base):
    def test_names_others_prepared_are_never_used(self):
        log = self.fake_lilypond()
        victim = self.write("victim.txt", b"the victim's file")
        # Links and files of the old predictable names, for the next process ids.
        with open("/proc/sys/kernel/ns_last_pid") as f:
            last = int(f.read())
        for pid in range(last + 1, last + 400):
            os.symlink(victim, os.path.join(self.tmp, "zelvo_%08x.ly" % pid))
            self.write("zelvo_%08x.pdf" % pid, b"%PDF attacker's music", self.tmp)
            os.symlink(victim, os.path.join(self.tmp, "zelvo_%08x.mid" % pid))
        planted = sorted(os.listdir(self.tmp))
        song = self.score("song.zlv", MELODY)
        result = self.run_zelvo("*c", song)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(self.read(os.path.join(self.dir, "song.pdf")), b"%PDF-1.4 fake")
        self.assertEqual(self.read(victim), b"the victim's file")
        self.assertEqual(sorted(os.listdir(self.tmp)), planted, "nothing added, nothing left")
        runs = dict(line.split("=", 1) for line in self.read(log).decode().split())
        # LilyPond ran in a folder of its own, this user's alone, which was
        # also its temporary folder.
        self.assertEqual(os.path.dirname(runs["cwd"]), self.tmp)
        self.assertRegex(os.path.basename(runs["cwd"]), r"^zelvo-\d+-\w{6}$")
        self.assertEqual(runs["tmpdir"], runs["cwd"])
        self.assertEqual(runs["mode"], "700")
        self.assertEqual(runs["owner"], str(os.geteuid()))
        self.assertFalse(os.path.exists(runs["cwd"]))

    def test_lilyponds_own_output_is_not_on_ours(self):
        self.fake_lilypond()
        song = self.score("song.zlv", MELODY)
        result = self.run_zelvo("--dump", "*c", song)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertNotIn(b"LilyPond talks", result.stdout)
        self.assertNotIn(b"LilyPond talks", result.stderr)

    def test_a_failed_engraving_keeps_the_old_pdf(self):
        self.fake_lilypond()
        song = self.score("song.zlv", "\"FAILPDF\" " + MELODY)
        old = self.write("song.pdf", b"%PDF the good old one")
        result = self.run_zelvo("*c", song)
        self.assertEqual(result.returncode, 1)
        self.assertIn("楽譜出力に失敗しました", result.stderr.decode())
        self.assertEqual(self.read(old), b"%PDF the good old one")
        self.assertEqual(self.leftovers(self.dir), [])
        self.assertEqual(os.listdir(self.tmp), [])


@unittest.skipUnless(os.path.exists(SOUNDFONT), "Debian's TimGM6mb SoundFont is not installed")
class KilledExport(Base):
    def test_a_killed_wave_export_leaves_the_old_file_and_nothing_else(self):
        # Some minutes of music: rendering takes long enough to be stopped.
        song = self.score("long.zlv", "#A0 x1 o4 { c8 d e f g a b < c > }400\r\n")
        old = self.write("long.wav", b"RIFF the old wave")
        for how in (signal.SIGTERM, signal.SIGINT, signal.SIGKILL):
            process = subprocess.Popen([self.program, "*w", song], cwd=self.dir, env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # Rendering has begun once the new file beside the target holds
            # more than the header.
            deadline = time.time() + 60
            growing = lambda: any(os.path.getsize(os.path.join(self.dir, n)) > 44 for n in self.leftovers(self.dir))
            while not growing() and time.time() < deadline and process.poll() is None:
                time.sleep(0.005)
            self.assertTrue(growing(), "the export had begun")
            process.send_signal(how)
            process.wait(timeout=30)
            self.assertEqual(process.returncode, -how)
            self.assertEqual(self.read(old), b"RIFF the old wave", how)
            # No temporary MIDI file anywhere, even after SIGKILL: it goes as
            # soon as the synthesizer has read it.
            self.assertEqual(glob.glob(os.path.join(self.tmp, "**", "*.mid"), recursive=True), [], how)
            if how != signal.SIGKILL:
                self.assertEqual(self.leftovers(self.dir), [], how)
                self.assertEqual(os.listdir(self.tmp), [], how)
            else:
                # What a killed run could not remove, the next export to the
                # same folder does: the unfinished output beside the target
                # and the run's private folder.
                self.assertNotEqual(self.leftovers(self.dir), [], "what SIGKILL leaves")
                self.assertEqual(self.run_zelvo("*w", self.score("short.zlv", MELODY)).returncode, 0)
                self.assertEqual(self.leftovers(self.dir), [])
                self.assertEqual(os.listdir(self.tmp), [])


class KeptPermissions(Base):
    """A replaced output keeps the old file's permissions; a new one gets
    what the umask gives."""

    def test_every_output_kind(self):
        self.fake_lilypond()
        song = self.score("song.zlv", MELODY)
        kinds = {"mid": "e", "ly": "l", "pdf": "c"}
        if os.path.exists(SOUNDFONT):
            kinds["wav"] = "w"
        if shutil.which("lame"):
            kinds["mp3"] = "b"
        umask = lambda: os.umask(0o022)
        for ext, letter in kinds.items():
            target = os.path.join(self.dir, "song." + ext)
            for old_mode, expected in ((0o600, 0o600), (0o640, 0o640), (0o664, 0o664), (None, 0o644)):
                if os.path.exists(target):
                    os.remove(target)
                if old_mode is not None:
                    self.write("song." + ext, b"old")
                    os.chmod(target, old_mode)
                result = self.run_zelvo("*" + letter, song, preexec_fn=umask)
                self.assertEqual(result.returncode, 0, ext + ": " + result.stderr.decode())
                self.assertNotEqual(self.read(target), b"old", ext)
                self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), expected, "%s from %s" % (ext, old_mode))
        self.assertEqual(self.leftovers(self.dir), [])


class UnwritablePlaces(Base):
    """A report file or a temporary folder the run cannot write is said, and
    named, on standard error."""

    def as_nobody(self):
        if os.geteuid() != 0:
            self.skipTest("runs the program as another user")
        os.chmod(self.dir, 0o777)
        return lambda: (os.setgroups([]), os.setgid(65534), os.setuid(65534))

    def test_report_lines_that_cannot_be_written_go_to_standard_error(self):
        nobody = self.as_nobody()
        songs = os.path.join(self.dir, "songs")
        os.mkdir(songs)
        os.chmod(songs, 0o777)
        bad = self.score("bad.zlv", "d r\n[d m\n", songs)
        missing = os.path.join(songs, "missing.zlv")
        # The program's folder, where the report file goes, is closed to it.
        os.chmod(self.dir, 0o555)
        report = os.path.join(self.dir, "zelvo.rep")
        cases = ((bad, "括弧の対が完結していません\t2行目 ⇒ [\n"),
                 (missing, "ファイルをオープンできません\t" + missing + "\n"))
        for song, message in cases:
            result = self.run_zelvo("*er", song, preexec_fn=nobody)
            self.assertEqual(result.returncode, 1, song)
            self.assertEqual(result.stderr.decode(), "レポートファイルに書き込めません\t" + report + "\n" + message)
            self.assertFalse(os.path.exists(report))

    def test_an_unwritable_temporary_folder_is_named(self):
        nobody = self.as_nobody()
        self.fake_lilypond()
        song = self.score("song.zlv", MELODY)
        os.chmod(self.tmp, 0o555)
        letters = ["c"]
        if os.path.exists(SOUNDFONT):
            letters.append("w")
        for letter in letters:
            result = self.run_zelvo("*" + letter, song, preexec_fn=nobody)
            self.assertEqual(result.returncode, 1, letter)
            self.assertEqual(result.stderr.decode(), "一時フォルダを作成できません\t" + self.tmp + "/\n", letter)
        self.assertEqual(self.leftovers(self.dir), [])


def mount_tmpfs(folder, size):
    if os.geteuid() != 0 or not shutil.which("mount"):
        return False
    return subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", folder],
                          capture_output=True).returncode == 0


class FullDisk(Base):
    """Every conversion on a disk that fills up: the old output stays whole
    and nothing partial is left beside it."""

    def setUp(self):
        super().setUp()
        self.disk = os.path.join(self.dir, "disk")
        os.mkdir(self.disk)
        if not mount_tmpfs(self.disk, 512 * 1024):
            super().tearDown()  # a skip in setUp runs no tearDown
            self.skipTest("a small file system needs root and mount")

    def tearDown(self):
        subprocess.run(["umount", self.disk])
        super().tearDown()

    def fill(self):
        f = open(os.path.join(self.disk, "filler"), "wb", buffering=0)
        try:
            while True:
                f.write(b"\0" * 4096)
        except OSError:
            pass
        f.close()

    def test_old_outputs_survive(self):
        self.fake_lilypond()
        song = self.score("song.zlv", "#A0 x1 o4 { c8 d e f g a b < c > }40\r\n", self.disk)
        old = {}
        for ext in ("mid", "ly", "pdf", "wav", "mp3"):
            old[ext] = self.write("song." + ext, b"old " + ext.encode() * 1000, self.disk)
        self.fill()
        letters = {"mid": "e", "ly": "l", "pdf": "c", "mp3": "b"}
        if os.path.exists(SOUNDFONT):
            letters["wav"] = "w"
        for ext, letter in letters.items():
            if ext == "mp3" and not shutil.which("lame"):
                continue
            result = self.run_zelvo("*" + letter, song)
            self.assertEqual(result.returncode, 1, ext)
            self.assertNotEqual(result.stderr, b"", ext + ": the failure is said")
            self.assertEqual(self.read(old[ext]), b"old " + ext.encode() * 1000, ext)
            self.assertEqual(self.leftovers(self.disk), [], ext)
        self.assertEqual(os.listdir(self.tmp), [])


class ReportLines(Base):
    def test_runs_started_together_write_whole_lines_and_one_mark(self):
        # A score path of some 3800 characters makes each line over 7 KB.
        folder = self.dir
        for i in range(15):
            folder = os.path.join(folder, "%02d" % i + "x" * 250)
        os.makedirs(folder)
        bad = self.score("bad.zlv", "d r\n[d m\n", folder)
        report = os.path.join(self.dir, "zelvo.rep")
        for trial in range(6):
            if os.path.exists(report):
                os.remove(report)
            runs = [subprocess.Popen([self.program, "*er", bad], cwd=self.dir, env=self.env) for _ in range(20)]
            for run in runs:
                self.assertEqual(run.wait(timeout=60), 1)
            data = self.read(report)
            self.assertTrue(data.startswith(b"\xff\xfe"), trial)
            self.assertEqual(data.count(b"\xff\xfe"), 1, "one mark, at the start")
            lines = data[2:].decode("utf-16-le").split("\r\n")
            self.assertEqual(lines[-1], "")
            self.assertEqual(len(lines), 21)
            for line in lines[:-1]:
                fields = line.split("\t")
                self.assertEqual(len(fields), 4, "a whole line")
                self.assertRegex(fields[0], r"^\d{4}/\d\d/\d\d\(\d\d:\d\d:\d\d\)$")
                self.assertEqual(fields[1], bad)
                self.assertEqual(fields[2:], ["括弧の対が完結していません", "2行目 ⇒ ["])


class SmallerFaults(Base):
    def test_a_quote_or_leading_blanks_belong_to_the_score_path(self):
        self.score("ab.zlv", "d r m")
        self.score('a"b.zlv', "d r m f")
        self.score("lead.zlv", "d")
        self.score("  lead.zlv", "d r")
        for name, tokens in (('a"b.zlv', "tokens 4\n"), ("  lead.zlv", "tokens 2\n")):
            result = self.run_zelvo("--dump", name)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            self.assertTrue(result.stdout.decode().startswith(tokens), name)
        result = self.run_zelvo("*e", 'a"b.zlv')
        self.assertEqual(result.returncode, 0)
        self.assertTrue(os.path.exists(os.path.join(self.dir, 'a"b.mid')))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "ab.mid")))
        # Option letters stay options only outside the path.
        self.score("x *w.zlv", "d")
        result = self.run_zelvo("--dump", "x *w.zlv")
        self.assertEqual(result.returncode, 0, result.stderr.decode())

    def test_a_read_only_midi_file_is_write_protected(self):
        song = self.score("song.zlv", MELODY)
        old = self.write("song.mid", b"MThd old")
        os.chmod(old, 0o444)
        result = self.run_zelvo("*e", song)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "指定ファイルは上書き禁止状態です\t" + old + "\n")
        self.assertEqual(self.read(old), b"MThd old")

    @unittest.skipUnless(os.path.exists("/usr/bin/lame"), "LAME is not installed")
    def test_lame_file_options_in_any_case_are_refused(self):
        for option in ("--ti", "--TI", "--Ti", "--OUT-DIR"):
            song = self.score("song.zlv", "*LAME\"" + option + " /etc/hostname\"\r\n" + MELODY)
            result = self.run_zelvo("*b", song)
            self.assertEqual(result.returncode, 1, option)
            self.assertRegex(result.stderr.decode(),
                             r"^[^\n]*song\.zlv:1:1: \*LAMEコマンドではファイルやフォルダーを指定するオプションは使えません ⇒ ",
                             option)

    def test_a_device_or_a_pipe_is_no_score(self):
        fifo = os.path.join(self.dir, "pipe.zlv")
        os.mkfifo(fifo)
        for path in ("/dev/zero", fifo):
            result = self.run_zelvo("*e", path, timeout=20)
            self.assertEqual(result.returncode, 1, path)
            self.assertEqual(result.stderr.decode(), "ファイルをオープンできません\t" + path + "\n")

    def test_a_device_or_a_pipe_is_no_settings_file(self):
        song = self.score("song.zlv", MELODY)
        settings = os.path.join(self.config, "zelvo", "zelvo.ini")
        os.makedirs(os.path.dirname(settings))
        for make in (lambda: os.symlink("/dev/zero", settings), lambda: os.mkfifo(settings),
                     lambda: self.write("zelvo.ini", b"\xff\xfe" + b"x\0" * (1 << 20), os.path.dirname(settings))):
            make()
            result = self.run_zelvo("*e", song, timeout=20)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            self.assertEqual(result.stderr.decode(), "設定ファイルを読み込めません\t" + settings + "\n")
            os.remove(settings)

    def test_an_unwritable_lilypond_source_is_said_and_reported(self):
        if os.geteuid() != 0:
            self.skipTest("runs the program as another user")
        # A folder the program may not write to, for a user other than root
        # (whom no permission stops).
        songs = os.path.join(self.dir, "songs")
        os.mkdir(songs)
        song = self.score("song.zlv", MELODY, songs)
        os.chmod(songs, 0o555)
        os.chmod(self.dir, 0o777)
        nobody = lambda: (os.setgroups([]), os.setgid(65534), os.setuid(65534))
        result = self.run_zelvo("*l", song, preexec_fn=nobody)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         "LilyPondファイルを生成できません\t" + os.path.join(songs, "song.ly") + "\n")
        result = self.run_zelvo("*lr", song, preexec_fn=nobody)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"")
        report = self.read(os.path.join(self.dir, "zelvo.rep"))[2:].decode("utf-16-le")
        self.assertTrue(report.endswith("\tLilyPondファイルを生成できません\t" + os.path.join(songs, "song.ly") + "\r\n"),
                        report)


class ScoresThatRunPrograms(Base):
    """Score texts that LilyPond would run as Scheme: refused with their line,
    or made plain text, unless the user trusts the score."""
    LILYPOND = "/usr/bin/lilypond"
    MESSAGE = "LilyPond記述に許可されない命令があります"

    def marker(self):
        return os.path.join(self.dir, "marker")

    def code(self):
        return "#(system `touch %s`)" % self.marker()

    def test_code_in_finger_staff_and_global_texts_is_refused(self):
        code = self.code()
        routes = [
            ("finger", "#A0 x1\r\n\"%s\" c d e f\r\n" % code, 2),
            ("staff", "#A0 x1 c\r\n\r\n*LILY\"#\\override Staff.Clef.stencil = %s\"\r\n" % code, 3),
            ("global", "*LILY\"|\\include `/tmp/evil.ly`\"\r\n" + MELODY, 1),
        ]
        for name, text, line in routes:
            song = self.score(name + ".zlv", text)
            # A PDF export needs LilyPond found; the source alone does not.
            options = ("*c", "*l", "--pdf") if os.access(self.LILYPOND, os.X_OK) else ("*l",)
            for option in options:
                result = self.run_zelvo(option, song)
                self.assertEqual(result.returncode, 1, (name, option))
                said = result.stderr.decode()
                self.assertTrue(said.startswith("%s:%d:" % (song, line)), said)
                self.assertIn(": " + self.MESSAGE + " ( ", said)
                self.assertFalse(os.path.exists(song[:-4] + ".pdf"))
                self.assertFalse(os.path.exists(song[:-4] + ".ly"))
            # Playing or a MIDI file never reads the texts.
            self.assertEqual(self.run_zelvo("*e", song).returncode, 0, name)
        self.assertFalse(os.path.exists(self.marker()))

    def test_trusted_texts_reach_the_source_unchanged(self):
        text = "#A0 x1\r\n\"%s\" c d e f\r\n*LILY\"1\\bold `Title`\"\r\n" % self.code()
        placed = "#(system \"touch %s\")" % self.marker()
        song = self.score("song.zlv", text)
        result = self.run_zelvo("--trust-score", "--lilypond", song)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        source = self.read(song[:-4] + ".ly").decode()
        self.assertIn(" " + placed + " ", source)
        self.assertIn("title = \\markup { \\bold \"Title\" }", source)
        os.remove(song[:-4] + ".ly")
        # The same from the settings file.
        self.write("zelvo.ini", utf16_settings("TRS = 1"))
        result = self.run_zelvo("*l", song)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertIn(" " + placed + " ", self.read(song[:-4] + ".ly").decode())
        self.write("zelvo.ini", utf16_settings("TRS = 0"))
        self.assertEqual(self.run_zelvo("*l", song).returncode, 1)
        self.assertFalse(os.path.exists(self.marker()))

    def test_titles_and_names_with_code_engrave_as_text(self):
        if not os.access(self.LILYPOND, os.X_OK):
            self.skipTest("no LilyPond at " + self.LILYPOND)
        code = self.code()
        song = self.score("song.zlv", "*LILY\"1%s\"\r\n*LILY\"0{<%s/`x`>#A0/\"\r\n%s" % (code, code, MELODY))
        result = self.run_zelvo("*c", song, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertTrue(self.read(song[:-4] + ".pdf").startswith(b"%PDF"))
        self.assertFalse(os.path.exists(self.marker()), "the score ran a program")

class MemoryBombs(Base):
    # A few bytes of repeats that would make billions of notes.
    BOMBS = {"three repeats": "x1 {{{ci1}1000}1000}2000", "two repeats": "x1 {{ci1}1000}30000"}

    def test_the_settings_ceiling_stops_a_small_score_on_its_line(self):
        self.write("zelvo.ini", utf16_settings("MEM = 64"))
        old = self.write("bomb.mid", b"the old MIDI file")
        for name, bomb in self.BOMBS.items():
            song = self.score("bomb.zlv", "d r m\r\n" + bomb)
            result = self.run_zelvo("*e", song)
            self.assertEqual(result.returncode, 1, name)
            said = result.stderr.decode()
            self.assertTrue(said.startswith(song + ":2:") and ": メモリが不足しています ⇒ " in said, name + ": " + said)
            self.assertEqual(self.read(old), b"the old MIDI file", name)
            self.assertEqual(self.leftovers(self.dir), [], name)
        # The same repeats, fewer times, fit under the ceiling.
        result = self.run_zelvo("*e", self.score("bomb.zlv", "d r m\r\nx1 {{ci1}100}100"))
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(self.read(old)[:4], b"MThd")

    @unittest.skipIf("ASAN_OPTIONS" in os.environ, "the sanitizers reserve more address space than the limit")
    def test_gradual_changes_past_the_length_limit_stay_small(self):
        # Once a 2^31-entry sorting table: 8 GB for 14 bytes of score.
        limit = 512 << 20
        small = lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        for text in ("d1`279620lv0:1", "d1`279620lS+10:1"):
            result = self.run_zelvo("*e", self.score("ramp.zlv", text), preexec_fn=small)
            self.assertEqual(result.returncode, 0, text + ": " + result.stderr.decode())
            self.assertEqual(self.read(os.path.join(self.dir, "ramp.mid"))[:4], b"MThd", text)

    @unittest.skipIf("ASAN_OPTIONS" in os.environ, "the sanitizers reserve more address space than the limit")
    def test_an_allocation_that_fails_is_said_not_aborted(self):
        # A ceiling far above what the process may take: the allocation
        # itself fails first.
        self.write("zelvo.ini", utf16_settings("MEM = 1000000"))
        old = self.write("bomb.mid", b"the old MIDI file")
        limit = 512 << 20
        small = lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        for name, args in (("three repeats", ["*e"]), ("two repeats", ["*e"]), ("three repeats", ["--dump"])):
            song = self.score("bomb.zlv", "d r m\r\n" + self.BOMBS[name])
            result = self.run_zelvo(*args, song, preexec_fn=small)
            self.assertEqual(result.returncode, 1, name)
            said = result.stderr.decode()
            self.assertTrue(said.startswith(song + ":2:") and ": メモリが不足しています" in said, name + ": " + said)
            self.assertEqual(self.read(old), b"the old MIDI file", name)
            self.assertEqual(self.leftovers(self.dir), [], name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
