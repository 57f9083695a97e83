/*
 * Drives exportScore against an in-memory platform and a UI that captures message boxes, so no
 * file or program outside the process is touched. The fixture gives the song one audible note,
 * fixes the job's paths and derives the temporary stem from process id 0x1234. lilyPondTakes
 * installs the run hook that plays LilyPond's part: it records the source it finds, may write the
 * PDF, advances the clock and sets the exit code. RecordingUi logs the shell calls so their order
 * can be compared whole. Table tests then pin the rounding of elapsedSeconds and the formats of
 * the message and the stem.
 */
#include "export/pdf_export.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "support/capture_ui.h"
#include "support/memory_platform.h"

namespace zelvo {
namespace {

using testing::CaptureUi;
using testing::MemoryPlatform;

// The report file's UTF-16LE text, mark dropped.
std::u16string decodeReport(const std::string& bytes) {
  std::u16string text;
  // Low byte first; an odd trailing byte is dropped because the loop only takes whole pairs.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
  if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
  return text;
}

// Records what the program around the export was asked to do, in order.
class RecordingUi : public ScoreExportUi {
 public:
  // Entries such as "busy" or "wait 2kB", compared as one sequence so that order matters as well
  // as presence.
  std::vector<std::string> calls;
  // What stopPlayback reports; exportScore calls resumePlayback only when this was true.
  bool playing = false;

  void setBusy(bool busy) override { calls.push_back(busy ? "busy" : "idle"); }
  bool stopPlayback() override {
    calls.push_back("stop");
    return playing;
  }
  void resumePlayback() override { calls.push_back("resume"); }
  void beginWait(int kilobytes) override { calls.push_back("wait " + std::to_string(kilobytes) + "kB"); }
  void endWait() override { calls.push_back("done"); }
};

struct PdfExportTest : ::testing::Test {
  MemoryPlatform platform;
  CaptureUi ui;
  // Boxes land in ui.boxes and the report file in platform.files, so every assertion can read one
  // or the other.
  Reporter reporter{platform, ui};
  Song song;
  ScoreExportJob job;

  PdfExportTest() {
    reporter.programPath = u"/app/zelvo";
    reporter.scorePath = u"/home/u/song.zlv";
    job.outputPath = u"/home/u/song.pdf";
    job.lilyPondProgram = u"/opt/lily/bin/lilypond";
    job.tempFolder = u"/tmp/";
    // Gives "zelvo_00001234", the name the run hook and the assertions spell out.
    job.tempFileStem = tempFileStemFor(0x1234);
    song.forgetAudibility();
    for (auto& m : song.members) m.audible = 1;
    for (auto& f : song.fingers) f.audible = 1;
    // One note, so the written source has music in it (the first test finds "c'4").
    song.appendNotationRaw(NOTATION_NOTE, 36, 960, song.finger(0, 0));
  }

  // A LilyPond stand-in: takes `seconds`, and writes a PDF unless told not to.
  void lilyPondTakes(uint32_t seconds, bool writesPdf = true) {
    platform.onRun = [this, seconds, writesPdf](const MemoryPlatform::Run& run, int* exitCode) {
      // exportScore passes the bare file name and the folder apart, so the two joined give the
      // source's full path.
      const std::u16string source = run.folder + run.arguments.back();
      // Read during the run because exportScore removes the source right after it.
      sourceSeen = platform.files.count(source) ? platform.files[source] : "<missing>";
      sourceWasHidden = platform.hidden.count(source) > 0;
      if (writesPdf) platform.files[run.folder + u"zelvo_00001234.pdf"] = "%PDF-1.4 engraved";
      // Makes elapsedSeconds see exactly `seconds`, e.g. 3 gives "(00'03\")".
      platform.clock += seconds * 1000;
      // No PDF goes with exit code 1, which exportScore treats as a failed run.
      if (exitCode) *exitCode = writesPdf ? 0 : 1;
      return true;
    };
  }

