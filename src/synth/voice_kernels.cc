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

template <void (*CUBIC)(const int16_t*, uint64_t, uint64_t, int, float*)>
void cubicMixApart(const int16_t* pcm, uint64_t pos, uint64_t inc, const MixJob& job) {
  float v[64];
  MixJob j = job;
  j.samples = v;
  for (int done = 0; done < job.count; done += 64) {
    j.count = job.count - done < 64 ? job.count - done : 64;
    CUBIC(pcm, pos + static_cast<uint64_t>(done) * inc, inc, j.count, v);
    j.at = job.at + done;
    j.left = job.left + done, j.right = job.right + done;
    j.reverb = job.reverb ? job.reverb + done : nullptr;
    j.chorus = job.chorus ? job.chorus + done : nullptr;
    mixLoop(j);
  }
}

const VoiceKernels BASELINE = {"baseline", cubic16Baseline, filterBaseline, mixBaseline,
                                cubicMixApart<cubic16Baseline>};
const VoiceKernels PLAIN = {"plain", cubic16Plain, filterBaseline, mixBaseline, cubicMixApart<cubic16Plain>};

// Chosen on first use; a live synth and an export may render on two
// threads at once, and both would choose the same.
std::atomic<const VoiceKernels*> active{nullptr};

}  // namespace

void fillLookAheadForm(FilterCoefficients& c) {
  // The look-ahead form: the denominator D(z) = 1 + a1 z^-1 + a2 z^-2 times
  // D(-z) is E(z^2) = 1 + e1 z^-2 + e2 z^-4, and E(z^2) E(-z^2) is
  // 1 + f1 z^-4 + f2 z^-8. The added poles mirror the filter's own (same
  // radius, so they are as stable) and the numerator M = D(-z) E(-z^2)
  // cancels them.
  // The numerator of the look-ahead form is the filter's own times M.
  const double a1 = c.a1, a2 = c.a2;
  const double e1 = 2 * a2 - a1 * a1, e2 = a2 * a2;
  const double m[7] = {1, -a1, a2 - e1, a1 * e1, e2 - a2 * e1, -a1 * e2, a2 * e2};
  const double b[3] = {c.b0, c.b1, c.b2};
  for (int j = 0; j < 9; ++j) {
    double sum = 0;
    for (int i = 0; i < 3; ++i)
      if (j - i >= 0 && j - i < 7) sum += b[i] * m[j - i];
    c.k[j] = static_cast<float>(sum);
  }
  c.f1 = static_cast<float>(2 * e2 - e1 * e1);
  c.f2 = static_cast<float>(e2 * e2);
}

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
