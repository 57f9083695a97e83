// The timeline passes as per-event steps. Each pass that walks the event
// list is a small object fed one event at a time, so that finishTimeline can
// run several passes in one walk where their effects allow it, and feed the
// steps that leave plain notes alone only the other events (a walk over a
// few million events costs about as much as the work done in it), while the
// passes on their own (timeline.h) feed the same objects one walk each.
//
// Every step changes only the event it is given or events before it. An
// event whose message is 0 and that has no text is dead: the prunes between
// passes remove such events, and where finishTimeline joins passes into one
// walk, the next walk over the whole list unlinks them.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/report.h"
#include "model/song.h"

namespace zelvo {

inline bool isDeadEvent(const SongEvent* e) { return e->midi == 0 && !e->text; }

// Joins tied notes through the fingers' note indexes; leaves the events
// this makes dead in the list.
void joinTiedNotes(Song& song);

// Ticks to 4 ms steps along the tempo changes met so far. Every event
// passes here, so the plain conversion is inline and a tempo change, seldom
// met, is not.
class TempoConversion {
 public:
  explicit TempoConversion(Song& song) : song_(song) {}
  void visit(SongEvent* e) {
    const uint32_t tick = e->time;
    e->time = map_.steps(tick);
    if (e->kind == TEMPO_CHANGE) [[unlikely]]
      tempoChange(e, tick);
  }
  // Converts songEnd once every event is visited; the song end in steps
  // before it is capped.
  int64_t finish();

 private:
  struct Map {
    static constexpr double STEP_LIMIT = 0xFFFFFFFF;
    uint32_t steps(uint32_t tick) {
      const double t = exactSteps(tick);
      return t >= STEP_LIMIT ? 0xFFFFFFFF : t <= 0 ? 0 : static_cast<uint32_t>(t);
    }
    // A ramp changes the rate linearly in ticks, so its time is the
    // integral of that line.
    double exactSteps(uint32_t tick) {
      if (haveLast && tick == lastTick) return lastSteps;
      const double d = static_cast<double>(tick) - base;
      double t;
      if (d < ramp)
        t = start + std::trunc(half / ramp * d * d + r0 * d + 0.5);
      else
        t = start + std::trunc(r1 * d - ramp * half + 0.5);
      lastTick = tick;
      lastSteps = t;
      haveLast = true;
      return t;
    }
    void change(uint32_t tick, double steps, double tempo, uint32_t rampTicks);
    // 62.5 / (4 × 125): steps per tick at the starting tempo.
    static constexpr double DEFAULT_RATE = 62.5 / (4.0 * DEFAULT_TEMPO);
    double r0 = DEFAULT_RATE, r1 = DEFAULT_RATE, half = 0, ramp = 0, base = 0, start = 0;
    uint32_t lastTick = 0;
    double lastSteps = 0;
    bool haveLast = false;
  };
  [[gnu::noinline]] void tempoChange(SongEvent* e, uint32_t tick);
  Song& song_;
  Map map_;
  SongEvent* previousTempo_ = nullptr;
};

// Text edits merged into the text marks before them.
class TextAppendMerge {
 public:
  TextAppendMerge(Song& song, Reporter& reporter) : song_(song), reporter_(reporter) {}
  // Non-zero after reporting a text that grew past the limit.
  int visit(SongEvent* e);

 private:
  Song& song_;
  Reporter& reporter_;
  const char16_t* remembered_ = nullptr;  // none: the empty text
  int8_t rememberedKind_ = TEXT_MARK;
};

// Font changes: one followed by no text before the next font change is
// superseded, and one naming the font already in force changes nothing.
class FontRule {
 public:
  void textSeen() { pending_ = nullptr; }
  void fontSeen(SongEvent* e);

 private:
  SongEvent* pending_ = nullptr;
  const char16_t* inForce_ = nullptr;
  const char16_t* beforePending_ = nullptr;
};

constexpr int CONTROLLER_SLOT_COUNT = 16;

// The first walk of the controller clean-up: traffic of fingers and members
// without notes, and of one slot twice at one time.
class ControllerCleanUp {
 public:
  explicit ControllerCleanUp(Song& song) : song_(song) {}
  void visit(SongEvent* e);

 private:
  struct Last {
    bool set = false;
    uint32_t time = 0;
    SongEvent* event = nullptr;  // none after a step of a gradual change
  };
  Song& song_;
  std::array<std::array<Last, CONTROLLER_SLOT_COUNT>, MEMBER_COUNT> last_{};
  SongEvent* lastText_ = nullptr;
  SongEvent* lastWave_ = nullptr;
  FontRule fonts_;
};

// The second walk of the controller clean-up: values sent again unchanged.
class ControllerRepeats {
 public:
  void visit(SongEvent* e);

 private:
  std::array<std::array<uint32_t, CONTROLLER_SLOT_COUNT>, MEMBER_COUNT> previous_{};
  std::array<std::array<bool, CONTROLLER_SLOT_COUNT>, MEMBER_COUNT> hasPrevious_{};
  FontRule fonts_;
};

// Variation program changes and parameter messages into plain controller
// traffic; the new events go right before and after the one visited.
class BankExpansion {
 public:
  explicit BankExpansion(Song& song);
  // The last event the visit produced: `e` or an event inserted after it.
  SongEvent* visit(SongEvent* e);

 private:
  Song& song_;
  std::array<int, MEMBER_COUNT> program_, bankMsb_, bankLsb_;
};

// Selections that change nothing, and what they select when it is sent
// again unchanged.
class SelectionThinning {
 public:
  void visit(SongEvent* e);

 private:
  enum { BANK_MSB, BANK_LSB, PARAMETER_MSB, PARAMETER_LSB, SELECTION_KINDS };
  struct Channel {
    std::array<SongEvent*, SELECTION_KINDS> pending{};
    std::array<uint32_t, SELECTION_KINDS> inEffect{};
    std::array<bool, SELECTION_KINDS> hasEffect{};
    std::array<uint32_t, 2> lastConsumer{};
    std::array<bool, 2> hasConsumer{};
  };
  std::array<Channel, MEMBER_COUNT> channels_{};
};

// Pedal, pitch-bend and volume labels at one time share one event.
class DisplayTextMerge {
 public:
  explicit DisplayTextMerge(Song& song) : song_(song) {}
  void visit(SongEvent* e);

 private:
  Song& song_;
  // Per member and letter (V, U, Y): the last event that carried a label.
  SongEvent* last_[MEMBER_COUNT][3] = {};
};

// Orders events of one time: note-offs, then everything else, then
// note-ons, within groups that a note-off of a note-on at the same time
// starts.
class EqualTimeOrder {
 public:
  explicit EqualTimeOrder(Song& song) : song_(song) {}
  // A note-off whose note-on has the same time: nothing may pass it.
  static bool startsGroup(const SongEvent* e) {
    return (e->kind == NOTE_OFF || e->kind == TIED_NOTE_OFF) && e->partner && e->partner->time == e->time;
  }
  // Orders the group [first, end).
  void order(SongEvent* first, SongEvent* end);

 private:
  Song& song_;
};

}  // namespace zelvo
