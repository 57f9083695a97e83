// Playback in the running program: every message of the song reaching a MIDI
// output device in order (a recorder the test puts in place of the
// program's midiOut calls, see driver_hook.cc), the transport keys and the
// seek bar, and a song through the SoundFont synthesizer reaching the sound
// output with its notes at their times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "driver.h"
#include "program_test.h"

namespace zelvo {
namespace {

using namespace driver;

struct Timed {
  double ms;
  uint32_t message;  // status | data1 << 8 | data2 << 16
};

// The channel messages of a Standard MIDI File with their times.
std::vector<Timed> readMidiFile(const std::string& bytes) {
  std::vector<Timed> out;
  if (bytes.size() < 22 || bytes.compare(0, 4, "MThd") != 0) return out;
  auto u8 = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
  const int division = u8(12) << 8 | u8(13);
  size_t at = 14 + 8;
  const size_t end = bytes.size();
  auto quantity = [&]() {
    uint32_t v = 0;
    while (at < end) {
      const uint8_t b = u8(at++);
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    return v;
  };
  double tempo = 500000, ms = 0;
  uint8_t running = 0;
  while (at < end) {
    ms += quantity() * tempo / division / 1000.0;
    uint8_t status = u8(at);
    if (status & 0x80)
      ++at;
    else
      status = running;
    if (status == 0xFF) {
      const uint8_t type = u8(at++);
      const uint32_t length = quantity();
      if (type == 0x51 && length == 3) tempo = u8(at) << 16 | u8(at + 1) << 8 | u8(at + 2);
      if (type == 0x2F) break;
      at += length;
    } else if (status == 0xF0 || status == 0xF7) {
      at += quantity();
    } else {
      running = status;
      const bool one = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0;
      uint32_t message = status | u8(at) << 8;
      if (!one) message |= u8(at + 1) << 16;
      at += one ? 1 : 2;
      out.push_back({ms, message});
    }
  }
  return out;
}

struct Recording {
  std::vector<Timed> shorts;
  std::vector<std::string> longs;
};

Recording readRecording(const std::string& text) {
  Recording r;
  std::istringstream in(text);
  std::string kind;
  long long micros = 0;
  while (in >> kind >> micros) {
    std::string rest;
    std::getline(in, rest);
    if (kind == "S")
      r.shorts.push_back({micros / 1000.0, static_cast<uint32_t>(std::stoul(rest, nullptr, 16))});
    else
      r.longs.push_back(rest.substr(rest.find_first_not_of(' ')));
  }
  return r;
}

std::string hex(uint32_t message) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", message);
  return text;
}

class PlaybackTest : public ProgramTest {
 protected:
  // The argument recorder stands in for LilyPond: it notes its arguments
  // beside itself and makes no PDF.
  void useRecorderAsLilyPond() {
    const std::wstring recorder = environment(L"ZELVO_ARG_RECORDER");
    ASSERT_FALSE(recorder.empty()) << "ZELVO_ARG_RECORDER names the argument recorder";
    CreateDirectoryW(file(L"LilyPond").c_str(), nullptr);
    CreateDirectoryW(file(L"LilyPond\\bin").c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(recorder.c_str(), file(L"LilyPond\\bin\\lilypond.exe").c_str(), FALSE));
    writeSettings(L"--------[USR]\r\n#LP=LilyPond\r\n");
  }

  // Opens the member window through its menu command; null when it does
  // not appear.
  static HWND openMemberWindow(const Process& p, HWND window) {
    sendCommand(window, 2013);
    for (int i = 0; i < 300; ++i, Sleep(50))
      for (HWND w : topLevelWindows(L"#32770", p.id))
        if (IsWindowVisible(w) && startsWith(text(w), L"メンバー情報")) return w;
    return nullptr;
  }

  // The song's messages as the program's own batch run writes them.
  std::vector<Timed> songMessages(const std::wstring& path) {
    Process batch = run(L"*e \"" + path + L"\"");
    EXPECT_EQ(batch.waitForExit(WAIT), 0);
    const std::wstring midi = path.substr(0, path.rfind(L'.')) + L".mid";
    std::vector<Timed> messages = readMidiFile(readBytes(midi));
    // The file closes with an all-sound-off per member that playback does
    // not send: the song ends before it.
    while (!messages.empty() && (messages.back().message & 0xFFFFF0) == 0x0078B0) messages.pop_back();
    return messages;
  }

  // Starts the program with the recorder as its only MIDI output device.
  HWND startRecorded(Process& p, const std::wstring& arguments) {
    hook_ = hookAllThreads();
    EXPECT_NE(hook_, nullptr);
    SetEnvironmentVariableW(L"ZELVO_MIDI_RECORD", file(L"record.txt").c_str());
    HWND window = startWindow(p, arguments);
    SetEnvironmentVariableW(L"ZELVO_MIDI_RECORD", nullptr);
    return window;
  }

