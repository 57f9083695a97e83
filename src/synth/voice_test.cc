// Voice behaviour, observed in the rendered output of a synth playing tiny
// generated fonts.
#include "synth/voice.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "synth/test_font.h"

namespace zelvo::synth {
namespace {

using namespace testing;

constexpr int RATE = 48000;

double db(float v) { return 20 * std::log10(std::max(v, 1e-12f)); }
// Level in dB of the left channel over [from, to) seconds.
double levelAt(const std::vector<float>& left, double from, double to) {
  return db(rms(left, static_cast<size_t>(from * RATE), static_cast<size_t>(to * RATE)));
}
int tc(double seconds) { return static_cast<int>(std::lround(1200 * std::log2(seconds))); }
int absCents(double hz) { return static_cast<int>(std::lround(1200 * std::log2(hz / 8.17579891564))); }

std::vector<float> playLeft(const TestFont& font, int key, int vel, double seconds,
                            double releaseAt = -1) {
  auto s = synthWith(font);
  noteOn(*s, 0, key, vel);
  std::vector<float> all;
  size_t total = static_cast<size_t>(seconds * RATE);
  size_t off = releaseAt >= 0 ? static_cast<size_t>(releaseAt * RATE) : total;
  std::vector<float> a = renderFloat(*s, std::min(off, total));
  if (off < total) {
    noteOff(*s, 0, key);
    std::vector<float> b = renderFloat(*s, total - off);
    a.insert(a.end(), b.begin(), b.end());
  }
  return channelOf(a, 0);
}

TEST(Voice, SilentBeforeTheNoteAndStartingOnItsFrame) {
  auto s = synthWith(sineFont());
  noteOn(*s, 0, 60, 100, 1000);
  std::vector<float> out = channelOf(renderFloat(*s, 3000), 0);
  EXPECT_EQ(peak(out, 0, 1000), 0.0f);
  EXPECT_GT(peak(out, 1000, 1100), 0.0f);
}

struct PitchCase {
  const char* name;
  std::vector<TestGen> gens;
  int key;
  double expectedPeriod;
};

TEST(Voice, PitchFollowsKeyRootKeyAndTuning) {
  const PitchCase cases[] = {
      {"root key", {}, 60, 100},
      {"octave up", {}, 72, 50},
      {"octave down", {}, 48, 200},
      {"fifth up", {}, 67, 100 / std::exp2(7 / 12.0)},
      {"coarse tune", {gen(GEN_COARSE_TUNE, 12)}, 60, 50},
      {"fine tune", {gen(GEN_FINE_TUNE, -50)}, 60, 100 * std::exp2(50 / 1200.0)},
      {"no key tracking", {gen(GEN_SCALE_TUNING, 0)}, 72, 100},
      {"half key tracking", {gen(GEN_SCALE_TUNING, 50)}, 72, 100 / std::sqrt(2.0)},
      {"overriding root key", {gen(GEN_OVERRIDING_ROOT_KEY, 72)}, 72, 100},
      {"fixed key number", {gen(GEN_KEYNUM, 60)}, 72, 100},
  };
  for (const PitchCase& c : cases) {
    std::vector<float> out = playLeft(sineFont(c.gens), c.key, 100, 0.3);
    EXPECT_NEAR(period(out, 2000, 14000), c.expectedPeriod, c.expectedPeriod * 0.001) << c.name;
  }
}

TEST(Voice, PitchFollowsSampleRateAndCorrection) {
  TestFont f = sineFont();
  f.samples[0].rate = 24000;
  EXPECT_NEAR(period(playLeft(f, 60, 100, 0.3), 2000, 14000), 200, 0.2);
  f = sineFont();
  f.samples[0].correction = 12;
  EXPECT_NEAR(period(playLeft(f, 60, 100, 0.3), 2000, 14000), 100 / std::exp2(12 / 1200.0), 0.1);
}

TEST(Voice, LoopKeepsASmoothSoundLongAfterTheSampleEnds) {
  // The sample lasts 2000 samples; the note a second.
  std::vector<float> out = playLeft(sineFont(), 60, 127, 1.0);
  double early = levelAt(out, 0.05, 0.1), late = levelAt(out, 0.9, 0.95);
  EXPECT_NEAR(late, early, 0.1);
  float top = peak(out, 2000, out.size());
  float maxStep = 0;
  for (size_t i = 2001; i < out.size(); ++i) maxStep = std::max(maxStep, std::fabs(out[i] - out[i - 1]));
  // A sine of period 100 never moves more than 2*pi/100 of its peak per sample.
  EXPECT_LT(maxStep, top * 2 * 3.1416f / 100 * 1.05f);
}

TEST(Voice, LoopModes) {
  const int release = 0;  // one second
  // No loop: the sample ends after 2000 frames although the key is held.
  std::vector<float> none = playLeft(sineFont({gen(GEN_SAMPLE_MODES, 0)}), 60, 127, 0.5);
  EXPECT_GT(peak(none, 0, 1900), 0.1f);
  EXPECT_EQ(peak(none, 2100, none.size()), 0.0f);
  // Continuous: loops through the release too.
  std::vector<float> cont = playLeft(
      sineFont({gen(GEN_SAMPLE_MODES, 1), gen(GEN_RELEASE_VOL_ENV, release)}), 60, 127, 0.6, 0.2);
  EXPECT_GT(peak(cont, static_cast<size_t>(0.5 * RATE), cont.size()), 0.001f);
  // Until release: loops while held, then plays out to the end and stops.
  std::vector<float> held = playLeft(
      sineFont({gen(GEN_SAMPLE_MODES, 3), gen(GEN_RELEASE_VOL_ENV, release)}), 60, 127, 0.6, 0.2);
  EXPECT_GT(peak(held, static_cast<size_t>(0.15 * RATE), static_cast<size_t>(0.2 * RATE)), 0.1f);
  EXPECT_EQ(peak(held, static_cast<size_t>(0.25 * RATE), held.size()), 0.0f);
}

TEST(Voice, VolumeEnvelopeStages) {
  // Attack 100 ms, hold 50 ms, decay to -20 dB, release 1 s after 0.5 s.
  TestFont f = sineFont({gen(GEN_ATTACK_VOL_ENV, tc(0.1)), gen(GEN_HOLD_VOL_ENV, tc(0.05)),
                         gen(GEN_DECAY_VOL_ENV, tc(0.2)), gen(GEN_SUSTAIN_VOL_ENV, 200),
                         gen(GEN_RELEASE_VOL_ENV, 0)});
  std::vector<float> out = playLeft(f, 60, 127, 1.4, 0.5);
  double top = levelAt(out, 0.11, 0.14);
  // Linear attack: the middle of the attack is at half amplitude.
  EXPECT_NEAR(levelAt(out, 0.0475, 0.0525), top - 6.02, 0.5);
  EXPECT_LT(levelAt(out, 0.0, 0.005), top - 20);
  // Decay (100% in 200 ms, so 20 dB in about 42 ms), then sustain.
  EXPECT_NEAR(levelAt(out, 0.3, 0.35), top - 20, 0.3);
  EXPECT_NEAR(levelAt(out, 0.45, 0.5), top - 20, 0.3);
  // Release: 96 dB per second, linear in dB.
  EXPECT_NEAR(levelAt(out, 0.745, 0.755), top - 20 - 24, 1.0);
  EXPECT_NEAR(levelAt(out, 0.945, 0.955), top - 20 - 43.2, 1.0);
  // It ends at -96 dB: 0.76 s after the release began.
  EXPECT_GT(peak(out, static_cast<size_t>(1.2 * RATE), static_cast<size_t>(1.25 * RATE)), 0.0f);
  EXPECT_EQ(peak(out, static_cast<size_t>(1.3 * RATE), out.size()), 0.0f) << "ended";
}

TEST(Voice, DelayPostponesTheEnvelopeAndHoldScalesWithTheKey) {
  TestFont f = sineFont({gen(GEN_DELAY_VOL_ENV, tc(0.1)), gen(GEN_HOLD_VOL_ENV, tc(0.2)),
                         gen(GEN_KEYNUM_TO_VOL_ENV_HOLD, 100), gen(GEN_DECAY_VOL_ENV, tc(0.1)),
                         gen(GEN_SUSTAIN_VOL_ENV, 960), gen(GEN_SCALE_TUNING, 0)});
  std::vector<float> out = playLeft(f, 60, 127, 0.6);
  EXPECT_EQ(peak(out, 0, static_cast<size_t>(0.099 * RATE)), 0.0f) << "silent during the delay";
  EXPECT_GT(peak(out, static_cast<size_t>(0.102 * RATE), static_cast<size_t>(0.11 * RATE)), 0.05f);
  // Key 60 holds 0.2 s; key 72 half as long, so it has decayed by then.
  std::vector<float> high = playLeft(f, 72, 127, 0.6);
  EXPECT_NEAR(levelAt(out, 0.25, 0.3), levelAt(out, 0.12, 0.15), 0.1);
  EXPECT_LT(levelAt(high, 0.25, 0.3), levelAt(high, 0.12, 0.15) - 30);
}

TEST(Voice, ReleaseDuringAttackStartsFromTheReachedLevel) {
  TestFont f = sineFont({gen(GEN_ATTACK_VOL_ENV, tc(0.2)), gen(GEN_RELEASE_VOL_ENV, tc(0.1))});
  std::vector<float> out = playLeft(f, 60, 127, 0.3, 0.05);
  double atRelease = levelAt(out, 0.045, 0.05);
  EXPECT_LT(levelAt(out, 0.06, 0.065), atRelease) << "falls at once, no jump to full level";
  EXPECT_EQ(peak(out, static_cast<size_t>(0.2 * RATE), out.size()), 0.0f);
}

TEST(Voice, AReleasedVoiceEndsOnceItIsFarUnderTheLastBit) {
  // A ten-second release: the loud note sounds on, the quiet one (about
  // 90 dB down already) ends a second or so after its key is let go. What
  // the chorus makes of a full send is counted too: the quiet note sent
  // there sounds on for a while.
  struct Case {
    const char* name;
    int attenuation, velocity, chorusSend;
    bool sounding;
  };
  const Case cases[] = {{"loud", 0, 127, 0, true},
                        {"quiet", 1440, 20, 0, false},
                        {"quiet with a full chorus send", 1440, 20, 1000, true}};
  for (const Case& c : cases) {
    auto s = synthWith(sineFont({gen(GEN_RELEASE_VOL_ENV, tc(10)), gen(GEN_INITIAL_ATTENUATION, c.attenuation),
                                 gen(GEN_CHORUS_EFFECTS_SEND, c.chorusSend)}));
    noteOn(*s, 0, 60, c.velocity);
    renderFloat(*s, RATE / 10);
    noteOff(*s, 0, 60);
    renderFloat(*s, 3 * RATE / 2);
    EXPECT_EQ(s->activeVoices(), c.sounding ? 1 : 0) << c.name;
  }
}

TEST(Voice, KeyNumberShortensTheDecayOfHigherKeys) {
  TestFont f = sineFont({gen(GEN_DECAY_VOL_ENV, 0), gen(GEN_SUSTAIN_VOL_ENV, 960),
                         gen(GEN_KEYNUM_TO_VOL_ENV_DECAY, 100), gen(GEN_SCALE_TUNING, 0)});
  // Decay of key 72 is 1 s * 2^(-1200/1200) = 0.5 s; of key 48, 2 s.
  std::vector<float> high = playLeft(f, 72, 127, 0.3), low = playLeft(f, 48, 127, 0.3);
  double startHigh = levelAt(high, 0.01, 0.02), startLow = levelAt(low, 0.01, 0.02);
  EXPECT_NEAR(startHigh - levelAt(high, 0.21, 0.22), 96 * 0.2 / 0.5, 1.0);
  EXPECT_NEAR(startLow - levelAt(low, 0.21, 0.22), 96 * 0.2 / 2.0, 1.0);
}

TEST(Voice, VelocityAttenuatesAlongTheConcaveCurve) {
  double loud = levelAt(playLeft(sineFont(), 60, 127, 0.2), 0.1, 0.2);
  double soft = levelAt(playLeft(sineFont(), 60, 64, 0.2), 0.1, 0.2);
  EXPECT_NEAR(loud - soft, 40 * std::log10(127.0 / 64), 0.3);
}

TEST(Voice, InitialAttenuationCountsFourTenthsOfADecibelPerFileUnit) {
  double plain = levelAt(playLeft(sineFont(), 60, 127, 0.2), 0.1, 0.2);
  double quiet = levelAt(playLeft(sineFont({gen(GEN_INITIAL_ATTENUATION, 300)}), 60, 127, 0.2), 0.1, 0.2);
  EXPECT_NEAR(plain - quiet, 12.0, 0.1);
}

TEST(Voice, PanSplitsPowerBetweenSides) {
  struct Case {
    int pan;
    double leftMinusRightDb;
  } cases[] = {{0, 0}, {-500, 200}, {500, -200}, {-250, 20 * std::log10(std::tan(3 * 3.14159265 / 8))}};
  for (const Case& c : cases) {
    auto s = synthWith(sineFont({gen(GEN_PAN, c.pan)}));
    noteOn(*s, 0, 60, 127);
    std::vector<float> out = renderFloat(*s, 9600);
    double l = db(rms(channelOf(out, 0), 2000, 9600)), r = db(rms(channelOf(out, 1), 2000, 9600));
    if (std::fabs(c.leftMinusRightDb) > 100)
      EXPECT_GT((l - r) * c.leftMinusRightDb, 100 * 100) << c.pan;
    else
      EXPECT_NEAR(l - r, c.leftMinusRightDb, 0.1) << c.pan;
  }
}

TEST(Voice, LowPassFilterCutsAndResonates) {
  // A 2400 Hz square wave through a 500 Hz low-pass loses most of its level.
  TestFont square = sineFont({gen(GEN_INITIAL_FILTER_FC, absCents(500))}, 20);
  square.samples[0].data = squareWave(20, 100);
  square.samples[0].loopStart = 20;
  square.samples[0].loopEnd = 1980;
  TestFont open = square;
  open.instruments[0].zones[0].gens = {gen(GEN_SAMPLE_MODES, 1)};
  double cut = levelAt(playLeft(square, 60, 127, 0.2), 0.1, 0.2);
  double full = levelAt(playLeft(open, 60, 127, 0.2), 0.1, 0.2);
  EXPECT_LT(cut, full - 20);

  // A 480 Hz sine at a 480 Hz cutoff: -3 dB without resonance. A 20 dB
  // resonance peak stands 20 dB over the pass band, which drops by 10 dB.
  double plain = levelAt(playLeft(sineFont(), 60, 127, 0.2), 0.1, 0.2);
  double atCutoff = levelAt(playLeft(sineFont({gen(GEN_INITIAL_FILTER_FC, absCents(480))}), 60, 127, 0.2), 0.1, 0.2);
  double resonant = levelAt(playLeft(sineFont({gen(GEN_INITIAL_FILTER_FC, absCents(480)),
                                               gen(GEN_INITIAL_FILTER_Q, 200)}), 60, 127, 0.2), 0.1, 0.2);
  EXPECT_NEAR(atCutoff - plain, -3.0, 0.5);
  EXPECT_NEAR(resonant - plain, 10.0, 1.0);

  // An octave above the cutoff a two-pole Butterworth filter is 12.3 dB down.
  double octaveUp = levelAt(playLeft(sineFont({gen(GEN_INITIAL_FILTER_FC, absCents(480))}), 72, 127, 0.2), 0.1, 0.2);
  double octaveUpOpen = levelAt(playLeft(sineFont(), 72, 127, 0.2), 0.1, 0.2);
  EXPECT_NEAR(octaveUp - octaveUpOpen, -10 * std::log10(1 + 16.0), 0.2);
}

// The left channel of a key-60 note without effect sends, as doubles.
std::vector<double> playDry(const TestFont& f, double seconds) {
  auto s = synthWith(f);
  cc(*s, 0, 91, 0);
  cc(*s, 0, 93, 0);
  noteOn(*s, 0, 60, 127);
  std::vector<double> left;
  for (float v : channelOf(renderFloat(*s, static_cast<size_t>(seconds * RATE)), 0)) left.push_back(v);
  return left;
}

// A looped square wave, rich in harmonics, at 0.1 of full scale.
TestFont squareFont() {
  TestFont f = sineFont({}, 37);
  f.samples[0].data = squareWave(37, 200, 0.1f);
  f.samples[0].loopStart = 37;
  f.samples[0].loopEnd = 37 * 199;
  return f;
}

// The two-pole low-pass in double precision over input, its cutoff (in
// absolute cents) set anew every control block from the note's start.
std::vector<double> lowPass(const std::vector<double>& input, int qCb, const std::function<double(size_t)>& cutoffAt) {
  const double pi = 3.14159265358979323846;
  const double q = qCb > 0 ? std::max(0.7071, std::pow(10.0, qCb / 200.0)) : 0.7071;
  std::vector<double> out(input.size());
  double b0 = 0, b1 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    if (i % Voice::CONTROL_FRAMES == 0) {
      double hz = std::min(8.17579891564 * std::exp2(cutoffAt(i / Voice::CONTROL_FRAMES) / 1200.0), 0.45 * RATE);
      double cs = std::cos(2 * pi * hz / RATE), alpha = std::sin(2 * pi * hz / RATE) / (2 * q);
      double a0 = 1 + alpha;
      b0 = (1 - cs) / 2 / a0, b1 = (1 - cs) / a0, a1 = -2 * cs / a0, a2 = (1 - alpha) / a0;
    }
    out[i] = b0 * input[i] + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = input[i], y2 = y1, y1 = out[i];
  }
  return out;
}

struct Fit {
  double scaleDb, residualDb;  // residual against the output's power
};
// out against scale * ref from the given frame on, scale fitted.
Fit fitTo(const std::vector<double>& out, const std::vector<double>& ref, size_t from) {
  double cross = 0, power = 0, outPower = 0, residual = 0;
  for (size_t i = from; i < out.size(); ++i) cross += out[i] * ref[i], power += ref[i] * ref[i];
  const double scale = cross / power;
  for (size_t i = from; i < out.size(); ++i) {
    residual += (out[i] - scale * ref[i]) * (out[i] - scale * ref[i]);
    outPower += out[i] * out[i];
  }
  return {20 * std::log10(scale), outPower > 0 ? 10 * std::log10(residual / outPower) : 0.0};
}

// The filter against a two-pole low-pass worked out in double precision on
// the same voice played unfiltered: from the lowest cutoff to near the
// open one, with and without a tall resonance peak. The gain stays put
// once the attack is over, so filtering after the gain or before it is the
// same; the fitted scale is the resonance's level compensation.
TEST(Voice, FilterFollowsTheTwoPoleLowPassClosely) {
  // The lowest cutoff's coefficients come from a sine table and a float
  // difference of near-equal numbers: a little off in level and shape.
  struct Case {
    int cutoffCents, q;
    double levelDb, residualDb;
  } cases[] = {{1500, 0, 0.25, -55},           {absCents(500), 200, 0.05, -80},
               {absCents(2000), 400, 0.05, -80}, {absCents(8000), 500, 0.05, -80},
               {absCents(10000), 100, 0.05, -80}, {9000, 0, 0.05, -80},
               {13000, 0, 0.05, -80}};
  const TestFont open = squareFont();
  const std::vector<double> input = playDry(open, 0.5);
  for (const Case& c : cases) {
    TestFont f = open;
    f.instruments[0].zones[0].gens.push_back(gen(GEN_INITIAL_FILTER_FC, c.cutoffCents));
    f.instruments[0].zones[0].gens.push_back(gen(GEN_INITIAL_FILTER_Q, c.q));
    Fit fit = fitTo(playDry(f, 0.5), lowPass(input, c.q, [&](size_t) { return c.cutoffCents; }), RATE / 4);
    SCOPED_TRACE(::testing::Message() << c.cutoffCents << " cents, Q " << c.q);
    EXPECT_NEAR(fit.scaleDb, -c.q / 20.0, c.levelDb) << "the resonance's compensation";
    EXPECT_LT(fit.residualDb, c.residualDb);
  }
}

// A cutoff swept by the modulation LFO takes its new value at every control
// block, and the filter carries on from its state without a jolt, as the
// plain two-pole form would.
TEST(Voice, SweptFilterFollowsTheTwoPoleLowPassBlockByBlock) {
  const TestFont open = squareFont();
  const std::vector<double> input = playDry(open, 0.5);
  TestFont f = open;
  const int base = absCents(1500), depth = 2400, q = 200;
  for (TestGen g : {gen(GEN_INITIAL_FILTER_FC, base), gen(GEN_INITIAL_FILTER_Q, q),
                    gen(GEN_MOD_LFO_TO_FILTER_FC, depth), gen(GEN_FREQ_MOD_LFO, 1000)})
    f.instruments[0].zones[0].gens.push_back(g);
  // The LFO is a triangle from 0 up, 14.6 Hz, after its shortest delay of
  // 47 samples; it is read at each block's start.
  const double perSample = 8.17579891564 * std::exp2(1000 / 1200.0) / RATE;
  auto cutoffAt = [&](size_t block) {
    double t = static_cast<double>(block * Voice::CONTROL_FRAMES) - 47;
    double p = t > 0 ? t * perSample - std::floor(t * perSample) : 0;
    double lfo = p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4;
    return base + lfo * depth;
  };
  Fit fit = fitTo(playDry(f, 0.5), lowPass(input, q, cutoffAt), RATE / 4);
  // The coefficients come from tables, a little off the exact ones; a
  // filter that lost its state at each change would be off by -20 dB.
  EXPECT_NEAR(fit.scaleDb, -q / 20.0, 0.05);
  EXPECT_LT(fit.residualDb, -60);
}

// The resonance height is the font's: the peak at the cutoff stands that
// far over the pass band, and the pass band drops by half of it, so a
// resonant voice is not louder overall than the font asks.
TEST(Voice, ResonanceRaisesThePeakByWhatTheFontAsksAndNoMore) {
  double plain = levelAt(playLeft(sineFont(), 60, 127, 0.2), 0.1, 0.2);
  struct Case {
    int q;               // centibels
    double passBand;     // 480 Hz sine, cutoff four octaves higher
    double atCutoff;     // 480 Hz sine, cutoff at 480 Hz
  } cases[] = {{0, 0, -3.0}, {60, -3, 3}, {120, -6, 6}, {200, -10, 10}, {300, -15, 15}};
  for (const Case& c : cases) {
    auto at = [&](double cutoffHz) {
      TestFont f = sineFont({gen(GEN_INITIAL_FILTER_FC, absCents(cutoffHz)), gen(GEN_INITIAL_FILTER_Q, c.q)});
      return levelAt(playLeft(f, 60, 127, 0.2), 0.1, 0.2) - plain;
    };
    EXPECT_NEAR(at(7680), c.passBand, 0.3) << c.q;
    EXPECT_NEAR(at(480), c.atCutoff, c.q ? 1.0 : 0.5) << c.q;
  }
}

// A slow modulation-envelope attack sweeping the filter open is heard
// opening: the attack rises on the convex curve, most of the way early.
TEST(Voice, ModulationEnvelopeSweepOpensTheFilterEarlyInItsAttack) {
  // A 2400 Hz square wave behind a 300 Hz cutoff that the envelope opens
  // by five octaves over 2 s.
  TestFont swept = sineFont({gen(GEN_INITIAL_FILTER_FC, absCents(300)), gen(GEN_MOD_ENV_TO_FILTER_FC, 6000),
                             gen(GEN_ATTACK_MOD_ENV, tc(2.0)), gen(GEN_SUSTAIN_MOD_ENV, 0)}, 20);
  swept.samples[0].data = squareWave(20, 100);
  swept.samples[0].loopStart = 20, swept.samples[0].loopEnd = 1980;
  TestFont open = swept;
  open.instruments[0].zones[0].gens = {gen(GEN_SAMPLE_MODES, 1)};
  std::vector<float> out = playLeft(swept, 60, 127, 2.5);
  double full = levelAt(playLeft(open, 60, 127, 0.5), 0.2, 0.5);
  EXPECT_LT(levelAt(out, 0.0, 0.02), full - 20) << "closed at the start";
  // A quarter into the attack the convex curve stands at 0.75: the cutoff
  // is near 4 kHz. A straight line would leave it near 650 Hz, 20 dB down.
  EXPECT_GT(levelAt(out, 0.45, 0.55), full - 6) << "mostly open a quarter of the way in";
  EXPECT_NEAR(levelAt(out, 2.2, 2.5), full, 1.0) << "fully open after the attack";
}

// Periods measured over consecutive 50 ms windows.
std::pair<double, double> periodSpread(const std::vector<float>& out, double from, double to) {
  double lo = 1e9, hi = 0;
  for (double t = from; t + 0.05 <= to; t += 0.025) {
    double p = period(out, static_cast<size_t>(t * RATE), static_cast<size_t>((t + 0.05) * RATE));
    lo = std::min(lo, p);
    hi = std::max(hi, p);
  }
  return {lo, hi};
}

TEST(Voice, VibratoLfoMovesThePitchAfterItsDelay) {
  TestFont f = sineFont({gen(GEN_VIB_LFO_TO_PITCH, 100), gen(GEN_FREQ_VIB_LFO, absCents(4)),
                         gen(GEN_DELAY_VIB_LFO, tc(0.3))});
  std::vector<float> out = playLeft(f, 60, 127, 1.0);
  auto [lo0, hi0] = periodSpread(out, 0.0, 0.28);
  EXPECT_LT(hi0 / lo0, 1.001) << "steady during the delay";
  auto [lo, hi] = periodSpread(out, 0.3, 1.0);
  EXPECT_GT(hi / lo, 1.06);
  EXPECT_LT(hi / lo, std::exp2(200 / 1200.0) * 1.001);
}

TEST(Voice, ModulationLfoMakesTremolo) {
  TestFont f = sineFont({gen(GEN_MOD_LFO_TO_VOLUME, 60), gen(GEN_FREQ_MOD_LFO, absCents(4))});
  std::vector<float> out = playLeft(f, 60, 127, 1.0);
  double lo = 1e9, hi = -1e9;
  for (double t = 0.05; t < 0.95; t += 0.002) {
    double l = levelAt(out, t, t + 0.004);
    lo = std::min(lo, l), hi = std::max(hi, l);
  }
  EXPECT_NEAR(hi - lo, 12.0, 0.7);
}

TEST(Voice, ModulationEnvelopeBendsThePitch) {
  // An octave up at the start, decaying to the plain pitch in 100 ms.
  TestFont f = sineFont({gen(GEN_MOD_ENV_TO_PITCH, 1200), gen(GEN_DECAY_MOD_ENV, tc(0.1)),
                         gen(GEN_SUSTAIN_MOD_ENV, 1000)});
  std::vector<float> out = playLeft(f, 60, 127, 0.4);
  EXPECT_NEAR(period(out, 0, 480), 50 * std::exp2(0.5 / 100 * 1.0), 3.0);  // ~first 10 ms
  EXPECT_NEAR(period(out, 9600, 19200), 100, 0.1);
}

TEST(Voice, ZonesAreChosenByKeyAndVelocity) {
  TestFont f;
  TestSample a;
  a.data = sineWave(100, 20);
  a.loopStart = 200, a.loopEnd = 1800;
  TestSample b;
  b.data = sineWave(40, 50);
  b.loopStart = 200, b.loopEnd = 1800;
  f.samples = {a, b};
  TestInstrument in;
  in.zones.push_back({{range(GEN_KEY_RANGE, 0, 59), gen(GEN_SAMPLE_MODES, 1)}, {}, 0});
  in.zones.push_back({{range(GEN_KEY_RANGE, 60, 127), range(GEN_VEL_RANGE, 0, 63), gen(GEN_SAMPLE_MODES, 1)}, {}, 1});
  in.zones.push_back({{range(GEN_KEY_RANGE, 60, 127), range(GEN_VEL_RANGE, 64, 127), gen(GEN_SAMPLE_MODES, 1),
                       gen(GEN_COARSE_TUNE, 12)}, {}, 0});
  f.instruments = {in};
  f.presets = {{"p", 0, 0, {{{}, {}, 0}}}};
  struct Case {
    int key, vel;
    double expected;
  } cases[] = {{59, 100, 100 * std::exp2(1 / 12.0)}, {60, 50, 40}, {60, 100, 50}, {60, 63, 40}, {60, 64, 50}};
  for (const Case& c : cases) {
    auto s = synthWith(f);
    noteOn(*s, 0, c.key, c.vel);
    std::vector<float> out = channelOf(renderFloat(*s, 9600), 0);
    EXPECT_EQ(s->activeVoices(), 1) << c.key << "/" << c.vel;
    EXPECT_NEAR(period(out, 1000, 9600), c.expected, 0.1) << c.key << "/" << c.vel;
  }
}

TEST(Voice, PresetZonesAddToInstrumentValuesAndFilterByRange) {
  TestFont f = sineFont();
  // The preset adds an octave and may not change the loop mode; its range
  // limits which keys sound at all.
  f.presets[0].zones[0].gens = {range(GEN_KEY_RANGE, 50, 70), gen(GEN_COARSE_TUNE, 12),
                                gen(GEN_SAMPLE_MODES, 0)};
  std::vector<float> out = playLeft(f, 60, 127, 0.5);
  EXPECT_NEAR(period(out, 2000, 14000), 50, 0.05);
  EXPECT_GT(peak(out, static_cast<size_t>(0.4 * RATE), out.size()), 0.1f) << "still looping";
  auto s = synthWith(f);
  noteOn(*s, 0, 71, 127);
  renderFloat(*s, 100);
  EXPECT_EQ(s->activeVoices(), 0);
}

TEST(Voice, FileModulatorsReplaceDefaultsAndAddTheirOwn) {
  auto levelWith = [](const TestFont& f, int controller, int value) {
    auto s = synthWith(f);
    cc(*s, 0, controller, value);
    noteOn(*s, 0, 60, 127);
    return levelAt(channelOf(renderFloat(*s, 9600), 0), 0.05, 0.2);
  };
  TestFont plain = sineFont();
  EXPECT_LT(levelWith(plain, 7, 20), levelWith(plain, 7, 127) - 20) << "the default volume curve";
  // An instrument modulator of the same kind with amount 0 switches the
  // default off.
  TestFont noVolume = sineFont();
  noVolume.instruments[0].zones[0].mods = {{0x0587, GEN_INITIAL_ATTENUATION, 0, 0, 0}};
  EXPECT_NEAR(levelWith(noVolume, 7, 20), levelWith(noVolume, 7, 127), 0.01);
  // Velocity sets the loudness only, unless the font asks for more: a
  // filter at 600 Hz on a 480 Hz sine keeps its place at any velocity; a
  // velocity-to-cutoff modulator of the font's own closes it on soft notes.
  auto softAgainstLoud = [](const TestFont& f) {
    auto level = [&](int vel) {
      auto s = synthWith(f);
      noteOn(*s, 0, 60, vel);
      return levelAt(channelOf(renderFloat(*s, 9600), 0), 0.05, 0.2);
    };
    return level(127) - level(16);
  };
  TestFont even = sineFont({gen(GEN_INITIAL_FILTER_FC, absCents(600))});
  double volumeOnly = 40 * std::log10(127.0 / 16);
  EXPECT_NEAR(softAgainstLoud(even), volumeOnly, 0.3) << "no velocity-to-cutoff by default";
  TestFont dull = even;
  dull.instruments[0].zones[0].mods = {{0x0102, GEN_INITIAL_FILTER_FC, -2400, 0, 0}};
  EXPECT_GT(softAgainstLoud(dull), volumeOnly + 10) << "the font's own velocity-to-cutoff";
  // A modulator of its own: controller 74 closes the filter on a square wave.
  TestFont bright = sineFont({}, 20);
  bright.samples[0].data = squareWave(20, 100);
  bright.samples[0].loopStart = 20, bright.samples[0].loopEnd = 1980;
  bright.instruments[0].zones[0].mods = {{0x0080 | 74, GEN_INITIAL_FILTER_FC, -6000, 0, 0}};
  EXPECT_LT(levelWith(bright, 74, 127), levelWith(bright, 74, 0) - 15);
  // A preset modulator adds to the instrument: here the preset attenuates
  // by 6 dB more for a full controller 75.
  TestFont layered = sineFont();
  layered.presets[0].zones[0].mods = {{0x0080 | 75, GEN_INITIAL_ATTENUATION, 60, 0, 0}};
  EXPECT_NEAR(levelWith(layered, 75, 0) - levelWith(layered, 75, 127), 6.0 * 127 / 128, 0.05);
}

TEST(Voice, OtherOutputRatesKeepThePitch) {
  SynthConfig config;
  config.sampleRate = 44100;
  Synth s(config);
  s.setFonts({{load(sineFont())}});
  noteOn(s, 0, 69, 127);  // 480 Hz * 2^(9/12)
  std::vector<float> out = channelOf(renderFloat(s, 22050), 0);
  EXPECT_NEAR(44100 / period(out, 2000, out.size()), 480 * std::exp2(9 / 12.0), 0.05);
}

TEST(Voice, TwentyFourBitSamplesUseTheLowByte) {
  // The high words are silent; only the low bytes carry a (tiny) square.
  TestFont f = sineFont();
  auto& smp = f.samples[0];
  smp.low.resize(smp.data.size());
  for (size_t i = 0; i < smp.data.size(); ++i) {
    smp.data[i] = (i % 100) < 50 ? 0 : -1;
    smp.low[i] = (i % 100) < 50 ? 100 : 156;  // +100 and -100 in 24 bits
  }
  std::vector<float> out = playLeft(f, 60, 127, 0.2);
  EXPECT_GT(peak(out, 2000, 9000), 0.0f);
  EXPECT_NEAR(period(out, 2000, 9000), 100, 0.5);
}

}  // namespace
}  // namespace zelvo::synth
