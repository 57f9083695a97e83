// The controller passes of the timeline: clean-up of controller traffic
// nobody can hear or that repeats itself, and the expansion of variation
// program changes and parameter messages into plain controller traffic.
#include <array>
#include <cstdint>
#include <string_view>

#include "compiler/timeline.h"

namespace zelvo {

namespace {

constexpr int SLOT_COUNT = 16;
constexpr int SLOT_BANK = 8;
constexpr int SLOT_PEDAL = 12;

bool isChannelMessageKind(int8_t kind) {
  return kind == LETTER_CONTROL || kind == X_CONTROL || kind == CHANNEL_MESSAGE;
}

// A live channel message: kinds 6, 14 and 15 with a real status byte.
bool isLiveChannelMessage(const SongEvent* e) {
  return isChannelMessageKind(e->kind) && e->midi != 0 && e->status() >= 0x80 && e->status() < 0xF0;
}

void kill(SongEvent* e) {
  e->midi = 0;
  e->text = nullptr;
}

// The status byte becomes the channel: the event is shown but never sent.
void keepForDisplay(SongEvent* e) { e->midi = e->status() & 0x0F; }

bool sameText(const char16_t* a, const char16_t* b) {
  return a && b && std::u16string_view(a) == std::u16string_view(b);
}

// Font changes: one followed by no text before the next font change is
// superseded, and one naming the font already in force changes nothing.
class FontRule {
 public:
  void textSeen() { pending_ = nullptr; }
  void fontSeen(SongEvent* e) {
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

 private:
  SongEvent* pending_ = nullptr;
  const char16_t* inForce_ = nullptr;
  const char16_t* beforePending_ = nullptr;
};

SongEvent* insertCopy(Song& song, SongEvent* anchor, uint32_t midi, bool after) {
  SongEvent* e = song.insertEventBeside(anchor, midi, after);
  e->finger = anchor->finger;
  e->line = anchor->line;
  return e;
}

}  // namespace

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

void cleanUpControllers(Song& song) {
  struct Last {
    bool set = false;
    uint32_t time = 0;
    SongEvent* event = nullptr;  // none after a step of a gradual change
  };
  std::array<std::array<Last, SLOT_COUNT>, MEMBER_COUNT> last{};
  SongEvent* lastText = nullptr;
  SongEvent* lastWave = nullptr;
  FontRule fonts;

  for (SongEvent* e = song.eventList; e; e = e->next) {
    // Display-only events keep their channel in the status byte, so one of
    // channel A has a message of 0 and only its text.
    if (e->finger != NO_FINGER && e->finger < FINGERS_PER_MEMBER && (e->midi != 0 || e->text) &&
        !song.finger(e->midi & 0x0F, e->finger).hasNotes) {
      // Program and bank changes are the member's, whichever finger wrote them.
      const int slot = controllerSlot(e->midi);
      if (!(isLiveChannelMessage(e) && (slot == SLOT_PROGRAM || slot == SLOT_BANK))) {
        kill(e);
        continue;
      }
    }
    if (e->kind >= TEXT_MARK && e->kind <= STOP_MARK) {
      if (lastText && lastText->kind == TEXT_MARK && lastText->time == e->time) lastText->text = nullptr;
      lastText = e;
      fonts.textSeen();
      continue;
    }
    if (e->kind == MEDIA_CUE) {
      if (lastWave && lastWave->time == e->time) lastWave->text = nullptr;
      lastWave = e;
      continue;
    }
    if (e->kind == FONT_CHANGE) {
      fonts.fontSeen(e);
      continue;
    }
    if (!isLiveChannelMessage(e)) continue;
    if (e->time > song.songEnd) {
      e->midi = 0;
      continue;
    }
    const int channel = e->midi & 0x0F;
    const int slot = controllerSlot(e->midi);
    if (!song.members[channel].hasNotes && slot != SLOT_PROGRAM && slot != SLOT_BANK) {
      kill(e);
      continue;
    }
    if (slot < 0) continue;
    Last& remembered = last[channel][slot];
    if (e->kind == X_CONTROL) {
      remembered = {true, e->time, nullptr};
      continue;
    }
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

  std::array<std::array<uint32_t, SLOT_COUNT>, MEMBER_COUNT> previous{};
  std::array<std::array<bool, SLOT_COUNT>, MEMBER_COUNT> hasPrevious{};
  FontRule fontsAgain;
  for (SongEvent* e = song.eventList; e; e = e->next) {
    if (e->kind >= TEXT_MARK && e->kind <= STOP_MARK && e->text) {
      fontsAgain.textSeen();
      continue;
    }
    if (e->kind == FONT_CHANGE) {
      if (e->text) fontsAgain.fontSeen(e);
      continue;
    }
    if (!isLiveChannelMessage(e)) continue;
    const int channel = e->midi & 0x0F;
    const int slot = controllerSlot(e->midi);
    if (slot < 0) continue;
    if (e->kind == X_CONTROL) {
      hasPrevious[channel][slot] = false;
      continue;
    }
    if (hasPrevious[channel][slot] && previous[channel][slot] == e->midi) {
      if (slot == SLOT_PEDAL && e->kind == LETTER_CONTROL && e->text)
        keepForDisplay(e);
      else
        kill(e);
      continue;
    }
    previous[channel][slot] = e->midi;
    hasPrevious[channel][slot] = true;
  }
  pruneDeadEvents(song);
}

void expandBanksAndPrograms(Song& song) {
  constexpr int NONE = -1;
  std::array<int, MEMBER_COUNT> program, bankMsb, bankLsb;
  program.fill(NONE);
  bankMsb.fill(NONE);
  bankLsb.fill(NONE);

  for (SongEvent* e = song.eventList; e; e = e->next) {
    if (e->midi == 0) continue;
    const uint32_t status = e->status();
    const int channel = status & 0x0F;
    const uint32_t type = status & 0xF0;
    if (e->kind == X_CONTROL && type == 0xB0 && (e->data1() == 0 || e->data1() == 32)) {
      (e->data1() == 0 ? bankMsb : bankLsb)[channel] = e->data2();
      continue;
    }
    if (e->kind != CHANNEL_MESSAGE) continue;
    if (type == 0xC0 && (e->midi >> 24) == 0x0F) {
      const int p = e->data1();
      const int v = e->data2();
      e->midi = packMidi(status, p);
      if (p != program[channel] || v != bankMsb[channel] || bankLsb[channel] != 0) {
        insertCopy(song, e, packMidi(0xB0 | channel, 0, 0), false);
        if (song.members[channel].hasNotes) insertCopy(song, e, packMidi(0xB0 | channel, 32, 0), false);
        if (v > 0) insertCopy(song, e, e->midi, false);
      }
      if (v > 0) insertCopy(song, e, packMidi(0xB0 | channel, 0, v), false);
      program[channel] = p;
      bankMsb[channel] = v;
      bankLsb[channel] = 0;
      continue;
    }
    if (type == 0xB0 && e->data1() == 0x62) {
      const uint32_t value = e->midi >> 24;
      e->midi &= 0x00FFFFFF;
      insertCopy(song, e, packMidi(status, 99, 1), false);
      e = insertCopy(song, e, packMidi(status, 6, value), true);
    }
  }

  // Selections that change nothing, and what they select when it is sent
  // again unchanged, are dropped.
  enum { BANK_MSB, BANK_LSB, PARAMETER_MSB, PARAMETER_LSB, SELECTION_KINDS };
  struct Channel {
    std::array<SongEvent*, SELECTION_KINDS> pending{};
    std::array<uint32_t, SELECTION_KINDS> inEffect{};
    std::array<bool, SELECTION_KINDS> hasEffect{};
    std::array<uint32_t, 2> lastConsumer{};
    std::array<bool, 2> hasConsumer{};
  };
  std::array<Channel, MEMBER_COUNT> channels{};
  for (SongEvent* e = song.eventList; e; e = e->next) {
    if (!isLiveChannelMessage(e)) continue;
    Channel& c = channels[e->midi & 0x0F];
    const uint32_t type = e->status() & 0xF0;
    int selection = -1;
    int consumer = -1;
    if (type == 0xB0) {
      switch (e->data1()) {
        case 0: selection = BANK_MSB; break;
        case 32: selection = BANK_LSB; break;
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
      continue;
    }
    if (consumer < 0) continue;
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
  pruneDeadEvents(song);
}

}  // namespace zelvo
