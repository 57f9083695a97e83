/*
 * Plays the song's linked event list into a PlaybackSink, one step per tick(). start() rebuilds
 * the SysEx table, sends the reset messages, then chases controller and program state up to
 * nextEvent, and only then marks the sequencer running. tick() sends every event whose time has
 * come and advances playPosition, halting at stop marks or past songEnd. locate, stepOrJump and
 * rewindForRepeat move nextEvent and playPosition together and recompute each member's bank and
 * program. sysexCursor_ only moves forward through sysex_, so SysEx lookups must come in list
 * order.
 */
#include "playback/sequencer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/number.h"

namespace zelvo {

namespace {

// The rounding of the system's MulDiv, which the seek bar's scale follows;
// -1 for a zero divisor.
uint8_t partAddress(int channel) { return static_cast<uint8_t>(channel < 9 ? 0x11 + channel : 0x10 + channel); }

// An 11-byte GS parameter message (address 40 aa bb, one data byte).
void gsMessage(uint8_t* out, uint8_t address2, uint8_t address3, uint8_t data) {
  const uint8_t head[7] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, address2};
  std::memcpy(out, head, sizeof head);
  out[7] = address3;
  out[8] = data;
  // Roland checksum of address and data. Example: 0x40, 0x11, 0x15 and 0x02 sum to 104, giving 24;
  // the outer % 128 turns a sum that is a multiple of 128 into 0 rather than 128.
  out[9] = static_cast<uint8_t>((128 - (0x40 + address2 + address3 + data) % 128) % 128);
  out[10] = 0xF7;
}

// Short messages carry only the low three bytes of the event's midi word.
constexpr uint32_t MESSAGE_MASK = 0xFFFFFF;

}  // namespace

// Per channel, the latest event of each kind seen before nextEvent while chasing; the parameter
// arrays hold the select MSB, select LSB and data entry of one setting.
struct Sequencer::ChaseSlots {
  SongEvent* poly;
  SongEvent* pressure;
  SongEvent* bend;
  SongEvent* program;
  SongEvent* bankMsb;
  SongEvent* bankLsb;
  SongEvent* previous[3];  // bank MSB, bank LSB and program before a later bank select
  SongEvent* parameterMsb;
  SongEvent* parameterLsb;
  SongEvent* gsParameters[8][3];
  SongEvent* drumParameters[128][3];
  SongEvent* controllers[128];
};

// slots_ is allocated once, one ChaseSlots per member, and refilled by each chase().
Sequencer::Sequencer(Song& song, PlaybackSink& sink)
    : song_(song), sink_(sink), slots_(std::make_unique<ChaseSlots[]>(MEMBER_COUNT)) {}

Sequencer::~Sequencer() = default;

// A song of length 0 gives pixel 0 instead of dividing by zero.
int32_t Sequencer::thumbPixel(uint32_t position) const {
  if (song_.songEnd == 0) return 0;
  return static_cast<int32_t>(mulDiv64(position, seekTrackWidth, song_.songEnd));
}

uint32_t Sequencer::stepsForPixels(int32_t pixels) const {
  const int64_t steps = mulDiv64(pixels, song_.songEnd, seekTrackWidth);
  // Negative pixel counts give 0 steps.
  return steps < 0 ? 0 : static_cast<uint32_t>(steps);
}

bool Sequencer::hasMarks() const {
  for (const SongEvent* e = song_.eventList; e; e = e->next)
    if (e->kind == STOP_MARK || e->kind == SECTION_MARK) return true;
  return false;
}

// Each SysEx event with status below 0x10 gets an entry in list order, even one with no usable
// text; its length then stays 0, which keeps the cursor in step with the list.
void Sequencer::rebuildSysex() {
  sysex_.clear();
  sysexData_.clear();
  for (const SongEvent* e = song_.eventList; e; e = e->next) {
    if (e->kind != SYSEX_EVENT || e->status() >= 0x10) continue;
    SysexEntry entry{e, static_cast<uint32_t>(sysexData_.size()), 0};
    // One byte per text unit, F0 and F7 included.
    if (e->text && e->partnerNumber >= 2) {
      entry.length = e->partnerNumber;
      for (uint32_t i = 0; i < e->partnerNumber; ++i) sysexData_.push_back(static_cast<uint8_t>(e->text[i]));
    }
    sysex_.push_back(entry);
  }
}

