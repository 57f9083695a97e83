/*
 * Turns a stream of MIDI bytes into stereo audio from SoundFont presets. sendMidi splits the bytes
 * into whole messages, and enqueue stores each one with a frame stamp in an event ring and a byte
 * ring; their head and tail counters are atomics with acquire/release ordering between the sending
 * side and the rendering side. renderFloat applies each due event through apply, which updates the
 * sixteen ChannelState entries and starts, holds, releases or cuts voices. It then renders only up
 * to the next event, so each change lands on its frame. renderBlock mixes the live voices, runs
 * chorus and reverb and applies a peak limiter, and render converts the result to 16-bit.
 */
#include "synth/synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "synth/effects.h"
#include "synth/sf2_loader.h"

namespace zelvo::synth {

SoundFontPtr loadSoundFont(std::span<const uint8_t> sf2Bytes, std::string* error) {
  // Only std::bad_alloc is caught, which turns running out of memory into a null result; error may
  // be null, and then no message is written.
  try {
    return loadSf2(sf2Bytes, error);
  } catch (const std::bad_alloc&) {
    if (error) *error = "memory is short for the SoundFont";
    return nullptr;
  }
}

// Mind the order: this takes preset then bank, and passes them to findPreset as bank then program.
bool fontHasPreset(const SoundFont& font, int preset, int bank) {
  return font.findPreset(bank, preset) != nullptr;
}

// Sample rates of 8000 or less become 8000, and polyphony is clamped to 1..4096. There are 64 more
// voice slots than the polyphony, so allocateVoice can let a stolen voice fade out in a spare slot
// while the new note takes another. At the largest clamp this gives 4160 slots, which still fits
// the uint16_t slot numbers kept in live_.
Synth::Synth(const SynthConfig& config)
    : rate_(config.sampleRate > 8000 ? config.sampleRate : 8000),
      gain_(config.gain),
      maxVoices_(std::clamp(config.maxVoices, 1, 4096)),
      voices_(static_cast<size_t>(maxVoices_ + 64)),
      channels_(new ChannelState[16]),
      reverb_(new Reverb(rate_)),
      chorus_(new Chorus(rate_)),
      events_(std::max<size_t>(config.eventCapacity, 16)),
      bytes_(std::max<size_t>(config.eventBytes, 16)),
      mix_(4 * BLOCK),
      scratch_(2 * BLOCK) {
  // live_ holds at most one entry per slot, so this reserve keeps noteOn's inserts within
  // capacity.
  live_.reserve(voices_.size());
  // The limiter gain moves back toward 1 by this fraction of the remaining gap each sample; at
  // 48000 Hz that is 1/3840.
  limiterRelease_ = 1.0f / (0.08f * rate_);
  // reset also performs the GS reset, so channels, effects and presets are ready before the first
  // render.
  reset();
}

Synth::~Synth() = default;

// The channel number is masked to 0..15, so a request for 17 reads channel 1.
const ChannelState& Synth::channel(int ch) const { return channels_[ch & 15]; }

// Voices that are fading after a kill are still active, so they are counted too.
int Synth::activeVoices() const {
  int n = 0;
  for (const Voice& v : voices_) n += v.active() ? 1 : 0;
  return n;
}

void Synth::reset() {
  for (Voice& v : voices_) v.stop();
  // Queued events are dropped unplayed: the event head jumps to the tail and the byte ring's head
  // to its tail.
  eventHead_.store(eventTail_.load());
  bytesHead_.store(bytesTail_);
  runningStatus_ = 0;
  gsReset();
  reverb_->clear();
  chorus_->clear();
  limiterGain_ = 1.0f;
}

void Synth::gsReset() {
  for (Voice& v : voices_) v.stop();
  for (int ch = 0; ch < 16; ++ch) {
    // Channel 9, the tenth, becomes the drum part and gets assign mode 1 while the others get 2;
    // noteOn treats these two alike, since it only tests for mode 0.
    channels_[ch].resetAll(ch == 9);
    assignMode_[ch] = ch == 9 ? 1 : 2;
  }
  masterVolume_ = 1.0f;
  // These go through gsParameter like received messages, so each effect macro fills in all of its
  // parameters.
  gsParameter(0x400130, 4);  // Hall 2
  gsParameter(0x400138, 2);  // Chorus 3
  // Presets are resolved last, after drum flags and banks have been reset.
  for (int ch = 0; ch < 16; ++ch) resolvePreset(ch);
}

void Synth::setFonts(std::vector<FontMapping> fonts) {
  for (Voice& v : voices_) v.stop();
  fonts_ = std::move(fonts);
  for (int ch = 0; ch < 16; ++ch) resolvePreset(ch);
}

// Mappings are tried in list order, the first that yields a preset wins, and font is written only
// on success. A mapping with no source and no destination preset maps a whole font. Bank 128
// passes through unchanged and other banks are moved down by destBank: with destBank 2, a request
// for bank 3 reads font bank 1, and a request for bank 1 is skipped. Any other mapping answers
// only its exact destination program, bank and LSB.
const Preset* Synth::lookup(int bank, int bankLsb, int program, const SoundFont** font) const {
  for (const FontMapping& m : fonts_) {
    if (!m.font) continue;
    const Preset* p = nullptr;
    if (m.sourcePreset < 0 && m.destPreset < 0) {
      if (bankLsb != m.destBankLsb) continue;
      int fontBank = bank == 128 ? 128 : bank - m.destBank;
      if (fontBank < 0) continue;
      p = m.font->findPreset(fontBank, program);
    } else {
      if (program != m.destPreset || bank != m.destBank || bankLsb != m.destBankLsb) continue;
      // Without a source preset, the font's first listed preset is used, and a font with no
      // presets lets the search go on. A negative sourceBank reads bank 0.
      if (m.sourcePreset < 0)
        p = m.font->presets.empty() ? nullptr : &m.font->presets.front();
      else
        p = m.font->findPreset(m.sourceBank < 0 ? 0 : m.sourceBank, m.sourcePreset);
    }
    if (p) {
      *font = m.font.get();
      return p;
    }
  }
  return nullptr;
}

void Synth::resolvePreset(int ch) {
  ChannelState& c = channels_[ch];
  const SoundFont* font = nullptr;
  const Preset* p = nullptr;
  if (c.drum) {
    // A drum part plays the kits of bank 128; a bank select of its own
    // may reach a mapped kit elsewhere first.
    if (c.bankMsb != 0) p = lookup(c.bankMsb, c.bankLsb, c.program, &font);
    // Next comes the same program in bank 128, then program 0 of bank 128, so a drum part finds
    // some kit whenever any is mapped.
    if (!p) p = lookup(128, 0, c.program, &font);
    if (!p) p = lookup(128, 0, 0, &font);
  } else {
    p = lookup(c.bankMsb, c.bankLsb, c.program, &font);
    // An unknown LSB is retried as LSB 0 on the same bank MSB before the bank-0 fallback below.
    if (!p && c.bankLsb != 0) p = lookup(c.bankMsb, 0, c.program, &font);
    // A missing variation falls back to the capital tone.
    if (!p) p = lookup(0, 0, c.program, &font);
  }
  c.preset = p;
  // When no preset is found both stay null, and noteOn then ignores notes on this channel.
  c.font = p ? font : nullptr;
}

// ---- MIDI input -----------------------------------------------------------

bool Synth::sendShort(uint32_t packed, uint32_t frameOffset) {
  // The status is the lowest byte of packed, followed by the first and second data bytes. The top
  // byte is never read, and a status of 0xC0..0xDF gives a two-byte message.
  uint8_t msg[3] = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                    static_cast<uint8_t>(packed >> 16)};
  size_t length = (msg[0] & 0xE0) == 0xC0 ? 2 : 3;  // program change, channel pressure
  return sendMidi(std::span<const uint8_t>(msg, length), frameOffset);
}

