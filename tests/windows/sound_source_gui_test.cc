// The sound-source menu in the running program with the real audio
// libraries beside it: what it lists, choosing a SoundFont, restoring it at
// the next start, closing it, and a note sent through it reaching the sound
// output (ALSA's file plugin under Wine, set up by run-gui-tests.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "driver.h"
#include "program_test.h"

namespace zelvo {
namespace {

using namespace driver;

std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

class SoundSourceTest : public ProgramTest {
 protected:
  // The audio libraries as they are built, beside the private program.
  void copyLibraries() {
    for (const wchar_t* name : {L"bass.dll", L"bassmidi.dll", L"bassenc.dll"})
      ASSERT_TRUE(CopyFileW((folderOf(source_) + name).c_str(), file(name).c_str(), FALSE)) << narrow(name);
  }

  // A "fonts" folder holding one font file; its path.
  std::wstring fontFolder(const std::wstring& name, const std::string& bytes) {
    const std::wstring fonts = file(L"fonts");
    CreateDirectoryW(fonts.c_str(), nullptr);
    EXPECT_TRUE(writeBytes(fonts + L"\\" + name, bytes));
    return fonts;
  }

  // A font's item in the menu: its file name without the extension.
  static std::wstring itemTextOf(const std::wstring& font) {
    const std::wstring fontName = font.substr(font.find_last_of(L'\\') + 1);
    return fontName.substr(0, fontName.rfind(L'.'));
  }

  // The sound-source popup of the menu bar.
  static MenuItem sources(HWND window) { return menuBar(window).at(3); }
  static const MenuItem& soundFonts(const MenuItem& sources) { return sources.items.at(sources.items.size() - 2); }

  static std::string describe(const MenuItem& popup) {
    std::string out;
    for (const MenuItem& item : popup.items) {
      if (!out.empty()) out += ", ";
      out += (item.type & MFT_SEPARATOR) ? "-" : narrow(item.text) + "@" + std::to_string(item.id);
    }
    return out;
  }

  static UINT idOf(const MenuItem& popup, const std::wstring& text) {
    for (const MenuItem& item : popup.items)
      if (item.text == text) return item.id;
    return 0;
  }