const uint8_t* Sequencer::sysexBytes(const SongEvent* event, uint32_t& length) {
  while (sysexCursor_ < sysex_.size() && sysex_[sysexCursor_].event != event) ++sysexCursor_;
  if (sysexCursor_ >= sysex_.size()) return nullptr;
  const SysexEntry& entry = sysex_[sysexCursor_++];
  length = entry.length;
  return length ? sysexData_.data() + entry.offset : nullptr;
}

// Nothing is sent when skipSetup is set. Each built message gets its own resetMessages_ row,
// counted by used, so a later one never overwrites an earlier one.
void Sequencer::sendSongReset() {
  if (song_.skipSetup) return;
  sink_.sendLong(sizeof GS_RESET, GS_RESET);
  sink_.pause(32);
  int used = 0;
  const int drum = song_.drumChannel;
  // Only a drum channel within 0..MEMBER_COUNT-1 gets its part parameter and program 0.
  if (drum >= 0 && drum < MEMBER_COUNT) {
    gsMessage(resetMessages_[used], partAddress(drum), 0x15, 0x02);
    sink_.sendLong(11, resetMessages_[used++]);
    sink_.sendShort(packMidi(0xC0 | drum, 0));
  }
  if (song_.zNotDrum) {
    gsMessage(resetMessages_[used], 0x10, 0x15, 0x00);
    sink_.sendLong(11, resetMessages_[used++]);
    sink_.sendShort(packMidi(0xC9, 0));
  }
  if (song_.zAssignMode >= 0) {
    gsMessage(resetMessages_[used], 0x10, 0x14, static_cast<uint8_t>(song_.zAssignMode));
    sink_.sendLong(11, resetMessages_[used++]);
  }
  if (song_.drumAssignMode >= 0 && drum >= 0 && drum < MEMBER_COUNT) {
    gsMessage(resetMessages_[used], partAddress(drum), 0x14, static_cast<uint8_t>(song_.drumAssignMode));
    sink_.sendLong(11, resetMessages_[used++]);
  }
  for (const auto& slot : song_.effectSlots)
    if (slot[EFFECT_SLOT_DATA] != 0xFF) sink_.sendLong(EFFECT_SLOT_BYTES, slot.data());
  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    // RPN 0,0 followed by data entry 24 sets the pitch-bend range to 24 semitones on each member
    // flagged bendRange24.
    if (!song_.members[channel].bendRange24) continue;
    sink_.sendShort(packMidi(0xB0 | channel, 101, 0));
    sink_.sendShort(packMidi(0xB0 | channel, 100, 0));
    sink_.sendShort(packMidi(0xB0 | channel, 6, 24));
  }
}

