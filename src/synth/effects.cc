#include "synth/effects.h"

#include <cmath>

#include "synth/dsp_math.h"

namespace zelvo::synth {

namespace {

constexpr double LOG2_10 = 3.32192809488736234787;

// One-pole low-pass coefficient for the GS pre-LPF steps (0 = open).
float preLpfCoefficient(int step, float rate) {
  if (step <= 0) return 1.0f;
  double hz = 8000.0 * exp2d(-0.55 * step);  // about 5.5 kHz .. 550 Hz
  return static_cast<float>(1.0 - exp2d(-2 * 3.14159265358979 * hz / rate / 0.69314718055994530942));
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

float triangle(float p) {
  if (p < 0.25f) return 4 * p;
  if (p < 0.75f) return 2 - 4 * p;
  return 4 * p - 4;
}

}  // namespace

ReverbParams reverbMacro(int macro) {
  // Room 1..3, Hall 1..2, Plate, Delay, Panning delay.
  static const ReverbParams MACROS[8] = {
      {0, 3, 64, 80, 0, 0}, {1, 4, 64, 56, 0, 0}, {2, 0, 64, 64, 0, 0},
      {3, 4, 64, 72, 0, 0}, {4, 0, 64, 64, 0, 0}, {5, 0, 64, 88, 0, 0},
      {6, 0, 64, 32, 40, 0}, {7, 0, 64, 64, 32, 0},
  };
  return MACROS[clampi(macro, 0, 7)];
}

ChorusParams chorusMacro(int macro) {
  // Chorus 1..4, feedback chorus, flanger, short delay, short delay (FB).
  static const ChorusParams MACROS[8] = {
      {0, 64, 0, 112, 3, 5, 0},   {0, 64, 5, 80, 9, 19, 0},   {0, 64, 8, 80, 3, 19, 0},
      {0, 64, 16, 64, 9, 16, 0},  {0, 64, 64, 127, 2, 24, 0}, {0, 64, 112, 127, 1, 5, 0},
      {0, 64, 0, 127, 0, 127, 0}, {0, 64, 80, 127, 0, 127, 0},
  };
  return MACROS[clampi(macro, 0, 7)];
}

Reverb::Reverb(float sampleRate) : rate_(sampleRate) {
  pre_.assign(static_cast<size_t>(sampleRate * 0.2f) + 2, 0.0f);
  for (auto& l : line_) l.assign(static_cast<size_t>(sampleRate * 0.16f) + 2, 0.0f);
  for (auto& e : echo_) e.assign(static_cast<size_t>(sampleRate * 0.6f) + 2, 0.0f);
  set(ReverbParams{});
}

void Reverb::clear() {
  for (float& v : pre_) v = 0;
  for (auto& l : line_)
    for (float& v : l) v = 0;
  for (auto& e : echo_)
    for (float& v : e) v = 0;
  for (float& d : damp_) d = 0;
  preState_ = 0;
}

void Reverb::set(const ReverbParams& p) {
  params_ = p;
  int character = clampi(p.character, 0, 7);
  // At level 64 the hall sits under a dense arrangement instead of
  // washing it out; fonts send a lot to it.
  level_ = clampi(p.level, 0, 127) / 127.0f * 2.4f;
  preCoef_ = preLpfCoefficient(clampi(p.preLpf, 0, 7), rate_);
  preDelay_ = static_cast<uint32_t>(clampi(p.preDelay, 0, 127) / 127.0f * 0.1f * rate_);
  fdn_ = character <= 5;
  pingPong_ = character == 7;
  if (fdn_) {
    // Mutually prime delay lengths (ms) for the largest room, scaled down
    // for smaller characters; decay time from the time parameter.
    static const float BASE_MS[LINES] = {31.7f, 37.1f, 41.9f, 45.3f, 53.9f, 61.3f, 67.7f, 79.1f};
    static const float SIZE[6] = {0.45f, 0.6f, 0.75f, 1.0f, 1.2f, 0.7f};
    static const float T60[6] = {0.8f, 1.0f, 1.3f, 1.8f, 2.2f, 1.6f};
    static const float DAMP[6] = {0.35f, 0.3f, 0.3f, 0.25f, 0.2f, 0.45f};
    float t60 = T60[character] * static_cast<float>(exp2d((clampi(p.time, 0, 127) - 64) / 32.0));
    for (int i = 0; i < LINES; ++i) {
      uint32_t len = static_cast<uint32_t>(BASE_MS[i] * SIZE[character] * 0.001f * rate_);
      if (len < 8) len = 8;
      if (len >= line_[i].size()) len = static_cast<uint32_t>(line_[i].size() - 1);
      lineLen_[i] = len;
      if (linePos_[i] >= len) linePos_[i] = 0;
      lineGain_[i] = static_cast<float>(exp2d(-3.0 * LOG2_10 * len / (t60 * rate_)));
    }
    dampCoef_ = 1.0f - DAMP[character];
  } else {
    float seconds = 0.005f + clampi(p.time, 0, 127) / 127.0f * 0.5f;
    echoLen_ = static_cast<uint32_t>(seconds * rate_);
    if (echoLen_ < 1) echoLen_ = 1;
    if (echoLen_ >= echo_[0].size()) echoLen_ = static_cast<uint32_t>(echo_[0].size() - 1);
    if (echoPos_ >= echoLen_) echoPos_ = 0;
    echoFeedback_ = clampi(p.delayFeedback, 0, 127) / 127.0f * 0.9f;
  }
}

void Reverb::process(const float* in, int n, float* left, float* right) {
  // State in locals for the loop: the output buffers could alias members
  // as far as the compiler knows, which would force reloads every sample.
  const uint32_t preSize = static_cast<uint32_t>(pre_.size());
  float* pre = pre_.data();
  uint32_t preWrite = preWrite_;
  const uint32_t preDelay = preDelay_;
  const float preCoef = preCoef_, level = level_;
  float preState = preState_;
  auto preDelayed = [&](float v) {
    preState += preCoef * (v - preState);
    pre[preWrite] = preState;
    uint32_t readAt = preWrite >= preDelay ? preWrite - preDelay : preWrite + preSize - preDelay;
    float x = pre[readAt];
    if (++preWrite == preSize) preWrite = 0;
    if (std::fabs(preState) < 1e-20f) preState = 0;
    return x;
  };
  if (fdn_) {
    float* line[LINES];
    uint32_t pos[LINES], len[LINES];
    float gain[LINES], damp[LINES];
    for (int k = 0; k < LINES; ++k) {
      line[k] = line_[k].data(), pos[k] = linePos_[k], len[k] = lineLen_[k];
      gain[k] = lineGain_[k], damp[k] = damp_[k];
    }
    const float dampCoef = dampCoef_;
    for (int i = 0; i < n; ++i) {
      const float x = preDelayed(in[i]);
      float d[LINES];
      float sum = 0;
      for (int k = 0; k < LINES; ++k) {
        float o = line[k][pos[k]];
        damp[k] += dampCoef * (o - damp[k]);
        if (std::fabs(damp[k]) < 1e-20f) damp[k] = 0;
        d[k] = damp[k];
        sum += d[k];
      }
      // Householder feedback matrix: reflect about the all-ones vector.
      float s = sum * (2.0f / LINES);
      for (int k = 0; k < LINES; ++k) {
        line[k][pos[k]] = (d[k] - s) * gain[k] + x * 0.35f;
        if (++pos[k] >= len[k]) pos[k] = 0;
      }
      float l = (d[0] - d[1] + d[2] - d[3] + d[4] - d[5] + d[6] - d[7]) * 0.35f;
      float r = (d[0] + d[1] - d[2] - d[3] + d[4] + d[5] - d[6] - d[7]) * 0.35f;
      left[i] += l * level;
      right[i] += r * level;
    }
    for (int k = 0; k < LINES; ++k) linePos_[k] = pos[k], damp_[k] = damp[k];
  } else {
    for (int i = 0; i < n; ++i) {
      const float x = preDelayed(in[i]);
      float a = echo_[0][echoPos_], b = echo_[1][echoPos_];
      if (pingPong_) {
        echo_[0][echoPos_] = x + b * echoFeedback_;
        echo_[1][echoPos_] = a * echoFeedback_;
      } else {
        echo_[0][echoPos_] = x + a * echoFeedback_;
        echo_[1][echoPos_] = x + b * echoFeedback_;
      }
      if (std::fabs(echo_[0][echoPos_]) < 1e-20f) echo_[0][echoPos_] = 0;
      if (std::fabs(echo_[1][echoPos_]) < 1e-20f) echo_[1][echoPos_] = 0;
      if (++echoPos_ >= echoLen_) echoPos_ = 0;
      left[i] += a * level * 0.5f;
      right[i] += b * level * 0.5f;
    }
  }
  preWrite_ = preWrite;
  preState_ = preState;
}

Chorus::Chorus(float sampleRate) : rate_(sampleRate) {
  buf_.assign(static_cast<size_t>(sampleRate * 0.1f) + 4, 0.0f);
  set(ChorusParams{});
}

void Chorus::clear() {
  for (float& v : buf_) v = 0;
  preState_ = last_ = 0;
}

void Chorus::set(const ChorusParams& p) {
  preCoef_ = preLpfCoefficient(clampi(p.preLpf, 0, 7), rate_);
  // Fonts voice their pads and strings with full chorus sends and expect
  // the chorus to carry much of their level: at level 64 the wet signal is
  // about five times the send.
  level_ = clampi(p.level, 0, 127) / 127.0f * 10.0f;
  feedback_ = clampi(p.feedback, 0, 127) / 128.0f * 0.85f;
  // A sweep of several milliseconds moves the copy's phase against the dry
  // sound by whole periods of the notes, so the two add in power on any
  // note; a shallow sweep leaves a near-fixed comb that cancels some notes.
  float d = clampi(p.delay, 0, 127) / 127.0f;
  baseDelay_ = (0.5f + d * d * 30.0f) * 0.001f * rate_;
  depth_ = (clampi(p.depth, 0, 127) + 1) / 128.0f * 40.0f * 0.001f * rate_;
  float maxDelay = static_cast<float>(buf_.size()) - 4;
  if (baseDelay_ + depth_ > maxDelay) depth_ = maxDelay - baseDelay_;
  step_ = clampi(p.rate, 0, 127) * 0.122f / rate_;
  toReverb_ = clampi(p.sendToReverb, 0, 127) / 127.0f;
}

void Chorus::process(const float* in, int n, float* left, float* right, float* reverbIn) {
  const uint32_t size = static_cast<uint32_t>(buf_.size());
  auto tap = [&](float delay) {
    float at = static_cast<float>(write_) - delay;
    if (at < 0) at += static_cast<float>(size);
    uint32_t i0 = static_cast<uint32_t>(at);
    float f = at - static_cast<float>(i0);
    if (i0 >= size) i0 -= size;
    uint32_t i1 = i0 + 1 == size ? 0 : i0 + 1;
    return buf_[i0] + (buf_[i1] - buf_[i0]) * f;
  };
  for (int i = 0; i < n; ++i) {
    preState_ += preCoef_ * (in[i] - preState_);
    if (std::fabs(preState_) < 1e-20f) preState_ = 0;
    float w = preState_ + last_ * feedback_;
    if (std::fabs(w) < 1e-20f) w = 0;
    buf_[write_] = w;
    float p2 = phase_ + 0.5f;
    if (p2 >= 1) p2 -= 1;
    float l = tap(baseDelay_ + depth_ * 0.5f * (1 + triangle(phase_)) + 1);
    float r = tap(baseDelay_ + depth_ * 0.5f * (1 + triangle(p2)) + 1);
    last_ = 0.5f * (l + r);
    left[i] += l * level_;
    right[i] += r * level_;
    reverbIn[i] += last_ * level_ * toReverb_;
    if (++write_ == size) write_ = 0;
    phase_ += step_;
    if (phase_ >= 1) phase_ -= 1;
  }
}

}  // namespace zelvo::synth