  void TearDown() override {
    if (hook_) UnhookWindowsHookEx(hook_);
    ProgramTest::TearDown();
  }

  static std::wstring statusText(HWND window) {
    const MenuItem* status = findItem(menuBar(window), 2021);
    return status ? status->text : L"";
  }
  static bool playingMark(HWND window) { return startsWith(statusText(window), L"♪"); }
  static HWND seekBar(HWND window) { return FindWindowExW(window, nullptr, L"CN_seek", nullptr); }
  static int seekPosition(HWND window) { return static_cast<int>(SendMessageW(seekBar(window), SBM_GETPOS, 0, 0)); }
  static void key(HWND window, UINT vk) {
    PostMessageW(window, WM_KEYDOWN, vk, 1);
    PostMessageW(window, WM_KEYUP, vk, 0xC0000001);
    Sleep(300);
  }

  HHOOK hook_ = nullptr;
};

// Lateness of each recorded message against its due time in the song,
// taking the earliest message as on time. Prints median, p99 and maximum.
void printLateness(const std::vector<Timed>& song, const std::vector<Timed>& recorded, const char* what) {
  const size_t n = std::min(song.size(), recorded.size());
  if (n == 0) return;
  std::vector<double> offsets(n);
  for (size_t i = 0; i < n; ++i) offsets[i] = recorded[i].ms - song[i].ms;
  const double first = *std::min_element(offsets.begin(), offsets.end());
  for (double& o : offsets) o -= first;
  std::sort(offsets.begin(), offsets.end());
  std::printf("%s: %zu messages, lateness median %.2f ms, p99 %.2f ms, max %.2f ms\n", what, n, offsets[n / 2],
              offsets[std::min(n - 1, n * 99 / 100)], offsets.back());
}

TEST_F(PlaybackTest, EveryMessageOfTheSongReachesTheDeviceInOrder) {
  const std::wstring path = score(L"chords.zlv", "\xEF\xBB\xBF{ [d m s]8 [r f l]8 }4\r\n");
  const std::vector<Timed> song = songMessages(path);
  ASSERT_GT(song.size(), 20u);
  Process p;
  HWND window = startRecorded(p, L"*p \"" + path + L"\"");
  ASSERT_NE(window, nullptr);
  // The recorder became the source by itself: the first listed device.
  EXPECT_EQ(narrow(menuBar(window).at(3).items.at(0).text), "Zelvo Recorder");
  const double length = song.back().ms - song.front().ms;
  Sleep(static_cast<DWORD>(length) + 1500);
  EXPECT_FALSE(playingMark(window));  // stopped at the end
  closeAndWait(p, window);
  const Recording r = readRecording(readBytes(file(L"record.txt")));
  ASSERT_FALSE(r.longs.empty()) << "nothing recorded";
  EXPECT_EQ(r.longs.front(), "F0 41 10 42 12 40 00 7F 00 41 F7 ");
  ASSERT_GE(r.shorts.size(), song.size());
  for (size_t i = 0; i < song.size(); ++i)
    ASSERT_EQ(hex(r.shorts[i].message), hex(song[i].message)) << "message " << i;
  // After the song only the channel resets of the stop.
  for (size_t i = song.size(); i < r.shorts.size(); ++i)
    EXPECT_EQ(r.shorts[i].message & 0xF0, 0xB0u) << hex(r.shorts[i].message);
  // Their times follow the song's (generously: Wine's timer under load).
  std::vector<Timed> played(r.shorts.begin(), r.shorts.begin() + static_cast<long>(song.size()));
  const double span = played.back().ms - played.front().ms;
  EXPECT_NEAR(span, length, 250.0);
  printLateness(song, played, "short song");
}

// A measurement run, not a check: set ZELVO_PLAYBACK_MEASURE to play a dense
// 60-second song through the real timer and print the lateness figures.
TEST_F(PlaybackTest, DenseSongTiming) {
  if (environment(L"ZELVO_PLAYBACK_MEASURE").empty()) GTEST_SKIP() << "set ZELVO_PLAYBACK_MEASURE to measure";
  const std::wstring path =
      score(L"dense.zlv", "\xEF\xBB\xBF{ [d m s c]32 [r f l d]32 [m s c r]32 [f l d m]32 }250\r\n");
  const std::vector<Timed> song = songMessages(path);
  Process p;
  HWND window = startRecorded(p, L"*p \"" + path + L"\"");
  ASSERT_NE(window, nullptr);
  Sleep(static_cast<DWORD>(song.back().ms - song.front().ms) + 2000);
  closeAndWait(p, window);
  const Recording r = readRecording(readBytes(file(L"record.txt")));
  ASSERT_GE(r.shorts.size(), song.size());
  for (size_t i = 0; i < song.size(); ++i) ASSERT_EQ(hex(r.shorts[i].message), hex(song[i].message)) << i;
  printLateness(song, std::vector<Timed>(r.shorts.begin(), r.shorts.begin() + static_cast<long>(song.size())),
                "dense 60 s song");
}

// The score monitor follows the playing song with its cursor and the
// keyboard lights the sounding keys: the picture of both while playing.
TEST_F(PlaybackTest, MonitorAndKeyboardFollowThePlayingSong) {
  const std::wstring path = score(L"follow.zlv", "\xEF\xBB\xBF{ d4 r m f }8\r\n");
  Process p;
  HWND window = startRecorded(p, L"*s \"" + path + L"\"");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(loaded(waitForCaption(window, loaded, WAIT)));
  HWND monitor = waitForWindow(L"CN_scor", p.id, WAIT);
  ASSERT_NE(monitor, nullptr);
  SetForegroundWindow(window);
  key(window, VK_SPACE);
  EXPECT_TRUE(playingMark(window));
  Sleep(1500);
  const int position = seekPosition(window);
  EXPECT_GT(position, 200);
  const std::wstring shot = environment(L"ZELVO_SHOT");
  if (!shot.empty()) {
    saveWindowImage(monitor, shot.substr(0, shot.rfind(L'.')) + L"-monitor-playing.png");
    saveWindowImage(window, shot.substr(0, shot.rfind(L'.')) + L"-playing.png");
  }
  key(window, VK_SPACE);
  EXPECT_FALSE(playingMark(window));
  closeAndWait(p, window);
}

TEST_F(PlaybackTest, TransportKeysAndSeekBar) {
  const std::wstring path = score(L"long.zlv", "\xEF\xBB\xBF{ d4 r m f }8\r\n");
  Process p;
  HWND window = startRecorded(p, L"\"" + path + L"\"");
  ASSERT_NE(window, nullptr);
  waitForCaption(window, loaded, WAIT);
  SetForegroundWindow(window);
  int low = 0, high = 0;
  GetScrollRange(seekBar(window), SB_CTL, &low, &high);
  ASSERT_GT(high, 1000);  // about 15 s in 4 ms steps
  EXPECT_EQ(seekPosition(window), 0);

  // Space plays, and the thumb follows.
  key(window, VK_SPACE);
  EXPECT_TRUE(playingMark(window));
  Sleep(1200);
  const int moved = seekPosition(window);
  EXPECT_GT(moved, 150);
  key(window, VK_SPACE);
  EXPECT_FALSE(playingMark(window));
  const int stopped = seekPosition(window);
  Sleep(400);
  EXPECT_EQ(seekPosition(window), stopped);

  // Right and Left step by one pixel of the track; while the key is down
  // the label above the thumb tells the position.
  PostMessageW(window, WM_KEYDOWN, VK_RIGHT, 1);
  Sleep(300);
  const std::wstring shot = environment(L"ZELVO_SHOT");
  if (!shot.empty()) saveWindowImage(window, shot.substr(0, shot.rfind(L'.')) + L"-seeking.png");
  PostMessageW(window, WM_KEYUP, VK_RIGHT, 0xC0000001);
  Sleep(300);
  const int right = seekPosition(window);
  EXPECT_GT(right, stopped);
  EXPECT_LT(right, stopped + 60);
  key(window, VK_LEFT);
  const int left = seekPosition(window);
  EXPECT_LT(left, right);
  EXPECT_NEAR(left, stopped, 12);  // the thumb moves by whole pixels while playing
  // The seek bar's arrow: 16 pixels (no marks in this song).
  SendMessageW(window, WM_HSCROLL, SB_LINERIGHT, reinterpret_cast<LPARAM>(seekBar(window)));
  SendMessageW(window, WM_HSCROLL, SB_ENDSCROLL, reinterpret_cast<LPARAM>(seekBar(window)));
  EXPECT_GT(seekPosition(window), left + 8 * (right - left));
  EXPECT_FALSE(playingMark(window));

  // Enter goes to the end, Backspace back to the start.
  key(window, VK_RETURN);
  EXPECT_EQ(seekPosition(window), high);
  key(window, VK_BACK);
  EXPECT_EQ(seekPosition(window), 0);

  // A click in the display area plays; a right click stops.
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 90));
  PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(300, 90));
  Sleep(500);
  EXPECT_TRUE(playingMark(window));
  // Stepping while playing resumes after the key is released.
  key(window, VK_RIGHT);
  EXPECT_TRUE(playingMark(window));
  PostMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(300, 90));
  Sleep(500);
  EXPECT_FALSE(playingMark(window));
  closeAndWait(p, window);

  // Each stop silenced the channel: its resets follow the notes.
  const Recording r = readRecording(readBytes(file(L"record.txt")));
  const size_t resets = std::count_if(r.shorts.begin(), r.shorts.end(), [](const Timed& t) { return t.message == 0x007BB0; });
  EXPECT_GE(resets, 3u);  // Space, the step while playing, the right click
}