  std::string sourceSeen;
  bool sourceWasHidden = false;
};

TEST_F(PdfExportTest, SourceOnlyWritesTheLilyPondTextAndStartsNothing) {
  job.outputPath = u"/home/u/song.ly";
  // sourceOnly writes through replaceFile and returns before any program is run or any message is
  // shown.
  EXPECT_TRUE(exportScore(song, platform, reporter, job, true));
  EXPECT_EQ(platform.files[u"/home/u/song.ly"], writeLilyPondScore(song, job.paper));
  EXPECT_NE(platform.files[u"/home/u/song.ly"].find("c'4"), std::string::npos);
  EXPECT_TRUE(platform.runs.empty());
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(PdfExportTest, SourceThatCannotBeWrittenIsReported) {
  // Once a silent failure (exit 1 with no message and no report line).
  job.outputPath = u"/home/u/song.ly";
  platform.files[job.outputPath] = "old source";
  // Writes into the output's folder fail here; the warning must name the path and the old source
  // must survive.
  platform.fullFolders.insert(u"/home/u/");
  EXPECT_FALSE(exportScore(song, platform, reporter, job, true));
  EXPECT_TRUE(platform.runs.empty());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(toUtf8(ui.boxes[0].text), "LilyPondファイルを生成できません\n/home/u/song.ly");
  EXPECT_EQ(platform.files[job.outputPath], "old source");
}

TEST_F(PdfExportTest, SourceOnAFullDiskKeepsTheOldOne) {
  job.outputPath = u"/home/u/song.ly";
  platform.files[job.outputPath] = "old source";
  // Too little room for the new source: the old file stays and the file count shows nothing
  // partial was left.
  platform.spaceLeft = 20;
  EXPECT_FALSE(exportScore(song, platform, reporter, job, true));
  EXPECT_EQ(platform.files[job.outputPath], "old source");
  EXPECT_EQ(platform.files.size(), 1u) << "nothing partial beside it";
}

TEST_F(PdfExportTest, BatchPdfRunsLilyPondOnAHiddenTemporarySourceAndCleansUp) {
  // Batch mode is what makes a success show an information box.
  reporter.batchMode = true;
  lilyPondTakes(3);
  job.paper.paperSize = 2;
  EXPECT_TRUE(exportScore(song, platform, reporter, job, false));

  ASSERT_EQ(platform.runs.size(), 1u);
  const auto& run = platform.runs[0];
  EXPECT_EQ(run.program, u"/opt/lily/bin/lilypond");
  // The source goes by its bare name; the folder travels as the run's working folder.
  EXPECT_EQ(run.arguments, (std::vector<std::u16string>{u"-l", u"NONE", u"zelvo_00001234.ly"}));
  EXPECT_EQ(run.folder, u"/tmp/");
  EXPECT_EQ(sourceSeen, writeLilyPondScore(song, job.paper));
  // The source was hidden before LilyPond started.
  EXPECT_TRUE(sourceWasHidden);

  EXPECT_EQ(platform.files[u"/home/u/song.pdf"], "%PDF-1.4 engraved");
  EXPECT_EQ(platform.files.count(u"/tmp/zelvo_00001234.ly"), 0u);
  // Both temporaries are gone after the run.
  EXPECT_EQ(platform.files.count(u"/tmp/zelvo_00001234.pdf"), 0u);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].icon, MESSAGE_INFO);
  EXPECT_NE(ui.boxes[0].text.find(u"楽譜出力に成功しました (00'03\")"), std::u16string::npos);
  EXPECT_NE(ui.boxes[0].text.find(u"/home/u/song.pdf"), std::u16string::npos);
}

TEST_F(PdfExportTest, InteractiveSuccessShowsNothingAndResumesPlayback) {
  RecordingUi shell;
  shell.playing = true;
  lilyPondTakes(1);
  EXPECT_TRUE(exportScore(song, platform, reporter, job, false, &shell));
  EXPECT_TRUE(ui.boxes.empty());
  // The same rounding exportScore uses: 1499 bytes give 1 kB, 1500 give 2.
  const int kilobytes = static_cast<int>((writeLilyPondScore(song, job.paper).size() + 500) / 1000);
  // Busy first, playback stopped before the wait, the wait ended before playback resumes, idle
  // last.
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"busy", "stop", "wait " + std::to_string(kilobytes) + "kB", "done",
                                                   "resume", "idle"}));
}

