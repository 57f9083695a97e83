#!/usr/bin/env python3
"""`zelvo --play` through ALSA's file plugin: the sound device writes what it
is given into a WAVE file (over the null device, which takes frames as fast
as they come), and the file is read back here: the notes' pitches, their
spacing, and a clean end. Skipped (77) without the SoundFont or a build with
sound."""

import math
import os
import subprocess
import sys
import tempfile
import time
import unittest
import wave

PROGRAM = os.environ["ZELVO_PROGRAM"]
FONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
RATE = 48000

# Marimba (a clear attack, and a fundamental strong enough for its zero
# crossings to give the pitch), quarter notes and quarter rests at tempo
# 125 after a half rest: one note every 0.96 s.
FOUR_NOTES = "#A0 x1 P12 o5 _2 c4 _ e _ g _ b _\n"
FOUR_KEYS = [72, 76, 79, 83]


def key_frequency(key):
    return 440.0 * 2 ** ((key - 69) / 12)


def asound_conf(folder, wav):
    conf = os.path.join(folder, "asound.conf")
    with open(conf, "w") as f:
        f.write('pcm.!default {\n  type file\n  slave.pcm { type null }\n'
                f'  file "{wav}"\n  format "wav"\n}}\n')
    return conf


def read_mono(path):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 2 and w.getsampwidth() == 2, "16-bit stereo"
        rate = w.getframerate()
        raw = w.readframes(w.getnframes())
    samples = memoryview(raw).cast("h")
    return rate, [(samples[i] + samples[i + 1]) / 2 for i in range(0, len(samples), 2)]


def onsets(mono, rate):
    """Where the sound rises sharply: a 1 ms envelope four times what it was
    10 to 30 ms before and above a twentieth of the peak, refined to the
    first sample above twice that background; one per 0.2 s at most. The
    file is taken to follow silence."""
    window = rate // 1000
    lead = 50 * window
    mono = [0] * lead + list(mono)
    envelope = [max(abs(x) for x in mono[i:i + window]) for i in range(0, len(mono) - window, window)]
    top = max(envelope) if envelope else 0
    found = []
    for i in range(30, len(envelope)):
        background = max(envelope[i - 30:i - 10]) + 1
        if envelope[i] <= top / 20 or envelope[i] <= 4 * background:
            continue
        if found and i - found[-1] // window < 200:
            continue
        j = (i - 1) * window
        while abs(mono[j]) <= 2 * background:
            j += 1
        found.append(j - lead)
    return found


def pitch(mono, rate, start, seconds=0.2):
    """The frequency from rising zero crossings over `seconds`, from 0.1 s
    after `start`."""
    a, b = start + rate // 10, start + rate // 10 + int(rate * seconds)
    part = mono[a:b]
    rising = [i for i in range(1, len(part)) if part[i - 1] < 0 <= part[i]]
    if len(rising) < 2:
        return 0.0
    return (len(rising) - 1) * rate / (rising[-1] - rising[0])


