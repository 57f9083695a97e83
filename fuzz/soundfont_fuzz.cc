// Feeds arbitrary bytes to the SoundFont 2 loader; a font it accepts is
// played on a few of its presets.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "play_font.h"
#include "synth/synth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  zelvo::synth::SoundFontPtr font = zelvo::synth::loadSoundFont(std::span<const uint8_t>(data, size), &error);
  if (!font) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  for (int bank : {0, 128}) zelvo::synth::fontHasPreset(*font, 0, bank);
  zelvo::fuzzing::playFont(font);
  return 0;
}