// Splits the bytes into whole messages and queues each one. It returns false when a message is cut
// off at the end or the queue is full, and messages this call has already queued stay queued.
// Running status carries across calls, so a later call may begin with data bytes.
bool Synth::sendMidi(std::span<const uint8_t> bytes, uint32_t frameOffset) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    uint8_t b = bytes[i];
    if (b == 0xF0) {
      size_t j = i + 1;
      while (j < n && bytes[j] != 0xF7) ++j;
      // A SysEx whose closing 0xF7 is not in this span is not queued.
      if (j == n) return false;
      if (!enqueue(bytes.data() + i, j - i + 1, frameOffset)) return false;
      runningStatus_ = 0;
      i = j + 1;
      continue;
    }
    if (b >= 0xF8) {  // real-time bytes carry nothing for us
      ++i;
      continue;
    }
    // System common messages skip their data bytes (two after 0xF2, one after 0xF1 and 0xF3) and
    // cancel running status, unlike the real-time bytes above.
    if (b >= 0xF1) {
      runningStatus_ = 0;
      i += 1 + (b == 0xF2 ? 2 : (b == 0xF1 || b == 0xF3) ? 1 : 0);
      continue;
    }
    uint8_t status;
    if (b & 0x80) {
      status = b;
      runningStatus_ = b;
      ++i;
    } else if (runningStatus_) {
      status = runningStatus_;
    } else {
      ++i;  // stray data byte
      continue;
    }
    // Program change and channel pressure take one data byte; all other channel messages take two.
    size_t need = ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2;
    // An incomplete last message returns false, but its status stays as running status, so a later
    // call that supplies the data bytes completes it.
    if (i + need > n) return false;
    uint8_t msg[3] = {status, 0, 0};
    size_t k = 0;
    while (k < need && !(bytes[i + k] & 0x80)) {
      msg[1 + k] = bytes[i + k];
      ++k;
    }
    if (k < need) {
      i += k;  // a status byte cut the message short: drop it, start over there
      continue;
    }
    i += need;
    if (!enqueue(msg, 1 + need, frameOffset)) return false;
  }
  return true;
}