// Clears the play flags on every event, records the latest state-setting event per slot up to
// nextEvent, marks the survivors with RESEND_SHORT, then resends the marked events in list order
// so their original order holds.
void Sequencer::chase() {
  for (SongEvent* e = song_.eventList; e; e = e->next)
    e->playFlags &= static_cast<uint8_t>(~(EVENT_SOUNDING | RESEND_SHORT | RESEND_LONG));
  std::fill_n(slots_.get(), MEMBER_COUNT, ChaseSlots{});
  auto mark = [](SongEvent* e) {
    if (e) e->playFlags |= RESEND_SHORT;
  };

  // Every SysEx event before nextEvent is resent; channel messages are resent only for members
  // that have notes.
  for (SongEvent* e = song_.eventList; e && e != nextEvent; e = e->next) {
    if (e->kind == SYSEX_EVENT) {
      e->playFlags |= RESEND_LONG;
      continue;
    }
    if (e->kind != LETTER_CONTROL && e->kind != X_CONTROL && e->kind != CHANNEL_MESSAGE) continue;
    const uint8_t status = e->status();
    if (status < 0x80 || status >= 0xF0) continue;
    const int channel = status & 0x0F;
    if (!song_.members[channel].hasNotes) continue;
    ChaseSlots& s = slots_[channel];
    switch (status & 0xF0) {
      case 0xA0: s.poly = e; break;
      case 0xC0: s.program = e; break;
      case 0xD0: s.pressure = e; break;
      case 0xE0: s.bend = e; break;
      case 0xB0: {
        const int controller = e->data1() & 0x7F;
        switch (controller) {
          case 0:
          case 32:
            // A bank select after a program change starts a new trio; the
            // earlier one stays in force for the notes before it. The other
            // half of the bank stays where it is: it still applies.
            if (s.program) {
              // Example: bank MSB 1, program 5, then bank MSB 2. previous keeps bank 1 and program
              // 5, and program is cleared until a later program change arrives.
              s.previous[0] = s.bankMsb;
              s.previous[1] = s.bankLsb;
              s.previous[2] = s.program;
              s.program = nullptr;
            }
            (controller == 0 ? s.bankMsb : s.bankLsb) = e;
            break;
          // NRPN (98/99) and RPN (100/101) selects share the slots, so the latest select wins.
          case 98:
          case 100: s.parameterLsb = e; break;
          case 99:
          case 101: s.parameterMsb = e; break;
          case 6: {
            if (s.parameterMsb && s.parameterLsb) {
              const uint8_t msbValue = s.parameterMsb->data2();
              const uint8_t lsbValue = s.parameterLsb->data2() & 0x7F;
              // Only the latest trio per listed GS parameter, or per LSB under MSB 24, is kept.
              if (msbValue == 1 && s.parameterLsb->data1() == 98) {
                const uint8_t* found = std::find(std::begin(GS_NRPN_LSBS), std::end(GS_NRPN_LSBS), lsbValue);
                if (found != std::end(GS_NRPN_LSBS)) {
                  SongEvent** slot = s.gsParameters[found - GS_NRPN_LSBS];
                  slot[0] = s.parameterMsb, slot[1] = s.parameterLsb, slot[2] = e;
                  break;
                }
              }
              if (msbValue == 24) {
                SongEvent** slot = s.drumParameters[lsbValue];
                slot[0] = s.parameterMsb, slot[1] = s.parameterLsb, slot[2] = e;
                break;
              }
            }
            // Other parameters (the pitch-bend range among them) may
            // accumulate: each setting is resent where it stood.
            mark(s.parameterMsb);
            mark(s.parameterLsb);
            mark(e);
            break;
          }
          // Data entry LSB is resent wherever it stood.
          case 38: mark(e); break;
          // These controllers are never chased.
          case 66:
          case 96:
          case 97:
          case 120:
          case 121:
          case 123: break;
          // Each of 124/125 and 126/127 is a pair in which only the later one is kept.
          case 124: s.controllers[125] = nullptr, s.controllers[124] = e; break;
          case 125: s.controllers[124] = nullptr, s.controllers[125] = e; break;
          case 126: s.controllers[127] = nullptr, s.controllers[126] = e; break;
          case 127: s.controllers[126] = nullptr, s.controllers[127] = e; break;
          default: s.controllers[controller] = e; break;
        }
        break;
      }
      default: break;
    }
  }

  // Marks the survivors of every slot, including the bank trio that stood before a later bank
  // select.
  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    ChaseSlots& s = slots_[channel];
    for (SongEvent* e : {s.poly, s.pressure, s.bend, s.program, s.bankMsb, s.bankLsb, s.previous[0], s.previous[1],
                         s.previous[2], s.parameterMsb, s.parameterLsb})
      mark(e);
    for (auto& trio : s.gsParameters)
      for (SongEvent* e : trio) mark(e);
    for (auto& trio : s.drumParameters)
      for (SongEvent* e : trio) mark(e);
    for (SongEvent* e : s.controllers) mark(e);
  }

  // The SysEx lookup runs for every SysEx event in order, resent or not, so the cursor stays
  // aligned.
  sysexCursor_ = 0;
  for (SongEvent* e = song_.eventList; e && e != nextEvent; e = e->next) {
    if (e->playFlags & RESEND_SHORT) {
      sink_.sendShort(e->midi & MESSAGE_MASK);
      const uint8_t status = e->status() & 0xF0;
      // A one-step pause follows each program change and data entry, and 512 follows XG System On.
      if (status == 0xC0 || (status == 0xB0 && e->data1() == 6)) sink_.pause(1);
    }
    if (e->kind == SYSEX_EVENT && e->status() < 0x10) {
      uint32_t length = 0;
      const uint8_t* bytes = sysexBytes(e, length);
      if ((e->playFlags & RESEND_LONG) && bytes) {
        sink_.sendLong(length, bytes);
        const bool xgOn = length == sizeof XG_SYSTEM_ON && std::memcmp(bytes, XG_SYSTEM_ON, length) == 0;
        sink_.pause(xgOn ? 512 : 1);
      }
    }
  }
}

