/*
 * Builds SoundFont 2 files in memory from small descriptions of samples, instruments and presets,
 * loads them into a Synth, and measures the rendered audio. buildSf2 writes each section into its
 * own Out buffer: sample points go to smpl and sm24, and headers and zone records go to the pdta
 * sub-chunks. Each record list ends with a terminal record, and everything is wrapped in a RIFF
 * sfbk container. sineFont assembles a font with one sample, one instrument and one preset.
 * synthWith loads a font into a Synth with reduced gain and controller 91 zeroed. rms, peak and
 * period examine a range of one channel taken from interleaved stereo output.
 */
#include "synth/test_font.h"

#include <cmath>
#include <cstring>

namespace zelvo::synth::testing {

namespace {

// Little-endian byte writer: u16(0x1234) appends 34 12. name always writes exactly 20 bytes,
// truncating or zero-padding. chunk appends a pad byte after an odd-sized body, and the stored
// size excludes that pad. list counts its 4-byte type in the size and adds no pad.
struct Out {
  std::vector<uint8_t> b;
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v) { u8(v & 0xFF), u8(v >> 8); }
  void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
  void tag(const char* t) { b.insert(b.end(), t, t + 4); }
  void name(const std::string& s) {
    for (size_t i = 0; i < 20; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  void chunk(const char* t, const std::vector<uint8_t>& body) {
    tag(t);
    u32(static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) u8(0);
  }
  void list(const char* type, const std::vector<uint8_t>& body) {
    tag("LIST");
    u32(static_cast<uint32_t>(body.size() + 4));
    tag(type);
    b.insert(b.end(), body.begin(), body.end());
  }
};

// Key range first, velocity range second, the terminal generator last.
std::vector<TestGen> ordered(const TestZone& z, int terminal) {
  // The terminal generator must come last, so it is appended after every generator the zone
  // supplies.
  std::vector<TestGen> out;
  for (const TestGen& g : z.gens)
    if (g.oper == GEN_KEY_RANGE) out.push_back(g);
  for (const TestGen& g : z.gens)
    if (g.oper == GEN_VEL_RANGE) out.push_back(g);
  for (const TestGen& g : z.gens)
    if (g.oper != GEN_KEY_RANGE && g.oper != GEN_VEL_RANGE) out.push_back(g);
  // The amount is the index of the linked sample or instrument. A zone with a negative link gets
  // no terminal generator.
  if (z.link >= 0) out.push_back({static_cast<uint16_t>(terminal), static_cast<uint16_t>(z.link)});
  return out;
}

// genCount and modCount run across every zone of every instrument (or preset), so each bag record
// holds global indices into the gen and mod chunks.
void writeZones(const std::vector<TestZone>& zones, int terminal, Out& bag, Out& gen, Out& mod,
                uint16_t& genCount, uint16_t& modCount) {
  for (const TestZone& z : zones) {
    bag.u16(genCount);
    bag.u16(modCount);
    for (const TestGen& g : ordered(z, terminal)) {
      gen.u16(g.oper);
      gen.u16(g.amount);
      ++genCount;
    }
    for (const Modulator& m : z.mods) {
      mod.u16(m.source);
      mod.u16(m.destination);
      // Each modulator record is five u16 fields, 10 bytes, with the signed amount stored as its
      // two's-complement bits.
      mod.u16(static_cast<uint16_t>(m.amount));
      mod.u16(m.amountSource);
      mod.u16(m.transform);
      ++modCount;
    }
  }
}

}  // namespace

std::vector<uint8_t> buildSf2(const TestFont& font) {
  Out smpl, sm24, shdr;
  bool has24 = false;
  // The sm24 chunk is written only when at least one sample supplies low bytes; otherwise samples
  // missing them get zero low bytes.
  for (const TestSample& s : font.samples) has24 = has24 || !s.low.empty();
  uint32_t at = 0;
  for (const TestSample& s : font.samples) {
    for (size_t i = 0; i < s.data.size(); ++i) {
      smpl.u16(static_cast<uint16_t>(s.data[i]));
      sm24.u8(i < s.low.size() ? s.low[i] : 0);
    }
    // Each sample is followed by 46 zero points, which keeps samples apart in the shared pool.
    for (int i = 0; i < 46; ++i) smpl.u16(0), sm24.u8(0);
    shdr.name(s.name);
    // Offsets are absolute sample-point positions in smpl. A first sample of 100 points puts the
    // second at 146.
    shdr.u32(at);
    shdr.u32(at + static_cast<uint32_t>(s.data.size()));
    // Loop points are given relative to the sample and are shifted here to absolute positions.
    shdr.u32(at + s.loopStart);
    shdr.u32(at + s.loopEnd);
    shdr.u32(s.rate);
    shdr.u8(s.root);
    shdr.u8(static_cast<uint8_t>(s.correction));
    shdr.u16(0);
    shdr.u16(s.type);
    at += static_cast<uint32_t>(s.data.size()) + 46;
  }
  // The terminal header is a 20-byte name plus 26 zero bytes, the same 46-byte size as every other
  // header.
  shdr.name("EOS");
  for (int i = 0; i < 26; ++i) shdr.u8(0);

  Out inst, ibag, igen, imod;
  uint16_t genCount = 0, modCount = 0, bagCount = 0;
  for (const TestInstrument& in : font.instruments) {
    inst.name(in.name);
    // Each instrument stores the index of its first bag, so a reader finds the zone count from the
    // next instrument's index.
    inst.u16(bagCount);
    bagCount += static_cast<uint16_t>(in.zones.size());
    writeZones(in.zones, GEN_SAMPLE_ID, ibag, igen, imod, genCount, modCount);
  }
  // The terminal instrument and terminal bag point one past the last real bag, generator and
  // modulator. The zero generator and zero modulator that follow complete those lists.
  inst.name("EOI");
  inst.u16(bagCount);
  ibag.u16(genCount);
  ibag.u16(modCount);
  igen.u32(0);
  for (int i = 0; i < 10; ++i) imod.u8(0);

  Out phdr, pbag, pgen, pmod;
  // Preset indices restart at zero because they address the separate pbag, pgen and pmod chunks.
  genCount = modCount = bagCount = 0;
  for (const TestPreset& p : font.presets) {
    phdr.name(p.name);
    phdr.u16(p.program);
    phdr.u16(p.bank);
    phdr.u16(bagCount);
    // The three zero u32 fields fill out the rest of the preset header record.
    phdr.u32(0), phdr.u32(0), phdr.u32(0);
    bagCount += static_cast<uint16_t>(p.zones.size());
    writeZones(p.zones, GEN_INSTRUMENT, pbag, pgen, pmod, genCount, modCount);
  }
  phdr.name("EOP");
  phdr.u16(0), phdr.u16(0), phdr.u16(bagCount);
  phdr.u32(0), phdr.u32(0), phdr.u32(0);
  pbag.u16(genCount);
  pbag.u16(modCount);
  pgen.u32(0);
  for (int i = 0; i < 10; ++i) pmod.u8(0);

  Out info;
  Out ifil;
  // File version 2.01.
  ifil.u16(2), ifil.u16(1);
  info.chunk("ifil", ifil.b);
  Out inam;
  for (char c : std::string("Test font")) inam.u8(static_cast<uint8_t>(c));
  // Nine characters plus the terminator give an even 10-byte chunk.
  inam.u8(0);
  info.chunk("INAM", inam.b);

  Out sdta;
  sdta.chunk("smpl", smpl.b);
  if (has24) sdta.chunk("sm24", sm24.b);

  Out pdta;
  // The nine pdta sub-chunks are written in the order the SF2 format lays them out.
  pdta.chunk("phdr", phdr.b);
  pdta.chunk("pbag", pbag.b);
  pdta.chunk("pmod", pmod.b);
  pdta.chunk("pgen", pgen.b);
  pdta.chunk("inst", inst.b);
  pdta.chunk("ibag", ibag.b);
  pdta.chunk("imod", imod.b);
  pdta.chunk("igen", igen.b);
  pdta.chunk("shdr", shdr.b);

  Out body;
  body.tag("sfbk");
  body.list("INFO", info.b);
  body.list("sdta", sdta.b);
  body.list("pdta", pdta.b);
  Out file;
  // The RIFF size covers the sfbk type and all three lists.
  file.chunk("RIFF", body.b);
  return file.b;
}

// Sample i takes phase i % period, so every period repeats exactly. Period 4 yields 0, +A, 0, −A,
// where A is amplitude·32767.
std::vector<int16_t> sineWave(int period, int periods, float amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(period) * periods);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * 3.14159265358979323846 * (i % period) / period)));
  return out;
}

