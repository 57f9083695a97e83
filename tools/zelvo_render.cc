// zelvo_render: plays a Standard MIDI File through the synthesizer into a
// WAVE file, the way the audio export does (48000 Hz, 16-bit stereo, 768-
// byte blocks, to the file's end). Used to compare the synthesizer with
// other players and to time it as a whole process.
//
//   zelvo_render [--gain G] [--tail SECONDS] font.sf2 song.mid out.wav
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bass/wave_header.h"
#include "synth/midi_file.h"
#include "synth/synth.h"

namespace {

// The one rate serves the synthesizer, the MIDI parser's frame times, the tail length and the WAVE
// header, so all of them agree.
constexpr int RATE = 48000;
// 192 frames × 2 channels × 2 bytes = 768 bytes.
constexpr size_t BLOCK_FRAMES = 192;  // 768 bytes of 16-bit stereo

// Appends the file in 64 KiB chunks; false if it cannot be opened or a read error occurs.
bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes->clear();
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

int usage() {
  std::fprintf(stderr, "usage: zelvo_render [--gain G] [--tail SECONDS] font.sf2 song.mid out.wav\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zelvo::synth;
  SynthConfig config;
  config.sampleRate = RATE;
  double tailSeconds = 0;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option given as the last argument has no value, so it falls to the next branch and is
    // rejected.
    if ((a == "--gain" || a == "--tail") && i + 1 < argc) {
      char* end = nullptr;
      double v = std::strtod(argv[++i], &end);
      // Trailing text after the number or a negative value is rejected.
      if (*end || v < 0) return usage();
      if (a == "--gain") config.gain = static_cast<float>(v);
      else tailSeconds = v;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage();
    } else {
      paths.push_back(a);
    }
  }
  // Bad arguments exit with 2; read, load and write failures exit with 1.
  if (paths.size() != 3) return usage();

  std::vector<uint8_t> fontBytes, midiBytes;
  if (!readFile(paths[0], &fontBytes)) {
    std::fprintf(stderr, "zelvo_render: cannot read %s\n", paths[0].c_str());
    return 1;
  }
  if (!readFile(paths[1], &midiBytes)) {
    std::fprintf(stderr, "zelvo_render: cannot read %s\n", paths[1].c_str());
    return 1;
  }
  std::string error;
  SoundFontPtr font = loadSoundFont(fontBytes, &error);
  if (!font) {
    std::fprintf(stderr, "zelvo_render: %s: %s\n", paths[0].c_str(), error.c_str());
    return 1;
  }
  fontBytes.clear();
  fontBytes.shrink_to_fit();
  std::unique_ptr<MidiFile> midi = MidiFile::parse(midiBytes, RATE, &error);
  if (!midi) {
    std::fprintf(stderr, "zelvo_render: %s: %s\n", paths[1].c_str(), error.c_str());
    return 1;
  }

  Synth synth(config);
  synth.setFonts({{font}});
  MidiFilePlayer player(*midi, synth);
  // Rounded to the nearest frame: 1.5 seconds gives 72000.
  const uint64_t tailFrames = static_cast<uint64_t>(tailSeconds * RATE + 0.5);
  const uint64_t totalFrames = midi->endFrame() + tailFrames;
  // Each frame is 4 bytes, and those bytes plus 44 must fit in 32 bits.
  if (totalFrames * 4 > 0xFFFFFFFFull - 44) {
    std::fprintf(stderr, "zelvo_render: the song is too long for a WAVE file\n");
    return 1;
  }

  std::FILE* out = std::fopen(paths[2].c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "zelvo_render: cannot write %s\n", paths[2].c_str());
    return 1;
  }
  uint8_t header[zelvo::bass::WAVE_HEADER_BYTES];
  // The data size is known before rendering because the frame count is fixed here.
  zelvo::bass::putWaveHeader(header, {RATE, 2, 16}, static_cast<uint32_t>(totalFrames * 4));
  bool ok = std::fwrite(header, 1, sizeof header, out) == sizeof header;
  // Whole blocks go out through a larger buffer to keep the writes few.
  std::vector<int16_t> block(2 * BLOCK_FRAMES);
  std::vector<uint8_t> pending;
  pending.reserve(1 << 16);
  // Once a write fails, later flushes skip writing but still empty the buffer.
  auto flush = [&] {
    ok = ok && std::fwrite(pending.data(), 1, pending.size(), out) == pending.size();
    pending.clear();
  };
  uint64_t done = 0;
  while (ok && done < totalFrames) {
    // Only the last block can be short: 1000 frames gives five blocks of 192, then 40.
    size_t n = static_cast<size_t>(std::min<uint64_t>(BLOCK_FRAMES, totalFrames - done));
    // The player returns fewer frames once the song has ended, and the synthesizer fills the rest
    // on its own.
    size_t made = player.render(block.data(), n);
    if (made < n) synth.render(block.data() + 2 * made, n - made);  // the tail
    for (size_t i = 0; i < 2 * n; ++i) {
      // Little-endian order, low byte first.
      uint16_t s = static_cast<uint16_t>(block[i]);
      pending.push_back(static_cast<uint8_t>(s));
      pending.push_back(static_cast<uint8_t>(s >> 8));
    }
    // Flushes when another 768-byte block would pass 65536 bytes, so pending stays within its
    // reserved size.
    if (pending.size() >= (1 << 16) - 4 * BLOCK_FRAMES) flush();
    done += n;
  }
  flush();
  if (std::fclose(out) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "zelvo_render: cannot write %s\n", paths[2].c_str());
    // A failed or partial output file is deleted.
    std::remove(paths[2].c_str());
    return 1;
  }
  return 0;
}
