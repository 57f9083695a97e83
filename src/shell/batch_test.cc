/*
 * Tests `runBatch` through a fixture whose five conversions only record the path they are given.
 * That checks the order of conversions, which ones are skipped, and how failures are handled,
 * without writing any files. Later tests swap in the writers from `availableExports` and run the
 * real MIDI, LilyPond and audio conversions against the in-memory platform. `outputPathFor` and
 * `audioSetupFrom` are tested on their own. Messages end up either as captured message boxes or,
 * in report mode, as lines in the report file beside the program.
 */
#include "shell/batch.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/capture_ui.h"
#include "support/fake_bass_api.h"
#include "support/memory_platform.h"

namespace zelvo {
namespace {

using testing::CaptureUi;
using testing::MemoryPlatform;

// The fixture holds two scores: one that loads and one that fails to load. Both programs are
// present, so every conversion can run unless a test changes that.
struct BatchRun {
  MemoryPlatform platform;
  CaptureUi ui;
  Reporter reporter{platform, ui};
  Song song;
  ExternalPrograms programs;
  std::vector<std::string> written;  // output paths in the order written
  BatchExports exports;

  BatchRun() {
    platform.files[u"/songs/tune.zlv"] = "\xEF\xBB\xBF" "d4 r m2";
    // This score is the one whose load fails in `FailedLoadWritesNothing`.
    platform.files[u"/songs/broken.zlv"] = "\xEF\xBB\xBF" "[c d";
    auto record = [this](const Song&, std::u16string_view path) {
      written.push_back(toUtf8(path));
      return true;
    };
    // The same recording writer is copied into all five slots. Each copy returns true, so a run
    // fails only where a test replaces a slot.
    exports = {record, record, record, record, record};
    programs.lame = u"/usr/bin/lame";
    programs.lilyPond = u"/usr/bin/lilypond";
  }

  bool run(const char16_t* commandLine, const char16_t* score = u"/songs/tune.zlv") {
    CommandLine cl = parseCommandLine(commandLine);
    reporter.batchMode = cl.batchMode;
    reporter.reportMode = cl.reportMode;
    reporter.programPath = u"/app/zelvo";
    reporter.scorePath = score;
    return runBatch(cl, programs, song, reporter, platform, exports);
  }

