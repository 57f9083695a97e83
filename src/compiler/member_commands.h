// The member and channel commands: program and variation, transposition,
// the controller letters (reverb, chorus, vibrato, stereo, volume), pitch
// bend, pedal, general controllers, key signatures, tempo, forced timing and
// the wave-shaping parameters. They act on every selected member at the
// current finger's position and never move that position.
//
// Gradual changes are written as a run of single messages, one per value
// step, rather than as one event the player interpolates: playback, the
// chase and the MIDI file then need to know nothing about ramps.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/interpreter.h"

namespace zelvo {

// The handler for tokens starting with P T S U V Q R W X Y \ %.
int memberCommand(Interpreter& interpreter, ScoreToken& token);

// `%`: tempo with an optional ramp, or forced timing of members.
int tempoCommand(Interpreter& interpreter, const ScoreToken& token);

// One message of a gradual change.
struct RampPoint {
  uint32_t tick;
  int32_t value;

  bool operator==(const RampPoint&) const = default;
};

// The steps of a gradual change from `from` to `to` over `length` ticks
// starting at `start`. The k-th step of `step` falls at
// start + (k - 0.5) * length * step / |to - from|, rounded to the nearest
// tick; the last step is cut to the target; of several steps on one tick only
// the latest is kept. With `capAtEnd` no step lies after start + length: one
// that would is written there with the target. Empty when from == to.
std::vector<RampPoint> rampPoints(int32_t from, int32_t to, uint32_t start, uint32_t length, int32_t step,
                                  bool capAtEnd);

// MulDiv-style scaling, rounded half away from zero.
int32_t mulDivRounded(int32_t value, int32_t numerator, int32_t denominator);

}  // namespace zelvo
