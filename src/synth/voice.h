// One sounding sample: the real-time part of the synthesizer. A voice is
// set up from one preset zone and one instrument zone at note-on and then
// renders itself into the mix buffers: 4-point cubic interpolation, the
// loop, a resonant low-pass filter, the volume and modulation envelopes,
// both LFOs, pan and the two effect sends.
//
// Envelopes, LFOs, pitch and filter run at a control rate of one update per
// CONTROL_FRAMES samples counted from the voice's own start, with the gain
// ramped linearly in between. Because the count is the voice's own, the
// output does not depend on how the caller splits rendering into blocks.
// Voices are preallocated; nothing here allocates.
#pragma once

#include <cstdint>

#include "synth/channel.h"
#include "synth/sound_font.h"
#include "synth/voice_kernels.h"

namespace zelvo::synth {

struct MixBuffers {
  float* left;
  float* right;
  float* reverb;
  float* chorus;
};

class Voice {
 public:
  // 1.3 ms at 48 kHz: finer than an ear follows an envelope or a vibrato,
  // and half the control work of 32.
  static constexpr int CONTROL_FRAMES = 64;
  static constexpr int MAX_MODULATORS = 64;

  struct Start {
    const SoundFont* font;
    const Zone* presetZone;
    const Zone* instrumentZone;
    int channel;
    int key;
    int velocity;
    uint64_t serial;  // note-on order, for stealing and exclusive classes
    float outputRate;
  };

  // Returns false (and stays idle) when the zone's sample is unusable.
  bool start(const Start& s, const ChannelState& ch);
  // Re-evaluates modulators and GS offsets after a controller change.
  void update(const ChannelState& ch);
  // Key released (not held by the pedal).
  void release();
  // Key released while the hold pedal (or sostenuto for this note) is down.
  void hold() { held_ = true; }
  // Caught by the sostenuto pedal: held past its key's release.
  void setSostenuto(bool on) { sostenuto_ = on; }
  bool sostenuto() const { return sostenuto_; }
  // The hold pedal moved: 0 releases held voices, values in between damp.
  void pedal(int value);
  // Ends the voice within a few milliseconds (exclusive class, all sound off).
  void kill();
  // Ends the voice at once (stealing, reset).
  void stop() { active_ = false; }

  // Adds up to frames samples into the buffers; returns false when the
  // voice has ended.
  bool render(int frames, const MixBuffers& out);

  // Asks for the state a render reads, so that it is in the cache when
  // this voice's turn comes.
  void prefetch() const {
    const char* from = reinterpret_cast<const char*>(this);
    const char* to = reinterpret_cast<const char*>(base_);
    for (const char* p = from; p < to; p += 64) __builtin_prefetch(p);
  }
  bool active() const { return active_; }
  bool released() const { return released_; }
  bool isHeld() const { return held_ && !released_; }
  bool fading() const { return killed_; }
  int channel() const { return channel_; }
  int key() const { return key_; }
  int exclusiveClass() const { return exclusiveClass_; }
  // New notes of this class cut this voice (0: none).
  int cutBy() const { return cutBy_; }
  uint64_t serial() const { return serial_; }
  // A rough current loudness for choosing a voice to steal.
  float loudness() const { return lastGain_; }

  // Exposed for tests: the effective generator value after modulators.
  float generator(int g) const { return gen_[g]; }

 private:
  enum Stage : uint8_t { DELAY, ATTACK, HOLD, DECAY, SUSTAIN, RELEASE, DONE };
  struct Envelope {
    Stage stage = DELAY;
    uint32_t pos = 0;  // samples into the stage
    uint32_t delay = 0, attack = 0, holdTime = 0, decay = 1, release = 1;
    float sustain = 0;  // volume: centibels; modulation: level 0..1
    float amp = 0;      // volume: attack amplitude; modulation: the value
    float att = 0;      // volume: centibels of attenuation after the attack
  };
  struct Lfo {
    uint32_t delay = 0;
    float phase = 0, step = 0;  // turns, turns per sample
  };