// Both rings are addressed by 64-bit counters that only grow and are reduced modulo the ring
// sizes, so tail minus head is always the fill.
bool Synth::enqueue(const uint8_t* msg, size_t length, uint32_t frameOffset) {
  const uint64_t head = eventHead_.load(std::memory_order_acquire);
  const uint64_t tail = eventTail_.load(std::memory_order_relaxed);
  if (tail - head >= events_.size()) return false;
  // A message lies in one piece: one that would wrap starts the ring over.
  const size_t capacity = bytes_.size();
  uint64_t at = bytesTail_;
  size_t offset = static_cast<size_t>(at % capacity);
  // Example with a 16-byte ring: a tail at 14 and a 3-byte message give offset 14, which would run
  // past the end. at therefore skips 2 bytes to 16 and the message goes at offset 0. The skipped
  // bytes are freed together with the message, because its bytesEnd counts them.
  if (offset + length > capacity) at += capacity - offset, offset = 0;
  // The full check includes the skipped bytes: the message must end no more than capacity bytes
  // past the consumer's head.
  if (at + length - bytesHead_.load(std::memory_order_acquire) > capacity) return false;
  std::memcpy(bytes_.data() + offset, msg, length);
  // frameOffset counts from the last frame the renderer has published, so 0 means as soon as
  // possible. applyDueEvents stops at the first event not yet due, so stamps must never decrease.
  uint64_t frame = renderedUpTo_.load(std::memory_order_acquire) + frameOffset;
  if (frame < lastFrame_) frame = lastFrame_;  // keep the order
  lastFrame_ = frame;
  // The record holds the frame, the byte counter just past this message (used to free it), its
  // ring offset and its length.
  events_[tail % events_.size()] = {frame, at + length, static_cast<uint32_t>(offset),
                                    static_cast<uint32_t>(length)};
  bytesTail_ = at + length;
  // The tail is published last, with release, after the bytes and the record are written, so the
  // renderer never sees a half-written event.
  eventTail_.store(tail + 1, std::memory_order_release);
  return true;
}

// Applies events in queue order until the first one stamped after upTo; the queue is sorted by
// frame because enqueue never lets a stamp decrease. After each event both heads advance with
// release, so the sender can reuse the slots.
void Synth::applyDueEvents(uint64_t upTo) {
  uint64_t head = eventHead_.load(std::memory_order_relaxed);
  const uint64_t tail = eventTail_.load(std::memory_order_acquire);
  while (head < tail) {
    const Event& e = events_[head % events_.size()];
    if (e.frame > upTo) break;
    apply(bytes_.data() + e.offset, e.length);
    uint64_t bytesEnd = e.bytesEnd;
    ++head;
    eventHead_.store(head, std::memory_order_release);
    bytesHead_.store(bytesEnd, std::memory_order_release);
  }
}

// Returns UINT64_MAX when the queue is empty, and renderFloat's block length is then limited only
// by BLOCK.
uint64_t Synth::nextEventFrame() const {
  uint64_t head = eventHead_.load(std::memory_order_relaxed);
  if (head == eventTail_.load(std::memory_order_acquire)) return UINT64_MAX;
  return events_[head % events_.size()].frame;
}

