// The control side: MIDI messages, controllers, registered and GS
// parameters, system exclusive, program and bank lookup, voice management
// and the guarantees of the render API.
#include "synth/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "synth/allocation_count.h"
#include "synth/test_font.h"
#include "synth/voice_kernels.h"

namespace zelvo::synth {
namespace {

using namespace testing;

constexpr int RATE = 48000;

double db(float v) { return 20 * std::log10(std::max(v, 1e-12f)); }
double levelOf(const std::vector<float>& mono, double from, double to) {
  return db(rms(mono, static_cast<size_t>(from * RATE), static_cast<size_t>(to * RATE)));
}
int tc(double seconds) { return static_cast<int>(std::lround(1200 * std::log2(seconds))); }
int absCents(double hz) { return static_cast<int>(std::lround(1200 * std::log2(hz / 8.17579891564))); }

std::vector<float> left(Synth& s, double seconds) {
  return channelOf(renderFloat(s, static_cast<size_t>(seconds * RATE)), 0);
}

void sysEx(Synth& s, std::vector<uint8_t> bytes) { ASSERT_TRUE(s.sendMidi(bytes)); }

// A GS data set message with its checksum.
std::vector<uint8_t> gs(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t value) {
  uint8_t sum = static_cast<uint8_t>((128 - (a1 + a2 + a3 + value) % 128) % 128);
  return {0xF0, 0x41, 0x10, 0x42, 0x12, a1, a2, a3, value, sum, 0xF7};
}

// Font with one sine preset per (bank, program) given; the period tells
// which preset sounded.
TestFont presetsFont(const std::vector<std::tuple<int, int, int>>& bankProgramPeriod) {
  TestFont f;
  for (auto [bank, program, per] : bankProgramPeriod) {
    TestSample s;
    s.data = sineWave(per, 2000 / per + 1);
    s.loopStart = static_cast<uint32_t>(per);
    s.loopEnd = static_cast<uint32_t>(per * (2000 / per));
    int index = static_cast<int>(f.samples.size());
    f.samples.push_back(s);
    f.instruments.push_back({"i", {{{gen(GEN_SAMPLE_MODES, 1)}, {}, index}}});
    f.presets.push_back({"p", static_cast<uint16_t>(program), static_cast<uint16_t>(bank), {{{}, {}, index}}});
  }
  return f;
}

double periodOnChannel(Synth& s, int ch, int program, int bankMsb) {
  cc(s, ch, 0, bankMsb);
  s.sendShort(0xC0 | ch | (program << 8));
  noteOn(s, ch, 60, 100);
  std::vector<float> out = left(s, 0.1);
  noteOff(s, ch, 60);
  cc(s, ch, 120, 0);
  renderFloat(s, 480);
  return period(out, 1000, out.size());
}

TEST(Synth, ProgramAndBankSelectWithFallbacks) {
  auto s = synthWith(presetsFont({{0, 0, 100}, {0, 5, 80}, {8, 5, 60}, {128, 0, 40}, {128, 16, 30}}));
  struct Case {
    const char* name;
    int ch, program, bank;
    double expected;  // 0: silent
  } cases[] = {
      {"capital tone", 0, 5, 0, 80},
      {"variation", 0, 5, 8, 60},
      {"missing variation falls back to the capital tone", 0, 5, 9, 80},
      {"missing program is silent", 0, 7, 0, 0},
      {"drum channel plays bank 128", 9, 0, 0, 40},
      {"drum kit by program", 9, 16, 0, 30},
      {"missing kit falls back to the standard kit", 9, 25, 0, 40},
      {"melodic channel ignores the kits", 1, 16, 0, 0},
  };
  for (const Case& c : cases) {
    double p = periodOnChannel(*s, c.ch, c.program, c.bank);
    if (c.expected == 0) EXPECT_EQ(p, 0) << c.name;
    else EXPECT_NEAR(p, c.expected, 0.05) << c.name;
  }
}

TEST(Synth, FontMapEntriesMapPresetsAndTakePrecedenceInOrder) {
  SoundFontPtr a = load(presetsFont({{0, 0, 100}, {0, 1, 90}}));
  SoundFontPtr b = load(presetsFont({{0, 0, 50}, {0, 3, 45}}));
  SoundFontPtr c = load(presetsFont({{0, 9, 70}}));
  Synth s;
  // b's preset 3 appears as program 48 bank 0; c's only preset as program 10
  // bank 50 (an SFZ-style entry); then all of a, then all of b.
  s.setFonts({{b, 3, 0, 48, 0, 0}, {c, -1, -1, 10, 50, 0}, {a}, {b}});
  for (int ch = 0; ch < 16; ++ch) cc(s, ch, 91, 0);
  EXPECT_NEAR(periodOnChannel(s, 0, 48, 0), 45, 0.05);
  EXPECT_NEAR(periodOnChannel(s, 0, 10, 50), 70, 0.05);
  EXPECT_NEAR(periodOnChannel(s, 0, 0, 0), 100, 0.05) << "a comes before b";
  EXPECT_NEAR(periodOnChannel(s, 0, 1, 0), 90, 0.05);
  EXPECT_NEAR(periodOnChannel(s, 0, 3, 0), 45, 0.05) << "b's own numbering after a";
  EXPECT_TRUE(fontHasPreset(*b, 3, 0));
  EXPECT_FALSE(fontHasPreset(*b, 4, 0));
}

TEST(Synth, GsDrumPartAssignmentMakesAChannelADrumPart) {
  auto s = synthWith(presetsFont({{0, 0, 100}, {128, 0, 40}}));
  EXPECT_NEAR(periodOnChannel(*s, 1, 0, 0), 100, 0.05);
  sysEx(*s, gs(0x40, 0x12, 0x15, 0x02));  // part 2 = channel 2 (index 1)
  renderFloat(*s, 16);
  EXPECT_TRUE(s->channel(1).drum);
  EXPECT_NEAR(periodOnChannel(*s, 1, 0, 0), 40, 0.05);
  // Sound part 0 (address 40 10 xx) is channel 10; turning it off makes it melodic.
  sysEx(*s, gs(0x40, 0x10, 0x15, 0x00));
  renderFloat(*s, 16);
  EXPECT_NEAR(periodOnChannel(*s, 9, 0, 0), 100, 0.05);
  // A GS reset restores channel 10 as the only drum part.
  sysEx(*s, gs(0x40, 0x00, 0x7F, 0x00));
  renderFloat(*s, 16);
  EXPECT_FALSE(s->channel(1).drum);
  EXPECT_TRUE(s->channel(9).drum);
}

TEST(Synth, SysExWithABadChecksumIsIgnored) {
  auto s = synthWith(presetsFont({{0, 0, 100}}));
  std::vector<uint8_t> m = gs(0x40, 0x12, 0x15, 0x02);
  m[9] ^= 1;
  sysEx(*s, m);
  renderFloat(*s, 16);
  EXPECT_FALSE(s->channel(1).drum);
}

TEST(Synth, GsResetRestoresControllersAndPrograms) {
  auto s = synthWith(presetsFont({{0, 0, 100}, {0, 1, 50}}));
  s->sendShort(0xC0 | (1 << 8));
  cc(*s, 0, 7, 20);
  s->sendShort(0xE0 | (0x7F << 16));
  sysEx(*s, gs(0x40, 0x00, 0x7F, 0x00));
  renderFloat(*s, 16);
  EXPECT_EQ(s->channel(0).program, 0);
  EXPECT_EQ(s->channel(0).cc[7], 100);
  EXPECT_EQ(s->channel(0).pitchBend, 8192);
  EXPECT_EQ(s->channel(0).cc[91], 40);
}

TEST(Synth, MasterVolumeFromGsAndUniversalMessages) {
  auto level = [](const std::vector<uint8_t>& message) {
    auto s = synthWith(sineFont());
    if (!message.empty()) sysEx(*s, message);
    noteOn(*s, 0, 60, 127);
    return db(rms(channelOf(renderFloat(*s, 9600), 0), 2000, 9600));
  };
  double full = level({});
  EXPECT_NEAR(level(gs(0x40, 0x00, 0x04, 64)) - full, 20 * std::log10(64 / 127.0), 0.05);
  EXPECT_NEAR(level({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x20, 0xF7}) - full, 20 * std::log10(32 / 127.0), 0.05);
}

TEST(Synth, ResetSilencesAndRestoresEverything) {
  auto s = synthWith(presetsFont({{0, 0, 100}, {0, 3, 50}}));
  s->sendShort(0xC3 | (3 << 8));
  cc(*s, 3, 10, 0);
  sysEx(*s, gs(0x40, 0x14, 0x15, 0x01));
  noteOn(*s, 3, 60, 100);
  renderFloat(*s, 480);
  noteOn(*s, 3, 62, 100);  // still queued when the reset comes
  s->reset();
  std::vector<float> out = renderFloat(*s, 4800);
  EXPECT_EQ(s->activeVoices(), 0);
  EXPECT_EQ(peak(channelOf(out, 0), 0, 4800), 0.0f);
  EXPECT_EQ(s->channel(3).program, 0);
  EXPECT_EQ(s->channel(3).cc[10], 64);
  EXPECT_FALSE(s->channel(3).drum);
}

TEST(Synth, VolumeExpressionAndPanControllers) {
  auto level = [](int controller, int value) {
    auto s = synthWith(sineFont());
    cc(*s, 0, controller, value);
    noteOn(*s, 0, 60, 127);
    std::vector<float> out = renderFloat(*s, 9600);
    return std::pair(db(rms(channelOf(out, 0), 2000, 9600)), db(rms(channelOf(out, 1), 2000, 9600)));
  };
  auto [l100, r100] = level(7, 100);
  auto [l50, r50] = level(7, 50);
  EXPECT_NEAR(l100 - l50, 40 * std::log10(100.0 / 50), 0.3);
  auto [le, re] = level(11, 64);
  EXPECT_NEAR(level(11, 127).first - le, 40 * std::log10(127.0 / 64), 0.3);
  auto [lp, rp] = level(10, 0);
  EXPECT_GT(lp - rp, 30) << "hard left";
  auto [lq, rq] = level(10, 127);
  EXPECT_GT(rq - lq, 30) << "hard right";
  EXPECT_NEAR(l100, r100, 0.01) << "centre";
}

// Controller 10 moves a centred mono voice along the constant-power law:
// the pan position is the controller over 128, left and right the cosine
// and sine of it as a quarter turn.
TEST(Synth, PanFollowsTheConstantPowerLawAcrossController10) {
  for (int value : {1, 8, 16, 24, 32, 40, 48, 56, 63, 64, 65, 72, 80, 88, 96, 104, 112, 120, 126}) {
    auto s = synthWith(sineFont());
    cc(*s, 0, 10, value);
    noteOn(*s, 0, 60, 127);
    std::vector<float> out = renderFloat(*s, 9600);
    double balance = db(rms(channelOf(out, 0), 2000, 9600)) - db(rms(channelOf(out, 1), 2000, 9600));
    double turn = value / 128.0 * 3.14159265358979 / 2;
    EXPECT_NEAR(balance, 20 * std::log10(std::cos(turn) / std::sin(turn)), 0.5) << value;
  }
  auto s = synthWith(sineFont());
  cc(*s, 0, 10, 0);
  noteOn(*s, 0, 60, 127);
  std::vector<float> out = renderFloat(*s, 9600);
  EXPECT_GT(peak(channelOf(out, 0), 2000, 9600), 0.1f);
  EXPECT_LT(peak(channelOf(out, 1), 2000, 9600), 1e-5f) << "0 is hard left";
}

TEST(Synth, ControllerChangesReachSoundingNotes) {
  auto s = synthWith(sineFont());
  noteOn(*s, 0, 60, 127);
  std::vector<float> before = left(*s, 0.1);
  cc(*s, 0, 7, 50);
  std::vector<float> after = left(*s, 0.1);
  EXPECT_NEAR(levelOf(before, 0.05, 0.1) - levelOf(after, 0.05, 0.1), 40 * std::log10(100.0 / 50), 0.3);
}

TEST(Synth, PitchBendFollowsTheRegisteredRange) {
  struct Case {
    int range;      // -1: default
    int bend;       // 14-bit
    double cents;
  } cases[] = {{-1, 16383, 200 * 8191 / 8192.0}, {-1, 0, -200}, {-1, 8192, 0},
               {12, 0, -1200}, {24, 16383, 2400 * 8191 / 8192.0}, {7, 4096, -350}};
  for (const Case& c : cases) {
    auto s = synthWith(sineFont());
    if (c.range >= 0) {
      cc(*s, 0, 101, 0), cc(*s, 0, 100, 0), cc(*s, 0, 6, c.range);
      cc(*s, 0, 101, 127), cc(*s, 0, 100, 127);
    }
    s->sendShort(0xE0 | ((c.bend & 0x7F) << 8) | ((c.bend >> 7) << 16));
    noteOn(*s, 0, 60, 127);
    std::vector<float> out = left(*s, 0.3);
    EXPECT_NEAR(period(out, 2000, out.size()), 100 * std::exp2(-c.cents / 1200), 0.02) << c.range << " " << c.bend;
  }
}

TEST(Synth, BendAppliesToSoundingNotesAndResetControllersCentresIt) {
  auto s = synthWith(sineFont());
  noteOn(*s, 0, 60, 127);
  renderFloat(*s, 2000);
  s->sendShort(0xE0 | (0 << 8) | (0 << 16));
  std::vector<float> bent = left(*s, 0.2);
  EXPECT_NEAR(period(bent, 500, bent.size()), 100 * std::exp2(200 / 1200.0), 0.05);
  cc(*s, 0, 121, 0);
  std::vector<float> reset = left(*s, 0.2);
  EXPECT_NEAR(period(reset, 500, reset.size()), 100, 0.02);
}

TEST(Synth, CoarseAndFineTuningRegisteredParameters) {
  auto s = synthWith(sineFont());
  cc(*s, 0, 101, 0), cc(*s, 0, 100, 2), cc(*s, 0, 6, 64 + 12);  // +12 semitones
  cc(*s, 0, 101, 0), cc(*s, 0, 100, 1), cc(*s, 0, 6, 96);       // +50 cents
  noteOn(*s, 0, 60, 127);
  std::vector<float> out = left(*s, 0.2);
  EXPECT_NEAR(period(out, 1000, out.size()), 50 * std::exp2(-50 / 1200.0), 0.02);
}

TEST(Synth, ModulationWheelAddsVibrato) {
  auto spread = [](int wheel) {
    auto s = synthWith(sineFont());
    cc(*s, 0, 1, wheel);
    noteOn(*s, 0, 60, 127);
    std::vector<float> out = left(*s, 1.0);
    double lo = 1e9, hi = 0;
    for (size_t at = 2400; at + 2400 < out.size(); at += 1200) {
      double p = period(out, at, at + 2400);
      lo = std::min(lo, p), hi = std::max(hi, p);
    }
    return hi / lo;
  };
  EXPECT_LT(spread(0), 1.001);
  EXPECT_GT(spread(127), 1.02);
}

TEST(Synth, HoldPedalKeepsNotesUntilReleased) {
  TestFont f = sineFont({gen(GEN_RELEASE_VOL_ENV, tc(0.05))});
  auto s = synthWith(f);
  cc(*s, 0, 64, 127);
  noteOn(*s, 0, 60, 127);
  renderFloat(*s, 4800);
  noteOff(*s, 0, 60);
  std::vector<float> held = left(*s, 0.5);
  EXPECT_NEAR(levelOf(held, 0.4, 0.5), levelOf(held, 0.0, 0.1), 0.1) << "full pedal holds the sound";
  cc(*s, 0, 64, 0);
  std::vector<float> after = left(*s, 0.2);
  EXPECT_EQ(peak(after, static_cast<size_t>(0.1 * RATE), after.size()), 0.0f);
  EXPECT_EQ(s->activeVoices(), 0);
}

TEST(Synth, HalfPedalLetsHeldNotesDieAwaySlowly) {
  // Release 1 s (96 dB/s). A half pedal damps at a fraction of that rate.
  TestFont f = sineFont({gen(GEN_RELEASE_VOL_ENV, 0)});
  auto drop = [&](int pedal) {
    auto s = synthWith(f);
    cc(*s, 0, 64, pedal);
    noteOn(*s, 0, 60, 127);
    renderFloat(*s, 4800);
    noteOff(*s, 0, 60);
    std::vector<float> out = left(*s, 0.5);
    return levelOf(out, 0.0, 0.02) - levelOf(out, 0.48, 0.5);
  };
  double full = drop(127), half = drop(64), none = drop(0);
  EXPECT_LT(full, 0.5);
  EXPECT_NEAR(none, 96 * 0.49, 2.0);
  EXPECT_NEAR(half, 96 * 0.49 * 63 / 127.0, 2.0);
}

TEST(Synth, SostenutoHoldsOnlyTheNotesSoundingWhenPressed) {
  auto s = synthWith(sineFont({gen(GEN_RELEASE_VOL_ENV, tc(0.02))}));
  noteOn(*s, 0, 60, 127);
  renderFloat(*s, 480);
  cc(*s, 0, 66, 127);
  noteOn(*s, 0, 64, 127);  // played after the pedal: not held
  renderFloat(*s, 480);
  noteOff(*s, 0, 60);
  noteOff(*s, 0, 64);
  cc(*s, 0, 64, 127);      // the hold pedal now catches nothing new...
  cc(*s, 0, 64, 0);        // ...and letting it go must not drop the sostenuto note
  renderFloat(*s, 9600);
  ASSERT_EQ(s->activeVoices(), 1);
  for (const Voice& v : s->voices()) {
    if (v.active()) {
      EXPECT_EQ(v.key(), 60);
    }
  }
  cc(*s, 0, 66, 0);
  renderFloat(*s, 9600);
  EXPECT_EQ(s->activeVoices(), 0);
}

TEST(Synth, SoftPedalSoftensTheNotesStruckUnderIt) {
  auto s = synthWith(sineFont());
  noteOn(*s, 0, 60, 127);
  cc(*s, 0, 67, 127);
  noteOn(*s, 1, 60, 127);  // another channel: not affected
  noteOn(*s, 0, 72, 127);  // struck under the pedal
  std::vector<float> out = renderFloat(*s, 9600);
  double soft = 0, normal = 0;
  for (const Voice& v : s->voices()) {
    if (!v.active()) continue;
    if (v.channel() == 0 && v.key() == 72) soft = v.generator(GEN_INITIAL_ATTENUATION);
    if (v.channel() == 0 && v.key() == 60) normal = v.generator(GEN_INITIAL_ATTENUATION);
  }
  EXPECT_NEAR(soft - normal, 40, 0.01);
  cc(*s, 0, 67, 0);
  renderFloat(*s, 16);
  for (const Voice& v : s->voices()) {
    if (v.active() && v.channel() == 0 && v.key() == 72) {
      EXPECT_NEAR(v.generator(GEN_INITIAL_ATTENUATION) - normal, 40, 0.01) << "a struck note keeps it";
    }
  }
}

TEST(Synth, AllSoundOffAndAllNotesOff) {
  TestFont f = sineFont({gen(GEN_RELEASE_VOL_ENV, 0)});
  auto s = synthWith(f);
  noteOn(*s, 0, 60, 127);
  noteOn(*s, 1, 64, 127);
  renderFloat(*s, 2000);
  cc(*s, 0, 123, 0);  // all notes off: channel 0 enters its 1 s release
  renderFloat(*s, 2000);
  EXPECT_EQ(s->activeVoices(), 2);
  cc(*s, 0, 120, 0);  // all sound off: gone within a few milliseconds
  cc(*s, 1, 120, 0);
  renderFloat(*s, 480);
  std::vector<float> out = left(*s, 0.05);
  EXPECT_EQ(peak(out, 0, out.size()), 0.0f);
  EXPECT_EQ(s->activeVoices(), 0);
}

TEST(Synth, GsNrpnShapeTheSound) {
  // attack (0x63), release (0x66), cutoff (0x20), vibrato depth (0x09).
  auto nrpn = [](Synth& s, int lsb, int value) {
    cc(s, 0, 99, 1), cc(s, 0, 98, lsb), cc(s, 0, 6, value);
  };
  {
    auto plain = synthWith(sineFont()), slow = synthWith(sineFont());
    nrpn(*slow, 0x63, 127);
    noteOn(*plain, 0, 60, 127), noteOn(*slow, 0, 60, 127);
    std::vector<float> a = left(*plain, 0.3), b = left(*slow, 0.3);
    EXPECT_LT(levelOf(b, 0.05, 0.06), levelOf(a, 0.05, 0.06) - 10) << "slow attack";
  }
  {
    auto longer = synthWith(sineFont({gen(GEN_RELEASE_VOL_ENV, tc(0.1))}));
    nrpn(*longer, 0x66, 127);
    noteOn(*longer, 0, 60, 127);
    renderFloat(*longer, 4800);
    noteOff(*longer, 0, 60);
    std::vector<float> out = left(*longer, 0.5);
    EXPECT_GT(peak(out, static_cast<size_t>(0.3 * RATE), out.size()), 0.0f) << "a release of 0.1 s lasts longer";
  }
  {
    TestFont square = sineFont({}, 20);
    square.samples[0].data = squareWave(20, 100);
    square.samples[0].loopStart = 20, square.samples[0].loopEnd = 1980;
    auto bright = synthWith(square), dark = synthWith(square);
    nrpn(*dark, 0x20, 0);
    noteOn(*bright, 0, 60, 127), noteOn(*dark, 0, 60, 127);
    EXPECT_LT(levelOf(left(*dark, 0.2), 0.1, 0.2), levelOf(left(*bright, 0.2), 0.1, 0.2) - 12) << "low cutoff";
  }
  {
    auto s = synthWith(sineFont());
    nrpn(*s, 0x09, 127);
    noteOn(*s, 0, 60, 127);
    std::vector<float> out = left(*s, 1.0);
    double lo = 1e9, hi = 0;
    for (size_t at = 2400; at + 2400 < out.size(); at += 1200) {
      double p = period(out, at, at + 2400);
      lo = std::min(lo, p), hi = std::max(hi, p);
    }
    EXPECT_GT(hi / lo, 1.02) << "vibrato depth";
  }
  // The stored values are the channel's; an unknown NRPN changes nothing.
  auto s = synthWith(sineFont());
  nrpn(*s, 0x21, 90);
  nrpn(*s, 0x55, 10);
  renderFloat(*s, 16);
  EXPECT_EQ(s->channel(0).gs[GS_RESONANCE], 90);
  for (int i = 0; i < GS_PARAM_COUNT; ++i) {
    if (i != GS_RESONANCE) {
      EXPECT_EQ(s->channel(0).gs[i], 64);
    }
  }
}

// The chorus copy sweeps far enough to add its power to the dry sound on
// any note: a send of 20% at the default chorus level (wet about as loud as
// each dry side) adds close to 3 dB plus, never cancelling a note.
TEST(Synth, ChorusAddsItsPowerOnEveryNote) {
  for (int key = 48; key <= 72; key += 2) {
    auto level = [&](int send) {
      auto s = synthWith(sineFont({gen(GEN_CHORUS_EFFECTS_SEND, send)}));
      noteOn(*s, 0, key, 127);
      std::vector<float> out = renderFloat(*s, 2 * RATE);
      return db(rms(channelOf(out, 0), RATE / 10, 2 * RATE)) + db(rms(channelOf(out, 1), RATE / 10, 2 * RATE));
    };
    double wet = 0.2 * 64 / 127.0 * 10;  // send times the level's gain
    double expected = 2 * 10 * std::log10(1 + wet * wet / 0.5);
    EXPECT_NEAR(level(200) - level(0), expected, 2 * 1.5) << key;
  }
}

TEST(Synth, GsDrumInstrumentSettingsPerKey) {
  auto play = [](int msb, int key, int value) {
    auto s = synthWith(presetsFont({{128, 0, 100}}));
    cc(*s, 9, 99, msb), cc(*s, 9, 98, key), cc(*s, 9, 6, value);
    noteOn(*s, 9, 60, 127);
    return renderFloat(*s, 9600);
  };
  auto levelDb = [](const std::vector<float>& out, int side) {
    return db(rms(channelOf(out, side), 2000, 9600));
  };
  std::vector<float> plain = play(0x1A, 61, 10);  // another key: no change
  EXPECT_NEAR(period(channelOf(play(0x18, 60, 76), 0), 2000, 9600), 50, 0.05) << "pitch +12";
  EXPECT_NEAR(levelDb(play(0x1A, 60, 64), 0) - levelDb(plain, 0), 40 * std::log10(64 / 127.0), 0.1)
      << "level";
  std::vector<float> left = play(0x1C, 60, 1);
  EXPECT_GT(levelDb(left, 0) - levelDb(left, 1), 30) << "pan hard left";
  EXPECT_NEAR(levelDb(plain, 0), levelDb(plain, 1), 0.01);
}

TEST(Synth, ExclusiveClassCutsTheOtherNotesOfTheClass) {
  TestFont f = presetsFont({{128, 0, 100}});
  f.samples.push_back(f.samples[0]);
  f.samples[1].data = sineWave(50, 40);
  TestInstrument& kit = f.instruments[0];
  kit.zones = {{{range(GEN_KEY_RANGE, 42, 42), gen(GEN_EXCLUSIVE_CLASS, 1), gen(GEN_SAMPLE_MODES, 1),
                 gen(GEN_RELEASE_VOL_ENV, 0)}, {}, 0},
               {{range(GEN_KEY_RANGE, 46, 46), gen(GEN_EXCLUSIVE_CLASS, 1), gen(GEN_SAMPLE_MODES, 1),
                 gen(GEN_OVERRIDING_ROOT_KEY, 46)}, {}, 1},
               {{range(GEN_KEY_RANGE, 38, 38), gen(GEN_SAMPLE_MODES, 1)}, {}, 0}};
  auto s = synthWith(f);
  noteOn(*s, 9, 42, 127);  // open hi-hat
  noteOn(*s, 9, 38, 127);  // snare: no class
  renderFloat(*s, 4800);
  EXPECT_EQ(s->activeVoices(), 2);
  noteOn(*s, 9, 46, 127);  // closed hi-hat cuts the open one at once
  renderFloat(*s, 960);
  EXPECT_EQ(s->activeVoices(), 2);
  noteOff(*s, 9, 38);
  renderFloat(*s, 480);
  std::vector<float> out = left(*s, 0.1);
  EXPECT_NEAR(period(out, 0, out.size()), 50, 0.05) << "only the closed hi-hat is left";
}

TEST(Synth, SingleAssignModeCutsARepeatedKey) {
  auto count = [](bool single) {
    auto s = synthWith(sineFont({gen(GEN_RELEASE_VOL_ENV, 0)}));
    if (single) sysEx(*s, gs(0x40, 0x11, 0x14, 0x00));
    noteOn(*s, 0, 60, 127);
    renderFloat(*s, 480);
    noteOn(*s, 0, 60, 127);
    renderFloat(*s, 960);
    return s->activeVoices();
  };
  EXPECT_EQ(count(false), 2);
  EXPECT_EQ(count(true), 1);
}

TEST(Synth, StealsReleasedAndQuietVoicesFirst) {
  auto s = synthWith(sineFont({gen(GEN_RELEASE_VOL_ENV, 0)}), 4);
  noteOn(*s, 0, 60, 127);
  noteOn(*s, 0, 62, 127);
  noteOn(*s, 0, 64, 40);  // quiet
  noteOn(*s, 0, 65, 127);
  renderFloat(*s, 480);
  noteOff(*s, 0, 62);    // released: the first to go
  renderFloat(*s, 480);
  noteOn(*s, 0, 67, 127);
  renderFloat(*s, 480);
  noteOn(*s, 0, 69, 127);
  renderFloat(*s, 480);
  EXPECT_EQ(s->activeVoices(), 4);
  std::vector<int> keys;
  for (const Voice& v : s->voices())
    if (v.active()) keys.push_back(v.key());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<int>{60, 65, 67, 69}));
}

