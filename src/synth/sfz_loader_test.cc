#include "synth/sfz_loader.h"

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
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
  };
  int nc = static_cast<int>(channels.size());
  size_t frames = channels[0].size();
  tag("RIFF"), put(0, 4), tag("WAVE"), tag("fmt "), put(16, 4), put(1, 2), put(nc, 2), put(48000, 4),
      put(48000 * nc * 2, 4), put(nc * 2, 2), put(16, 2);
  if (loopStart >= 0) {
    tag("smpl"), put(60, 4);
    for (int i = 0; i < 7; ++i) put(0, 4);
    put(1, 4), put(0, 4), put(0, 4), put(0, 4), put(loopStart, 4), put(loopEnd - 1, 4), put(0, 4), put(0, 4);
  }
  tag("data"), put(static_cast<uint32_t>(frames * nc * 2), 4);
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < nc; ++c) put(static_cast<uint16_t>(channels[c][f]), 2);
  uint32_t size = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(&b[4], &size, 4);
  return b;
}

struct Files {
  std::map<std::string, std::vector<uint8_t>> files;
  void text(const std::string& path, const std::string& content) {
    files[path] = std::vector<uint8_t>(content.begin(), content.end());
  }
  FileReader reader() const {
    return [this](const std::string& path, std::vector<uint8_t>* out) {
      auto it = files.find(path);
      if (it == files.end()) return false;
      *out = it->second;
      return true;
    };
  }
};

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
  fs.text("self.sfz", "<region> sample=a.wav\n#include \"self.sfz\"\n#include \"self.sfz\"\n#include \"self.sfz\"\n");
  std::string error;
  SoundFontPtr font = loadSfzFont("self.sfz", fs.reader(), &error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->instruments[0].zones.size(), 257u) << "the file itself and 256 includes";
}

TEST(SfzLoader, RegionsInheritFromGlobalMasterAndGroup) {
  Files fs;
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
  EXPECT_EQ(z[0].gens[GEN_COARSE_TUNE], -1);
  EXPECT_EQ(z[0].gens[GEN_FINE_TUNE], -50);
  EXPECT_EQ(z[0].gens[GEN_INITIAL_ATTENUATION], 60);
  EXPECT_EQ(z[0].gens[GEN_PAN], 250);
  EXPECT_EQ(z[0].gens[GEN_RELEASE_VOL_ENV], static_cast<int16_t>(std::lround(1200 * std::log2(0.5))));
  EXPECT_EQ(z[0].gens[GEN_SAMPLE_MODES], LOOP_NONE);
  EXPECT_EQ(z[1].keyLo, 42);
  EXPECT_EQ(z[1].keyHi, 42);
  EXPECT_EQ(z[1].gens[GEN_OVERRIDING_ROOT_KEY], 42);
  EXPECT_EQ(z[1].gens[GEN_INITIAL_ATTENUATION], 0) << "the region's value wins";
  EXPECT_EQ(z[1].gens[GEN_EXCLUSIVE_CLASS], 1);
  EXPECT_EQ(z[1].offBy, 2);
  EXPECT_EQ(z[1].gens[GEN_SAMPLE_MODES], LOOP_ONE_SHOT);
  EXPECT_EQ(z[1].gens[GEN_SUSTAIN_VOL_ENV], 200);
  EXPECT_EQ(z[1].gens[GEN_ATTACK_VOL_ENV], static_cast<int16_t>(std::lround(1200 * std::log2(0.1))));
  const Sample& hat = font->samples[z[1].link];
  EXPECT_EQ(hat.loopStart - hat.start, 100u);
  EXPECT_EQ(hat.loopEnd - hat.start, 900u);
}

