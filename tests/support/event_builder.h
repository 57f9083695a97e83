// Builds event lists by hand, the way the interpreter leaves them, so that
// the timeline passes and the writers can be checked on small songs; and
// prints an event list as short lines that tests compare.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "model/song.h"
#include "base/text.h"

namespace zelvo::testing {

class EventBuilder {
 public:
  explicit EventBuilder(Song& song) : song_(song) {}

  SongEvent* add(uint32_t time, uint32_t midi, int8_t kind = CHANNEL_MESSAGE, const char16_t* text = nullptr,
                 uint8_t finger = NO_FINGER) {
    SongEvent* e = song_.insertEvent(nullptr, time, midi);
    e->kind = kind;
    e->finger = finger;
    if (text) e->text = song_.songText(text);
    if (time > song_.songEnd) song_.songEnd = time;
    return e;
  }

  // A note from `on` to `off` ticks in finger `finger` of `channel`. The
  // note-off sits at `off`; `writtenEnd` (its tick) defaults to it.
  std::pair<SongEvent*, SongEvent*> note(int channel, int finger, int key, uint32_t on, uint32_t off,
                                         int velocity = 100, uint32_t writtenEnd = 0) {
    Finger& f = song_.finger(channel, finger);
    const uint32_t status = velocity > 0 ? 0x90 | channel : 0x80 | channel;
    SongEvent* noteOn = song_.insertEvent(f.lastEvent, on, packMidi(status, key, velocity > 0 ? velocity : 1));
    noteOn->kind = 0;
    noteOn->finger = static_cast<uint8_t>(finger);
    SongEvent* noteOff = song_.insertEvent(noteOn, off, packMidi(status, key, 0));
    noteOff->kind = NOTE_OFF;
    noteOff->finger = static_cast<uint8_t>(finger);
    noteOff->tick = writtenEnd ? writtenEnd : off;
    noteOn->partner = noteOff;
    noteOff->partner = noteOn;
    song_.addToNoteIndex(f, noteOn);
    song_.addToNoteIndex(f, noteOff);
    f.lastEvent = noteOff;
    f.hasNotes = 1;
    song_.members[channel].hasNotes = 1;
    if (song_.members[channel].initialProgram < 0) song_.members[channel].initialProgram = 0;
    song_.songState = SONG_READY;
    if (writtenEnd > song_.songEnd) song_.songEnd = writtenEnd;
    if (off > song_.songEnd) song_.songEnd = off;
    return {noteOn, noteOff};
  }

  // The same note with its note-off tied (`&`): it waits at its written end.
  std::pair<SongEvent*, SongEvent*> tiedNote(int channel, int finger, int key, uint32_t on, uint32_t end) {
    auto n = note(channel, finger, key, on, end);
    n.second->kind = TIED_NOTE_OFF;
    return n;
  }

  SongEvent* tempo(uint32_t tick, const char16_t* text, uint32_t rampTicks = 0) {
    SongEvent* e = add(tick, 0, TEMPO_CHANGE, text);
    e->partnerNumber = rampTicks;
    return e;
  }

  // A text mark as the star commands store it: a zero-width space and a
  // blank in front of the text.
  SongEvent* textMark(uint32_t time, int8_t kind, std::u16string_view text) {
    std::u16string stored = u"\u200B ";
    stored += text;
    SongEvent* e = add(time, 0, kind);
    e->text = song_.songText(stored);
    return e;
  }

  SongEvent* control(uint32_t time, int channel, int controller, int value, int8_t kind = CHANNEL_MESSAGE,
                     const char16_t* text = nullptr) {
    return add(time, packMidi(0xB0 | channel, controller, value), kind, text);
  }

 private:
  Song& song_;
};

// One line per event: time, message bytes, kind and text, e.g.
// "120 90 3C 64 k0" or "0 00 k9 'hello'".
inline std::string describe(const SongEvent* e) {
  char buffer[64];
  std::string out;
  std::snprintf(buffer, sizeof buffer, "%u ", e->time);
  out += buffer;
  if (e->status() >= 0x80) {
    std::snprintf(buffer, sizeof buffer, "%02X %02X", e->status(), e->data1());
    out += buffer;
    if (e->status() < 0xC0 || e->status() >= 0xE0) {
      std::snprintf(buffer, sizeof buffer, " %02X", e->data2());
      out += buffer;
    }
  } else {
    std::snprintf(buffer, sizeof buffer, "%02X", e->status());
    out += buffer;
  }
  if (e->midi >> 24) {
    std::snprintf(buffer, sizeof buffer, " +%02X", e->midi >> 24);
    out += buffer;
  }
  out += " k" + std::to_string(e->kind);
  if (e->text) {
    std::u16string_view text(e->text);
    if (!text.empty() && text[0] == 0x200B) text.remove_prefix(2);
    out += " '" + toUtf8(text) + "'";
  }
  return out;
}

inline std::vector<std::string> describe(const Song& song) {
  std::vector<std::string> out;
  const SongEvent* previous = nullptr;
  for (const SongEvent* e = song.eventList; e; previous = e, e = e->next) {
    out.push_back(describe(e));
    // The list must stay doubly linked and end at the tail.
    if (e->prev != previous) out.push_back("!broken link");
  }
  if (previous != song.eventTail) out.push_back("!wrong tail");
  return out;
}

}  // namespace zelvo::testing
