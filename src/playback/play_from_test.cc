#include "playback/play_from.h"

#include <gtest/gtest.h>

#include "support/compile_fixture.h"

namespace zelvo {
namespace {

using testing::CompileRun;

// Member A writes two quarters, a mark and two more; member B, on a later
// line, plays a whole note from the start. A quarter is 120 steps.
constexpr char SCORE[] =
    "#A0 x1 c4 d\n"
    "*MARK\"verse\"\n"
    "\n"
    "e f\n"
    "#A1 x1 o3 c1\n";

TEST(PlayFrom, LinesAndMarks) {
  CompileRun run;
  ASSERT_EQ(run.compile(SCORE, true), 0);
  const int64_t first = findPlayStart(run.song, u"1");
  ASSERT_GE(first, 0);
  const struct {
    const char16_t* where;
    int64_t expected;  // steps after the first note; -1 none
  } cases[] = {
      {u"0", 0},
      {u"1", 0},
      {u"2", 240},  // the first note written after the mark's line, not B's earlier one
      {u"3", 240},
      {u"4", 240},
      {u"5", 0},  // B's whole note starts with the song
      {u"6", -1},
      {u"99999999999", -1},
      {u"verse", 240},
      {u"Verse", -1},
      {u"chorus", -1},
      {u"", -1},
  };
  for (const auto& c : cases) {
    const int64_t found = findPlayStart(run.song, c.where);
    EXPECT_EQ(found < 0 ? -1 : found - first, c.expected) << toUtf8(c.where);
  }
}

}  // namespace
}  // namespace zelvo
