// The audio export end to end through our linked-in engine: real files in a
// temporary folder, read back by independent tools (Python's wave module,
// sox, the real LAME).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bass/bass_link.h"
#include "base/text.h"
#include "playback/audio_export.h"
#include "support/compile_fixture.h"
#include "support/run_command.h"
#include "support/utf16_file.h"
#include "synth/test_font.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using testing::CompileRun;
using testing::runCommand;
using testing::utf16File;

// Quotes for a POSIX shell. Each ' closes the quote, adds an escaped quote and reopens, so it's
// becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A four-second melody: long enough that LAME's refusal of its options is
// seen while the song is still being rendered.
constexpr char MELODY[] = "#A0 x1 o4 c4 d e f g1";

class AudioRender : public ::testing::Test {
 protected:
  // Each test gets its own folder from mkdtemp, removed in TearDown. The font folder's name has a
  // non-ASCII character and a blank, so paths with both reach the engine.
  void SetUp() override {
    char pattern[] = "/tmp/zelvo-audio-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    root = pattern;
    fonts = root / "音 fonts";
    fs::create_directories(fonts);
    const std::vector<uint8_t> sf2 = synth::testing::buildSf2(synth::testing::sineFont());
    std::ofstream(fonts / "sine.sf2", std::ios::binary).write(reinterpret_cast<const char*>(sf2.data()), sf2.size());
    linkBassFacade(bass);
    job.soundSource = SOURCE_SOUNDFONT;
    job.sourceName = u"sine";
    job.lameProgram = u"/usr/bin/lame";
    // Ends with "/", so the temporary MIDI file is root/zelvo_test.mid, the path render checks is
    // gone.
    job.tempFolder = fromUtf8(root.string() + "/");
    job.tempFileStem = u"zelvo_test";
  }
  void TearDown() override { fs::remove_all(root); }

  // Compiles `score` and exports it; true when the file was written.
  bool render(const std::string& score, const std::string& name, bool mp3, CompileRun& run) {
    if (run.compile(score, true) != 0) {
      ADD_FAILURE() << "the score does not compile: " << score;
      return false;
    }
    SoundFontSynth synth(bass, hostPlatform(), run.reporter);
    synth.settings.soundFontFolder = fromUtf8(fonts.string() + "/");
    synth.settings.separator = u'/';
    synth.settings.preloadSamples = preload;
    synth.batchMode = true;
    job.outputPath = fromUtf8((root / name).string());
    const bool written = exportAudio(run.song, synth, job, mp3);
    EXPECT_FALSE(synth.isOpen());
    EXPECT_FALSE(fs::exists(root / "zelvo_test.mid")) << "the temporary MIDI file is left";
    return written;
  }

  static std::string message(const CompileRun& run) {
    return run.ui.boxes.empty() ? "" : toUtf8(run.ui.boxes.back().text);
  }

  static bool haveLame() {
    struct stat info;
    return stat("/usr/bin/lame", &info) == 0;
  }

  // Frames, channels, sample width and rate as Python's wave module reads them.
  static std::string waveFacts(const fs::path& file) {
    // Prints channels, sample width, rate and frame count. On failure the output is prefixed with
    // "python:", so a mismatch shows the error.
    bool ok = false;
    std::string got = runCommand("python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); "
                                 "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())' " +
                                     quote(file.string()) + " 2>&1",
                                 ok);
    return ok ? got : "python: " + got;
  }

  static double peakOf(const fs::path& file) {
    bool ok = false;
    // -1 when sox prints nothing, so a missing tool fails the peak comparisons instead of passing
    // them.
    std::string got = runCommand("sox " + quote(file.string()) + " -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}'", ok);
    return got.empty() ? -1 : std::stod(got);
  }

  BassApi bass;
  fs::path root, fonts;
  AudioExportJob job;
  bool preload = true;
};

TEST_F(AudioRender, WaveHoldsTheSetUpSectionAndTheSong) {
  CompileRun run;
  ASSERT_TRUE(render(MELODY, "曲 1.wav", false, run)) << message(run);
  const uint64_t steps = run.song.songEnd + 75;
  // Each step is 768 bytes, which is 192 stereo 16-bit frames, 4 ms at 48000 Hz; 44 bytes are the
  // WAVE header. The next check counts steps * 192 frames.
  EXPECT_EQ(fs::file_size(root / "曲 1.wav"), steps * 768 + 44);
  EXPECT_EQ(waveFacts(root / "曲 1.wav"), "2 2 48000 " + std::to_string(steps * 192) + "\n");
  EXPECT_GT(peakOf(root / "曲 1.wav"), 0.05) << "the melody is audible";
}

// The decoder plays the MIDI file to its end, the song's last step; only the
// size limit counts one step more.
TEST_F(AudioRender, WaveWithoutSetUpSectionIsAsLongAsTheSong) {
  CompileRun run;
  // The leading line makes the song skip the set-up section, as the next line asserts, so there
  // are no 75 extra steps.
  ASSERT_TRUE(render(std::string("*DATA\"\"\n") + MELODY, "bare.wav", false, run)) << message(run);
  ASSERT_TRUE(run.song.skipSetup);
  EXPECT_EQ(fs::file_size(root / "bare.wav"), run.song.songEnd * uint64_t{768} + 44);
  EXPECT_EQ(waveFacts(root / "bare.wav"), "2 2 48000 " + std::to_string(run.song.songEnd * 192) + "\n");
}

