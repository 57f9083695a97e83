// The loops shared by both builds of the voice kernels. Each file that
// includes this gets its own copies (internal linkage), compiled for its
// own instruction set; the vectorizer keeps the order of every operation,
// so the copies agree to the bit.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "synth/voice_kernels.h"

namespace zelvo::synth {
namespace {

// The fraction keeps 24 of the position's 32 bits: it converts exactly.
constexpr float FRACTION = 1.0f / 16777216.0f;

// Catmull-Rom cubic through the four points around the position; the
// square term xm1 - 2.5 x0 + 2 x1 - 0.5 x2 is built from the other two.
// The polynomial is summed in two halves, (c3 f + c2) f^2 + (c1 f + x0),
// which wait less on each other than one after the other.
inline float cubic(float xm1, float x0, float x1, float x2, float f) {
  float c1 = 0.5f * (x1 - xm1);
  float c3 = 1.5f * (x0 - x1) + 0.5f * (x2 - xm1);
  float c2 = (xm1 - x0) + (c1 - c3);
  return (c3 * f + c2) * (f * f) + (c1 * f + x0);
}

inline float fractionOf(uint32_t lowWord) {
  return static_cast<float>(static_cast<int32_t>(lowWord >> 8)) * FRACTION;
}

// One sample at a time from the k-th on; the four points lie side by side.
inline void cubic16Tail(const int16_t* pcm, uint64_t pos, uint64_t inc, int k, int count, float* out) {
  pos += static_cast<uint64_t>(k) * inc;
  for (; k < count; ++k) {
    int16_t q[4];
    std::memcpy(q, pcm + (static_cast<uint32_t>(pos >> 32) - 1), 8);
    out[k] = cubic(static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]),
                   static_cast<float>(q[3]), fractionOf(static_cast<uint32_t>(pos)));
    pos += inc;
  }
}

// Four samples at a time from the k-th on, the points sorted out with the
// baseline instructions; the arithmetic is the cubic's own, in its order,
// so the result is the same as one at a time. Returns where it stopped.
inline int cubic16Sse(const int16_t* pcm, uint64_t pos, uint64_t inc, int k, int count, float* out) {
#if defined(__SSE2__)
  const uint32_t lowInc = static_cast<uint32_t>(inc);
  pos += static_cast<uint64_t>(k) * inc;
  const __m128 half = _mm_set1_ps(0.5f), oneAndHalf = _mm_set1_ps(1.5f);
  const __m128 fractionUnit = _mm_set1_ps(FRACTION);
  // The fraction's bits are the position's low word, which wraps the same
  // way on its own.
  __m128i fv = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(pos))),
                             _mm_set_epi32(static_cast<int32_t>(3u * lowInc), static_cast<int32_t>(2u * lowInc),
                                           static_cast<int32_t>(lowInc), 0));
  const __m128i fStep = _mm_set1_epi32(static_cast<int32_t>(lowInc * 4u));
  auto points = [&]() {
    const int16_t* at = pcm + (static_cast<uint32_t>(pos >> 32) - 1);
    pos += inc;
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
  };
  for (; k + 4 <= count; k += 4) {
    __m128i a = points(), b = points(), c = points(), d = points();
    __m128i ab = _mm_unpacklo_epi64(a, b), cd = _mm_unpacklo_epi64(c, d);
    __m128i t0 = _mm_unpacklo_epi16(ab, cd), t1 = _mm_unpackhi_epi16(ab, cd);
    __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    __m128 xm1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(u0, u0), 16));
    __m128 x0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(u0, u0), 16));
    __m128 x1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(u1, u1), 16));
    __m128 x2 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(u1, u1), 16));
    __m128 fr = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fv, 8)), fractionUnit);
    fv = _mm_add_epi32(fv, fStep);
    __m128 c1 = _mm_mul_ps(half, _mm_sub_ps(x1, xm1));
    __m128 c3 = _mm_add_ps(_mm_mul_ps(oneAndHalf, _mm_sub_ps(x0, x1)), _mm_mul_ps(half, _mm_sub_ps(x2, xm1)));
    __m128 c2 = _mm_add_ps(_mm_sub_ps(xm1, x0), _mm_sub_ps(c1, c3));
    __m128 upper = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, fr), c2), _mm_mul_ps(fr, fr));
    __m128 lower = _mm_add_ps(_mm_mul_ps(c1, fr), x0);
    _mm_storeu_ps(out + k, _mm_add_ps(upper, lower));
  }
#else
  (void)pcm, (void)pos, (void)inc, (void)count, (void)out;
#endif
  return k;
}

