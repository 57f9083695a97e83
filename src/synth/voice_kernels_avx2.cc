// The voice kernels for x86 processors with AVX2. This file alone is
// compiled for it (and without FMA, whose single rounding would change the
// bytes); nothing here runs unless the processor says it has AVX2.
#include <immintrin.h>

#include <type_traits>

#include "synth/voice_kernels.h"
#include "synth/voice_kernels_body.h"

namespace zelvo::synth {

namespace {

// Sorts the 4 points of each of four samples (one 8-byte read each, a..d)
// into one 32-bit lane per sample: the same shuffles as the baseline, done
// in both halves of the register at once.
inline void transpose(__m256i ab, __m256i cd, __m256* xm1, __m256* x0, __m256* x1, __m256* x2) {
  __m256i t0 = _mm256_unpacklo_epi16(ab, cd), t1 = _mm256_unpackhi_epi16(ab, cd);
  __m256i u0 = _mm256_unpacklo_epi16(t0, t1), u1 = _mm256_unpackhi_epi16(t0, t1);
  *xm1 = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_unpacklo_epi16(u0, u0), 16));
  *x0 = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_unpackhi_epi16(u0, u0), 16));
  *x1 = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_unpacklo_epi16(u1, u1), 16));
  *x2 = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_unpackhi_epi16(u1, u1), 16));
}

// Interpolates count samples eight at a time and hands each eight to the
// sink (with how many of them count), which stores or mixes them.
template <typename Sink>
inline void cubic16Eights(const int16_t* pcm, uint64_t pos, uint64_t inc, int count, Sink&& sink) {
  const uint32_t lowStart = static_cast<uint32_t>(pos), lowInc = static_cast<uint32_t>(inc);
  const __m256 half = _mm256_set1_ps(0.5f), oneAndHalf = _mm256_set1_ps(1.5f);
  const __m256 fractionUnit = _mm256_set1_ps(FRACTION);
  __m256i fv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(lowStart)),
                                _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int32_t>(lowInc)),
                                                   _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  const __m256i fStep = _mm256_set1_epi32(static_cast<int32_t>(lowInc * 8u));
  uint64_t p = pos;
  // Eight samples at a time; the last few of a run (a loop's wrap leaves
  // many short runs) as eight too, the lanes past the end reading the last
  // sample's points again and their results thrown away.
  int k = 0;
  const uint64_t last = pos + static_cast<uint64_t>(count - 1) * inc;
  auto eight = [&](auto wholeTag) {
    constexpr bool whole = decltype(wholeTag)::value;
    auto point = [&](int j) {
      const uint64_t at = whole || k + j < count ? p : last;
      p += inc;
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pcm + (static_cast<uint32_t>(at >> 32) - 1)));
    };
    __m128i a = point(0), b = point(1), c = point(2), d = point(3);
    __m128i e = point(4), f = point(5), g = point(6), h = point(7);
    // Samples 0-3 in the low half, 4-7 in the high half.
    __m256i ab = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(a, b)),
                                         _mm_unpacklo_epi64(e, f), 1);
    __m256i cd = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(c, d)),
                                         _mm_unpacklo_epi64(g, h), 1);
    __m256 xm1, x0, x1, x2;
    transpose(ab, cd, &xm1, &x0, &x1, &x2);
    __m256 fr = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fv, 8)), fractionUnit);
    fv = _mm256_add_epi32(fv, fStep);
    __m256 c1 = _mm256_mul_ps(half, _mm256_sub_ps(x1, xm1));
    __m256 c3 = _mm256_add_ps(_mm256_mul_ps(oneAndHalf, _mm256_sub_ps(x0, x1)),
                              _mm256_mul_ps(half, _mm256_sub_ps(x2, xm1)));
    __m256 c2 = _mm256_add_ps(_mm256_sub_ps(xm1, x0), _mm256_sub_ps(c1, c3));
    __m256 upper = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c3, fr), c2), _mm256_mul_ps(fr, fr));
    __m256 lower = _mm256_add_ps(_mm256_mul_ps(c1, fr), x0);
    __m256 result = _mm256_add_ps(upper, lower);
    sink(k, result, whole ? 8 : count - k);
    k += 8;
  };
  while (k + 8 <= count) eight(std::true_type{});
  if (k < count) eight(std::false_type{});
}

