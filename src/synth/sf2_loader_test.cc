/*
 * Tests the SoundFont 2 loader on fonts that buildSf2 builds in memory. One full font is read back
 * and checked value by value. Copies of its bytes are then cut short, patched at known record
 * offsets or corrupted byte by byte, to show that damage is refused with a matching message or
 * yields a font whose indices stay inside it. The byte helpers find a chunk by its first tag and
 * rewrite little-endian sizes, so each patch keeps the rest of the file consistent.
 */
#include "synth/sf2_loader.h"

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "synth/test_font.h"

namespace zelvo::synth {
namespace {

using namespace testing;

// Two samples, an instrument with a global zone and two key-split zones,
// a second instrument, and two presets (one with a global zone).
TestFont richFont() {
  TestFont f;
  TestSample a;
  a.name = "low";
  a.data = sineWave(100, 10);
  a.loopStart = 100;
  a.loopEnd = 900;
  a.root = 48;
  a.correction = -5;
  f.samples.push_back(a);
  TestSample b;
  b.name = "high";
  b.data = squareWave(50, 10);
  b.loopStart = 50;
  b.loopEnd = 450;
  b.rate = 24000;
  f.samples.push_back(b);

  TestInstrument split;
  split.name = "split";
  TestZone global;
  // Attenuation 100 must read back as 40; pan 100 reaches lo but is overridden by hi's -200.
  global.gens = {gen(GEN_ATTACK_VOL_ENV, -1200), gen(GEN_PAN, 100), gen(GEN_INITIAL_ATTENUATION, 100)};
  // hi has a modulator of the same kind with another amount, so merged hi must hold one modulator,
  // not two.
  global.mods = {{0x0081, GEN_INITIAL_FILTER_FC, -1200, 0, 0}};
  split.zones.push_back(global);
  TestZone lo;
  lo.gens = {range(GEN_KEY_RANGE, 0, 59), gen(GEN_SAMPLE_MODES, 1)};
  lo.link = 0;
  split.zones.push_back(lo);
  TestZone hi;
  hi.gens = {range(GEN_KEY_RANGE, 60, 127), range(GEN_VEL_RANGE, 10, 100), gen(GEN_PAN, -200)};
  hi.mods = {{0x0081, GEN_INITIAL_FILTER_FC, -600, 0, 0}};
  hi.link = 1;
  split.zones.push_back(hi);
  f.instruments.push_back(split);
  TestInstrument plain;
  plain.name = "plain";
  TestZone pz;
  // plain's only zone uses sample 1, so the ROM test expects this instrument to end up empty.
  pz.link = 1;
  plain.zones.push_back(pz);
  f.instruments.push_back(plain);

  TestPreset piano;
  piano.name = "Piano";
  TestZone pglobal;
  // Piano's global zone, whose coarse tune its single linked zone must inherit.
  pglobal.gens = {gen(GEN_COARSE_TUNE, 2)};
  piano.zones.push_back(pglobal);
  TestZone p0;
  p0.link = 0;
  piano.zones.push_back(p0);
  f.presets.push_back(piano);
  TestPreset kit;
  kit.name = "Kit";
  kit.program = 0;
  // 128 is the highest bank the loader keeps, so Kit must survive.
  kit.bank = 128;
  TestZone k0;
  k0.gens = {range(GEN_KEY_RANGE, 35, 40)};
  k0.link = 1;
  kit.zones.push_back(k0);
  f.presets.push_back(kit);
  return f;
}

TEST(Sf2Loader, ReadsPresetsInstrumentsAndSamples) {
  std::vector<uint8_t> bytes = buildSf2(richFont());
  std::string error;
  auto font = loadSf2(bytes, &error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->name, "Test font");
  ASSERT_EQ(font->samples.size(), 2u);
  EXPECT_EQ(font->samples[0].name, "low");
  EXPECT_EQ(font->samples[0].start, 0u);
  EXPECT_EQ(font->samples[0].end, 1000u);
  EXPECT_EQ(font->samples[0].loopStart, 100u);
  EXPECT_EQ(font->samples[0].loopEnd, 900u);
  EXPECT_EQ(font->samples[0].originalPitch, 48);
  EXPECT_EQ(font->samples[0].pitchCorrection, -5);
  EXPECT_EQ(font->samples[1].start, 1046u);  // after 46 guard points
  EXPECT_EQ(font->samples[1].sampleRate, 24000u);
  EXPECT_EQ(font->pcm[1046 + 10], squareWave(50, 10)[10]);
  EXPECT_TRUE(font->pcmLow.empty());

  ASSERT_EQ(font->instruments.size(), 2u);
  const Instrument& split = font->instruments[0];
  ASSERT_EQ(split.zones.size(), 2u) << "the global zone is folded in, not kept";
  const Zone& lo = split.zones[0];
  EXPECT_EQ(lo.keyHi, 59);
  EXPECT_TRUE(lo.has(GEN_ATTACK_VOL_ENV));
  EXPECT_EQ(lo.gens[GEN_ATTACK_VOL_ENV], -1200);
  EXPECT_EQ(lo.gens[GEN_PAN], 100);
  EXPECT_EQ(lo.gens[GEN_INITIAL_ATTENUATION], 40) << "stored as heard: 0.4 of the file's value";
  ASSERT_EQ(lo.mods.size(), 1u);
  EXPECT_EQ(lo.mods[0].amount, -1200);
  const Zone& hi = split.zones[1];
  EXPECT_EQ(hi.keyLo, 60);
  EXPECT_EQ(hi.velLo, 10);
  EXPECT_EQ(hi.velHi, 100);
  EXPECT_EQ(hi.gens[GEN_PAN], -200) << "a local value overrides the global one";
  ASSERT_EQ(hi.mods.size(), 1u) << "an identical local modulator replaces the global one";
  EXPECT_EQ(hi.mods[0].amount, -600);
  EXPECT_EQ(hi.link, 1);

  ASSERT_EQ(font->presets.size(), 2u);
  EXPECT_EQ(font->presets[0].name, "Piano");
  ASSERT_EQ(font->presets[0].zones.size(), 1u);
  EXPECT_EQ(font->presets[0].zones[0].gens[GEN_COARSE_TUNE], 2);
  EXPECT_EQ(font->presets[1].bank, 128);
  EXPECT_EQ(font->findPreset(128, 0), &font->presets[1]);
  EXPECT_EQ(font->findPreset(1, 0), nullptr);
}

TEST(Sf2Loader, RefusesEveryTruncation) {
  std::vector<uint8_t> bytes = buildSf2(richFont());
  // The RIFF size still counts the whole file, so every prefix fails: below 12 bytes for want of a
  // header, from 12 on because the size exceeds the bytes that follow.
  for (size_t len = 0; len < bytes.size(); ++len) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + len);
    std::string error;
    EXPECT_FALSE(loadSf2(cut, &error)) << "length " << len;
    EXPECT_FALSE(error.empty()) << "length " << len;
  }
}

