/*
 * Exercises exportAudio against a fake audio library and the fake platform and reporter of the
 * compile fixture. ExportRun sets up a batch-mode SoundFont export of a compiled melody to
 * /out/song.wav, with RecordingUi as the shell. The tests check the library calls in order, and
 * the temporary MIDI file's content, hidden flag and early removal. They also check that the
 * finished file replaces the target through /out/.zelvo-1.tmp. The parameterized table covers each
 * refusal and failure, the warning it shows, and that nothing partial or open is left. The last
 * tests check lameCommandLine quoting by splitting its output back, and the step count.
 */
#include "playback/audio_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/midi_file.h"
#include "base/text.h"
#include "platform/windows_command_line.h"
#include "support/compile_fixture.h"
#include "support/fake_bass_api.h"

namespace zelvo {
namespace {

using ::testing::ElementsAre;
using testing::CompileRun;
using testing::FakeBass;

// Records what the program around the export was asked to do.
class RecordingUi : public AudioExportUi {
 public:
  // Order of the shell hooks as strings: "busy"/"idle" from setBusy, "begin", and "end" or
  // "end+resume".
  std::vector<std::string> events;
  std::vector<std::pair<uint32_t, uint32_t>> progress;
  // Returned by beginExport, so exportAudio hands it back to endExport; true gives "end+resume".
  bool playing = false;

  void setBusy(bool busy) override { events.push_back(busy ? "busy" : "idle"); }
  bool beginExport() override {
    events.push_back("begin");
    return playing;
  }
  void endExport(bool resume) override { events.push_back(resume ? "end+resume" : "end"); }
  // The first pair is (0, total) from the Progress constructor, and one more pair is added after
  // each rendered block.
  void showProgress(uint32_t counter, uint32_t total) override { progress.emplace_back(counter, total); }
};

struct ExportRun : CompileRun {
  FakeBass fake;
  SoundFontSynth synth{fake.api, platform, reporter};
  AudioExportJob job;
  RecordingUi shell;

  ExportRun() {
    synth.settings.soundFontFolder = u"/sf/";
    synth.settings.separator = u'/';
    // Batch mode makes exportAudio open and close the synthesizer itself and skip
    // beginExport/endExport.
    synth.batchMode = true;
    // The font file that sourceName names, in the font folder, so that opening the source finds
    // it.
    platform.files[u"/sf/TimGM6mb.sf2"] = "sfbk";
    job.soundSource = SOURCE_SOUNDFONT;
    job.sourceName = u"TimGM6mb";
    job.outputPath = u"/out/song.wav";
    job.lameProgram = u"/usr/bin/lame";
    // Ends with the separator because the renderer appends the stem and ".mid" directly, giving
    // /tmp/zelvo_00001234.mid.
    job.tempFolder = u"/tmp/";
    job.tempFileStem = u"zelvo_00001234";
    // EXPECT rather than ASSERT because gtest's fatal assertions cannot be used in a constructor.
    EXPECT_EQ(compile("#A0 x1 o4 c4 d e f g1", true), 0);
  }

