#include "synth/voice_kernels.h"

#include <atomic>

#include "synth/voice_kernels_body.h"

namespace zelvo::synth {

namespace {

void cubic16Baseline(const int16_t* pcm, uint64_t pos, uint64_t inc, int count, float* out) {
  int k = cubic16Sse(pcm, pos, inc, 0, count, out);
  cubic16Tail(pcm, pos, inc, k, count, out);
}

void cubic16Plain(const int16_t* pcm, uint64_t pos, uint64_t inc, int count, float* out) {
  cubic16Tail(pcm, pos, inc, 0, count, out);
}

void filterBaseline(const FilterCoefficients& c, const float* x, float* y, int n, int plain) {
  filterLoop(c, x, y, n, plain);
}

void mixBaseline(const MixJob& job) { mixLoop(job); }

const VoiceKernels BASELINE = {"baseline", cubic16Baseline, filterBaseline, mixBaseline};
const VoiceKernels PLAIN = {"plain", cubic16Plain, filterBaseline, mixBaseline};

// Chosen on first use; a live synth and an export may render on two
// threads at once, and both would choose the same.
std::atomic<const VoiceKernels*> active{nullptr};

}  // namespace

const VoiceKernels& baselineVoiceKernels() { return BASELINE; }
const VoiceKernels& plainVoiceKernels() { return PLAIN; }

const VoiceKernels& voiceKernels() {
  const VoiceKernels* k = active.load(std::memory_order_relaxed);
  if (!k) {
    const VoiceKernels* wide = avx2VoiceKernels();
    k = wide ? wide : &BASELINE;
    active.store(k, std::memory_order_relaxed);
  }
  return *k;
}

void useVoiceKernels(const VoiceKernels& kernels) { active.store(&kernels, std::memory_order_relaxed); }

#if !defined(ZELVO_AVX2_KERNELS)
const VoiceKernels* avx2VoiceKernels() { return nullptr; }
#endif

}  // namespace zelvo::synth
