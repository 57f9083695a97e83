// Feeds arbitrary bytes to the SFZ loader as an instrument with samples:
// the bytes before the first "RIFF" are the .sfz text, and every "RIFF" starts
// another WAVE file. Any sample path the text names is served one of the
// WAVE files (chosen by the path), any other .sfz path the text itself, so
// #include and every opcode reach real data. An instrument that loads is
// played.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "play_font.h"
#include "synth/synth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t at = input.find("RIFF");
  const std::string text(input.substr(0, at));
  std::vector<std::vector<uint8_t>> waves;
  while (at != std::string_view::npos) {
    size_t next = input.find("RIFF", at + 4);
    std::string_view wave = input.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    waves.emplace_back(wave.begin(), wave.end());
    at = next;
  }
  zelvo::synth::FileReader reader = [&](const std::string& path, size_t limit, std::vector<uint8_t>* bytes) {
    auto give = [&](const auto& content) {
      bytes->assign(content.begin(), content.begin() + std::min(limit, content.size()));
      return true;
    };
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".sfz") == 0) return give(text);
    if (waves.empty()) return false;
    size_t pick = 0;
    for (unsigned char c : path) pick = pick * 31 + c;
    return give(waves[pick % waves.size()]);
  };
  std::string error;
  zelvo::synth::SoundFontPtr font = zelvo::synth::loadSfzFont("inst/main.sfz", reader, &error);
  if (!font) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  zelvo::fuzzing::playFont(font);
  return 0;
}