TEST(Synth, AStolenVoiceFadesOutInsteadOfClicking) {
  auto s = synthWith(sineFont({gen(GEN_ATTACK_VOL_ENV, tc(0.05))}), 1);
  noteOn(*s, 0, 60, 127);
  std::vector<float> before = channelOf(renderFloat(*s, 9625), 0);  // ends on a crest
  float top = peak(before, 4800, before.size());
  noteOn(*s, 0, 72, 127);  // slow attack: the old note's end is what we hear
  std::vector<float> after = left(*s, 0.01);
  float maxStep = 0;
  maxStep = std::fabs(after[0] - before.back());
  for (size_t i = 1; i < after.size(); ++i) maxStep = std::max(maxStep, std::fabs(after[i] - after[i - 1]));
  EXPECT_LT(maxStep, top * 0.1f);
  EXPECT_GT(peak(after, 0, 48), top * 0.3f) << "still sounding just after the steal";
  EXPECT_EQ(s->activeVoices(), 1);
}

TEST(Synth, PlaysAThousandAndTwentyFourVoices) {
  auto s = synthWith(sineFont(), 1024);
  for (int ch = 0; ch < 8; ++ch)
    for (int key = 0; key < 128; ++key) noteOn(*s, ch == 9 ? 10 : ch, key, 10);
  renderFloat(*s, 256);
  EXPECT_EQ(s->activeVoices(), 1024);
  noteOn(*s, 15, 60, 127);
  renderFloat(*s, 256);
  EXPECT_EQ(s->activeVoices(), 1024);
}