// The member window hands its arrow keys to the main window's seeking. When
// it loses activation while such a seek is under way, the key-up never comes:
// the seek ends there, playback is not resumed, the playing mark goes, and
// Space plays again.
TEST_F(PlaybackTest, MemberWindowDeactivatedEndsItsSeek) {
  const std::wstring path = score(L"long.zlv", "\xEF\xBB\xBF{ d4 r m f }8\r\n");
  Process p;
  HWND window = startRecorded(p, L"\"" + path + L"\"");
  ASSERT_NE(window, nullptr);
  waitForCaption(window, loaded, WAIT);
  const std::wstring idle = statusText(window);
  ASSERT_FALSE(startsWith(idle, L"♪"));
  ASSERT_FALSE(startsWith(idle, L"●"));
  HWND members = openMemberWindow(p, window);
  ASSERT_NE(members, nullptr);

  SetForegroundWindow(window);
  key(window, VK_SPACE);
  ASSERT_TRUE(playingMark(window));
  SetForegroundWindow(members);
  Sleep(300);
  ASSERT_EQ(GetForegroundWindow(), members);
  ASSERT_TRUE(playingMark(window));

  // Right held down in the member window: playback waits for the key-up.
  PostMessageW(members, WM_KEYDOWN, VK_RIGHT, 1);
  Sleep(300);
  EXPECT_TRUE(playingMark(window)) << "the seek keeps the mark while it lasts";
  const int held = seekPosition(window);
  Sleep(400);
  EXPECT_EQ(seekPosition(window), held);

  // Another window becomes active before the key comes up.
  SetForegroundWindow(window);
  Sleep(300);
  EXPECT_EQ(statusText(window), idle);
  const std::wstring shot = environment(L"ZELVO_SHOT");
  if (!shot.empty()) {
    saveWindowImage(window, shot.substr(0, shot.rfind(L'.')) + L"-seek-ended.png");
    saveWindowImage(members, shot.substr(0, shot.rfind(L'.')) + L"-seek-ended-members.png");
  }
  Sleep(400);
  EXPECT_EQ(seekPosition(window), held) << "no resume after the seek ended";

  // The late key-up changes nothing; Space is a transport key again.
  PostMessageW(members, WM_KEYUP, VK_RIGHT, 0xC0000001);
  Sleep(300);
  EXPECT_EQ(statusText(window), idle);
  key(window, VK_SPACE);
  EXPECT_TRUE(playingMark(window));
  Sleep(600);
  EXPECT_GT(seekPosition(window), held);
  closeAndWait(p, window);
}