void Synth::apply(const uint8_t* msg, size_t length) {
  uint8_t status = msg[0];
  if (status == 0xF0) {
    sysEx(msg, length);
    return;
  }
  int ch = status & 0x0F;
  // Missing data bytes read as 0.
  int d1 = length > 1 ? msg[1] : 0, d2 = length > 2 ? msg[2] : 0;
  ChannelState& c = channels_[ch];
  switch (status & 0xF0) {
    case 0x80: noteOff(ch, d1); break;
    case 0x90:
      if (d2 == 0) noteOff(ch, d1);
      else noteOn(ch, d1, d2);
      break;
    case 0xA0:
      c.polyPressure[d1] = static_cast<uint8_t>(d2);
      updateChannel(ch);
      break;
    case 0xB0: controlChange(ch, d1, d2); break;
    case 0xC0: programChange(ch, d1); break;
    case 0xD0:
      c.channelPressure = static_cast<uint8_t>(d1);
      updateChannel(ch);
      break;
    case 0xE0:
      // Pitch bend is fourteen bits with the first data byte low, so 00 40 gives 0x2000, which is
      // 8192, the center.
      c.pitchBend = static_cast<uint16_t>(d1 | (d2 << 7));
      updateChannel(ch);
      break;
  }
}

// ---- Control side -----------------------------------------------------------

Voice* Synth::allocateVoice(uint64_t serial) {
  // The first free slot is returned while fewer voices than maxVoices_ are sounding; voices fading
  // after a kill do not count. Otherwise a voice is stolen.
  Voice* free = nullptr;
  int sounding = 0;
  for (Voice& v : voices_) {
    if (!v.active()) {
      if (!free) free = &v;
    } else if (!v.fading()) {
      ++sounding;
    }
  }
  if (free && sounding < maxVoices_) return free;
  // Steal: released voices before held ones before sounding ones, the
  // quietest first, the oldest among equals.
  Voice* best = nullptr;
  float bestScore = 0;
  for (Voice& v : voices_) {
    // Voices of the note being started share its serial and are never stolen, so one note's layers
    // do not take each other's slots.
    if (!v.active() || v.fading() || v.serial() == serial) continue;
    // Example: a released voice at loudness 0.5 scores 0.5 and is stolen before a sounding voice
    // at loudness 0.1, which scores 2.1.
    float score = v.loudness() + (v.released() ? 0.0f : v.isHeld() ? 1.0f : 2.0f);
    if (!best || score < bestScore || (score == bestScore && v.serial() < best->serial())) {
      best = &v;
      bestScore = score;
    }
  }
  // With nothing to steal the free slot is returned, which may be null; noteOn then stops starting
  // voices for this note.
  if (!best) return free;
  // When a slot is free but the polyphony limit is reached, the victim is killed so it fades in
  // place, and the new note takes the free slot. Without a free slot, the victim is stopped at
  // once and its slot reused.
  if (free) {
    best->kill();  // fades out in a spare slot
    return free;
  }
  best->stop();
  return best;
}