TEST(Synth, RawMidiWithRunningStatusAndIncompleteMessages) {
  auto s = synthWith(sineFont());
  const uint8_t threeNotes[] = {0x90, 60, 100, 64, 100, 0xF8, 67, 100};  // running status, clock byte
  EXPECT_TRUE(s->sendMidi(threeNotes));
  renderFloat(*s, 64);
  EXPECT_EQ(s->activeVoices(), 3);
  const uint8_t cut[] = {0x80, 60};
  EXPECT_FALSE(s->sendMidi(cut));
  const uint8_t openSysEx[] = {0xF0, 0x41, 0x10};
  EXPECT_FALSE(s->sendMidi(openSysEx));
  const uint8_t interrupted[] = {0x90, 61, 0x90, 62, 100};  // the first note lost its velocity
  EXPECT_TRUE(s->sendMidi(interrupted));
  renderFloat(*s, 64);
  EXPECT_EQ(s->activeVoices(), 4);
  const uint8_t strayData[] = {0x12, 0x34};
  Synth fresh;
  EXPECT_TRUE(fresh.sendMidi(strayData));
  renderFloat(*s, 64);
  EXPECT_EQ(s->activeVoices(), 4);
}

TEST(Synth, QueueRefusesWhenFullAndRecoversAfterRendering) {
  SynthConfig config;
  config.eventBytes = 30;  // two GS messages of 11 bytes; the third would wrap
  Synth s(config);
  FontMapping m;
  m.font = load(presetsFont({{0, 0, 100}, {128, 0, 40}}));
  s.setFonts({m});
  for (int round = 0; round < 5; ++round) {
    uint8_t on = round % 2 ? 0 : 2;
    EXPECT_TRUE(s.sendMidi(gs(0x40, 0x12, 0x15, on))) << round;
    EXPECT_TRUE(s.sendMidi(gs(0x40, 0x13, 0x15, on))) << round;
    EXPECT_FALSE(s.sendMidi(gs(0x40, 0x14, 0x15, on))) << round;
    renderFloat(s, 8);
    EXPECT_EQ(s.channel(1).drum, on != 0) << round;
    EXPECT_EQ(s.channel(2).drum, on != 0) << round;
    EXPECT_FALSE(s.channel(3).drum) << round;
  }
  // The event count has its own limit.
  SynthConfig few;
  few.eventCapacity = 16;
  Synth t(few);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(t.sendShort(0xB0 | (7 << 8) | (i << 16)));
  EXPECT_FALSE(t.sendShort(0xB0 | (7 << 8) | (99 << 16)));
  renderFloat(t, 8);
  EXPECT_EQ(t.channel(0).cc[7], 15);
  EXPECT_TRUE(t.sendShort(0xB0 | (7 << 8) | (99 << 16)));
  renderFloat(t, 8);
  EXPECT_EQ(t.channel(0).cc[7], 99);
}