// A printed score made while the song plays: the song stops, the tool
// windows hide and the caption shows the source's size while LilyPond (here
// the argument recorder, taking a second and a half and making no PDF) runs;
// afterwards the windows come back, the song goes on from where it was and
// the missing PDF is reported.
TEST_F(PlaybackTest, PrintedScoreExportPausesPlaybackAndHidesTheToolWindows) {
  ASSERT_NO_FATAL_FAILURE(useRecorderAsLilyPond());
  const std::wstring path = score(L"long.zlv", "\xEF\xBB\xBF{ d4 r m f }8\r\n");
  Process p;
  SetEnvironmentVariableW(L"ZELVO_RECORDER_WAIT_MS", L"1500");
  HWND window = startRecorded(p, L"\"" + path + L"\"");
  SetEnvironmentVariableW(L"ZELVO_RECORDER_WAIT_MS", nullptr);
  ASSERT_NE(window, nullptr);
  waitForCaption(window, loaded, WAIT);
  HWND members = openMemberWindow(p, window);
  ASSERT_NE(members, nullptr);
  SetForegroundWindow(window);
  key(window, VK_SPACE);
  ASSERT_TRUE(playingMark(window));

  Sleep(400);
  const int before = seekPosition(window);
  const DWORD started = GetTickCount();
  sendCommand(window, 2006);
  HWND dialog = waitForBox(L"PDFエクスポート", p.id, WAIT);
  ASSERT_NE(dialog, nullptr);
  answerBox(dialog, IDOK);
  // The window's thread is blocked meanwhile: only what needs no message to
  // it can be asked (the caption as the system keeps it, visibility).
  std::wstring waiting;
  for (int i = 0; i < 200 && !startsWith(waiting, L"Zelvo : 楽譜生成中... ♪ → "); ++i, Sleep(20)) {
    wchar_t caption[256] = {};
    GetWindowTextW(window, caption, 256);
    waiting = caption;
  }
  ASSERT_TRUE(startsWith(waiting, L"Zelvo : 楽譜生成中... ♪ → ")) << narrow(waiting);
  EXPECT_FALSE(IsWindowVisible(members)) << "tool windows hide while LilyPond runs";

  HWND box = waitForBox(L"システム状況", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(startsWith(boxText(box), L"楽譜出力に失敗しました (00'")) << narrow(boxText(box));
  EXPECT_TRUE(IsWindowVisible(members)) << "tool windows are shown again";
  EXPECT_TRUE(playingMark(window)) << "the song goes on";
  const int after = seekPosition(window);
  const int elapsed = static_cast<int>(GetTickCount() - started);
  EXPECT_GE(after, before) << "from where it stopped";
  // Played through, it would be a step further every 4 ms.
  EXPECT_LT(after, before + (elapsed - 1000) / 4) << "the song waited for LilyPond";
  const std::string arguments = readBytes(file(L"LilyPond\\bin\\lilypond.exe.args"));
  EXPECT_EQ(arguments.rfind("-l\nNONE\nzelvo_", 0), 0u) << arguments;
  EXPECT_TRUE(arguments.size() > 4 && arguments.compare(arguments.size() - 4, 4, ".ly\n") == 0) << arguments;
  answerBox(box, IDOK);
  EXPECT_FALSE(exists(file(L"long.pdf")));
  closeAndWait(p, window);
}

// The instrument audition would sound over the wait: making a printed score
// closes it for good.
TEST_F(PlaybackTest, PrintedScoreExportClosesTheAudition) {
  ASSERT_NO_FATAL_FAILURE(useRecorderAsLilyPond());
  const std::wstring path = score(L"short.zlv", "\xEF\xBB\xBF" "d4 r m f\r\n");
  Process p;
  HWND window = startRecorded(p, L"\"" + path + L"\"");
  ASSERT_NE(window, nullptr);
  waitForCaption(window, loaded, WAIT);
  sendCommand(window, 2016);
  HWND audition = nullptr;
  for (int i = 0; i < 300 && !audition; ++i, Sleep(50))
    for (HWND w : topLevelWindows(L"#32770", p.id))
      if (IsWindowVisible(w) && startsWith(text(w), L"楽器の試聴")) audition = w;
  ASSERT_NE(audition, nullptr);

  sendCommand(window, 2006);
  HWND dialog = waitForBox(L"PDFエクスポート", p.id, WAIT);
  ASSERT_NE(dialog, nullptr);
  answerBox(dialog, IDOK);
  HWND box = waitForBox(L"システム状況", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(startsWith(boxText(box), L"楽譜出力に失敗しました")) << narrow(boxText(box));
  EXPECT_FALSE(IsWindow(audition) && IsWindowVisible(audition)) << "the audition is closed";
  answerBox(box, IDOK);
  Sleep(300);
  EXPECT_FALSE(findItem(menuBar(window), 2016)->state & MFS_CHECKED);
  closeAndWait(p, window);
}

TEST_F(PlaybackTest, SoundFontSongReachesTheOutputOnTime) {
  const std::wstring font = environment(L"ZELVO_SOUNDFONT");
  const std::wstring capture = environment(L"ZELVO_AUDIO_CAPTURE");
  if (font.empty() || capture.empty()) GTEST_SKIP() << "needs ZELVO_SOUNDFONT and ZELVO_AUDIO_CAPTURE";
  const std::wstring folder = font.substr(0, font.find_last_of(L'\\') + 1);
  const std::wstring name = font.substr(folder.size(), font.rfind(L'.') - folder.size());
  for (const wchar_t* dll : {L"bass.dll", L"bassmidi.dll", L"bassenc.dll"})
    ASSERT_TRUE(CopyFileW((source_.substr(0, source_.find_last_of(L'\\') + 1) + dll).c_str(), file(dll).c_str(), FALSE));
  writeSettings(L"--------[USR]\r\n#SF=" + folder + L"\r\n--------[SYS]\r\n#DV = >" + name + L"\r\n");
  // A note, a rest of a half, the note again: 1.44 s from onset to onset.
  const std::wstring path = score(L"gap.zlv", "\xEF\xBB\xBF" "d4 _2 d4\r\n");
  Process p;
  HWND window = startWith(p, path);
  ASSERT_NE(window, nullptr);
  Sleep(1000);
  const size_t before = readBytes(capture).size();
  const DWORD began = GetTickCount();
  key(window, VK_SPACE);
  Sleep(3500);
  const std::string audio = readBytes(capture);
  const double wallSeconds = (GetTickCount() - began) / 1000.0;
  closeAndWait(p, window);
  ASSERT_GT(audio.size(), before + 48000 * 4);
  // Loudness per 10 ms of 48 kHz stereo 16-bit frames.
  std::vector<double> level;
  for (size_t at = before & ~size_t{3}; at + 1920 <= audio.size(); at += 1920) {
    double sum = 0;
    for (size_t i = at; i < at + 1920; i += 2) {
      const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(audio[i]) | static_cast<uint8_t>(audio[i + 1]) << 8);
      sum += std::abs(v);
    }
    level.push_back(sum / 960);
  }
  const double peak = *std::max_element(level.begin(), level.end());
  ASSERT_GT(peak, 200.0) << "only silence reached the output";
  // The onsets: where the level rises above a tenth of the peak after
  // having been below a hundredth of it.
  std::vector<size_t> onsets;
  bool quiet = true;
  for (size_t i = 0; i < level.size(); ++i) {
    if (quiet && level[i] > peak / 10) {
      onsets.push_back(i);
      quiet = false;
    } else if (level[i] < peak / 100) {
      quiet = true;
    }
  }
  ASSERT_GE(onsets.size(), 2u);
  // The null device under the capture takes frames as fast as they come, so
  // the file runs ahead of the clock: the gap is compared at the capture's
  // own pace.
  const double pace = (audio.size() - before) / 192000.0 / wallSeconds;
  const double gap = (onsets[1] - onsets[0]) * 10.0 / pace;
  std::printf("captured %.2f s in %.2f s; onsets %zu, first two %.0f ms apart at that pace\n",
              (audio.size() - before) / 192000.0, wallSeconds, onsets.size(), gap);
  EXPECT_NEAR(gap, 1440.0, 1440.0 * 0.3);
}

}  // namespace
}  // namespace zelvo