  bool exportTo(bool mp3) { return exportAudio(song, synth, job, mp3, &shell); }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    // Each reported warning is one box; the expected strings show the detail joined to the message
    // by a newline.
    for (const auto& box : ui.boxes) out.push_back(toUtf8(box.text));
    return out;
  }
};

TEST(ExportAudio, BatchWaveRendersTheTemporaryMidiFileAndRemovesIt) {
  ExportRun run;
  std::string seen;
  bool hidden = false;
  // Runs when the fake opens the MIDI file. It captures the bytes and the hidden flag at that
  // moment, because the renderer removes the file right after the stream reads it.
  run.fake.onCreateFile = [&](const std::u16string& path) {
    auto found = run.platform.files.find(path);
    if (found != run.platform.files.end()) seen = found->second;
    hidden = run.platform.hidden.count(path) > 0;
  };
  // The fake hands out five blocks before reporting the end of data.
  run.fake.dataBlocks = 5;
  ASSERT_TRUE(run.exportTo(false)) << ::testing::PrintToString(run.messages());
  EXPECT_TRUE(run.ui.boxes.empty());

  // The song as a MIDI file without texts whose end lets the notes ring
  // out (all notes off, not all sound off), hidden while it exists.
  MidiFileOptions noTexts;
  noTexts.textMode = MIDI_TEXT_NONE;
  noTexts.releaseAtEnd = true;
  // Built with the same options as the renderer, so any difference in the written file shows.
  EXPECT_EQ(seen, buildMidiFile(run.song, run.platform, noTexts));
  ASSERT_GE(seen.size(), 7u);
  EXPECT_EQ(seen.substr(seen.size() - 7), std::string("\xB0\x7B\x00\x00\xFF\x2F\x00", 7));
  EXPECT_TRUE(hidden);
  EXPECT_EQ(run.platform.files.count(u"/tmp/zelvo_00001234.mid"), 0u);

  // Opened for the export only, with no realtime stream.
  const auto& calls = run.fake.calls;
  // Starts after the font load, so the comparison covers only what the export did with the opened
  // synthesizer.
  auto after = std::find(calls.begin(), calls.end(), "fontLoad(1,-1,-1)");
  ASSERT_NE(after, calls.end());
  // Expected order: the stream created from the temporary file, fonts set, and the encoder started
  // on the file beside the target, not on song.wav. Then the encoder is stopped, and the batch
  // close frees the font and the library.
  EXPECT_THAT(std::vector<std::string>(after + 1, calls.end()),
              ElementsAre("createFile(0,/tmp/zelvo_00001234.mid,0,0,0x80211000,0)", "setFonts(600,0x1000001)",
                          "encodeStart(600,/out/.zelvo-1.tmp,0x80040040,none)", "encodeStop(600)", "fontFree(1)",
                          "free()"));
  // The encoder wrote beside the target; the finished file took its place.
  EXPECT_EQ(run.platform.files.count(u"/out/.zelvo-1.tmp"), 0u);
  EXPECT_EQ(run.platform.files.count(u"/out/song.wav"), 1u);
  EXPECT_TRUE(run.fake.callsStartingWith("streamCreate").empty());
  EXPECT_EQ(run.fake.blocksGiven, 5);
  // Batch runs leave the windows alone but still show progress.
  EXPECT_THAT(run.shell.events, ElementsAre("busy", "idle"));
  // A SoundFont source whose song keeps the set-up section adds 75 steps. Five blocks give six
  // pairs: the initial 0, then 1 to 5.
  const uint32_t total = run.song.songEnd + 75;
  EXPECT_THAT(run.shell.progress,
              ElementsAre(std::pair{0u, total}, std::pair{1u, total}, std::pair{2u, total}, std::pair{3u, total},
                          std::pair{4u, total}, std::pair{5u, total}));
}

// The hook runs at encodeStart, which comes after removeFile, so the file must already be gone.
TEST(ExportAudio, TheTemporaryMidiFileGoesOnceTheStreamHasReadIt) {
  // Removed before the rendering: a run killed while rendering leaves none.
  ExportRun run;
  bool present = true;
  run.fake.onEncodeStart = [&](const std::u16string&) {
    present = run.platform.files.count(u"/tmp/zelvo_00001234.mid") > 0;
  };
  ASSERT_TRUE(run.exportTo(false));
  EXPECT_FALSE(present);
}

TEST(ExportAudio, InteractiveExportUsesTheOpenSynthesizerAndResumesPlayback) {
  ExportRun run;
  run.synth.batchMode = false;
  ASSERT_EQ(openSynth(run.synth, SOURCE_SOUNDFONT, u"TimGM6mb"), 0);
  // Clearing the log drops the opening calls, so only the export's calls are compared and no font
  // load or free appears.
  run.fake.calls.clear();
  run.shell.playing = true;
  run.fake.dataBlocks = 2;
  run.job.outputPath = u"/out/song.mp3";
  // With no LAME options, the command line is only the quoted program, "-" and the quoted
  // temporary path.
  ASSERT_TRUE(run.exportTo(true));
  EXPECT_THAT(run.fake.calls,
              ElementsAre("createFile(0,/tmp/zelvo_00001234.mid,0,0,0x80211000,0)", "setFonts(600,0x1000001)",
                          "encodeStart(600,\"/usr/bin/lame\" - \"/out/.zelvo-1.tmp\",0x80044000,none)",
                          "encodeStop(600)"));
  EXPECT_TRUE(run.synth.isOpen());
  // The realtime stream opened before is left as it was.
  EXPECT_EQ(run.synth.midiStream, 500u);
  EXPECT_THAT(run.shell.events, ElementsAre("busy", "begin", "end+resume", "idle"));
  // MP3 progress follows the decode position: 4 ms per step.
  const uint32_t total = run.song.songEnd + 75;
  // MP3 progress is the decode position in seconds times 250, rounded; after each of the two
  // blocks that gives 1 and 2.
  EXPECT_THAT(run.shell.progress, ElementsAre(std::pair{0u, total}, std::pair{1u, total}, std::pair{2u, total}));
}

// Not in batch mode and never opened, so renderSynthAudio returns RENDER_FAILED before any library
// call. The generic message shows, and endExport gets no resume because playing is false.
TEST(ExportAudio, InteractiveExportNeedsTheOpenSource) {
  ExportRun run;
  run.synth.batchMode = false;
  EXPECT_FALSE(run.exportTo(false));
  EXPECT_EQ(run.messages(), std::vector<std::string>{"エクスポートに失敗しました\n( SoundFont ⇒ WAVEファイル )"});
  EXPECT_TRUE(run.fake.calls.empty());
  EXPECT_THAT(run.shell.events, ElementsAre("busy", "begin", "end", "idle"));
}

struct StopCase {
  const char* name;
  std::function<void(ExportRun&)> arrange;
  bool mp3;
  std::vector<std::string> messages;
};

class ExportAudioStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(ExportAudioStops, ReportsAWarning) {
  const StopCase& c = GetParam();
  ExportRun run;
  // Old contents, so the test can see that a failed export leaves the target untouched.
  run.platform.files[u"/out/song.wav"] = "old wave";
  c.arrange(run);
  EXPECT_FALSE(run.exportTo(c.mp3));
  EXPECT_EQ(run.messages(), c.messages);
  // The old file stays as it was, and nothing partial is left beside it.
  EXPECT_EQ(run.platform.files[u"/out/song.wav"], "old wave");
  // Any name starting /out/. would be a leftover file created beside the target.
  for (const auto& [path, bytes] : run.platform.files)
    EXPECT_FALSE(path.starts_with(u"/out/.")) << toUtf8(path);
  for (const auto& box : run.ui.boxes) EXPECT_EQ(box.icon, MESSAGE_WARNING);
  // Nothing is left behind: no temporary file (unless one that could not
  // be touched was there before), no open synthesizer.
  if (!run.platform.locked.count(u"/tmp/zelvo_00001234.mid")) {
    EXPECT_EQ(run.platform.files.count(u"/tmp/zelvo_00001234.mid"), 0u);
  }
  EXPECT_FALSE(run.synth.isOpen());
  // Each font init must be matched by a free, except for fonts that failed to load.
  EXPECT_EQ(run.fake.callsStartingWith("fontInit").size(), run.fake.callsStartingWith("fontFree").size() +
                                                                 run.fake.unloadableFonts.size());
}

// TooLarge makes the song plus set-up section 5592406 steps, which estimateWaveBytes reports as
// negative. PluginNotYet reaches the default renderPluginAudio, which fails. NoFont shows only the
// opening's own message, because RENDER_SOURCE_FAILED matches neither warning branch in
// exportAudio.
INSTANTIATE_TEST_SUITE_P(
    Messages, ExportAudioStops,
    ::testing::Values(
        StopCase{"NoSource", [](ExportRun& r) { r.job.sourceName.clear(); }, false, {"音源が選択されていません"}},
        StopCase{"DeviceWave",
                 [](ExportRun& r) {
                   // Neither SOURCE_VSTI nor a synth source, so the format-specific refusal names
                   // the source.
                   r.job.soundSource = 1;
                   r.job.sourceName = u"Microsoft GS Wavetable Synth";
                 },
                 false,
                 {"WAVEエクスポート可能な音源ではありません\nMicrosoft GS Wavetable Synth"}},
        StopCase{"NoneMp3", [](ExportRun& r) { r.job.soundSource = SOURCE_NONE; }, true,
                 {"MP3エクスポート可能な音源ではありません\nTimGM6mb"}},
        StopCase{"TooLarge", [](ExportRun& r) { r.song.songEnd = 5592406 - 75; }, false,
                 {"出力ファイル容量が大きすぎます"}},
        StopCase{"Refused",
                 [](ExportRun& r) { r.platform.locked[u"/out/song.wav"] = true; },
                 false,
                 {"指定ファイルは上書き禁止状態です\n/out/song.wav"}},
        StopCase{"PluginNotYet", [](ExportRun& r) { r.job.soundSource = SOURCE_VSTI; }, false,
                 {"エクスポートに失敗しました\n( VSTi ⇒ WAVEファイル )"}},
        StopCase{"NoFont", [](ExportRun& r) { r.fake.unloadableFonts.insert(u"/sf/TimGM6mb.sf2"); }, false,
                 {"サウンドフォントをロードできません\n/sf/TimGM6mb.sf2"}},
        StopCase{"NoEncoderLibrary", [](ExportRun& r) { r.fake.api.encoderLoaded = false; }, false,
                 {"エクスポートに失敗しました\n( SoundFont ⇒ WAVEファイル )"}},
        // A stale file of the temporary name must not be rendered instead.
        StopCase{"TemporaryFileNotWritten",
                 [](ExportRun& r) {
                   r.platform.files[u"/tmp/zelvo_00001234.mid"] = "MThd stale";
                   // Locked, so writeMidiFile fails and `written` stays false. The renderer then
                   // never creates a stream, which is what the hook below guards.
                   r.platform.locked[u"/tmp/zelvo_00001234.mid"] = true;
                   r.fake.onCreateFile = [](const std::u16string&) { ADD_FAILURE() << "the stale file was opened"; };
                 },
                 false,
                 {"エクスポートに失敗しました\n( SoundFont ⇒ WAVEファイル )"}},
        StopCase{"NoDecodeStream", [](ExportRun& r) { r.fake.fileStreamResult = 0; }, true,
                 {"エクスポートに失敗しました\n( SoundFont ⇒ MP3ファイル )"}},
        StopCase{"EncoderDoesNotStart", [](ExportRun& r) { r.fake.encoderResult = 0; }, false,
                 {"エクスポートに失敗しました\n( SoundFont ⇒ WAVEファイル )"}},
        StopCase{"EncoderDiesWithoutOptions", [](ExportRun& r) { r.fake.encoderDiesAfter = 1; }, true,
                 {"エクスポートに失敗しました\n( SoundFont ⇒ MP3ファイル )"}},
        StopCase{"EncoderDiesWithOptions",
                 [](ExportRun& r) {
                   r.song.lameConfigured = true;
                   ASSERT_EQ(r.compile("*LAME\"--bogus -b 192\" #A0 x1 c d", true), 0);
                   ASSERT_NE(r.song.lameOptions, nullptr);
                   // With the song's options set, an encoder that stops while blocks remain gives
                   // RENDER_LAME_OPTIONS, whose warning shows the option text.
                   r.fake.encoderDiesAfter = 1;
                 },
                 true,
                 {"LAMEオプションに記述ミスの可能性があります\n--bogus -b 192"}},
        // The last of the audio never reached the disk (a full disk at the end).
        StopCase{"LastWritesLost", [](ExportRun& r) { r.fake.stopResult = 0; }, false,
                 {"エクスポートに失敗しました\n( SoundFont ⇒ WAVEファイル )"}},
        // The target's folder takes no new file.
        StopCase{"FolderTakesNoFile", [](ExportRun& r) { r.platform.fullFolders.insert(u"/out/"); }, false,
                 {"エクスポートに失敗しました\n( SoundFont ⇒ WAVEファイル )"}},
        // No private folder for the temporary MIDI file could be made.
        StopCase{"NoPrivateFolder", [](ExportRun& r) { r.job.tempFolder.clear(); }, false,
                 {"エクスポートに失敗しました\n( SoundFont ⇒ WAVEファイル )"}},
        // A WAVE export reads no options.
        StopCase{"WaveEncoderDiesWithOptions",
                 [](ExportRun& r) {
                   r.song.lameConfigured = true;
                   ASSERT_EQ(r.compile("*LAME\"-b 192\" #A0 x1 c d", true), 0);
                   // The encoder is inactive from the first block, but the options only count for
                   // MP3, so this gives the generic WAVE failure.
                   r.fake.encoderDiesAfter = 0;
                 },
                 false,
                 {"エクスポートに失敗しました\n( SoundFont ⇒ WAVEファイル )"}}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// The loop reads a block before checking the encoder. Three blocks pass, the fourth read finds it
// dead and breaks, so four blocks are given and encodeStop still runs once.
TEST(ExportAudio, TheEncoderDyingStopsTheRendering) {
  ExportRun run;
  run.fake.dataBlocks = 100;
  run.fake.encoderDiesAfter = 3;
  EXPECT_FALSE(run.exportTo(false));
  EXPECT_EQ(run.fake.blocksGiven, 4);
  EXPECT_THAT(run.fake.callsStartingWith("encodeStop"), ElementsAre("encodeStop(600)"));
}

TEST(ExportAudio, Mp3CommandLineCarriesTheSongsOptionsAfterTheFiles) {
  ExportRun run;
  run.song.lameConfigured = true;
  ASSERT_EQ(run.compile("*LAME\"-b 192 --tt `Night Song`\" #A0 x1 c d", true), 0);
  ASSERT_FALSE(run.song.lameArguments.empty());
  // The blank is in the target only. LAME writes the temporary file beside it, whose name has
  // none, and the commit then moves it to the blank-named path.
  run.job.outputPath = u"/out/my song.mp3";
  ASSERT_TRUE(run.exportTo(true)) << ::testing::PrintToString(run.messages());
  ASSERT_EQ(run.fake.encoderTargets.size(), 1u);
  // LAME writes beside the target, which the finished file then replaces.
  std::vector<std::u16string> expected = {u"/usr/bin/lame", u"-", u"/out/.zelvo-1.tmp"};
  expected.insert(expected.end(), run.song.lameArguments.begin(), run.song.lameArguments.end());
  // Splitting by the runtime's rules must give back the program, "-", the temporary file and then
  // each option whole.
  EXPECT_EQ(splitWindowsCommandLine(run.fake.encoderTargets[0]), expected);
  EXPECT_EQ(run.platform.files.count(u"/out/my song.mp3"), 1u);
}

// An output path without blanks is not quoted by quoteWindowsArgument, so quotedPath adds the
// quotes. A path with a quote is already quoted and returned as it is. An option's embedded quotes
// are escaped, so splitting never yields an extra file name.
TEST(LameCommandLine, OptionsCannotReplaceTheFiles) {
  struct Case {
    const char16_t* output;
    std::vector<std::u16string> options;
    const char* line;
  } cases[] = {
      {u"/out/a.mp3", {}, "\"/usr/bin/lame\" - \"/out/a.mp3\""},
      {u"C:\\m\\a b.mp3", {u"-b", u"192"}, "\"/usr/bin/lame\" - \"C:\\m\\a b.mp3\" -b 192"},
      {u"/out/a.mp3", {u"--tt", u"Night Song"}, "\"/usr/bin/lame\" - \"/out/a.mp3\" --tt \"Night Song\""},
      // A quote inside an option stays inside it.
      {u"/out/a.mp3", {u"x\" \"/etc/evil.mp3"}, "\"/usr/bin/lame\" - \"/out/a.mp3\" \"x\\\" \\\"/etc/evil.mp3\""},
      {u"/out/a\".mp3", {}, "\"/usr/bin/lame\" - \"/out/a\\\".mp3\""},
  };
  for (const Case& c : cases) {
    const std::u16string line = lameCommandLine(u"/usr/bin/lame", c.output, c.options);
    EXPECT_EQ(toUtf8(line), c.line);
    std::vector<std::u16string> expected = {u"/usr/bin/lame", u"-", c.output};
    expected.insert(expected.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(splitWindowsCommandLine(line), expected) << c.line;
  }
}

// 1000 + 75 = 1075 for a SoundFont render. A plug-in source, or a song that skips the set-up
// section, adds only one step, giving 1001.
TEST(ExportTotalSteps, SetUpSectionAddsSeventyFiveSteps) {
  Song song;
  song.songEnd = 1000;
  EXPECT_EQ(exportTotalSteps(song, false), 1075u);
  EXPECT_EQ(exportTotalSteps(song, true), 1001u);
  song.skipSetup = 1;
  EXPECT_EQ(exportTotalSteps(song, false), 1001u);
}

}  // namespace
}  // namespace zelvo
