/*
 * Turns a compiled song into plug-in audio. SongStepper walks the song's event list once, in
 * order, forwarding each event due by a given step to a MidiSink. Its constructor copies every
 * SysEx payload into one buffer beforehand, so long messages point at storage that lives as long
 * as the stepper. renderSongThroughPlugin sends an optional reset, then for each step sends the
 * due events, renders one block under the queue lock and writes it as little-endian bytes.
 */
#include "playback/plugin_render.h"

#include <mutex>

namespace zelvo {

SongStepper::SongStepper(const Song& song) : song_(song), next_(song.eventList) {
  // Two passes, first for the total length and then for the copy, so the buffer is sized once;
  // each text unit keeps only its low 8 bits.
  size_t total = 0;
  for (const SongEvent* e = song.eventList; e; e = e->next)
    if (e->kind == SYSEX_EVENT && e->status() < 0x10 && e->text) total += e->partnerNumber;
  sysexBytes_.resize(total);
  size_t at = 0;
  for (const SongEvent* e = song.eventList; e; e = e->next)
    if (e->kind == SYSEX_EVENT && e->status() < 0x10 && e->text)
      for (uint32_t i = 0; i < e->partnerNumber; ++i) sysexBytes_[at++] = static_cast<uint8_t>(e->text[i]);
}

void SongStepper::sendUpTo(uint32_t step, MidiSink& sink) {
  // next_ persists across calls, so each event goes out once, and steps must never decrease.
  for (; next_ && next_->time <= step; next_ = next_->next) {
    const SongEvent& e = *next_;
    const uint8_t status = e.status();
    if (status < 0x10) {
      if (e.kind == SYSEX_EVENT && e.text) {
        // The offset advances in the order the constructor collected the payloads, so each payload
        // lines up with its event.
        sink.longMessage(sysexBytes_.data() + sysexUsed_, e.partnerNumber);
        sysexUsed_ += e.partnerNumber;
      }
      continue;
    }
    const int channel = status & 0x0F;
    const int memberAudible = song_.members[channel].audible;
    const int kind = status & 0xF0;
    // Note-offs are never sent.
    if (kind == 0x80) continue;
    if (kind == 0x90) {
      // A finger number at or past FINGERS_PER_MEMBER skips the finger check.
      const bool fingerAudible =
          e.finger >= FINGERS_PER_MEMBER || song_.finger(channel, e.finger).audible > 0;
      if (memberAudible >= 1 && memberAudible <= 127 && fingerAudible) sink.shortMessage(e.midi & 0xFFFFFF);
      continue;
    }
    if (memberAudible > 0) sink.shortMessage(e.midi & 0xFFFFFF);
  }
}

int renderSongThroughPlugin(const Song& song, PluginHost& host, PluginEventQueue& queue,
                            const std::function<void(MidiSink&)>& sendReset, BlockWriter& writer,
                            const std::function<void()>& progress) {
  QueueSink sink(queue);
  if (sendReset) sendReset(sink);
  SongStepper stepper(song);
  int16_t samples[PLUGIN_BLOCK_FRAMES * 2];
  for (uint32_t step = 0; step <= song.songEnd; ++step) {
    stepper.sendUpTo(step, sink);
    {
      // The lock covers only the render, because sendUpTo's pushes take it themselves.
      std::lock_guard guard(queue.lock());
      host.renderBlock(samples);
    }
    // Little-endian 16-bit samples, as the file wants them.
    uint8_t block[PLUGIN_BLOCK_BYTES];
    for (int i = 0; i < PLUGIN_BLOCK_FRAMES * 2; ++i) {
      block[i * 2] = static_cast<uint8_t>(samples[i]);
      // Example: -2 is 0xFFFE, written as 0xFE then 0xFF.
      block[i * 2 + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    // A failed write returns at once, without calling finish().
    if (!writer.write(block, PLUGIN_BLOCK_BYTES)) return writer.failureResult();
    if (progress) progress();
  }
  return writer.finish();
}

}  // namespace zelvo