// A running sequencer returns true and sends nothing; a song that is not ready returns false. The
// table is rebuilt before chase() because chase() reads it, and the reset goes out first so it
// does not wipe the chased state.
bool Sequencer::start() {
  if (running()) return true;
  if (song_.songState != SONG_READY) return false;
  rebuildSysex();
  sendSongReset();
  // Playing at the end starts again from the beginning.
  if (playPosition >= song_.songEnd && !nextEvent && repeatMode == REPEAT_OFF) locate(0);
  chase();
  lastThumbPixel = thumbPixel(playPosition);
  // running_ is set last, after every chase message has been sent.
  running_.store(true, std::memory_order_release);
  return true;
}

TickOutcome Sequencer::tick() {
  if (!running()) return TickOutcome::IDLE;
  Song& song = song_;
  const SongEvent* lastMark = nullptr;
  const char16_t* mediaPath = nullptr;
  // Only the last mark and the last media cue of the step are reported, after the loop.
  while (nextEvent && nextEvent->time <= playPosition) {
    SongEvent* e = nextEvent;
    const uint8_t status = e->status();
    const uint8_t high = status & 0xF0;
    const int channel = status & 0x0F;
    Member& member = song.members[channel];
    if (status >= 0x10 && status < 0x80) {
      sink_.sendShort(e->midi & MESSAGE_MASK);
    } else if (high == 0xA0 || high == 0xD0 || high == 0xE0 || high == 0xF0) {
      sink_.sendShort(e->midi & MESSAGE_MASK);
    } else if (high == 0xB0) {
      // Bank and program are tracked for every member for display, but sent only for members with
      // notes.
      if (e->data1() == 0) member.currentBank = e->data2();
      if (member.hasNotes) sink_.sendShort(e->midi & MESSAGE_MASK);
    } else if (high == 0xC0) {
      member.currentProgram = e->data1();
      sink_.memberProgram(channel);
      if (member.hasNotes) sink_.sendShort(e->midi & MESSAGE_MASK);
    } else if (high == 0x80 || high == 0x90) {
      // A note starts only when both its member and its finger are audible. A release is sent only
      // if its partner was flagged sounding, so a note muted at its start stays silent, and muting
      // mid-note still lets its note-off through. A 0x80 event with nonzero data2 updates the
      // display but is never sent.
      if (e->data2() != 0) {
        // A finger index at or past FINGERS_PER_MEMBER counts as audible.
        const bool fingerOn =
            e->finger >= FINGERS_PER_MEMBER || song.finger(channel, e->finger).audible > 0;
        if (member.audible > 0 && fingerOn) {
          e->playFlags |= EVENT_SOUNDING;
          sink_.noteDisplay(e, true);
          if (high == 0x90) sink_.sendShort(e->midi & MESSAGE_MASK);
        }
      } else if (e->partner && (e->partner->playFlags & EVENT_SOUNDING)) {
        e->partner->playFlags &= static_cast<uint8_t>(~EVENT_SOUNDING);
        sink_.noteDisplay(e, false);
        if (high == 0x90) sink_.sendShort(e->midi & MESSAGE_MASK);
      }
    } else if (status < 0x10) {
      if (isMarkKind(e->kind)) {
        lastMark = e;
        // With repeat off, nextEvent moves past the mark so resuming continues after it. With song
        // repeat, a mark at time 0 does not trigger a repeat.
        if (e->kind == STOP_MARK && !quitAfterPlay && repeatMode <= REPEAT_SONG) {
          if (repeatMode == REPEAT_OFF) {
            sink_.postStatusMark(e);
            sink_.followStop(e);
            nextEvent = e->next;
            halt();
            return TickOutcome::STOP_MARK;
          }
          if (e->time != 0) {
            halt();
            return TickOutcome::REPEAT;
          }
        }
      } else if (e->kind == MEDIA_CUE) {
        // The path starts at the third text unit and needs at least two units before it.
        if (e->text && e->text[0] && e->text[1]) mediaPath = e->text + 2;
      } else if (e->kind == SYSEX_EVENT) {
        uint32_t length = 0;
        if (const uint8_t* bytes = sysexBytes(e, length)) sink_.sendLong(length, bytes);
      }
    }
    nextEvent = e->next;
  }
  if (lastMark) sink_.postStatusMark(lastMark);
  if (mediaPath) sink_.mediaCue(mediaPath);

  TickOutcome outcome = TickOutcome::PLAYING;
  // Example: songEnd 100. The tick at position 100 plays that step's events, moves to 101, is
  // clamped back to 100 and halts, so step songEnd is the last one played.
  if (++playPosition > song.songEnd) {
    playPosition = song.songEnd;
    if (quitAfterPlay) {
      outcome = TickOutcome::QUIT;
    } else if (repeatMode != REPEAT_OFF) {
      outcome = TickOutcome::REPEAT;
    } else {
      // With nextEvent cleared, the next start() locates to 0.
      nextEvent = nullptr;
      outcome = TickOutcome::END;
    }
    halt();
  }
  const int32_t pixel = thumbPixel(playPosition);
  // The thumb is told only when its pixel changes.
  if (pixel != lastThumbPixel) {
    sink_.thumbMoved(playPosition);
    lastThumbPixel = pixel;
  }
  if (labelShown.load(std::memory_order_relaxed)) sink_.refreshPositionLabel();
  return outcome;
}

