/*
 * Builds minimal WAVE files byte by byte and checks decodeWav and wavAnnouncedBytes. The tests
 * cover each sample format's scaling to 24 bits, channel splitting, reading the "smpl" loop and
 * unity note, refusal of unsupported formats, and every truncated prefix of a valid file. They
 * also check that the announced size is read only from a real RIFF WAVE header.
 */
#include "synth/wav_loader.h"

#include <cstring>

#include <gtest/gtest.h>

namespace zelvo::synth {
namespace {

// Appends the low `bytes` bytes of v, least significant first.
void put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void tag(std::vector<uint8_t>& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
}

// A WAVE file with the given raw sample bytes and an optional smpl loop.
std::vector<uint8_t> wav(int format, int channels, int bits, const std::vector<uint8_t>& data,
                         int loopStart = -1, int loopEndInclusive = -1) {
  // The layout is "RIFF", size, "WAVE", a 16-byte "fmt " chunk, an optional 60-byte "smpl" chunk
  // (36 fixed bytes plus one 24-byte loop), then "data".
  std::vector<uint8_t> b;
  tag(b, "RIFF");
  // A placeholder, patched at the end once the total length is known.
  put(b, 0, 4);
  tag(b, "WAVE");
  tag(b, "fmt ");
  put(b, 16, 4);
  put(b, format, 2);
  put(b, channels, 2);
  put(b, 44100, 4);
  // Byte rate, then block align: the bytes per second and per frame the format implies.
  put(b, 44100 * channels * bits / 8, 4);
  put(b, channels * bits / 8, 2);
  put(b, bits, 2);
  if (loopStart >= 0) {
    tag(b, "smpl");
    put(b, 60, 4);
    for (int i = 0; i < 3; ++i) put(b, 0, 4);
    put(b, 64, 4);  // unity note
    for (int i = 0; i < 3; ++i) put(b, 0, 4);
    put(b, 1, 4);   // one loop
    put(b, 0, 4);
    // The loop record: two zero fields, then start at record offset 8 and inclusive end at 12,
    // which are the offsets readWavInfo reads.
    put(b, 0, 4), put(b, 0, 4), put(b, loopStart, 4), put(b, loopEndInclusive, 4), put(b, 0, 4), put(b, 0, 4);
  }
  tag(b, "data");
  put(b, static_cast<uint32_t>(data.size()), 4);
  for (uint8_t v : data) b.push_back(v);
  // The pad byte keeps the chunk even-sized, as readWavInfo's walk expects.
  if (data.size() & 1) b.push_back(0);
  uint32_t size = static_cast<uint32_t>(b.size() - 8);
  // The RIFF size counts everything after its own 8 header bytes.
  std::memcpy(&b[4], &size, 4);
  return b;
}

TEST(WavLoader, DecodesEverySampleFormatTo24Bits) {
  struct Case {
    const char* name;
    int format, bits;
    std::vector<uint8_t> data;
    std::vector<int32_t> expected;
  } cases[] = {
      {"8-bit", 1, 8, {0x80, 0xFF, 0x00}, {0, 127 << 16, -128 << 16}},
      {"16-bit", 1, 16, {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80}, {0, 32767 * 256, -32768 * 256}},
      {"24-bit", 1, 24, {0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, {1, -1}},
      {"32-bit", 1, 32, {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, {1, -8388608}},
      {"float", 3, 32, {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBF}, {4194303, -8388607}},
  };
  for (const Case& c : cases) {
    WavData w;
    std::string error;
    // Every case is mono, so samples[0] holds the whole decoded sequence. The float case expects
    // 4194303, half of 8388607 truncated, and -8388607 at full negative scale.
    ASSERT_TRUE(decodeWav(wav(c.format, 1, c.bits, c.data), &w, &error)) << c.name << ": " << error;
    EXPECT_EQ(w.samples[0], c.expected) << c.name;
    EXPECT_EQ(w.sampleRate, 44100u);
    EXPECT_FALSE(w.hasLoop);
  }
}

TEST(WavLoader, SplitsChannelsAndReadsTheLoop) {
  std::vector<uint8_t> data;
  // Frame i is left = i and right = -i; the 16-bit truncation of the cast gives the
  // two's-complement bytes.
  for (int i = 0; i < 10; ++i) put(data, static_cast<uint32_t>(i), 2), put(data, static_cast<uint32_t>(-i), 2);
  WavData w;
  std::string error;
  // The inclusive loop end 7 must come back as the exclusive loopEnd 8.
  ASSERT_TRUE(decodeWav(wav(1, 2, 16, data, 2, 7), &w, &error)) << error;
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.frames, 10u);
  EXPECT_EQ(w.samples[0][3], 3 * 256);
  EXPECT_EQ(w.samples[1][3], -3 * 256);
  EXPECT_TRUE(w.hasLoop);
  EXPECT_EQ(w.loopStart, 2u);
  EXPECT_EQ(w.loopEnd, 8u);
  EXPECT_EQ(w.unityNote, 64);
}

TEST(WavLoader, RefusesWhatItCannotPlayAndNeverReadsPastTheEnd) {
  WavData w;
  std::string error;
  // Format 2, 12-bit PCM and zero channels are each rejected.
  EXPECT_FALSE(decodeWav(wav(2, 1, 16, {0, 0}), &w, &error));  // ADPCM
  EXPECT_FALSE(decodeWav(wav(1, 1, 12, {0, 0}), &w, &error));
  EXPECT_FALSE(decodeWav(wav(1, 0, 16, {0, 0}), &w, &error));
  // Stereo 24-bit with 60 bytes of data is 6 bytes per frame and 10 frames, plus a loop of frames
  // 1..5.
  std::vector<uint8_t> good = wav(1, 2, 24, std::vector<uint8_t>(60, 0x11), 1, 5);
  // Each prefix keeps the full RIFF size in its header, so the loader must clamp to the real
  // length. Any accepted prefix may only claim frames whose bytes lie within it.
  for (size_t len = 0; len < good.size(); ++len) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + len);
    WavData part;
    if (decodeWav(cut, &part, &error)) {
      EXPECT_LE(part.frames * 6, len);
      for (auto& ch : part.samples) EXPECT_EQ(ch.size(), part.frames);
    }
  }
}

TEST(WavLoader, AnnouncedSizeComesFromTheRiffHeader) {
  std::vector<uint8_t> head = wav(1, 1, 16, {0, 0});
  head.resize(12);
  // Copies the 12-byte header with its size field replaced.
  auto withSize = [&](uint32_t size) {
    std::vector<uint8_t> h = head;
    std::memcpy(&h[4], &size, 4);
    return h;
  };
  std::vector<uint8_t> notWave = withSize(100);
  std::memcpy(&notWave[8], "AVI ", 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    uint64_t bytes;
  } cases[] = {
      {"small", withSize(100), 108},
      {"largest", withSize(0xFFFFFFFFu), 0xFFFFFFFFull + 8},
      {"no WAVE", notWave, 0},
      {"cut short", std::vector<uint8_t>(head.begin(), head.begin() + 11), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(wavAnnouncedBytes(c.head), c.bytes) << c.name;
}

}  // namespace
}  // namespace zelvo::synth
