// Reverb and chorus that follow the GS venue settings (the reverb and
// chorus macros and their parameters). Both take a mono send and add a
// stereo result. Every buffer is sized at construction for the longest
// setting, so changing a parameter or processing never allocates.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvo::synth {

// GS reverb parameters (addresses 40 01 31..37, each 0..127 or 0..7).
struct ReverbParams {
  int character = 4;  // 0..5 rooms, halls, plate; 6 delay; 7 panning delay
  int preLpf = 0;     // 0..7
  int level = 64;
  int time = 64;
  int delayFeedback = 0;
  int preDelay = 0;
};

// GS chorus parameters (addresses 40 01 39..3F).
struct ChorusParams {
  int preLpf = 0;
  int level = 64;
  int feedback = 8;
  int delay = 80;
  int rate = 3;
  int depth = 19;
  int sendToReverb = 0;
};

// The parameters a reverb or chorus macro (0..7) stands for.
ReverbParams reverbMacro(int macro);
ChorusParams chorusMacro(int macro);

class Reverb {
 public:
  explicit Reverb(float sampleRate);
  void set(const ReverbParams& p);
  void clear();
  // Adds the response to in[0..n) into left and right.
  void process(const float* in, int n, float* left, float* right);

 private:
  static constexpr int LINES = 8;
  float rate_;
  ReverbParams params_;
  std::vector<float> pre_;
  uint32_t preWrite_ = 0, preDelay_ = 0;
  float preCoef_ = 1, preState_ = 0;
  std::vector<float> line_[LINES];
  uint32_t lineLen_[LINES] = {}, linePos_[LINES] = {};
  float lineGain_[LINES] = {}, damp_[LINES] = {};
  float dampCoef_ = 0.3f;
  // Delay characters.
  std::vector<float> echo_[2];
  uint32_t echoLen_ = 1, echoPos_ = 0;
  float echoFeedback_ = 0;
  float level_ = 0;
  bool fdn_ = true, pingPong_ = false;
};

class Chorus {
 public:
  explicit Chorus(float sampleRate);
  void set(const ChorusParams& p);
  void clear();
  // Adds the chorus of in[0..n) into left and right, and its send into
  // reverbIn.
  void process(const float* in, int n, float* left, float* right, float* reverbIn);

 private:
  float rate_;
  std::vector<float> buf_;
  uint32_t write_ = 0;
  float preCoef_ = 1, preState_ = 0;
  float baseDelay_ = 0, depth_ = 0;  // samples
  float phase_ = 0, step_ = 0;
  float feedback_ = 0, level_ = 0, toReverb_ = 0, last_ = 0;
};

}  // namespace zelvo::synth