  void computeParameters();
  bool controlTick();
  static void advanceTimedStage(Envelope& e, uint32_t& n);
  void advanceVolume(uint32_t n);
  void advanceModulation(uint32_t n);
  float volumeGain() const;
  float gainOf(float cB);
  static float lfoValue(const Lfo& l);
  static void advanceLfo(Lfo& l, uint32_t n);
  template <bool LOW_BYTES>
  int process(int n, const MixBuffers& out, int offset);
  template <bool LOW_BYTES>
  int interpolate(int n, float* v, const VoiceKernels& kernels);
  void filterBlock(float* x, float* y, int n, int at, const VoiceKernels& kernels);
  void prefetchNext() const;
  bool clearRun(int n) const;
  void setFilter(float fcCents);
  void clearFilterHistory();

  bool active_ = false;
  bool released_ = false;
  bool held_ = false;
  bool wrapped_ = false;
  bool killed_ = false;
  bool sostenuto_ = false;
  bool soft_ = false;  // struck with the soft pedal down
  bool lfoStarted_ = false;
  int channel_ = 0, key_ = 0, velocity_ = 0;
  int modKey_ = 0, modVelocity_ = 0;
  int exclusiveClass_ = 0;
  int cutBy_ = 0;
  uint64_t serial_ = 0;
  float outputRate_ = 48000;
  float openCents_ = 13400;  // a cutoff this high counts as open

  const SoundFont* font_ = nullptr;
  const Sample* sample_ = nullptr;

  // Sample addresses (pool indices) and playback position (32.32 fixed).
  uint32_t start_ = 0, end_ = 0, loopStart_ = 0, loopEnd_ = 0;
  int loopMode_ = LOOP_NONE;
  uint64_t pos_ = 0, inc_ = 0;
  // The points around the loop's end, wrapped: the last samples before it
  // read from here instead of one by one with care.
  static constexpr uint32_t SEAM = 8;
  int16_t seam_[SEAM] = {};

  // Derived parameters.
  float pitchCents_ = 0, rateRatio_ = 1;
  float modLfoToPitch_ = 0, vibLfoToPitch_ = 0, modEnvToPitch_ = 0;
  float fcCents_ = 13500, filterQ_ = 0.7071f, modLfoToFc_ = 0, modEnvToFc_ = 0;
  bool filterOn_ = false;
  float attenuation_ = 0, modLfoToVolume_ = 0;
  float panLeft_ = 0.7071f, panRight_ = 0.7071f, reverbSend_ = 0, chorusSend_ = 0;
  float pedalDamping_ = 0;  // centibels per sample while held
  float pedalAtt_ = 0;

  Envelope vol_, mod_;
  Lfo modLfo_, vibLfo_;

  // Control block state. The gain of sample k of a block is gain_ + k *
  // gainStep_, counted from the block's start.
  int ctrlLeft_ = 0;
  float gain_ = 0, gainStep_ = 0, lastGain_ = 0;
  // centibelsToGain(lastCb_); a NaN equals nothing, so the first converts.
  static constexpr float NOT_A_LEVEL = __builtin_nanf("");
  float lastCb_ = NOT_A_LEVEL, lastCbGain_ = 0;
  float lastFc_ = -1, lastQ_ = -1, lastCents_ = 1e9f;
  // The filter: y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2],
  // also run in its look-ahead form y[n] = sum k[j] x[n-j] - f1 y[n-4] -
  // f2 y[n-8] (the denominator times its images, see setFilter) whose four
  // interleaved chains do not wait on each other. Right after the
  // coefficients change the plain form runs until the last seven outputs
  // agree with them.
  static constexpr int FILTER_PRIME = 6;
  FilterCoefficients filter_ = {1, 0, 0, 0, 0, {1}, 0, 0};
  bool filterFresh_ = false;
  float fx_[8] = {}, fy_[8] = {};  // histories, oldest first

  // Read at note-on and on controller changes only: kept after the state
  // every block reads, which then lies together in a few cache lines.
  int32_t base_[GEN_COUNT] = {};
  Modulator mods_[MAX_MODULATORS] = {};
  int modCount_ = 0;
  float gen_[GEN_COUNT] = {};
};

}  // namespace zelvo::synth
