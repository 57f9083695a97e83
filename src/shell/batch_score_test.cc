// The batch letters of the printed score: `l` writes the LilyPond source
// beside the score, `c` the PDF through LilyPond, with the paper letters.
#include <gtest/gtest.h>

#include "base/text.h"
#include "shell/batch.h"
#include "support/capture_ui.h"
#include "support/memory_platform.h"

namespace zelvo {
namespace {

using testing::CaptureUi;
using testing::MemoryPlatform;

// Each test builds a fresh fixture: an in-memory platform holding one score, captured message
// boxes, and an empty `programs`, so LilyPond counts as missing until a test sets its path.
struct ScoreBatch {
  MemoryPlatform platform;
  CaptureUi ui;
  Reporter reporter{platform, ui};
  Song song;
  ExternalPrograms programs;

  ScoreBatch() {
    // The score bytes start with the UTF-8 byte order mark, so loading goes through the same path
    // as a score saved with one.
    platform.files[u"/songs/tune.zlv"] = "\xEF\xBB\xBF" "#A0 x1 o4 c4 d e2";
    // A LilyPond stand-in that leaves a PDF named after its source.
    platform.onRun = [this](const MemoryPlatform::Run& run, int*) {
      // The last argument is the source's file name. Dropping its last three units (".ly") and
      // adding ".pdf" names the output in the folder the program runs in, e.g. "zelvo_00001234.ly"
      // gives "zelvo_00001234.pdf". The content records the program that ran, so a test can check
      // which path was used.
      const std::u16string& source = run.arguments.back();
      platform.files[run.folder + source.substr(0, source.size() - 3) + u".pdf"] = "%PDF " + toUtf8(run.program);
      return true;
    };
  }

  // The score path is appended to the letters as one command line, and the exports are built from
  // the same `programs` the test set, so the PDF conversion exists only when a LilyPond path is
  // given.
  bool run(const char16_t* letters) {
    CommandLine cl = parseCommandLine(std::u16string(letters) + u" /songs/tune.zlv");
    reporter.batchMode = cl.batchMode;
    reporter.reportMode = cl.reportMode;
    reporter.programPath = u"/app/zelvo";
    reporter.scorePath = u"/songs/tune.zlv";
    return runBatch(cl, programs, song, reporter, platform, availableExports(platform, reporter, cl, &programs));
  }
  std::string file(const char16_t* path) {
    auto found = platform.files.find(path);
    return found == platform.files.end() ? "<missing>" : found->second;
  }
};

TEST(ScoreBatch, SourceLetterWritesTheLilyPondSourceEvenWithoutLilyPond) {
  ScoreBatch b;
  EXPECT_TRUE(b.run(u"*l"));
  const std::string ly = b.file(u"/songs/tune.ly");
  EXPECT_TRUE(ly.starts_with("\\version \"2.18.0\"\n#(set-default-paper-size \"a4\")\n")) << ly;
  EXPECT_NE(ly.find("\n\t{ c'4 d'4 e'2 }"), std::string::npos) << ly;
  EXPECT_NE(ly.find("tagline = \\markup"), std::string::npos) << ly;
  // The source letter alone starts no external program and raises no message box.
  EXPECT_TRUE(b.platform.runs.empty());
  EXPECT_TRUE(b.ui.boxes.empty());
}

TEST(ScoreBatch, PaperLettersChooseSizeAndOrientation) {
  ScoreBatch b;
  // The letters "2" and "y" pick A2 paper in landscape, which shows as the paper line of the
  // written source.
  EXPECT_TRUE(b.run(u"*l2y"));
  EXPECT_TRUE(
      b.file(u"/songs/tune.ly").starts_with("\\version \"2.18.0\"\n#(set-default-paper-size \"a2\" 'landscape)\n"));
}

TEST(ScoreBatch, PdfLetterRunsTheConfiguredLilyPond) {
  ScoreBatch b;
  b.programs.lilyPond = u"/opt/lily/bin/lilypond";
  EXPECT_TRUE(b.run(u"*c0"));
  EXPECT_EQ(b.file(u"/songs/tune.pdf"), "%PDF /opt/lily/bin/lilypond");
  ASSERT_EQ(b.platform.runs.size(), 1u);
  // LilyPond runs in the run's private folder, its temporary folder too.
  EXPECT_EQ(b.platform.runs[0].folder, u"/tmp/zelvo-run0/");
  EXPECT_EQ(b.platform.runs[0].temp, u"/tmp/zelvo-run0/");
  // The source's name comes from `tempFileStemFor` with the platform's process id.
  EXPECT_EQ(toUtf8(b.platform.runs[0].arguments.back()), "zelvo_00001234.ly");
  ASSERT_EQ(b.ui.boxes.size(), 1u);
  EXPECT_EQ(b.ui.boxes[0].icon, MESSAGE_INFO);
  EXPECT_NE(b.ui.boxes[0].text.find(u"楽譜出力に成功しました (00'00\")"), std::u16string::npos);
  // The intermediate source in the private folder is gone once the run ends.
  EXPECT_EQ(b.file(u"/tmp/zelvo-run0/zelvo_00001234.ly"), "<missing>");
}

TEST(ScoreBatch, PdfLetterWithoutLilyPondWritesNothing) {
  ScoreBatch b;
  // The PDF letter is checked before loading, so the run stops before anything is written, and the
  // `l` source is not written either.
  EXPECT_FALSE(b.run(u"*cl"));
  ASSERT_EQ(b.ui.boxes.size(), 1u);
  EXPECT_EQ(toUtf8(b.ui.boxes[0].text), "LilyPondを検出できません");
  EXPECT_EQ(b.file(u"/songs/tune.ly"), "<missing>");
  EXPECT_TRUE(b.platform.runs.empty());
}

TEST(ScoreBatch, FailedEngravingFailsTheRun) {
  ScoreBatch b;
  b.programs.lilyPond = u"/opt/lily/bin/lilypond";
  // With no run handler the platform cannot start LilyPond, so the PDF conversion fails, one
  // warning is shown and the run returns false.
  b.platform.onRun = nullptr;  // cannot be started
  EXPECT_FALSE(b.run(u"*c"));
  ASSERT_EQ(b.ui.boxes.size(), 1u);
  EXPECT_EQ(b.ui.boxes[0].icon, MESSAGE_WARNING);
  EXPECT_NE(b.ui.boxes[0].text.find(u"楽譜出力に失敗しました"), std::u16string::npos);
}

}  // namespace
}  // namespace zelvo