TEST(Synth, ASenderThreadAndTheRendererShareTheQueue) {
  auto s = synthWith(sineFont(), 256);
  std::atomic<bool> done{false};
  std::thread sender([&] {
    for (int i = 0; i < 200; ++i) {
      int ch = i % 8, key = 20 + i / 8;
      while (!s->sendShort(0x90 | ch | (key << 8) | (100 << 16))) std::this_thread::yield();
      if (i % 10 == 0) std::this_thread::yield();
    }
    done = true;
  });
  std::vector<float> out(2 * 64);
  while (!done) s->renderFloat(out.data(), 64);
  sender.join();
  s->renderFloat(out.data(), 64);
  EXPECT_EQ(s->activeVoices(), 200);
}

TEST(Synth, MessagesTakeEffectAtTheirFrameOffset) {
  auto s = synthWith(sineFont({gen(GEN_RELEASE_VOL_ENV, -12000)}));
  noteOn(*s, 0, 60, 127, 300);
  noteOff(*s, 0, 60, 1300);
  std::vector<float> out = left(*s, 0.05);
  EXPECT_EQ(peak(out, 0, 300), 0.0f);
  EXPECT_GT(peak(out, 300, 340), 0.0f);
  EXPECT_GT(peak(out, 1250, 1300), 0.01f);
  EXPECT_EQ(peak(out, 1400, out.size()), 0.0f);
}

