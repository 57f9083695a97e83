// What only the native build can show: the files read back by independent
// tools (the real LAME, Python's wave module), and a render path that
// allocates nothing.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "bass/bass_checks.h"
#include "bass/bass_link.h"
#include "base/text.h"
#include "platform/platform.h"
#include "synth/allocation_count.h"
#include "synth/test_font.h"
#include "../../tests/support/run_command.h"

namespace zelvo::bass::testing {
namespace {

using synth::testing::allocationCount;
using synth::testing::countAllocations;
using zelvo::testing::runCommand;

// Each block is one MIDI tick. At 96 ticks a quarter and tempo 384000 µs, a tick lasts 4 ms, which
// at 48000 Hz is 192 stereo 16-bit frames, or 768 bytes.
constexpr uint32_t BLOCK = 768;

// Wraps the text in single quotes for the shell and turns each quote inside into '\'' so it
// closes, escapes and reopens. For example, it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class NativeBass : public ::testing::Test {
 protected:
  // Every file lives under a fresh temporary directory, in a subfolder whose name has a blank and
  // a non-ASCII letter. Paths therefore pass through shell quoting and UTF-8/UTF-16 conversion on
  // every call.
  void SetUp() override {
    char pattern[] = "/tmp/zelvo-bass-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    folder = std::string(pattern) + "/with blank 音/";
    ASSERT_EQ(system(("mkdir -p " + quote(folder)).c_str()), 0);
    root = pattern;
    std::vector<uint8_t> sf2 = synth::testing::buildSf2(synth::testing::sineFont());
    std::ofstream(folder + "f.sf2", std::ios::binary).write(reinterpret_cast<const char*>(sf2.data()), sf2.size());
    // fromUtf8 yields UTF-16, hence BASS_UNICODE. Each test needs this sine font to hear the note.
    font = api.midiFontInit(fromUtf8(folder + "f.sf2").c_str(), BASS_UNICODE);
    ASSERT_NE(font, 0u);
  }
  // free() stops every encoder still attached, finishing their files and programs before the
  // directory is removed.
  void TearDown() override {
    api.free();
    api.midiFontFree(font);
    system(("rm -rf " + quote(root)).c_str());
  }

  // A MIDI file of `seconds` with one long note, written by midicsv's
  // counterpart so that the file comes from an independent writer.
  std::string song(int steps) {
    // The note runs from tick 5 to tick steps-10, and the track ends at tick steps. The rendered
    // output should therefore last exactly steps ticks.
    const std::string csv = folder + "song.csv", mid = folder + "song.mid";
    std::ofstream out(csv);
    out << "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 0, Tempo, 384000\n1, 0, Program_c, 0, 0\n"
        << "1, 5, Note_on_c, 0, 60, 100\n1, " << steps - 10 << ", Note_off_c, 0, 60, 0\n1, " << steps
        << ", End_track\n0, 0, End_of_file\n";
    out.close();
    bool ok = false;
    // A failed conversion marks the test failed, but the path is still returned.
    runCommand("csvmidi " + quote(csv) + " " + quote(mid) + " 2>&1", ok);
    EXPECT_TRUE(ok);
    return mid;
  }

  BassHandle stream(const std::string& mid) {
    BassHandle s = api.midiStreamCreateFile(0, fromUtf8(mid).c_str(), 0, 0, MIDI_FILE_STREAM_FLAGS, 0);
    // The fields are font, source preset, source bank, destination preset, bank and bank LSB. A -1
    // preset maps the whole font at destination bank 0.
    BassMidiFontEx entry{font, -1, -1, -1, 0, 0};
    // The count carries BASS_MIDI_FONT_EX so the entry is read in the extended layout.
    EXPECT_TRUE(api.midiStreamSetFonts(s, &entry, 1 | BASS_MIDI_FONT_EX));
    return s;
  }

  // Reads until the engine reports BASS_DATA_END, which a file stream gives once a pull yields no
  // frames, and returns the bytes counted.
  uint64_t drain(BassHandle s) {
    uint8_t buffer[BLOCK];
    uint64_t total = 0;
    uint32_t n;
    while ((n = api.channelGetData(s, buffer, BLOCK)) != BASS_DATA_END) total += n;
    return total;
  }