TEST(SfzLoader, NumbersOutOfRangeAreBroughtIntoRange) {
  // Found by sfz_fuzz: converting 7777777777 to a 32-bit group was undefined
  // behaviour; so were huge offsets, tunings and key shifts, and NaN.
  Files fs;
  fs.files["a.wav"] = wavFile({sineWave(100, 20)});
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
  EXPECT_EQ(z[0].gens[GEN_COARSE_TUNE], 120);
  EXPECT_EQ(z[1].gens[GEN_COARSE_TUNE], -120);
  EXPECT_FALSE(z[0].has(GEN_START_ADDRS_OFFSET)) << "an offset past the sample's end is ignored";
  EXPECT_EQ(z[1].gens[GEN_EXCLUSIVE_CLASS], 0) << "NaN is no number";
  EXPECT_EQ(z[0].keyLo, 0) << "the key shifts add up without overflow";
}

TEST(SfzLoader, RefusesUnreadableOrEmptyInstruments) {
  Files fs;
  fs.text("none.sfz", "<region> sample=gone.wav\n");
  fs.text("bad.sfz", "<region> sample=bad.wav\n");
  fs.text("bad.wav", "RIFF....not a wave");
  std::string error;
  EXPECT_FALSE(loadSfzFont("absent.sfz", fs.reader(), &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
  EXPECT_FALSE(loadSfzFont("none.sfz", fs.reader(), &error));
  EXPECT_NE(error.find("gone.wav"), std::string::npos) << error;
  EXPECT_FALSE(loadSfzFont("bad.sfz", fs.reader(), &error));
  EXPECT_NE(error.find("no playable region"), std::string::npos) << error;
}

std::unique_ptr<Synth> sfzSynth(const Files& fs, const std::string& path) {
  std::string error;
  SoundFontPtr font = loadSfzFont(path, fs.reader(), &error);
  EXPECT_TRUE(font) << error;
  auto s = std::make_unique<Synth>();
  // As an orchestra maps a folder's SFZ file: program 26, bank 50.
  s->setFonts({{font, -1, -1, 25, 50, 0}});
  cc(*s, 0, 91, 0);
  cc(*s, 0, 0, 50);
  s->sendShort(0xC0 | (25 << 8));
  return s;
}

TEST(SfzLoader, PlaysPitchedLoopedAndOneShotRegions) {
  Files fs;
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
  EXPECT_EQ(peak(shot, 1010, 2000), 0.0f) << "and ends with its sample";
  noteOn(*s, 0, 36, 127);
  std::vector<float> low = channelOf(renderFloat(*s, 24000), 0);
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
  renderFloat(*s, 4800);
  noteOn(*s, 0, 62, 127);
  std::vector<float> plain = channelOf(renderFloat(*s, 900), 0);
  EXPECT_EQ(peak(plain, 0, 900), 0.0f) << "without an offset the silent start plays";
}

TEST(SfzLoader, OffByCutsAnotherGroup) {
  Files fs;
  fs.files["open.wav"] = wavFile({sineWave(100, 20)}, 200, 1800);
  fs.files["closed.wav"] = wavFile({sineWave(50, 40)}, 200, 1800);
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
  EXPECT_EQ(s->activeVoices(), 2) << "the closed one cut the open one";
  for (const Voice& v : s->voices()) {
    if (v.active()) {
      EXPECT_EQ(v.key(), 42);
    }
  }
}

TEST(SfzLoader, StereoSamplesPlayLeftAndRight) {
  Files fs;
  fs.files["st.wav"] = wavFile({sineWave(100, 20), std::vector<int16_t>(2000, 0)}, 200, 1800);
  fs.text("st.sfz", "<region> sample=st.wav\n");
  auto s = sfzSynth(fs, "st.sfz");
  noteOn(*s, 0, 60, 127);
  std::vector<float> out = renderFloat(*s, 4800);
  EXPECT_GT(rms(channelOf(out, 0), 1000, 4800), 0.05f);
  EXPECT_EQ(peak(channelOf(out, 1), 0, 4800), 0.0f);
  EXPECT_EQ(s->activeVoices(), 2);
}

}  // namespace
}  // namespace zelvo::synth