TEST_F(PdfExportTest, NothingPlayingIsNotResumed) {
  RecordingUi shell;
  lilyPondTakes(1);
  exportScore(song, platform, reporter, job, false, &shell);
  // playing stays false, so stopPlayback reports nothing and nothing is resumed.
  EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "resume"), 0);
}

TEST_F(PdfExportTest, LilyPondFailingGivesAWarningWithThePath) {
  RecordingUi shell;
  // 75 seconds with no PDF and exit code 1.
  lilyPondTakes(75, false);
  EXPECT_FALSE(exportScore(song, platform, reporter, job, false, &shell));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].icon, MESSAGE_WARNING);
  // Two digits each: a run of 75 seconds is 01'15".
  EXPECT_NE(ui.boxes[0].text.find(u"楽譜出力に失敗しました (01'15\")"), std::u16string::npos);
  EXPECT_NE(ui.boxes[0].text.find(u"/home/u/song.pdf"), std::u16string::npos);
  // No output appears and the temporary source is still removed.
  EXPECT_EQ(platform.files.count(u"/home/u/song.pdf"), 0u);
  EXPECT_EQ(platform.files.count(u"/tmp/zelvo_00001234.ly"), 0u);
  EXPECT_EQ(shell.calls.back(), "idle");
}

TEST_F(PdfExportTest, MissingProgramFailsTheSameWay) {
  reporter.batchMode = true;
  // No run hook here: the run is recorded, but no PDF appears and no time passes, so the warning
  // shows "(00'00\")".
  EXPECT_FALSE(exportScore(song, platform, reporter, job, false));
  EXPECT_EQ(platform.runs.size(), 1u);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].icon, MESSAGE_WARNING);
  EXPECT_NE(ui.boxes[0].text.find(u"楽譜出力に失敗しました (00'00\")"), std::u16string::npos);
}

TEST_F(PdfExportTest, AnOldTemporaryPdfDoesNotPassForANewOne) {
  // exportScore removes this before running, so a failed run cannot copy it into place.
  platform.files[u"/tmp/zelvo_00001234.pdf"] = "%PDF from an earlier run";
  lilyPondTakes(2, false);
  EXPECT_FALSE(exportScore(song, platform, reporter, job, false));
  EXPECT_EQ(platform.files.count(u"/home/u/song.pdf"), 0u);
}

TEST_F(PdfExportTest, ReportModeWritesALineWithoutThePath) {
  reporter.batchMode = true;
  // With reportMode the message goes to the report file instead of a box, and without the output
  // path.
  reporter.reportMode = true;
  lilyPondTakes(4);
  EXPECT_TRUE(exportScore(song, platform, reporter, job, false));
  EXPECT_TRUE(ui.boxes.empty());
  const std::u16string report = decodeReport(platform.files[reporter.reportFilePath()]);
  EXPECT_NE(report.find(u"楽譜出力に成功しました (00'04\")"), std::u16string::npos) << toUtf8(report);
  EXPECT_EQ(report.find(u"/home/u/song.pdf"), std::u16string::npos) << toUtf8(report);
}

TEST_F(PdfExportTest, ProtectedOutputIsRefusedBeforeAnythingRuns) {
  // A locked output makes overwriteRefused stop the export before the source is even written.
  platform.files[job.outputPath] = "old";
  platform.locked[job.outputPath] = true;
  lilyPondTakes(1);
  EXPECT_FALSE(exportScore(song, platform, reporter, job, false));
  EXPECT_TRUE(platform.runs.empty());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find(u"指定ファイルは上書き禁止状態です"), std::u16string::npos);
  EXPECT_EQ(platform.files[job.outputPath], "old");
}

TEST_F(PdfExportTest, AFailedRunKeepsTheOldPdfEvenWithAPartialNewOne) {
  platform.files[job.outputPath] = "%PDF old and good";
  platform.onRun = [this](const MemoryPlatform::Run& run, int* exitCode) {
    // The PDF exists but the exit code is 1; the exit code alone decides, so the partial file is
    // not copied.
    platform.files[run.folder + u"zelvo_00001234.pdf"] = "%PDF-1.4 cut sh";
    *exitCode = 1;
    return true;
  };
  EXPECT_FALSE(exportScore(song, platform, reporter, job, false));
  EXPECT_EQ(platform.files[job.outputPath], "%PDF old and good");
  EXPECT_EQ(platform.files.count(u"/tmp/zelvo_00001234.pdf"), 0u);
}

