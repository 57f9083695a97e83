/*
 * Checks the deterministic functions against the C library within tight tolerances, and the table
 * conversions at known points such as whole octaves, 0 and 200 centibels, and 440 Hz.
 */
#include "synth/dsp_math.h"

#include <cmath>

#include <gtest/gtest.h>

namespace zelvo::synth {
namespace {

TEST(DspMath, Exp2MatchesTheLibraryClosely) {
  for (double x : {-30.5, -12.0, -1.0, -0.25, 0.0, 0.1, 0.5, 1.0, 3.75, 20.0}) {
    // This compares a ratio, so the bound is relative across values from 2^-30.5 to 2^20.
    EXPECT_NEAR(exp2d(x) / std::exp2(x), 1.0, 1e-14) << x;
  }
}

TEST(DspMath, Log2InvertsExp2) {
  for (double x : {1e-6, 0.3, 0.7071, 1.0, 2.0, 10.0, 12345.678}) {
    EXPECT_NEAR(log2d(x), std::log2(x), 1e-12) << x;
  }
}

TEST(DspMath, SineMatchesTheLibraryClosely) {
  for (double x = -20; x < 20; x += 0.37) EXPECT_NEAR(sind(x), std::sin(x), 1e-13) << x;
  for (double x = -20; x < 20; x += 0.37) EXPECT_NEAR(cosd(x), std::cos(x), 1e-13) << x;
}

// Table results are interpolated floats, so most checks allow about 1e-5; exact octave points use
// EXPECT_FLOAT_EQ.
TEST(DspMath, TableConversions) {
  EXPECT_FLOAT_EQ(centsToRatio(0), 1.0f);
  EXPECT_FLOAT_EQ(centsToRatio(1200), 2.0f);
  EXPECT_FLOAT_EQ(centsToRatio(-2400), 0.25f);
  EXPECT_NEAR(centsToRatio(700), std::exp2(7.0 / 12), 1e-5);
  EXPECT_NEAR(centsToRatio(-350.5f), std::exp2(-350.5 / 1200), 1e-5);
  // 6900 absolute cents is 69 semitones above 8.176 Hz, which is 440 Hz.
  EXPECT_NEAR(absCentsToHz(6900), 440.0, 0.01);
  EXPECT_FLOAT_EQ(centibelsToGain(0), 1.0f);
  EXPECT_NEAR(centibelsToGain(200), 0.1, 1e-6);
  EXPECT_NEAR(centibelsToGain(60.5f), std::pow(10.0, -60.5 / 200), 1e-5);
  EXPECT_EQ(centibelsToGain(1440), 0.0f);
  EXPECT_NEAR(centibelsToGain(-60), std::pow(10.0, 60 / 200.0), 1e-5);
  EXPECT_NEAR(gainToCentibels(0.1f), 200, 0.01);
  EXPECT_EQ(timecentsToSeconds(-32768), 0.0f);
  EXPECT_NEAR(timecentsToSeconds(-12000), 1.0 / 1024, 1e-7);
  EXPECT_NEAR(timecentsToSeconds(0), 1.0, 1e-6);
  EXPECT_NEAR(sinTurns(0.25f), 1.0, 1e-6);
  EXPECT_NEAR(sinTurns(0.125f), std::sqrt(0.5), 1e-5);
  EXPECT_NEAR(sinTurns(-0.25f), -1.0, 1e-6);
}

}  // namespace
}  // namespace zelvo::synth