// The first period/2 samples of each period are high. With an odd period such as 5, 2 are high and
// 3 are low.
std::vector<int16_t> squareWave(int period, int periods, float amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(period) * periods);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>((i % period) < static_cast<size_t>(period / 2) ? amplitude * 32767 : -amplitude * 32767);
  return out;
}

// Twenty periods with a loop from period 2 to period 18. Sample mode 1 is added unless the
// caller's generators already set a mode. Both links use index 0.
TestFont sineFont(std::vector<TestGen> instrumentGens, int period) {
  TestFont f;
  TestSample s;
  s.data = sineWave(period, 20);
  s.loopStart = static_cast<uint32_t>(period * 2);
  s.loopEnd = static_cast<uint32_t>(period * 18);
  f.samples.push_back(s);
  TestZone iz;
  iz.gens = std::move(instrumentGens);
  bool hasMode = false;
  for (const TestGen& g : iz.gens) hasMode = hasMode || g.oper == GEN_SAMPLE_MODES;
  if (!hasMode) iz.gens.push_back(gen(GEN_SAMPLE_MODES, 1));
  iz.link = 0;
  f.instruments.push_back({"sine", {iz}});
  TestZone pz;
  pz.link = 0;
  f.presets.push_back({"sine", 0, 0, {pz}});
  return f;
}

