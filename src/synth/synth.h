// The SoundFont synthesizer's public face. A Synth renders 16 MIDI channels
// through a set of fonts into interleaved stereo, 16-bit or float.
//
// Fonts are loaded from bytes (SoundFont 2) or through a file-reading
// callback (SFZ and its WAV samples), so the library never touches the file
// system itself. They are shared, immutable objects: one loaded font can
// serve several synths at once (a live one and an export).
//
// The font map is what a sound-source layer hands over: each entry maps a
// source preset and bank of a font (or the whole font) to a destination
// preset, bank and bank LSB; earlier entries win. A melodic channel looks
// for its bank (MSB and LSB), then the capital tone in bank 0; a drum part
// (channel 10, or any channel a GS message makes one) looks for a bank it
// selected itself, then its program in bank 128, then the standard kit.
//
// MIDI goes in as raw bytes (running status and SysEx allowed), each message
// optionally at a frame offset into the next render call; messages are kept
// in order. The queue between the two sides is lock-free for one sending
// thread and one rendering thread, so a player can send from its timer
// while the audio thread renders; several senders must take turns. Fonts,
// reset and the settings are changed only while nothing renders.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "synth/channel.h"
#include "synth/sound_font.h"
#include "synth/voice.h"

namespace zelvo::synth {

// Reads the first `limit` bytes of a file, or all of a shorter one; returns
// false when it cannot. Paths are as written in the SFZ file, joined to its
// folder with '/'.
using FileReader = std::function<bool(const std::string& path, size_t limit, std::vector<uint8_t>* bytes)>;

// The most a font may take. Sizes are checked before the bytes are read,
// so a hostile or damaged file is refused instead of exhausting memory.
inline constexpr size_t SOUNDFONT_FILE_LIMIT = size_t{2} << 30;  // one SoundFont 2 file
inline constexpr size_t SFZ_TEXT_LIMIT = size_t{16} << 20;      // an SFZ file with all it includes
inline constexpr size_t WAVE_FILE_LIMIT = size_t{1} << 30;      // one WAVE sample
inline constexpr size_t SFZ_SAMPLE_LIMIT = size_t{1} << 30;     // 16-bit samples of one SFZ instrument

SoundFontPtr loadSoundFont(std::span<const uint8_t> sf2Bytes, std::string* error);
SoundFontPtr loadSfzFont(const std::string& sfzPath, const FileReader& read, std::string* error);
// True when the font has the preset (bank 128 = drum kits).
bool fontHasPreset(const SoundFont& font, int preset, int bank);

struct FontMapping {
  SoundFontPtr font;
  int sourcePreset = -1;  // -1: every preset of the font
  int sourceBank = -1;
  int destPreset = -1;    // -1 with sourcePreset -1: the font's own numbering
  int destBank = 0;       // with the whole font: added to its bank numbers
  int destBankLsb = 0;
};

struct SynthConfig {
  float sampleRate = 48000;
  int maxVoices = 1024;
  float gain = 0.5f;  // master gain before the 16-bit conversion
  size_t eventCapacity = 8192;
  size_t eventBytes = 1 << 18;
};

class Reverb;
class Chorus;

class Synth {
 public:
  explicit Synth(const SynthConfig& config = {});
  ~Synth();
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  // Replaces the font map. Sounding voices stop; channels keep their
  // programs, which are looked up again.
  void setFonts(std::vector<FontMapping> fonts);

  // Queues raw MIDI bytes to take effect frameOffset frames into the next
  // render. Returns false if the bytes ended inside a message (the complete
  // ones before it are kept) or the queue was full (the rest is dropped).
  bool sendMidi(std::span<const uint8_t> bytes, uint32_t frameOffset = 0);
  // Queues one short message packed as status | data1 << 8 | data2 << 16.
  bool sendShort(uint32_t packed, uint32_t frameOffset = 0);

  void render(int16_t* interleaved, size_t frames);
  void renderFloat(float* interleaved, size_t frames);

  // Power-on state: GS defaults, no voices, effects cleared.
  void reset();

  float sampleRate() const { return rate_; }
  int activeVoices() const;
  int maxVoices() const { return maxVoices_; }
  void setGain(float gain) { gain_ = gain; }
  // For tests and displays.
  const ChannelState& channel(int ch) const;
  const std::vector<Voice>& voices() const { return voices_; }

 private:
  struct Event {
    uint64_t frame;
    uint64_t bytesEnd;  // where the byte ring's reader stands after it
    uint32_t offset, length;
  };

  bool enqueue(const uint8_t* bytes, size_t length, uint32_t frameOffset);
  void applyDueEvents(uint64_t upTo);
  uint64_t nextEventFrame() const;
  void renderBlock(int frames, float* out);
  void apply(const uint8_t* msg, size_t length);
  void noteOn(int ch, int key, int velocity);
  void noteOff(int ch, int key);
  void controlChange(int ch, int cc, int value);
  void dataEntry(int ch);
  void programChange(int ch, int program);
  void updateChannel(int ch);
  void resolvePreset(int ch);
  void sysEx(const uint8_t* msg, size_t length);
  void gsParameter(uint32_t address, uint8_t value);
  void gsReset();
  Voice* allocateVoice(uint64_t serial);
  const Preset* lookup(int bank, int bankLsb, int program, const SoundFont** font) const;

  float rate_;
  float gain_;
  float masterVolume_ = 1.0f;
  std::vector<FontMapping> fonts_;
  // maxVoices_ sounding voices, plus spares in which stolen voices fade
  // out over a few milliseconds instead of stopping with a click.
  int maxVoices_;
  std::vector<Voice> voices_;
  // Slots of the voices that may be sounding, ascending; room for all is
  // reserved at construction, so the list never allocates.
  std::vector<uint16_t> live_;
  std::unique_ptr<ChannelState[]> channels_;
  uint8_t assignMode_[16] = {};
  std::unique_ptr<Reverb> reverb_;
  std::unique_ptr<Chorus> chorus_;
  int reverbParams_[8] = {};
  int chorusParams_[8] = {};
  uint64_t serial_ = 0;
  uint64_t clock_ = 0;

  // Event queue: two rings (events, message bytes) of fixed capacity,
  // allocated once. Heads belong to the renderer, tails to the sender.
  std::vector<Event> events_;
  std::atomic<uint64_t> eventHead_{0}, eventTail_{0};
  std::vector<uint8_t> bytes_;
  std::atomic<uint64_t> bytesHead_{0};
  uint64_t bytesTail_ = 0;
  uint64_t lastFrame_ = 0;
  std::atomic<uint64_t> renderedUpTo_{0};  // the clock as the sender sees it
  uint8_t runningStatus_ = 0;

  static constexpr int BLOCK = 256;
  std::vector<float> mix_;  // left, right, reverb, chorus: BLOCK each
  std::vector<float> scratch_;
  float limiterGain_ = 1.0f, limiterRelease_ = 0;
};

}  // namespace zelvo::synth
