/*
 * Drives openSynth, closeSynth and combineFontPath against a fake BASS that logs each call and an
 * in-memory platform, checking call order, the font map handed to the stream and the message shown
 * on each failure. SynthRun sets up a '/' system whose SoundFont folder /sf holds one .sf2 file.
 */
#include "playback/synth_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "support/capture_ui.h"
#include "support/fake_bass_api.h"
#include "support/memory_platform.h"
#include "support/utf16_file.h"

namespace zelvo {
namespace {

using ::testing::ElementsAre;
using testing::CaptureUi;
using testing::FakeBass;
using testing::MemoryPlatform;
using testing::utf16File;

struct SynthRun {
  FakeBass fake;
  MemoryPlatform platform;
  CaptureUi ui;
  // Declared after platform and ui, and synth after reporter, because members are built in
  // declaration order.
  Reporter reporter{platform, ui};
  SoundFontSynth synth{fake.api, platform, reporter};
  int window = 0;

  SynthRun() {
    synth.settings.soundFontFolder = u"/sf/";
    synth.settings.separator = u'/';
    // Only the address matters; the fake logs it as "window".
    synth.window = &window;
    platform.folders.push_back(u"/sf");
    platform.files[u"/sf/TimGM6mb.sf2"] = "sfbk";
  }