  // The report file is the program path with ".rep" added. An empty string means no report was
  // written.
  std::string report() const {
    auto found = platform.files.find(u"/app/zelvo.rep");
    return found == platform.files.end() ? "" : found->second;
  }
};

TEST(RunBatch, ConversionsRunInFixedOrderBesideTheScore) {
  BatchRun run;
  // The letters are given as l c b w e, but the files come out as MIDI, WAVE, MP3, PDF, LilyPond,
  // which is the order of the step table in `runBatch`.
  EXPECT_TRUE(run.run(u"*lcbwe")) << (run.ui.boxes.empty() ? "" : toUtf8(run.ui.boxes[0].text));
  EXPECT_EQ(run.written, (std::vector<std::string>{"/songs/tune.mid", "/songs/tune.wav", "/songs/tune.mp3",
                                                   "/songs/tune.pdf", "/songs/tune.ly"}));
  EXPECT_TRUE(run.ui.boxes.empty());
}

TEST(RunBatch, TellsOfEachFileOnceItIsWritten) {
  BatchRun run;
  // Only the WAVE slot fails. The callback then hears of the MIDI and LilyPond files but not of
  // the WAVE file.
  run.exports.wave = [](const Song&, std::u16string_view) { return false; };  // a failed conversion
  CommandLine cl = parseCommandLine(u"*ewl");
  run.reporter.batchMode = true;
  run.reporter.scorePath = u"/songs/tune.zlv";
  std::vector<std::string> told;
  EXPECT_FALSE(runBatch(cl, run.programs, run.song, run.reporter, run.platform, run.exports, nullptr,
                        [&told](const std::u16string& path) { told.push_back(toUtf8(path)); }));
  EXPECT_EQ(told, (std::vector<std::string>{"/songs/tune.mid", "/songs/tune.ly"}));
  // The callback follows exactly the writes that succeeded, in the same order.
  EXPECT_EQ(run.written, told);
}

struct MissingCase {
  const char* name;
  const char16_t* letters;
  bool lame, lilyPond;  // which programs exist
  const char16_t* message;
};
// Lets gtest name each parameter case by its `name` in test output.
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class RunBatchMissing : public ::testing::TestWithParam<MissingCase> {};

TEST_P(RunBatchMissing, StopsBeforeLoadingOrWriting) {
  const MissingCase& c = GetParam();
  BatchRun run;
  // An empty path is what marks a program as missing.
  if (!c.lame) run.programs.lame.clear();
  if (!c.lilyPond) run.programs.lilyPond.clear();
  EXPECT_FALSE(run.run(c.letters));
  EXPECT_TRUE(run.written.empty());
  ASSERT_EQ(run.ui.boxes.size(), 1u);
  EXPECT_EQ(run.ui.boxes[0].caption, SYSTEM_MESSAGE_CAPTION);
  EXPECT_EQ(run.ui.boxes[0].icon, MESSAGE_WARNING);
  EXPECT_EQ(toUtf8(run.ui.boxes[0].text), toUtf8(c.message));
}

// In `LameFirst` both programs are missing. `runBatch` checks MP3 before PDF, so only the LAME
// warning appears.
INSTANTIATE_TEST_SUITE_P(Cases, RunBatchMissing,
                         ::testing::Values(MissingCase{"Lame", u"*eb", false, true, u"LAMEを検出できません"},
                                           MissingCase{"LilyPond", u"*ec", true, false, u"LilyPondを検出できません"},
                                           MissingCase{"LameFirst", u"*cb", false, false, u"LAMEを検出できません"}));

TEST(RunBatch, MissingProgramsOnlyMatterWhenAsked) {
  BatchRun run;
  // With no programs at all, the MIDI and LilyPond source letters still succeed, because neither
  // needs an external program.
  run.programs = {};
  EXPECT_TRUE(run.run(u"*le"));
  EXPECT_EQ(run.written, (std::vector<std::string>{"/songs/tune.mid", "/songs/tune.ly"}));
}

TEST(RunBatch, ReportModeWritesTheMissingProgramToTheReportFile) {
  BatchRun run;
  run.programs.lame.clear();
  // The `r` letter turns on report mode. The warning then goes to the report file instead of a
  // box: a byte order mark and tab-separated fields, ending in CR LF.
  EXPECT_FALSE(run.run(u"*br"));
  EXPECT_TRUE(run.ui.boxes.empty());
  std::u16string expected = u"\uFEFF2026/12/17(09:05:07)\t/songs/tune.zlv\tLAMEを検出できません\r\n";
  std::string bytes;
  // Builds the expected UTF-16 little-endian bytes, low byte first. For example, '/' (0x002F)
  // becomes 0x2F then 0x00.
  for (char16_t ch : expected) bytes += {static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
  EXPECT_EQ(run.report(), bytes);
}

TEST(RunBatch, FailedLoadWritesNothing) {
  BatchRun run;
  EXPECT_FALSE(run.run(u"*er", u"/songs/broken.zlv"));
  EXPECT_TRUE(run.written.empty());
  // Looks for a tab followed by "/songs" in UTF-16 little-endian: 7 units of 2 bytes each, 14
  // bytes in all, which is why the length is given explicitly past the embedded zeros.
  EXPECT_NE(run.report().find(std::string("\t\0/\0s\0o\0n\0g\0s\0", 14)), std::string::npos);

  BatchRun missing;
  // A score that does not exist fails at opening, and the box shows the path on its second line.
  EXPECT_FALSE(missing.run(u"*e", u"/songs/none.zlv"));
  EXPECT_TRUE(missing.written.empty());
  ASSERT_EQ(missing.ui.boxes.size(), 1u);
  EXPECT_EQ(toUtf8(missing.ui.boxes[0].text), "ファイルをオープンできません\n/songs/none.zlv");
}

TEST(RunBatch, UnavailableOrFailedConversionFailsTheRunButNotTheOthers) {
  BatchRun run;
  // An empty WAVE slot gets the "not available yet" box. The MP3 writer fails without reporting,
  // so exactly one box is shown while MIDI and the source are still written.
  run.exports.wave = nullptr;
  run.exports.mp3 = [](const Song&, std::u16string_view) { return false; };
  EXPECT_FALSE(run.run(u"*ewbl"));
  EXPECT_EQ(run.written, (std::vector<std::string>{"/songs/tune.mid", "/songs/tune.ly"}));
  ASSERT_EQ(run.ui.boxes.size(), 1u);
  EXPECT_EQ(toUtf8(run.ui.boxes[0].text), "この変換はまだ使えません\n/songs/tune.wav");
}

TEST(RunBatch, MidiConversionWritesTheFile) {
  BatchRun run;
  // The real writers, built without programs or an audio setup, are enough for MIDI.
  run.exports = availableExports(run.platform, run.reporter, parseCommandLine(u"*e"));
  EXPECT_TRUE(run.run(u"*e"));
  ASSERT_TRUE(run.platform.files.count(u"/songs/tune.mid"));
  // A standard MIDI file starts with the "MThd" header chunk.
  EXPECT_EQ(run.platform.files[u"/songs/tune.mid"].substr(0, 4), "MThd");
}

TEST(RunBatch, AReadOnlyMidiFileIsRefusedAsWriteProtected) {
  BatchRun run;
  run.exports = availableExports(run.platform, run.reporter, parseCommandLine(u"*e"));
  run.platform.files[u"/songs/tune.mid"] = "old";
  // A write-protected target is refused before anything is written, so its old content stays.
  run.platform.readOnlyFiles.insert(u"/songs/tune.mid");
  EXPECT_FALSE(run.run(u"*e"));
  ASSERT_EQ(run.ui.boxes.size(), 1u);
  EXPECT_EQ(toUtf8(run.ui.boxes[0].text), "指定ファイルは上書き禁止状態です\n/songs/tune.mid");
  EXPECT_EQ(run.platform.files[u"/songs/tune.mid"], "old");
}

TEST(RunBatch, AFullDiskKeepsTheOldMidiFile) {
  BatchRun run;
  run.exports = availableExports(run.platform, run.reporter, parseCommandLine(u"*e"));
  run.platform.files[u"/songs/tune.mid"] = "old";
  // Only 10 bytes of space are left, so the new file cannot be completed. The old file stays, and
  // no hidden temporary file is left beside it.
  run.platform.spaceLeft = 10;
  EXPECT_FALSE(run.run(u"*e"));
  EXPECT_EQ(toUtf8(run.ui.boxes.at(0).text), "MIDIファイルを生成できません\n/songs/tune.mid");
  EXPECT_EQ(run.platform.files[u"/songs/tune.mid"], "old");
  for (const auto& [path, bytes] : run.platform.files) EXPECT_FALSE(path.starts_with(u"/songs/.")) << toUtf8(path);
}

// A conversion that runs out of memory is said like any failed one, its
// half-written file goes, the old one stays, and the next one still runs.
TEST(RunBatch, AConversionShortOfMemoryIsSaidAndKeepsTheOldFile) {
  BatchRun run;
  run.platform.files[u"/songs/tune.mid"] = "old";
  // The writer creates its output file and writes part of it, then throws. `writeConversion`
  // catches the out-of-memory error and reports it against the output path, and unwinding `out`
  // discards the partial file.
  run.exports.midi = [&run](const Song&, std::u16string_view path) -> bool {
    OutputFile out(run.platform, path);
    if (!out.create() || !run.platform.writeFile(out.path(), "part of a new file")) return false;
    throw std::bad_alloc();
  };
  EXPECT_FALSE(run.run(u"*el"));
  ASSERT_EQ(run.ui.boxes.size(), 1u);
  EXPECT_EQ(toUtf8(run.ui.boxes[0].text), "メモリが不足しています\n/songs/tune.mid");
  EXPECT_EQ(run.platform.files[u"/songs/tune.mid"], "old");
  for (const auto& [path, bytes] : run.platform.files) EXPECT_FALSE(path.starts_with(u"/songs/.")) << toUtf8(path);
  // The LilyPond source after the failed MIDI file is still written.
  EXPECT_EQ(run.written, (std::vector<std::string>{"/songs/tune.ly"}));
}

TEST(RunBatch, AnUnwritableLilyPondSourceIsReportedOnItsLine) {
  // Once a silent exit 1.
  BatchRun run;
  run.exports = availableExports(run.platform, run.reporter, parseCommandLine(u"*lr"));
  // A full folder makes the source unwritable. In report mode the error lands on the report line,
  // with the output path as an extra field, and no box is shown.
  run.platform.fullFolders.insert(u"/songs/");
  EXPECT_FALSE(run.run(u"*lr"));
  EXPECT_TRUE(run.ui.boxes.empty());
  std::u16string expected =
      u"\uFEFF2026/12/17(09:05:07)\t/songs/tune.zlv\tLilyPondファイルを生成できません\t/songs/tune.ly\r\n";
  std::string bytes;
  for (char16_t ch : expected) bytes += {static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
  EXPECT_EQ(run.report(), bytes);
}

TEST(RunBatch, ASettingsFileThatWasNotReadIsSaidOnce) {
  BatchRun run;
  // A settings file that was refused gives one warning, yet the run still succeeds with the
  // defaults.
  run.programs.refusedSettings = u"/home/u/.config/zelvo/zelvo.ini";
  EXPECT_TRUE(run.run(u"*e"));
  ASSERT_EQ(run.ui.boxes.size(), 1u);
  EXPECT_EQ(toUtf8(run.ui.boxes[0].text), "設定ファイルを読み込めません\n/home/u/.config/zelvo/zelvo.ini");
  EXPECT_EQ(run.written, std::vector<std::string>{"/songs/tune.mid"});
}

TEST(RunBatch, AudioConversionsRenderTheSavedSoundFont) {
  BatchRun run;
  testing::FakeBass fake;
  // A SoundFont named after `sourceName` sits in the configured folder. Only its presence matters
  // here.
  run.platform.files[u"/sf/TimGM6mb.sf2"] = "sfbk";
  AudioSetup audio;
  audio.bass = &fake.api;
  audio.synth.soundFontFolder = u"/sf/";
  audio.synth.separator = u'/';
  audio.source = SOURCE_SOUNDFONT;
  audio.sourceName = u"TimGM6mb";
  run.exports = availableExports(run.platform, run.reporter, parseCommandLine(u"*wb"), &run.programs, &audio);
  EXPECT_TRUE(run.run(u"*bw")) << (run.ui.boxes.empty() ? "" : toUtf8(run.ui.boxes[0].text));
  // Each output is written beside its target and then put in its place.
  EXPECT_EQ(fake.encoderTargets,
            (std::vector<std::u16string>{u"/songs/.zelvo-1.tmp", u"\"/usr/bin/lame\" - \"/songs/.zelvo-3.tmp\""}));
  EXPECT_EQ(run.platform.files.count(u"/songs/tune.wav"), 1u);
  EXPECT_EQ(run.platform.files.count(u"/songs/tune.mp3"), 1u);
  // Each conversion opens the synthesizer for itself and closes it again.
  EXPECT_EQ(fake.callsStartingWith("init(").size(), 2u);
  EXPECT_EQ(fake.callsStartingWith("free()").size(), 2u);
  // The temporary MIDI file lives in the run's private folder, which is
  // made once, handed to LAME as its temporary folder and removed at the end.
  EXPECT_EQ(fake.callsStartingWith("createFile(0,/tmp/zelvo-run0/zelvo_00001234.mid,").size(), 2u);
  // The folder is shared through one `shared_ptr`, so it is made once even though two conversions
  // ask for it.
  EXPECT_EQ(run.platform.privateFolders, std::vector<std::u16string>{u"/tmp/zelvo-run0/"});
  EXPECT_EQ(run.platform.programTemp, u"/tmp/zelvo-run0/");
  // The folder lives as long as any copy of the audio or PDF writers. Assigning an empty
  // `BatchExports` drops the last copies, which removes the folder and clears the program's
  // temporary folder.
  EXPECT_TRUE(run.platform.removedFolders.empty());
  run.exports = BatchExports{};
  EXPECT_EQ(run.platform.removedFolders, std::vector<std::u16string>{u"/tmp/zelvo-run0/"});
  EXPECT_EQ(run.platform.programTemp, u"");
}

TEST(RunBatch, AudioConversionsSayWhatIsMissing) {
  BatchRun noLibrary;
  AudioSetup audio;
  audio.source = SOURCE_SOUNDFONT;
  audio.sourceName = u"TimGM6mb";
  // Without a library table the exports fall back to an empty one, and the WAVE conversion reports
  // the missing library.
  noLibrary.exports = availableExports(noLibrary.platform, noLibrary.reporter, parseCommandLine(u"*w"), nullptr, &audio);
  EXPECT_FALSE(noLibrary.run(u"*w"));
  ASSERT_EQ(noLibrary.ui.boxes.size(), 1u);
  EXPECT_EQ(toUtf8(noLibrary.ui.boxes[0].text), "必要なBASSライブラリがありません");

  // A MIDI device saved as the source cannot be recorded.
  BatchRun device;
  testing::FakeBass fake;
  Settings settings;
  settings.sourceKind = SavedSource::DEVICE;
  settings.sourceName = u"Microsoft GS Wavetable Synth";
  AudioSetup saved = audioSetupFrom(settings, device.programs, linuxPathRules());
  saved.bass = &fake.api;
  // The device saved as the source is refused with its name on the second line. No call reaches
  // the library.
  device.exports = availableExports(device.platform, device.reporter, parseCommandLine(u"*b"), &device.programs, &saved);
  EXPECT_FALSE(device.run(u"*b"));
  ASSERT_EQ(device.ui.boxes.size(), 1u);
  EXPECT_EQ(toUtf8(device.ui.boxes[0].text), "MP3エクスポート可能な音源ではありません\nMicrosoft GS Wavetable Synth");
  EXPECT_TRUE(fake.calls.empty());
}

TEST(AudioSetupFrom, TakesTheSavedSourceAndTheSynthesizerSettings) {
  Settings settings;
  settings.sourceKind = SavedSource::ORCHESTRA;
  settings.sourceName = u"band";
  settings.bassBufferSteps = 40;
  settings.preloadSamples = false;
  settings.soundFontFolder = u"fonts";  // as written; the checked folder counts
  ExternalPrograms programs;
  programs.soundFontFolder = u"C:\\app\\fonts\\";
  // Windows path rules give a backslash separator.
  AudioSetup audio = audioSetupFrom(settings, programs, windowsPathRules());
  EXPECT_EQ(audio.source, SOURCE_ORCHESTRA);
  EXPECT_EQ(toUtf8(audio.sourceName), "band");
  EXPECT_EQ(toUtf8(audio.synth.soundFontFolder), "C:\\app\\fonts\\");
  EXPECT_EQ(audio.synth.bassBufferSteps, 40);
  EXPECT_FALSE(audio.synth.preloadSamples);
  EXPECT_EQ(audio.synth.separator, u'\\');
  // `audioSetupFrom` leaves the library table unset, so the caller must supply it.
  EXPECT_EQ(audio.bass, nullptr);
}

struct OutputCase {
  const char* name;
  const char16_t* score;
  const char* expected;
};
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }
class OutputPath : public ::testing::TestWithParam<OutputCase> {};
TEST_P(OutputPath, ReplacesTheExtension) {
  EXPECT_EQ(toUtf8(outputPathFor(GetParam().score, u".mid")), GetParam().expected);
}
// `outputPathFor` replaces only the last dot, and only when it is in the file name. In
// "C:\a.b\tune" the name starts at index 7 and the dot is at 4, so the whole path is kept and
// ".mid" is appended.
INSTANTIATE_TEST_SUITE_P(Cases, OutputPath,
                         ::testing::Values(OutputCase{"Plain", u"C:\\a\\tune.zlv", "C:\\a\\tune.mid"},
                                           OutputCase{"TwoDots", u"/a/tune.v2.txt", "/a/tune.v2.mid"},
                                           OutputCase{"NoExtension", u"/a/tune", "/a/tune.mid"},
                                           OutputCase{"DotInFolderOnly", u"C:\\a.b\\tune", "C:\\a.b\\tune.mid"}));

}  // namespace
}  // namespace zelvo