// Offset of the first occurrence of a four-character tag.
size_t findTag(const std::vector<uint8_t>& b, const char* tag) {
  for (size_t i = 0; i + 4 <= b.size(); ++i)
    if (std::memcmp(&b[i], tag, 4) == 0) return i;
  // A missing tag is a test failure, and 0 is returned so the caller patches harmlessly at the
  // file start.
  ADD_FAILURE() << "no " << tag;
  return 0;
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = v & 0xFF, b[at + 1] = v >> 8; }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF), put16(b, at + 2, v >> 16);
}
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened before its shift so it does not overflow int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// Cuts bytes off the end of a chunk inside the pdta list and fixes the
// sizes of the chunk, the list and the file.
void shrinkChunk(std::vector<uint8_t>& b, const char* tag, uint32_t by) {
  // Removes the last `by` bytes of the body, then lowers the chunk size, the pdta LIST size and
  // the RIFF size at offset 4 by as much; the LIST header starts 8 bytes before its type tag.
  // Cutting 2 from phdr leaves a size that is not a multiple of 38.
  size_t at = findTag(b, tag);
  uint32_t size = get32(b, at + 4);
  b.erase(b.begin() + at + 8 + size - by, b.begin() + at + 8 + size);
  put32(b, at + 4, size - by);
  size_t list = findTag(b, "pdta") - 8;
  put32(b, list + 4, get32(b, list + 4) - by);
  put32(b, 4, get32(b, 4) - by);
}

struct Damage {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> apply;
  const char* expected;  // part of the message
};