namespace zelvo {
namespace {

class StatusLineTest : public PlaybackTest {};

// The status line shows the marks as playback passes them; a stop mark
// halts playback, Space goes on after it, the end shows the last mark.
TEST_F(StatusLineTest, MarksShowAndAStopMarkHalts) {
  const std::wstring path = score(L"marks.zlv",
                                  "\xEF\xBB\xBF*TEXT\"はじめ\"\r\nd4 r m\r\n*STOP\"止まる\"\r\nf4 s\r\n*MARK\"おわり\"\r\nl4\r\n");
  Process p;
  HWND window = startRecorded(p, L"*p \"" + path + L"\"");
  ASSERT_NE(window, nullptr);
  HWND status = FindWindowExW(window, nullptr, L"Static", nullptr);
  ASSERT_NE(status, nullptr);
  Sleep(700);
  EXPECT_NE(text(status).find(L"はじめ"), std::wstring::npos) << narrow(text(status));
  EXPECT_TRUE(playingMark(window));
  Sleep(1500);  // three quarters at 125 bpm end at 1.44 s
  EXPECT_NE(text(status).find(L"止まる"), std::wstring::npos) << narrow(text(status));
  EXPECT_FALSE(playingMark(window));
  const int halted = seekPosition(window);
  EXPECT_NEAR(halted, 360, 5);  // 1.44 s in 4 ms steps
  const std::wstring shot = environment(L"ZELVO_SHOT");
  if (!shot.empty()) saveWindowImage(window, shot.substr(0, shot.rfind(L'.')) + L"-stop-mark.png");
  key(window, VK_SPACE);
  Sleep(1700);
  EXPECT_NE(text(status).find(L"おわり"), std::wstring::npos) << narrow(text(status));
  EXPECT_FALSE(playingMark(window));
  // Backspace: the start, and the title again (none here: empty).
  key(window, VK_BACK);
  EXPECT_EQ(seekPosition(window), 0);
  EXPECT_EQ(text(status), L"");
  closeAndWait(p, window);
}

}  // namespace
}  // namespace zelvo

