/*
 * Runs loadScore end to end against files held in memory. A Fixture wires a MemoryPlatform, a
 * CaptureUi that collects message boxes, a Reporter over both, a Song and a RecordingUi that logs
 * the load callbacks in order. Each test puts score bytes under a path in platform.files, calls
 * load, then checks the return code, the callbacks recorded, the boxes shown and what the Song
 * keeps or has released.
 */
#include "source/load.h"

#include <gtest/gtest.h>

#include "support/capture_ui.h"
#include "model/text.h"
#include "support/memory_platform.h"

namespace zelvo {
namespace {

using testing::CaptureUi;
using testing::MemoryPlatform;

// Logs each callback as a string so a test can compare their order; only beforeLoad tells a reload
// apart, and afterLoad records just success or failure.
class RecordingUi : public LoadUi {
 public:
  std::vector<std::string> calls;
  size_t tokenCount = 0;
  void beforeLoad(bool reload) override { calls.push_back(reload ? "before reload" : "before"); }
  // The token count is copied here because the token list is already freed when loadScore returns.
  void tokensReady(const Song& song) override {
    calls.push_back("tokens");
    tokenCount = song.tokenCount;
  }
  void afterLoad(bool reload, bool ok) override { calls.push_back(ok ? "after ok" : "after failed"); }
};

struct Fixture {
  MemoryPlatform platform;
  CaptureUi ui;
  // Declared after platform and ui because members are built in declaration order and the Reporter
  // holds references to both.
  Reporter reporter{platform, ui};
  Song song;
  RecordingUi loadUi;
  int load(const std::u16string& path, bool reload = false) {
    return loadScore(song, reporter, platform, path, reload, &loadUi);
  }
};

TEST(LoadScore, SuccessRunsEveryStageAndFreesScratch) {
  Fixture f;
  // A leading UTF-8 byte order mark is skipped, so the eight tokens are `[`, `d`, `m`, `s`, `]`,
  // `{`, `d` and `}2`.
  f.platform.files[u"/a.zlv"] = "\xEF\xBB\xBF[d m s] {d}2";
  EXPECT_EQ(f.load(u"/a.zlv"), LOAD_OK);
  EXPECT_EQ(f.loadUi.calls, (std::vector<std::string>{"before", "tokens", "after ok"}));
  EXPECT_EQ(f.loadUi.tokenCount, 8u);
  EXPECT_EQ(f.song.tokenList, nullptr);
  EXPECT_EQ(f.song.scratchArena().bytesAllocated(), 0u);
  EXPECT_TRUE(f.ui.boxes.empty());
}

TEST(LoadScore, EmptyPathLoadsNothingSilently) {
  Fixture f;
  // An empty path returns before any callback, with no box.
  EXPECT_EQ(f.load(u""), LOAD_NOTHING);
  EXPECT_TRUE(f.ui.boxes.empty());
  EXPECT_TRUE(f.loadUi.calls.empty());
}

TEST(LoadScore, MissingFileNamesThePath) {
  Fixture f;
  // Unlike an empty path, an unreadable file does show a box that names the path.
  EXPECT_EQ(f.load(u"/missing.zlv"), LOAD_NOTHING);
  ASSERT_EQ(f.ui.boxes.size(), 1u);
  EXPECT_EQ(f.ui.boxes[0].caption, u"システム状況");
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
  // Silences member 4 and one of its fingers: a reload keeps both flags at 0, and a plain load
  // sets them back to 1.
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
  // Twenty failed loads in a row must leave no drum choice or macro behind for the good file;
  // `*DRUM"A"` would make member 0 a drum.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(f.load(u"/bad.zlv"), LOAD_FAILED);
  ASSERT_EQ(f.load(u"/good.zlv"), LOAD_OK) << toUtf8(f.ui.boxes.back().text);
  EXPECT_EQ(f.song.drumChannel, 10);
  EXPECT_EQ(f.song.drumAssignMode, 1);
  EXPECT_EQ(f.song.members[0].isDrum, 0) << "the failed loads' drum choice is gone";
  EXPECT_EQ(f.song.members[DRUM_CHANNEL_Z].isDrum, 0);
}

}  // namespace
}  // namespace zelvo