TEST(Sf2Loader, RefusesDamagedStructure) {
  // Offsets are tag + 8-byte header + record size × index + field: phdr + 8 + 38 + 24 is the
  // second preset's bag index, the first preset's end bag. Cutting 92 bytes from shdr leaves one
  // of its three records.
  const Damage cases[] = {
      {"not RIFF", [](auto& b) { b[0] = 'X'; }, "not a SoundFont"},
      {"wrong form type", [](auto& b) { b[8] = 'x'; }, "not a SoundFont"},
      {"RIFF size beyond file", [](auto& b) { put32(b, 4, get32(b, 4) + 2); }, "truncated"},
      {"sub-chunk larger than its list",
       [](auto& b) { put32(b, findTag(b, "phdr") + 4, 0x7FFFFFF0); }, "larger than its container"},
      {"phdr size not whole records", [](auto& b) { shrinkChunk(b, "phdr", 2); }, "bad size"},
      {"igen size not whole records", [](auto& b) { shrinkChunk(b, "igen", 2); }, "bad size"},
      {"shdr without terminal record", [](auto& b) { shrinkChunk(b, "shdr", 46 * 2); }, "too few records"},
      {"missing shdr", [](auto& b) { std::memcpy(&b[findTag(b, "shdr")], "xxxx", 4); }, "missing shdr"},
      {"missing sample data", [](auto& b) { std::memcpy(&b[findTag(b, "smpl")], "xxxx", 4); }, "missing sample data"},
      {"missing version", [](auto& b) { std::memcpy(&b[findTag(b, "ifil")], "xxxx", 4); }, "missing version"},
      {"preset bag beyond pbag",
       [](auto& b) { put16(b, findTag(b, "phdr") + 8 + 38 + 24, 200); }, "bag index"},
      {"instrument bag beyond ibag",
       [](auto& b) { put16(b, findTag(b, "inst") + 8 + 22 + 20, 300); }, "bag index"},
      {"generator index beyond pgen",
       [](auto& b) { put16(b, findTag(b, "pbag") + 8 + 4, 999); }, "generator index"},
      {"modulator index beyond imod",
       [](auto& b) { put16(b, findTag(b, "ibag") + 8 + 4 + 2, 999); }, "modulator index"},
      {"instrument index out of range",
       [](auto& b) {
         // Finds the first pgen entry whose operator is GEN_INSTRUMENT, read as low byte then a
         // zero high byte, and points it at instrument 7 while there are two. The scan has no end
         // bound, so such an entry must exist.
         size_t g = findTag(b, "pgen") + 8;
         for (size_t i = g;; i += 4)
           if (b[i] == GEN_INSTRUMENT && b[i + 1] == 0) {
             put16(b, i + 2, 7);
             break;
           }
       },
       "missing instrument or sample"},
      {"sample index out of range",
       [](auto& b) {
         // Sample 2 with two real samples fails, since a link must stay below the shdr count minus
         // its terminator.
         size_t g = findTag(b, "igen") + 8;
         for (size_t i = g;; i += 4)
           if (b[i] == GEN_SAMPLE_ID && b[i + 1] == 0) {
             put16(b, i + 2, 2);
             break;
           }
       },
       "missing instrument or sample"},
      {"sample end beyond data",
       [](auto& b) { put32(b, findTag(b, "shdr") + 8 + 46 + 24, 1u << 30); }, "outside the sample data"},
      {"sample start after end",
       [](auto& b) { put32(b, findTag(b, "shdr") + 8 + 20, 999); put32(b, findTag(b, "shdr") + 8 + 24, 10); },
       "outside the sample data"},
      {"zero sample rate", [](auto& b) { put32(b, findTag(b, "shdr") + 8 + 36, 0); }, "sample rate"},
      {"too few preset records",
       [](auto& b) {
         size_t p = findTag(b, "phdr");
         std::memcpy(&b[p], "junk", 4);  // the walk skips it; phdr is then missing
       },
       "missing phdr"},
  };
  // Each case starts from an undamaged copy, so one patch cannot hide another.
  for (const Damage& d : cases) {
    std::vector<uint8_t> bytes = buildSf2(richFont());
    d.apply(bytes);
    std::string error;
    auto font = loadSf2(bytes, &error);
    EXPECT_FALSE(font) << d.name;
    EXPECT_NE(error.find(d.expected), std::string::npos) << d.name << ": " << error;
  }
}

