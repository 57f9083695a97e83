/*
 * Turns Standard MIDI File bytes into frame-timed messages and plays them into a Synth. parse
 * checks the header, hands each MTrk chunk to readTrack, which appends Raw records and copies
 * every playable message into one shared byte pool, then stable-sorts the records by tick and
 * track. It then walks them in order, accumulating tempo changes so each tick maps to a frame with
 * integer arithmetic; tempo and end records shape timing and endFrame_ but never become events.
 * MidiFilePlayer keeps its place in the event list across render calls and queues events into the
 * synth just before rendering each stretch.
 */
#include "synth/midi_file.h"

#include <algorithm>

namespace zelvo::synth {

namespace {

// Reads four bytes most significant first; the caller must make sure four bytes exist.
uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// One item of a track before timing: tick is absolute, track and order break ties, offset and
// length point into the byte pool, a nonzero tempo marks a tempo change and isEnd a track end;
// those two kinds carry no bytes.
struct Raw {
  uint64_t tick;
  uint32_t track, order;
  uint32_t offset, length;
  uint32_t tempo;  // for tempo events, else 0
  bool isEnd;
};

// Returns false so callers can write return fail(...); error may be null.
bool fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

// Reads one track into raw events; false for a damaged track.
bool readTrack(const uint8_t* p, size_t size, uint32_t track, std::vector<Raw>* out,
               std::vector<uint8_t>* bytes, std::string* error) {
  size_t at = 0;
  uint64_t tick = 0;
  uint8_t running = 0;
  uint32_t order = 0;
  // Reads at most four bytes and bounds-checks each, so a value has at most 28 bits; a fourth byte
  // that still has its continuation bit counts as damage.
  auto vlq = [&](uint64_t* v) {
    *v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at >= size) return false;
      uint8_t b = p[at++];
      *v = (*v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  };
  while (at < size) {
    uint64_t delta;
    if (!vlq(&delta)) return fail(error, "bad delta time");
    tick += delta;
    if (at >= size) return fail(error, "track ends inside an event");
    uint8_t status = p[at];
    if (status == 0xFF) {
      // The FF byte and the type byte must both be present before the length is read.
      if (at + 2 > size) return fail(error, "track ends inside a meta event");
      uint8_t type = p[at + 1];
      at += 2;
      uint64_t len;
      // Comparing with size - at cannot wrap, because at never passes size here.
      if (!vlq(&len) || len > size - at) return fail(error, "meta event longer than its track");
      uint32_t tempo = 0;
      // Only a three-byte payload gives a tempo, and a tempo of zero is dropped below, so it can
      // never zero the frame arithmetic.
      if (type == 0x51 && len == 3) tempo = (p[at] << 16) | (p[at + 1] << 8) | p[at + 2];
      at += static_cast<size_t>(len);
      if (type == 0x51 && tempo > 0) out->push_back({tick, track, order++, 0, 0, tempo, false});
      // End-of-track stops reading; any bytes left in the chunk are ignored.
      if (type == 0x2F) {
        out->push_back({tick, track, order++, 0, 0, 0, true});
        return true;
      }
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      ++at;
      uint64_t len;
      if (!vlq(&len) || len > size - at) return fail(error, "SysEx longer than its track");
      // F7 escapes (packets and raw bytes) are skipped; F0 messages are
      // played whole, closed with F7 if the file left it out.
      if (status == 0xF0) {
        // For a 10-byte payload that already ends in F7 this stores 11 bytes; an empty payload
        // becomes F0 F7.
        uint32_t offset = static_cast<uint32_t>(bytes->size());
        bytes->push_back(0xF0);
        bytes->insert(bytes->end(), p + at, p + at + len);
        if (bytes->back() != 0xF7) bytes->push_back(0xF7);
        out->push_back({tick, track, order++, offset, static_cast<uint32_t>(bytes->size() - offset), 0, false});
      }
      at += static_cast<size_t>(len);
      // Clearing running status makes a data byte straight after SysEx an error rather than a
      // repeat of the previous message.
      running = 0;
      continue;
    }
    // A status byte is consumed and remembered; a data byte leaves at in place and reuses the
    // remembered status.
    if (status & 0x80) {
      running = status;
      ++at;
    } else if (!running) {
      return fail(error, "data byte without a status");
    }
    // Statuses F1 to FE are rejected, while F0, F7 and FF were handled above.
    if (running >= 0xF0) return fail(error, "unexpected system message");
    // Program change and channel pressure carry one data byte, the other channel messages two.
    size_t need = ((running & 0xF0) == 0xC0 || (running & 0xF0) == 0xD0) ? 1 : 2;
    if (need > size - at) return fail(error, "track ends inside a message");
    uint32_t offset = static_cast<uint32_t>(bytes->size());
    bytes->push_back(running);
    for (size_t k = 0; k < need; ++k) {
      if (p[at + k] & 0x80) return fail(error, "status byte inside a message");
      bytes->push_back(p[at + k]);
    }
    at += need;
    // The stored message always begins with its status, also when it came from running status, so
    // each event stands alone.
    out->push_back({tick, track, order++, offset, static_cast<uint32_t>(1 + need), 0, false});
  }
  // Without an FF 2F the track ends at the tick of its last event.
  out->push_back({tick, track, order++, 0, 0, 0, true});  // no end-of-track: the data's end
  return true;
}

}  // namespace

std::unique_ptr<MidiFile> MidiFile::parse(std::span<const uint8_t> data, double sampleRate, std::string* error) {
  // 14 bytes cover the tag, the length and the three 16-bit header fields.
  if (data.size() < 14 || std::string(data.begin(), data.begin() + 4) != "MThd") {
    fail(error, "not a MIDI file");
    return nullptr;
  }
  uint32_t headerSize = be32(&data[4]);
  // Header bytes past the first six are skipped, since reading starts at 8 + headerSize.
  if (headerSize < 6 || headerSize > data.size() - 8) {
    fail(error, "bad MIDI header");
    return nullptr;
  }
  int format = (data[8] << 8) | data[9];
  int tracks = (data[10] << 8) | data[11];
  int division = (data[12] << 8) | data[13];
  // A division of 0 would make the metrical divisor zero.
  if (format > 1 || tracks < 1 || division == 0) {
    fail(error, "unsupported MIDI file");
    return nullptr;
  }
  auto file = std::make_unique<MidiFile>();
  std::vector<Raw> raw;
  size_t at = 8 + headerSize;
  for (int t = 0; t < tracks; ++t) {
    if (data.size() - at < 8) {
      fail(error, "MIDI file is truncated");
      return nullptr;
    }
    uint32_t size = be32(&data[at + 4]);
    bool isTrack = std::string(data.begin() + at, data.begin() + at + 4) == "MTrk";
    if (size > data.size() - at - 8) {
      fail(error, "track longer than the file");
      return nullptr;
    }
    // Decrementing t keeps unknown chunks out of the count, so the loop runs until the header's
    // number of MTrk chunks has been read.
    if (!isTrack) --t;  // unknown chunk: skip
    else if (!readTrack(&data[at + 8], size, static_cast<uint32_t>(t), &raw, &file->bytes_, error))
      return nullptr;
    at += 8 + size;
  }
  // Tempo records from every track share one timeline, so a tempo change in any track moves the
  // events of all of them.
  std::stable_sort(raw.begin(), raw.end(), [](const Raw& a, const Raw& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    return a.track < b.track;  // order within a track is kept by the stable sort
  });
  // Ticks to frames with integers: elapsed time is kept exactly as a sum of
  // ticks times microseconds per quarter note, split into whole seconds
  // and a remainder before scaling so that nothing overflows.
  const uint64_t rate = static_cast<uint64_t>(sampleRate + 0.5);
  const bool smpte = division & 0x8000;
  // The high byte holds minus frames per second: 0xE7 gives 256 - 231 = 25, and 40 ticks per frame
  // make 1000 ticks per second.
  const uint64_t ticksPerUnit = smpte ? static_cast<uint64_t>((256 - (division >> 8)) * (division & 0xFF))
                                      : static_cast<uint64_t>(division);
  auto scale = [&](uint64_t value, uint64_t perSecond) {
    // Computes value * rate / perSecond without forming value * rate: 480 ticks at 75000 us is
    // 36,000,000, over 120 * 1,000,000 per second, giving 0 whole seconds and a remainder worth
    // 14400 frames at 48000.
    return value / perSecond * rate + (value % perSecond) * rate / perSecond;
  };
  // Until the first tempo record a quarter note lasts 500000 us; units holds ticks times
  // microseconds up to lastTick.
  uint64_t tempo = 500000, lastTick = 0, units = 0;
  auto frameAt = [&](uint64_t tick) {
    if (smpte) return scale(tick, ticksPerUnit);  // ticksPerUnit ticks per second
    return scale(units + (tick - lastTick) * tempo, ticksPerUnit * 1000000);
  };
  for (const Raw& r : raw) {
    uint64_t frame = frameAt(r.tick);
    if (r.tempo) {
      // The old tempo applies up to this tick, so units must grow before tempo changes; the frame
      // at this tick is the same whichever record at that tick comes first.
      units += (r.tick - lastTick) * tempo;
      lastTick = r.tick;
      tempo = r.tempo;
    } else if (r.isEnd) {
      // The file ends at the latest end of any track.
      file->endFrame_ = std::max(file->endFrame_, frame);
    } else {
      file->events_.push_back({frame, r.offset, r.length});
    }
  }
  return file;
}

size_t MidiFilePlayer::render(int16_t* interleaved, size_t frames) {
  uint64_t end = file_.endFrame();
  if (position_ >= end) return 0;
  if (frames > end - position_) frames = static_cast<size_t>(end - position_);
  size_t done = 0;
  const auto& events = file_.events();
  while (done < frames) {
    uint64_t from = position_ + done, to = position_ + frames;
    // Queue what falls into this stretch; if the queue fills up, render up
    // to the event that did not fit and go on from there.
    uint64_t stop = to;
    // Events before from, left by an earlier full queue, are sent with offset 0; the rest carry
    // their distance from from.
    while (next_ < events.size() && events[next_].frame < to) {
      const MidiFile::Event& e = events[next_];
      if (!synth_.sendMidi(file_.message(e), static_cast<uint32_t>(e.frame > from ? e.frame - from : 0))) {
        // Renders up to the event that did not fit, and at least one frame so the loop always
        // advances: with from 100 and the event at 500, 400 frames are rendered and the next pass
        // tries that event again.
        stop = std::max(e.frame, from + 1);
        break;
      }
      ++next_;
    }
    size_t n = static_cast<size_t>(stop - from);
    synth_.render(interleaved + 2 * done, n);
    done += n;
  }
  // next_ and position_ persist, so the following call continues where this one stopped.
  position_ += frames;
  return frames;
}

}  // namespace zelvo::synth