// With auditionChannel < 0, every member with notes gets the five release controllers. Otherwise
// only that channel gets them, followed by centre bend, bank 0, program 0, fixed controller
// values, and each listed GS NRPN set to 64.
void Sequencer::silenceChannels(int auditionChannel) {
  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    const bool used = auditionChannel >= 0 ? channel == auditionChannel : song_.members[channel].hasNotes != 0;
    if (!used) continue;
    const uint32_t control = 0xB0 | channel;
    for (int controller : {124, 127, 123, 120, 121}) sink_.sendShort(packMidi(control, controller, 0));
    if (auditionChannel < 0) continue;
    sink_.sendShort(packMidi(0xE0 | channel, 0x00, 0x40));
    sink_.sendShort(packMidi(control, 0, 0));
    sink_.sendShort(packMidi(0xC0 | channel, 0));
    sink_.sendShort(packMidi(control, 91, 40));
    sink_.sendShort(packMidi(control, 1, 0));
    sink_.sendShort(packMidi(control, 93, 0));
    sink_.sendShort(packMidi(control, 99, 1));
    for (uint8_t lsb : GS_NRPN_LSBS) {
      sink_.sendShort(packMidi(control, 98, lsb));
      sink_.sendShort(packMidi(control, 6, 64));
    }
  }
}

// Recomputes each member's bank and program from its initial values plus the events before upTo.
void Sequencer::restorePrograms(const SongEvent* upTo) {
  for (Member& m : song_.members) {
    m.currentProgram = static_cast<uint8_t>(m.initialProgram);
    m.currentBank = m.initialBank;
  }
  for (const SongEvent* e = song_.eventList; e && e != upTo; e = e->next) {
    if (isMarkKind(e->kind)) continue;
    const uint8_t high = e->status() & 0xF0;
    Member& m = song_.members[e->status() & 0x0F];
    if (high == 0xB0 && e->data1() == 0) m.currentBank = e->data2();
    if (high == 0xC0) m.currentProgram = e->data1();
  }
}