// The look-ahead form's feed-forward part at xk: the sum of nine taps.
template <typename V, typename Mul, typename Add>
inline V feedForward(const V* k, const V* x, Mul mul, Add add) {
  return add(add(add(mul(k[0], x[0]), mul(k[1], x[1])), add(mul(k[2], x[2]), mul(k[3], x[3]))),
             add(add(add(mul(k[4], x[4]), mul(k[5], x[5])), add(mul(k[6], x[6]), mul(k[7], x[7]))),
                 mul(k[8], x[8])));
}

// The plain form for the first plain outputs (right after the
// coefficients changed), then the look-ahead form from the k-th on.
inline void filterPlain(const FilterCoefficients& c, const float* x, float* y, int plain) {
  const float b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
  for (int k = 0; k < plain; ++k)
    y[8 + k] = (((b0 * x[8 + k] + b1 * x[7 + k]) + b2 * x[6 + k]) - a2 * y[6 + k]) - a1 * y[7 + k];
}

inline void filterRest(const FilterCoefficients& c, const float* x, float* y, int k, int n) {
  const float f1 = c.f1, f2 = c.f2;
  for (; k < n; ++k) {
    const float* xk = x + 8 + k;
    const float taps[9] = {xk[0], xk[-1], xk[-2], xk[-3], xk[-4], xk[-5], xk[-6], xk[-7], xk[-8]};
    float ff = feedForward<float>(c.k, taps, [](float a, float b) { return a * b; },
                                  [](float a, float b) { return a + b; });
    y[8 + k] = (ff - f2 * y[k]) - f1 * y[4 + k];
  }
}

#if defined(__SSE2__)
// Four outputs at a time: the four chains each wait only on themselves
// four samples back, and the last eight outputs stay in registers.
inline void filterLoop(const FilterCoefficients& c, const float* x, float* y, int n, int plain) {
  filterPlain(c, x, y, plain);
  int k = plain;
  if (n - k >= 4) {
    __m128 taps[9];
    for (int j = 0; j < 9; ++j) taps[j] = _mm_set1_ps(c.k[j]);
    const __m128 f1v = _mm_set1_ps(c.f1), f2v = _mm_set1_ps(c.f2);
    __m128 back8 = _mm_loadu_ps(y + k), back4 = _mm_loadu_ps(y + k + 4);
    for (; k + 4 <= n; k += 4) {
      __m128 xs[9];
      for (int j = 0; j < 9; ++j) xs[j] = _mm_loadu_ps(x + 8 + k - j);
      __m128 ff = feedForward<__m128>(taps, xs, [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); },
                                      [](__m128 a, __m128 b) { return _mm_add_ps(a, b); });
      __m128 next = _mm_sub_ps(_mm_sub_ps(ff, _mm_mul_ps(f2v, back8)), _mm_mul_ps(f1v, back4));
      _mm_storeu_ps(y + 8 + k, next);
      back8 = back4;
      back4 = next;
    }
  }
  filterRest(c, x, y, k, n);
}
#else
inline void filterLoop(const FilterCoefficients& c, const float* x, float* y, int n, int plain) {
  filterPlain(c, x, y, plain);
  filterRest(c, x, y, plain, n);
}
#endif

inline void mixLoop(const MixJob& j) {
  const float* s = j.samples;
  const int n = j.count;
  const float gain = j.gain, step = j.gainStep, panL = j.panLeft, panR = j.panRight;
  const int at = j.at;
  float* L = j.left;
  float* R = j.right;
  // One pass for each combination of sends, each sample's arithmetic the
  // same in all of them.
  auto pass = [&](auto reverbTag, auto chorusTag) {
    constexpr bool REVERB = decltype(reverbTag)::value, CHORUS = decltype(chorusTag)::value;
    float* rv = j.reverb;
    float* ch = j.chorus;
    const float reverbSend = j.reverbSend, chorusSend = j.chorusSend;
    for (int k = 0; k < n; ++k) {
      float v = s[k] * (gain + static_cast<float>(at + k) * step);
      L[k] += v * panL;
      R[k] += v * panR;
      if constexpr (REVERB) rv[k] += v * reverbSend;
      if constexpr (CHORUS) ch[k] += v * chorusSend;
    }
  };
  using Yes = std::true_type;
  using No = std::false_type;
  if (j.reverb) {
    if (j.chorus) pass(Yes{}, Yes{});
    else pass(Yes{}, No{});
  } else {
    if (j.chorus) pass(No{}, Yes{});
    else pass(No{}, No{});
  }
}

}  // namespace
}  // namespace zelvo::synth