void Synth::noteOn(int ch, int key, int velocity) {
  ChannelState& c = channels_[ch];
  // Notes on a channel with no resolved preset are ignored.
  if (!c.preset || !c.font) return;
  // On a repeated key, assign mode 0 kills the earlier voices on that key. In other modes they
  // keep sounding, except those held only by a pedal, which start their release.
  for (Voice& v : voices_) {
    if (!v.active() || v.channel() != ch || v.key() != key) continue;
    if (assignMode_[ch] == 0) v.kill();          // single assign: one note per key
    else if (v.isHeld()) v.release();            // struck again while only the pedal held it
  }
  // All voices of this note share one serial, which allocateVoice and the exclusive-class pass
  // below use to tell this note from older ones.
  uint64_t serial = ++serial_;
  const SoundFont* font = c.font;
  // Each preset zone matching key and velocity links to an instrument, and each of that
  // instrument's matching zones gets its own voice, so one note can start several layered voices.
  // A link outside the instrument list is skipped.
  for (const Zone& pz : c.preset->zones) {
    if (!pz.matches(key, velocity) || pz.link < 0 ||
        static_cast<size_t>(pz.link) >= font->instruments.size())
      continue;
    for (const Zone& iz : font->instruments[pz.link].zones) {
      if (!iz.matches(key, velocity)) continue;
      Voice* v = allocateVoice(serial);
      if (!v) return;
      Voice::Start s{font, &pz, &iz, ch, key, velocity, serial, rate_};
      // Only a voice that started is listed in live_.
      if (v->start(s, c)) {
        // Sounding voices are listed in the order of their slots.
        const uint16_t slot = static_cast<uint16_t>(v - voices_.data());
        // live_ stays sorted and free of duplicates; a reused slot may already be listed, which
        // this check catches.
        auto at = std::lower_bound(live_.begin(), live_.end(), slot);
        if (at == live_.end() || *at != slot) live_.insert(at, slot);
      }
    }
  }
  // Exclusive classes: a new note cuts the others of its class.
  for (Voice& nv : voices_) {
    // For each new voice with a non-zero exclusive class, every older voice on the same channel
    // whose cutBy equals that class is killed. Voices of this note are spared.
    if (!nv.active() || nv.serial() != serial || nv.exclusiveClass() == 0) continue;
    for (Voice& v : voices_)
      if (v.active() && v.serial() != serial && v.channel() == ch &&
          v.cutBy() == nv.exclusiveClass())
        v.kill();
  }
}

void Synth::noteOff(int ch, int key) {
  // The sustain value is read once. Any value above 0 counts as down here, and the value itself is
  // passed to the voice.
  int pedal = channels_[ch].cc[64];
  for (Voice& v : voices_) {
    // Voices already released or already held are left alone, so a second note-off changes
    // nothing.
    if (!v.active() || v.channel() != ch || v.key() != key || v.released() || v.isHeld()) continue;
    if (v.sostenuto()) {
      v.hold();  // the sostenuto pedal holds it fully
    } else if (pedal > 0) {
      v.hold();
      v.pedal(pedal);
    } else {
      v.release();
    }
  }
}

void Synth::updateChannel(int ch) {
  const ChannelState& c = channels_[ch];
  for (Voice& v : voices_)
    if (v.active() && v.channel() == ch) v.update(c);
}

void Synth::programChange(int ch, int program) {
  channels_[ch].program = static_cast<uint8_t>(program);
  resolvePreset(ch);
}

void Synth::controlChange(int ch, int cc, int value) {
  ChannelState& c = channels_[ch];
  switch (cc) {
    // Bank select is only stored; the preset changes at the next program change.
    case 0: c.bankMsb = static_cast<uint8_t>(value); return;
    case 32: c.bankLsb = static_cast<uint8_t>(value); return;
    case 6:
      c.dataMsb = static_cast<uint8_t>(value);
      dataEntry(ch);
      return;
    case 38:
      // Data entry LSB is used only for RPN 0, where it sets the bend range's cents, capped at 99.
      // A data entry MSB for RPN 0 resets the cents to 0, so the LSB must come after the MSB.
      if (!c.nrpnSelected && c.rpn == 0) {
        c.bendRangeCents = static_cast<uint8_t>(std::min(value, 99));
        updateChannel(ch);
      }
      return;
    // NRPN and RPN numbers are built from 7-bit halves, with the LSB in bits 0..6 and the MSB in
    // bits 7..13. Selecting either kind switches which one data entry writes.
    case 98: c.nrpn = static_cast<uint16_t>((c.nrpn & 0x3F80) | value); c.nrpnSelected = true; return;
    case 99: c.nrpn = static_cast<uint16_t>((value << 7) | (c.nrpn & 0x7F)); c.nrpnSelected = true; return;
    case 100: c.rpn = static_cast<uint16_t>((c.rpn & 0x3F80) | value); c.nrpnSelected = false; return;
    case 101: c.rpn = static_cast<uint16_t>((value << 7) | (c.rpn & 0x7F)); c.nrpnSelected = false; return;
    case 64:
      // Only voices already held and not kept by sostenuto follow the new pedal value.
      c.cc[64] = static_cast<uint8_t>(value);
      for (Voice& v : voices_)
        if (v.active() && v.channel() == ch && v.isHeld() && !v.sostenuto()) v.pedal(value);
      return;
    case 66: {
      // Sostenuto: holds the notes sounding when it goes down, and only those.
      bool down = value >= 64, wasDown = c.cc[66] >= 64;
      c.cc[66] = static_cast<uint8_t>(value);
      // Only crossing 64 acts; moves within the up half or the down half change nothing but the
      // stored value.
      if (down == wasDown) return;
      for (Voice& v : voices_) {
        if (!v.active() || v.channel() != ch) continue;
        if (down) {
          if (!v.released() && !v.isHeld()) v.setSostenuto(true);
        } else if (v.sostenuto()) {
          v.setSostenuto(false);
          // A note let go by sostenuto still obeys the sustain pedal's current value.
          if (v.isHeld()) v.pedal(c.cc[64]);
        }
      }
      return;
    }
    case 120:
      // All sound off kills every voice on the channel, whatever the pedals are doing.
      for (Voice& v : voices_)
        if (v.active() && v.channel() == ch) v.kill();
      return;
    case 121:
      c.resetControllers();
      for (Voice& v : voices_) {
        if (!v.active() || v.channel() != ch) continue;
        // Voices lose any sostenuto hold, and held voices get pedal 0, as if the sustain pedal
        // went up.
        v.setSostenuto(false);
        if (v.isHeld()) v.pedal(0);
      }
      updateChannel(ch);
      return;
    case 123: case 124: case 125: case 126: case 127:
      // All notes off and the mode messages release through noteOff, so pedals keep holding notes
      // just as they do for single note-offs.
      for (int key = 0; key < 128; ++key) noteOff(ch, key);
      return;
    default:
      // Any other controller is stored, with its number masked to 0..127, and the channel's voices
      // are updated.
      c.cc[cc & 0x7F] = static_cast<uint8_t>(value);
      updateChannel(ch);
      return;
  }
}

