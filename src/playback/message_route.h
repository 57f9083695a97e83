// Where one MIDI message goes for each kind of sound source: a MIDI output
// device, the SoundFont synthesizer's realtime stream (a program change or
// channel pressure as two bytes, every other short message as three), the
// plug-in's event queue, or nowhere. The targets say themselves whether they
// are open; a closed one drops the message.
#pragma once

#include <cstdint>

#include "playback/sound_source.h"

namespace zelvo {

class MessageTargets {
 public:
  virtual ~MessageTargets() = default;
  virtual void deviceShort(uint32_t message) = 0;
  virtual void deviceLong(uint32_t length, const uint8_t* bytes) = 0;
  // Raw bytes for the synthesizer's stream: `length` bytes from `bytes`.
  virtual void synthBytes(const void* bytes, uint32_t length) = 0;
  virtual void pluginShort(uint32_t message) = 0;
  virtual void pluginLong(uint32_t length, const uint8_t* bytes) = 0;
};

// The bytes of a short message that the synthesizer's stream takes.
inline uint32_t synthShortLength(uint32_t message) {
  const uint32_t status = message & 0xF0;
  return status == 0xC0 || status == 0xD0 ? 2 : 3;
}

inline void routeShortMessage(SoundSource source, uint32_t message, MessageTargets& targets) {
  if (source == SOURCE_VSTI)
    targets.pluginShort(message);
  else if (isSynthSource(source))
    targets.synthBytes(&message, synthShortLength(message));  // little-endian: status first
  else if (source > 0)
    targets.deviceShort(message);
}

inline void routeLongMessage(SoundSource source, uint32_t length, const uint8_t* bytes, MessageTargets& targets) {
  if (!bytes || length == 0) return;
  if (source == SOURCE_VSTI)
    targets.pluginLong(length, bytes);
  else if (isSynthSource(source))
    targets.synthBytes(bytes, length);
  else if (source > 0)
    targets.deviceLong(length, bytes);
}

}  // namespace zelvo