namespace zelvo {
namespace {

class AlbumPlayTest : public PlaybackTest {
 protected:
  // Not under the temporary folder: scores there never enter the history.
  std::wstring newFolder() override {
    wchar_t name[64];
    swprintf(name, 64, L"C:\\zelvo-album-%lu-%llu", GetCurrentProcessId(), GetTickCount64());
    return CreateDirectoryW(name, nullptr) ? name : L"";
  }
  static bool captionStarts(HWND window, const wchar_t* name) {
    static std::wstring wanted;
    wanted = std::wstring(name) + L" → ";
    // "name → " alone is the caption while loading.
    const std::wstring caption = waitForCaption(
        window, [](const std::wstring& c) { return startsWith(c, wanted) && c.size() > wanted.size(); }, WAIT);
    return startsWith(caption, wanted);
  }
};

// Album order: Enter while playing goes to the next album song, which
// plays; an entry whose file is gone asks about the broken link and
// playback stops.
TEST_F(AlbumPlayTest, EnterPlaysTheNextAlbumSongAndAMissingOneStops) {
  score(L"one.zlv", "\xEF\xBB\xBF{ d4 r m f }4\r\n");
  score(L"two.zlv", "\xEF\xBB\xBF{ s4 l c d }4\r\n");
  ASSERT_TRUE(writeBytes(file(L"zelvo.log"),
                         "\xFF\xFE" + utf16le(L"*Set\r\n\t>one.zlv\r\n\t>two.zlv\r\n\t>gone.zlv\r\n*\r\n")));
  Process p;
  HWND window = startRecorded(p, L"");
  ASSERT_NE(window, nullptr);
  const std::vector<MenuItem> bar = menuBar(window);
  const MenuItem& album = bar.at(2).items.at(0);
  ASSERT_EQ(album.items.size(), 3u);
  sendCommand(window, 2011);  // アルバム登録順
  sendCommand(window, album.items[0].id);
  ASSERT_TRUE(captionStarts(window, L"one.zlv"));
  Sleep(300);
  // Choosing an entry plays it when the settings say so (the default).
  if (!playingMark(window)) key(window, VK_SPACE);
  EXPECT_TRUE(playingMark(window));
  key(window, VK_RETURN);
  ASSERT_TRUE(captionStarts(window, L"two.zlv"));
  Sleep(500);
  EXPECT_TRUE(playingMark(window));
  EXPECT_GT(seekPosition(window), 0);
  key(window, VK_RETURN);
  HWND box = waitForBox(L"履歴除去の確認", p.id, WAIT);
  ASSERT_NE(box, nullptr);
  answerBox(box, IDCANCEL);
  Sleep(300);
  EXPECT_FALSE(playingMark(window));
  EXPECT_TRUE(startsWith(text(window), L"two.zlv → "));
  closeAndWait(p, window);
}

}  // namespace
}  // namespace zelvo

