/*
 * Exercises the SFZ loader with SFZ text and WAVE files built in memory and served through a
 * FileReader that records every request, then checks the zones, samples and errors of the
 * resulting SoundFont. wavFile writes 16-bit PCM files, with an optional smpl loop. Files maps
 * paths to bytes and logs each read with its byte limit, so tests can assert how much the loader
 * asked for and how often. Most tests call loadSfzFont and compare zone fields and generator
 * values. The playback tests go through sfzSynth, which installs the font as a program and bank
 * and selects it on channel 0 before any note is sent.
 */
#include "synth/sfz_loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "synth/test_font.h"

namespace zelvo::synth {
namespace {

using namespace testing;

// 16-bit WAVE files built in memory.
std::vector<uint8_t> wavFile(const std::vector<std::vector<int16_t>>& channels, int loopStart = -1,
                             int loopEnd = -1) {
  std::vector<uint8_t> b;
  // Appends the low n bytes of v, least significant first, which is the byte order RIFF uses for
  // every integer field.
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
  };
  int nc = static_cast<int>(channels.size());
  size_t frames = channels[0].size();
  // The fmt chunk is 16 bytes: format 1 (integer PCM), channel count, 48000 frames per second,
  // bytes per second, bytes per frame (2 per channel) and 16 bits per sample. The RIFF size is a
  // placeholder until the end.
  tag("RIFF"), put(0, 4), tag("WAVE"), tag("fmt "), put(16, 4), put(1, 2), put(nc, 2), put(48000, 4),
      put(48000 * nc * 2, 4), put(nc * 2, 2), put(16, 2);
  if (loopStart >= 0) {
    // The smpl chunk has 60 bytes of payload: seven zero header fields, a loop count of 1, zero
    // sampler data, then one loop record. The record holds an inclusive end, so an exclusive
    // loopEnd of 900 is written as 899.
    tag("smpl"), put(60, 4);
    for (int i = 0; i < 7; ++i) put(0, 4);
    put(1, 4), put(0, 4), put(0, 4), put(0, 4), put(loopStart, 4), put(loopEnd - 1, 4), put(0, 4), put(0, 4);
  }
  // Frames are interleaved: every channel's sample for frame f comes before any of frame f+1. All
  // channels are assumed to be as long as the first.
  tag("data"), put(static_cast<uint32_t>(frames * nc * 2), 4);
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < nc; ++c) put(static_cast<uint16_t>(channels[c][f]), 2);
  // The RIFF size counts everything after its own 8-byte tag and size field, so it can only be
  // patched once the whole file is built.
  uint32_t size = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(&b[4], &size, 4);
  return b;
}

// Serves an in-memory file system to the loader. Tests either put bytes in files or set text
// through text().
struct Files {
  std::map<std::string, std::vector<uint8_t>> files;
  // Every read asked for: the path and how many bytes at most.
  mutable std::vector<std::pair<std::string, size_t>> reads;
  void text(const std::string& path, const std::string& content) {
    files[path] = std::vector<uint8_t>(content.begin(), content.end());
  }
  // The returned reader captures this, so the Files object must outlive every load that uses it.
  // An unknown path fails. A known one yields at most limit bytes, so a test can see truncation
  // being asked for.
  FileReader reader() const {
    return [this](const std::string& path, size_t limit, std::vector<uint8_t>* out) {
      reads.emplace_back(path, limit);
      auto it = files.find(path);
      if (it == files.end()) return false;
      out->assign(it->second.begin(), it->second.begin() + std::min(limit, it->second.size()));
      return true;
    };
  }
  // Counts the requests for one exact path string, which shows whether differently spelled paths
  // were read once or again.
  size_t readsOf(const std::string& path) const {
    return static_cast<size_t>(std::count_if(reads.begin(), reads.end(), [&](const auto& r) { return r.first == path; }));
  }
};