TEST_F(PdfExportTest, AFullDiskKeepsTheOldPdfAndLeavesNothingBeside) {
  platform.files[job.outputPath] = "%PDF old and good";
  lilyPondTakes(1);
  // Wraps the hook lilyPondTakes installed, captured by value, and shrinks the room only after the
  // PDF exists, so just the copy beside the target fails.
  platform.onRun = [this, run = platform.onRun](const MemoryPlatform::Run& r, int* exitCode) {
    const bool started = run(r, exitCode);
    platform.spaceLeft = 5;  // the copy beside the target runs out of room
    return started;
  };
  EXPECT_FALSE(exportScore(song, platform, reporter, job, false));
  EXPECT_EQ(platform.files[job.outputPath], "%PDF old and good");
  // Any leftover dot-named file in the output's folder would show up here.
  for (const auto& [path, bytes] : platform.files) EXPECT_FALSE(path.starts_with(u"/home/u/.")) << toUtf8(path);
}

TEST_F(PdfExportTest, WithoutAPrivateFolderNothingRuns) {
  // Without a private folder no source is written, so runProgram is never reached and the export
  // is reported as failed.
  job.tempFolder.clear();
  lilyPondTakes(1);
  EXPECT_FALSE(exportScore(song, platform, reporter, job, false));
  EXPECT_TRUE(platform.runs.empty());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find(u"楽譜出力に失敗しました"), std::u16string::npos);
}

TEST_F(PdfExportTest, AWritableOldOutputIsReplaced) {
  platform.files[job.outputPath] = "old";
  lilyPondTakes(1);
  EXPECT_TRUE(exportScore(song, platform, reporter, job, false));
  EXPECT_EQ(platform.files[job.outputPath], "%PDF-1.4 engraved");
}

// `name` labels each case through PrintTo and the name generator below.
struct ElapsedCase {
  const char* name;
  uint32_t start, end, seconds;
};
void PrintTo(const ElapsedCase& c, std::ostream* os) { *os << c.name; }

class ElapsedSecondsTest : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(ElapsedSecondsTest, RoundsToWholeSeconds) {
  EXPECT_EQ(elapsedSeconds(GetParam().start, GetParam().end), GetParam().seconds);
}

// Traced with (ms + 499) / 1000: 500 ms gives 0, 501 gives 1, 75000 gives 75; an end before the
// start counts as 1 ms and rounds to 0.
INSTANTIATE_TEST_SUITE_P(Table, ElapsedSecondsTest,
                         ::testing::Values(ElapsedCase{"nothing", 500, 500, 0},
                                           ElapsedCase{"just_under_half", 0, 500, 0},
                                           ElapsedCase{"half_rounds_up", 0, 501, 1},
                                           ElapsedCase{"seventy_five", 1000, 76000, 75},
                                           ElapsedCase{"wrapped_clock_is_one_ms", 4000000000u, 5, 0},
                                           ElapsedCase{"long_run", 0, 3600000, 3600}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScoreExportMessage, FormatsMinutesAndSeconds) {
  EXPECT_EQ(toUtf8(scoreExportMessage(true, 75)), "楽譜出力に成功しました (01'15\")");
  EXPECT_EQ(toUtf8(scoreExportMessage(false, 0)), "楽譜出力に失敗しました (00'00\")");
  // %02u sets only a minimum width, so 100 minutes 5 seconds prints as "100'05\"".
  EXPECT_EQ(toUtf8(scoreExportMessage(true, 6005)), "楽譜出力に成功しました (100'05\")");
}

TEST(TempFileStem, IsTheProcessIdInEightHexDigits) {
  EXPECT_EQ(toUtf8(tempFileStemFor(0x1234)), "zelvo_00001234");
  // %08x pads to eight digits and uses lowercase.
  EXPECT_EQ(toUtf8(tempFileStemFor(0xDEADBEEF)), "zelvo_deadbeef");
}

}  // namespace
}  // namespace zelvo
