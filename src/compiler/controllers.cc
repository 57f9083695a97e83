// The controller passes of the timeline: clean-up of controller traffic
// nobody can hear or that repeats itself, and the expansion of variation
// program changes and parameter messages into plain controller traffic.
#include <array>
#include <cstdint>
#include <string_view>

#include "compiler/timeline.h"
#include "compiler/timeline_steps.h"

namespace zelvo {

namespace {

// Slots singled out by the passes below: bank select MSB (controller 0) and the sustain pedal
// (controller 64).
constexpr int SLOT_BANK = 8;
constexpr int SLOT_PEDAL = 12;

bool isChannelMessageKind(int8_t kind) {
  return kind == LETTER_CONTROL || kind == X_CONTROL || kind == CHANNEL_MESSAGE;
}

// A live channel message: kinds 6, 14 and 15 with a real status byte.
bool isLiveChannelMessage(const SongEvent* e) {
  // Dead events (midi 0) fail this test. So do display-only ones, whose status byte holds just the
  // channel and so lies below 0x80.
  return isChannelMessageKind(e->kind) && e->midi != 0 && e->status() >= 0x80 && e->status() < 0xF0;
}

// The passes mark events dead this way and leave their removal to pruneDeadEvents.
void kill(SongEvent* e) {
  e->midi = 0;
  e->text = nullptr;
}

// The status byte becomes the channel: the event is shown but never sent.
void keepForDisplay(SongEvent* e) { e->midi = e->status() & 0x0F; }

// Two null texts do not count as the same, so a font change without text never matches the font in
// force.
bool sameText(const char16_t* a, const char16_t* b) {
  return a && b && std::u16string_view(a) == std::u16string_view(b);
}

// Copies take the anchor's finger and line so they count as coming from the same source.
SongEvent* insertCopy(Song& song, SongEvent* anchor, uint32_t midi, bool after) {
  SongEvent* e = song.insertEventBeside(anchor, midi, after);
  e->finger = anchor->finger;
  e->line = anchor->line;
  return e;
}

}  // namespace

// Gives each tracked kind of message its own per-channel slot. Program change and pitch bend take
// fixed slots, controller 98 takes slots 0 to 7 by the parameter in data2, and controllers 0, 1,
// 10, 11, 64, 91 and 93 take slots 8 to 14. Anything else, such as controller 7, is untracked.
// Example: packMidi(0xB0, 10, 32) has data1 10, so it goes to slot 10.
int controllerSlot(uint32_t midi) {
  const uint32_t status = midi & 0xF0;
  const uint32_t data1 = (midi >> 8) & 0xFF;
  const uint32_t data2 = (midi >> 16) & 0xFF;
  if (status == 0xC0) return SLOT_PROGRAM;
  if (status == 0xE0) return 15;
  if (status != 0xB0) return SLOT_UNTRACKED;
  switch (data1) {
    case 98:
      switch (data2) {
        case 99: return 0;
        case 100: return 1;
        case 102: return 2;
        case 8: return 3;
        case 9: return 4;
        case 10: return 5;
        case 32: return 6;
        case 33: return 7;
        default: return SLOT_UNTRACKED;
      }
    case 0: return SLOT_BANK;
    case 1: return 9;
    case 10: return 10;
    case 11: return 11;
    case 64: return SLOT_PEDAL;
    case 91: return 13;
    case 93: return 14;
    default: return SLOT_UNTRACKED;
  }
}

// A change waits as pending until text is seen. Another change arriving first drops the pending
// one and restores the font that was in force before it, and a change naming the font in force
// loses its text. Example: 1C then 1B drops 1C, brings 1B back, then finds 1B in force, so both
// go.
void FontRule::fontSeen(SongEvent* e) {
  if (pending_) {
    pending_->text = nullptr;
    inForce_ = beforePending_;
    pending_ = nullptr;
  }
  if (sameText(e->text, inForce_)) {
    e->text = nullptr;
    return;
  }
  beforePending_ = inForce_;
  inForce_ = e->text;
  pending_ = e;
}

void ControllerCleanUp::visit(SongEvent* e) {
  // Display-only events keep their channel in the status byte, so one of
  // channel A has a message of 0 and only its text.
  if (e->finger != NO_FINGER && e->finger < FINGERS_PER_MEMBER && (e->midi != 0 || e->text) &&
      !song_.finger(e->midi & 0x0F, e->finger).hasNotes) {
    // Program and bank changes are the member's, whichever finger wrote them.
    const int slot = controllerSlot(e->midi);
    // Everything else from a note-less finger is killed, labels and gradual steps included.
    if (!(isLiveChannelMessage(e) && (slot == SLOT_PROGRAM || slot == SLOT_BANK))) {
      kill(e);
      return;
    }
  }
  if (isMarkKind(e->kind)) {
    // Only a TEXT_MARK gives way to a later mark at its own time; a SECTION_MARK stays.
    if (lastText_ && lastText_->kind == TEXT_MARK && lastText_->time == e->time) lastText_->text = nullptr;
    lastText_ = e;
    fonts_.textSeen();
    return;
  }
  if (e->kind == MEDIA_CUE) {
    if (lastWave_ && lastWave_->time == e->time) lastWave_->text = nullptr;
    lastWave_ = e;
    return;
  }
  if (e->kind == FONT_CHANGE) {
    fonts_.fontSeen(e);
    return;
  }
  if (!isLiveChannelMessage(e)) return;
  // The test is strictly after, so a message at songEnd itself stays. Only the message is cleared,
  // so a label remains.
  if (e->time > song_.songEnd) {
    e->midi = 0;
    return;
  }
  const int channel = e->midi & 0x0F;
  const int slot = controllerSlot(e->midi);
  if (!song_.members[channel].hasNotes && slot != SLOT_PROGRAM && slot != SLOT_BANK) {
    kill(e);
    return;
  }
  if (slot < 0) return;
  Last& remembered = last_[channel][slot];
  // A gradual step records its time with no event, so nothing later at that time can replace it.
  // Any earlier message it follows is no longer remembered either.
  if (e->kind == X_CONTROL) {
    remembered = {true, e->time, nullptr};
    return;
  }
  // Within one slot and one time only the last message sounds. A labelled earlier message replaced
  // by an unlabelled one stays as display text.
  if (remembered.set && remembered.event && remembered.time == e->time) {
    SongEvent* earlier = remembered.event;
    // A pedal released and pressed again at one time keeps its release.
    if (!(slot == SLOT_PEDAL && earlier->data2() == 0)) {
      if (earlier->text && !e->text)
        keepForDisplay(earlier);
      else
        kill(earlier);
    }
  }
  remembered = {true, e->time, e};
}

// Runs on what clean-up left. A gradual step clears the slot's memory, so the next plain message
// is sent even if it repeats a value.
void ControllerRepeats::visit(SongEvent* e) {
  if (isMarkKind(e->kind) && e->text) {
    fonts_.textSeen();
    return;
  }
  if (e->kind == FONT_CHANGE) {
    if (e->text) fonts_.fontSeen(e);
    return;
  }
  if (!isLiveChannelMessage(e)) return;
  const int channel = e->midi & 0x0F;
  const int slot = controllerSlot(e->midi);
  if (slot < 0) return;
  if (e->kind == X_CONTROL) {
    hasPrevious_[channel][slot] = false;
    return;
  }
  if (hasPrevious_[channel][slot] && previous_[channel][slot] == e->midi) {
    if (slot == SLOT_PEDAL && e->kind == LETTER_CONTROL && e->text)
      keepForDisplay(e);
    else
      kill(e);
    return;
  }
  previous_[channel][slot] = e->midi;
  hasPrevious_[channel][slot] = true;
}

// Repeats are judged only after clean-up, so a value replaced at one time is never the one
// compared against.
void cleanUpControllers(Song& song) {
  ControllerCleanUp cleanUp(song);
  for (SongEvent* e = song.eventList; e; e = e->next) cleanUp.visit(e);
  ControllerRepeats repeats;
  for (SongEvent* e = song.eventList; e; e = e->next) repeats.visit(e);
  pruneDeadEvents(song);
}

// -1 marks a value as unknown, so a channel's first variation program change always expands fully.
BankExpansion::BankExpansion(Song& song) : song_(song) {
  constexpr int NONE = -1;
  program_.fill(NONE);
  bankMsb_.fill(NONE);
  bankLsb_.fill(NONE);
}

SongEvent* BankExpansion::visit(SongEvent* e) {
  if (e->midi == 0) return e;
  const uint32_t status = e->status();
  const int channel = status & 0x0F;
  const uint32_t type = status & 0xF0;
  if (e->kind == X_CONTROL && type == 0xB0 && (e->data1() == 0 || e->data1() == 32)) {
    (e->data1() == 0 ? bankMsb_ : bankLsb_)[channel] = e->data2();
    return e;
  }
  if (e->kind != CHANNEL_MESSAGE) return e;
  // The top byte 0x0F marks a program change carrying a variation in data2. It is cut to a plain
  // program change and copies are inserted before it. Example: program 5, variation 3 on a channel
  // with notes gives B0 00 00, B0 20 00, C0 05, B0 00 03, C0 05. When program and variation match
  // what is known and the LSB is 0, only B0 00 03 is added.
  if (type == 0xC0 && (e->midi >> 24) == 0x0F) {
    const int p = e->data1();
    const int v = e->data2();
    e->midi = packMidi(status, p);
    if (p != program_[channel] || v != bankMsb_[channel] || bankLsb_[channel] != 0) {
      insertCopy(song_, e, packMidi(0xB0 | channel, 0, 0), false);
      if (song_.members[channel].hasNotes) insertCopy(song_, e, packMidi(0xB0 | channel, 32, 0), false);
      if (v > 0) insertCopy(song_, e, e->midi, false);
    }
    if (v > 0) insertCopy(song_, e, packMidi(0xB0 | channel, 0, v), false);
    program_[channel] = p;
    bankMsb_[channel] = v;
    bankLsb_[channel] = 0;
    return e;
  }
  // Controller 98 with a value in its top byte gets controller 99 = 1 before it and data entry (6)
  // with the value after it. Returning the copy placed after lets the caller's loop step past it.
  if (type == 0xB0 && e->data1() == 0x62) {
    const uint32_t value = e->midi >> 24;
    e->midi &= 0x00FFFFFF;
    insertCopy(song_, e, packMidi(status, 99, 1), false);
    return insertCopy(song_, e, packMidi(status, 6, value), true);
  }
  return e;
}

// Selections wait as pending, and a newer one of the same kind clears the older. A program change
// settles pending slots 0 and 1, and data entry settles slots 2 and 3. Selections already in
// effect are dropped, and the consumer itself is dropped when nothing changed and it repeats its
// last message.
void SelectionThinning::visit(SongEvent* e) {
  if (!isLiveChannelMessage(e)) return;
  Channel& c = channels_[e->midi & 0x0F];
  const uint32_t type = e->status() & 0xF0;
  int selection = -1;
  int consumer = -1;
  if (type == 0xB0) {
    switch (e->data1()) {
      case 0: selection = BANK_MSB; break;
      case 32: selection = BANK_LSB; break;
      // 99 and 101 share a pending kind, as do 98 and 100. The messages compared include the
      // controller number, though, so one never counts as repeating the other.
      case 99:
      case 101: selection = PARAMETER_MSB; break;
      case 98:
      case 100: selection = PARAMETER_LSB; break;
      case 6: consumer = 1; break;
    }
  } else if (type == 0xC0) {
    consumer = 0;
  }
  if (selection >= 0) {
    if (c.pending[selection]) c.pending[selection]->midi = 0;
    c.pending[selection] = e;
    return;
  }
  if (consumer < 0) return;
  bool changed = false;
  for (int s = consumer * 2; s < consumer * 2 + 2; ++s) {
    SongEvent* p = c.pending[s];
    if (!p) continue;
    const uint32_t message = p->midi & 0x00FFFFFF;
    if (c.hasEffect[s] && c.inEffect[s] == message) {
      p->midi = 0;
    } else {
      c.inEffect[s] = message;
      c.hasEffect[s] = true;
      changed = true;
    }
    c.pending[s] = nullptr;
  }
  const uint32_t message = e->midi;
  if (!changed && c.hasConsumer[consumer] && c.lastConsumer[consumer] == message) e->midi = 0;
  c.lastConsumer[consumer] = message;
  c.hasConsumer[consumer] = true;
}

void expandBanksAndPrograms(Song& song) {
  BankExpansion expansion(song);
  // Continuing from the returned event skips copies placed after it.
  for (SongEvent* e = song.eventList; e; e = e->next) e = expansion.visit(e);
  // Selections that change nothing, and what they select when it is sent
  // again unchanged, are dropped.
  SelectionThinning thinning;
  for (SongEvent* e = song.eventList; e; e = e->next) thinning.visit(e);
  pruneDeadEvents(song);
}

}  // namespace zelvo
