/*
 * Turns the bytes of a SoundFont 2 file into a SoundFont in three passes that must run in order.
 * The RIFF walk records where the INFO, sample and nine hydra sub-chunks lie, without copying
 * them. The sample pass copies the 16-bit and optional low-byte PCM. The hydra pass then builds
 * samples, instruments and presets, checking every bound against the pool size and record counts
 * found earlier. Instruments and presets share one zone reader, which folds a leading global zone
 * into the others; the first failure ends the load with its reason.
 */
#include "synth/sf2_loader.h"

#include <cstring>

namespace zelvo::synth {

namespace {

// Every number in the file is little-endian; callers must have checked that the bytes exist.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
bool tagIs(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// Name fields are fixed-width and need not end in a NUL: the copy stops at the first NUL or after
// n bytes, so a 20-byte field of letters gives all 20.
std::string fixedName(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

// A view into the caller's bytes; present tells a chunk seen with size 0 from one never found.
struct Chunk {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  bool present = false;
};

class Parser {
 public:
  Parser(std::span<const uint8_t> bytes, std::string* error) : bytes_(bytes), error_(error) {}

  std::shared_ptr<SoundFont> run() {
    font_ = std::make_shared<SoundFont>();
    if (!readRiff() || !readSamples() || !readHydra()) return nullptr;
    return font_;
  }

 private:
  // Stores the reason only when the caller gave a string, and returns false so checks read as
  // return fail(...).
  bool fail(const std::string& why) {
    if (error_) *error_ = why;
    return false;
  }

  // Walks the sub-chunks of [data, data+size) and hands each to visit.
  template <typename Visit>
  bool forEachChunk(const uint8_t* data, uint32_t size, Visit visit) {
    uint32_t at = 0;
    while (at < size) {
      if (size - at < 8) return fail("truncated chunk header");
      const uint8_t* head = data + at;
      uint32_t len = u32(head + 4);
      if (len > size - at - 8) return fail("chunk '" + std::string(reinterpret_cast<const char*>(head), 4) + "' is larger than its container");
      if (!visit(head, head + 8, len)) return false;
      at += 8 + len;
      if (len & 1) {
        if (at < size) ++at;  // pad byte; a missing final pad is tolerated
      }
    }
    return true;
  }

  bool readRiff() {
    if (bytes_.size() < 12) return fail("file too short for a RIFF header");
    const uint8_t* p = bytes_.data();
    if (!tagIs(p, "RIFF") || !tagIs(p + 8, "sfbk")) return fail("not a SoundFont 2 file");
    uint32_t riffSize = u32(p + 4);
    // riffSize counts everything after its own 8-byte header, the 4-byte form type included, so it
    // must be at least 4 and no more than the bytes left: a 1000-byte file allows at most 992.
    if (riffSize < 4 || riffSize > bytes_.size() - 8) return fail("file is truncated");
    return forEachChunk(p + 12, riffSize - 4, [&](const uint8_t* head, const uint8_t* body, uint32_t len) {
      // Top-level chunks other than LIST are skipped; a LIST body opens with its 4-byte type, so a
      // shorter one is refused.
      if (!tagIs(head, "LIST")) return true;
      if (len < 4) return fail("empty LIST chunk");
      const uint8_t* type = body;
      if (tagIs(type, "INFO")) {
        return forEachChunk(body + 4, len - 4, [&](const uint8_t* h, const uint8_t* b, uint32_t l) {
          if (tagIs(h, "INAM")) font_->name = fixedName(b, l);
          if (tagIs(h, "ifil")) sawVersion_ = true;
          return true;
        });
      }
      if (tagIs(type, "sdta")) {
        return forEachChunk(body + 4, len - 4, [&](const uint8_t* h, const uint8_t* b, uint32_t l) {
          if (tagIs(h, "smpl")) smpl_ = {b, l, true};
          if (tagIs(h, "sm24")) sm24_ = {b, l, true};
          return true;
        });
      }
      if (tagIs(type, "pdta")) {
        return forEachChunk(body + 4, len - 4, [&](const uint8_t* h, const uint8_t* b, uint32_t l) {
          static const char* names[9] = {"phdr", "pbag", "pmod", "pgen", "inst",
                                         "ibag", "imod", "igen", "shdr"};
          for (int i = 0; i < 9; ++i)
            if (tagIs(h, names[i])) hydra_[i] = {b, l, true};
          return true;
        });
      }
      return true;
    });
  }

  bool readSamples() {
    if (!sawVersion_) return fail("missing version chunk");
    if (!smpl_.present) return fail("missing sample data");
    // An odd trailing byte of smpl is dropped: 2001 bytes give 1000 points.
    uint32_t count = smpl_.size / 2;
    font_->pcm.resize(count);
    for (uint32_t i = 0; i < count; ++i)
      font_->pcm[i] = static_cast<int16_t>(u16(smpl_.data + 2 * i));
    // A low-byte chunk of the wrong size is ignored, as the format asks.
    if (sm24_.present && sm24_.size >= count && sm24_.size <= count + 1 + (count & 1)) {
      // One low byte per point is kept: with 1000 points an sm24 of 1000 or 1001 bytes is taken,
      // with 1001 points one of 1001 to 1003 bytes.
      font_->pcmLow.assign(sm24_.data, sm24_.data + count);
    }
    return true;
  }

  enum { PHDR, PBAG, PMOD, PGEN, INST, IBAG, IMOD, IGEN, SHDR };

  // The count includes the terminal record; minCount is checked after the size is known to hold
  // whole records.
  bool records(int which, uint32_t recordSize, const char* name, uint32_t minCount, uint32_t* count) {
    const Chunk& c = hydra_[which];
    if (!c.present) return fail(std::string("missing ") + name + " chunk");
    if (c.size % recordSize != 0) return fail(std::string(name) + " chunk has a bad size");
    *count = c.size / recordSize;
    if (*count < minCount) return fail(std::string(name) + " chunk has too few records");
    return true;
  }

  bool readHydra() {
    uint32_t nPhdr, nPbag, nPmod, nPgen, nInst, nIbag, nImod, nIgen, nShdr;
    // phdr, inst and shdr need a real record plus the terminator, because each record's zones end
    // where the next one's begin; the other lists need at least their terminal entry.
    if (!records(PHDR, 38, "phdr", 2, &nPhdr) || !records(PBAG, 4, "pbag", 1, &nPbag) ||
        !records(PMOD, 10, "pmod", 1, &nPmod) || !records(PGEN, 4, "pgen", 1, &nPgen) ||
        !records(INST, 22, "inst", 2, &nInst) || !records(IBAG, 4, "ibag", 1, &nIbag) ||
        !records(IMOD, 10, "imod", 1, &nImod) || !records(IGEN, 4, "igen", 1, &nIgen) ||
        !records(SHDR, 46, "shdr", 2, &nShdr))
      return false;

    // Samples (the last record is the terminator).
    uint32_t pool = static_cast<uint32_t>(font_->pcm.size());
    // One flag per real sample; ROM samples turn it false, and instrument zones on them are then
    // dropped.
    std::vector<bool> usable(nShdr - 1, true);
    for (uint32_t i = 0; i + 1 < nShdr; ++i) {
      const uint8_t* r = hydra_[SHDR].data + 46 * i;
      Sample s;
      s.name = fixedName(r, 20);
      s.start = u32(r + 20);
      s.end = u32(r + 24);
      s.loopStart = u32(r + 28);
      s.loopEnd = u32(r + 32);
      s.sampleRate = u32(r + 36);
      s.originalPitch = r[40];
      s.pitchCorrection = static_cast<int8_t>(r[41]);
      uint16_t type = u16(r + 44);
      // Bit 0x8000 of the type marks a ROM sample; its points are set to zero so no pool bound
      // applies to it.
      if (type & 0x8000) {
        usable[i] = false;  // ROM sample
        s.start = s.end = s.loopStart = s.loopEnd = 0;
      } else {
        // Only these bounds are fatal. Loop points are clamped into [start, end], and when both
        // lie past the end, loopStart falls back to loopEnd.
        if (s.start > s.end || s.end > pool)
          return fail("sample '" + s.name + "' lies outside the sample data");
        if (s.sampleRate == 0) return fail("sample '" + s.name + "' has no sample rate");
        if (s.sampleRate < 400) s.sampleRate = 400;
        if (s.sampleRate > 192000) s.sampleRate = 192000;
        if (s.loopStart < s.start) s.loopStart = s.start;
        if (s.loopEnd > s.end) s.loopEnd = s.end;
        if (s.loopStart > s.loopEnd) s.loopStart = s.loopEnd;
      }
      if (s.originalPitch > 127) s.originalPitch = 60;
      font_->samples.push_back(std::move(s));
    }

    // Instruments.
    std::vector<std::vector<Zone>> instZones;
    for (uint32_t i = 0; i + 1 < nInst; ++i) {
      const uint8_t* r = hydra_[INST].data + 22 * i;
      // A record's zones run from its bag index to the next record's, so the terminator supplies
      // the last bound. nextBag must stay below the bag count because readZones also reads the bag
      // after each zone's own.
      uint32_t bag = u16(r + 20), nextBag = u16(r + 22 + 20);
      if (bag > nextBag || nextBag >= nIbag) return fail("instrument bag index out of range");
      Instrument inst;
      inst.name = fixedName(r, 20);
      if (!readZones(IBAG, IGEN, IMOD, nIgen, nImod, bag, nextBag, GEN_SAMPLE_ID,
                     nShdr - 1, &usable, &inst.zones))
        return false;
      font_->instruments.push_back(std::move(inst));
    }

    // Presets.
    for (uint32_t i = 0; i + 1 < nPhdr; ++i) {
      const uint8_t* r = hydra_[PHDR].data + 38 * i;
      uint32_t bag = u16(r + 24), nextBag = u16(r + 38 + 24);
      if (bag > nextBag || nextBag >= nPbag) return fail("preset bag index out of range");
      Preset p;
      p.name = fixedName(r, 20);
      p.program = u16(r + 20);
      p.bank = u16(r + 22);
      if (!readZones(PBAG, PGEN, PMOD, nPgen, nPmod, bag, nextBag, GEN_INSTRUMENT,
                     nInst - 1, nullptr, &p.zones))
        return false;
      // Presets outside program 0..127 or bank 0..128 are read first, so damage inside them still
      // fails the load, and only then dropped.
      if (p.program > 127 || p.bank > 128) continue;  // unreachable from MIDI
      font_->presets.push_back(std::move(p));
    }
    return true;
  }

  // Refuses linked destinations, destinations past the generator table, link sources (index 127
  // without the 0x80 controller flag) and the listed controller numbers as sources.
  static bool usableModulator(const Modulator& m) {
    if (m.destination & 0x8000) return false;  // linked modulators are not supported
    if (m.destination >= GEN_COUNT) return false;
    for (uint16_t src : {m.source, m.amountSource}) {
      int index = src & 0x7F;
      if (src & 0x80) {
        if (index == 0 || index == 6 || index == 32 || index == 38 ||
            (index >= 98 && index <= 101) || index >= 120)
          return false;
      } else if (index == 127) {
        return false;  // link source
      }
    }
    return true;
  }

  // Reads bags [firstBag, endBag) into zones. terminalGen ends a zone and names its link, which
  // must be below linkCount; when usable is given, zones linking to a false entry are dropped.
  bool readZones(int bagChunk, int genChunk, int modChunk, uint32_t nGen, uint32_t nMod,
                 uint32_t firstBag, uint32_t endBag, int terminalGen, uint32_t linkCount,
                 const std::vector<bool>* usable, std::vector<Zone>* out) {
    Zone global;
    bool haveGlobal = false;
    for (uint32_t b = firstBag; b < endBag; ++b) {
      const uint8_t* bag = hydra_[bagChunk].data + 4 * b;
      // A bag's generator and modulator lists end where the next bag's begin, so the following bag
      // record supplies g1 and m1.
      uint32_t g0 = u16(bag), g1 = u16(bag + 4), m0 = u16(bag + 2), m1 = u16(bag + 6);
      if (g0 > g1 || g1 > nGen) return fail("generator index out of range");
      if (m0 > m1 || m1 > nMod) return fail("modulator index out of range");
      Zone z;
      for (uint32_t g = g0; g < g1; ++g) {
        const uint8_t* r = hydra_[genChunk].data + 4 * g;
        uint16_t oper = u16(r);
        if (oper == GEN_KEY_RANGE) {
          z.keyLo = r[2];
          z.keyHi = r[3];
          // Ranges have their own fields, so setMask is set by hand to let mergeGlobal tell a set
          // range from the default.
          z.setMask |= uint64_t{1} << GEN_KEY_RANGE;
        } else if (oper == GEN_VEL_RANGE) {
          z.velLo = r[2];
          z.velHi = r[3];
          z.setMask |= uint64_t{1} << GEN_VEL_RANGE;
        } else if (oper == terminalGen) {
          uint16_t link = u16(r + 2);
          if (link >= linkCount) return fail("zone refers to a missing instrument or sample");
          z.link = link;
          break;  // generators after the terminal one are ignored
        } else if (oper == GEN_INITIAL_ATTENUATION) {
          // Fonts are voiced on hardware that turns each unit of this value
          // into 0.4 dB rather than 1 dB; taken literally, nearly every font
          // plays far too quietly. Modulator amounts are not affected.
          int v = static_cast<int16_t>(u16(r + 2));
          // (2v + 2) / 5 is 0.4v rounded in integers, mirrored for negatives: 100 gives 40, 102
          // gives 41, -100 gives -40.
          z.set(oper, static_cast<int16_t>(v >= 0 ? (v * 2 + 2) / 5 : -((-v * 2 + 2) / 5)));
        } else if (oper < GEN_COUNT && oper != GEN_INSTRUMENT && oper != GEN_SAMPLE_ID) {
          z.set(oper, static_cast<int16_t>(u16(r + 2)));
        }
      }
      for (uint32_t m = m0; m < m1; ++m) {
        const uint8_t* r = hydra_[modChunk].data + 10 * m;
        Modulator mod;
        mod.source = u16(r);
        mod.destination = u16(r + 2);
        mod.amount = static_cast<int16_t>(u16(r + 4));
        mod.amountSource = u16(r + 6);
        mod.transform = u16(r + 8);
        if (!usableModulator(mod)) continue;
        bool replaced = false;
        for (Modulator& old : z.mods)
          if (old.sameKind(mod)) {
            old = mod;  // a repeated modulator: the later one counts
            replaced = true;
          }
        if (!replaced) z.mods.push_back(mod);
      }
      // Links read from the file are unsigned 16-bit values, so only a zone that met no terminal
      // generator can have a negative link here.
      if (z.link < 0) {
        if (b == firstBag) {
          global = std::move(z);
          haveGlobal = true;
        }
        continue;  // a global zone anywhere else is ignored
      }
      if (usable && !(*usable)[z.link]) continue;
      if (haveGlobal) mergeGlobal(global, &z);
      // The range check comes after the merge, so a zone whose inherited range is empty is dropped
      // too.
      if (z.keyLo > z.keyHi || z.velLo > z.velHi) continue;
      out->push_back(std::move(z));
    }
    return true;
  }

  // Generators the zone leaves unset come from the global zone, and ranges too unless setMask
  // shows the zone's own. Modulators start as the global list, and each local one replaces a
  // global one of the same kind or is appended.
  static void mergeGlobal(const Zone& global, Zone* z) {
    for (int g = 0; g < GEN_COUNT; ++g)
      if (global.has(g) && !z->has(g)) z->set(g, global.gens[g]);
    if (!(z->setMask & (uint64_t{1} << GEN_KEY_RANGE))) {
      z->keyLo = global.keyLo;
      z->keyHi = global.keyHi;
    }
    if (!(z->setMask & (uint64_t{1} << GEN_VEL_RANGE))) {
      z->velLo = global.velLo;
      z->velHi = global.velHi;
    }
    std::vector<Modulator> mods = global.mods;
    for (const Modulator& m : z->mods) {
      bool replaced = false;
      for (Modulator& old : mods)
        if (old.sameKind(m)) {
          old = m;
          replaced = true;
        }
      if (!replaced) mods.push_back(m);
    }
    z->mods = std::move(mods);
  }

  // Every Chunk points into these bytes, which the caller owns and must keep alive through the
  // parse.
  std::span<const uint8_t> bytes_;
  std::string* error_;
  std::shared_ptr<SoundFont> font_;
  bool sawVersion_ = false;
  Chunk smpl_, sm24_;
  Chunk hydra_[9];
};

}  // namespace

std::shared_ptr<SoundFont> loadSf2(std::span<const uint8_t> bytes, std::string* error) {
  Parser parser(bytes, error);
  return parser.run();
}

}  // namespace zelvo::synth
