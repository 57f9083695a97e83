// Standard MIDI Files for offline rendering: parsing (formats 0 and 1,
// metrical or SMPTE time, running status, SysEx in F0 and F7 form) into one
// time-ordered list of messages with their times in sample frames, and a
// player that feeds a Synth from that list while rendering. Times are
// computed with integers only, so every platform places every event on the
// same frame.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "synth/synth.h"

namespace zelvo::synth {

class MidiFile {
 public:
  struct Event {
    uint64_t frame;  // at the sample rate given to parse()
    uint32_t offset, length;  // into bytes(); SysEx includes F0 and F7
  };

  // Returns nullptr with a reason in *error for a damaged file.
  static std::unique_ptr<MidiFile> parse(std::span<const uint8_t> bytes, double sampleRate, std::string* error);

  const std::vector<Event>& events() const { return events_; }
  std::span<const uint8_t> message(const Event& e) const { return {bytes_.data() + e.offset, e.length}; }
  // The frame of the last track's end.
  uint64_t endFrame() const { return endFrame_; }

 private:
  std::vector<Event> events_;
  std::vector<uint8_t> bytes_;
  uint64_t endFrame_ = 0;
};

class MidiFilePlayer {
 public:
  MidiFilePlayer(const MidiFile& file, Synth& synth) : file_(file), synth_(synth) {}
  // Renders up to frames frames; returns how many it rendered (fewer only
  // at the end of the file, 0 after it).
  size_t render(int16_t* interleaved, size_t frames);
  uint64_t position() const { return position_; }

 private:
  const MidiFile& file_;
  Synth& synth_;
  size_t next_ = 0;
  uint64_t position_ = 0;
};

}  // namespace zelvo::synth