// A fixed little song: several programs, controllers, bend, pedal, sysex.
void playSong(Synth& s, const std::function<void(size_t)>& renderFrames) {
  sysEx(s, gs(0x40, 0x01, 0x30, 0x03));
  cc(s, 0, 91, 90), cc(s, 0, 93, 60);
  noteOn(s, 0, 60, 100);
  noteOn(s, 0, 64, 90, 37);
  noteOn(s, 9, 42, 120, 500);
  renderFrames(3000);
  s.sendShort(0xE0 | (20 << 8) | (80 << 16), 11);
  cc(s, 0, 64, 100, 400);
  noteOff(s, 0, 60, 700);
  noteOn(s, 1, 72, 127, 701);
  renderFrames(5000);
  cc(s, 0, 64, 0, 123);
  noteOff(s, 0, 64);
  renderFrames(20000);
}

TEST(Synth, SameInputSameBytesWhateverTheBlockSizes) {
  TestFont f = presetsFont({{0, 0, 100}, {128, 0, 37}});
  auto once = [&](bool oddBlocks) {
    auto s = synthWith(f);
    std::vector<int16_t> all;
    playSong(*s, [&](size_t frames) {
      size_t done = 0, step = 1;
      while (done < frames) {
        size_t n = oddBlocks ? std::min(frames - done, step) : frames - done;
        std::vector<int16_t> out(2 * n);
        s->render(out.data(), n);
        all.insert(all.end(), out.begin(), out.end());
        done += n;
        step = step * 3 % 1000 + 1;
      }
    });
    return all;
  };
  std::vector<int16_t> a = once(false), b = once(false), c = once(true);
  ASSERT_EQ(a.size(), 2u * 28000);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c) << "block boundaries do not change the sound";
  int16_t loudest = 0;
  for (int16_t v : a) loudest = std::max<int16_t>(loudest, static_cast<int16_t>(std::abs(v)));
  EXPECT_GT(loudest, 1000);
}

// Every stage of the sound path at once: filter with LFO and envelope
// sweeps, vibrato, tremolo, 24-bit samples (and again 16-bit ones), pitch
// bend, pedal, both effects with GS settings; with each build of the
// voice's inner loops the processor may choose.
TEST(Synth, RenderedBytesMatchTheReferenceOnEveryPlatform) {
  auto songHash = [](bool lowBytes) {
    TestFont f = sineFont({gen(GEN_INITIAL_FILTER_FC, 8000), gen(GEN_INITIAL_FILTER_Q, 120),
                           gen(GEN_MOD_LFO_TO_FILTER_FC, 1200), gen(GEN_FREQ_MOD_LFO, 500),
                           gen(GEN_MOD_ENV_TO_FILTER_FC, 2400), gen(GEN_DECAY_MOD_ENV, -1200),
                           gen(GEN_VIB_LFO_TO_PITCH, 30), gen(GEN_MOD_LFO_TO_VOLUME, 30),
                           gen(GEN_ATTACK_VOL_ENV, -3000), gen(GEN_RELEASE_VOL_ENV, -1000)}, 37);
    f.samples[0].data = squareWave(37, 54);
    if (lowBytes) f.samples[0].low.assign(f.samples[0].data.size(), 0x5A);
    f.samples[0].loopStart = 37, f.samples[0].loopEnd = 37 * 50;
    f.presets.push_back({"kit", 0, 128, {{{gen(GEN_COARSE_TUNE, -5)}, {}, 0}}});
    auto s = synthWith(f);
    sysEx(*s, gs(0x40, 0x01, 0x38, 0x04));
    cc(*s, 1, 93, 100);
    cc(*s, 1, 91, 127);
    noteOn(*s, 1, 70, 90, 17);
    std::vector<int16_t> all;
    playSong(*s, [&](size_t frames) {
      std::vector<int16_t> out(2 * frames);
      s->render(out.data(), frames);
      all.insert(all.end(), out.begin(), out.end());
    });
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (int16_t v : all) {
      hash ^= static_cast<uint16_t>(v);
      hash *= 1099511628211ull;
    }
    return hash;
  };
  std::vector<const VoiceKernels*> sets = {&plainVoiceKernels(), &baselineVoiceKernels()};
  if (const VoiceKernels* wide = avx2VoiceKernels()) sets.push_back(wide);
  const VoiceKernels& chosen = voiceKernels();
  for (const VoiceKernels* k : sets) {
    useVoiceKernels(*k);
    // The same values come out of the Linux and the Windows build; change
    // them only on purpose, after checking both.
    EXPECT_EQ(songHash(true), 0x86cfbc88f5ca824cull) << k->name;
    EXPECT_EQ(songHash(false), 0x1986898f90df3ef0ull) << k->name;
  }
  useVoiceKernels(chosen);
}

TEST(Synth, QueuingAndRenderingNeverAllocate) {
  auto s = synthWith(presetsFont({{0, 0, 100}, {0, 1, 50}, {128, 0, 37}}), 1024);
  std::vector<int16_t> out(2 * 4096);
  std::vector<float> outFloat(2 * 4096);
  std::vector<std::vector<uint8_t>> sysExes;
  for (int round = 0; round < 8; ++round) {
    sysExes.push_back(gs(0x40, 0x01, 0x30, static_cast<uint8_t>(round)));
    sysExes.push_back(gs(0x40, 0x01, 0x38, static_cast<uint8_t>(round)));
    sysExes.push_back(gs(0x40, 0x12, 0x15, static_cast<uint8_t>(round % 2)));
  }
  long before = allocationCount();
  countAllocations() = true;
  auto* probe = new std::vector<int>(100);
  countAllocations() = false;
  EXPECT_GE(allocationCount() - before, 2) << "the counter counts";
  delete probe;
  before = allocationCount();
  countAllocations() = true;
  for (int round = 0; round < 8; ++round) {
    for (int k = 0; k < 3; ++k) s->sendMidi(sysExes[3 * round + k]);
    for (int ch = 0; ch < 16; ++ch) {
      s->sendShort(0xC0 | ch | ((round % 2) << 8), static_cast<uint32_t>(ch));
      cc(*s, ch, 91, 100), cc(*s, ch, 93, 80), cc(*s, ch, 99, 1), cc(*s, ch, 98, 0x63), cc(*s, ch, 6, 80);
      for (int k = 0; k < 20; ++k) noteOn(*s, ch, 30 + k + round, 100, static_cast<uint32_t>(k * 50));
      s->sendShort(0xE0 | ch | (round << 16), 2000);
      cc(*s, ch, 64, round % 2 ? 127 : 0, 2100);
      for (int k = 0; k < 20; k += 2) noteOff(*s, ch, 30 + k + round, 3000);
    }
    s->render(out.data(), 4096);
    s->renderFloat(outFloat.data(), 1024);
  }
  countAllocations() = false;
  EXPECT_GT(s->activeVoices(), 200);
  EXPECT_EQ(allocationCount() - before, 0);
}

