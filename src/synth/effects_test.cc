/*
 * Checks the effects in two ways: Reverb and Chorus are driven directly with an impulse or a sine
 * and their output is measured, and whole-synth runs send audio through controllers 91 and 93 or a
 * SysEx macro change. reverbImpulse renders in blocks of 256 so that state must carry across
 * process calls. energyDb and firstNonZero turn the output into a decay in decibels, an onset
 * sample or proof of silence.
 */
#include "synth/effects.h"

#include <cmath>

#include <gtest/gtest.h>

#include "synth/test_font.h"

namespace zelvo::synth {
namespace {

// Serves both as the effects' sample rate and as the factor that turns seconds into sample indices
// in the helpers.
constexpr int RATE = 48000;

struct Response {
  std::vector<float> left, right;
};

// The response to one impulse, rendered over the given seconds.
Response reverbImpulse(const ReverbParams& p, double seconds) {
  Reverb r(RATE);
  r.set(p);
  size_t n = static_cast<size_t>(seconds * RATE);
  std::vector<float> in(n, 0.0f);
  in[0] = 1.0f;
  Response out{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
  // The last block can be short: 1.5 s is 72000 samples, 281 full blocks and one of 64.
  for (size_t at = 0; at < n; at += 256) {
    int len = static_cast<int>(std::min<size_t>(256, n - at));
    r.process(in.data() + at, len, out.left.data() + at, out.right.data() + at);
  }
  return out;
}

// Sums squares over [from, to) seconds, clipped to the buffer; the 1e-30 floor makes pure silence
// read as -300 dB instead of the log of zero.
double energyDb(const std::vector<float>& x, double from, double to) {
  double e = 0;
  for (size_t i = static_cast<size_t>(from * RATE); i < static_cast<size_t>(to * RATE) && i < x.size(); ++i)
    e += double(x[i]) * x[i];
  return 10 * std::log10(e + 1e-30);
}

// Returns x.size() when every sample is zero, so comparing with the size tests for silence.
size_t firstNonZero(const std::vector<float>& x) {
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] != 0) return i;
  return x.size();
}

TEST(Reverb, TailDecaysAtTheRateTheTimeParameterSets) {
  for (int character : {0, 3, 4, 5}) {
    ReverbParams shorter = reverbMacro(character), longer = shorter;
    shorter.time = 40;
    longer.time = 100;
    Response a = reverbImpulse(shorter, 1.5), b = reverbImpulse(longer, 1.5);
    double dropA = energyDb(a.left, 0.1, 0.2) - energyDb(a.left, 0.6, 0.7);
    double dropB = energyDb(b.left, 0.1, 0.2) - energyDb(b.left, 0.6, 0.7);
    EXPECT_GT(dropA, 0) << character;
    EXPECT_GT(dropB, 0) << character;
    EXPECT_GT(dropA, dropB * 1.5) << character;
    EXPECT_GT(energyDb(a.left, 0.0, 0.1), energyDb(a.left, 1.0, 1.5) + 20) << character;
  }
}

// Late energy minus early energy is the negative of the decay, so the hall must lose at least 10
// dB less than the room.
TEST(Reverb, HallsRingLongerThanRooms) {
  Response room = reverbImpulse(reverbMacro(0), 2.0), hall = reverbImpulse(reverbMacro(4), 2.0);
  EXPECT_GT(energyDb(hall.left, 1.0, 1.5) - energyDb(hall.left, 0.05, 0.15),
            energyDb(room.left, 1.0, 1.5) - energyDb(room.left, 0.05, 0.15) + 10);
}

TEST(Reverb, StereoPreDelayAndLevel) {
  ReverbParams p = reverbMacro(4);
  Response r = reverbImpulse(p, 0.5);
  double diff = 0;
  for (size_t i = 0; i < r.left.size(); ++i) diff += std::fabs(r.left[i] - r.right[i]);
  EXPECT_GT(diff, 1.0) << "left and right differ";

  p.preDelay = 127;  // 100 ms
  Response late = reverbImpulse(p, 0.5);
  // 0.1 s at 48 kHz is 4800 samples, allowed to be off by 2.
  EXPECT_NEAR(double(firstNonZero(late.left)) - double(firstNonZero(r.left)), 0.1 * RATE, 2);

  p.level = 0;
  Response none = reverbImpulse(p, 0.5);
  EXPECT_EQ(firstNonZero(none.left), none.left.size());
}

TEST(Reverb, SilenceInSilenceOut) {
  Reverb r(RATE);
  std::vector<float> in(4096, 0.0f), l(4096, 0.0f), rr(4096, 0.0f);
  r.process(in.data(), 4096, l.data(), rr.data());
  EXPECT_EQ(firstNonZero(l), l.size());
  EXPECT_EQ(firstNonZero(rr), rr.size());
}

TEST(Reverb, DelayCharactersEcho) {
  ReverbParams delay = reverbMacro(6);
  delay.time = 64;  // 5 ms + 0.252 s
  Response d = reverbImpulse(delay, 1.0);
  size_t first = firstNonZero(d.left);
  // 0.005 + 64/127 * 0.5 is about 0.257 s, near sample 12335; the tolerance of 0.002 s is 96
  // samples.
  EXPECT_NEAR(double(first) / RATE, 0.005 + 64 / 127.0 * 0.5, 0.002);
  EXPECT_EQ(firstNonZero(d.right), first);
  // With feedback the echo repeats at twice the delay.
  EXPECT_GT(std::fabs(d.left[2 * first]), 0.0f);

  ReverbParams panning = reverbMacro(7);
  panning.time = 64;
  Response p = reverbImpulse(panning, 1.0);
  size_t firstLeft = firstNonZero(p.left), firstRight = firstNonZero(p.right);
  EXPECT_EQ(firstRight, 2 * firstLeft) << "the echo crosses to the other side";
}

TEST(Chorus, ModulatesADelayedCopyIntoBothSides) {
  Chorus c(RATE);
  ChorusParams p = chorusMacro(2);
  c.set(p);
  size_t n = RATE;
  std::vector<float> in(n), l(n, 0.0f), r(n, 0.0f), rev(n, 0.0f);
  for (size_t i = 0; i < n; ++i) in[i] = static_cast<float>(std::sin(2 * 3.14159265 * 440 * i / RATE));
  c.process(in.data(), static_cast<int>(n), l.data(), r.data(), rev.data());
  double lr = 0, energy = 0;
  for (size_t i = RATE / 10; i < n; ++i) lr += std::fabs(l[i] - r[i]), energy += std::fabs(l[i]);
  EXPECT_GT(energy, 1000);
  EXPECT_GT(lr, energy * 0.05);
  EXPECT_EQ(firstNonZero(rev), rev.size()) << "no send to reverb in this macro";

  // A fresh Chorus keeps state from the first run out, and rev is cleared because process adds
  // into it.
  p.sendToReverb = 64;
  Chorus sending(RATE);
  sending.set(p);
  std::fill(rev.begin(), rev.end(), 0.0f);
  sending.process(in.data(), static_cast<int>(n), l.data(), r.data(), rev.data());
  EXPECT_LT(firstNonZero(rev), rev.size());
}

using namespace testing;

TEST(Effects, ReverbSendLeavesATailAfterTheNote) {
  auto tail = [](int send, const std::vector<uint8_t>& sysex) {
    // The very short release means nothing of the dry note should be left 0.1 s after note-off.
    auto s = synthWith(sineFont({gen(GEN_RELEASE_VOL_ENV, -6000)}));
    if (!sysex.empty()) s->sendMidi(sysex);
    cc(*s, 0, 91, send);
    noteOn(*s, 0, 60, 127);
    renderFloat(*s, RATE / 5);
    noteOff(*s, 0, 60);
    renderFloat(*s, RATE / 10);  // the dry sound is gone
    EXPECT_EQ(s->activeVoices(), 0);
    return energyDb(channelOf(renderFloat(*s, RATE / 2), 0), 0.0, 0.5);
  };
  // -200 dB can only be reached through the -300 dB floor energyDb gives to exact silence.
  EXPECT_LT(tail(0, {}), -200) << "dry: nothing";
  double hall = tail(127, {});
  EXPECT_GT(hall, -40);
  // GS reverb macro 0 (room 1): a shorter tail.
  std::vector<uint8_t> room = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x00, 0x0F, 0xF7};
  // Send 127 with no SysEx gives the default reverb; the room macro must leave at least 3 dB less
  // tail energy.
  EXPECT_LT(tail(127, room), hall - 3);
}

TEST(Effects, ChorusSendChangesTheSound) {
  auto render = [](int send) {
    auto s = synthWith(sineFont());
    cc(*s, 0, 93, send);
    noteOn(*s, 0, 60, 127);
    return renderFloat(*s, RATE / 2);
  };
  std::vector<float> dry = render(0), wet = render(127);
  double diff = 0;
  for (size_t i = 0; i < dry.size(); ++i) diff += std::fabs(dry[i] - wet[i]);
  // Both runs are identical apart from controller 93, so any difference comes from the chorus
  // path.
  EXPECT_GT(diff, 10);
}

}  // namespace
}  // namespace zelvo::synth
