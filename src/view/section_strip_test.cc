/*
 * Checks the seek-strip helpers against fixed numbers. It covers mulDiv's rounding and its -1
 * results, mark columns under a 17/8/743 seek bar, click-to-section mapping around the two-column
 * tolerance, the label text, the hit band's edges, and the draw calls recorded by a
 * RecordingCanvas.
 */
#include "view/section_strip.h"

#include <gtest/gtest.h>

#include "model/song.h"
#include "base/text.h"
#include "support/event_builder.h"
#include "view/keyboard_display.h"

namespace zelvo {
namespace {

// Halves round away from zero, so 0.5 becomes 1 and -0.5 becomes -1. A zero divisor or a result
// that overflows gives -1.
TEST(MulDiv, RoundsToTheNearestAsTheSystemDoes) {
  EXPECT_EQ(mulDiv(1, 1, 2), 1);
  EXPECT_EQ(mulDiv(1, 1, 3), 0);
  EXPECT_EQ(mulDiv(-1, 1, 2), -1);
  EXPECT_EQ(mulDiv(5, 4, 1000), 0);
  EXPECT_EQ(mulDiv(125, 4, 1000), 1);
  // The product overflows 32 bits, yet the result is exact, so the multiplication is done wider
  // before the division.
  EXPECT_EQ(mulDiv(0x7FFFFFFE, 737, 0x7FFFFFFE), 737);
  EXPECT_EQ(mulDiv(3, 4, 0), -1);
  EXPECT_EQ(mulDiv(0x7FFFFFFF, 4, 1), -1);  // overflow
}

// Arrows 17, thumb 8: the track is 785 - 34 - 8 = 743 columns.
const SeekMetrics METRICS{17, 8, 743};

// The text mark and the media cue must be skipped, which leaves three marks out of five events.
TEST(SeekMarks, OnePerMarkAndStopEventAtTheThumbsLastColumn) {
  Song song;
  testing::EventBuilder build(song);
  build.add(0, 0, TEXT_MARK, u"text");
  build.add(250, 0, SECTION_MARK, u"A");
  build.add(500, 0, STOP_MARK, u"");
  build.add(750, 0, SECTION_MARK, u"B");
  build.add(1000, 0, MEDIA_CUE);
  song.songEnd = 1000;
  const std::vector<SeekMark> marks = buildSeekMarks(song, METRICS);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0], (SeekMark{250, 186 + 17 + 8 - 1, 2}));  // 743 / 4 = 185.75
  // 500 × 743 / 1000 = 371.5 rounds up to 372, and 24 is 17 + 8 - 1.
  EXPECT_EQ(marks[1], (SeekMark{500, 372 + 24, 3}));          // 371.5 rounds up
  EXPECT_EQ(marks[2], (SeekMark{750, 557 + 24, 2}));

  // The same events with a zero-length song must give no marks instead of dividing by zero.
  song.songEnd = 0;  // no length, no marks
  EXPECT_TRUE(buildSeekMarks(song, METRICS).empty());
}

struct ClickCase {
  const char* name;
  int x;
  Section expected;
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class SectionClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(SectionClick, MeasuresTheSectionUnderThePointer) {
  // Columns 100, 200 and 300 stand for times 1000, 2000 and 3000 in a 5000-step song.
  const std::vector<SeekMark> marks{{1000, 100, 2}, {2000, 200, 3}, {3000, 300, 2}};
  EXPECT_EQ(sectionAt(marks, GetParam().x, 5000), GetParam().expected);
}

// A click at 198 or 199 ends at the mark at 200. A click at 97 is still within reach of the mark
// at 100, so it gives {0, 1000}. Clicks at 303 and 400 are past every mark, so the section runs to
// the song's end.
INSTANTIATE_TEST_SUITE_P(Cases, SectionClick,
                         ::testing::Values(ClickCase{"BeforeTheFirstMark", 10, {0, 1000}},
                                           ClickCase{"OnAMark", 100, {0, 1000}},
                                           ClickCase{"TwoLeftOfAMarkBelongsToIt", 198, {1000, 2000}},
                                           ClickCase{"OneLeftOfAMark", 199, {1000, 2000}},
                                           ClickCase{"ThreeLeftOfAMarkIsTheSectionBefore", 97, {0, 1000}},
                                           ClickCase{"JustRightOfAMarkIsTheNextSection", 103, {1000, 2000}},
                                           ClickCase{"PastTheLastMarkRunsToTheEnd", 400, {3000, 5000}},
                                           ClickCase{"ThreeRightOfTheLastMark", 303, {3000, 5000}}));

TEST(SectionClick, WithoutMarksTheWholeSong) {
  EXPECT_EQ(sectionAt({}, 50, 700), (Section{0, 700}));
}

TEST(SectionLength, LabelText) {
  // The same 100 steps read 00:00 in a 9000-step song but 00:01 when they are the whole song, so
  // formatDuration also depends on songEnd.
  EXPECT_EQ(toUtf8(sectionLengthText({1000, 8500}, SONG_READY, 9000)), "∋ 00:30");
  EXPECT_EQ(toUtf8(sectionLengthText({0, 100}, SONG_READY, 9000)), "∋ 00:00");
  EXPECT_EQ(toUtf8(sectionLengthText({0, 100}, SONG_READY, 100)), "∋ 00:01");  // the whole short song
  EXPECT_EQ(toUtf8(sectionLengthText({0, 450000}, SONG_READY, 450000)), "∋ 30:00");
}

// These cases pin the band's edges: column 785 is inside and 786 is not, row 43 is inside and 44
// is not.
TEST(SectionStripBand, AnswersAboveTheKeyboard) {
  EXPECT_TRUE(inStripBand(0, 0));
  EXPECT_TRUE(inStripBand(785, 43));
  EXPECT_FALSE(inStripBand(786, 10));
  EXPECT_FALSE(inStripBand(10, 44));
}

TEST(PaintSectionStrip, PointersOnlyWhenTheStripIsOn) {
  const SeekMark marks[2] = {{100, 50, 2}, {200, 60, 3}};
  RecordingCanvas off;
  // With the strip off, only the background fill is drawn.
  paintSectionStrip(off, {marks, 2, false, rgb(1, 2, 3)});
  ASSERT_EQ(off.ops.size(), 1u);
  EXPECT_EQ(off.ops[0].rect, (Rect{0, 9, 785, 14}));
  EXPECT_EQ(off.ops[0].colour, rgb(1, 2, 3));

  RecordingCanvas on;
  paintSectionStrip(on, {marks, 2, true, rgb(1, 2, 3)});
  const auto lines = on.ofKind(CanvasOp::LINE);
  // Three lines per mark, in mark order.
  ASSERT_EQ(lines.size(), 6u);
  // An upward pointer: 1, 3 and 5 pixels wide on rows 9-10, 11 and 12.
  EXPECT_EQ(lines[0]->rect, (Rect{50, 9, 50, 11}));
  EXPECT_EQ(lines[1]->rect, (Rect{49, 11, 52, 11}));
  EXPECT_EQ(lines[2]->rect, (Rect{48, 12, 53, 12}));
  EXPECT_EQ(lines[0]->colour, SECTION_MARK_PEN);
  // The fourth line starts the second mark, whose kind 3 picks the stop pen.
  EXPECT_EQ(lines[3]->colour, STOP_MARK_PEN);
}

}  // namespace
}  // namespace zelvo
