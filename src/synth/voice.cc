#include "synth/voice.h"

#include <cmath>
#include <cstring>

#include "synth/dsp_math.h"
#include "synth/modulators.h"
#include "synth/voice_kernels.h"
#include "synth/voice_kernels_body.h"

namespace zelvo::synth {

namespace {

// The quietest level a voice is kept sounding for: 96 dB under full scale,
// half the last bit of 16-bit output, which rounds to nothing.
constexpr float AUDIBLE = 1.5849e-5f;
// The chorus at its usual level makes about five times its send.
constexpr float CHORUS_GAIN = 5.0f;

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Generator ranges from the format; the sum of zone values and modulators
// is held inside them.
struct Range {
  int16_t lo, hi;
};
Range rangeOf(int g) {
  switch (g) {
    case GEN_MOD_LFO_TO_PITCH:
    case GEN_VIB_LFO_TO_PITCH:
    case GEN_MOD_ENV_TO_PITCH:
    case GEN_MOD_LFO_TO_FILTER_FC:
    case GEN_MOD_ENV_TO_FILTER_FC: return {-12000, 12000};
    case GEN_INITIAL_FILTER_FC: return {1500, 13500};
    case GEN_INITIAL_FILTER_Q: return {0, 960};
    case GEN_MOD_LFO_TO_VOLUME: return {-960, 960};
    case GEN_CHORUS_EFFECTS_SEND:
    case GEN_REVERB_EFFECTS_SEND: return {0, 1000};
    case GEN_PAN: return {-500, 500};
    case GEN_DELAY_MOD_LFO:
    case GEN_DELAY_VIB_LFO:
    case GEN_DELAY_MOD_ENV:
    case GEN_HOLD_MOD_ENV:
    case GEN_DELAY_VOL_ENV:
    case GEN_HOLD_VOL_ENV: return {-12000, 5000};
    case GEN_FREQ_MOD_LFO:
    case GEN_FREQ_VIB_LFO: return {-16000, 4500};
    case GEN_ATTACK_MOD_ENV:
    case GEN_DECAY_MOD_ENV:
    case GEN_RELEASE_MOD_ENV:
    case GEN_ATTACK_VOL_ENV:
    case GEN_DECAY_VOL_ENV:
    case GEN_RELEASE_VOL_ENV: return {-12000, 8000};
    case GEN_SUSTAIN_MOD_ENV: return {0, 1000};
    case GEN_SUSTAIN_VOL_ENV:
    case GEN_INITIAL_ATTENUATION: return {0, 1440};
    case GEN_KEYNUM_TO_MOD_ENV_HOLD:
    case GEN_KEYNUM_TO_MOD_ENV_DECAY:
    case GEN_KEYNUM_TO_VOL_ENV_HOLD:
    case GEN_KEYNUM_TO_VOL_ENV_DECAY: return {-1200, 1200};
    case GEN_COARSE_TUNE: return {-120, 120};
    case GEN_FINE_TUNE: return {-99, 99};
    case GEN_SCALE_TUNING: return {0, 1200};
    default: return {-32768, 32767};
  }
}

uint32_t samplesFor(float timecents, float rate) {
  float s = timecentsToSeconds(timecents) * rate;
  if (s > 4.0e8f) s = 4.0e8f;
  return static_cast<uint32_t>(s + 0.5f);
}

// A GS time offset (-64..63) on top of the font's time: a factor of about
// ten each way, and for long settings a floor, so that a slow attack asked
// of an instrument with an instant one is still heard as slow.
float gsTime(float timecents, int offset) {
  float tc = timecents + offset * 60.0f;
  if (offset > 0) {
    float floorSeconds = (offset / 63.0f) * (offset / 63.0f);
    float floorTc = static_cast<float>(1200.0 * log2d(floorSeconds));
    if (tc < floorTc) tc = floorTc;
  }
  return tc;
}

}  // namespace

bool Voice::start(const Start& s, const ChannelState& ch) {
  const Zone& iz = *s.instrumentZone;
  const Zone& pz = *s.presetZone;
  if (iz.link < 0 || static_cast<size_t>(iz.link) >= s.font->samples.size()) return false;
  font_ = s.font;
  sample_ = &s.font->samples[iz.link];
  if (sample_->end <= sample_->start) return false;

  for (int g = 0; g < GEN_COUNT; ++g) {
    int32_t v = iz.has(g) ? iz.gens[g] : generatorDefault(g);
    if (presetMayAdd(g) && pz.has(g)) v += pz.gens[g];
    base_[g] = v;
  }
  // Modulators: the defaults, replaced or extended by the instrument's,
  // then the preset's added on top.
  modCount_ = 0;
  for (const Modulator& m : defaultModulators()) mods_[modCount_++] = m;
  for (const Modulator& m : iz.mods) {
    bool replaced = false;
    for (int i = 0; i < modCount_; ++i)
      if (mods_[i].sameKind(m)) {
        mods_[i] = m;
        replaced = true;
      }
    if (!replaced && modCount_ < MAX_MODULATORS) mods_[modCount_++] = m;
  }
  for (const Modulator& m : pz.mods)
    if (modCount_ < MAX_MODULATORS) mods_[modCount_++] = m;

  channel_ = s.channel;
  key_ = s.key;
  velocity_ = s.velocity;
  serial_ = s.serial;
  outputRate_ = s.outputRate;
  openCents_ = static_cast<float>(1200.0 * log2d(0.4 * outputRate_ / 8.17579891564));
  modKey_ = base_[GEN_KEYNUM] >= 0 && base_[GEN_KEYNUM] <= 127 ? base_[GEN_KEYNUM] : key_;
  modVelocity_ = base_[GEN_VELOCITY] >= 0 && base_[GEN_VELOCITY] <= 127 ? base_[GEN_VELOCITY] : velocity_;
  exclusiveClass_ = base_[GEN_EXCLUSIVE_CLASS];
  cutBy_ = iz.offBy >= 0 ? iz.offBy : exclusiveClass_;
  loopMode_ = base_[GEN_SAMPLE_MODES] & 7;
  if (loopMode_ == LOOP_UNUSED || loopMode_ > LOOP_ONE_SHOT) loopMode_ = LOOP_NONE;

  // Addresses are fixed at note-on.
  const int64_t pool = static_cast<int64_t>(font_->pcm.size());
  auto addr = [&](int64_t base, int fine, int coarse) {
    int64_t v = base + base_[fine] + 32768LL * base_[coarse];
    return v < 0 ? 0 : (v > pool ? pool : v);
  };
  int64_t st = addr(sample_->start, GEN_START_ADDRS_OFFSET, GEN_START_ADDRS_COARSE_OFFSET);
  int64_t en = addr(sample_->end, GEN_END_ADDRS_OFFSET, GEN_END_ADDRS_COARSE_OFFSET);
  if (en <= st) return false;
  int64_t ls = addr(sample_->loopStart, GEN_STARTLOOP_ADDRS_OFFSET, GEN_STARTLOOP_ADDRS_COARSE_OFFSET);
  int64_t le = addr(sample_->loopEnd, GEN_ENDLOOP_ADDRS_OFFSET, GEN_ENDLOOP_ADDRS_COARSE_OFFSET);
  ls = ls < st ? st : (ls > en ? en : ls);
  le = le < ls ? ls : (le > en ? en : le);
  start_ = static_cast<uint32_t>(st);
  end_ = static_cast<uint32_t>(en);
  loopStart_ = static_cast<uint32_t>(ls);
  loopEnd_ = static_cast<uint32_t>(le);
  if (loopEnd_ - loopStart_ < 2 && (loopMode_ == LOOP_CONTINUOUS || loopMode_ == LOOP_UNTIL_RELEASE))
    loopMode_ = LOOP_NONE;
  pos_ = static_cast<uint64_t>(start_) << 32;
  // The samples around the loop's end as a looping voice reads them, the
  // loop's start following its end.
  if (loopEnd_ - loopStart_ >= SEAM / 2 + 4) {
    const uint32_t len = loopEnd_ - loopStart_;
    for (uint32_t k = 0; k < SEAM; ++k) {
      uint32_t j = loopEnd_ - SEAM / 2 + k;
      seam_[k] = font_->pcm[j >= loopEnd_ ? j - len : j];
    }
  }

  active_ = true;
  released_ = false;
  held_ = false;
  wrapped_ = false;
  vol_ = Envelope{};
  mod_ = Envelope{};
  modLfo_ = Lfo{};
  vibLfo_ = Lfo{};
  lfoStarted_ = false;
  ctrlLeft_ = 0;
  gain_ = gainStep_ = lastGain_ = 0;
  lastCb_ = NOT_A_LEVEL;
  lastFc_ = lastQ_ = -1;
  lastCents_ = 1e9f;
  clearFilterHistory();
  pedalDamping_ = pedalAtt_ = 0;
  killed_ = false;
  sostenuto_ = false;
  soft_ = ch.cc[67] >= 64;
  update(ch);
  return true;
}

void Voice::update(const ChannelState& ch) {
  for (int g = 0; g < GEN_COUNT; ++g) gen_[g] = static_cast<float>(base_[g]);
  // Zone values are held in range before modulation, fine tune included,
  // so the pitch wheel (which lands on the fine tune) is not cut off.
  for (int g = 0; g < GEN_COUNT; ++g) {
    Range r = rangeOf(g);
    gen_[g] = clampf(gen_[g], r.lo, r.hi);
  }
  for (int i = 0; i < modCount_; ++i) {
    const Modulator& m = mods_[i];
    gen_[m.destination] += modulatorValue(m, ch, modKey_, modVelocity_);
  }
  // GS parameters move the sound relative to the font's own.
  auto off = [&](GsParam p) { return static_cast<int>(ch.gs[p]) - 64; };
  gen_[GEN_ATTACK_VOL_ENV] = gsTime(gen_[GEN_ATTACK_VOL_ENV], off(GS_ATTACK));
  gen_[GEN_DECAY_VOL_ENV] = gsTime(gen_[GEN_DECAY_VOL_ENV], off(GS_DECAY));
  gen_[GEN_RELEASE_VOL_ENV] = gsTime(gen_[GEN_RELEASE_VOL_ENV], off(GS_RELEASE));
  gen_[GEN_FREQ_VIB_LFO] += off(GS_VIBRATO_RATE) * 30.0f;
  float depth = gen_[GEN_VIB_LFO_TO_PITCH] + off(GS_VIBRATO_DEPTH) * 1.5f;
  if (gen_[GEN_VIB_LFO_TO_PITCH] >= 0 && depth < 0) depth = 0;
  gen_[GEN_VIB_LFO_TO_PITCH] = depth;
  gen_[GEN_DELAY_VIB_LFO] = gsTime(gen_[GEN_DELAY_VIB_LFO], off(GS_VIBRATO_DELAY));
  // Closing the filter reaches further down than opening it reaches up,
  // since most fonts start near fully open.
  gen_[GEN_INITIAL_FILTER_FC] += off(GS_CUTOFF) * (off(GS_CUTOFF) < 0 ? 90.0f : 60.0f);
  gen_[GEN_INITIAL_FILTER_Q] += off(GS_RESONANCE) * 3.0f;
  for (int g = 0; g < GEN_COUNT; ++g) {
    if (g == GEN_FINE_TUNE) continue;
    Range r = rangeOf(g);
    gen_[g] = clampf(gen_[g], r.lo, r.hi);
  }

  if (soft_) {
    // The soft pedal, as on a piano: a little quieter and duller, for the
    // notes struck while it is down.
    gen_[GEN_INITIAL_ATTENUATION] += 40.0f;
    gen_[GEN_INITIAL_FILTER_FC] = clampf(gen_[GEN_INITIAL_FILTER_FC] - 600.0f, 1500, 13500);
  }
  float channelTune = ch.fineTuneCents + 100.0f * ch.coarseTuneSemitones;
  if (ch.drum) {
    // GS settings of this drum instrument, relative to the font's own.
    int k = key_ & 0x7F;
    channelTune += 100.0f * (ch.drumPitch[k] - 64);
    float level = ch.drumLevel[k] / 127.0f;
    gen_[GEN_INITIAL_ATTENUATION] += level > 0 ? static_cast<float>(-400.0 * log10d(level)) : 1440.0f;
    gen_[GEN_PAN] = clampf(gen_[GEN_PAN] + (ch.drumPan[k] - 64) * (500.0f / 63.0f), -500, 500);
    gen_[GEN_REVERB_EFFECTS_SEND] *= ch.drumReverb[k] / 127.0f;
    gen_[GEN_CHORUS_EFFECTS_SEND] *= ch.drumChorus[k] / 127.0f;
  }
  computeParameters();
  pitchCents_ += channelTune;
}

void Voice::computeParameters() {
  const float* g = gen_;
  int root = base_[GEN_OVERRIDING_ROOT_KEY] >= 0 && base_[GEN_OVERRIDING_ROOT_KEY] <= 127
                 ? base_[GEN_OVERRIDING_ROOT_KEY]
                 : sample_->originalPitch;
  pitchCents_ = g[GEN_SCALE_TUNING] * (modKey_ - root) + 100.0f * g[GEN_COARSE_TUNE] +
                g[GEN_FINE_TUNE] + sample_->pitchCorrection;
  rateRatio_ = static_cast<float>(sample_->sampleRate) / outputRate_;
  modLfoToPitch_ = g[GEN_MOD_LFO_TO_PITCH];
  vibLfoToPitch_ = g[GEN_VIB_LFO_TO_PITCH];
  modEnvToPitch_ = g[GEN_MOD_ENV_TO_PITCH];

  fcCents_ = g[GEN_INITIAL_FILTER_FC];
  modLfoToFc_ = g[GEN_MOD_LFO_TO_FILTER_FC];
  modEnvToFc_ = g[GEN_MOD_ENV_TO_FILTER_FC];
  float qDb = g[GEN_INITIAL_FILTER_Q] / 10.0f;
  // Resonance peak in dB over DC: Q = 10^(dB/20), never below Butterworth.
  filterQ_ = qDb > 0 ? static_cast<float>(exp2d(qDb / 20.0 * 3.32192809488736234787)) : 0.0f;
  if (filterQ_ < 0.7071f) filterQ_ = 0.7071f;
  bool wasOn = filterOn_;
  // Above about 0.4 of the output rate an unresonant filter changes
  // nothing audible; skipping it saves the most expensive part of a voice.
  filterOn_ = !(fcCents_ >= openCents_ && qDb <= 0 && modLfoToFc_ == 0 && modEnvToFc_ == 0);
  if (filterOn_ && !wasOn) {
    clearFilterHistory();
    lastFc_ = -1;
  }

  // The resonance peak stands qDb over the pass band, and the pass band
  // drops by half of it: a resonant voice keeps about the level of a plain
  // one instead of adding the peak on top.
  attenuation_ = g[GEN_INITIAL_ATTENUATION] + (qDb > 0 ? g[GEN_INITIAL_FILTER_Q] * 0.5f : 0.0f);
  modLfoToVolume_ = g[GEN_MOD_LFO_TO_VOLUME];
  float pan = (g[GEN_PAN] + 500.0f) / 1000.0f * 0.25f;  // 0..quarter turn
  panLeft_ = sinTurns(pan + 0.25f);
  panRight_ = sinTurns(pan);
  reverbSend_ = g[GEN_REVERB_EFFECTS_SEND] / 1000.0f;
  chorusSend_ = g[GEN_CHORUS_EFFECTS_SEND] / 1000.0f;

  const float rate = outputRate_;
  float keyOffset = static_cast<float>(60 - modKey_);
  vol_.delay = samplesFor(g[GEN_DELAY_VOL_ENV], rate);
  vol_.attack = samplesFor(g[GEN_ATTACK_VOL_ENV], rate);
  vol_.holdTime = samplesFor(g[GEN_HOLD_VOL_ENV] + g[GEN_KEYNUM_TO_VOL_ENV_HOLD] * keyOffset, rate);
  vol_.decay = samplesFor(g[GEN_DECAY_VOL_ENV] + g[GEN_KEYNUM_TO_VOL_ENV_DECAY] * keyOffset, rate);
  vol_.sustain = g[GEN_SUSTAIN_VOL_ENV];
  vol_.release = killed_ ? static_cast<uint32_t>(rate * 0.004f) + 1
                        : samplesFor(g[GEN_RELEASE_VOL_ENV], rate);
  if (vol_.decay < 1) vol_.decay = 1;
  if (vol_.release < 1) vol_.release = 1;
  mod_.delay = samplesFor(g[GEN_DELAY_MOD_ENV], rate);
  mod_.attack = samplesFor(g[GEN_ATTACK_MOD_ENV], rate);
  mod_.holdTime = samplesFor(g[GEN_HOLD_MOD_ENV] + g[GEN_KEYNUM_TO_MOD_ENV_HOLD] * keyOffset, rate);
  mod_.decay = samplesFor(g[GEN_DECAY_MOD_ENV] + g[GEN_KEYNUM_TO_MOD_ENV_DECAY] * keyOffset, rate);
  mod_.sustain = 1.0f - g[GEN_SUSTAIN_MOD_ENV] / 1000.0f;
  mod_.release = samplesFor(g[GEN_RELEASE_MOD_ENV], rate);
  if (mod_.decay < 1) mod_.decay = 1;
  if (mod_.release < 1) mod_.release = 1;

  // The LFO delays count down from the note's start; a controller moving
  // later changes the rates but does not start the delays over.
  if (!lfoStarted_) {
    modLfo_.delay = samplesFor(g[GEN_DELAY_MOD_LFO], rate);
    vibLfo_.delay = samplesFor(g[GEN_DELAY_VIB_LFO], rate);
    lfoStarted_ = true;
  }
  modLfo_.step = absCentsToHz(g[GEN_FREQ_MOD_LFO]) / rate;
  vibLfo_.step = absCentsToHz(g[GEN_FREQ_VIB_LFO]) / rate;
}

void Voice::release() {
  if (!active_ || (released_ && !held_)) return;
  if (loopMode_ == LOOP_ONE_SHOT) {
    released_ = true;
    held_ = false;
    return;
  }
  released_ = true;
  held_ = false;
  if (vol_.stage != DONE) {
    if (vol_.stage < DECAY) vol_.att = 0;
    vol_.att += pedalAtt_;
    pedalAtt_ = 0;
    vol_.stage = RELEASE;
    vol_.pos = 0;
  }
  if (mod_.stage != DONE) {
    if (mod_.stage == DELAY) mod_.amp = 0;
    mod_.stage = RELEASE;
    mod_.pos = 0;
  }
}

void Voice::pedal(int value) {
  if (!held_ || released_) return;
  if (value <= 0) {
    release();
    return;
  }
  // A half-raised pedal lets held notes die away, more slowly the deeper
  // it is pressed.
  pedalDamping_ = (127 - value) / 127.0f * 960.0f / static_cast<float>(vol_.release);
}

void Voice::kill() {
  if (!active_) return;
  release();
  killed_ = true;
  vol_.release = static_cast<uint32_t>(outputRate_ * 0.004f) + 1;
  loopMode_ = loopMode_ == LOOP_ONE_SHOT ? LOOP_NONE : loopMode_;
  if (vol_.stage != RELEASE && vol_.stage != DONE) {
    vol_.stage = RELEASE;
    vol_.pos = 0;
  }
  exclusiveClass_ = 0;
  cutBy_ = 0;
}

// The stages both envelopes share: they last a number of samples and do not
// depend on the envelope's units.
void Voice::advanceTimedStage(Envelope& e, uint32_t& n) {
  const uint32_t length = e.stage == DELAY ? e.delay : e.stage == ATTACK ? e.attack : e.holdTime;
  uint32_t take = length - e.pos < n ? length - e.pos : n;
  e.pos += take;
  n -= take;
  if (e.stage == ATTACK) e.amp = e.attack ? static_cast<float>(e.pos) / static_cast<float>(e.attack) : 1.0f;
  if (e.pos < length) return;
  e.pos = 0;
  if (e.stage == DELAY) {
    e.stage = ATTACK;
  } else if (e.stage == ATTACK) {
    e.stage = HOLD, e.amp = 1, e.att = 0;
  } else {
    e.stage = DECAY;
  }
}

void Voice::advanceVolume(uint32_t n) {
  Envelope& e = vol_;
  while (n > 0 && e.stage != DONE) {
    switch (e.stage) {
      case DELAY:
      case ATTACK:
      case HOLD: advanceTimedStage(e, n); break;
      case DECAY: {
        float rate = 960.0f / static_cast<float>(e.decay);
        float need = (e.sustain - e.att) / rate;
        if (need <= static_cast<float>(n)) {
          n -= need > 0 ? static_cast<uint32_t>(need) : 0;
          e.att = e.sustain;
          e.stage = SUSTAIN;
        } else {
          e.att += rate * static_cast<float>(n);
          n = 0;
        }
        if (e.att >= 960) e.stage = DONE;
        break;
      }
      case SUSTAIN:
        if (held_ && pedalDamping_ > 0) {
          pedalAtt_ += pedalDamping_ * static_cast<float>(n);
          if (e.att + pedalAtt_ >= 960) e.stage = DONE;
        }
        if (e.att >= 960) e.stage = DONE;
        n = 0;
        break;
      case RELEASE: {
        e.att += 960.0f / static_cast<float>(e.release) * static_cast<float>(n);
        n = 0;
        if (e.att >= 960) e.stage = DONE;
        break;
      }
      case DONE: break;
    }
  }
}

void Voice::advanceModulation(uint32_t n) {
  Envelope& e = mod_;
  while (n > 0 && e.stage != DONE) {
    switch (e.stage) {
      case DELAY:
      case ATTACK:
      case HOLD:
        advanceTimedStage(e, n);
        // The attack rises on the convex curve: most of the sweep early,
        // so a slow filter or pitch sweep is heard opening.
        if (e.stage == ATTACK) e.amp = convexCurve(e.amp);
        break;
      case DECAY: {
        float v = e.amp - static_cast<float>(n) / static_cast<float>(e.decay);
        if (v <= e.sustain) v = e.sustain, e.stage = SUSTAIN;
        e.amp = v;
        n = 0;
        break;
      }
      case SUSTAIN: n = 0; break;
      case RELEASE: {
        e.amp -= static_cast<float>(n) / static_cast<float>(e.release);
        if (e.amp <= 0) e.amp = 0, e.stage = DONE;
        n = 0;
        break;
      }
      case DONE: break;
    }
  }
}

float Voice::volumeGain() const {
  switch (vol_.stage) {
    case DELAY: return 0;
    case ATTACK: return vol_.amp;
    case HOLD: return 1;
    case DONE: return 0;
    default: return vol_.amp * centibelsToGain(vol_.att + pedalAtt_);
  }
}

float Voice::lfoValue(const Lfo& l) {
  // The triangle's three pieces, chosen without a branch: the phases of
  // many voices are as good as random.
  const float p = l.phase;
  const float rising = 4 * p, falling = 2 - 4 * p, last = 4 * p - 4;
  const float v = p < 0.25f ? rising : (p < 0.75f ? falling : last);
  return l.delay > 0 ? 0.0f : v;
}

void Voice::advanceLfo(Lfo& l, uint32_t n) {
  if (l.delay >= n) {
    l.delay -= n;
    return;
  }
  n -= l.delay;
  l.delay = 0;
  l.phase += l.step * static_cast<float>(n);
  if (l.phase >= 1) l.phase -= std::floor(l.phase);
}

void Voice::setFilter(float fcCents) {
  if (fcCents == lastFc_ && filterQ_ == lastQ_) return;
  lastFc_ = fcCents;
  lastQ_ = filterQ_;
  filterFresh_ = true;
  float hz = absCentsToHz(fcCents);
  float maxHz = outputRate_ * 0.45f;
  hz = clampf(hz, 5.0f, maxHz);
  float w = hz / outputRate_;
  float sn = sinTurns(w), cs = sinTurns(w + 0.25f);
  float alpha = sn / (2 * filterQ_);
  float a0 = 1 + alpha;
  FilterCoefficients& c = filter_;
  c.b0 = (1 - cs) * 0.5f / a0;
  c.b1 = (1 - cs) / a0;
  c.b2 = c.b0;
  c.a1 = -2 * cs / a0;
  c.a2 = (1 - alpha) / a0;
  fillLookAheadForm(c);
}

void Voice::clearFilterHistory() {
  for (float& v : fx_) v = 0;
  for (float& v : fy_) v = 0;
}

// Most ticks convert the same attenuation as the last one (a sustained
// note; the release's two looks at one level).
float Voice::gainOf(float cB) {
  if (cB != lastCb_) {
    lastCb_ = cB;
    lastCbGain_ = centibelsToGain(cB);
  }
  return lastCbGain_;
}

bool Voice::controlTick() {
  if (vol_.stage == DONE && lastGain_ == 0) return false;
  float modEnv = mod_.amp;
  float modLfo = lfoValue(modLfo_), vibLfo = lfoValue(vibLfo_);
  advanceVolume(CONTROL_FRAMES);
  advanceModulation(CONTROL_FRAMES);
  advanceLfo(modLfo_, CONTROL_FRAMES);
  advanceLfo(vibLfo_, CONTROL_FRAMES);

  // The envelope as an amplitude and centibels, which add to the voice's
  // own attenuation before one conversion.
  float envelope = 0, envelopeCb = 0;
  switch (vol_.stage) {
    case DELAY:
    case DONE: break;
    case ATTACK: envelope = vol_.amp; break;
    case HOLD: envelope = 1; break;
    default: envelope = vol_.amp, envelopeCb = vol_.att + pedalAtt_;
  }
  // A released voice whose sound, even at the top of its tremolo and with
  // all that the effects can make of its sends, has fallen that far can
  // only come back as noise: it ends here instead of sounding on unheard
  // to the envelope's end. Release tails are much of a busy score's work.
  if (vol_.stage == RELEASE &&
      envelope * gainOf(envelopeCb + attenuation_ - std::fabs(modLfoToVolume_)) *
              (1.0f + reverbSend_ + CHORUS_GAIN * chorusSend_) <
          AUDIBLE) {
    vol_.stage = DONE;
  }
  // A positive LFO excursion makes the sound louder.
  float target = vol_.stage == DONE
                     ? 0.0f
                     : envelope * gainOf(envelopeCb + attenuation_ - modLfo * modLfoToVolume_);
  gain_ = lastGain_;
  gainStep_ = (target - gain_) / CONTROL_FRAMES;
  lastGain_ = target;

  float cents = pitchCents_ + modLfo * modLfoToPitch_ + vibLfo * vibLfoToPitch_ + modEnv * modEnvToPitch_;
  cents = clampf(cents, -12000, 12000);
  if (cents != lastCents_) {  // most voices hold their pitch
    lastCents_ = cents;
    double ratio = static_cast<double>(centsToRatio(cents)) * rateRatio_;
    inc_ = static_cast<uint64_t>(ratio * 4294967296.0);
  }

  filterFresh_ = false;
  if (filterOn_) {
    setFilter(fcCents_ + modLfo * modLfoToFc_ + modEnv * modEnvToFc_);
    // The filter runs on raw sample values (full scale 32768 or 8388608):
    // a tail this small is silence, and left alone would turn denormal.
    bool tiny = true;
    for (float y : fy_) tiny = tiny && std::fabs(y) < 1e-10f;
    if (tiny)
      for (float& y : fy_) y = 0;
  }
  return true;
}

// True when n samples from the position lie clear of the loop's and the
// sample's ends: interpolate would make them in one run.
bool Voice::clearRun(int n) const {
  const bool looping = loopMode_ == LOOP_CONTINUOUS || (loopMode_ == LOOP_UNTIL_RELEASE && !released_);
  const uint32_t limit = looping ? loopEnd_ : end_;
  const uint32_t idx = static_cast<uint32_t>(pos_ >> 32);
  if (!(idx > start_ && idx + 2 < limit)) return false;
  const uint64_t room = (static_cast<uint64_t>(limit - 2) << 32) - pos_;
  return static_cast<uint64_t>(n - 1) * inc_ < room;
}

// The voice's own samples, before filter and gain: raw sample values
// interpolated at the playback position. Returns how many it made (fewer
// than n when a sample without a loop ends).
template <bool LOW_BYTES>
int Voice::interpolate(int n, float* v, const VoiceKernels& kernels) {
  const int16_t* pcm = font_->pcm.data();
  const uint8_t* low = LOW_BYTES ? font_->pcmLow.data() : nullptr;
  const bool looping = loopMode_ == LOOP_CONTINUOUS || (loopMode_ == LOOP_UNTIL_RELEASE && !released_);
  const uint32_t limit = looping ? loopEnd_ : end_;
  const uint32_t start = start_, end = end_, loopStart = loopStart_, loopEnd = loopEnd_;
  const uint32_t loopLen = loopEnd - loopStart;
  auto raw = [&](uint32_t i) -> int32_t {
    if constexpr (LOW_BYTES) return pcm[i] * 256 + low[i];
    else return pcm[i];
  };
  uint64_t pos = pos_;
  const uint64_t inc = inc_;
  int i = 0;
  while (i < n) {
    uint32_t idx = static_cast<uint32_t>(pos >> 32);
    if (idx > start && idx + 2 < limit) {
      // A run of samples whose four points all lie inside: no checks. The
      // position only grows, so the run ends where idx + 2 reaches limit.
      // Mostly the whole block fits, which a multiply shows without the
      // division (the step is under 2^47, the block under 2^7 samples).
      const uint64_t room = (static_cast<uint64_t>(limit - 2) << 32) - pos;
      int m = n;
      if (static_cast<uint64_t>(n - i - 1) * inc >= room) {
        uint64_t fits = inc ? (room - 1) / inc + 1 : static_cast<uint64_t>(n);
        m = n - i < static_cast<int64_t>(fits) ? n : i + static_cast<int>(fits);
      }
      const int count = m - i;
      float* w = v + i;
      if constexpr (LOW_BYTES) {
        // Gather the four points of each sample first; the arithmetic then
        // has no dependence from one sample to the next.
        const uint32_t lowStart = static_cast<uint32_t>(pos), lowInc = static_cast<uint32_t>(inc);
        int32_t pm1[CONTROL_FRAMES], p0[CONTROL_FRAMES], p1[CONTROL_FRAMES], p2[CONTROL_FRAMES];
        for (int k = 0; k < count; ++k) {
          uint32_t at = static_cast<uint32_t>(pos >> 32);
          pm1[k] = raw(at - 1), p0[k] = raw(at), p1[k] = raw(at + 1), p2[k] = raw(at + 2);
          pos += inc;
        }
        uint32_t f = lowStart;
        for (int k = 0; k < count; ++k) {
          w[k] = cubic(static_cast<float>(pm1[k]), static_cast<float>(p0[k]), static_cast<float>(p1[k]),
                       static_cast<float>(p2[k]), fractionOf(f));
          f += lowInc;
        }
      } else {
        kernels.cubic16(pcm, pos, inc, count, w);
        pos += static_cast<uint64_t>(count) * inc;
      }
      i = m;
      continue;
    }
    if constexpr (!LOW_BYTES) {
      if (looping && loopLen >= SEAM / 2 + 4 && idx < loopEnd && idx + 2 >= loopEnd) {
        // The last samples before the loop's end, whose points run on into
        // its start: from the seam, as many as come before the wrap.
        const uint64_t room = (static_cast<uint64_t>(loopEnd) << 32) - pos;
        const uint64_t fits = inc ? (room - 1) / inc + 1 : static_cast<uint64_t>(n - i);
        const int count = static_cast<int64_t>(fits) < n - i ? static_cast<int>(fits) : n - i;
        kernels.cubic16(seam_, pos - (static_cast<uint64_t>(loopEnd - SEAM / 2) << 32), inc, count, v + i);
        pos += static_cast<uint64_t>(count) * inc;
        i += count;
        continue;
      }
    }
    // Near the loop points or the ends: wrap or stop, then read with care.
    if (looping) {
      if (idx >= loopEnd) {
        uint32_t wrappedIdx = loopStart + (idx - loopStart) % loopLen;
        pos = (static_cast<uint64_t>(wrappedIdx) << 32) | (pos & 0xFFFFFFFFu);
        idx = wrappedIdx;
        wrapped_ = true;
      }
    } else if (idx >= end) {
      break;
    }
    // Points past the loop's end come from its start, points before its
    // start (once it has wrapped) from its end; the loop is at least two
    // samples long, so one step does it. Outside the sample there is
    // silence.
    float p[4];
    for (int k = 0; k < 4; ++k) {
      int64_t j = static_cast<int64_t>(idx) - 1 + k;
      if (looping) {
        if (j >= loopEnd) j -= loopLen;
        else if (wrapped_ && j < loopStart) j += loopLen;
      }
      p[k] = j < start || j >= end ? 0.0f : static_cast<float>(raw(static_cast<uint32_t>(j)));
    }
    v[i] = cubic(p[0], p[1], p[2], p[3], fractionOf(static_cast<uint32_t>(pos)));
    pos += inc;
    ++i;
  }
  pos_ = pos;
  return i;
}

// Filters x[8..8+n) into y[8..8+n); x[0..8) and y[0..8) take the eight
// samples of history before them. at is the first sample's place in its
// control block.
void Voice::filterBlock(float* x, float* y, int n, int at, const VoiceKernels& kernels) {
  for (int k = 0; k < 8; ++k) x[k] = fx_[k], y[k] = fy_[k];
  int plain = filterFresh_ && at < FILTER_PRIME ? FILTER_PRIME - at : 0;
  if (plain > n) plain = n;
  kernels.filter(filter_, x, y, n, plain);
  // Keep the last eight of each, the block's own samples taking the place
  // of the oldest ones.
  for (int k = 0; k < 8; ++k) fx_[k] = x[n + k], fy_[k] = y[n + k];
}

template <bool LOW_BYTES>
int Voice::process(int n, const MixBuffers& out, int offset) {
  const VoiceKernels& kernels = voiceKernels();
  const int at = CONTROL_FRAMES - ctrlLeft_;  // place in the control block
  // Samples are read as raw integers and the gain carries the scale: a
  // power of two, so the result is the same to the last bit as scaling
  // every sample. The gain of each sample is counted from the control
  // block's start, so it does not depend on where a call begins. A send of
  // zero would add nothing but zeros: most voices have a reverb send, few a
  // chorus one.
  constexpr float SCALE = LOW_BYTES ? 1.0f / 8388608.0f : 1.0f / 32768.0f;
  MixJob job{nullptr, n, at, gain_ * SCALE, gainStep_ * SCALE, panLeft_, panRight_, reverbSend_, chorusSend_,
             out.left + offset, out.right + offset,
             reverbSend_ != 0 ? out.reverb + offset : nullptr,
             chorusSend_ != 0 ? out.chorus + offset : nullptr};
  if constexpr (!LOW_BYTES) {
    // Mostly the whole block lies clear of the loop's and the sample's
    // ends; without the filter it then goes from the samples to the mix in
    // one pass.
    if (!filterOn_ && clearRun(n)) {
      kernels.cubicMix16(font_->pcm.data(), pos_, inc_, job);
      pos_ += static_cast<uint64_t>(n) * inc_;
      prefetchNext();
      return n;
    }
  }
  // Eight samples of room ahead of each block for the filter's history.
  float raw[8 + CONTROL_FRAMES], filtered[8 + CONTROL_FRAMES];
  const int made = interpolate<LOW_BYTES>(n, raw + 8, kernels);
  prefetchNext();
  float* y = raw + 8;
  if (filterOn_) {
    filterBlock(raw, filtered, made, at, kernels);
    y = filtered + 8;
  }
  job.samples = y;
  job.count = made;
  kernels.mix(job);
  return made;
}

// The next control block's samples, asked for now: by the time the voice
// comes round again, after every other sounding voice, they are in the
// cache instead of a miss away. Sample data is far larger than the cache
// and a busy score reads from a hundred places at once.
void Voice::prefetchNext() const {
  const uint32_t first = static_cast<uint32_t>(pos_ >> 32);
  uint64_t last = ((pos_ + static_cast<uint64_t>(CONTROL_FRAMES) * inc_) >> 32) + 3;
  if (last > end_) last = end_;
  if (first >= last) return;
  const char* from = reinterpret_cast<const char*>(font_->pcm.data() + first);
  const char* to = reinterpret_cast<const char*>(font_->pcm.data() + last);
  int lines = 0;
  for (const char* p = from; p < to && lines < 8; p += 64, ++lines) __builtin_prefetch(p);
}

bool Voice::render(int frames, const MixBuffers& out) {
  int done = 0;
  while (done < frames) {
    if (ctrlLeft_ == 0) {
      if (!controlTick()) {
        active_ = false;
        return false;
      }
      ctrlLeft_ = CONTROL_FRAMES;
    }
    int n = frames - done < ctrlLeft_ ? frames - done : ctrlLeft_;
    int made = font_->pcmLow.empty() ? process<false>(n, out, done) : process<true>(n, out, done);
    if (made < n) {
      active_ = false;
      return false;
    }
    done += n;
    ctrlLeft_ -= n;
  }
  return true;
}

}  // namespace zelvo::synth