// Octave -1 starts at key 0, so c4 is 60 and g9 is 127. Names need an octave after the letter and
// accidental, "h" is not a note letter, and 128 lies outside the MIDI range.
TEST(SfzLoader, NoteNames) {
  struct Case {
    const char* text;
    int key;
  } cases[] = {{"c4", 60}, {"C#4", 61}, {"eb3", 51}, {"a-1", 9}, {"60", 60}, {"g9", 127},
               {"0", 0}, {"h4", -1}, {"c", -1}, {"128", -1}, {"c#", -1}, {"4c", -1}, {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(parseSfzNote(c.text), c.key) << c.text;
}

TEST(SfzLoader, SelfIncludingFileIsReadABoundedNumberOfTimes) {
  // Three includes of itself, eight levels deep, once meant 3^8 readings.
  Files fs;
  fs.files["a.wav"] = wavFile({sineWave(100, 2)});
  // The file is one region plus three includes of itself. Unbounded expansion would produce a zone
  // count that grows as a power of three with the nesting depth.
  fs.text("self.sfz", "<region> sample=a.wav\n#include \"self.sfz\"\n#include \"self.sfz\"\n#include \"self.sfz\"\n");
  std::string error;
  SoundFontPtr font = loadSfzFont("self.sfz", fs.reader(), &error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->instruments[0].zones.size(), 257u) << "the file itself and 256 includes";
}

TEST(SfzLoader, RegionsInheritFromGlobalMasterAndGroup) {
  Files fs;
  // A sample name may contain a space, and default_path written with a backslash and a trailing
  // space still resolves relative to the directory of inst.sfz.
  fs.files["lib/samples/a b.wav"] = wavFile({sineWave(100, 20)});
  fs.files["lib/samples/hat.wav"] = wavFile({sineWave(50, 20)}, 100, 900);
  fs.text("lib/defs.sfz", "#define $LOW 40\n");
  fs.text("lib/inst.sfz",
          "// comment\n#include \"defs.sfz\"\n<control> default_path=samples\\ \n"
          "<global> volume=-6 ampeg_release=0.5 /* block\ncomment */\n"
          "<group> lovel=10 hivel=100 pan=50\n"
          "<region> sample=a b.wav lokey=$LOW hikey=c4 pitch_keycenter=c4 tune=-150\n"
          "<region> sample=hat.wav key=42 group=1 off_by=2 volume=0 loop_mode=one_shot ampeg_attack=0.1 ampeg_sustain=10\n"
          "<group> <region> sample=missing.wav\n"
          "<region> sample=a b.wav trigger=release\n");
  std::string error;
  SoundFontPtr font = loadSfzFont("lib/inst.sfz", fs.reader(), &error);
  ASSERT_TRUE(font) << error;
  ASSERT_EQ(font->presets.size(), 1u);
  ASSERT_EQ(font->instruments.size(), 1u);
  const std::vector<Zone>& z = font->instruments[0].zones;
  ASSERT_EQ(z.size(), 2u) << "missing and release-triggered regions are skipped";
  EXPECT_EQ(z[0].keyLo, 40);
  EXPECT_EQ(z[0].keyHi, 60);
  EXPECT_EQ(z[0].velLo, 10);
  EXPECT_EQ(z[0].velHi, 100);
  EXPECT_EQ(z[0].gens[GEN_OVERRIDING_ROOT_KEY], 60);
  // tune=-150 cents splits into whole semitones and cents: -1 coarse and -50 fine.
  EXPECT_EQ(z[0].gens[GEN_COARSE_TUNE], -1);
  EXPECT_EQ(z[0].gens[GEN_FINE_TUNE], -50);
  // volume=-6 dB from <global> becomes attenuation in centibels: 6 dB is 60 cB.
  EXPECT_EQ(z[0].gens[GEN_INITIAL_ATTENUATION], 60);
  // SFZ pan runs from -100 to 100 and this generator uses tenths of a percent, so pan=50 from
  // <group> becomes 250.
  EXPECT_EQ(z[0].gens[GEN_PAN], 250);
  // Envelope times are timecents, 1200*log2(seconds). The inherited release of 0.5 s gives -1200.
  EXPECT_EQ(z[0].gens[GEN_RELEASE_VOL_ENV], static_cast<int16_t>(std::lround(1200 * std::log2(0.5))));
  // a b.wav has no smpl chunk and the region sets no loop_mode, so the zone does not loop.
  EXPECT_EQ(z[0].gens[GEN_SAMPLE_MODES], LOOP_NONE);
  EXPECT_EQ(z[1].keyLo, 42);
  EXPECT_EQ(z[1].keyHi, 42);
  EXPECT_EQ(z[1].gens[GEN_OVERRIDING_ROOT_KEY], 42);
  EXPECT_EQ(z[1].gens[GEN_INITIAL_ATTENUATION], 0) << "the region's value wins";
  EXPECT_EQ(z[1].gens[GEN_EXCLUSIVE_CLASS], 1);
  EXPECT_EQ(z[1].offBy, 2);
  EXPECT_EQ(z[1].gens[GEN_SAMPLE_MODES], LOOP_ONE_SHOT);
  // ampeg_sustain=10 percent is a level of 0.1, which is -20 dB, stored as 200 cB of attenuation.
  EXPECT_EQ(z[1].gens[GEN_SUSTAIN_VOL_ENV], 200);
  EXPECT_EQ(z[1].gens[GEN_ATTACK_VOL_ENV], static_cast<int16_t>(std::lround(1200 * std::log2(0.1))));
  const Sample& hat = font->samples[z[1].link];
  // The loop comes from hat.wav's smpl chunk, whose inclusive end of 899 reads back as the
  // exclusive end 900, measured from the sample's start in the pool.
  EXPECT_EQ(hat.loopStart - hat.start, 100u);
  EXPECT_EQ(hat.loopEnd - hat.start, 900u);
}

TEST(SfzLoader, NumbersOutOfRangeAreBroughtIntoRange) {
  // Found by sfz_fuzz: converting 7777777777 to a 32-bit group was undefined
  // behaviour; so were huge offsets, tunings and key shifts, and NaN.
  Files fs;
  fs.files["a.wav"] = wavFile({sineWave(100, 20)});
  // Every value here is far outside its range or is NaN. The loader must clamp or ignore each one
  // rather than convert it unchecked.
  fs.text("big.sfz",
          "<control> note_offset=99999999999 octave_offset=-99999999999\n"
          "<region> sample=a.wav key=60 off_by=7777777777 offset=1e300 end=nan tune=1e30\n"
          "<region> sample=a.wav key=61 off_by=-7777777777 offset=-1e300 end=1e300 transpose=-1e30 group=nan\n");
  std::string error;
  SoundFontPtr font = loadSfzFont("big.sfz", fs.reader(), &error);
  ASSERT_TRUE(font) << error;
  const std::vector<Zone>& z = font->instruments[0].zones;
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(z[0].offBy, INT32_MAX);
  EXPECT_EQ(z[1].offBy, INT32_MIN);
  // tune=1e30 cents clamps to the largest coarse tune, 120 semitones. transpose=-1e30 clamps to
  // -120.
  EXPECT_EQ(z[0].gens[GEN_COARSE_TUNE], 120);
  EXPECT_EQ(z[1].gens[GEN_COARSE_TUNE], -120);
  EXPECT_FALSE(z[0].has(GEN_START_ADDRS_OFFSET)) << "an offset past the sample's end is ignored";
  EXPECT_EQ(z[1].gens[GEN_EXCLUSIVE_CLASS], 0) << "NaN is no number";
  // A huge positive note_offset plus a huge negative octave shift still yields a key in range. For
  // key=60 the result is clamped to 0.
  EXPECT_EQ(z[0].keyLo, 0) << "the key shifts add up without overflow";
}

TEST(SfzLoader, RefusesUnreadableOrEmptyInstruments) {
  Files fs;
  fs.text("none.sfz", "<region> sample=gone.wav\n");
  fs.text("bad.sfz", "<region> sample=bad.wav\n");
  fs.text("bad.wav", "RIFF....not a wave");
  std::string error;
  // Three distinct failures: the SFZ file itself cannot be read, its only sample is absent (the
  // error names it), and its only sample is not a valid WAVE file.
  EXPECT_FALSE(loadSfzFont("absent.sfz", fs.reader(), &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
  EXPECT_FALSE(loadSfzFont("none.sfz", fs.reader(), &error));
  EXPECT_NE(error.find("gone.wav"), std::string::npos) << error;
  EXPECT_FALSE(loadSfzFont("bad.sfz", fs.reader(), &error));
  EXPECT_NE(error.find("no playable region"), std::string::npos) << error;
}

// "#define $a $b$b", "#define $b $c$c", ...: `levels` names, each twice the
// one after it, the last "6"; the region's key is the first.
std::string defineChain(int levels, bool innermostFirst) {
  auto name = [](int i) { return "$n" + std::to_string(100 + i); };
  std::vector<std::string> lines;
  for (int i = 0; i < levels; ++i)
    lines.push_back("#define " + name(i) + " " + (i + 1 < levels ? name(i + 1) + name(i + 1) : std::string("6")));
  // Reversed, each name is used in a definition before that name itself is defined.
  if (innermostFirst) std::reverse(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text + "<region> sample=a.wav key=" + name(0) + "\n";
}

// Definitions are substituted wherever they stand and however they refer to
// each other, within an allowance that grows with the text: a chain that
// doubles its text at each level is refused, not expanded for minutes.
TEST(SfzLoader, DefinitionsExpandWithinABound) {
  // Cases with key -1 must fail with the given error substring. In the "refers to itself" case,
  // key=$A cannot be parsed and is ignored, so lokey=44 alone sets keyLo. "$K2" wins over "$K"
  // because a name runs to its last letter or digit: 6$K2 becomes 65.
  struct Case {
    const char* name;
    std::string text;
    int key;  // -1: refused
    const char* error;
  } cases[] = {
      {"plain", "#define $K 40\n<region> sample=a.wav key=$K\n", 40, ""},
      {"used in another definition made later", "#define $A $B\n#define $B 41\n<region> sample=a.wav key=$A\n",
       41, ""},
      {"with text around it", "#define $OCT 4\n<region> sample=a.wav key=c$OCT\n", 60, ""},
      {"a name runs to its last letter or digit", "#define $K 4\n#define $K2 5\n<region> sample=a.wav key=6$K2\n", 65, ""},
      {"refers to itself", "#define $A $A\n<region> sample=a.wav key=$A lokey=44\n", 44, ""},
      {"two levels", defineChain(2, false), 66, ""},
      {"a chain of 24 doubling levels", defineChain(24, false), -1, "#define substitution grows too large"},
      {"the same chain defined innermost first", defineChain(24, true), -1, "#define substitution grows too large"},
      {"nested past the depth", [] {
         std::string t;
         // Eighty links before the value exceed the nesting the loader accepts. The thirty-link
         // case below stays within it.
         for (int i = 0; i < 80; ++i) t += "#define $d" + std::to_string(i) + " $d" + std::to_string(i + 1) + "\n";
         return t + "#define $d80 50\n<region> sample=a.wav key=$d0\n";
       }(), -1, "#define substitution nested too deeply"},
      {"nested within the depth", [] {
         std::string t;
         for (int i = 0; i < 30; ++i) t += "#define $d" + std::to_string(i) + " $d" + std::to_string(i + 1) + "\n";
         return t + "#define $d30 50\n<region> sample=a.wav key=$d0\n";
       }(), 50, ""},
  };
  for (const Case& c : cases) {
    Files fs;
    fs.files["a.wav"] = wavFile({sineWave(100, 2)});
    fs.text("d.sfz", c.text);
    std::string error;
    SoundFontPtr font = loadSfzFont("d.sfz", fs.reader(), &error);
    if (c.key < 0) {
      EXPECT_FALSE(font) << c.name;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
      continue;
    }
    ASSERT_TRUE(font) << c.name << ": " << error;
    ASSERT_EQ(font->instruments[0].zones.size(), 1u) << c.name;
    EXPECT_EQ(font->instruments[0].zones[0].keyLo, c.key) << c.name;
  }
}

// Every way of naming one WAVE file loads it once; the regions share it.
TEST(SfzLoader, RegionsNamingOneFileShareItsSample) {
  Files fs;
  fs.files["lib/a.wav"] = wavFile({sineWave(100, 2)});
  fs.files["lib/b.wav"] = wavFile({sineWave(50, 2)});
  std::string text = "<control> default_path=./\n";
  // 2000 regions all name a.wav, so sharing has to come from the path lookup, not from the regions
  // being few.
  for (int i = 0; i < 2000; ++i) text += "<region> sample=a.wav key=" + std::to_string(i % 128) + "\n";
  // sub/../a.wav and ././a.wav normalise to lib/a.wav, so only b.wav adds a second sample.
  text += "<region> sample=sub/../a.wav key=1\n<region> sample=././a.wav key=2\n<region> sample=b.wav key=3\n";
  fs.text("lib/i.sfz", text);
  std::string error;
  SoundFontPtr font = loadSfzFont("lib/i.sfz", fs.reader(), &error);
  ASSERT_TRUE(font) << error;
  const std::vector<Zone>& zones = font->instruments[0].zones;
  ASSERT_EQ(zones.size(), 2003u);
  ASSERT_EQ(font->samples.size(), 2u);
  for (size_t i = 0; i + 1 < zones.size(); ++i) ASSERT_EQ(zones[i].link, 0) << i;
  EXPECT_EQ(zones.back().link, 1);
  // sineWave(100, 2) has 200 frames and sineWave(50, 2) has 100. Each sample in the pool is
  // followed by 46 zero frames of padding, giving 392 when each file is stored once.
  EXPECT_EQ(font->pcm.size(), 200u + 100u + 2 * 46u) << "each sample once in the pool";
  // One short read for the header, then one full read. No further reads for the other 2002
  // regions.
  EXPECT_EQ(fs.readsOf("lib/a.wav"), 2u) << "its header, then the file";
}

// What a WAVE header announces is checked before the file is read: a
// sample larger than a font may hold is refused having read 12 bytes.
TEST(SfzLoader, WaveSamplesAreSizedBeforeTheyAreRead) {
  // With no smpl chunk the file is 44 bytes of header: the RIFF size sits at offset 4 and the data
  // chunk size at offset 40.
  auto withSizes = [](std::vector<uint8_t> wav, uint32_t riff, uint32_t data) {
    std::memcpy(&wav[4], &riff, 4);
    std::memcpy(&wav[40], &data, 4);
    return wav;
  };
  const std::vector<uint8_t> plain = wavFile({sineWave(100, 2)});
  // A RIFF size of over means the whole file, size plus 8, is one byte more than WAVE_FILE_LIMIT.
  // Data sizes are 36 less than the RIFF size because the chunk headers before the data take 36
  // bytes.
  const uint32_t over = static_cast<uint32_t>(WAVE_FILE_LIMIT - 8 + 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    size_t frames;  // 0: refused
    size_t largestRead;
  } cases[] = {
      {"honest", plain, 200, plain.size()},
      {"claims 4 GiB of data", withSizes(plain, 0xFFFFFFF0u, 0xFFFFFFC0u), 0, 12},
      {"claims one byte past the limit", withSizes(plain, over, over - 36), 0, 12},
      {"claims more data than it holds, within the limit", withSizes(plain, 1 << 20, (1 << 20) - 36), 200,
       (size_t{1} << 20) + 8},
  };
  for (const Case& c : cases) {
    Files fs;
    fs.files["a.wav"] = c.file;
    fs.text("w.sfz", "<region> sample=a.wav\n");
    std::string error;
    SoundFontPtr font = loadSfzFont("w.sfz", fs.reader(), &error);
    size_t largest = 0;
    for (const auto& [path, limit] : fs.reads)
      if (path == "a.wav") largest = std::max(largest, limit);
    EXPECT_EQ(largest, c.largestRead) << c.name;
    if (c.frames == 0) {
      EXPECT_FALSE(font) << c.name;
      EXPECT_NE(error.find("a.wav: WAVE sample larger than 1024 MiB"), std::string::npos) << c.name << ": " << error;
      continue;
    }
    ASSERT_TRUE(font) << c.name << ": " << error;
    EXPECT_EQ(font->samples[0].end - font->samples[0].start, c.frames) << c.name;
  }
}

// The SFZ text of an instrument, its includes counted, has a ceiling; the
// reader is never asked for more than what is left under it.
TEST(SfzLoader, TextPastTheLimitIsRefused) {
  const std::string region = "<region> sample=a.wav\n";
  auto padded = [&](size_t size, const std::string& head) {
    std::string text = head + region;
    // Spaces are appended after the region, so each file is exactly the requested size while
    // holding the same content.
    text.resize(size, ' ');
    return text;
  };
  struct Case {
    const char* name;
    size_t mainSize, includedSize;  // 0: no include
    bool loads;
  } cases[] = {
      {"at the limit", SFZ_TEXT_LIMIT, 0, true},
      {"one byte over", SFZ_TEXT_LIMIT + 1, 0, false},
      {"two halves", SFZ_TEXT_LIMIT / 2, SFZ_TEXT_LIMIT / 2, true},
      {"an include past what is left", SFZ_TEXT_LIMIT / 2, SFZ_TEXT_LIMIT / 2 + 1, false},
  };
  for (const Case& c : cases) {
    Files fs;
    fs.files["a.wav"] = wavFile({sineWave(100, 2)});
    fs.text("main.sfz", padded(c.mainSize, c.includedSize ? "#include \"more.sfz\"\n" : ""));
    if (c.includedSize) fs.text("more.sfz", padded(c.includedSize, ""));
    std::string error;
    SoundFontPtr font = loadSfzFont("main.sfz", fs.reader(), &error);
    EXPECT_EQ(font != nullptr, c.loads) << c.name << ": " << error;
    if (!c.loads) {
      EXPECT_NE(error.find("SFZ text larger than 16 MiB"), std::string::npos) << c.name << ": " << error;
    }
    // The ceiling applies to all SFZ text together: an include is asked for no more than what the
    // earlier text left, plus one byte.
    for (const auto& [path, limit] : fs.reads) {
      if (path != "a.wav") {
        EXPECT_LE(limit, SFZ_TEXT_LIMIT + 1) << c.name << ": " << path;
      }
    }
  }
}

// Each opcode comes from the nearest header that gives it; many regions
// under one long group share the group's opcodes.
TEST(SfzLoader, OpcodesComeFromTheNearestHeader) {
  Files fs;
  fs.files["a.wav"] = wavFile({sineWave(100, 2)});
  std::string group = "<group> lovel=30";
  // Five thousand unused label opcodes make the group long. 5000 regions under it must still share
  // its opcodes.
  for (int i = 0; i < 5000; ++i) group += " label" + std::to_string(i) + "=x";
  std::string text = "<global> lovel=10 hivel=90 pan=10 tune=7\n<master> lovel=20 pan=20\n" + group + "\n";
  for (int i = 0; i < 5000; ++i) text += "<region> sample=a.wav\n";
  // A new <master> ends the previous group and master, so the last region inherits only from
  // <global> and the new master.
  text += "<region> sample=a.wav lovel=40\n<master> hivel=80\n<region> sample=a.wav\n";
  fs.text("h.sfz", text);
  std::string error;
  SoundFontPtr font = loadSfzFont("h.sfz", fs.reader(), &error);
  ASSERT_TRUE(font) << error;
  const std::vector<Zone>& z = font->instruments[0].zones;
  ASSERT_EQ(z.size(), 5002u);
  // Zones under the group take lovel 30 from the group, hivel 90 from global and pan 20 from
  // master (100 in tenths of a percent). Zone 5000 overrides lovel with 40. Zone 5001 gets lovel
  // 10 and pan 10 (50) from global and hivel 80 from the new master. Fine tune 7 comes from global
  // throughout.
  struct Expect {
    size_t zone;
    int velLo, velHi, pan, fine;
  } expects[] = {{0, 30, 90, 100, 7}, {4999, 30, 90, 100, 7}, {5000, 40, 90, 100, 7}, {5001, 10, 80, 50, 7}};
  for (const Expect& e : expects) {
    EXPECT_EQ(z[e.zone].velLo, e.velLo) << e.zone;
    EXPECT_EQ(z[e.zone].velHi, e.velHi) << e.zone;
    EXPECT_EQ(z[e.zone].gens[GEN_PAN], e.pan) << e.zone;
    EXPECT_EQ(z[e.zone].gens[GEN_FINE_TUNE], e.fine) << e.zone;
  }
}

std::unique_ptr<Synth> sfzSynth(const Files& fs, const std::string& path) {
  std::string error;
  SoundFontPtr font = loadSfzFont(path, fs.reader(), &error);
  EXPECT_TRUE(font) << error;
  auto s = std::make_unique<Synth>();
  // As an orchestra maps a folder's SFZ file: program 26, bank 50.
  s->setFonts({{font, -1, -1, 25, 50, 0}});
  // Controller 91 is the MIDI reverb send; setting it to 0 keeps the effect out of the peaks
  // measured.
  cc(*s, 0, 91, 0);
  // Controller 0 selects bank 50. The program change below uses the zero-based program 25, so
  // channel 0 plays the SFZ font.
  cc(*s, 0, 0, 50);
  s->sendShort(0xC0 | (25 << 8));
  return s;
}

TEST(SfzLoader, PlaysPitchedLoopedAndOneShotRegions) {
  Files fs;
  // The sine has a period of 100 frames and a loop from 200 to 1800, which is 16 whole periods.
  // short.wav ends after 1000 frames.
  fs.files["sine.wav"] = wavFile({sineWave(100, 20)}, 200, 1800);
  fs.files["short.wav"] = wavFile({sineWave(100, 10)});
  fs.text("i.sfz",
          "<region> sample=sine.wav hikey=59 pitch_keycenter=48\n"
          "<region> sample=short.wav lokey=60 loop_mode=one_shot ampeg_release=0\n");
  auto s = sfzSynth(fs, "i.sfz");
  noteOn(*s, 0, 60, 127);
  noteOff(*s, 0, 60, 10);  // a one-shot plays on regardless
  std::vector<float> shot = channelOf(renderFloat(*s, 2000), 0);
  EXPECT_GT(peak(shot, 900, 1000), 0.05f);
  // short.wav holds 1000 frames, so after a short margin past frame 1000 the output must be
  // exactly silent.
  EXPECT_EQ(peak(shot, 1010, 2000), 0.0f) << "and ends with its sample";
  noteOn(*s, 0, 36, 127);
  std::vector<float> low = channelOf(renderFloat(*s, 24000), 0);
  // Key 36 is 12 semitones below pitch_keycenter 48, so the 100-frame period doubles to 200.
  // Measuring from frame 2000 skips the attack.
  EXPECT_NEAR(period(low, 2000, 24000), 200, 0.05) << "an octave under its key centre";
  EXPECT_GT(peak(low, 20000, 24000), 0.05f) << "the sample's own loop keeps it going";
}

TEST(SfzLoader, OffsetAndLoopPointsFromOpcodes) {
  // 3000 frames: silence, then a sine from frame 1000.
  std::vector<int16_t> data(1000, 0);
  std::vector<int16_t> sine = sineWave(100, 20);
  data.insert(data.end(), sine.begin(), sine.end());
  Files fs;
  fs.files["late.wav"] = wavFile({data});
  // offset=1000 skips the silent lead-in. The loop from 1200 through 2799 is 1600 frames, a whole
  // number of 100-frame periods, so the waveform joins without a step.
  fs.text("o.sfz",
          "<region> sample=late.wav key=60 offset=1000 loop_mode=loop_continuous loop_start=1200 loop_end=2799\n"
          "<region> sample=late.wav key=62 pitch_keycenter=62\n");
  auto s = sfzSynth(fs, "o.sfz");
  noteOn(*s, 0, 60, 127);
  std::vector<float> out = channelOf(renderFloat(*s, 24000), 0);
  EXPECT_GT(peak(out, 0, 100), 0.05f) << "starts where the sound starts";
  EXPECT_GT(peak(out, 20000, 24000), 0.05f) << "loops between the given points";
  EXPECT_NEAR(period(out, 2000, 24000), 100, 0.05) << "a seamless loop keeps the period";
  noteOff(*s, 0, 60);
  // Rendering after noteOff lets the first voice release before the second note is measured.
  renderFloat(*s, 4800);
  noteOn(*s, 0, 62, 127);
  std::vector<float> plain = channelOf(renderFloat(*s, 900), 0);
  // Key 62 plays the file from frame 0, so the first 900 output frames come from the 1000 silent
  // frames.
  EXPECT_EQ(peak(plain, 0, 900), 0.0f) << "without an offset the silent start plays";
}

TEST(SfzLoader, OffByCutsAnotherGroup) {
  Files fs;
  fs.files["open.wav"] = wavFile({sineWave(100, 20)}, 200, 1800);
  fs.files["closed.wav"] = wavFile({sineWave(50, 40)}, 200, 1800);
  // The open hat is in group 2 and is cut by group 1. The closed hat is in group 1 and names no
  // off_by group.
  fs.text("hh.sfz",
          "<region> sample=open.wav key=46 group=2 off_by=1 pitch_keycenter=46\n"
          "<region> sample=closed.wav key=42 group=1 pitch_keycenter=42\n");
  auto s = sfzSynth(fs, "hh.sfz");
  noteOn(*s, 0, 42, 127);
  noteOn(*s, 0, 46, 127);
  renderFloat(*s, 480);
  EXPECT_EQ(s->activeVoices(), 2) << "the open hi-hat cuts nothing";
  noteOn(*s, 0, 42, 127);
  renderFloat(*s, 960);
  // The second closed-hat note cut the open-hat voice at key 46, so the two voices left are both
  // key 42 notes.
  EXPECT_EQ(s->activeVoices(), 2) << "the closed one cut the open one";
  for (const Voice& v : s->voices()) {
    if (v.active()) {
      EXPECT_EQ(v.key(), 42);
    }
  }
}

TEST(SfzLoader, StereoSamplesPlayLeftAndRight) {
  Files fs;
  // The left channel holds the sine and the right is silent, so any leak between channels would
  // show as sound on the right.
  fs.files["st.wav"] = wavFile({sineWave(100, 20), std::vector<int16_t>(2000, 0)}, 200, 1800);
  fs.text("st.sfz", "<region> sample=st.wav\n");
  auto s = sfzSynth(fs, "st.sfz");
  noteOn(*s, 0, 60, 127);
  std::vector<float> out = renderFloat(*s, 4800);
  EXPECT_GT(rms(channelOf(out, 0), 1000, 4800), 0.05f);
  EXPECT_EQ(peak(channelOf(out, 1), 0, 4800), 0.0f);
  // A stereo sample plays as two voices, one per channel.
  EXPECT_EQ(s->activeVoices(), 2);
}

}  // namespace
}  // namespace zelvo::synth
