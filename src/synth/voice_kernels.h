// The inner loops of a voice: cubic interpolation of 16-bit samples, the
// look-ahead low-pass filter and the gain-and-mix pass. They come in a
// baseline build and, on x86 processors that have it, an AVX2 build chosen
// once at run time. Both do the same IEEE operations in the same order for
// every sample, so the output is the same to the last bit whichever runs.
#pragma once

#include <cstdint>

namespace zelvo::synth {

// Coefficients of the filter in both its forms (see Voice::setFilter).
struct FilterCoefficients {
  float b0, b1, b2, a1, a2;  // plain form
  float k[9], f1, f2;        // look-ahead form
};

// Fills the look-ahead form from the plain one.
void fillLookAheadForm(FilterCoefficients& c);

// One voice's block into the mix: sample k gets the gain gain + (at + k) *
// gainStep, then goes to left and right by the pan and to the sends (a
// null send buffer: no send).
struct MixJob {
  const float* samples;  // count of them
  int count;
  int at;
  float gain, gainStep;
  float panLeft, panRight;
  float reverbSend, chorusSend;
  float *left, *right, *reverb, *chorus;
};

struct VoiceKernels {
  const char* name;
  // count samples from pos (32.32 fixed, the points at pos - 1 .. pos + 2
  // all readable) stepping by inc.
  void (*cubic16)(const int16_t* pcm, uint64_t pos, uint64_t inc, int count, float* out);
  // y[8 + k] for k in [0, n) from x[0 .. 8 + n) and the history in
  // y[0 .. 8); the first plain outputs in the plain form.
  void (*filter)(const FilterCoefficients& c, const float* x, float* y, int n, int plain);
  void (*mix)(const MixJob& job);
  // cubic16 straight into mix, for a voice without the filter: job.count
  // samples from pos, job.samples unused. The same bits as the two apart.
  void (*cubicMix16)(const int16_t* pcm, uint64_t pos, uint64_t inc, const MixJob& job);
};

const VoiceKernels& baselineVoiceKernels();
// The baseline with the interpolation one sample at a time in plain C++,
// as on a processor without vector instructions.
const VoiceKernels& plainVoiceKernels();
// Null when the processor (or the build) has no AVX2.
const VoiceKernels* avx2VoiceKernels();
// The set voices use: AVX2 where there is, else the baseline.
const VoiceKernels& voiceKernels();
// Tests render with either set to check that the bytes agree.
void useVoiceKernels(const VoiceKernels& kernels);

}  // namespace zelvo::synth