// The error text is discarded; a failed load shows only in the returned pointer.
SoundFontPtr load(const TestFont& font) {
  std::vector<uint8_t> bytes = buildSf2(font);
  std::string error;
  return loadSoundFont(bytes, &error);
}

std::unique_ptr<Synth> synthWith(const TestFont& font, int maxVoices) {
  SynthConfig config;
  config.maxVoices = maxVoices;
  // Full-scale test tones stay well under the output limiter, so levels
  // measure the voices alone.
  config.gain = 0.2f;
  auto s = std::make_unique<Synth>(config);
  FontMapping m;
  m.font = load(font);
  s->setFonts({m});
  // Dry signal only unless a test asks for effects.
  for (int ch = 0; ch < 16; ++ch) cc(*s, ch, 91, 0);
  return s;
}

// The buffer holds frames·2 floats, one left/right pair per frame.
std::vector<float> renderFloat(Synth& s, size_t frames) {
  std::vector<float> out(frames * 2);
  s.renderFloat(out.data(), frames);
  return out;
}

std::vector<float> channelOf(const std::vector<float>& interleaved, int channel) {
  std::vector<float> out(interleaved.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = interleaved[2 * i + channel];
  return out;
}

// An empty or reversed range returns 0.
float rms(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to && i < x.size(); ++i) sum += double(x[i]) * x[i];
  return to > from ? static_cast<float>(std::sqrt(sum / double(to - from))) : 0.0f;
}

float peak(const std::vector<float>& x, size_t from, size_t to) {
  float p = 0;
  for (size_t i = from; i < to && i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

// Finds upward zero crossings and places each one by linear interpolation. With x[9] = −0.5 and
// x[10] = 0.5, the crossing falls at 9.5. Returns the average spacing from the first crossing to
// the last, or 0 with fewer than two crossings.
double period(const std::vector<float>& x, size_t from, size_t to) {
  double first = -1, last = -1;
  int count = 0;
  for (size_t i = from + 1; i < to && i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      double at = double(i - 1) + x[i - 1] / double(x[i - 1] - x[i]);
      if (first < 0) first = at;
      else ++count;
      last = at;
    }
  }
  return count > 0 ? (last - first) / count : 0;
}

// Packs a short MIDI message with status and channel in the low byte, then the key, then the
// velocity. The offset is passed to the synth unchanged.
void noteOn(Synth& s, int ch, int key, int vel, uint32_t offset) {
  s.sendShort(0x90 | ch | (key << 8) | (vel << 16), offset);
}
void noteOff(Synth& s, int ch, int key, uint32_t offset) {
  s.sendShort(0x80 | ch | (key << 8), offset);
}
void cc(Synth& s, int ch, int controller, int value, uint32_t offset) {
  s.sendShort(0xB0 | ch | (controller << 8) | (value << 16), offset);
}

}  // namespace zelvo::synth::testing