// A negative position returns to the current step and passes skipAtPosition events already played
// there. Example: skip 2 with three events at step 40 stops at the third, leaving skip 0.
void Sequencer::locate(int64_t position) {
  int32_t skip = 0;
  if (song_.songEnd == 0) {
    playPosition = 0;
    skipAtPosition = 0;
  } else if (position < 0) {
    skip = skipAtPosition;
  } else {
    // Positions past songEnd pass every event up to that time before playPosition is clamped to
    // songEnd; songEnd + 1 is how callers reach the end.
    playPosition = static_cast<uint32_t>(std::min<int64_t>(position, UINT32_MAX));
    skipAtPosition = 0;
  }
  for (Member& m : song_.members) {
    m.currentProgram = static_cast<uint8_t>(m.initialProgram);
    m.currentBank = m.initialBank;
  }
  const SongEvent* mark = nullptr;
  SongEvent* e = song_.eventList;
  for (; e && playPosition >= e->time; e = e->next) {
    if (e->time == playPosition) {
      if (skip <= 0) break;
      --skip;
    }
    if (isMarkKind(e->kind)) {
      mark = e;
      continue;
    }
    const uint8_t high = e->status() & 0xF0;
    Member& m = song_.members[e->status() & 0x0F];
    if (high == 0xB0 && e->data1() == 0) m.currentBank = e->data2();
    if (high == 0xC0) m.currentProgram = e->data1();
  }
  nextEvent = e;
  // Any skip left over because too few events stood at the step is kept for the next return.
  skipAtPosition = skip;
  sink_.showStatusMark(mark);
  for (int member = 0; member < MEMBER_COUNT; ++member) sink_.memberProgram(member);
  playPosition = std::min(playPosition, song_.songEnd);
  sink_.setThumb(playPosition);
}

// Backward search returns the last mark before nextEvent, passing over the one just reached.
SongEvent* Sequencer::findMark(int direction, bool withSections) const {
  auto isMark = [&](const SongEvent* e) { return e->kind == STOP_MARK || (withSections && e->kind == SECTION_MARK); };
  if (direction > 0) {
    for (SongEvent* e = nextEvent; e; e = e->next)
      if (isMark(e)) return e;
    return nullptr;
  }
  if (nextEvent == song_.eventList) return nullptr;
  SongEvent* found = nullptr;
  for (SongEvent* e = song_.eventList; e && e != nextEvent; e = e->next) {
    if (!isMark(e)) continue;
    // The mark just played (or just jumped to) is not the one to go back to.
    if (e->next == nextEvent && e->time >= playPosition) continue;
    found = e;
  }
  return found;
}

void Sequencer::stepOrJump(int direction, int amount) {
  const int64_t end = song_.songEnd;
  if (amount > 0) {
    const int64_t delta = stepsForPixels(amount);
    // The target is clamped to 0..end+1. When the pixels round to no movement, it goes to the
    // start or beyond the end.
    const int64_t target = std::clamp<int64_t>(static_cast<int64_t>(playPosition) + direction * delta, 0, end + 1);
    if (target != playPosition)
      locate(target);
    else
      locate(direction < 0 ? 0 : end + 1);
    return;
  }
  // amount 0 stops at sections too; a negative amount looks only for stop marks. With no mark
  // found, it goes to the start or past the end.
  SongEvent* mark = findMark(direction, amount == 0);
  if (!mark) {
    locate(direction < 0 ? 0 : end + 1);
    return;
  }
  sink_.showStatusMark(mark);
  // The position is set to the mark and nextEvent to the event after it, so the mark is not played
  // again.
  playPosition = mark->time;
  nextEvent = mark->next;
  sink_.setThumb(playPosition);
  restorePrograms(nextEvent);
  for (int member = 0; member < MEMBER_COUNT; ++member) sink_.memberProgram(member);
}

