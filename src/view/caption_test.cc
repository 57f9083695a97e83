/*
 * Checks duration rounding, the hours form, when a ready song is kept from reading 00:00, and the
 * caption for each load state.
 */
#include "view/caption.h"

#include <gtest/gtest.h>

#include "model/song.h"
#include "base/text.h"

namespace zelvo {
namespace {

struct DurationCase {
  const char* name;
  uint32_t steps;
  bool valid;
  const char* expected;
};
// Lets gtest show a failing case by its name.
void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.name; }
class Duration : public ::testing::TestWithParam<DurationCase> {};
TEST_P(Duration, Formats) { EXPECT_EQ(toUtf8(formatDuration(GetParam().steps, GetParam().valid)), GetParam().expected); }
// 250 steps make one second, so 250 * 754 is 754 s = 12:34, and 250 * 57600 is exactly 16 hours,
// the first hours value. Minutes are not capped, so 100:00 and 959:59 come before it.
INSTANTIATE_TEST_SUITE_P(Cases, Duration,
                         ::testing::Values(DurationCase{"Empty", 0, false, "00:00"},
                                           DurationCase{"ShortValidSongShowsOneSecond", 10, true, "00:01"},
                                           DurationCase{"RoundsHalfUp", 125, false, "00:01"},
                                           DurationCase{"MinutesAndSeconds", 250 * 754, false, "12:34"},
                                           DurationCase{"HalfHour", 250 * 1800, false, "30:00"},
                                           DurationCase{"MinutesPastTwoDigits", 250 * 6000, false, "100:00"},
                                           DurationCase{"LastMinuteForm", 250 * 57599, false, "959:59"},
                                           DurationCase{"Hours", 250 * 57600, false, "16 h"},
                                           DurationCase{"HoursRounded", 250 * (20 * 3600 + 1800), false, "21 h"}));

TEST(Duration, OnlyAWholeReadySongIsKeptFromZero) {
  // 100 steps are 400 ms, which rounds to 0 s. steps >= songEnd on a ready song lifts it to 00:01,
  // while 99 steps fall short of songEnd and stay 00:00.
  EXPECT_EQ(toUtf8(formatDuration(100, SONG_READY, 100)), "00:01");
  EXPECT_EQ(toUtf8(formatDuration(0, SONG_READY, 0)), "00:01");
  EXPECT_EQ(toUtf8(formatDuration(99, SONG_READY, 100)), "00:00");  // a span of the song, or a position in it
  EXPECT_EQ(toUtf8(formatDuration(100, SONG_FAILED, 100)), "00:00");
  EXPECT_EQ(toUtf8(formatDuration(250 * 61, SONG_READY, 100)), "01:01");
}

TEST(MainCaption, States) {
  const char16_t* path = u"C:\\songs\\曲.zlv";
  // While loading, the caption ends right after the arrow.
  EXPECT_EQ(toUtf8(mainCaption(CAPTION_LOADING, path, false, 0, false)), "曲.zlv → ");
  EXPECT_EQ(toUtf8(mainCaption(CAPTION_LOADED, path, false, 250 * 61, true)), "曲.zlv → 01:01");
  EXPECT_EQ(toUtf8(mainCaption(CAPTION_FAILED, path, false, 0, false)), "曲.zlv → ×");
  EXPECT_EQ(toUtf8(mainCaption(CAPTION_LOADED, path, true, 0, true)), "C:\\songs\\曲.zlv");
}

}  // namespace
}  // namespace zelvo
