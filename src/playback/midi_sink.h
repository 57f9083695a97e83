// Where a stream of MIDI messages goes: the selected sound source, a
// plug-in's event queue, or a test's recording.
#pragma once

#include <cstdint>

namespace zelvo {

class MidiSink {
 public:
  virtual ~MidiSink() = default;
  // Status | data1 << 8 | data2 << 16.
  virtual void shortMessage(uint32_t message) = 0;
  // A whole system exclusive message; the bytes stay valid until the
  // receiver has used them (static tables, song data, or state that lives
  // as long).
  virtual void longMessage(const uint8_t* bytes, uint32_t length) = 0;
  // Gives a device time to settle after a reset.
  virtual void pause(int milliseconds) {}
};

}  // namespace zelvo
