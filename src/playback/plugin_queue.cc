/*
 * Keeps one preallocated vst2::Events block whose slots each point at their own MidiSysexEvent, so
 * appending never allocates. pushShort and pushLong fill the next slot under the lock and bump
 * numEvents. pending() and clear(), called with that lock held, hand the block over and rewind it.
 */
#include "playback/plugin_queue.h"

#include <cstring>

namespace zelvo {

void PluginEventQueue::open() {
  std::lock_guard guard(lock_);
  // Opening twice keeps the existing block and events.
  if (block_) return;
  // Sized for the Events header plus CAPACITY - 2 further slot pointers, on the header holding
  // room for the first two.
  const size_t bytes = sizeof(vst2::Events) + sizeof(vst2::Event*) * (CAPACITY - 2);
  blockStorage_ = std::make_unique<unsigned char[]>(bytes);
  block_ = new (blockStorage_.get()) vst2::Events{};
  events_ = std::make_unique<vst2::MidiSysexEvent[]>(CAPACITY);
  for (int i = 0; i < CAPACITY; ++i) {
    vst2::MidiSysexEvent& event = events_[i];
    event = {};
    event.byteSize = 32;
    event.flags = vst2::MIDI_EVENT_IS_REALTIME;
    vst2::eventSlots(block_)[i] = reinterpret_cast<vst2::Event*>(&event);
  }
}

void PluginEventQueue::close() {
  std::lock_guard guard(lock_);
  // With block_ null, every push is refused until open() runs again.
  block_ = nullptr;
  blockStorage_.reset();
  events_.reset();
}

bool PluginEventQueue::pushShort(uint32_t message) {
  std::lock_guard guard(lock_);
  if (!block_ || block_->numEvents >= CAPACITY) return false;
  auto* event = reinterpret_cast<vst2::MidiEvent*>(vst2::eventSlots(block_)[block_->numEvents]);
  event->type = vst2::EVENT_MIDI;
  event->byteSize = 32;
  event->deltaFrames = 0;
  event->flags = vst2::MIDI_EVENT_IS_REALTIME;
  event->noteLength = 0;
  event->noteOffset = 0;
  for (int i = 0; i < 4; ++i) event->midiData[i] = static_cast<char>(message >> (8 * i));
  event->detune = event->noteOffVelocity = event->reserved1 = event->reserved2 = 0;
  ++block_->numEvents;
  return true;
}

bool PluginEventQueue::pushLong(const uint8_t* bytes, uint32_t length) {
  std::lock_guard guard(lock_);
  if (!block_ || block_->numEvents >= CAPACITY) return false;
  // The slot is reset whole, because it may last have held a short message.
  auto* event = reinterpret_cast<vst2::MidiSysexEvent*>(vst2::eventSlots(block_)[block_->numEvents]);
  *event = {};
  event->type = vst2::EVENT_SYSEX;
  event->byteSize = 32;
  event->dumpBytes = static_cast<int32_t>(length);
  event->sysexDump = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
  ++block_->numEvents;
  return true;
}

vst2::Events* PluginEventQueue::pending() { return block_ && block_->numEvents ? block_ : nullptr; }

// Takes no lock: the caller holds it, as it does for pending().
void PluginEventQueue::clear() {
  if (block_) block_->numEvents = 0;
}

}  // namespace zelvo
