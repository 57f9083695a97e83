// SoundFont modulators: the ten default ones and the evaluation of a
// modulator's sources, curves and amount for one voice on one channel.
#pragma once

#include <span>

#include "synth/channel.h"
#include "synth/sound_font.h"

namespace zelvo::synth {

std::span<const Modulator> defaultModulators();

// The format's convex curve on 0..1: quick to rise, slow to arrive.
float convexCurve(float x);

// The normalised output (0..1 or -1..1) of a source operator.
float modulatorSource(uint16_t source, const ChannelState& ch, int key, int velocity);

// The contribution of one modulator to its destination generator.
float modulatorValue(const Modulator& m, const ChannelState& ch, int key, int velocity);

}  // namespace zelvo::synth