void Synth::dataEntry(int ch) {
  ChannelState& c = channels_[ch];
  int value = c.dataMsb;
  if (c.nrpnSelected) {
    // The NRPN MSB picks a per-key drum table and the LSB picks the key. Example: NRPN 0x18, 0x24
    // followed by data 70 stores 70 as key 0x24's drum pitch.
    int msb = c.nrpn >> 7, key = c.nrpn & 0x7F;
    uint8_t* drumTable = msb == 0x18   ? c.drumPitch
                         : msb == 0x1A ? c.drumLevel
                         : msb == 0x1C ? c.drumPan
                         : msb == 0x1D ? c.drumReverb
                         : msb == 0x1E ? c.drumChorus
                                       : nullptr;
    if (drumTable) {
      drumTable[key] = static_cast<uint8_t>(value);
      updateChannel(ch);
      return;
    }
    // Under MSB 1, only the eight LSBs listed below map to GS part parameters; all others are
    // ignored.
    if (msb != 1) return;
    int index = -1;
    switch (c.nrpn & 0x7F) {
      case 0x08: index = GS_VIBRATO_RATE; break;
      case 0x09: index = GS_VIBRATO_DEPTH; break;
      case 0x0A: index = GS_VIBRATO_DELAY; break;
      case 0x20: index = GS_CUTOFF; break;
      case 0x21: index = GS_RESONANCE; break;
      case 0x63: index = GS_ATTACK; break;
      case 0x64: index = GS_DECAY; break;
      case 0x66: index = GS_RELEASE; break;
    }
    if (index < 0) return;
    c.gs[index] = static_cast<uint8_t>(value);
  } else {
    switch (c.rpn) {
      // RPN 0 sets the bend range in semitones, capped at 48, and clears any cents set by data
      // entry LSB.
      case 0: c.bendRangeSemitones = static_cast<uint8_t>(std::min(value, 48)); c.bendRangeCents = 0; break;
      // Data 0..127 around 64 becomes cents by integer division: 0 gives -100 and 127 gives 98.
      case 1: c.fineTuneCents = static_cast<int16_t>((value - 64) * 100 / 64); break;
      case 2: c.coarseTuneSemitones = static_cast<int8_t>(value - 64); break;
      // Other RPN numbers are ignored and do not update the channel.
      default: return;
    }
  }
  updateChannel(ch);
}

// ---- System exclusive -------------------------------------------------------

