// Every build of the voice kernels must give the same bits: the rendered
// bytes may not depend on the processor.
#include "synth/voice_kernels.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace zelvo::synth {
namespace {

std::vector<const VoiceKernels*> kernelSets() {
  std::vector<const VoiceKernels*> sets = {&plainVoiceKernels(), &baselineVoiceKernels()};
  if (const VoiceKernels* wide = avx2VoiceKernels()) sets.push_back(wide);
  return sets;
}

// A fixed pseudo-random sequence, reaching both ends of the 16-bit range.
std::vector<int16_t> noise(size_t n) {
  std::vector<int16_t> v(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    v[i] = static_cast<int16_t>(x >> 16);
  }
  if (n > 13) v[10] = -32768, v[11] = 32767, v[12] = -32768, v[13] = 32767;
  return v;
}

std::vector<float> randomFloats(size_t n, uint32_t seed) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = static_cast<float>(static_cast<int32_t>(seed)) / 65536.0f;
  }
  return v;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(VoiceKernels, InterpolationIsTheSameInEveryBuild) {
  const std::vector<int16_t> pcm = noise(4096);
  struct Case {
    double step;     // samples per output sample
    double start;    // starting position, in samples
    int count;
  };
  const Case cases[] = {
      {1.0, 8.0, 64},          {0.5, 9.25, 64},        {1.0594630943592953, 10.5, 63},
      {2.7182818, 11.999, 61}, {0.001, 100.0, 17},     {0.9999999, 300.75, 64},
      {7.9, 12.0, 64},         {1.5, 200.0, 1},        {1.5, 200.0, 3},
      {1.5, 200.0, 5},         {1.5, 200.0, 9},        {1.5, 200.0, 12},
      {0.0, 500.5, 64},        {1.0 / 3.0, 2048.1, 40}, {3.999, 20.0, 64},
  };
  for (const Case& c : cases) {
    const uint64_t pos = static_cast<uint64_t>(c.start * 4294967296.0);
    const uint64_t inc = static_cast<uint64_t>(c.step * 4294967296.0);
    std::vector<float> reference;
    for (const VoiceKernels* k : kernelSets()) {
      std::vector<float> out(static_cast<size_t>(c.count) + 1, -1.0f);
      k->cubic16(pcm.data(), pos, inc, c.count, out.data());
      EXPECT_EQ(out.back(), -1.0f) << k->name << ": wrote past the end";
      out.pop_back();
      if (reference.empty()) {
        reference = out;
        // The curve passes through the points: at a whole position the
        // sample itself comes out.
        if (c.start == static_cast<double>(static_cast<uint64_t>(c.start))) {
          EXPECT_EQ(out[0], static_cast<float>(pcm[static_cast<size_t>(c.start)]));
        }
      } else {
        EXPECT_TRUE(sameBits(out, reference)) << k->name << " step " << c.step << " count " << c.count;
      }
    }
  }
}

// A run that ends at the last readable point: no build reads past it (the
// sanitizer build would see it), short runs included.
TEST(VoiceKernels, InterpolationReadsOnlyTheRunsPoints) {
  const uint64_t inc = static_cast<uint64_t>(1.25 * 4294967296.0);
  for (int count : {1, 2, 7, 8, 9, 15, 64}) {
    // The last sample sits at index 1 + (count - 1) * 1.25 and reads two
    // points past it.
    const size_t lastIndex = static_cast<size_t>(1 + (count - 1) * 1.25);
    const std::vector<int16_t> pcm = [&] {
      std::vector<int16_t> v = noise(lastIndex + 3);
      v.shrink_to_fit();
      return v;
    }();
    std::vector<float> reference;
    for (const VoiceKernels* k : kernelSets()) {
      std::vector<float> out(static_cast<size_t>(count));
      k->cubic16(pcm.data(), 1ull << 32, inc, count, out.data());
      if (reference.empty()) {
        reference = out;
      } else {
        EXPECT_TRUE(sameBits(out, reference)) << k->name << " count " << count;
      }
    }
  }
}