  // The last message box text, printed when an assertion fails.
  std::string message() const {
    return ui.boxes.empty() ? "" : toUtf8(ui.boxes.back().text);
  }
};

bool sameEntry(const BassMidiFontEx& a, const BassMidiFontEx& b) {
  return a.font == b.font && a.sourcePreset == b.sourcePreset && a.sourceBank == b.sourceBank &&
         a.destinationPreset == b.destinationPreset && a.destinationBank == b.destinationBank &&
         a.destinationBankLsb == b.destinationBankLsb;
}

// Writes each entry as {font source preset/bank > destination preset/bank} for failure output.
std::string describe(const std::vector<BassMidiFontEx>& fonts) {
  std::string out;
  for (const auto& f : fonts)
    out += "{" + std::to_string(f.font) + " " + std::to_string(f.sourcePreset) + "/" + std::to_string(f.sourceBank) +
           " > " + std::to_string(f.destinationPreset) + "/" + std::to_string(f.destinationBank) + "}";
  return out;
}

TEST(OpenSynth, SoundFontOpensWithTheCallsInOrder) {
  SynthRun run;
  run.synth.settings.bassBufferSteps = 18;
  ASSERT_EQ(openSynth(run.synth, SOURCE_SOUNDFONT, u"TimGM6mb"), 0) << run.message();
  EXPECT_TRUE(run.ui.boxes.empty());
  // The buffer entry is 18 steps times 4, giving 72. Font handle 1 and stream 500 are the handles
  // the fake returns, and 0x1000001 is one font with the BASS_MIDI_FONT_EX bit.
  EXPECT_THAT(run.fake.calls,
              ElementsAre("setConfig(0x1e,0)", "init(-1,48000,0,window,none)", "setConfig(0x0,72)",
                          "setConfig(0x1,5)", "setConfig(0x10401,1024)", "setConfig(0x10402,0)",
                          "setConfig(0x10400,0)", "fontInit(/sf/TimGM6mb.sf2,0x80000000)", "fontLoad(1,-1,-1)",
                          "streamCreate(16,0x10000,0)", "setFonts(500,0x1000001)", "channelPlay(500,0)"));
  EXPECT_EQ(run.synth.midiStream, 500u);
  ASSERT_EQ(run.synth.fontCount, 1u);
  // A plain .sf2 gets the default mapping: -1 for the source and destination presets, and bank 0.
  EXPECT_TRUE(sameEntry(run.synth.fontMap[0], {1, -1, -1, -1, 0, 0}));

  run.fake.calls.clear();
  closeSynth(run.synth);
  EXPECT_THAT(run.fake.calls, ElementsAre("fontFree(1)", "free()"));
  EXPECT_EQ(run.synth.midiStream, 0u);
  EXPECT_EQ(run.synth.fontCount, 0u);
  // A second close has nothing left to free.
  run.fake.calls.clear();
  closeSynth(run.synth);
  EXPECT_TRUE(run.fake.calls.empty());
}

TEST(OpenSynth, BatchModeMakesNoStreamAndPreloadCanBeOff) {
  SynthRun run;
  run.synth.batchMode = true;
  run.synth.settings.preloadSamples = false;
  run.synth.settings.bassBufferSteps = 2;
  ASSERT_EQ(openSynth(run.synth, SOURCE_SOUNDFONT, u"TimGM6mb"), 0);
  // Two buffer steps become 8.
  EXPECT_THAT(run.fake.calls, ::testing::Contains("setConfig(0x0,8)"));
  EXPECT_TRUE(run.fake.callsStartingWith("streamCreate").empty());
  EXPECT_TRUE(run.fake.callsStartingWith("fontLoad").empty());
  EXPECT_EQ(run.synth.midiStream, 0u);
  EXPECT_EQ(run.synth.fontCount, 1u);
}

struct FailureCase {
  const char* name;
  std::function<void(SynthRun&)> arrange;
  SoundSource source;
  const char16_t* sourceName;
  std::string message;
  MessageKind kind;
};

class OpenSynthFailure : public ::testing::TestWithParam<FailureCase> {};

// Each case arranges one failure and checks that exactly one message was shown with the case's
// text and icon, and that nothing stays open.
TEST_P(OpenSynthFailure, ReportsAndLeavesEverythingClosed) {
  const FailureCase& c = GetParam();
  SynthRun run;
  c.arrange(run);
  EXPECT_NE(openSynth(run.synth, c.source, c.sourceName), 0);
  ASSERT_EQ(run.ui.boxes.size(), 1u);
  EXPECT_EQ(toUtf8(run.ui.boxes[0].text), c.message);
  EXPECT_EQ(toUtf8(run.ui.boxes[0].caption), "システム状況");
  EXPECT_EQ(run.ui.boxes[0].icon, c.kind);
  EXPECT_FALSE(run.synth.isOpen());
  EXPECT_EQ(run.synth.midiStream, 0u);
  EXPECT_EQ(run.synth.fontCount, 0u);
  // Every font that was loaded has been freed, and BASS too when it started.
  const size_t inits = run.fake.callsStartingWith("fontInit").size();
  size_t unloadable = 0;
  for (const auto& call : run.fake.callsStartingWith("fontInit"))
    for (const auto& path : run.fake.unloadableFonts)
      if (call.find(toUtf8(path) + ",") != std::string::npos) ++unloadable;
  EXPECT_EQ(run.fake.callsStartingWith("fontFree").size(), inits - unloadable);
  // BASS must be freed once exactly when a single init call succeeded.
  EXPECT_EQ(run.fake.callsStartingWith("free()").size(), run.fake.callsStartingWith("init(").size() == 1 &&
                                                                 run.fake.initResult ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, OpenSynthFailure,
    ::testing::Values(
        FailureCase{"NoMidiLibrary", [](SynthRun& r) { r.fake.api.midiLoaded = false; }, SOURCE_SOUNDFONT,
                    u"TimGM6mb", "必要なBASSライブラリがありません", MESSAGE_WARNING},
        FailureCase{"NoDevice", [](SynthRun& r) { r.fake.initResult = 0; }, SOURCE_SOUNDFONT, u"TimGM6mb",
                    "BASSデバイスをオープンできません", MESSAGE_ERROR},
        FailureCase{"FontFails", [](SynthRun& r) { r.fake.unloadableFonts.insert(u"/sf/gone.sf2"); },
                    SOURCE_SOUNDFONT, u"gone", "サウンドフォントをロードできません\n/sf/gone.sf2", MESSAGE_WARNING},
        FailureCase{"NoStream", [](SynthRun& r) { r.fake.streamResult = 0; }, SOURCE_SOUNDFONT, u"TimGM6mb",
                    "サウンドフォント演奏準備に失敗しました", MESSAGE_ERROR},
        FailureCase{"FontsRefused", [](SynthRun& r) { r.fake.setFontsResult = 0; }, SOURCE_SOUNDFONT,
                    u"TimGM6mb", "サウンドフォント演奏準備に失敗しました", MESSAGE_ERROR},
        FailureCase{"NoOrchestra", [](SynthRun&) {}, SOURCE_ORCHESTRA, u"band",
                    "楽団編成ファイルをオープンできません\n/sf/band.sfm", MESSAGE_WARNING},
        FailureCase{"OrchestraNotUtf16",
                    [](SynthRun& r) { r.platform.files[u"/sf/band.sfm"] = "\xEF\xBB\xBFpiano.sf2\r\n"; },
                    SOURCE_ORCHESTRA, u"band", "楽団編成ファイルをオープンできません\n/sf/band.sfm",
                    MESSAGE_WARNING},
        FailureCase{"OrchestraFontFails",
                    [](SynthRun& r) {
                      // a.sf2 loads first, b.sf2 fails, and c.sf2 is never tried; the a.sf2 handle
                      // must still be freed.
                      r.platform.files[u"/sf/band.sfm"] = utf16File(u"a.sf2\r\nb.sf2|3\r\nc.sf2\r\n");
                      r.fake.unloadableFonts.insert(u"/sf/b.sf2");
                    },
                    SOURCE_ORCHESTRA, u"band", "サウンドフォントをロードできません\n/sf/b.sf2", MESSAGE_WARNING},
        FailureCase{"PresetMissing",
                    [](SynthRun& r) {
                      // "49<1/3" preloads source preset 0 of bank 3, which the fake reports
                      // missing.
                      r.platform.files[u"/sf/band.sfm"] = utf16File(u"a.sf2\r\nstrings.sf2|49<1/3\r\nc.sf2\r\n");
                      r.fake.missingPresets.insert({0, 3});
                    },
                    SOURCE_ORCHESTRA, u"band", "サウンドフォントに指定の音色がありません\n/sf/strings.sf2",
                    MESSAGE_WARNING},
        FailureCase{"FolderMissing",
                    [](SynthRun& r) { r.platform.files[u"/sf/band.sfm"] = utf16File(u"a.sf2\r\ndrums|26\r\n"); },
                    SOURCE_ORCHESTRA, u"band", "サウンドフォントをロードできません\n/sf/drums", MESSAGE_WARNING},
        FailureCase{"FolderFileFails",
                    [](SynthRun& r) {
                      r.platform.files[u"/sf/band.sfm"] = utf16File(u"drums|26\r\n");
                      r.platform.folders.push_back(u"/sf/drums");
                      // あ.sfz loads before い.sfz fails, so one font must be freed.
                      r.platform.files[u"/sf/drums/あ.sfz"] = "";
                      r.platform.files[u"/sf/drums/い.sfz"] = "";
                      r.fake.unloadableFonts.insert(u"/sf/drums/い.sfz");
                    },
                    SOURCE_ORCHESTRA, u"band", "サウンドフォントをロードできません\n/sf/drums/い.sfz",
                    MESSAGE_WARNING}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Checks the full mapping path from text lines to stream entries: lines starting with '*' and
// blank lines add nothing, and text after " *" is ignored.
TEST(OpenSynth, OrchestraBuildsTheFontMapInFileOrder) {
  SynthRun run;
  run.platform.files[u"/sf/band.sfm"] = utf16File(
      u"* strings first\r\n"
      u"strings.sf2|49<1\r\n"
      u"piano.sf2|1/8 * the piano\r\n"
      u"\r\n"
      u"drums|26\r\n"
      u"/abs/lead.sfz|81\r\n"
      u"sub\\all.sf2\r\n");
  run.platform.folders.push_back(u"/sf/drums");
  run.platform.files[u"/sf/drums/あ.sfz"] = "";
  run.platform.files[u"/sf/drums/い.sfz"] = "";
  run.platform.files[u"/sf/drums/お.sfz"] = "";  // う and え are missing
  ASSERT_EQ(openSynth(run.synth, SOURCE_ORCHESTRA, u"band"), 0) << run.message();

  EXPECT_THAT(run.fake.callsStartingWith("fontInit"),
              ElementsAre("fontInit(/sf/strings.sf2,0x80000000)", "fontInit(/sf/piano.sf2,0x80000000)",
                          "fontInit(/sf/drums/あ.sfz,0x80000000)", "fontInit(/sf/drums/い.sfz,0x80000000)",
                          "fontInit(/sf/drums/お.sfz,0x80000000)", "fontInit(/abs/lead.sfz,0x80000000)",
                          "fontInit(/sf/sub/all.sf2,0x80000000)"));
  // Each font preloads the presets it maps from; folder files all of theirs.
  EXPECT_THAT(run.fake.callsStartingWith("fontLoad"),
              ElementsAre("fontLoad(1,0,0)", "fontLoad(2,0,8)", "fontLoad(3,-1,-1)", "fontLoad(4,-1,-1)",
                          "fontLoad(5,-1,-1)", "fontLoad(6,-1,-1)", "fontLoad(7,-1,-1)"));
  ASSERT_EQ(run.fake.fontSets.size(), 1u);
  // The numbers in the file count from 1 and the entries from 0, so "49<1" maps source preset 0 to
  // destination preset 48. The drums files at indices 0, 1 and 4 go to banks 50, 51 and 54 with
  // preset 25.
  const std::vector<BassMidiFontEx> expected = {
      {1, 0, 0, 48, 0, 0},   {2, 0, 8, 0, 8, 0},    {3, -1, -1, 25, 50, 0}, {4, -1, -1, 25, 51, 0},
      {5, -1, -1, 25, 54, 0}, {6, -1, -1, 80, 0, 0}, {7, -1, -1, -1, 0, 0}};
  const auto& given = run.fake.fontSets[0];
  ASSERT_EQ(given.size(), expected.size()) << describe(given);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(sameEntry(given[i], expected[i])) << describe(given);
  // The count 7 sits in the low bits next to the BASS_MIDI_FONT_EX bit.
  EXPECT_THAT(run.fake.callsStartingWith("setFonts"), ElementsAre("setFonts(500,0x1000007)"));

  run.fake.calls.clear();
  closeSynth(run.synth);
  // Freed from the last handle to the first, then BASS.
  EXPECT_THAT(run.fake.calls, ElementsAre("fontFree(7)", "fontFree(6)", "fontFree(5)", "fontFree(4)", "fontFree(3)",
                                          "fontFree(2)", "fontFree(1)", "free()"));
}

TEST(OpenSynth, AMissingPresetOnlyFailsWhenPreloading) {
  for (bool preload : {true, false}) {
    SynthRun run;
    run.synth.settings.preloadSamples = preload;
    run.platform.files[u"/sf/band.sfm"] = utf16File(u"strings.sf2|49<100/5\r\n");
    run.fake.missingPresets.insert({99, 5});
    // "49<100/5" preloads source preset 99 of bank 5, which is missing, so the open fails only
    // when preloading.
    EXPECT_EQ(openSynth(run.synth, SOURCE_ORCHESTRA, u"band") == 0, !preload);
    EXPECT_EQ(run.ui.boxes.size(), preload ? 1u : 0u);
    if (!preload) {
      ASSERT_EQ(run.synth.fontCount, 1u);
      EXPECT_TRUE(sameEntry(run.synth.fontMap[0], {1, 99, 5, 48, 0, 0}));
    }
  }
}

TEST(CombineFontPath, KeepsAbsolutePathsByTheSystemsRules) {
  // Under '\\' drive-letter and \\\\server paths count as absolute, and a folder without a
  // trailing separator still gets one.
  EXPECT_EQ(toUtf8(combineFontPath(u"C:\\sf\\", u"a.sf2", u'\\')), "C:\\sf\\a.sf2");
  EXPECT_EQ(toUtf8(combineFontPath(u"C:\\sf", u"sub\\a.sf2", u'\\')), "C:\\sf\\sub\\a.sf2");
  EXPECT_EQ(toUtf8(combineFontPath(u"C:\\sf\\", u"D:\\x\\a.sf2", u'\\')), "D:\\x\\a.sf2");
  EXPECT_EQ(toUtf8(combineFontPath(u"C:\\sf\\", u"\\\\server\\a.sf2", u'\\')), "\\\\server\\a.sf2");
  EXPECT_EQ(toUtf8(combineFontPath(u"/sf/", u"a.sf2", u'/')), "/sf/a.sf2");
  EXPECT_EQ(toUtf8(combineFontPath(u"/sf/", u"/x/a.sf2", u'/')), "/x/a.sf2");
  // On Linux a drive-letter path is no absolute path, and backslashes of a
  // file written on Windows separate folders.
  EXPECT_EQ(toUtf8(combineFontPath(u"/sf/", u"sub\\a.sf2", u'/')), "/sf/sub/a.sf2");
}

}  // namespace
}  // namespace zelvo