  static std::wstring statusText(HWND window) {
    const MenuItem* status = findItem(menuBar(window), 2021);
    return status ? status->text : L"";
  }
};

TEST_F(SoundSourceTest, ListsFontsOrchestrasAndPluginFolders) {
  copyLibraries();
  const std::wstring fonts = file(L"fonts"), plugins = file(L"plugins");
  CreateDirectoryW(fonts.c_str(), nullptr);
  CreateDirectoryW(plugins.c_str(), nullptr);
  for (const wchar_t* name : {L"b.sfm", L"one.sf2", L"a.sfm", L"readme.txt"})
    ASSERT_TRUE(writeBytes(fonts + L"\\" + name, "x"));
  for (const wchar_t* name : {L".hidden", L"Organ", L"Strings"}) CreateDirectoryW((plugins + L"\\" + name).c_str(), nullptr);
  writeSettings(L"--------[USR]\r\n#SF=" + fonts + L"\r\n#ST=" + plugins + L"\r\n");
  Process p;
  HWND window = startWindow(p, L"");
  ASSERT_NE(window, nullptr);
  const MenuItem menu = sources(window);
  // No MIDI output devices under Wine: the separator comes first.
  ASSERT_EQ(menu.items.size(), 3u);
  EXPECT_TRUE(menu.items[0].type & MFT_SEPARATOR);
  EXPECT_EQ(describe(menu.items[1]), "one@30000, -, ※ a@40002, ※ b@40003");
  EXPECT_EQ(describe(menu.items[2]), "Organ@50000, Strings@50001");
  EXPECT_FALSE(menu.items[1].state & MFS_GRAYED);
  EXPECT_FALSE(menu.items[2].state & MFS_GRAYED);
  // Nothing was chosen before: no source, and the mark says so.
  EXPECT_TRUE(startsWith(statusText(window), L"●"));
  EXPECT_EQ(narrow(text(window)), "Zelvo");
  closeAndWait(p, window);
}

TEST_F(SoundSourceTest, SoundFontsNeedTheMidiLibrary) {
  const std::wstring fonts = fontFolder(L"one.sf2", "x");
  writeSettings(L"--------[USR]\r\n#SF=" + fonts + L"\r\n");
  Process p;
  HWND window = startWindow(p, L"");  // no libraries beside this copy
  ASSERT_NE(window, nullptr);
  const MenuItem menu = sources(window);
  EXPECT_EQ(describe(soundFonts(menu)), "one@30000");
  EXPECT_TRUE(soundFonts(menu).state & MFS_GRAYED);
  EXPECT_TRUE(menu.items.back().state & MFS_GRAYED);  // no plug-in folder set
  closeAndWait(p, window);
}

TEST_F(SoundSourceTest, AFontThatDoesNotLoadLeavesNoSource) {
  copyLibraries();
  const std::wstring fonts = fontFolder(L"broken.sf2", "RIFF\x04\x00\x00\x00sfbk");
  writeSettings(L"--------[USR]\r\n#SF=" + fonts + L"\r\n");
  Process p;
  HWND window = startWindow(p, L"");
  ASSERT_NE(window, nullptr);
  sendCommand(window, 30000);
  HWND box = waitForBox(L"システム状況", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(narrow(boxText(box)), "サウンドフォントをロードできません\n" + narrow(fonts) + "\\broken.sf2");
  answerBox(box);
  // The program finishes the failed opening after the box: wait for it.
  waitUntil([&] { return startsWith(statusText(window), L"●") && !(soundFonts(sources(window)).state & MFS_CHECKED); },
            WAIT);
  const MenuItem menu = sources(window);
  EXPECT_FALSE(soundFonts(menu).state & MFS_CHECKED);
  EXPECT_FALSE(soundFonts(menu).items.at(0).state & MFS_CHECKED);
  EXPECT_TRUE(startsWith(statusText(window), L"●"));
  EXPECT_TRUE(findItem(menuBar(window), 2004)->state & MFS_GRAYED);
  closeAndWait(p, window);
  // Nothing is remembered for the next start.
  EXPECT_EQ(readBytes(file(L"zelvo.ini")).find(utf16le(L"#DV = >")), std::string::npos);
}

// "&" in a font's name is shown as itself (doubled in the item's text, not a
// mnemonic), and choosing the item still names the font's real file.
TEST_F(SoundSourceTest, AmpersandInAFontNameIsShownAndKept) {
  copyLibraries();
  const std::wstring fonts = fontFolder(L"R&B.sf2", "RIFF\x04\x00\x00\x00sfbk");
  writeSettings(L"--------[USR]\r\n#SF=" + fonts + L"\r\n");
  Process p;
  HWND window = startWindow(p, L"");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(describe(soundFonts(sources(window))), "R&&B@30000");
  sendCommand(window, 30000);
  HWND box = waitForBox(L"システム状況", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(narrow(boxText(box)), "サウンドフォントをロードできません\n" + narrow(fonts) + "\\R&B.sf2");
  answerBox(box);
  closeAndWait(p, window);
}

TEST_F(SoundSourceTest, ChosenSoundFontPlaysIsRestoredAndCloses) {
  const std::wstring font = environment(L"ZELVO_SOUNDFONT");
  if (font.empty()) GTEST_SKIP() << "ZELVO_SOUNDFONT (a General MIDI .sf2) not given";
  copyLibraries();
  const std::wstring itemText = itemTextOf(font);
  writeSettings(L"--------[USR]\r\n#SF=" + folderOf(font) + L"\r\n");
  std::wstring path = score(L"tune.zlv", VALID_SCORE);

  Process first;
  HWND window = startWith(first, path);
  ASSERT_NE(window, nullptr);
  const UINT id = idOf(soundFonts(sources(window)), itemText);
  ASSERT_GE(id, 30000u) << narrow(itemText) << " not in " << describe(soundFonts(sources(window)));
  sendCommand(window, id);
  // Opening loads the font; then the menu shows it.
  for (int i = 0; i < 100 && startsWith(statusText(window), L"●"); ++i) Sleep(100);
  EXPECT_EQ(waitForBox(L"システム状況", first.id, 0), nullptr);
  MenuItem menu = sources(window);
  EXPECT_TRUE(soundFonts(menu).state & MFS_CHECKED);
  for (const MenuItem& item : soundFonts(menu).items)
    EXPECT_EQ((item.state & MFS_CHECKED) != 0, item.id == id) << narrow(item.text);
  EXPECT_FALSE(startsWith(statusText(window), L"●"));
  std::vector<MenuItem> bar = menuBar(window);
  EXPECT_FALSE(findItem(bar, 2004)->state & MFS_GRAYED);  // the synthesizer can be recorded
  EXPECT_TRUE(findItem(bar, 2005)->state & MFS_GRAYED);   // no LAME configured

  // A note through the source reaches the sound output.
  const std::wstring capture = environment(L"ZELVO_AUDIO_CAPTURE");
  if (!capture.empty()) {
    Sleep(500);
    const size_t before = readBytes(capture).size();
    sendMidi(window, {0x90, 60, 110});
    Sleep(1500);
    sendMidi(window, {0x80, 60, 0});
    const std::string after = readBytes(capture);
    ASSERT_GT(after.size(), before + 4000) << "the output did not run";
    const size_t nonZero =
        std::count_if(after.begin() + static_cast<long>(before), after.end(), [](char c) { return c != 0; });
    EXPECT_GT(nonZero, (after.size() - before) / 10) << "only silence reached the output";
    std::printf("captured %zu bytes after the note, %zu of them not zero\n", after.size() - before, nonZero);
  }
  closeAndWait(first, window);
  EXPECT_NE(readBytes(file(L"zelvo.ini")).find(utf16le(L"#DV = >" + itemText + L"\r\n")), std::string::npos);

  // The next start opens it again by itself.
  Process second;
  window = startWindow(second, L"");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(narrow(waitForCaption(window, [](const std::wstring& c) { return c == L"Zelvo"; }, WAIT)), "Zelvo");
  menu = sources(window);
  EXPECT_TRUE(soundFonts(menu).state & MFS_CHECKED);
  EXPECT_FALSE(startsWith(statusText(window), L"●"));

  // A right click on "音源(&V)" closes the source and selects none.
  SendMessageW(window, WM_MENURBUTTONUP, 3, reinterpret_cast<LPARAM>(GetMenu(window)));
  menu = sources(window);
  EXPECT_FALSE(soundFonts(menu).state & MFS_CHECKED);
  EXPECT_TRUE(startsWith(statusText(window), L"●"));
  EXPECT_TRUE(findItem(menuBar(window), 2004)->state & MFS_GRAYED);
  closeAndWait(second, window);
}

TEST_F(SoundSourceTest, LetterNStartsWithoutTheSavedSource) {
  copyLibraries();
  const std::wstring fonts = fontFolder(L"one.sf2", "x");
  writeSettings(L"--------[USR]\r\n#SF=" + fonts + L"\r\n--------[SYS]\r\n#DV = >one\r\n");
  Process p;
  HWND window = startWindow(p, L"*n");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(narrow(waitForCaption(window, [](const std::wstring& c) { return c == L"Zelvo"; }, WAIT)), "Zelvo");
  // Nothing opened, so nothing failed either.
  EXPECT_EQ(waitForBox(L"システム状況", p.id, 0), nullptr);
  const MenuItem menu = sources(window);
  EXPECT_FALSE(soundFonts(menu).state & MFS_CHECKED);
  EXPECT_TRUE(startsWith(statusText(window), L"●"));
  closeAndWait(p, window);
}

TEST_F(SoundSourceTest, WaveExportThroughTheMenuRendersTheSong) {
  const std::wstring font = environment(L"ZELVO_SOUNDFONT");
  if (font.empty()) GTEST_SKIP() << "ZELVO_SOUNDFONT (a General MIDI .sf2) not given";
  copyLibraries();
  const std::wstring itemText = itemTextOf(font);
  // A LAME program (never started here) makes MP3 export available too.
  CreateDirectoryW(file(L"lame").c_str(), nullptr);
  ASSERT_TRUE(writeBytes(file(L"lame\\lame.exe"), "not run"));
  writeSettings(L"--------[USR]\r\n#SF=" + folderOf(font) + L"\r\n#LM=lame\r\n--------[SYS]\r\n#DV = >" + itemText +
                L"\r\n");
  std::wstring path = score(L"sing.zlv", "\xEF\xBB\xBF*LAME\"-b 128\"\r\nd4 r m2\r\n");
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(findItem(menuBar(window), 2004)->state & MFS_GRAYED);
  EXPECT_FALSE(findItem(menuBar(window), 2005)->state & MFS_GRAYED);
  sendCommand(window, 2004);
  HWND dialog = waitForBox(L"WAVEエクスポート", p.id, WAIT);
  ASSERT_NE(dialog, nullptr);
  // The panel tells the size to expect.
  HWND estimate = panelControl(dialog, 200);
  ASSERT_NE(estimate, nullptr);
  EXPECT_TRUE(startsWith(text(estimate), L"予想される出力ファイル容量： ")) << narrow(text(estimate));
  answerBox(dialog, IDOK);
  waitForBytes(file(L"sing.wav"), [](const std::string& bytes) { return bytes.size() >= 44; }, 200);
  // Wait for the export to finish: the window takes commands again.
  for (int i = 0; i < 200 && !IsWindowEnabled(window); ++i) Sleep(50);
  const std::string wave = readBytes(file(L"sing.wav"));
  ASSERT_GT(wave.size(), 44u);
  EXPECT_EQ(wave.substr(0, 4), "RIFF");
  EXPECT_EQ(wave.substr(8, 4), "WAVE");
  // Two seconds of song plus the set-up section, 192000 bytes a second.
  EXPECT_GT(wave.size(), 2 * 192000u);
  const size_t nonZero = std::count_if(wave.begin() + 44, wave.end(), [](char c) { return c != 0; });
  EXPECT_GT(nonZero, wave.size() / 10);
  EXPECT_EQ(waitForBox(L"システム状況", p.id, 0), nullptr);

  // The MP3 dialog shows the score's encoder options, kept because a LAME
  // program is configured.
  sendCommand(window, 2005);
  dialog = waitForBox(L"MP3エクスポート", p.id, WAIT);
  ASSERT_NE(dialog, nullptr);
  HWND options = panelControl(dialog, 400);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(narrow(text(options)), "-b 128");
  EXPECT_EQ(narrow(dialogFileName(dialog)), "sing.mp3");
  answerBox(dialog, IDCANCEL);
  closeAndWait(p, window);
}

}  // namespace
}  // namespace zelvo
