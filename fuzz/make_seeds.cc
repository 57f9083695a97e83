// Writes the generated seed inputs of the fuzz targets into one folder per
// target: fonts made by the test font writer, WAVE files of every sample
// format, SFZ instruments with their samples, orchestra, settings, parameter
// and history files, and the example scores in the encodings the loader
// tells apart. Usage: make_seeds OUTPUT_FOLDER [SCORE_FILE...]
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/text.h"
#include "shell/settings.h"
#include "synth/test_font.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace zelvo::synth;
using namespace zelvo::synth::testing;

namespace {

// Output folder from the command line; main sets it before any writer runs, and write puts each
// file in a subfolder named after its fuzz target.
fs::path out;

// The folder is created on every call, so the writers may run in any order; binary mode keeps the
// bytes unchanged.
void write(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(out / target);
  std::ofstream file(out / target / name, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Raw bytes with no byte order mark.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes utf16(std::u16string_view s, bool bigEndian) {
  // The byte order mark comes first: FE FF for big-endian, FF FE for little-endian.
  Bytes b = bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
  for (char16_t c : s) {
    // Each UTF-16 unit is split into two bytes and emitted in the chosen order, so u'A' (0x0041)
    // becomes 00 41 big-endian and 41 00 little-endian.
    uint8_t hi = static_cast<uint8_t>(c >> 8), lo = static_cast<uint8_t>(c & 0xFF);
    b.push_back(bigEndian ? hi : lo);
    b.push_back(bigEndian ? lo : hi);
  }
  return b;
}

// Builds a 22050 Hz WAVE file holding a square wave; a loopStart of zero or more adds a sample
// chunk with one loop from loopStart to the last frame.
Bytes wave(int format, int channels, int bits, int frames, int loopStart = -1) {
  Bytes b;
  // Appends the low n bytes of v, least significant first, as RIFF expects.
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  // Bytes per frame: 2 channels of 16 bits give 4, so the byte rate field becomes 22050 * 4 =
  // 88200.
  const int frameBytes = channels * bits / 8;
  // The RIFF size goes in as 0 and is patched at the end, once the whole length is known.
  tag("RIFF"), put(0, 4), tag("WAVE"), tag("fmt "), put(16, 4), put(format, 2), put(channels, 2), put(22050, 4),
      put(22050 * frameBytes, 4), put(frameBytes, 2), put(bits, 2);
  if (loopStart >= 0) {
    // 60 bytes: nine 4-byte header fields, the loop count of 1 among them, then one 24-byte loop
    // record.
    tag("smpl"), put(60, 4);
    for (int i = 0; i < 3; ++i) put(0, 4);
    put(64, 4);  // unity note
    for (int i = 0; i < 3; ++i) put(0, 4);
    // The loop record runs from loopStart to frames - 1, the last frame.
    put(1, 4), put(0, 4), put(0, 4), put(0, 4), put(loopStart, 4), put(frames - 1, 4), put(0, 4), put(0, 4);
  }
  tag("data"), put(static_cast<uint32_t>(frames * frameBytes), 4);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      // The sign flips every 11 frames and is opposite between neighbouring channels, at 0.7 of
      // full scale.
      double v = 0.7 * ((f / 11 + c) % 2 ? 1 : -1);
      if (format == 3) {
        float x = static_cast<float>(v);
        uint32_t raw;
        std::memcpy(&raw, &x, 4);
        put(raw, 4);
      } else if (bits == 8) {
        // 8-bit WAVE data is unsigned around 128, so the two levels come out as 198 and 58.
        put(static_cast<uint32_t>(128 + v * 100), 1);
      } else {
        // Signed samples are scaled to the largest positive value; for 16 bits 0.7 * 32767
        // truncates to 22936, and a negative value is written as the low bytes of its two's
        // complement.
        put(static_cast<uint32_t>(static_cast<int32_t>(v * ((1u << (bits - 1)) - 1))), bits / 8);
      }
    }
  // The RIFF size counts everything after the tag and the size field, hence minus 8.
  uint32_t size = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(&b[4], &size, 4);
  return b;
}

void soundFonts() {
  write("soundfont", "sine.sf2", buildSf2(sineFont({}, 50)));
  // Two presets, a drum kit, key and velocity splits, a 24-bit sample, a
  // modulator and envelope, filter and effects generators.
  TestFont font = sineFont({gen(GEN_SAMPLE_MODES, 1), gen(GEN_INITIAL_FILTER_FC, 3000), gen(GEN_INITIAL_FILTER_Q, 100),
                            gen(GEN_ATTACK_VOL_ENV, -3000), gen(GEN_RELEASE_VOL_ENV, -2000),
                            gen(GEN_VIB_LFO_TO_PITCH, 50), gen(GEN_REVERB_EFFECTS_SEND, 300)},
                           40);
  // Sizes the first sample to 400 entries and moves its loop end to that length.
  font.samples[0].data.resize(400);
  font.samples[0].loopEnd = 400;
  TestSample square;
  square.name = "sq";
  square.data = squareWave(20, 10);
  // One low entry for each data entry, so both vectors have the same length.
  square.low.assign(square.data.size(), 0x40);
  square.loopStart = 20;
  square.loopEnd = 180;
  font.samples.push_back(square);
  TestInstrument split;
  split.name = "split";
  split.zones.push_back({{range(GEN_KEY_RANGE, 0, 59), gen(GEN_SAMPLE_MODES, 1)}, {}, 0});
  split.zones.push_back({{range(GEN_KEY_RANGE, 60, 127), range(GEN_VEL_RANGE, 1, 100), gen(GEN_SAMPLE_MODES, 3),
                          gen(GEN_EXCLUSIVE_CLASS, 1), gen(GEN_OVERRIDING_ROOT_KEY, 69)},
                         {Modulator{0x0502, GEN_INITIAL_ATTENUATION, 960, 0, 0}},
                         1});
  font.instruments.push_back(split);
  TestPreset second;
  second.name = "second";
  second.program = 5;
  second.bank = 8;
  second.zones.push_back({{gen(GEN_PAN, 200), gen(GEN_COARSE_TUNE, 2)}, {}, 1});
  font.presets.push_back(second);
  TestPreset kit;
  kit.name = "kit";
  kit.bank = 128;
  kit.zones.push_back({{range(GEN_KEY_RANGE, 35, 60)}, {}, 1});
  font.presets.push_back(kit);
  write("soundfont", "rich.sf2", buildSf2(font));
}

void waves() {
  write("wav", "pcm8.wav", wave(1, 1, 8, 30));
  // Stereo 16-bit with a loop from frame 4; format 3 further down is IEEE float, the others are
  // integer PCM.
  write("wav", "pcm16_loop.wav", wave(1, 2, 16, 40, 4));
  write("wav", "pcm24.wav", wave(1, 1, 24, 20));
  write("wav", "pcm32.wav", wave(1, 2, 32, 20));
  write("wav", "float.wav", wave(3, 1, 32, 20, 2));
}

void sfz() {
  // Appends the WAVE files after the SFZ text, which is the layout the SFZ fuzz target splits
  // apart at each RIFF tag.
  auto instrument = [](std::string_view sfzText, std::vector<Bytes> samples) {
    Bytes b = text(sfzText);
    for (const Bytes& s : samples) b.insert(b.end(), s.begin(), s.end());
    return b;
  };
  write("sfz", "single.sfz", instrument("<region> sample=a.wav\n", {wave(1, 1, 16, 200, 10)}));
  // The sample names need not match anything: the fuzz target serves each path a WAVE file picked
  // by a hash of the path, and any .sfz path gets the text itself.
  write("sfz", "rich.sfz",
        instrument("// every header and the common opcodes\n"
                   "#define $KEY 60\n"
                   "<control> default_path=samples/ note_offset=1 octave_offset=-1\n"
                   "<global> ampeg_attack=0.01 ampeg_release=0.2 volume=-3\n"
                   "<master> amp_veltrack=80 pan=-20\n"
                   "<group> group=1 off_by=2 lokey=c2 hikey=b4 pitch_keycenter=$KEY loop_mode=loop_continuous\n"
                   "<region> sample=low.wav lovel=1 hivel=90 tune=-10 transpose=2 cutoff=2000 resonance=3\n"
                   "<region> sample=high.wav lovel=91 hivel=127 offset=4 end=150 loop_start=8 loop_end=120\n"
                   "<group> group=2 loop_mode=one_shot\n"
                   "<region> sample=drum.wav key=36 pitch_keytrack=0 ampeg_decay=0.3 ampeg_sustain=40\n"
                   "<region> sample=missing.wav key=37 trigger=release\n"
                   "#include \"more.sfz\"\n",
                   {wave(1, 1, 16, 200, 10), wave(1, 2, 24, 160), wave(3, 1, 32, 100)}));
}

void orchestras() {
  // Little-endian UTF-16 with CRLF line ends, as the orchestra reader gets it.
  write("orchestra", "fonts.sfm",
        utf16(u"* my orchestra\r\nstrings.sf2|49<1\r\npiano.sf2|1/8\r\n\tall.sf2 * every preset\r\n"
              u"かな|3\r\nC:\\fonts\\big.sf2|200/300<5/-4\r\ndrums.sfz|1/128\r\n",
              false));
  write("orchestra", "big_endian.sfm", utf16(u"piano.sf2|<3/2\r\n", true));
}

void settingsFiles() {
  // The settings go through the program's own formatter, so the seed has exactly the layout the
  // reader writes back.
  zelvo::Settings s;
  s.manualViewer = u"C:\\Program Files\\viewer.exe";
  s.soundFontFolder = u"D:\\フォント";
  s.lilyPondPath = u"C:\\lilypond";
  s.statusLineColour = u"FF8000";
  s.historyLimit = 12;
  s.deviceAliases.push_back({u"Microsoft GS Wavetable Synth", u"GS"});
  s.sourceKind = zelvo::SavedSource::SOUNDFONT;
  s.sourceName = u"TimGM6mb.sf2";
  s.placements[zelvo::PLACE_MONITOR] = {10, 20, 800, 600};
  s.midiInputs = {u"USB MIDI", u"Keyboard"};
  write("settings", "zelvo.ini", utf16(zelvo::formatSettings(s), false));
  zelvo::ParameterFile prm;
  prm.pluginName = u"Synth One";
  prm.programCount = 4;
  prm.currentProgram = 2;
  prm.parameters = {0.0f, 0.5f, 1.0f};
  write("settings", "zelvo.prm", utf16(zelvo::formatParameterFile(prm), false));
  write("settings", "zelvo.log",
        utf16(u"C:\\scores\\one.zlv\r\n>C:\\scores\\two.zlv\r\n*Album\r\n\t>three.zlv\r\n**Inner\r\n\t\t>four.zlv\r\n",
              false));
}

void scores(int argc, char** argv) {
  // Arguments from index 2 on are score files; index 1 is the output folder.
  for (int i = 2; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The UTF-8 mark is dropped, so each UTF-16 copy starts with only the mark utf16 adds and the
    // copy without a mark has none.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    const std::u16string chars = zelvo::fromUtf8(bytes);
    const std::string stem = fs::path(argv[i]).stem().string();
    write("score", stem + "_utf16le.zlv", utf16(chars, false));
    write("score", stem + "_utf16be.zlv", utf16(chars, true));
    // Without a mark the file is read in the ANSI code page.
    write("score", stem + "_nomark.zlv", text(bytes));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Without an output folder nothing is written and the exit code is 2.
  if (argc < 2) return 2;
  out = argv[1];
  // Every writer depends only on out, so the order of these calls changes nothing in the output.
  soundFonts();
  waves();
  sfz();
  orchestras();
  settingsFiles();
  scores(argc, argv);
  return 0;
}