TEST_F(AudioRender, OrchestraMapsTheFontOntoTheSongsProgram) {
  // The song plays program 20; the font's only preset is preset 0.
  std::ofstream(fonts / "band.sfm", std::ios::binary) << utf16File(u"* strings\r\nsine.sf2|20<1 * mapped\r\n");
  job.soundSource = SOURCE_ORCHESTRA;
  job.sourceName = u"band";
  CompileRun mapped;
  ASSERT_TRUE(render("#A0 P20 x1 o4 c4 d e f g1", "band.wav", false, mapped)) << message(mapped);
  EXPECT_GT(peakOf(root / "band.wav"), 0.05);
  // Program 1 is not in the orchestra: silence.
  CompileRun unmapped;
  ASSERT_TRUE(render(MELODY, "unmapped.wav", false, unmapped)) << message(unmapped);
  // Zero peak: the song's program has no mapping, so nothing sounds.
  EXPECT_EQ(peakOf(root / "unmapped.wav"), 0);

  // A mapping from a preset the font lacks: refused when preloading.
  std::ofstream(fonts / "band.sfm", std::ios::binary) << utf16File(u"sine.sf2|20<7\r\n");
  CompileRun missing;
  EXPECT_FALSE(render(MELODY, "missing.wav", false, missing));
  EXPECT_EQ(message(missing), "サウンドフォントに指定の音色がありません\n" + fonts.string() + "/sine.sf2");
  EXPECT_FALSE(fs::exists(root / "missing.wav"));
  // Without preloading, the missing preset is not checked at open, and the export succeeds.
  preload = false;
  CompileRun silent;
  EXPECT_TRUE(render(MELODY, "missing.wav", false, silent)) << message(silent);
}

TEST_F(AudioRender, Mp3ThroughLameDecodesToTheSongsLength) {
  if (!haveLame()) GTEST_SKIP() << "no LAME";
  CompileRun run;
  run.song.lameConfigured = true;
  ASSERT_TRUE(render("*LAME\"--quiet -b 128 --tt `Night Song`\"\n" + std::string(MELODY), "曲 2.mp3", true, run))
      << message(run);
  bool ok = false;
  const fs::path decoded = root / "decoded.wav";
  std::string got = runCommand("lame --quiet --decode " + quote((root / "曲 2.mp3").string()) + " " +
                                   quote(decoded.string()) + " 2>&1",
                               ok);
  ASSERT_TRUE(ok) << got;
  got = runCommand("soxi -s " + quote(decoded.string()), ok);
  ASSERT_TRUE(ok) << got;
  // Within two MPEG frames of the expected length, because the encoder pads to whole frames.
  EXPECT_NEAR(std::stol(got), (run.song.songEnd + 75) * 192.0, 2 * 1152) << "MPEG frames are 1152 samples";
  got = runCommand("soxi -r " + quote(decoded.string()), ok);
  EXPECT_EQ(got, "48000\n");
  EXPECT_GT(peakOf(decoded), 0.05);
  // The title reached LAME as one argument.
  got = runCommand("grep -c 'Night Song' " + quote((root / "曲 2.mp3").string()), ok);
  EXPECT_TRUE(ok) << "no title tag";
}

TEST_F(AudioRender, OptionsLameRefusesAreReportedAsSuch) {
  if (!haveLame()) GTEST_SKIP() << "no LAME";
  CompileRun run;
  run.song.lameConfigured = true;
  EXPECT_FALSE(render("*LAME\"-b 128 --no-such-option\"\n" + std::string(MELODY), "bad.mp3", true, run));
  EXPECT_EQ(message(run), "LAMEオプションに記述ミスの可能性があります\n-b 128 --no-such-option");

  // The same failure without options of the song's own.
  job.lameProgram = u"/bin/false";
  CompileRun plain;
  EXPECT_FALSE(render(MELODY, "bad.mp3", true, plain));
  EXPECT_EQ(message(plain), "エクスポートに失敗しました\n( SoundFont ⇒ MP3ファイル )");
}

TEST_F(AudioRender, MissingFontOrUnwritableTargetFailCleanly) {
  CompileRun run;
  job.sourceName = u"nothing";
  EXPECT_FALSE(render(MELODY, "a.wav", false, run));
  EXPECT_EQ(message(run), "サウンドフォントをロードできません\n" + fonts.string() + "/nothing.sf2");

  job.sourceName = u"sine";
  CompileRun nowhere;
  // The target's folder does not exist, so the export fails with the generic warning rather than a
  // specific one.
  EXPECT_FALSE(render(MELODY, "no folder/a.wav", false, nowhere));
  EXPECT_EQ(message(nowhere), "エクスポートに失敗しました\n( SoundFont ⇒ WAVEファイル )");
}

}  // namespace
}  // namespace zelvo
