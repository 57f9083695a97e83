// Which sound source the program plays through: a MIDI output device (its
// index + 1), the SoundFont synthesizer with one font or an orchestra file,
// a VST instrument, or nothing.
#pragma once

#include <cstdint>

namespace zelvo {

using SoundSource = int32_t;

inline constexpr SoundSource SOURCE_NONE = 0;
inline constexpr SoundSource SOURCE_SOUNDFONT = -1;
inline constexpr SoundSource SOURCE_ORCHESTRA = -2;
inline constexpr SoundSource SOURCE_VSTI = -3;

// Sources the program renders itself, and so can write to an audio file.
inline bool isSynthSource(SoundSource source) { return source == SOURCE_SOUNDFONT || source == SOURCE_ORCHESTRA; }

}  // namespace zelvo