class Play(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zelvo-play-")
        self.wav = os.path.join(self.folder, "heard.wav")
        self.env = dict(os.environ, ALSA_CONFIG_PATH=asound_conf(self.folder, self.wav))
        self.env.pop("ZELVO_SOUND_DEVICE", None)

    def score(self, text, name="four.zlv"):
        path = os.path.join(self.folder, name)
        with open(path, "w", encoding="utf-8-sig") as f:
            f.write(text)
        return path

    def play(self, *args, timeout=60, env=None):
        return subprocess.run([PROGRAM, *args], env=env or self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)

    def test_four_notes_pitch_spacing_and_end(self):
        result = self.play("--play", "--soundfont", FONT, self.score(FOUR_NOTES))
        self.assertEqual(result.returncode, 0, result.stderr)
        rate, mono = read_mono(self.wav)
        self.assertEqual(rate, RATE)
        found = onsets(mono, rate)
        self.assertEqual(len(found), 4, found)
        gaps = [(b - a) / rate for a, b in zip(found, found[1:])]
        for gap in gaps:
            self.assertAlmostEqual(gap, 0.96, delta=0.002, msg=gaps)
        for start, key in zip(found, FOUR_KEYS):
            heard = pitch(mono, rate, start)
            cents = 1200 * math.log2(heard / key_frequency(key)) if heard else 9999
            self.assertLess(abs(cents), 25, f"key {key}: heard {heard:.1f} Hz")
        # A clean end: the last note has died away, and the file stops soon
        # after it (the song's end and half a second of tail).
        tail = mono[-rate // 20:]
        self.assertLess(max(abs(x) for x in tail), 30)
        self.assertLess(len(mono) / rate, found[-1] / rate + 0.48 + 1.5)
        # The first note's written time: after the half rest.
        self.assertAlmostEqual(found[0] / rate, 0.96, delta=0.002)
        print(f"onsets (samples): {found}, gaps (s): {[round(g, 5) for g in gaps]}", file=sys.stderr)

    def test_from_a_line_and_a_mark(self):
        text = ("#A0 x1 P12 o5 _2 c4 _\n"
                "*MARK\"two\"\n"
                "e4 _ g _\n")
        score = self.score(text)
        for where, first_key in (("3", 76), ("two", 76), ("1", 72)):
            with self.subTest(where=where):
                result = self.play("--play", "--from", where, "--soundfont", FONT, score)
                self.assertEqual(result.returncode, 0, result.stderr)
                rate, mono = read_mono(self.wav)
                found = onsets(mono, rate)
                self.assertEqual(len(found), 3 if first_key == 72 else 2, found)
                # Playback starts at the note itself.
                self.assertLess(found[0], rate * 0.002, found)
                heard = pitch(mono, rate, found[0])
                self.assertLess(abs(1200 * math.log2(heard / key_frequency(first_key))), 30, heard)
        result = self.play("--play", "--from", "chorus", "--soundfont", FONT, score)
        self.assertEqual(result.returncode, 1)
        self.assertIn("--from chorus", result.stderr)

    def test_unusable_device_is_an_error(self):
        env = dict(self.env, ZELVO_SOUND_DEVICE="no_such_device_here")
        started = time.monotonic()
        result = self.play("--play", "--soundfont", FONT, self.score(FOUR_NOTES), env=env, timeout=20)
        self.assertEqual(result.returncode, 1)
        self.assertIn("no_such_device_here", result.stderr)
        self.assertFalse(os.path.exists(self.wav))
        self.assertLess(time.monotonic() - started, 15)

    def test_missing_soundfont_and_bad_score(self):
        result = self.play("--play", "--soundfont", os.path.join(self.folder, "none.sf2"), self.score(FOUR_NOTES))
        self.assertEqual(result.returncode, 1)
        self.assertIn("none.sf2", result.stderr)
        # The WAVE export takes the same SoundFont.
        result = self.play("--wave", "--soundfont", os.path.join(self.folder, "none.sf2"), self.score(FOUR_NOTES))
        self.assertEqual(result.returncode, 1)
        self.assertIn("none.sf2", result.stderr)
        result = self.play("--wave", "--soundfont", FONT, self.score(FOUR_NOTES))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.folder, "four.wav")))
        result = self.play("--play", "--soundfont", FONT, self.score("#A0 x1 c4 ]\n", "bad.zlv"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("bad.zlv:1:", result.stderr)
        self.assertFalse(os.path.exists(self.wav))

    def test_exports_first_then_play(self):
        score = self.score(FOUR_NOTES)
        result = self.play("--midi", "--play", "--soundfont", FONT, score)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.getsize(os.path.join(self.folder, "four.mid")) > 0)
        rate, mono = read_mono(self.wav)
        self.assertEqual(len(onsets(mono, rate)), 4)

    def test_watch_redoes_the_exports_and_survives_an_error(self):
        score = self.score("#A0 x1 c4 d\n", "watched.zlv")
        midi = os.path.join(self.folder, "watched.mid")
        process = subprocess.Popen([PROGRAM, "--watch", "--midi", score], env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            def midi_bytes():
                with open(midi, "rb") as f:
                    return f.read()

            def wait_for(condition, what):
                deadline = time.monotonic() + 20
                while not condition():
                    self.assertIsNone(process.poll(), f"zelvo ended while waiting for {what}")
                    self.assertLess(time.monotonic(), deadline, f"no {what}")
                    time.sleep(0.05)

            wait_for(lambda: os.path.exists(midi), "first MIDI file")
            first = midi_bytes()
            # A save that fails to compile: the error, and the file stays.
            with open(score, "w", encoding="utf-8-sig") as f:
                f.write("#A0 x1 c4 ]\n")
            time.sleep(1.0)
            self.assertEqual(midi_bytes(), first)
            # A good save by renaming a new file over the score, as editors do.
            fresh = score + ".new"
            with open(fresh, "w", encoding="utf-8-sig") as f:
                f.write("#A0 x1 c4 d e f g a b\n")
            os.replace(fresh, score)
            wait_for(lambda: midi_bytes() not in (b"", first), "new MIDI file")
            self.assertGreater(len(midi_bytes()), len(first))
        finally:
            process.terminate()
            _, err = process.communicate(timeout=20)
        self.assertEqual(process.returncode, 0, err)
        self.assertRegex(err, r"\.zlv:1:\d+: ")

    def test_terminal_shows_place_and_mark_and_q_quits(self):
        import pty
        import select
        # Eleven minutes of song, so that it is still playing when q comes.
        score = self.score('*MARK"intro"\n#A0 x1 P12 o5 { c4 d e f g a b }200\n', "long.zlv")
        master, slave = pty.openpty()
        process = subprocess.Popen([PROGRAM, "--play", "--soundfont", FONT, score], env=self.env,
                                   stdin=slave, stdout=slave, stderr=slave, close_fds=True)
        os.close(slave)
        shown = b""
        try:
            deadline = time.monotonic() + 30
            while b"intro" not in shown and time.monotonic() < deadline:
                ready, _, _ = select.select([master], [], [], 0.5)
                if ready:
                    shown += os.read(master, 4096)
            os.write(master, b"q")
            process.wait(timeout=30)
        finally:
            if process.poll() is None:
                process.kill()
            os.close(master)
        self.assertEqual(process.returncode, 0)
        text = shown.decode("utf-8", "replace")
        self.assertIn("/ 11:12.0", text)  # 1400 quarter notes at 0.48 s
        self.assertIn("intro", text)
        rate, mono = read_mono(self.wav)
        self.assertLess(len(mono) / rate, 600, "q ended the song early")


def main():
    if not os.path.exists(FONT):
        print(f"skipped: {FONT} is missing", file=sys.stderr)
        return 77
    probe = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True)
    if "--play" not in probe.stdout:
        print("skipped: this zelvo has no --play", file=sys.stderr)
        return 77
    with tempfile.TemporaryDirectory() as folder:
        score = os.path.join(folder, "probe.zlv")
        with open(score, "w", encoding="utf-8-sig") as f:
            f.write(FOUR_NOTES)
        env = dict(os.environ, ZELVO_SOUND_DEVICE="probe_no_device")
        probe = subprocess.run([PROGRAM, "--play", "--soundfont", FONT, score], env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    if "no sound output" in probe.stderr:
        print("skipped: this zelvo was built without libasound", file=sys.stderr)
        return 77
    program = unittest.main(exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