TEST(Synth, TheLimiterHoldsFarTooLoudOutputUnderFullScaleAndLetsGo) {
  auto s = synthWith(sineFont());
  s->setGain(20.0f);  // some 35 dB too loud on purpose
  noteOn(*s, 0, 60, 127);
  std::vector<int16_t> out(2 * 4800);
  s->render(out.data(), 4800);
  int atTop = 0, loudest = 0;
  for (int16_t v : out) {
    atTop += (v == 32767 || v == -32768);
    loudest = std::max(loudest, std::abs(static_cast<int>(v)));
  }
  EXPECT_EQ(atTop, 0) << "no clipping";
  EXPECT_GT(loudest, 0.85 * 32768);
  EXPECT_LE(loudest, 0.8911 * 32768 + 1) << "peaks under -1 dBFS";
  EXPECT_LE(peak(left(*s, 0.1), 0, 4800), 0.8911f) << "the float output too";
  // Once the loud note has gone, a quiet one sounds at its own level.
  cc(*s, 0, 120, 0);
  renderFloat(*s, RATE);
  s->setGain(0.2f);
  noteOn(*s, 0, 60, 127);
  auto quiet = synthWith(sineFont());
  noteOn(*quiet, 0, 60, 127);
  EXPECT_NEAR(levelOf(left(*s, 0.2), 0.1, 0.2), levelOf(left(*quiet, 0.2), 0.1, 0.2), 0.01);
  // Ordinary levels pass untouched: a tenth of the gain is exactly 20 dB.
  auto tenth = synthWith(sineFont());
  tenth->setGain(0.02f);
  noteOn(*tenth, 0, 60, 127);
  auto full = synthWith(sineFont());
  noteOn(*full, 0, 60, 127);
  EXPECT_NEAR(levelOf(left(*full, 0.2), 0.05, 0.2) - levelOf(left(*tenth, 0.2), 0.05, 0.2), 20.0, 0.01);
}

// The General MIDI font the program installs with, or nothing.
SoundFontPtr generalMidiFont() {
  static SoundFontPtr font = [] {
    std::ifstream in("/usr/share/sounds/sf2/TimGM6mb.sf2", std::ios::binary);
    if (!in) return SoundFontPtr();
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    return loadSoundFont(bytes, &error);
  }();
  return font;
}

// Power in dB of the spectrum of mono[from, to) between two frequencies,
// from a Hann-windowed DFT at 4 Hz steps.
double bandDb(const std::vector<float>& mono, size_t from, size_t to, double loHz, double hiHz) {
  const size_t n = to - from;
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = mono[from + i] * (0.5 - 0.5 * std::cos(2 * 3.14159265358979 * i / n));
  double sum = 0;
  for (double f = loHz; f < hiHz; f += 4) {
    double w = 2 * 3.14159265358979 * f / RATE, re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) re += x[i] * std::cos(w * i), im -= x[i] * std::sin(w * i);
    sum += re * re + im * im;
  }
  return 10 * std::log10(std::max(sum, 1e-30));
}

// Single notes of the General MIDI font keep the levels a reference player
// gives them, against one another: the offset of each from the reference
// lies within 2 dB of the offsets' median. Figures in dB as the reference
// renders a C4 at velocity 100 for 1.5 s (kit: eight drums) with its
// default effects, measured over 3 s.
TEST(Synth, GeneralMidiSoundsKeepTheReferencePlayersLevels) {
  SoundFontPtr font = generalMidiFont();
  if (!font) GTEST_SKIP() << "no General MIDI font";
  struct Case {
    int program;  // -1: the standard kit on channel 10
    double reference;
  } cases[] = {
      {0, -49.2},   {5, -43.3},   {24, -44.8},  {38, -48.4},  {39, -45.4},  {40, -38.9},
      {48, -26.3},  {56, -43.5},  {73, -40.6},  {83, -40.4},  {87, -40.0},  {94, -40.0},
      {95, -43.5},  {119, -52.9}, {121, -61.6}, {-1, -42.6},
  };
  std::vector<double> offsets;
  for (const Case& c : cases) {
    SynthConfig config;
    config.gain = 0.1f;
    Synth s(config);
    s.setFonts({{font}});
    if (c.program >= 0) {
      s.sendShort(0xC0 | (c.program << 8));
      noteOn(s, 0, 60, 100, 480);
      noteOff(s, 0, 60, 480 + 72000);
    } else {
      int keys[] = {36, 38, 42, 46, 49, 45, 39, 56};
      for (int j = 0; j < 8; ++j) {
        noteOn(s, 9, keys[j], 100, static_cast<uint32_t>(480 + 9600 * j));
        noteOff(s, 9, keys[j], static_cast<uint32_t>(480 + 9600 * j + 7200));
      }
    }
    std::vector<float> out = renderFloat(s, 3 * RATE);
    double power = 0;
    for (float v : out) power += double(v) * v;
    offsets.push_back(10 * std::log10(power / out.size()) - c.reference);
  }
  std::vector<double> sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  double median = sorted[sorted.size() / 2];
  for (size_t i = 0; i < offsets.size(); ++i) EXPECT_NEAR(offsets[i], median, 2.0) << "program " << cases[i].program;
}

// Velocity sets the loudness of a General MIDI piano, not its tone: the
// 2-4 kHz band keeps its place against the fundamental's region.
TEST(Synth, VelocityChangesThePianosLoudnessNotItsTone) {
  SoundFontPtr font = generalMidiFont();
  if (!font) GTEST_SKIP() << "no General MIDI font";
  auto brightness = [&](int velocity) {
    SynthConfig config;
    config.gain = 0.1f;
    Synth s(config);
    s.setFonts({{font}});
    cc(s, 0, 91, 0);
    noteOn(s, 0, 60, velocity);
    std::vector<float> mono = channelOf(renderFloat(s, RATE / 2), 0);
    size_t from = RATE / 50, to = from + RATE / 4;
    return bandDb(mono, from, to, 2000, 4000) - bandDb(mono, from, to, 200, 600);
  };
  EXPECT_NEAR(brightness(60), brightness(127), 1.0);
  EXPECT_NEAR(brightness(30), brightness(127), 1.0);
}

TEST(Synth, GeneralMidiFontPlaysSanely) {
  SoundFontPtr font = generalMidiFont();
  if (!font) GTEST_SKIP() << "no General MIDI font";
  EXPECT_GE(font->presets.size(), 128u);
  Synth s;
  s.setFonts({{font}});
  const int programs[] = {0, 19, 24, 40, 48, 56, 73, 80, 88, 118};
  for (int i = 0; i < 10; ++i) {
    int ch = i < 9 ? i : 10;
    s.sendShort(0xC0 | ch | (programs[i] << 8));
    for (int k : {48, 60, 64, 67}) noteOn(s, ch, k, 100, static_cast<uint32_t>(i * 4800));
  }
  for (int k : {36, 38, 42, 46, 49}) noteOn(s, 9, k, 110, 2400);
  std::vector<int16_t> out(2 * 4 * RATE);
  s.render(out.data(), 2 * RATE);
  for (int ch = 0; ch < 16; ++ch) cc(s, ch, 123, 0);
  s.render(out.data() + 4 * RATE, 2 * RATE);
  double sum = 0;
  int clipped = 0;
  for (size_t i = 0; i < out.size() / 2; ++i) {
    sum += double(out[i]) * out[i];
    clipped += out[i] == 32767 || out[i] == -32768;
  }
  double rmsDb = 20 * std::log10(std::sqrt(sum / (out.size() / 2)) / 32768);
  EXPECT_GT(rmsDb, -30) << "audible";
  EXPECT_LT(rmsDb, -6) << "not crushed";
  EXPECT_EQ(clipped, 0);
}

