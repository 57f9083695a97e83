/*
 * Builds exp2, log2 and sine from the basic operations, then fills lookup tables once from them
 * for the conversions between cents, centibels, gains and phases. The table functions interpolate
 * linearly between entries, and centsToRatio multiplies by exact powers of two for whole octaves.
 */
#include "synth/dsp_math.h"

#include <cmath>

namespace zelvo::synth {

namespace {

constexpr double LN2 = 0.69314718055994530942;
constexpr double PI = 3.14159265358979323846;

}  // namespace

double exp2d(double x) {
  // The clamp keeps n within int range for ldexp; below -1000 the result is 0.
  if (x > 1000) x = 1000;
  if (x < -1000) return 0;
  // Splits x into an integer n and a fraction, so e^f stays near 1 and ldexp then scales by 2^n
  // exactly. Example: 3.75 gives n 3 and a sum of about 1.682, so the result is about 13.45.
  double n = std::floor(x);
  double f = (x - n) * LN2;  // 0 <= f < ln 2
  // Taylor series of e^f; 18 terms are far below double precision here.
  double term = 1, sum = 1;
  for (int k = 1; k < 18; ++k) {
    term *= f / k;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(n));
}

double log2d(double x) {
  // Zero, negative and NaN inputs give -1000.
  if (!(x > 0)) return -1000;
  int e = 0;
  double m = std::frexp(x, &e);  // 0.5 <= m < 1, exact
  // Moves m into [0.7071, 1.4142) so that z stays small. Example: x = 10 gives m 0.625 and e 4,
  // then m 1.25 and e 3, so log2 is about 3 + 0.3219.
  if (m < 0.70710678118654752440) {
    m *= 2;
    --e;
  }
  // ln m = 2 atanh(z), |z| < 0.172
  double z = (m - 1) / (m + 1);
  double z2 = z * z, term = z, sum = 0;
  for (int k = 1; k < 40; k += 2) {
    sum += term / k;
    term *= z2;
  }
  return e + 2 * sum / LN2;
}

double sind(double x) {
  // Reduce to [-pi, pi], then to [-pi/2, pi/2] by symmetry.
  double r = x - 2 * PI * std::floor(x / (2 * PI) + 0.5);
  if (r > PI / 2) r = PI - r;
  if (r < -PI / 2) r = -PI - r;
  double r2 = r * r, term = r, sum = r;
  for (int k = 1; k < 12; ++k) {
    term *= -r2 / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

double cosd(double x) { return sind(x + PI / 2); }

namespace {

struct Tables {
  static constexpr int CENT_STEPS = 1200;
  static constexpr int CB_MAX = 1441;
  static constexpr int SINE_SIZE = 4096;
  float cents[CENT_STEPS + 1];
  float gain[CB_MAX + 1];
  float sine[SINE_SIZE + 1];
  float octaves[41];  // 2^-20 .. 2^20, exact
  Tables() {
    for (int i = 0; i <= 40; ++i) octaves[i] = static_cast<float>(exp2d(i - 20));
    for (int i = 0; i <= CENT_STEPS; ++i) cents[i] = static_cast<float>(exp2d(i / 1200.0));
    for (int i = 0; i <= CB_MAX; ++i)
      gain[i] = i >= 1440 ? 0.0f : static_cast<float>(exp2d(-i / 200.0 * 3.32192809488736234787));
    for (int i = 0; i <= SINE_SIZE; ++i) sine[i] = static_cast<float>(sind(2 * PI * i / SINE_SIZE));
  }
};

const Tables& tables() {
  // The tables are built on first use; C++ initializes a function-local static only once, even
  // across threads.
  static const Tables t;
  return t;
}

}  // namespace

float centsToRatio(float cents) {
  const Tables& t = tables();
  // ±24000 cents is ±20 octaves, the range of the octaves table.
  if (cents > 24000) cents = 24000;
  if (cents < -24000) cents = -24000;
  float oct = std::floor(cents / 1200.0f);
  // Example: -350.5 gives oct -1, rest 849.5, i 849 and frac 0.5; the interpolated 2^(849.5/1200)
  // is then multiplied by octaves[19] = 0.5.
  float rest = cents - oct * 1200.0f;  // 0 <= rest < 1200 (up to rounding)
  int i = static_cast<int>(rest);
  if (i < 0) i = 0;
  if (i > 1199) i = 1199;
  float frac = rest - static_cast<float>(i);
  float r = t.cents[i] + (t.cents[i + 1] - t.cents[i]) * frac;
  return r * t.octaves[static_cast<int>(oct) + 20];  // as exact as ldexp, without the call
}

float centibelsToGain(float cB) {
  const Tables& t = tables();
  // Negative attenuation is a boost, the reciprocal of the positive gain; below -1440 the
  // reciprocal of the last nonzero entry is used.
  if (cB < 0) return cB < -1440 ? 1.0f / t.gain[1440 - 1] : 1.0f / centibelsToGain(-cB);
  if (cB >= 1440) return 0.0f;
  int i = static_cast<int>(cB);
  float frac = cB - static_cast<float>(i);
  return t.gain[i] + (t.gain[i + 1] - t.gain[i]) * frac;
}

float timecentsToSeconds(float tc) {
  if (tc <= -32768) return 0;
  // Timecents use the same scale as cents, so -12000 gives 2^-10 = 1/1024 s.
  return centsToRatio(tc);
}

float gainToCentibels(float gain) {
  // Tiny or zero gain counts as silence; gains of 1 or more give 0, never a negative value.
  if (gain <= 0.0000001f) return 1440;
  if (gain >= 1) return 0;
  float cB = static_cast<float>(-200.0 * log10d(gain));
  return cB > 1440 ? 1440 : cB;
}

float sinTurns(float turns) {
  const Tables& t = tables();
  // Keeps only the fraction of a turn, so -0.25 becomes 0.75; the table has SINE_SIZE + 1 entries,
  // so i + 1 stays in range.
  float p = turns - std::floor(turns);
  float x = p * Tables::SINE_SIZE;
  int i = static_cast<int>(x);
  if (i >= Tables::SINE_SIZE) i = Tables::SINE_SIZE - 1;
  float frac = x - static_cast<float>(i);
  return t.sine[i] + (t.sine[i + 1] - t.sine[i]) * frac;
}

}  // namespace zelvo::synth
