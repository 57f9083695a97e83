/*
 * Drives loadScore against an in-memory platform and a UI that captures message boxes. The tests
 * check the order of the load callbacks, the text each failure shows, and that reloading keeps
 * silencing while opening afresh resets it. They also check that a long run of failing scores
 * leaves no state behind that changes how a good score compiles.
 */
#include "export/load.h"

#include <gtest/gtest.h>

#include "export/lilypond_writer.h"
#include "export/midi_file.h"
#include "model/dump.h"
#include "base/text.h"
#include "support/capture_ui.h"
#include "support/memory_platform.h"

namespace zelvo {
namespace {

using testing::CaptureUi;
using testing::MemoryPlatform;

// Records each callback as a string, and keeps the token count seen at tokensReady, because the
// token list is already freed when loadScore returns.
class RecordingUi : public LoadUi {
 public:
  std::vector<std::string> calls;
  size_t tokenCount = 0;
  void beforeLoad(bool reload) override { calls.push_back(reload ? "before reload" : "before"); }
  void tokensReady(const Song& song) override {
    calls.push_back("tokens");
    tokenCount = song.tokenCount;
  }
  void afterLoad(bool reload, bool ok) override { calls.push_back(ok ? "after ok" : "after failed"); }
};

// One Reporter is bound to the memory platform and the capture UI, so every message box a load
// shows ends up in ui.boxes.
struct Fixture {
  MemoryPlatform platform;
  CaptureUi ui;
  Reporter reporter{platform, ui};
  Song song;
  RecordingUi loadUi;
  int load(const std::u16string& path, bool reload = false) {
    return loadScore(song, reporter, platform, path, reload, &loadUi);
  }
};

TEST(LoadScore, SuccessRunsEveryStageAndFreesScratch) {
  Fixture f;
  // The score starts with the UTF-8 byte order mark, so decoding past the mark is part of this
  // case.
  f.platform.files[u"/a.zlv"] = "\xEF\xBB\xBF[d m s] {d}2";
  EXPECT_EQ(f.load(u"/a.zlv"), LOAD_OK);
  EXPECT_EQ(f.loadUi.calls, (std::vector<std::string>{"before", "tokens", "after ok"}));
  EXPECT_EQ(f.loadUi.tokenCount, 8u);
  // Both the token list and the scratch arena are empty after success, since scratch is freed once
  // the compile ends.
  EXPECT_EQ(f.song.tokenList, nullptr);
  EXPECT_EQ(f.song.scratchArena().bytesAllocated(), 0u);
  EXPECT_TRUE(f.ui.boxes.empty());
}

TEST(LoadScore, EmptyPathLoadsNothingSilently) {
  Fixture f;
  EXPECT_EQ(f.load(u""), LOAD_NOTHING);
  EXPECT_TRUE(f.ui.boxes.empty());
  // An empty path returns before beforeLoad, so the UI receives no calls at all.
  EXPECT_TRUE(f.loadUi.calls.empty());
}

TEST(LoadScore, MissingFileNamesThePath) {
  Fixture f;
  EXPECT_EQ(f.load(u"/missing.zlv"), LOAD_NOTHING);
  ASSERT_EQ(f.ui.boxes.size(), 1u);
  EXPECT_EQ(f.ui.boxes[0].caption, u"システム状況");
  // The box text is the message, a newline, and then the path.
  EXPECT_EQ(f.ui.boxes[0].text, u"ファイルをオープンできません\n/missing.zlv");
}

TEST(LoadScore, FailingStageReportsAndReleases) {
  Fixture f;
  f.platform.files[u"/bad.zlv"] = "c\nd ]";
  EXPECT_EQ(f.load(u"/bad.zlv"), LOAD_FAILED);
  ASSERT_EQ(f.ui.boxes.size(), 1u);
  EXPECT_EQ(f.ui.boxes[0].text, u"和音の開き括弧がありません\n2行目 ⇒ ]");
  EXPECT_EQ(f.song.songState, SONG_FAILED);
  EXPECT_EQ(f.song.tokenList, nullptr);
  EXPECT_EQ(f.song.currentLineText, nullptr);
  EXPECT_EQ(f.loadUi.calls.back(), "after failed");
}

TEST(LoadScore, EmptyFileIsAnEmptySong) {
  Fixture f;
  f.platform.files[u"/empty.zlv"] = "";
  EXPECT_EQ(f.load(u"/empty.zlv"), LOAD_OK);
  EXPECT_EQ(f.song.eventList, nullptr);
  EXPECT_EQ(f.song.songEnd, 0u);
}

TEST(LoadScore, ReloadKeepsSilencingAnotherFileForgetsIt) {
  Fixture f;
  f.platform.files[u"/a.zlv"] = "#E2 c";
  ASSERT_EQ(f.load(u"/a.zlv"), LOAD_OK);
  // Silencing is set directly on the song. A reload must keep it, while an ordinary load calls
  // forgetAudibility and makes the member and its finger audible again.
  f.song.members[4].audible = 0;
  f.song.finger(4, 2).audible = 0;
  ASSERT_EQ(f.load(u"/a.zlv", true), LOAD_OK);
  EXPECT_EQ(f.song.members[4].audible, 0);
  EXPECT_EQ(f.song.finger(4, 2).audible, 0);
  ASSERT_EQ(f.load(u"/a.zlv", false), LOAD_OK);
  EXPECT_EQ(f.song.members[4].audible, 1);
  EXPECT_EQ(f.song.finger(4, 2).audible, 1);
}

TEST(LoadScore, FailedLoadDoesNotPoisonTheNext) {
  Fixture f;
  f.platform.files[u"/good.zlv"] = "*DRUM\"Z-J1\" [d m] ${m} $m{d} #J0 d";
  f.platform.files[u"/bad.zlv"] = "*DRUM\"A\" $m{ ${m} }";
  // Repeating the failing load exposes any state that builds up across failures. The good load
  // that follows must see only its own drum settings.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(f.load(u"/bad.zlv"), LOAD_FAILED);
  ASSERT_EQ(f.load(u"/good.zlv"), LOAD_OK) << toUtf8(f.ui.boxes.back().text);
  EXPECT_EQ(f.song.drumChannel, 10);
  EXPECT_EQ(f.song.drumAssignMode, 1);
  EXPECT_EQ(f.song.members[0].isDrum, 0) << "the failed loads' drum choice is gone";
  EXPECT_EQ(f.song.members[DRUM_CHANNEL_Z].isDrum, 0);
}

// Everything a load leaves for the exporters and the user to see.
std::string compiledForm(Fixture& f) {
  // Concatenates the drum, event and notation dumps with the MIDI bytes and the LilyPond score, so
  // any leftover state that alters output shows up as a string mismatch.
  return dumpDrums(f.song) + dumpEvents(f.song) + dumpNotation(f.song) +
         buildMidiFile(f.song, f.platform, {}) + writeLilyPondScore(f.song, {});
}

// A failing score never poisons the next load: after a long series of
// scores that each fail in their own way, a good score compiles to exactly
// the bytes it gives in a fresh Song.
TEST(LoadScore, BrokenScoresLeaveNothingBehind) {
  // Uses *LILY, *DRUM and a macro, so LilyPond headers and drum setup are part of what must match.
  const std::string good =
      "\xEF\xBB\xBF*+\"FULL\" *LILY\"1`Good`\" *DRUM\"Z-J1\"\n"
      "$phrase{ d4 d s s l l s2 }0 { ${phrase} }2\n"
      "*FULL! [d m s]2 (d r m)4 < d2 > &d4 _4 *FULL!\n"
      "#A0 x1 o4 v30 c4 d e f | v110:1 g a b < c | [c e g]4 (c d e f g)2\n"
      "#J0 x1 o3 c8 d c d\n#B0 x1 o3 *{ c2 a }2 *{}\n";
  struct Broken {
    const char* name;
    std::string bytes;
    const char* message;  // the first line of what the user is shown
  };
  // Each entry pairs failing bytes with the expected first line of the message. Several entries
  // test byte encodings (UTF-16 in both byte orders, broken UTF-8, code-page bytes cut short)
  // rather than syntax.
  const Broken broken[] = {
      {"unclosed chord", "[c e g", "括弧の対が完結していません"},
      {"closing brace alone", "c }", "対となる開き括弧がありません"},
      {"crossed brackets", "[c (e] g)", "和音と連符の括弧が交錯しています"},
      {"count too long", "{c}1234567", "繰返し数が多すぎます"},
      {"count not a number", "{c}3Z", "繰返し数に不正があります"},
      {"unknown star command", "*ABCD\"a\"", "記述ミスがあります"},
      {"macro calling itself", "$m{ ${m} }", "マクロ記述で無限ループが発生します"},
      {"macro never defined", "*DRUM\"A\" ${x}", "対応するマクロ定義がありません"},
      {"two macros of one name", "$m{c}0 $m{d}0", "同一マクロ名が再定義されました"},
      {"nine block comment marks", "!!!!!!!!! c", "ブロックコメントの列挙は８個までです"},
      {"quote open in a comment", "! \"abc", "ダブルクォートが対になっていません"},
      {"token too long", "d" + std::string(1100, '1'), "１コマンドの文字数が多すぎます"},
      {"two drummers", "*DRUM\"JK\"", "ドラマーへの転向は１人だけです"},
      {"octave too high", "d\no10", "オクターブ指定は(o9)までです"},
      {"song too long", "{d1`279620}3", "演奏可能な総音長を越えました"},
      {"endless timeless repeats", "l0 { { { c }999999 }999999 }999999", "演奏データを生まない繰返しが多すぎます"},
      {"UTF-16 big-endian, chord left open", std::string("\xFE\xFF\0[\0c\0 \0e", 9), "括弧の対が完結していません"},
      {"UTF-16 little-endian, odd byte and lone surrogate",
       std::string("\xFF\xFE\x00\xD8{\0c\0\x41", 9), "対となる閉じ括弧がありません"},
      {"broken UTF-8 after the mark", "\xEF\xBB\xBF\xC3(\xFF\x80 [c", "括弧の対が完結していません"},
      {"code page bytes cut short", "\x82\xA0{c\x82", "対となる閉じ括弧がありません"},
  };

  // This fixture gives the reference output from a Song that has only ever loaded the good score.
  Fixture fresh;
  // Setting this on both fixtures makes loadScore run headerDefaults for each of them alike.
  fresh.song.lilyPondConfigured = true;
  fresh.platform.files[u"/good.zlv"] = good;
  ASSERT_EQ(fresh.load(u"/good.zlv"), LOAD_OK) << toUtf8(fresh.ui.boxes.back().text);
  const std::string expected = compiledForm(fresh);

  Fixture f;
  f.song.lilyPondConfigured = true;
  f.platform.files[u"/good.zlv"] = good;
  ASSERT_EQ(f.load(u"/good.zlv"), LOAD_OK);
  for (const Broken& b : broken) {
    f.platform.files[u"/bad.zlv"] = b.bytes;
    // Clearing the boxes makes back() this load's own report. Only the text up to the first
    // newline is compared, because the rest names the place.
    f.ui.boxes.clear();
    EXPECT_EQ(f.load(u"/bad.zlv"), LOAD_FAILED) << b.name;
    ASSERT_FALSE(f.ui.boxes.empty()) << b.name;
    const std::string shown = toUtf8(f.ui.boxes.back().text);
    EXPECT_EQ(shown.substr(0, shown.find('\n')), b.message) << b.name;
    EXPECT_EQ(f.song.eventList, nullptr) << b.name;
  }
  // An unopenable file is part of the series too; it returns LOAD_NOTHING before anything is
  // released.
  EXPECT_EQ(f.load(u"/missing.zlv"), LOAD_NOTHING);
  f.ui.boxes.clear();
  ASSERT_EQ(f.load(u"/good.zlv"), LOAD_OK) << toUtf8(f.ui.boxes.back().text);
  // The good load must show no message, and its compiled form must equal the fresh Song's byte for
  // byte.
  EXPECT_TRUE(f.ui.boxes.empty());
  EXPECT_EQ(compiledForm(f), expected);
}

}  // namespace
}  // namespace zelvo