namespace gs_sound {

// Sends GS NRPN lsb (MSB 1) with a value on channel 0.
void nrpn(Synth& s, int lsb, int value) { cc(s, 0, 99, 1), cc(s, 0, 98, lsb), cc(s, 0, 6, value); }

TestFont squareFont(int period) {
  TestFont f = sineFont({}, period);
  f.samples[0].data = squareWave(period, 4000 / period);
  f.samples[0].loopStart = static_cast<uint32_t>(period);
  f.samples[0].loopEnd = static_cast<uint32_t>(period * (4000 / period - 1));
  return f;
}

// Left channel of a note of the font, with an NRPN value set first (-1:
// none), the key released at releaseAt seconds.
std::vector<float> noteWith(const TestFont& font, int lsb, int value, double seconds, double releaseAt = 1e9) {
  auto s = synthWith(font);
  if (value >= 0) nrpn(*s, lsb, value);
  noteOn(*s, 0, 60, 127);
  size_t total = static_cast<size_t>(seconds * RATE);
  size_t off = std::min(total, static_cast<size_t>(releaseAt * RATE));
  std::vector<float> out = channelOf(renderFloat(*s, off), 0);
  noteOff(*s, 0, 60);
  std::vector<float> rest = channelOf(renderFloat(*s, total - off), 0);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Periods in consecutive 20 ms windows over [from, to) seconds.
std::vector<double> periods(const std::vector<float>& mono, double from, double to) {
  std::vector<double> out;
  for (double t = from; t + 0.02 <= to; t += 0.02)
    out.push_back(period(mono, static_cast<size_t>(t * RATE), static_cast<size_t>((t + 0.02) * RATE)));
  return out;
}
double spread(const std::vector<double>& p) {
  return *std::max_element(p.begin(), p.end()) / *std::min_element(p.begin(), p.end());
}
// How often the period crosses its mean: twice per vibrato cycle.
int swings(const std::vector<double>& p) {
  double mean = 0;
  for (double v : p) mean += v / p.size();
  int n = 0;
  for (size_t i = 1; i < p.size(); ++i) n += (p[i - 1] < mean) != (p[i] < mean);
  return n;
}

}  // namespace gs_sound

// Each GS voice parameter moves the sound the way its name says, measured
// on the rendered note against the same note without it.
TEST(Synth, GsVoiceParametersChangeTheSoundInTheirDirection) {
  using namespace gs_sound;
  {  // attack: 127 slows the onset, 0 quickens a slow one
    TestFont slow = sineFont({gen(GEN_ATTACK_VOL_ENV, tc(0.3))});
    auto at = [&](int v) { return levelOf(noteWith(slow, 0x63, v, 0.5), 0.05, 0.06); };
    EXPECT_LT(at(127), at(-1) - 6);
    EXPECT_GT(at(0), at(-1) + 6);
  }
  {  // decay: 127 lengthens, 0 shortens the fall to the sustain level
    TestFont decaying = sineFont({gen(GEN_DECAY_VOL_ENV, tc(0.5)), gen(GEN_SUSTAIN_VOL_ENV, 600)});
    auto at = [&](int v) { return levelOf(noteWith(decaying, 0x64, v, 0.5), 0.1, 0.15); };
    EXPECT_GT(at(127), at(-1) + 6);
    EXPECT_LT(at(0), at(-1) - 6);
  }
  {  // release: 127 lengthens, 0 shortens the tail after the key
    TestFont releasing = sineFont({gen(GEN_RELEASE_VOL_ENV, tc(0.4))});
    auto at = [&](int v) { return levelOf(noteWith(releasing, 0x66, v, 0.8, 0.2), 0.4, 0.45); };
    EXPECT_GT(at(127), at(-1) + 6);
    EXPECT_LT(at(0), at(-1) - 6);
  }
  TestFont vibrato = sineFont({gen(GEN_VIB_LFO_TO_PITCH, 50), gen(GEN_FREQ_VIB_LFO, absCents(5))});
  {  // vibrato rate: 127 swings faster, 0 slower
    auto count = [&](int v) { return swings(periods(noteWith(vibrato, 0x08, v, 1.2), 0.2, 1.2)); };
    int plain = count(-1);
    EXPECT_GT(count(127), plain * 2);
    EXPECT_LT(count(0), plain / 2);
  }
  {  // vibrato depth: 127 wider, 0 narrower
    auto width = [&](int v) { return spread(periods(noteWith(vibrato, 0x09, v, 1.0), 0.2, 1.0)); };
    double plain = width(-1);
    EXPECT_GT(width(127), 1 + (plain - 1) * 2);
    EXPECT_LT(width(0), 1 + (plain - 1) / 2);
  }
  {  // vibrato delay: 127 holds the pitch still for a while first
    auto width = [&](int v) { return spread(periods(noteWith(vibrato, 0x0A, v, 0.6), 0.1, 0.6)); };
    EXPECT_GT(width(-1), 1.01);
    EXPECT_LT(width(127), 1.002);
  }
  TestFont square = squareFont(100);  // 480 Hz with its odd harmonics
  auto brightness = [](const std::vector<float>& mono) {
    return bandDb(mono, RATE / 5, RATE / 5 + RATE / 10, 2000, 6000) - bandDb(mono, RATE / 5, RATE / 5 + RATE / 10, 300, 700);
  };
  {  // cutoff: 0 darkens; 127 brightens a filtered sound
    EXPECT_LT(brightness(noteWith(square, 0x20, 0, 0.3)), brightness(noteWith(square, 0x20, -1, 0.3)) - 12);
    TestFont filtered = squareFont(100);
    filtered.instruments[0].zones[0].gens.push_back(gen(GEN_INITIAL_FILTER_FC, absCents(1500)));
    EXPECT_GT(brightness(noteWith(filtered, 0x20, 127, 0.3)), brightness(noteWith(filtered, 0x20, -1, 0.3)) + 6);
  }
  {  // resonance: 127 raises the harmonics at the cutoff over the rest
    TestFont filtered = squareFont(100);
    filtered.instruments[0].zones[0].gens.push_back(gen(GEN_INITIAL_FILTER_FC, absCents(2400)));
    auto peakOverBody = [&](int v) {
      std::vector<float> mono = noteWith(filtered, 0x21, v, 0.3);
      size_t from = RATE / 5, to = from + RATE / 10;
      return bandDb(mono, from, to, 2200, 2600) - bandDb(mono, from, to, 300, 700);
    };
    EXPECT_GT(peakOverBody(127), peakOverBody(-1) + 8);
    EXPECT_LT(peakOverBody(0), peakOverBody(-1) + 0.5);
  }
}

namespace gs_sound {

// The effects' part of a note: the render with the set-up given minus the
// same with both effect levels at 0 afterwards (left channel).
std::vector<float> wet(const TestFont& font, const std::vector<std::vector<uint8_t>>& setup, int reverb,
                       int chorus, double noteSeconds, double seconds) {
  auto once = [&](bool effects) {
    auto s = synthWith(font);
    for (const auto& m : setup) sysEx(*s, m);
    if (!effects) sysEx(*s, gs(0x40, 0x01, 0x33, 0)), sysEx(*s, gs(0x40, 0x01, 0x3A, 0));
    cc(*s, 0, 91, reverb), cc(*s, 0, 93, chorus);
    noteOn(*s, 0, 60, 127);
    std::vector<float> out = channelOf(renderFloat(*s, static_cast<size_t>(noteSeconds * RATE)), 0);
    noteOff(*s, 0, 60);
    std::vector<float> rest = channelOf(renderFloat(*s, static_cast<size_t>((seconds - noteSeconds) * RATE)), 0);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  };
  std::vector<float> a = once(true), b = once(false);
  for (size_t i = 0; i < a.size(); ++i) a[i] -= b[i];
  return a;
}

std::vector<uint8_t> reverb(uint8_t address, uint8_t value) { return gs(0x40, 0x01, address, value); }

}  // namespace gs_sound

// A controller moved during a note keeps its vibrato going: the LFO delay
// counts from the note's start only.
TEST(Synth, AControllerChangeDoesNotRestartTheVibratoDelay) {
  using namespace gs_sound;
  auto s = synthWith(sineFont({gen(GEN_VIB_LFO_TO_PITCH, 50), gen(GEN_FREQ_VIB_LFO, absCents(5)),
                               gen(GEN_DELAY_VIB_LFO, tc(0.3))}));
  noteOn(*s, 0, 60, 127);
  std::vector<float> before = left(*s, 0.4);
  EXPECT_LT(spread(periods(before, 0.05, 0.25)), 1.002) << "still during the delay";
  cc(*s, 0, 7, 90);
  std::vector<float> after = left(*s, 0.3);
  EXPECT_GT(spread(periods(after, 0.0, 0.3)), 1.01) << "the vibrato goes on";
}

// The GS reverb macros and parameters, sent as system exclusive, change
// the reverb the way their names say.
TEST(Synth, GsReverbMacrosAndParametersChangeTheSound) {
  using namespace gs_sound;
  TestFont font = sineFont();
  auto tail = [&](std::vector<std::vector<uint8_t>> setup, double from, double to) {
    return levelOf(wet(font, setup, 127, 0, 0.1, to), from, to);
  };
  // Halls ring longer than rooms; the plate sits between.
  double room = tail({reverb(0x30, 1)}, 1.0, 1.5), hall = tail({reverb(0x30, 4)}, 1.0, 1.5);
  EXPECT_GT(hall, room + 10);
  EXPECT_GT(tail({reverb(0x30, 5)}, 1.0, 1.5), room + 6);
  // Every macro sounds different from every other.
  std::vector<std::vector<float>> macros;
  for (int m = 0; m < 8; ++m) macros.push_back(wet(font, {reverb(0x30, static_cast<uint8_t>(m))}, 127, 0, 0.1, 0.6));
  for (int a = 0; a < 8; ++a)
    for (int b = a + 1; b < 8; ++b) {
      double diff = 0;
      for (size_t i = 0; i < macros[a].size(); ++i) diff += std::fabs(macros[a][i] - macros[b][i]);
      EXPECT_GT(diff, 1.0) << a << " " << b;
    }
  // Delay: a note of 10 ms comes back after the delay time, with the
  // feedback again and again.
  {
    auto echo = [&](int feedback) {
      return wet(font, {reverb(0x30, 6), reverb(0x34, 64), reverb(0x35, static_cast<uint8_t>(feedback))}, 127, 0,
                 0.01, 1.2);
    };
    double delay = 0.005 + 64 / 127.0 * 0.5;  // seconds
    std::vector<float> once = echo(0), again = echo(100);
    EXPECT_GT(levelOf(once, delay, delay + 0.01), levelOf(once, delay - 0.1, delay - 0.05) + 40) << "the echo";
    EXPECT_GT(levelOf(again, 2 * delay, 2 * delay + 0.01), levelOf(once, 2 * delay, 2 * delay + 0.01) + 20)
        << "feedback repeats it";
  }
  // Level: 0 silences the reverb, 127 is 6 dB over 64.
  EXPECT_LT(tail({reverb(0x30, 4), reverb(0x33, 0)}, 0.2, 0.6), -200);
  EXPECT_NEAR(tail({reverb(0x30, 4), reverb(0x33, 127)}, 0.2, 0.6) - tail({reverb(0x30, 4), reverb(0x33, 64)}, 0.2, 0.6),
              20 * std::log10(127.0 / 64), 0.2);
  // Time: a longer time, a longer tail.
  EXPECT_GT(tail({reverb(0x30, 4), reverb(0x34, 100)}, 1.5, 2.0), tail({reverb(0x30, 4), reverb(0x34, 64)}, 1.5, 2.0) + 6);
  // Pre-delay: the tail starts about 0.1 s later.
  auto onset = [&](std::vector<std::vector<uint8_t>> setup) {
    std::vector<float> w = wet(font, setup, 127, 0, 0.1, 0.5);
    for (size_t i = 0; i < w.size(); ++i)
      if (std::fabs(w[i]) > 1e-4f) return static_cast<double>(i) / RATE;
    return 1e9;
  };
  EXPECT_NEAR(onset({reverb(0x30, 4), reverb(0x37, 127)}) - onset({reverb(0x30, 4)}), 0.1, 0.01);
  // Pre-LPF: a darker tail.
  {
    TestFont square = squareFont(100);
    auto bright = [&](int lpf) {
      std::vector<float> w = wet(square, {reverb(0x30, 4), reverb(0x32, static_cast<uint8_t>(lpf))}, 127, 0, 0.3, 0.5);
      size_t from = RATE / 5, to = from + RATE / 10;
      return bandDb(w, from, to, 3000, 6000) - bandDb(w, from, to, 300, 700);
    };
    EXPECT_LT(bright(7), bright(0) - 10);
  }
}

// The GS chorus macros and parameters, sent as system exclusive, change
// the chorus the way their names say.
TEST(Synth, GsChorusMacrosAndParametersChangeTheSound) {
  using namespace gs_sound;
  TestFont font = sineFont();
  auto chorus = [](uint8_t address, uint8_t value) { return gs(0x40, 0x01, address, value); };
  auto part = [&](std::vector<std::vector<uint8_t>> setup, double note, double seconds) {
    return wet(font, setup, 0, 127, note, seconds);
  };
  // Every macro sounds different from every other.
  std::vector<std::vector<float>> macros;
  for (int m = 0; m < 8; ++m) macros.push_back(part({chorus(0x38, static_cast<uint8_t>(m))}, 0.3, 0.4));
  for (int a = 0; a < 8; ++a)
    for (int b = a + 1; b < 8; ++b) {
      double diff = 0;
      for (size_t i = 0; i < macros[a].size(); ++i) diff += std::fabs(macros[a][i] - macros[b][i]);
      EXPECT_GT(diff, 1.0) << a << " " << b;
    }
  // Level: 127 is 6 dB over 64; 0 leaves the dry sound.
  EXPECT_NEAR(levelOf(part({chorus(0x3A, 127)}, 0.5, 0.5), 0.1, 0.5) - levelOf(part({}, 0.5, 0.5), 0.1, 0.5),
              20 * std::log10(127.0 / 64), 0.2);
  EXPECT_LT(levelOf(part({chorus(0x3A, 0)}, 0.5, 0.5), 0.1, 0.5), -200);
  // Delay: the copy starts later.
  auto onset = [](const std::vector<float>& w) {
    for (size_t i = 0; i < w.size(); ++i)
      if (std::fabs(w[i]) > 1e-4f) return static_cast<double>(i) / RATE;
    return 1e9;
  };
  EXPECT_GT(onset(part({chorus(0x3C, 127)}, 0.2, 0.2)), onset(part({chorus(0x3C, 0)}, 0.2, 0.2)) + 0.02);
  // Feedback: the copy rings on after the note.
  EXPECT_GT(levelOf(part({chorus(0x3B, 120)}, 0.2, 0.4), 0.25, 0.3), levelOf(part({chorus(0x3B, 0)}, 0.2, 0.4), 0.25, 0.3) + 20);
  // Depth and rate: the copy's pitch wanders further and faster.
  auto width = [&](std::vector<std::vector<uint8_t>> setup) { return spread(periods(part(setup, 2.0, 2.0), 0.1, 2.0)); };
  double plain = width({});
  EXPECT_GT(width({chorus(0x3E, 127)}), 1 + (plain - 1) * 2) << "depth";
  EXPECT_GT(width({chorus(0x3D, 40)}), 1 + (plain - 1) * 2) << "rate";
  // Send to reverb: the chorus feeds a reverb tail long after the note.
  EXPECT_GT(levelOf(part({chorus(0x3F, 127)}, 0.1, 1.0), 0.6, 1.0), levelOf(part({}, 0.1, 1.0), 0.6, 1.0) + 40);
  // Pre-LPF: a darker copy.
  {
    TestFont square = gs_sound::squareFont(100);
    auto bright = [&](int lpf) {
      std::vector<float> w = wet(square, {chorus(0x39, static_cast<uint8_t>(lpf))}, 0, 127, 0.4, 0.4);
      size_t from = RATE / 5, to = from + RATE / 10;
      return bandDb(w, from, to, 3000, 6000) - bandDb(w, from, to, 300, 700);
    };
    EXPECT_LT(bright(7), bright(0) - 10);
  }
}

}  // namespace
}  // namespace zelvo::synth