TEST(Sf2Loader, SurvivesEveryByteCorrupted) {
  // Whatever a single damaged byte does, the loader either refuses the file
  // or returns a font whose indices all lie inside it.
  const std::vector<uint8_t> good = buildSf2(richFont());
  size_t pdta = findTag(good, "pdta");
  for (size_t i = 0; i < good.size(); ++i) {
    if (i >= 100 && i < pdta) continue;  // sample data: any value is valid
    // Three values per byte: 0, 0xFF and the old value plus one, which wraps 0xFF to 0.
    for (uint8_t v : {uint8_t{0x00}, uint8_t{0xFF}, static_cast<uint8_t>(good[i] + 1)}) {
      std::vector<uint8_t> bytes = good;
      bytes[i] = v;
      std::string error;
      auto font = loadSf2(bytes, &error);
      // Refusal is an accepted outcome; only a returned font is checked.
      if (!font) continue;
      for (const Sample& s : font->samples) {
        EXPECT_LE(s.start, s.end);
        EXPECT_LE(s.end, font->pcm.size());
        EXPECT_LE(s.loopStart, s.loopEnd);
        EXPECT_LE(s.loopEnd, s.end);
      }
      for (const Instrument& in : font->instruments)
        for (const Zone& z : in.zones) EXPECT_LT(static_cast<size_t>(z.link), font->samples.size());
      for (const Preset& p : font->presets)
        for (const Zone& z : p.zones) EXPECT_LT(static_cast<size_t>(z.link), font->instruments.size());
    }
  }
}

TEST(Sf2Loader, ClampsLoopsAndDropsRomSamples) {
  TestFont f = richFont();
  // Both loop points lie past end 1000: loopEnd is clamped to 1000, and loopStart, now above it,
  // falls to loopEnd.
  f.samples[0].loopStart = 5000;  // beyond the sample
  f.samples[0].loopEnd = 6000;
  // Bit 0x8000 marks ROM, so split's hi zone and plain's only zone lose their sample and are
  // dropped.
  f.samples[1].type = 0x8001;     // ROM
  std::string error;
  auto font = loadSf2(buildSf2(f), &error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->samples[0].loopEnd, font->samples[0].end);
  EXPECT_LE(font->samples[0].loopStart, font->samples[0].loopEnd);
  ASSERT_EQ(font->instruments[0].zones.size(), 1u) << "the zone on the ROM sample is dropped";
  EXPECT_EQ(font->instruments[0].zones[0].link, 0);
  EXPECT_TRUE(font->instruments[1].zones.empty());
}

TEST(Sf2Loader, ReadsLowBytesOnlyWhenTheirSizeFits) {
  TestFont f = richFont();
  // Only sample 0 gets low bytes, yet pcmLow spans the pool, and sample 1's points, such as 1046 +
  // 3, read zero.
  f.samples[0].low.assign(f.samples[0].data.size(), 0x80);
  std::string error;
  auto font = loadSf2(buildSf2(f), &error);
  ASSERT_TRUE(font) << error;
  ASSERT_EQ(font->pcmLow.size(), font->pcm.size());
  EXPECT_EQ(font->pcmLow[3], 0x80);
  EXPECT_EQ(font->pcmLow[1046 + 3], 0);

  // An sm24 chunk of the wrong size is ignored, not fatal.
  std::vector<uint8_t> bytes = buildSf2(f);
  size_t at = findTag(bytes, "sm24");
  uint32_t size = get32(bytes, at + 4);
  // Turn the last 8 bytes of sm24 into a harmless unknown chunk.
  put32(bytes, at + 4, size - 8 - (size & 1));
  size_t tail = at + 8 + size - 8 - (size & 1);
  std::memcpy(&bytes[tail], "junk", 4);
  put32(bytes, tail + 4, (size & 1) ? 1 : 0);
  font = loadSf2(bytes, &error);
  ASSERT_TRUE(font) << error;
  EXPECT_TRUE(font->pcmLow.empty());
}

TEST(Sf2Loader, KeepsFileModulatorsAndSkipsLinkedOnes) {
  TestFont f = richFont();
  // The linked modulator and the one on controller 100 must be dropped, and the other two kept in
  // file order.
  f.instruments[1].zones[0].mods = {
      {0x0102, GEN_INITIAL_ATTENUATION, 100, 0, 0},
      {0x0102, 0x8001, 100, 0, 0},                  // linked: not supported
      {0x0080 | 7, GEN_PAN, 100, 0, 0},             // CC 7 as a source: fine
      {0x0080 | 100, GEN_PAN, 100, 0, 0},           // RPN controller: not a valid source
  };
  std::string error;
  auto font = loadSf2(buildSf2(f), &error);
  ASSERT_TRUE(font) << error;
  const Zone& z = font->instruments[1].zones[0];
  ASSERT_EQ(z.mods.size(), 2u);
  EXPECT_EQ(z.mods[0].destination, GEN_INITIAL_ATTENUATION);
  EXPECT_EQ(z.mods[1].source, 0x0087);
}

}  // namespace
}  // namespace zelvo::synth
