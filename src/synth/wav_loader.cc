/*
 * Parses a RIFF WAVE file that is already in memory. readWavInfo walks the chunks after the
 * 12-byte header and remembers where the "fmt " and "data" bodies start. It also takes the unity
 * note and first loop from a "smpl" chunk, then checks the format fields and records the data
 * offset and frame count in a WavInfo. wavSample uses that WavInfo to decode one sample in place,
 * scaling every format to a signed 24-bit range. decodeWav runs readWavInfo and then wavSample for
 * every frame and channel, filling per-channel vectors.
 */
#include "synth/wav_loader.h"

#include <cstring>

namespace zelvo::synth {

namespace {

// Little-endian reads; the caller must have checked that 2 or 4 bytes remain at p.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Stores the reason only when a string was given and always returns false, so callers can write
// `return fail(...)`.
bool fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

bool isWaveHeader(std::span<const uint8_t> bytes) {
  return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
         std::memcmp(bytes.data() + 8, "WAVE", 4) == 0;
}

}  // namespace

uint64_t wavAnnouncedBytes(std::span<const uint8_t> head) {
  // The size field excludes the "RIFF" tag and the field itself, hence the 8. Widening to 64 bits
  // first keeps 0xFFFFFFFF + 8 from wrapping.
  return isWaveHeader(head) ? 8 + uint64_t{u32(head.data() + 4)} : 0;
}

bool readWavInfo(std::span<const uint8_t> bytes, WavInfo* out, std::string* error) {
  *out = WavInfo();
  if (!isWaveHeader(bytes)) return fail(error, "not a WAVE file");
  size_t end = 8 + static_cast<size_t>(u32(bytes.data() + 4));
  if (end > bytes.size()) end = bytes.size();  // tolerate a short final chunk size field
  const uint8_t* fmt = nullptr;
  const uint8_t* data = nullptr;
  uint32_t fmtSize = 0, dataSize = 0;
  size_t at = 12;
  // A chunk header needs 8 bytes before end; a shorter tail ends the walk.
  while (at + 8 <= end) {
    const uint8_t* head = bytes.data() + at;
    uint32_t size = u32(head + 4);
    // Compared as a remainder rather than as at + 8 + size, so a huge size field cannot overflow;
    // at + 8 <= end keeps the subtraction non-negative.
    if (size > end - at - 8) {
      // Only a "data" chunk may be cut short, and it is clamped to the bytes present; any other
      // oversized chunk rejects the file.
      if (std::memcmp(head, "data", 4) == 0) size = static_cast<uint32_t>(end - at - 8);  // truncated data
      else return fail(error, "WAVE chunk larger than the file");
    }
    const uint8_t* body = head + 8;
    // A repeated "fmt " or "data" chunk replaces the earlier one, so the last one wins.
    if (std::memcmp(head, "fmt ", 4) == 0) fmt = body, fmtSize = size;
    else if (std::memcmp(head, "data", 4) == 0) data = body, dataSize = size;
    else if (std::memcmp(head, "smpl", 4) == 0 && size >= 36) {
      out->unityNote = static_cast<int>(u32(body + 12));
      uint32_t loops = u32(body + 28);
      if (loops > 0 && size >= 36 + 24) {
        out->hasLoop = true;
        out->loopStart = u32(body + 36 + 8);
        out->loopEnd = u32(body + 36 + 12) + 1;  // stored inclusive
      }
    }
    // Odd-sized chunks carry a pad byte. After a clamped final "data" chunk this moves at past
    // end, which stops the loop.
    at += 8 + static_cast<size_t>(size) + (size & 1);
  }
  // All fields read below lie within the first 16 bytes of the format body.
  if (!fmt || fmtSize < 16) return fail(error, "WAVE file without a format");
  if (!data) return fail(error, "WAVE file without data");
  uint16_t format = u16(fmt);
  int channels = u16(fmt + 2);
  uint32_t rate = u32(fmt + 4);
  int bits = u16(fmt + 14);
  // For format 0xFFFE (WAVE_FORMAT_EXTENSIBLE) the real format code is the first two bytes of the
  // sub-format at offset 24.
  if (format == 0xFFFE && fmtSize >= 26) format = u16(fmt + 24);
  if (channels < 1 || channels > 8) return fail(error, "unsupported channel count");
  if (rate < 400 || rate > 384000) return fail(error, "unsupported sample rate");
  bool isFloat = format == 3;
  if (!(format == 1 || (isFloat && bits == 32))) return fail(error, "unsupported sample format");
  if (!isFloat && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return fail(error, "unsupported sample size");
  // Channels are 1..8 and bits are 8, 16, 24 or 32, so this is never zero. For example, stereo
  // 24-bit gives 6, and a 61-byte data chunk yields 10 frames with the partial frame dropped.
  size_t frameBytes = static_cast<size_t>(channels) * (bits / 8);
  out->sampleRate = rate;
  out->channels = channels;
  out->frames = dataSize / frameBytes;
  out->dataOffset = static_cast<size_t>(data - bytes.data());
  out->bits = bits;
  out->isFloat = isFloat;
  // A loop that runs past the last frame or is empty is dropped rather than rejecting the file.
  if (out->hasLoop && (out->loopEnd > out->frames || out->loopStart >= out->loopEnd)) out->hasLoop = false;
  return true;
}

// Does no bounds checking of its own: frame must be below info.frames and channel below
// info.channels.
int32_t wavSample(std::span<const uint8_t> bytes, const WavInfo& info, size_t frame, int channel) {
  const size_t sampleBytes = static_cast<size_t>(info.bits / 8);
  // Frames are interleaved, so the sample sits at (frame * channels + channel) sample widths past
  // the data start.
  const uint8_t* p = bytes.data() + info.dataOffset + (frame * info.channels + channel) * sampleBytes;
  if (info.isFloat) {
    uint32_t raw = u32(p);
    float x;
    std::memcpy(&x, &raw, 4);
    // NaN is the only value unequal to itself.
    if (!(x == x)) x = 0;  // NaN
    x = x > 1 ? 1 : (x < -1 ? -1 : x);
    // Clamped to [-1, 1] and scaled to ±8388607; 0.5 gives 4194303 after truncation toward zero.
    return static_cast<int32_t>(x * 8388607.0f);
  }
  switch (info.bits) {
    // 8-bit PCM is unsigned around 128: 0xFF gives 127 << 16 and 0x00 gives -128 << 16.
    case 8: return (static_cast<int32_t>(p[0]) - 128) << 16;
    case 16: return static_cast<int16_t>(u16(p)) * 256;
    case 24:
      // The three bytes are placed in the top of a 32-bit word, and the arithmetic shift right
      // sign-extends them; FF FF FF gives -1.
      return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                  (static_cast<uint32_t>(p[2]) << 24)) >> 8;
    // 32-bit PCM keeps its top 24 bits, so 0x80000000 gives -8388608.
    default: return static_cast<int32_t>(u32(p)) >> 8;
  }
}

bool decodeWav(std::span<const uint8_t> bytes, WavData* out, std::string* error) {
  // Cleared before parsing so a rejected file leaves no stale samples.
  out->samples.clear();
  if (!readWavInfo(bytes, out, error)) return false;
  out->samples.assign(out->channels, std::vector<int32_t>(out->frames));
  for (size_t f = 0; f < out->frames; ++f)
    for (int c = 0; c < out->channels; ++c) out->samples[c][f] = wavSample(bytes, *out, f, c);
  return true;
}

}  // namespace zelvo::synth
