// The plug-in's event queue: what the sender appends for the VST instrument
// and its audio thread hands over once per block. Room for CAPACITY events,
// all allocated when the plug-in opens; a full queue drops messages. The
// lock is the audio lock: held by senders while appending and by the audio
// thread around every processing call into the plug-in.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "playback/vst2.h"

namespace zelvo {

class PluginEventQueue {
 public:
  static constexpr int CAPACITY = 4096;

  // Allocates the events (each a realtime MIDI event of 32 bytes) and the
  // block; called when the plug-in opens. close() frees them.
  void open();
  void close();
  bool isOpen() const { return block_ != nullptr; }

  // False when dropped: no plug-in open, or the queue is full. Long
  // messages keep pointing at `bytes`, which must stay valid until the next
  // block has been rendered (song data or static tables).
  bool pushShort(uint32_t message);
  bool pushLong(const uint8_t* bytes, uint32_t length);

  // For the audio thread, with lock() held: the block to hand to the
  // plug-in (null when nothing is queued), then clear() after processing.
  vst2::Events* pending();
  void clear();
  int count() const { return block_ ? block_->numEvents : 0; }

  std::mutex& lock() { return lock_; }

 private:
  std::mutex lock_;
  std::unique_ptr<unsigned char[]> blockStorage_;
  vst2::Events* block_ = nullptr;
  std::unique_ptr<vst2::MidiSysexEvent[]> events_;  // large enough for either kind
};

}  // namespace zelvo