void Sequencer::rewindForRepeat() {
  const uint32_t t = nextEvent ? nextEvent->time : song_.songEnd;
  // Moves nextEvent back onto marks at or after the resume time, so the jump below lands on the
  // mark before them.
  while (SongEvent* mark = findMark(-1, false)) {
    if (mark->time < t) break;
    nextEvent = mark;
  }
  if (repeatMode >= REPEAT_ALBUM_ORDER)
    locate(0);
  else
    stepOrJump(-1, -1);
}

// Counts the events at playPosition already passed, for locate(-1).
void Sequencer::rememberPlace() {
  int32_t count = 0;
  for (const SongEvent* e = song_.eventList; e && e != nextEvent; e = e->next)
    if (e->time == playPosition) ++count;
  skipAtPosition = count;
}

int nextInOrder(int current, int count) {
  if (count <= 0) return -1;
  // Example: count 3, current 2 gives 0; a negative current starts at 0.
  return current < 0 ? 0 : (current + 1) % count;
}

int nextShuffled(std::vector<bool>& played, int current, uint32_t random) {
  const int count = static_cast<int>(played.size());
  if (count <= 1) return count == 1 ? 0 : -1;
  if (current >= 0 && current < count) played[current] = true;
  int open = static_cast<int>(std::count(played.begin(), played.end(), false));
  // Once all are played, the list restarts with the current one still marked, so it cannot come
  // straight back.
  if (open == 0) {
    std::fill(played.begin(), played.end(), false);
    if (current >= 0 && current < count) played[current] = true;
    open = static_cast<int>(std::count(played.begin(), played.end(), false));
  }
  int r = static_cast<int>(random % static_cast<uint32_t>(open));
  for (int i = 0; i < count; ++i)
    if (!played[i] && r-- == 0) return i;
  return -1;
}

bool switchFingers(Song& song, int channel, int finger, int mode) {
  if (channel < 0 || channel >= MEMBER_COUNT || finger < 0 || finger >= FINGERS_PER_MEMBER) return false;
  bool changed = false;
  // Fingers without notes keep their state.
  auto set = [&](Finger& f, int8_t audible) {
    if (!f.hasNotes) return;
    changed |= f.audible != audible;
    f.audible = audible;
  };
  auto anyOff = [&](int first, int last) {
    for (int m = first; m <= last; ++m)
      for (int f = 0; f < FINGERS_PER_MEMBER; ++f)
        if (song.finger(m, f).hasNotes && song.finger(m, f).audible <= 0) return true;
    return false;
  };
  auto setAll = [&](int first, int last, int8_t audible) {
    for (int m = first; m <= last; ++m)
      for (int f = 0; f < FINGERS_PER_MEMBER; ++f) set(song.finger(m, f), audible);
  };
  // Any mode with bit 0x80 set means every finger. Mode 2 turns the channel's fingers all on if
  // any is off, otherwise all off.
  if (mode & 0x80) mode = -1;
  Finger& chosen = song.finger(channel, finger);
  switch (mode) {
    case 1: set(chosen, chosen.audible > 0 ? 0 : 1); break;
    case 0:
      setAll(0, MEMBER_COUNT - 1, 0);
      set(chosen, 1);
      break;
    case 2: setAll(channel, channel, anyOff(channel, channel) ? 1 : 0); break;
    case -1: setAll(0, MEMBER_COUNT - 1, anyOff(0, MEMBER_COUNT - 1) ? 1 : 0); break;
    default: break;
  }
  return changed;
}

int64_t positionFromSeekX(int x, const SeekGeometry& geometry, uint32_t songEnd) {
  // Clicks past the right arrow give -1. The offset subtracts half the thumb and the arrow, adds 2
  // pixels, and anything at or below 0 gives 0.
  if (x > geometry.clientWidth - geometry.arrowWidth) return -1;
  const int shifted = x - geometry.thumbWidth / 2 - geometry.arrowWidth + 2;
  if (shifted <= 0) return 0;
  const int64_t position = mulDiv64(shifted, songEnd, geometry.trackWidth);
  return std::clamp<int64_t>(position, 0, static_cast<int64_t>(songEnd) + 1);
}

}  // namespace zelvo
