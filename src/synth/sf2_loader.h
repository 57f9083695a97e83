// Reads a SoundFont 2 file (already in memory) into a SoundFont. Every
// chunk size, record count and index is checked against the bytes actually
// present before it is used, so a damaged or truncated file is refused with
// a message instead of being read past its end. Loop points that lie
// outside their sample are common in real fonts and are clamped, not
// refused; ROM samples, which we cannot play, drop their zones. The
// initial attenuation is stored as it sounds (0.4 of the file's value).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "synth/sound_font.h"

namespace zelvo::synth {

// Returns the font, or nullptr with a reason in *error.
std::shared_ptr<SoundFont> loadSf2(std::span<const uint8_t> bytes, std::string* error);

}  // namespace zelvo::synth