TEST(VoiceKernels, FilterIsTheSameInEveryBuild) {
  // A resonant low-pass near 2 kHz at 48 kHz in both forms, as the voice
  // sets it up.
  FilterCoefficients c{};
  const double a1 = -1.6432, a2 = 0.7804;
  const double b0 = (1 + a1 + a2) / 4;
  c.b0 = static_cast<float>(b0), c.b1 = static_cast<float>(2 * b0), c.b2 = static_cast<float>(b0);
  c.a1 = static_cast<float>(a1), c.a2 = static_cast<float>(a2);
  fillLookAheadForm(c);

  const std::vector<float> x = randomFloats(8 + 64, 7);
  const std::vector<float> history = randomFloats(8, 99);
  for (int n : {1, 4, 5, 8, 13, 31, 63, 64}) {
    for (int plain : {0, 2, 6}) {
      if (plain > n) continue;
      std::vector<float> reference;
      for (const VoiceKernels* k : kernelSets()) {
        std::vector<float> y(8 + 64 + 1, -1.0f);
        std::copy(history.begin(), history.end(), y.begin());
        k->filter(c, x.data(), y.data(), n, plain);
        EXPECT_EQ(y[8 + n], -1.0f) << k->name << ": wrote past the end";
        y.resize(8 + n);
        if (reference.empty()) {
          reference = y;
        } else {
          EXPECT_TRUE(sameBits(y, reference)) << k->name << " n " << n << " plain " << plain;
        }
      }
    }
  }
}

TEST(VoiceKernels, MixIsTheSameInEveryBuild) {
  const std::vector<float> samples = randomFloats(64, 3);
  const std::vector<float> bus = randomFloats(4 * 64, 5);
  for (int n : {1, 7, 8, 33, 64}) {
    for (int sends = 0; sends < 4; ++sends) {
      std::vector<float> reference;
      for (const VoiceKernels* k : kernelSets()) {
        std::vector<float> s = samples, out = bus;
        MixJob job{s.data(), n, 64 - n, 0.25f, -0.001f, 0.8f, 0.6f, 0.3f, 0.2f,
                   out.data(), out.data() + 64,
                   sends & 1 ? out.data() + 128 : nullptr, sends & 2 ? out.data() + 192 : nullptr};
        k->mix(job);
        out.insert(out.end(), s.begin(), s.end());
        if (reference.empty()) {
          reference = out;
          // The first sample's gain is counted from its place in the
          // control block.
          const float v = samples[0] * (0.25f + static_cast<float>(64 - n) * -0.001f);
          EXPECT_EQ(out[0], bus[0] + v * 0.8f);
          EXPECT_EQ(out[128], (sends & 1) ? bus[128] + v * 0.3f : bus[128]);
          if (n < 64) {
            EXPECT_EQ(out[n], bus[n]) << "left alone past the block";
          }
        } else {
          EXPECT_TRUE(sameBits(out, reference)) << k->name << " n " << n << " sends " << sends;
        }
      }
    }
  }
}

// An unfiltered voice goes from its samples to the mix in one pass: the
// same bits as interpolating and mixing apart.
TEST(VoiceKernels, InterpolatingStraightIntoTheMixChangesNoBit) {
  const std::vector<int16_t> pcm = noise(1024);
  const std::vector<float> bus = randomFloats(4 * 64, 11);
  const uint64_t inc = static_cast<uint64_t>(0.7937 * 4294967296.0);
  const uint64_t pos = (20ull << 32) + 0x9E3779B9u;
  for (int n : {1, 7, 8, 9, 33, 64}) {
    for (int sends = 0; sends < 4; ++sends) {
      std::vector<float> apart = bus, v(static_cast<size_t>(n));
      auto jobFor = [&](std::vector<float>& out, const float* samples) {
        return MixJob{samples, n, 64 - n, 0.25f, -0.001f, 0.8f, 0.6f, 0.3f, 0.2f,
                      out.data(), out.data() + 64,
                      sends & 1 ? out.data() + 128 : nullptr, sends & 2 ? out.data() + 192 : nullptr};
      };
      baselineVoiceKernels().cubic16(pcm.data(), pos, inc, n, v.data());
      baselineVoiceKernels().mix(jobFor(apart, v.data()));
      EXPECT_FALSE(sameBits(apart, bus)) << "the mix changed nothing";
      for (const VoiceKernels* k : kernelSets()) {
        std::vector<float> fused = bus;
        k->cubicMix16(pcm.data(), pos, inc, jobFor(fused, nullptr));
        EXPECT_TRUE(sameBits(fused, apart)) << k->name << " n " << n << " sends " << sends;
      }
    }
  }
}

}  // namespace
}  // namespace zelvo::synth