void Synth::sysEx(const uint8_t* m, size_t n) {
  // Universal: GM system on, master volume.
  if (n == 6 && m[1] == 0x7E && m[3] == 0x09 && (m[4] == 0x01 || m[4] == 0x03)) {
    gsReset();
    return;
  }
  if (n == 8 && m[1] == 0x7F && m[3] == 0x04 && m[4] == 0x01) {
    // Only the MSB data byte is used: 127 gives 1.0 and 64 gives about 0.5.
    masterVolume_ = m[6] / 127.0f;
    return;
  }
  // Roland GS data set: F0 41 dev 42 12 a a a data... sum F7.
  if (n < 11 || m[1] != 0x41 || m[3] != 0x42 || m[4] != 0x12 || m[n - 1] != 0xF7) return;
  // The checksum covers the address bytes, the data bytes and the checksum byte itself, and their
  // sum must be a multiple of 128. Any byte with its top bit set voids the message.
  unsigned sum = 0;
  for (size_t i = 5; i < n - 1; ++i) {
    if (m[i] & 0x80) return;
    sum += m[i];
  }
  if (sum % 128 != 0) return;  // a module ignores a message with a bad checksum
  // The three address bytes are joined into one 21-bit number, so stepping through the data
  // carries between the 7-bit fields. Data sent to 40 01 7F continues at 40 02 00, which
  // gsParameter receives as 0x400200.
  uint32_t address = (m[5] << 14) | (m[6] << 7) | m[7];
  // The loop stops before the checksum byte at n - 2.
  for (size_t i = 8; i < n - 2; ++i) {
    uint32_t a = address + static_cast<uint32_t>(i - 8);
    gsParameter(((a >> 14) & 0x7F) << 16 | ((a >> 7) & 0x7F) << 8 | (a & 0x7F), m[i]);
  }
}

void Synth::gsParameter(uint32_t address, uint8_t value) {
  // This address resets every part, just like the universal message handled in sysEx.
  if (address == 0x40007F) {
    gsReset();
    return;
  }
  if (address == 0x400004) {
    masterVolume_ = value / 127.0f;
    return;
  }
  // Reverb has eight addresses. Writing index 0 loads a macro that overwrites indices 1..5 and 7,
  // and after any write the set below is sent to the reverb.
  if (address >= 0x400130 && address <= 0x400137) {
    int index = static_cast<int>(address - 0x400130);
    reverbParams_[index] = value;
    if (index == 0) {
      ReverbParams p = reverbMacro(value);
      reverbParams_[1] = p.character;
      reverbParams_[2] = p.preLpf;
      reverbParams_[3] = p.level;
      reverbParams_[4] = p.time;
      reverbParams_[5] = p.delayFeedback;
      reverbParams_[7] = p.preDelay;
    }
    reverb_->set({reverbParams_[1], reverbParams_[2], reverbParams_[3], reverbParams_[4],
                  reverbParams_[5], reverbParams_[7]});
    return;
  }
  if (address >= 0x400138 && address <= 0x40013F) {
    int index = static_cast<int>(address - 0x400138);
    chorusParams_[index] = value;
    // The chorus macro at index 0 fills indices 1..7 in the order listed, and after any write all
    // seven go to the chorus.
    if (index == 0) {
      ChorusParams p = chorusMacro(value);
      int values[7] = {p.preLpf, p.level, p.feedback, p.delay, p.rate, p.depth, p.sendToReverb};
      for (int k = 0; k < 7; ++k) chorusParams_[k + 1] = values[k];
    }
    chorus_->set({chorusParams_[1], chorusParams_[2], chorusParams_[3], chorusParams_[4],
                  chorusParams_[5], chorusParams_[6], chorusParams_[7]});
    return;
  }
  // Parameters of a GS sound part (40 1p xx): part 0 is channel 10, parts
  // 1..9 are channels 1..9.
  if ((address & 0xFFF000) == 0x401000) {
    int part = (address >> 8) & 0x0F;
    // Part 0 maps to channel 9, part 1 to channel 0 and part 9 to channel 8, while parts 10..15
    // keep their own number.
    int ch = part == 0 ? 9 : (part <= 9 ? part - 1 : part);
    switch (address & 0xFF) {
      case 0x15:
        // Switching the drum flag resets the per-key drum tables and looks the preset up again.
        channels_[ch].drum = value != 0;
        channels_[ch].resetDrumKeys();
        resolvePreset(ch);
        break;
      case 0x14:
        // Assign mode is capped at 2; noteOn treats only mode 0 differently.
        assignMode_[ch] = static_cast<uint8_t>(std::min<int>(value, 2));
        break;
    }
  }
}

// ---- Rendering --------------------------------------------------------------

