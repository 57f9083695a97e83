/*
 * Exercises the BASS-style calls in testBassApi: loading and mapping fonts, MIDI file decode
 * streams of exact length, realtime and push streams, wave and command-line encoders, and freeing
 * and starting again. The suite writes a generated sine SoundFont and a generated MIDI song once
 * into a temporary folder whose name contains a blank and non-ASCII characters. Each test then
 * initialises the font in SetUp, and TearDown frees all streams before freeing the font. Tests
 * that need a probe program, an encoder program or a recording output skip themselves when those
 * are absent.
 */
#include "bass/bass_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "bass/wave_header.h"
#include "base/text.h"
#include "platform/platform.h"
#include "platform/windows_command_line.h"
#include "synth/test_font.h"

namespace zelvo::bass::testing {
namespace {

namespace fs = std::filesystem;
using synth::testing::buildSf2;
using synth::testing::sineFont;

// 48000 frames/s * 0.004 s = 192 frames, at 4 bytes each = 768 bytes.
constexpr uint32_t BLOCK = 768;  // one 4 ms step of 16-bit stereo at 48 kHz

// Built from UTF-16, so names with "音" or "曲" reach the file system intact.
fs::path pathOf(const std::u16string& path) { return fs::path(path); }

// A file that cannot be opened reads as an empty vector.
std::vector<uint8_t> readBytes(const std::u16string& path) {
  std::ifstream in(pathOf(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::u16string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(pathOf(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The top byte is cast first so the shift by 24 stays unsigned.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// A Standard MIDI File in the program's time base: 96 ticks per quarter at
// 384000 us per quarter, so one tick is one 4 ms step.
struct Smf {
  // Holds only the track's events; bytes() adds the headers.
  std::vector<uint8_t> track;
  // Events must come in non-decreasing tick order, because the delta is an unsigned difference.
  uint32_t lastTick = 0;
  // Writes the delta as a variable-length number, seven bits per byte, most significant first,
  // with the high bit set on all but the last byte. For example, 200 is written as 0x81 0x48. Five
  // bytes hold any 32-bit delta.
  void at(uint32_t tick, std::initializer_list<uint8_t> bytes) {
    uint32_t delta = tick - lastTick;
    lastTick = tick;
    uint8_t v[5];
    int n = 0;
    v[n++] = delta & 0x7F;
    while (delta >>= 7) v[n++] = 0x80 | (delta & 0x7F);
    while (n) track.push_back(v[--n]);
    track.insert(track.end(), bytes);
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    uint32_t size = static_cast<uint32_t>(track.size());
    // The track length is written big-endian, after the track tag.
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out.insert(out.end(), track.begin(), track.end());
    return out;
  }
};

// At one 4 ms block per tick, the song lasts exactly 100 blocks.
constexpr uint32_t NOTE_TICK = 10, OFF_TICK = 60, END_TICK = 100;

std::vector<uint8_t> songFile() {
  Smf smf;
  smf.at(0, {0xFF, 0x51, 0x03, 0x05, 0xDC, 0x00});                                     // 384000 us
  smf.at(0, {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});  // GS reset
  smf.at(0, {0xC0, 0x00});
  smf.at(0, {0xB0, 91, 0});
  smf.at(0, {93, 0});  // running status
  smf.at(NOTE_TICK, {0x90, 60, 100});
  smf.at(30, {64, 90});  // running status: a second note
  // Note 60 ends with a note-off, and note 64 ends with a note-on of velocity zero, so both forms
  // are tested.
  smf.at(OFF_TICK, {0x80, 60, 0});
  smf.at(OFF_TICK, {0x90, 64, 0});
  smf.at(END_TICK, {0xFF, 0x2F, 0x00});
  return smf.bytes();
}

bool silent(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (bytes[i]) return false;
  return true;
}

// The first frame with any sound, or -1.
long firstSoundFrame(const std::vector<uint8_t>& pcm) {
  for (size_t i = 0; i < pcm.size(); ++i)
    if (pcm[i]) return static_cast<long>(i / 4);
  return -1;
}

// The folder is shared by the whole suite; each test loads the font afresh and frees everything on
// teardown.
class BassCalls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Platform& p = hostPlatform();
    // The process id keeps parallel runs from sharing a folder.
    folder_ = new std::u16string(p.tempFolder() + u"zelvo bass 音 " + decimal(p.processId()) + u"/");
    fs::create_directories(pathOf(*folder_));
    writeBytes(*folder_ + u"sine font.sf2", buildSf2(sineFont()));
    writeBytes(*folder_ + u"song 曲.mid", songFile());
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing during teardown.
    fs::remove_all(pathOf(*folder_), ec);
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure here stops the test body from running.
    ASSERT_TRUE(api.bassLoaded && api.midiLoaded && api.encoderLoaded);
    font = api.midiFontInit(fontPath().c_str(), BASS_UNICODE);
    ASSERT_NE(font, 0u);
  }
  void TearDown() override {
    // free() ends streams and encoders but keeps fonts, so the font is freed separately
    // afterwards.
    api.free();
    api.midiFontFree(font);
  }

  static std::u16string folder() { return *folder_; }
  static std::u16string fontPath() { return folder() + u"sine font.sf2"; }
  static std::u16string songPath() { return folder() + u"song 曲.mid"; }

  // The program's decode stream of a MIDI file with the font assigned.
  BassHandle songStream() {
    // Returns 0 for a file that cannot be opened; fonts are only set on a real stream.
    BassHandle stream = api.midiStreamCreateFile(0, songPath().c_str(), 0, 0, MIDI_FILE_STREAM_FLAGS, 0);
    if (stream) {
      // -1 in the first three places maps the whole font, as in the "whole_font" case below.
      BassMidiFontEx entry{font, -1, -1, -1, 0, 0};
      EXPECT_TRUE(api.midiStreamSetFonts(stream, &entry, 1 | BASS_MIDI_FONT_EX));
    }
    return stream;
  }

  // A live stream with the font, played through the output. The program's
  // order: init, then the buffer settings, then the stream.
  void playLiveStream(BassHandle* stream) {
    ASSERT_TRUE(api.init(-1, 48000, 0, nullptr, nullptr));
    api.setConfig(BASS_CONFIG_BUFFER, 100);
    api.setConfig(BASS_CONFIG_UPDATEPERIOD, 5);
    *stream = api.midiStreamCreate(16, MIDI_STREAM_FLAGS, 0);
    BassMidiFontEx entry{font, -1, -1, -1, 0, 0};
    ASSERT_TRUE(api.midiStreamSetFonts(*stream, &entry, 1 | BASS_MIDI_FONT_EX));
    ASSERT_TRUE(api.channelPlay(*stream, 0));
  }

  // Pulls 768-byte blocks until the end; the block sizes go to *sizes.
  std::vector<uint8_t> drain(BassHandle stream, std::vector<uint32_t>* sizes = nullptr) {
    std::vector<uint8_t> out;
    uint8_t buffer[BLOCK];
    // The guard caps the loop at 100000 blocks (400 s of sound), so a stream that never ends
    // cannot hang the test.
    for (int guard = 0; guard < 100000; ++guard) {
      uint32_t n = api.channelGetData(stream, buffer, BLOCK);
      // BASS_DATA_END marks the end and is not a byte count.
      if (n == BASS_DATA_END) break;
      if (sizes) sizes->push_back(n);
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

  BassApi& api = testBassApi();
  BassHandle font = 0;

 private:
  static std::u16string* folder_;
};
std::u16string* BassCalls::folder_ = nullptr;

TEST_F(BassCalls, FontsLoadOnlyFromWholeFilesAndKnowTheirPresets) {
  EXPECT_EQ(api.midiFontInit((folder() + u"missing.sf2").c_str(), BASS_UNICODE), 0u);
  std::vector<uint8_t> broken = buildSf2(sineFont());
  // A font cut to half its size must be refused; only whole files load.
  broken.resize(broken.size() / 2);
  writeBytes(folder() + u"broken.sf2", broken);
  EXPECT_EQ(api.midiFontInit((folder() + u"broken.sf2").c_str(), BASS_UNICODE), 0u);
  writeBytes(folder() + u"not a font.sf2", {'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(api.midiFontInit((folder() + u"not a font.sf2").c_str(), BASS_UNICODE), 0u);
  // Without BASS_UNICODE the path is UTF-8.
  BassHandle utf8 = api.midiFontInit(toUtf8(fontPath()).c_str(), 0);
  EXPECT_NE(utf8, 0u);
  // A second init of the same file gives a distinct handle.
  EXPECT_NE(utf8, font);

  // The sine font only holds preset 0 in bank 0, so asking for preset 5 or bank 8 fails.
  EXPECT_TRUE(api.midiFontLoad(font, -1, -1));
  EXPECT_TRUE(api.midiFontLoad(font, 0, 0));
  EXPECT_TRUE(api.midiFontLoad(font, 0, -1));
  EXPECT_FALSE(api.midiFontLoad(font, 5, 0));
  EXPECT_FALSE(api.midiFontLoad(font, 0, 8));
  EXPECT_TRUE(api.midiFontFree(utf8));
  // Freeing twice fails, and a freed handle can no longer load.
  EXPECT_FALSE(api.midiFontFree(utf8));
  EXPECT_FALSE(api.midiFontLoad(utf8, -1, -1));
}

TEST_F(BassCalls, SfzFontsLoadFromTheirFolder) {
  const std::u16string sfzFolder = folder() + u"drums 太鼓/";
  fs::create_directories(pathOf(sfzFolder));
  // A one-period 16-bit mono WAVE sample.
  std::vector<int16_t> samples = synth::testing::sineWave(100, 20);
  std::vector<uint8_t> wav(WAVE_HEADER_BYTES + samples.size() * 2);
  // The header declares 48000 Hz, mono, 16-bit, and a data size of two bytes per sample.
  putWaveHeader(wav.data(), WaveFormat{48000, 1, 16}, static_cast<uint32_t>(samples.size() * 2));
  std::memcpy(wav.data() + WAVE_HEADER_BYTES, samples.data(), samples.size() * 2);
  writeBytes(sfzFolder + u"音.wav", wav);
  // The sample is named relative to the .sfz file and is found in the same folder.
  std::string sfz = "<region> sample=音.wav pitch_keycenter=60 loop_mode=loop_continuous\n";
  writeBytes(sfzFolder + u"あ.sfz", std::vector<uint8_t>(sfz.begin(), sfz.end()));

  BassHandle sfzFont = api.midiFontInit((sfzFolder + u"あ.sfz").c_str(), BASS_UNICODE);
  ASSERT_NE(sfzFont, 0u);
  EXPECT_TRUE(api.midiFontLoad(sfzFont, -1, -1));
  // Mapped the way an orchestra folder line maps it: program 26, bank 50.
  BassHandle stream = api.midiStreamCreate(16, MIDI_STREAM_FLAGS | BASS_STREAM_DECODE, 0);
  BassMidiFontEx entry{sfzFont, -1, -1, 25, 50, 0};
  ASSERT_TRUE(api.midiStreamSetFonts(stream, &entry, 1 | BASS_MIDI_FONT_EX));
  // The bank select and program change carry the same 50 and 25 as the entry, so note 60 finds the
  // mapped region.
  const uint8_t notes[] = {0xB0, 0x00, 50, 0xC0, 25, 0x90, 60, 100};
  api.midiStreamEvents(stream, BASS_MIDI_EVENTS_RAW, notes, sizeof notes);
  uint8_t buffer[BLOCK * 4];
  // Four blocks are asked for at once and all arrive, because a realtime stream does not end.
  ASSERT_EQ(api.channelGetData(stream, buffer, sizeof buffer), sizeof buffer);
  EXPECT_FALSE(silent(buffer, sizeof buffer));
  api.midiFontFree(sfzFont);
}

// Rising zero crossings per second of the left channel.
double frequency(const std::vector<uint8_t>& pcm) {
  // For 0.1 s of a 480 Hz tone about 48 crossings are counted, and 48 / 0.1 = 480. A tolerance of
  // 20 Hz allows two crossings either way.
  int crossings = 0;
  int16_t last = 0;
  for (size_t i = 0; i + 4 <= pcm.size(); i += 4) {
    int16_t left = static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8);
    if (last <= 0 && left > 0) ++crossings;
    last = left;
  }
  // Seconds are bytes / 4 / 48000; 25 blocks give 4800 frames, which is 0.1 s.
  return crossings / (pcm.size() / 4 / 48000.0);
}

struct MappingCase {
  const char* name;
  std::vector<BassMidiFontEx> entries;  // font 1: 480 Hz, font 2: 960 Hz (both preset 0, bank 0)
  // Sent as a bank select and a program change on channel 0 before note 60.
  int bank, program;
  double hz;  // 0: silent
};
// Makes gtest print the case's name instead of its bytes.
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

class FontMapping : public BassCalls, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(FontMapping, PicksThePresetTheFirstMatchingEntryGives) {
  const MappingCase& c = GetParam();
  writeBytes(folder() + u"high.sf2", buildSf2(sineFont({}, 50)));
  BassHandle high = api.midiFontInit((folder() + u"high.sf2").c_str(), BASS_UNICODE);
  ASSERT_NE(high, 0u);
  std::vector<BassMidiFontEx> entries = c.entries;
  // Entry font 1 becomes the fixture's font; any other value becomes the second font's handle.
  for (auto& entry : entries) entry.font = entry.font == 1 ? font : high;
  BassHandle stream = api.midiStreamCreate(16, MIDI_STREAM_FLAGS | BASS_STREAM_DECODE, 0);
  // Or-ing BASS_MIDI_FONT_EX into the count marks the entries as the extended form.
  ASSERT_TRUE(api.midiStreamSetFonts(stream, entries.data(), static_cast<uint32_t>(entries.size()) | BASS_MIDI_FONT_EX));
  const uint8_t notes[] = {0xB0, 0, static_cast<uint8_t>(c.bank), 0xC0, static_cast<uint8_t>(c.program), 0x90, 60, 100};
  api.midiStreamEvents(stream, BASS_MIDI_EVENTS_RAW, notes, sizeof notes);
  // 25 blocks of 768 bytes are 0.1 s.
  std::vector<uint8_t> pcm(BLOCK * 25);  // 0.1 s
  ASSERT_EQ(api.channelGetData(stream, pcm.data(), static_cast<uint32_t>(pcm.size())), pcm.size());
  if (c.hz == 0) {
    EXPECT_TRUE(silent(pcm.data(), pcm.size()));
  } else {
    EXPECT_NEAR(frequency(pcm), c.hz, 20);
  }
  api.midiFontFree(high);
}

// Moving preset 0 to destination 48 answers program change 48 and leaves program 0 silent. An
// earlier entry for the same place takes precedence, and a later entry is used when the first one
// maps elsewhere.
INSTANTIATE_TEST_SUITE_P(
    Table, FontMapping,
    ::testing::Values(
        MappingCase{"whole_font", {{1, -1, -1, -1, 0, 0}}, 0, 0, 480},
        MappingCase{"whole_font_lacks_the_program", {{1, -1, -1, -1, 0, 0}}, 0, 5, 0},
        MappingCase{"preset_moved_to_program_49", {{1, 0, 0, 48, 0, 0}}, 0, 48, 480},
        MappingCase{"moved_preset_leaves_its_old_place", {{1, 0, 0, 48, 0, 0}}, 0, 0, 0},
        MappingCase{"preset_moved_to_bank_8", {{1, 0, 0, 0, 8, 0}}, 8, 0, 480},
        MappingCase{"earlier_entry_wins", {{2, 0, 0, 0, 0, 0}, {1, -1, -1, -1, 0, 0}}, 0, 0, 960},
        MappingCase{"later_entry_fills_in", {{2, 0, 0, 7, 0, 0}, {1, -1, -1, -1, 0, 0}}, 0, 0, 480},
        MappingCase{"missing_source_preset_is_silent", {{1, 3, 0, 0, 0, 0}}, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BassCalls, MidiFileStreamEndsExactlyAtTheEndOfTrack) {
  BassHandle stream = songStream();
  ASSERT_NE(stream, 0u);
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> pcm = drain(stream, &sizes);
  // One 4 ms block per tick, every call a whole block.
  EXPECT_EQ(pcm.size(), END_TICK * BLOCK);
  EXPECT_EQ(sizes.size(), END_TICK);
  for (uint32_t size : sizes) EXPECT_EQ(size, BLOCK);
  EXPECT_EQ(api.channelGetData(stream, pcm.data(), BLOCK), BASS_DATA_END);
  EXPECT_EQ(api.channelGetPosition(stream, BASS_POS_DECODE), END_TICK * BLOCK);
  // 100 ticks * 4 ms = 0.4 s.
  EXPECT_DOUBLE_EQ(api.channelBytes2Seconds(stream, api.channelGetPosition(stream, BASS_POS_DECODE)),
                   END_TICK * 0.004);
  // The note starts on its frame (its attack takes a few frames to rise
  // above the last bit), not a block earlier or later.
  long first = firstSoundFrame(pcm);
  // The note at tick 10 starts at frame 10 * 192 = 1920, and up to 64 frames are allowed for the
  // attack to reach a nonzero sample.
  EXPECT_GE(first, NOTE_TICK * 192);
  EXPECT_LT(first, NOTE_TICK * 192 + 64);
  // Block 40 lies between the note-on at tick 10 and the note-off at tick 60.
  EXPECT_FALSE(silent(pcm.data() + 40 * BLOCK, BLOCK));
}

TEST_F(BassCalls, MidiFileRenderingIsDeterministic) {
  std::vector<uint8_t> first = drain(songStream());
  std::vector<uint8_t> second = drain(songStream());
  ASSERT_EQ(first.size(), END_TICK * BLOCK);
  // Two separate streams of the same file must give identical bytes.
  EXPECT_TRUE(first == second);
}

TEST_F(BassCalls, BrokenOrMissingMidiFilesMakeNoStream) {
  EXPECT_EQ(api.midiStreamCreateFile(0, (folder() + u"none.mid").c_str(), 0, 0, MIDI_FILE_STREAM_FLAGS, 0), 0u);
  // A file holding only the "MThd" tag and two bytes is too short to make a stream.
  writeBytes(folder() + u"bad.mid", {'M', 'T', 'h', 'd', 0, 0});
  EXPECT_EQ(api.midiStreamCreateFile(0, (folder() + u"bad.mid").c_str(), 0, 0, MIDI_FILE_STREAM_FLAGS, 0), 0u);
}

TEST_F(BassCalls, WaveEncoderWritesTheWholeStreamWithItsSizes) {
  const std::u16string wavePath = folder() + u"out 曲.wav";
  BassHandle stream = songStream();
  BassHandle encoder = api.encodeStart(stream, wavePath.c_str(), ENCODE_WAVE_FLAGS, nullptr, nullptr);
  ASSERT_NE(encoder, 0u);
  EXPECT_EQ(api.encodeIsActive(encoder), 1u);
  std::vector<uint8_t> pcm = drain(stream);
  EXPECT_TRUE(api.encodeStop(stream));
  EXPECT_EQ(api.encodeIsActive(encoder), 0u);
  EXPECT_FALSE(api.encodeStop(stream));  // nothing left to stop

  std::vector<uint8_t> file = readBytes(wavePath);
  // 44 header bytes plus the 76800 data bytes.
  ASSERT_EQ(file.size(), END_TICK * BLOCK + 44);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  // The RIFF size counts everything after its first 8 bytes: the data plus 36.
  EXPECT_EQ(le32(file, 4), END_TICK * BLOCK + 36);
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(file, 16), 16u);
  EXPECT_EQ(le16(file, 20), 1);
  EXPECT_EQ(le16(file, 22), 2);
  EXPECT_EQ(le32(file, 24), 48000u);
  // 48000 frames/s * 4 bytes = 192000 bytes/s, with a block alignment of 4.
  EXPECT_EQ(le32(file, 28), 192000u);
  EXPECT_EQ(le16(file, 32), 4);
  EXPECT_EQ(le16(file, 34), 16);
  EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
  EXPECT_EQ(le32(file, 40), END_TICK * BLOCK);
  // The data part equals exactly what the pull returned.
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + 44));

  // Another system's build renders the same bytes (see bass-reference.sh).
  if (const char* write = std::getenv("ZELVO_BASS_WRITE_REFERENCE")) writeBytes(fromUtf8(write), file);
  if (const char* compare = std::getenv("ZELVO_BASS_REFERENCE")) {
    // The variable holds a UTF-8 path, converted to UTF-16 before it is opened.
    std::vector<uint8_t> reference = readBytes(fromUtf8(compare));
    ASSERT_FALSE(reference.empty()) << compare;
    EXPECT_TRUE(reference == file) << "the rendering differs from the reference " << compare;
  }
}

TEST_F(BassCalls, WaveEncoderFailsForAnUnwritablePath) {
  BassHandle stream = songStream();
  EXPECT_EQ(api.encodeStart(stream, (folder() + u"no such folder/x.wav").c_str(), ENCODE_WAVE_FLAGS, nullptr,
                            nullptr),
            0u);
  // 12345 is not a handle the API gave out, so starting an encoder on it fails.
  EXPECT_EQ(api.encodeStart(12345, (folder() + u"x.wav").c_str(), ENCODE_WAVE_FLAGS, nullptr, nullptr), 0u);
}

TEST_F(BassCalls, RealtimeStreamSoundsWhatItIsSent) {
  BassHandle stream = api.midiStreamCreate(16, MIDI_STREAM_FLAGS, 0);
  ASSERT_NE(stream, 0u);
  BassMidiFontEx entry{font, -1, -1, -1, 0, 0};
  ASSERT_TRUE(api.midiStreamSetFonts(stream, &entry, 1 | BASS_MIDI_FONT_EX));
  uint8_t buffer[BLOCK];
  ASSERT_EQ(api.channelGetData(stream, buffer, BLOCK), BLOCK);
  // Before any message arrives, the output is all zeros.
  EXPECT_TRUE(silent(buffer, BLOCK));
  const uint8_t reset[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  EXPECT_NE(api.midiStreamEvents(stream, BASS_MIDI_EVENTS_RAW, reset, sizeof reset), BASS_DATA_END);
  // A program change, then note 60 and, by running status, note 64.
  const uint8_t note[] = {0xC0, 0x00, 0x90, 60, 100, 64, 100};
  EXPECT_NE(api.midiStreamEvents(stream, BASS_MIDI_EVENTS_RAW, note, sizeof note), BASS_DATA_END);
  ASSERT_EQ(api.channelGetData(stream, buffer, BLOCK), BLOCK);
  EXPECT_FALSE(silent(buffer, BLOCK));
  // A realtime stream never ends.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(api.channelGetData(stream, buffer, BLOCK), BLOCK);
  // 1 + 1 + 10 blocks have been pulled.
  EXPECT_EQ(api.channelGetPosition(stream, BASS_POS_DECODE), 12u * BLOCK);
}

TEST_F(BassCalls, SendersOnSeveralThreadsTakeTurns) {
  BassHandle stream = api.midiStreamCreate(16, MIDI_STREAM_FLAGS, 0);
  BassMidiFontEx entry{font, -1, -1, -1, 0, 0};
  ASSERT_TRUE(api.midiStreamSetFonts(stream, &entry, 1 | BASS_MIDI_FONT_EX));
  // Each sender plays and stops notes on its own channel, in messages cut
  // by running status, and leaves one note held at the end.
  std::atomic<int> finished{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t) {
    // Each thread uses channel t; its pairs switch notes off with velocity zero by running status,
    // so only whole messages may be interleaved.
    senders.emplace_back([&, t] {
      const uint8_t on = static_cast<uint8_t>(0x90 | t);
      for (int i = 0; i < 300; ++i) {
        const uint8_t notes[] = {on, static_cast<uint8_t>(40 + i % 40), 100, static_cast<uint8_t>(40 + i % 40), 0};
        api.midiStreamEvents(stream, BASS_MIDI_EVENTS_RAW, notes, sizeof notes);
      }
      const uint8_t held[] = {on, static_cast<uint8_t>(60 + t * 4), 100};
      api.midiStreamEvents(stream, BASS_MIDI_EVENTS_RAW, held, sizeof held);
      ++finished;
    });
  }
  uint8_t buffer[BLOCK];
  while (finished < 3) ASSERT_EQ(api.channelGetData(stream, buffer, BLOCK), BLOCK);
  for (auto& t : senders) t.join();
  // After 20 more blocks, only the three held notes remain.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(api.channelGetData(stream, buffer, BLOCK), BLOCK);
  EXPECT_FALSE(silent(buffer, BLOCK)) << "the held notes sound";
}

TEST_F(BassCalls, PushStreamPassesItsDataToTheEncoder) {
  ASSERT_TRUE(api.init(-1, 48000, 0, nullptr, nullptr));
  BassHandle stream = api.streamCreate(48000, 2, BASS_STREAM_DECODE, BASS_STREAMPROC_PUSH, nullptr);
  ASSERT_NE(stream, 0u);
  const std::u16string wavePath = folder() + u"push.wav";
  ASSERT_NE(api.encodeStart(stream, wavePath.c_str(), ENCODE_WAVE_FLAGS, nullptr, nullptr), 0u);
  std::vector<uint8_t> sent;
  uint8_t block[BLOCK], scratch[BLOCK];
  EXPECT_EQ(api.channelGetData(stream, scratch, BLOCK), 0u);  // nothing yet, not the end
  for (int i = 0; i < 5; ++i) {
    // Adding i makes each block differ, so a repeated or reordered block would not match.
    for (uint32_t k = 0; k < BLOCK; ++k) block[k] = static_cast<uint8_t>(k * 7 + i);
    sent.insert(sent.end(), block, block + BLOCK);
    EXPECT_EQ(api.streamPutData(stream, block, BLOCK), BLOCK);
    ASSERT_EQ(api.channelGetData(stream, scratch, BLOCK), BLOCK);
    EXPECT_EQ(std::memcmp(scratch, block, BLOCK), 0);
  }
  EXPECT_EQ(api.channelGetPosition(stream, BASS_POS_DECODE), 5u * BLOCK);
  // 5 * 768 bytes = 960 frames = 0.02 s.
  EXPECT_DOUBLE_EQ(api.channelBytes2Seconds(stream, 5 * BLOCK), 0.02);
  api.encodeStop(stream);
  std::vector<uint8_t> file = readBytes(wavePath);
  ASSERT_EQ(file.size(), 44 + sent.size());
  // The encoder's file holds exactly the pushed bytes after its 44-byte header.
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), file.begin() + 44));
}

TEST_F(BassCalls, FreeEndsStreamsAndEncodersButKeepsFonts) {
  ASSERT_TRUE(api.init(-1, 48000, 0, nullptr, nullptr));
  BassHandle live = api.midiStreamCreate(16, MIDI_STREAM_FLAGS, 0);
  BassMidiFontEx entry{font, -1, -1, -1, 0, 0};
  ASSERT_TRUE(api.midiStreamSetFonts(live, &entry, 1 | BASS_MIDI_FONT_EX));
  EXPECT_TRUE(api.channelPlay(live, 0));
  const uint8_t note[] = {0x90, 60, 100};
  api.midiStreamEvents(live, BASS_MIDI_EVENTS_RAW, note, sizeof note);
  BassHandle stream = songStream();
  EXPECT_FALSE(api.channelPlay(stream, 0));  // decode streams are pulled, never played
  const std::u16string wavePath = folder() + u"freed.wav";
  BassHandle encoder = api.encodeStart(stream, wavePath.c_str(), ENCODE_WAVE_FLAGS, nullptr, nullptr);
  uint8_t buffer[BLOCK];
  // Three blocks go through the encoder before everything is freed.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(api.channelGetData(stream, buffer, BLOCK), BLOCK);
  EXPECT_TRUE(api.free());
  EXPECT_EQ(api.encodeIsActive(encoder), 0u);
  // After free(), pulls and sends both report BASS_DATA_END.
  EXPECT_EQ(api.channelGetData(stream, buffer, BLOCK), BASS_DATA_END);
  EXPECT_EQ(api.midiStreamEvents(live, BASS_MIDI_EVENTS_RAW, note, sizeof note), BASS_DATA_END);
  // The encoder was finished on the way: a whole file with its sizes.
  std::vector<uint8_t> file = readBytes(wavePath);
  ASSERT_EQ(file.size(), 44u + 3 * BLOCK);
  EXPECT_EQ(le32(file, 40), 3 * BLOCK);
  // The fixture's font still works after free().
  EXPECT_TRUE(api.midiFontLoad(font, 0, 0));
  // And it can start again.
  EXPECT_TRUE(api.init(-1, 48000, 0, nullptr, nullptr));
  EXPECT_NE(songStream(), 0u);
}

TEST_F(BassCalls, PlayedStreamRunsWithOrWithoutADevice) {
  // Without any output device (the native build) it runs on the clock.
  BassHandle stream = 0;
  ASSERT_NO_FATAL_FAILURE(playLiveStream(&stream));
  EXPECT_TRUE(api.channelPlay(stream, 0));  // already playing
  uint8_t buffer[BLOCK];
  EXPECT_EQ(api.channelGetData(stream, buffer, BLOCK), BASS_DATA_END) << "the output owns a played stream";
  // Messages keep flowing: the output drains the stream's queue.
  const uint8_t note[] = {0x90, 60, 100, 0x80, 60, 0};
  // Stops once 20 blocks have been rendered, or after 5000 rounds with a sleep of at least 1 ms
  // each.
  for (int i = 0; i < 5000 && api.channelGetPosition(stream, BASS_POS_DECODE) < 20 * BLOCK; ++i) {
    ASSERT_NE(api.midiStreamEvents(stream, BASS_MIDI_EVENTS_RAW, note, sizeof note), BASS_DATA_END);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(api.channelGetPosition(stream, BASS_POS_DECODE), 20u * BLOCK);
}

// Needs an output that records what it plays: bass-playback.sh gives Wine
// an ALSA device writing to a file and names the file here.
TEST_F(BassCalls, PlayedStreamReachesTheOutput) {
  const char* capture = std::getenv("ZELVO_BASS_CAPTURE");
  if (!capture) GTEST_SKIP() << "no recording output here";
  BassHandle stream = 0;
  ASSERT_NO_FATAL_FAILURE(playLiveStream(&stream));
  // Note 69 is sent 300 ms after playing starts, and the stream is freed 700 ms later; the test
  // itself compares nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const uint8_t note[] = {0x90, 69, 110};
  api.midiStreamEvents(stream, BASS_MIDI_EVENTS_RAW, note, sizeof note);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  api.free();
}

TEST_F(BassCalls, CommandEncoderGetsItsArgumentsAndAWaveStream) {
  const std::u16string probe = probeProgram(folder());
  if (probe.empty()) GTEST_SKIP() << "no probe program here";
  const std::u16string output = folder() + u"piped 曲 out.wav";
  // The options include embedded quotes, a blank and a trailing backslash, all of which
  // quoteWindowsArgument must quote.
  const std::vector<std::u16string> options{u"--tt", u"a \"quoted\" b", u"C:\\dir with blank\\", u"--exitnot"};
  // The command runs the quoted probe with "-" and the quoted output path, then each option
  // quoted.
  std::u16string command = u"\"" + probe + u"\" - \"" + output + u"\"";
  for (const auto& option : options) command += u" " + quoteWindowsArgument(option);

  BassHandle stream = songStream();
  BassHandle encoder = api.encodeStart(stream, command.c_str(), ENCODE_MP3_FLAGS, nullptr, nullptr);
  ASSERT_NE(encoder, 0u);
  std::vector<uint8_t> pcm = drain(stream);
  EXPECT_EQ(api.encodeIsActive(encoder), 1u);
  EXPECT_TRUE(api.encodeStop(stream));

  std::vector<uint8_t> args = readBytes(output + u".args");
  // The probe's .args file is expected to hold one argument per line, in UTF-8.
  std::string expected = "-\n" + toUtf8(output) + "\n";
  for (const auto& option : options) expected += toUtf8(option) + "\n";
  std::string got(args.begin(), args.end());
  // Removing CR lets CRLF line ends compare equal.
  got.erase(std::remove(got.begin(), got.end(), '\r'), got.end());
  EXPECT_EQ(got, expected);

  std::vector<uint8_t> piped = readBytes(output);
  // A 44-byte header followed by exactly the pulled data.
  ASSERT_EQ(piped.size(), 44 + pcm.size());
  EXPECT_EQ(std::string(piped.begin(), piped.begin() + 4), "RIFF");
  EXPECT_EQ(le32(piped, 24), 48000u);
  EXPECT_EQ(le16(piped, 34), 16);
  EXPECT_EQ(le32(piped, 40), 0xFFFFFFFFu);  // the length is not known in advance
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), piped.begin() + 44));
}

TEST_F(BassCalls, EncoderProgramThatQuitsShowsAsInactive) {
  const std::u16string command = quittingEncoderCommand(folder());
  if (command.empty()) GTEST_SKIP() << "no encoder program here";
  BassHandle stream = songStream();
  BassHandle encoder = api.encodeStart(stream, command.c_str(), ENCODE_MP3_FLAGS, nullptr, nullptr);
  ASSERT_NE(encoder, 0u);
  uint8_t buffer[BLOCK];
  int blocks = 0;
  // Pulls until the encoder reports inactive, at most 100 blocks, and sleeps 20 ms every 10 blocks
  // to give the program time to quit.
  while (api.encodeIsActive(encoder) == 1 && blocks < 100) {
    ASSERT_EQ(api.channelGetData(stream, buffer, BLOCK), BLOCK);
    ++blocks;
    if (blocks % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(api.encodeIsActive(encoder), 0u) << "still active after " << blocks << " blocks";
  // Asking with the stream's handle also reports the encoder inactive.
  EXPECT_EQ(api.encodeIsActive(stream), 0u);
  // Stop still succeeds after the program has already quit.
  EXPECT_TRUE(api.encodeStop(stream));
}

TEST_F(BassCalls, EncoderProgramThatCannotStartFails) {
  BassHandle stream = songStream();
  const std::u16string command = u"\"" + folder() + u"no such encoder\" - \"" + folder() + u"x.mp3\"";
  // A command naming a program that does not exist makes no encoder.
  EXPECT_EQ(api.encodeStart(stream, command.c_str(), ENCODE_MP3_FLAGS, nullptr, nullptr), 0u);
}

}  // namespace
}  // namespace zelvo::bass::testing