  BassApi& api = testBassApi();
  BassHandle font = 0;
  std::string root, folder;
};

TEST_F(NativeBass, WaveFileReadsBackInPython) {
  const int steps = 250;  // one second
  BassHandle s = stream(song(steps));
  const std::string wav = folder + "out.wav";
  ASSERT_NE(api.encodeStart(s, fromUtf8(wav).c_str(), ENCODE_WAVE_FLAGS, nullptr, nullptr), 0u);
  // 250 blocks of 768 bytes is 192000 bytes, one second of 48000 stereo 16-bit frames.
  EXPECT_EQ(drain(s), uint64_t{steps} * BLOCK);
  // Stopping rewrites the header with the real sizes before any tool reads the file.
  api.encodeStop(s);
  bool ok = false;
  std::string got = runCommand("python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); "
                               "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())' " +
                                   quote(wav),
                               ok);
  ASSERT_TRUE(ok) << got;
  // 250 ticks × 192 frames = 48000 frames.
  EXPECT_EQ(got, "2 2 48000 " + std::to_string(steps * 192) + "\n");
  got = runCommand("soxi -s " + quote(wav), ok);
  ASSERT_TRUE(ok) << got;
  EXPECT_EQ(got, std::to_string(steps * 192) + "\n");
}

TEST_F(NativeBass, Mp3ThroughLameHasTheSongsDuration) {
  struct stat info;
  if (stat("/usr/bin/lame", &info) != 0) GTEST_SKIP() << "no LAME";
  const int steps = 500;  // two seconds
  BassHandle s = stream(song(steps));
  const std::string mp3 = folder + "曲 out.mp3";
  // As the program builds it: the paths first, then the options quoted.
  const std::u16string command =
      u"\"/usr/bin/lame\" - \"" + fromUtf8(mp3) + u"\" --quiet -b 128 --tt \"Night Song\"";
  BassHandle encoder = api.encodeStart(s, command.c_str(), ENCODE_MP3_FLAGS, nullptr, nullptr);
  ASSERT_NE(encoder, 0u);
  uint8_t buffer[BLOCK];
  while (api.channelGetData(s, buffer, BLOCK) != BASS_DATA_END) ASSERT_EQ(api.encodeIsActive(encoder), 1u);
  // Stop waits for LAME to finish writing before the file is decoded.
  EXPECT_TRUE(api.encodeStop(s));

  bool ok = false;
  const std::string decoded = folder + "decoded.wav";
  std::string got = runCommand("lame --quiet --decode " + quote(mp3) + " " + quote(decoded) + " 2>&1", ok);
  ASSERT_TRUE(ok) << got;
  got = runCommand("soxi -s " + quote(decoded), ok);
  ASSERT_TRUE(ok) << got;
  const long samples = std::stol(got);
  // 500 × 192 = 96000 samples expected.
  EXPECT_NEAR(samples, steps * 192, 1152) << "one MPEG frame is 1152 samples";
  got = runCommand("soxi -r " + quote(decoded), ok);
  EXPECT_EQ(got, "48000\n");
  // The title option reached LAME as one argument.
  got = runCommand("strings " + quote(mp3), ok);
  EXPECT_NE(got.find("Night Song"), std::string::npos);
}

TEST_F(NativeBass, RenderingAndEncodingAllocateNothingPerBlock) {
  // 400 ticks give 400 blocks, more than the 20 + 300 read below, so the stream never reaches its
  // end and tears down mid-count.
  BassHandle s = stream(song(400));
  ASSERT_NE(api.encodeStart(s, fromUtf8(folder + "a.wav").c_str(), ENCODE_WAVE_FLAGS, nullptr, nullptr), 0u);
  const std::u16string pipe = u"\"/bin/sh\" -c \"cat > /dev/null\"";
  ASSERT_NE(api.encodeStart(s, pipe.c_str(), ENCODE_MP3_FLAGS, nullptr, nullptr), 0u);
  BassHandle push = api.streamCreate(48000, 2, BASS_STREAM_DECODE, BASS_STREAMPROC_PUSH, nullptr);
  ASSERT_NE(api.encodeStart(push, fromUtf8(folder + "b.wav").c_str(), ENCODE_WAVE_FLAGS, nullptr, nullptr), 0u);
  // The push stream's vector is cleared once fully read and keeps its capacity, so the warm-up
  // leaves it big enough.
  uint8_t buffer[BLOCK] = {}, scratch[BLOCK];
  for (int i = 0; i < 20; ++i) {  // the first blocks size the buffers that are then reused
    api.channelGetData(s, buffer, BLOCK);
    api.streamPutData(push, buffer, BLOCK);
    api.channelGetData(push, scratch, BLOCK);
  }
  // Only the next 300 rounds are counted: three encoders, a rendered file stream and a push stream
  // each round.
  allocationCount() = 0;
  countAllocations() = true;
  for (int i = 0; i < 300; ++i) {
    api.channelGetData(s, buffer, BLOCK);
    api.streamPutData(push, buffer, BLOCK);
    api.channelGetData(push, scratch, BLOCK);
  }
  countAllocations() = false;
  EXPECT_EQ(allocationCount(), 0);
}

}  // namespace
}  // namespace zelvo::bass::testing