// Voices and effects are summed so that a score of a few parts at ordinary
// volumes peaks between about -15 and -9 dBFS at the default gain, leaving
// room for fuller scores before the limiter has to act.
constexpr float MIX_LEVEL = 1.75f;
// A dense tutti of sixteen parts can still reach full scale; a limiter then
// holds the peaks under -1 dBFS instead of letting them clip. It takes a
// peak at once and lets go over about 80 ms, and works sample by sample, so
// the output does not depend on how rendering is split into blocks.
constexpr float LIMIT = 0.891f;

// Mixes at most BLOCK frames into out as interleaved stereo; mix_ holds four BLOCK-sized buffers:
// left, right, reverb send and chorus send.
void Synth::renderBlock(int frames, float* out) {
  float* left = mix_.data();
  float* right = left + BLOCK;
  float* rev = right + BLOCK;
  float* cho = rev + BLOCK;
  std::fill(mix_.begin(), mix_.end(), 0.0f);
  MixBuffers buffers{left, right, rev, cho};
  // The sounding voices from their list, not a look at every slot; voices
  // that ended or were stopped leave it.
  size_t kept = 0;
  const size_t live = live_.size();
  // live_ is compacted in place, keeping a slot only if its voice is active and render reports it
  // still sounding, so slot order is kept. Prefetching the next voice overlaps its memory loads
  // with rendering the current one.
  for (size_t i = 0; i < live; ++i) {
    const uint16_t slot = live_[i];
    if (i + 1 < live) voices_[live_[i + 1]].prefetch();
    Voice& v = voices_[slot];
    if (v.active() && v.render(frames, buffers)) live_[kept++] = slot;
  }
  live_.resize(kept);
  // Chorus runs first and is handed the reverb send, so whatever it writes there reaches the
  // reverb in the same block.
  chorus_->process(cho, frames, left, right, rev);
  reverb_->process(rev, frames, left, right);
  const float g = gain_ * masterVolume_ * MIX_LEVEL;
  float limit = limiterGain_;
  for (int i = 0; i < frames; ++i) {
    float l = left[i] * g, r = right[i] * g;
    float p = std::max(std::fabs(l), std::fabs(r));
    // Example: a peak of 1.2 at gain 1 sets the limit to 0.891 / 1.2, about 0.742.
    limit += (1.0f - limit) * limiterRelease_;
    if (p * limit > LIMIT) limit = LIMIT / p;
    out[2 * i] = l * limit;
    out[2 * i + 1] = r * limit;
  }
  // The gain is stored back so the next block resumes from it.
  limiterGain_ = limit;
}

void Synth::renderFloat(float* interleaved, size_t frames) {
  size_t done = 0;
  while (done < frames) {
    // Events due at the current frame are applied first, so any remaining event lies after clock_.
    // The block is cut to end exactly at that event: with clock_ at 1000 and the next event at
    // 1010, the block is 10 frames long.
    applyDueEvents(clock_);
    size_t n = std::min<size_t>(frames - done, BLOCK);
    uint64_t next = nextEventFrame();
    if (next - clock_ < n) n = static_cast<size_t>(next - clock_);
    renderBlock(static_cast<int>(n), interleaved + 2 * done);
    done += n;
    clock_ += n;
  }
  // Publishing the clock lets enqueue stamp new messages relative to what has already been
  // rendered.
  renderedUpTo_.store(clock_, std::memory_order_release);
}

void Synth::render(int16_t* interleaved, size_t frames) {
  size_t done = 0;
  while (done < frames) {
    size_t n = std::min<size_t>(frames - done, BLOCK);
    // Works through renderFloat in chunks of BLOCK, using scratch_, which holds two channels of
    // BLOCK frames.
    renderFloat(scratch_.data(), n);
    for (size_t i = 0; i < 2 * n; ++i) {
      float v = std::clamp(scratch_[i] * 32768.0f, -32768.0f, 32767.0f);
      // Full scale 1.0 clamps to 32767 and -1.0 gives -32768; values in between round half away
      // from zero, so 2.5 becomes 3 and -2.5 becomes -3.
      int32_t s = v >= 0 ? static_cast<int32_t>(v + 0.5f) : -static_cast<int32_t>(-v + 0.5f);
      if (s > 32767) s = 32767;
      if (s < -32768) s = -32768;
      interleaved[2 * done + i] = static_cast<int16_t>(s);
    }
    done += n;
  }
}

}  // namespace zelvo::synth
