// The song rendered offline through a VST instrument: at each step the
// events that are due go into the plug-in's queue, then one block of audio
// is rendered and handed on. One block buffer, reused; the SysEx bytes the
// queue points at are copied out of the song once, before the first block.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "model/song.h"
#include "playback/midi_sink.h"
#include "playback/plugin_host.h"

namespace zelvo {

// Walks the event list as the plug-in export plays it: SysEx events as long
// messages, note-offs never (0x8n), note-ons of audible members and fingers,
// other channel messages of audible members.
class SongStepper {
 public:
  explicit SongStepper(const Song& song);
  // Sends every event with time <= step not sent yet, in list order.
  void sendUpTo(uint32_t step, MidiSink& sink);

 private:
  const Song& song_;
  const SongEvent* next_;
  std::vector<uint8_t> sysexBytes_;  // every SysEx message of the song, in list order
  size_t sysexUsed_ = 0;
};

// Where rendered blocks go: a WAVE file, or a stream feeding an encoder.
class BlockWriter {
 public:
  virtual ~BlockWriter() = default;
  // False when the block could not be taken; the render ends with
  // failureResult().
  virtual bool write(const uint8_t* block, uint32_t size) = 0;
  virtual int failureResult() { return -1; }
  // After the last block: the render's result (0, or a failure).
  virtual int finish() { return 0; }
};

// Steps 0 to songEnd, one block each, after `sendReset` has queued the
// song's reset messages. `progress` runs after each block. Returns the
// writer's result.
int renderSongThroughPlugin(const Song& song, PluginHost& host, PluginEventQueue& queue,
                            const std::function<void(MidiSink&)>& sendReset, BlockWriter& writer,
                            const std::function<void()>& progress = {});

// A sink that queues for the plug-in.
class QueueSink : public MidiSink {
 public:
  explicit QueueSink(PluginEventQueue& queue) : queue_(queue) {}
  void shortMessage(uint32_t message) override { queue_.pushShort(message); }
  void longMessage(const uint8_t* bytes, uint32_t length) override { queue_.pushLong(bytes, length); }

 private:
  PluginEventQueue& queue_;
};

}  // namespace zelvo