namespace zelvo {
namespace {

class PlaybackPathsTest : public PlaybackTest {};

// *pq: plays the score and closes the program at its end.
TEST_F(PlaybackPathsTest, PlayAndQuitFromTheCommandLine) {
  const std::wstring path = score(L"short.zlv", "\xEF\xBB\xBF" "d8 r m\r\n");
  Process p;
  // The song is short: the program may have played it and quit before its
  // window is seen, so only its end and what it sent are checked.
  startRecorded(p, L"*pq \"" + path + L"\"");
  EXPECT_EQ(p.waitForExit(WAIT), 0);
  const Recording r = readRecording(readBytes(file(L"record.txt")));
  const size_t notes = std::count_if(r.shorts.begin(), r.shorts.end(),
                                     [](const Timed& t) { return (t.message & 0xF0) == 0x90 && (t.message >> 16); });
  EXPECT_EQ(notes, 3u);
}

// An input device of the import menu plays the selected source while
// checked, and is opened again at the next start.
TEST_F(PlaybackPathsTest, MidiInputPlaysTheSourceAndIsRemembered) {
  Process p;
  HWND window = startRecorded(p, L"");
  ASSERT_NE(window, nullptr);
  auto importMenu = [&] { return menuBar(window).at(0).items.at(4); };
  MenuItem imports = importMenu();
  ASSERT_EQ(imports.items.size(), 1u);
  EXPECT_EQ(narrow(imports.items[0].text), "Zelvo Keyboard");
  EXPECT_EQ(imports.items[0].id, 10000u);
  EXPECT_FALSE(imports.items[0].state & MFS_CHECKED);
  playIntoInput(window, 0x403C90);  // closed: nothing
  sendCommand(window, 10000);
  EXPECT_TRUE(importMenu().items[0].state & MFS_CHECKED);
  playIntoInput(window, 0x403E91);
  playIntoInput(window, 0x003E81);
  closeAndWait(p, window);
  Recording r = readRecording(readBytes(file(L"record.txt")));
  std::vector<std::string> heard;
  for (const Timed& t : r.shorts) heard.push_back(hex(t.message));
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "403C90"), 0);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "403E91"), 1);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "003E81"), 1);
  EXPECT_NE(readBytes(file(L"zelvo.ini")).find(utf16le(L"Zelvo Keyboard")), std::string::npos);

  Process again;
  window = startRecorded(again, L"");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(importMenu().items[0].state & MFS_CHECKED);
  playIntoInput(window, 0x7F4099);
  closeAndWait(again, window);
  r = readRecording(readBytes(file(L"record.txt")));
  heard.clear();
  for (const Timed& t : r.shorts) heard.push_back(hex(t.message));
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "7F4099"), 1);
}

// While an audition window is open, input plays its channel whatever
// channel it comes on: the instrument audition's 1, the drum audition's 10.
TEST_F(PlaybackPathsTest, MidiInputPlaysTheOpenAuditionsChannel) {
  Process p;
  HWND window = startRecorded(p, L"");
  ASSERT_NE(window, nullptr);
  sendCommand(window, 10000);
  struct Case {
    UINT command;
    uint32_t played, heard;
  };
  const Case cases[] = {{2016, 0x403C95, 0x403C90}, {2017, 0x7F249B, 0x7F2499}, {2017, 0x00248E, 0x002489}};
  for (const Case& c : cases) {
    sendCommand(window, c.command);
    ASSERT_NE(waitForOwnedDialog(window, WAIT), nullptr) << c.command;
    Sleep(200);
    playIntoInput(window, c.played);
    sendCommand(window, c.command);  // closes it again
    for (int i = 0; i < 40 && waitForOwnedDialog(window, 0); ++i) Sleep(50);
  }
  playIntoInput(window, 0x403C95);  // no audition: its own channel
  closeAndWait(p, window);
  const Recording r = readRecording(readBytes(file(L"record.txt")));
  std::vector<std::string> heard;
  for (const Timed& t : r.shorts) heard.push_back(hex(t.message));
  for (const Case& c : cases) {
    EXPECT_EQ(std::count(heard.begin(), heard.end(), hex(c.heard)), 1) << hex(c.played);
  }
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "403C95"), 1);
}

