// The VST instrument host in the running program, with our own test
// instruments (tests/vst): the refusals and their messages, the instrument
// playing through the realtime wave output, its editor window and the
// parameter file, a source change refused while a window of the plug-in's
// own is open, and the WAVE export rendered through the instrument.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "../../resources/resource_ids.h"
#include "../vst/test_instrument_sound.h"
#include "driver.h"
#include "program_test.h"

namespace zelvo {
namespace {

using namespace driver;

class PluginTest : public ProgramTest {
 protected:
  // The folder the program under test was built in.
  std::wstring built() const { return source_.substr(0, source_.find_last_of(L'\\') + 1); }

  std::wstring builtPlugin(int variant) {
    return built() + L"test-plugins\\zelvo_test_vst" + std::to_wstring(variant) + L".dll";
  }

  // A plug-in folder holding `name`\`name`.dll (or `dllName` when given).
  void addPlugin(const std::wstring& name, int variant, const std::wstring& dllName = L"") {
    const std::wstring folder = file(L"plugins\\" + name);
    CreateDirectoryW(file(L"plugins").c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring target = folder + L"\\" + (dllName.empty() ? name : dllName) + L".dll";
    ASSERT_TRUE(CopyFileW(builtPlugin(variant).c_str(), target.c_str(), FALSE)) << narrow(builtPlugin(variant));
  }

  void usePlugins(const std::wstring& more = L"") {
    writeSettings(L"--------[USR]\r\n#ST=" + file(L"plugins") + L"\r\nPAL = 1\r\n" + more);
  }

  // The test sine as the sound source from the start; `user` adds lines to
  // the user's part of the settings.
  void useSineAsSource(const std::wstring& user = L"") {
    addPlugin(L"Sine", 0);
    usePlugins(user + L"--------[SYS]\r\n#DV = *Sine\r\n");
  }

  // Our audio library beside the program, which the MP3 export feeds.
  void useBuiltAudioLibrary() {
    for (const wchar_t* name : {L"bass.dll", L"bassmidi.dll", L"bassenc.dll"})
      ASSERT_TRUE(CopyFileW((built() + name).c_str(), file(name).c_str(), FALSE)) << narrow(name);
    CreateDirectoryW(file(L"lame").c_str(), nullptr);
  }

  static MenuItem plugins(HWND window) { return menuBar(window).at(3).items.back(); }

  static UINT idOf(const MenuItem& popup, const std::wstring& text) {
    for (const MenuItem& item : popup.items)
      if (item.text == text) return item.id;
    return 0;
  }

  static std::wstring statusText(HWND window) {
    const MenuItem* status = findItem(menuBar(window), 2021);
    return status ? status->text : L"";
  }

  // Plays A4 at velocity 127 for a second through the MIDI input and returns
  // the peak of what reached the captured output; -1 when the output did not
  // run.
  static int playedNotePeak(HWND window, const std::wstring& capture) {
    Sleep(300);
    const size_t before = readBytes(capture).size();
    sendMidi(window, {0x90, 69, 127});
    Sleep(1000);
    sendMidi(window, {0x80, 69, 0});
    Sleep(200);
    const std::string after = readBytes(capture);
    if (after.size() <= before + 48000) return -1;
    int16_t peak = 0;
    for (size_t i = before; i + 1 < after.size(); i += 2)
      peak = std::max<int16_t>(peak, static_cast<int16_t>(static_cast<uint8_t>(after[i]) | after[i + 1] << 8));
    return peak;
  }

  // Chooses the plug-in and returns the box it raised (null when none).
  HWND choose(Process& p, HWND window, const std::wstring& name, DWORD wait = 3000) {
    const UINT id = idOf(plugins(window), name);
    EXPECT_GE(id, 50000u) << narrow(name);
    sendCommand(window, id);
    return waitForBox(L"システム状況", p.id, wait);
  }
};

TEST_F(PluginTest, RefusesWhatIsNoUsableInstrument) {
  struct Case {
    const wchar_t* folder;
    int variant;  // -1: a text file named like a DLL
    const wchar_t* dllName;
    const char* message;
  };
  const Case cases[] = {
      {L"Effect", 1, L"", "有効なプラグインではありません"},
      {L"NullEntry", 2, L"", "有効なプラグインではありません"},
      {L"BadMagic", 3, L"", "有効なプラグインではありません"},
      {L"NoOutputs", 4, L"", "有効なプラグインではありません"},
      {L"Absurd", 6, L"", "有効なプラグインではありません"},
      {L"NoEntry", 7, L"", "プラグインを起動できません"},
      {L"Misnamed", 0, L"other", "フォルダ名と同名のDLLが見つかりません"},
      {L"NotAProgram", -1, L"", "プラグインをロードできません"},
      {L"CrashAtStart", 8, L"", "プラグインが異常終了しました"},
      {L"HangAtStart", 9, L"", "プラグインが応答しません"},
  };
  for (const Case& c : cases) {
    if (c.variant >= 0) {
      addPlugin(c.folder, c.variant, c.dllName);
    } else {
      CreateDirectoryW(file(L"plugins").c_str(), nullptr);
      CreateDirectoryW(file(std::wstring(L"plugins\\") + c.folder).c_str(), nullptr);
      ASSERT_TRUE(writeBytes(file(std::wstring(L"plugins\\") + c.folder + L"\\" + c.folder + L".dll"), "MZ not really"));
    }
  }
  usePlugins();
  Process p;
  HWND window = startWindow(p, L"");
  ASSERT_NE(window, nullptr);
  for (const Case& c : cases) {
    HWND box = choose(p, window, c.folder, WAIT);
    ASSERT_NE(box, nullptr) << narrow(c.folder);
    EXPECT_EQ(narrow(boxText(box)), std::string(c.message) + "\n" + narrow(c.folder));
    answerBox(box);
    Sleep(200);
    // The program goes on without a source.
    EXPECT_TRUE(startsWith(statusText(window), L"●")) << narrow(c.folder);
    EXPECT_TRUE(topLevelWindows(L"CN_base", p.id).empty());
  }
  closeAndWait(p, window);
}

// A parameter file that cannot be written leaves the mark at ☆: the caption
// never claims a file that is not there.
TEST_F(PluginTest, UnwritableParameterFileKeepsTheEmptyMark) {
  addPlugin(L"Sine", 0);
  usePlugins();
  // A folder where the file would go.
  ASSERT_TRUE(CreateDirectoryW(file(L"plugins\\Sine\\zelvo.prm").c_str(), nullptr));
  Process p;
  HWND window = startWindow(p, L"");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(choose(p, window, L"Sine", 1000), nullptr);
  HWND editor = waitForWindow(L"CN_base", p.id, WAIT);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(narrow(text(editor)), "Zelvo Test Sine ☆");
  SendMessageW(editor, WM_SYSCOMMAND, 16, 0);
  EXPECT_EQ(narrow(text(editor)), "Zelvo Test Sine ☆");
  closeAndWait(p, window);
  RemoveDirectoryW(file(L"plugins\\Sine\\zelvo.prm").c_str());
}

// Opening a score first resets the sound source (GS reset) unless the
// setting GSR is off or an audition window is open.
TEST_F(PluginTest, FreshLoadSendsAGsResetAsTheSettingSays) {
  struct Case {
    const wchar_t* setting;
    bool audition;
    long resets;
  };
  // The loaded song plays at once and its own set-up resets the source once
  // more; with an audition open it does not play, and the audition's own
  // reset comes before the score is dropped.
  for (const Case& c : {Case{L"", false, 2}, Case{L"GSR = 0\r\n", false, 1}, Case{L"", true, 0}}) {
    SCOPED_TRACE(std::string(*c.setting ? narrow(c.setting) : "GSR by default") + (c.audition ? " with an audition" : ""));
    addPlugin(L"Sine", 0);
    usePlugins(c.setting);
    Process p;
    HWND window = startWindow(p, L"");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(choose(p, window, L"Sine", 1000), nullptr);
    HWND editor = waitForWindow(L"CN_base", p.id, WAIT);
    ASSERT_NE(editor, nullptr);
    HWND shown = FindWindowExW(editor, nullptr, L"STATIC", nullptr);
    ASSERT_NE(shown, nullptr);
    auto resets = [&] {
      const std::wstring caption = text(shown);
      const size_t at = caption.find(L"GS resets: ");
      return at == std::wstring::npos ? 0L : std::stol(caption.substr(at + 11));
    };
    Sleep(300);
    const long before = resets();
    if (c.audition) {
      sendCommand(window, 2016);
      ASSERT_TRUE(waitUntil([&] { return resets() > before; }, WAIT)) << "the audition resets the source";
    }
    Sleep(300);
    const long opened = resets();
    dropFile(window, score(L"song.zlv", "\xEF\xBB\xBF" "d4 r\r\n"));
    waitForCaption(window, loaded, WAIT);
    for (int i = 0; i < 40 && resets() - opened < c.resets; ++i) Sleep(50);
    Sleep(c.resets ? 300 : 1000);  // nothing more comes
    EXPECT_EQ(resets() - opened, c.resets) << "before " << before;
    closeAndWait(p, window);
  }
}

TEST_F(PluginTest, InstrumentPlaysShowsItsEditorAndKeepsParameters) {
  addPlugin(L"Sine", 0);
  addPlugin(L"Mono", 5);
  usePlugins();
  Process p;
  HWND window = startWindow(p, L"");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(choose(p, window, L"Sine", 1000), nullptr);
  EXPECT_FALSE(startsWith(statusText(window), L"●"));
  HWND editor = waitForWindow(L"CN_base", p.id, WAIT);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(narrow(text(editor)), "Zelvo Test Sine ☆");
  // Sized to the editor's rectangle.
  const SIZE size = clientSize(editor);
  EXPECT_EQ(size.cx, 240);
  EXPECT_EQ(size.cy, 120);
  // Moved 20 pixels past the work area's left edge, it snaps back onto it.
  RECT work, moved;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  SetWindowPos(editor, nullptr, work.left - 20, work.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(editor, &moved);
  EXPECT_EQ(moved.left, work.left);
  EXPECT_EQ(moved.top, work.top + 40);
  const std::wstring shot = environment(L"ZELVO_SHOT");
  if (!shot.empty()) saveWindowImage(editor, shot.substr(0, shot.rfind(L'.')) + L"-plugin.png");

  // The parameter file: saved, marked in the caption, forgotten.
  SendMessageW(editor, WM_SYSCOMMAND, 16, 0);
  EXPECT_EQ(narrow(text(editor)), "Zelvo Test Sine ★");
  const std::string saved = readBytes(file(L"plugins\\Sine\\zelvo.prm"));
  EXPECT_NE(saved.find(utf16le(L"; Sine\r\n")), std::string::npos);
  EXPECT_NE(saved.find(utf16le(L"p1=1.000000")), std::string::npos);
  SendMessageW(editor, WM_SYSCOMMAND, 0, 0);
  EXPECT_EQ(narrow(text(editor)), "Zelvo Test Sine ☆");
  EXPECT_FALSE(exists(file(L"plugins\\Sine\\zelvo.prm")));

  // A saved value is applied at the next opening: half gain halves the note.
  ASSERT_TRUE(writeBytes(file(L"plugins\\Sine\\zelvo.prm"), "\xFF\xFE" + utf16le(L"; Sine\r\np1=0.500000\r\n")));
  EXPECT_EQ(choose(p, window, L"Mono", 1000), nullptr);
  EXPECT_EQ(choose(p, window, L"Sine", 1000), nullptr);
  editor = waitForWindow(L"CN_base", p.id, WAIT);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(narrow(text(editor)), "Zelvo Test Sine ★");

  // A note reaches the sound output through the audio thread.
  const std::wstring capture = environment(L"ZELVO_AUDIO_CAPTURE");
  if (!capture.empty()) {
    const int peak = playedNotePeak(window, capture);
    ASSERT_GE(peak, 0) << "the wave output did not run";
    // Velocity 127 at a quarter of full scale, halved by the saved gain.
    EXPECT_NEAR(peak, 0.125 * 32767, 400);
  }

  // A window of the plug-in's own over its editor blocks source changes.
  sendMidi(window, {0xB0, 119, 127});
  HWND options = nullptr;
  for (int i = 0; i < 60 && !options; ++i, Sleep(50))
    options = FindWindowW(L"STATIC", L"Zelvo test sine options");
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(choose(p, window, L"Mono", 500), nullptr);
  EXPECT_EQ(topLevelWindows(L"CN_base", p.id).size(), 1u);
  EXPECT_TRUE(plugins(window).items.at(1).state & MFS_CHECKED) << "still the Sine instrument";
  // ... and closing the program: the main window and the editor stay.
  PostMessageW(window, WM_CLOSE, 0, 0);
  Sleep(500);
  EXPECT_TRUE(IsWindow(window)) << "the main window closed under the plug-in's own window";
  EXPECT_EQ(topLevelWindows(L"CN_base", p.id).size(), 1u);
  sendMidi(window, {0xB0, 119, 0});
  for (int i = 0; i < 60 && IsWindow(options); ++i) Sleep(50);
  EXPECT_EQ(choose(p, window, L"Mono", 1000), nullptr);
  EXPECT_TRUE(plugins(window).items.at(0).state & MFS_CHECKED);

  // Its close box chooses no source.
  editor = waitForWindow(L"CN_base", p.id, WAIT);
  ASSERT_NE(editor, nullptr);
  SendMessageW(editor, WM_CLOSE, 0, 0);
  Sleep(200);
  EXPECT_TRUE(topLevelWindows(L"CN_base", p.id).empty());
  EXPECT_TRUE(startsWith(statusText(window), L"●"));
  closeAndWait(p, window);
}

// A start minimised (*i) keeps the editor hidden until the main window is
// restored; a message box disables the editor until it is answered.
TEST_F(PluginTest, EditorWaitsForTheRestoreAndForABox) {
  useSineAsSource();
  const std::wstring broken = score(L"broken.zlv", "\xEF\xBB\xBF[d m s\r\n");
  Process p;
  HWND window = startWindow(p, L"*i");
  ASSERT_NE(window, nullptr);
  HWND editor = nullptr;
  for (int i = 0; i < 60 && !editor; ++i, Sleep(50)) {
    const std::vector<HWND> editors = topLevelWindows(L"CN_base", p.id);
    if (!editors.empty()) editor = editors[0];
  }
  ASSERT_NE(editor, nullptr);
  Sleep(300);
  EXPECT_TRUE(IsIconic(window));
  EXPECT_FALSE(IsWindowVisible(editor)) << "shown over a minimised program";
  ShowWindow(window, SW_RESTORE);
  for (int i = 0; i < 40 && !IsWindowVisible(editor); ++i) Sleep(50);
  EXPECT_TRUE(IsWindowVisible(editor)) << "still hidden after the restore";

  EXPECT_TRUE(IsWindowEnabled(editor));
  dropFile(window, broken);
  HWND box = waitForBox(L"文法エラー", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(IsWindowEnabled(editor)) << "takes input under the box";
  answerBox(box);
  for (int i = 0; i < 40 && !IsWindowEnabled(editor); ++i) Sleep(50);
  EXPECT_TRUE(IsWindowEnabled(editor));
  closeAndWait(p, window);
}

TEST_F(PluginTest, AnInstrumentThatFaultsWhilePlayingIsReportedAndLetGo) {
  addPlugin(L"Fragile", 10);
  usePlugins();
  Process p;
  HWND window = startWindow(p, L"");
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(choose(p, window, L"Fragile", 1000), nullptr);
  sendMidi(window, {0x90, 60, 100});
  HWND box = waitForBox(L"システム状況", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(narrow(boxText(box)), "プラグインが異常終了しました\nFragile");
  answerBox(box);
  // The source is let go once the box is answered.
  EXPECT_TRUE(waitUntil([&] { return startsWith(statusText(window), L"●"); }, WAIT));
  EXPECT_TRUE(topLevelWindows(L"CN_base", p.id).empty());
  closeAndWait(p, window);
}

TEST_F(PluginTest, WaveExportIsTheInstrumentsOwnSound) {
  useSineAsSource();
  // A4 for a quarter, then a quarter's rest: at the default 125 beats a
  // minute a quarter lasts 480 ms, 120 steps.
  const std::wstring path = score(L"la.zlv", "\xEF\xBB\xBFx1 a4 _4\r\n");
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(findItem(menuBar(window), 2004)->state & MFS_GRAYED);
  sendCommand(window, 2004);
  HWND dialog = waitForBox(L"WAVEエクスポート", p.id, WAIT);
  ASSERT_NE(dialog, nullptr);
  answerBox(dialog, IDOK);
  const std::string wave =
      waitForBytes(file(L"la.wav"), [](const std::string& bytes) { return bytes.size() >= 44 + 241 * 768; }, 200);
  for (int i = 0; i < 200 && !IsWindowEnabled(window); ++i) Sleep(50);
  EXPECT_EQ(waitForBox(L"システム状況", p.id, 0), nullptr);
  // Steps 0 to the song's end (240), one block each.
  ASSERT_EQ(wave.size(), 44u + 241 * 768);
  EXPECT_EQ(wave.substr(0, 4), "RIFF");
  const uint32_t dataBytes = static_cast<uint8_t>(wave[40]) | static_cast<uint8_t>(wave[41]) << 8 |
                             static_cast<uint8_t>(wave[42]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(wave[43])) << 24;
  EXPECT_EQ(dataBytes, 241u * 768);
  size_t mismatches = 0;
  for (size_t frame = 0; frame < 241 * 192; ++frame) {
    const float expected = frame < 120 * 192 ? test_instrument::noteSample(69, 100, 1.0, static_cast<int64_t>(frame)) : 0.0f;
    const int16_t want = test_instrument::toPcm16(expected);
    for (int channel = 0; channel < 2; ++channel) {
      const size_t at = 44 + frame * 4 + static_cast<size_t>(channel) * 2;
      const int16_t got = static_cast<int16_t>(static_cast<uint8_t>(wave[at]) | wave[at + 1] << 8);
      if (got != want) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // The instrument plays in real time again afterwards.
  EXPECT_EQ(topLevelWindows(L"CN_base", p.id).size(), 1u);
  closeAndWait(p, window);
}

// An export started while the song plays: the tool windows are out of the
// way meanwhile, and afterwards they are back and the song plays on from
// where it was.
TEST_F(PluginTest, ExportWhilePlayingResumesPlaybackAndShowsTheToolWindows) {
  useSineAsSource();
  // About 29 s: it plays on long after the export.
  const std::wstring path = score(L"long.zlv", "\xEF\xBB\xBFx1 { a4 _4 }30\r\n");
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  sendCommand(window, CMD_MONITOR);
  HWND monitor = nullptr;
  for (int i = 0; i < 100 && !monitor; ++i, Sleep(50))
    for (HWND w : topLevelWindows(L"CN_scor", p.id))
      if (IsWindowVisible(w)) monitor = w;
  ASSERT_NE(monitor, nullptr);
  SetForegroundWindow(window);
  PostMessageW(window, WM_KEYDOWN, VK_SPACE, 1);
  PostMessageW(window, WM_KEYUP, VK_SPACE, 0xC0000001);
  for (int i = 0; i < 100 && !startsWith(statusText(window), L"♪"); ++i) Sleep(50);
  ASSERT_TRUE(startsWith(statusText(window), L"♪"));
  Sleep(800);

  sendCommand(window, 2004);
  HWND dialog = waitForBox(L"WAVEエクスポート", p.id, WAIT);
  ASSERT_NE(dialog, nullptr);
  HWND seek = FindWindowExW(window, nullptr, L"CN_seek", nullptr);
  const int stoppedAt = static_cast<int>(SendMessageW(seek, SBM_GETPOS, 0, 0));
  EXPECT_GT(stoppedAt, 100);
  answerBox(dialog, IDOK);
  // A picture of the progress keys, when the export is caught running.
  const std::wstring shot = environment(L"ZELVO_SHOT");
  for (int i = 0; i < 400 && IsWindow(dialog); ++i) Sleep(5);
  Sleep(150);
  if (!shot.empty() && !IsWindowEnabled(window))
    saveWindowImage(window, shot.substr(0, shot.rfind(L'.')) + L"-plugin-exporting.png");
  waitForBytes(file(L"long.wav"), [](const std::string& bytes) { return bytes.size() >= 44 + 7201 * 768; }, 400);
  for (int i = 0; i < 400 && !IsWindowEnabled(window); ++i) Sleep(50);
  ASSERT_TRUE(IsWindowEnabled(window));
  EXPECT_EQ(waitForBox(L"システム状況", p.id, 0), nullptr);
  for (int i = 0; i < 100 && !startsWith(statusText(window), L"♪"); ++i) Sleep(50);
  EXPECT_TRUE(startsWith(statusText(window), L"♪")) << narrow(statusText(window));
  EXPECT_TRUE(IsWindowVisible(monitor));
  // On from the place it stopped, not from the start.
  Sleep(300);
  EXPECT_GE(static_cast<int>(SendMessageW(seek, SBM_GETPOS, 0, 0)), stoppedAt);
  if (!shot.empty()) saveWindowImage(window, shot.substr(0, shot.rfind(L'.')) + L"-plugin-export-resumed.png");
  closeAndWait(p, window);
}

// An MP3 export whose encoder program cannot be started (no program at
// all, only its name) fails as a whole, and the instrument plays in real
// time again afterwards.
TEST_F(PluginTest, Mp3ExportWhoseEncoderCannotStartFailsAndTheInstrumentPlaysOn) {
  ASSERT_NO_FATAL_FAILURE(useBuiltAudioLibrary());
  ASSERT_TRUE(writeBytes(file(L"lame\\lame.exe"), "no program"));
  useSineAsSource(L"#LM=lame\r\n");
  const std::wstring path = score(L"la.zlv", "\xEF\xBB\xBFx1 a4 _4\r\n");
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(findItem(menuBar(window), CMD_EXPORT_MP3)->state & MFS_GRAYED);
  sendCommand(window, CMD_EXPORT_MP3);
  HWND dialog = waitForBox(L"MP3エクスポート", p.id, WAIT);
  ASSERT_NE(dialog, nullptr);
  answerBox(dialog, IDOK);
  HWND box = waitForBox(L"システム状況", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(narrow(boxText(box)), "エクスポートに失敗しました\n( VSTi ⇒ MP3ファイル )");
  answerBox(box);
  for (int i = 0; i < 200 && !IsWindowEnabled(window); ++i) Sleep(50);
  EXPECT_TRUE(IsWindowEnabled(window));
  EXPECT_FALSE(exists(file(L"la.mp3")));
  EXPECT_EQ(topLevelWindows(L"CN_base", p.id).size(), 1u);

  const std::wstring capture = environment(L"ZELVO_AUDIO_CAPTURE");
  if (!capture.empty()) {
    const int peak = playedNotePeak(window, capture);
    ASSERT_GE(peak, 0) << "the wave output did not run again";
    // Velocity 127 at a quarter of full scale.
    EXPECT_NEAR(peak, 0.25 * 32767, 800);
  }
  closeAndWait(p, window);
}

TEST_F(PluginTest, BatchWaveExportLoadsTheInstrumentForTheExportAlone) {
  useSineAsSource();
  const std::wstring path = score(L"la.zlv", "\xEF\xBB\xBFx1 a4 _4\r\n");
  Process p = run(L"*w \"" + path + L"\"");
  ASSERT_EQ(p.waitForExit(WAIT * 2), 0);
  const std::string wave = readBytes(file(L"la.wav"));
  ASSERT_EQ(wave.size(), 44u + 241 * 768);
  const int16_t peak = static_cast<int16_t>(static_cast<uint8_t>(wave[44 + 4 * 50]) | wave[45 + 4 * 50] << 8);
  EXPECT_EQ(peak, test_instrument::toPcm16(test_instrument::noteSample(69, 100, 1.0, 50)));
}

// MP3 through the plug-in: the audio goes through the library's push stream
// to the encoder program (a Windows stand-in that keeps what it is fed; a
// Linux LAME cannot be fed through a pipe under Wine).
TEST_F(PluginTest, BatchMp3ExportFeedsTheEncoderTheSameAudio) {
  ASSERT_NO_FATAL_FAILURE(useBuiltAudioLibrary());
  ASSERT_TRUE(CopyFileW((built() + L"zelvo_pipe_probe.exe").c_str(), file(L"lame\\lame.exe").c_str(), FALSE));
  useSineAsSource(L"#LM=lame\r\n");
  const std::wstring path = score(L"la.zlv", "\xEF\xBB\xBFx1 a4 _4\r\n");
  Process wave = run(L"*w \"" + path + L"\"");
  ASSERT_EQ(wave.waitForExit(WAIT * 2), 0);
  Process mp3 = run(L"*b \"" + path + L"\"");
  ASSERT_EQ(mp3.waitForExit(WAIT * 2), 0);
  const std::string pcm = readBytes(file(L"la.wav")).substr(44);
  const std::string fed = readBytes(file(L"la.mp3"));
  ASSERT_EQ(pcm.size(), 241u * 768);
  ASSERT_GE(fed.size(), pcm.size());
  EXPECT_TRUE(fed.size() - pcm.size() <= 44);
  EXPECT_EQ(fed.substr(fed.size() - pcm.size()), pcm) << "the encoder was fed other audio";

  // An encoder that quits at once because of the score's options.
  const std::wstring failing = score(L"opt.zlv", "\xEF\xBB\xBF*LAME\"--exit\"\r\nx1 a4\r\n");
  Process bad = run(L"*br \"" + failing + L"\"");
  EXPECT_NE(bad.waitForExit(WAIT * 2), 0);
  const std::string report = readBytes(file(L"zelvo.rep"));
  EXPECT_NE(report.find(utf16le(L"LAMEオプションに記述ミスの可能性があります")), std::string::npos);
}

}  // namespace
}  // namespace zelvo