void cubic16Avx2(const int16_t* pcm, uint64_t pos, uint64_t inc, int count, float* out) {
  cubic16Eights(pcm, pos, inc, count, [&](int k, __m256 v, int valid) {
    if (valid == 8) {
      _mm256_storeu_ps(out + k, v);
    } else {
      float rest[8];
      _mm256_storeu_ps(rest, v);
      for (int j = 0; j < valid; ++j) out[k + j] = rest[j];
    }
  });
}

// The mix of eight samples: each one's arithmetic as in mixLoop.
template <bool REVERB, bool CHORUS>
void cubicMixWith(const int16_t* pcm, uint64_t pos, uint64_t inc, const MixJob& job) {
  const __m256 gain = _mm256_set1_ps(job.gain), step = _mm256_set1_ps(job.gainStep);
  const __m256 panL = _mm256_set1_ps(job.panLeft), panR = _mm256_set1_ps(job.panRight);
  const __m256 reverbSend = _mm256_set1_ps(job.reverbSend), chorusSend = _mm256_set1_ps(job.chorusSend);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  float* L = job.left;
  float* R = job.right;
  float* rv = job.reverb;
  float* ch = job.chorus;
  const int at = job.at;
  cubic16Eights(pcm, pos, inc, job.count, [&](int k, __m256 s, int valid) {
    if (valid == 8) {
      __m256 place = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(at + k), lanes));
      __m256 v = _mm256_mul_ps(s, _mm256_add_ps(gain, _mm256_mul_ps(place, step)));
      _mm256_storeu_ps(L + k, _mm256_add_ps(_mm256_loadu_ps(L + k), _mm256_mul_ps(v, panL)));
      _mm256_storeu_ps(R + k, _mm256_add_ps(_mm256_loadu_ps(R + k), _mm256_mul_ps(v, panR)));
      if constexpr (REVERB)
        _mm256_storeu_ps(rv + k, _mm256_add_ps(_mm256_loadu_ps(rv + k), _mm256_mul_ps(v, reverbSend)));
      if constexpr (CHORUS)
        _mm256_storeu_ps(ch + k, _mm256_add_ps(_mm256_loadu_ps(ch + k), _mm256_mul_ps(v, chorusSend)));
    } else {
      float rest[8];
      _mm256_storeu_ps(rest, s);
      for (int j = 0; j < valid; ++j) {
        float v = rest[j] * (job.gain + static_cast<float>(at + k + j) * job.gainStep);
        L[k + j] += v * job.panLeft;
        R[k + j] += v * job.panRight;
        if constexpr (REVERB) rv[k + j] += v * job.reverbSend;
        if constexpr (CHORUS) ch[k + j] += v * job.chorusSend;
      }
    }
  });
}

void cubicMix16Avx2(const int16_t* pcm, uint64_t pos, uint64_t inc, const MixJob& job) {
  if (job.reverb) {
    if (job.chorus) cubicMixWith<true, true>(pcm, pos, inc, job);
    else cubicMixWith<true, false>(pcm, pos, inc, job);
  } else {
    if (job.chorus) cubicMixWith<false, true>(pcm, pos, inc, job);
    else cubicMixWith<false, false>(pcm, pos, inc, job);
  }
}

void filterAvx2(const FilterCoefficients& c, const float* x, float* y, int n, int plain) {
  filterLoop(c, x, y, n, plain);
}

void mixAvx2(const MixJob& job) { mixLoop(job); }

const VoiceKernels AVX2 = {"avx2", cubic16Avx2, filterAvx2, mixAvx2, cubicMix16Avx2};

}  // namespace

const VoiceKernels* avx2VoiceKernels() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &AVX2 : nullptr;
}

}  // namespace zelvo::synth