// *WAVE: the cued file plays from its cue (the device here is silent, so
// whatever reaches the sound output is the file).
TEST_F(PlaybackPathsTest, MediaCuePlaysTheWaveFile) {
  const std::wstring capture = environment(L"ZELVO_AUDIO_CAPTURE");
  if (capture.empty()) GTEST_SKIP() << "needs ZELVO_AUDIO_CAPTURE";
  // One second of a 440 Hz tone, 22050 Hz mono 16-bit.
  std::string wave = "RIFF....WAVEfmt ";
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wave += static_cast<char>(v >> (8 * i)); };
  auto u16 = [&](uint16_t v) { wave += static_cast<char>(v & 0xFF), wave += static_cast<char>(v >> 8); };
  u32(16), u16(1), u16(1), u32(22050), u32(44100), u16(2), u16(16);
  wave += "data";
  u32(44100);
  for (int i = 0; i < 22050; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 2 * 3.14159265 * 440 / 22050))));
  const uint32_t riff = static_cast<uint32_t>(wave.size() - 8);
  for (int i = 0; i < 4; ++i) wave[4 + i] = static_cast<char>(riff >> (8 * i));
  ASSERT_TRUE(writeBytes(file(L"tone.wav"), wave));
  const std::wstring path = score(L"cue.zlv", "\xEF\xBB\xBF*WAVE\"tone.wav\"\r\nd4 r m f\r\n");
  Process p;
  HWND window = startRecorded(p, L"\"" + path + L"\"");
  ASSERT_NE(window, nullptr);
  waitForCaption(window, loaded, WAIT);
  Sleep(500);
  const size_t before = readBytes(capture).size();
  key(window, VK_SPACE);
  Sleep(1200);
  const std::string audio = readBytes(capture);
  closeAndWait(p, window);
  // A new player opening the output starts the capture file afresh.
  const size_t from = audio.size() < before ? 0 : before;
  ASSERT_GT(audio.size(), from);
  const size_t loud = std::count_if(audio.begin() + static_cast<long>(from), audio.end(), [](char c) { return c != 0; });
  std::printf("media: %zu bytes after the cue, %zu not zero\n", audio.size() - from, loud);
  EXPECT_GT(loud, (audio.size() - from) / 10);
}

}  // namespace
}  // namespace zelvo

namespace zelvo {
namespace {

// Choosing another source while playing stops playback and closes the
// device; Space then plays through the new source.
TEST_F(PlaybackPathsTest, SwitchingTheSourceWhilePlaying) {
  const std::wstring font = environment(L"ZELVO_SOUNDFONT");
  const std::wstring capture = environment(L"ZELVO_AUDIO_CAPTURE");
  if (font.empty() || capture.empty()) GTEST_SKIP() << "needs ZELVO_SOUNDFONT and ZELVO_AUDIO_CAPTURE";
  for (const wchar_t* dll : {L"bass.dll", L"bassmidi.dll", L"bassenc.dll"})
    ASSERT_TRUE(CopyFileW((source_.substr(0, source_.find_last_of(L'\\') + 1) + dll).c_str(), file(dll).c_str(), FALSE));
  writeSettings(L"--------[USR]\r\n#SF=" + font.substr(0, font.find_last_of(L'\\') + 1) + L"\r\n");
  const std::wstring path = score(L"switch.zlv", "\xEF\xBB\xBF{ d4 r m f }4\r\n");
  Process p;
  HWND window = startRecorded(p, L"*p \"" + path + L"\"");
  ASSERT_NE(window, nullptr);
  Sleep(800);
  ASSERT_TRUE(playingMark(window));
  // The recorder is the first device; the font sits in the Soundfont popup.
  sendCommand(window, 30000);
  for (int i = 0; i < 100 && !exists(file(L"record.txt")); ++i) Sleep(50);
  EXPECT_TRUE(exists(file(L"record.txt")));  // the device was closed
  Sleep(1500);  // the font loads
  EXPECT_FALSE(playingMark(window));
  const int halted = seekPosition(window);
  EXPECT_GT(halted, 100);
  const size_t before = readBytes(capture).size();
  key(window, VK_SPACE);
  Sleep(800);
  EXPECT_TRUE(playingMark(window));
  EXPECT_GT(seekPosition(window), halted);
  const std::string audio = readBytes(capture);
  closeAndWait(p, window);
  ASSERT_GT(audio.size(), before);
  const size_t loud = std::count_if(audio.begin() + static_cast<long>(before), audio.end(), [](char c) { return c != 0; });
  EXPECT_GT(loud, (audio.size() - before) / 10);
  const Recording r = readRecording(readBytes(file(L"record.txt")));
  EXPECT_GE(std::count_if(r.shorts.begin(), r.shorts.end(), [](const Timed& t) { return (t.message & 0xF0) == 0x90; }),
            2);
}

}  // namespace
}  // namespace zelvo
