// Deterministic math for the synthesizer. The C library's exp, log and sin
// differ in their last bits between the Linux and the Windows runtime, and
// the rendered bytes must not, so everything here is built from the four
// basic operations (which IEEE 754 rounds the same everywhere). The hot
// conversions are tables filled once from these functions.
#pragma once

#include <cstdint>

namespace zelvo::synth {

double exp2d(double x);
double log2d(double x);   // x > 0
double sind(double x);
double cosd(double x);
inline double log10d(double x) { return log2d(x) * 0.30102999566398119521; }

// Cents (1/1200 octave) to a frequency ratio, table based.
float centsToRatio(float cents);
// Centibels of attenuation to a linear gain; 0 beyond 1440, above 1 for
// negative values (a boost).
float centibelsToGain(float cB);
// Absolute cents (SoundFont pitch unit, 0 = 8.176 Hz) to Hz.
inline float absCentsToHz(float cents) { return 8.17579891564f * centsToRatio(cents); }
// Timecents to seconds; the SoundFont "instant" value (-32768) gives 0.
float timecentsToSeconds(float tc);
// Linear gain to centibels of attenuation (>= 0, 1440 for silence).
float gainToCentibels(float gain);
// Sine of a phase given in turns (0..1 is one period), table based.
float sinTurns(float turns);

}  // namespace zelvo::synth
