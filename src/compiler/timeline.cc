#include "compiler/timeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/timeline_steps.h"
#include "base/text.h"

namespace zelvo {

namespace {

bool isNoteOffKind(int8_t kind) { return kind == NOTE_OFF || kind == TIED_NOTE_OFF; }

// The tempo after the command letter, up to an optional ':'; 0 when unreadable.
double tempoOf(const char16_t* text) {
  if (!text || !text[0]) return 0;
  double value = 0;
  double scale = 0;
  for (const char16_t* c = text + 1; *c && *c != u':'; ++c) {
    if (*c >= u'0' && *c <= u'9') {
      if (scale == 0) {
        value = value * 10 + (*c - u'0');
      } else {
        value += (*c - u'0') * scale;
        scale /= 10;
      }
    } else if (*c == u'.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  return value;
}

std::u16string formatted(std::u16string_view pattern, int64_t value) {
  std::u16string out(pattern);
  auto at = out.find(u"%d");
  if (at != std::u16string::npos) out.replace(at, 2, decimal(value));
  return out;
}

// UTF-16 offsets of every character start of `text`, plus its end.
std::vector<size_t> characterStarts(std::u16string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && text[i] >= 0xDC00 && text[i] <= 0xDFFF && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF) continue;
    starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace

// A tempo change at `tick`, already converted to `steps`.
void TempoConversion::Map::change(uint32_t tick, double steps, double tempo, uint32_t rampTicks) {
  base = tick;
  start = steps;
  r0 = r1;
  if (tempo > 0) r1 = 62.5 / (4.0 * tempo);  // an unreadable tempo keeps the rate
  half = (r1 - r0) / 2;
  ramp = rampTicks;
  haveLast = false;
}

// `e` is a tempo change at `tick`, its time already converted.
void TempoConversion::tempoChange(SongEvent* e, uint32_t tick) {
  const uint32_t ramp = e->partnerNumber;
  const double tempo = tempoOf(e->text);
  if (previousTempo_ && previousTempo_->time == e->time) {
    // Only the later of two tempo commands at one time counts; a ramp
    // keeps the earlier text, since it starts from the earlier tempo.
    if (ramp > 0 && previousTempo_->text && e->text)
      e->text = song_.songText(std::u16string(previousTempo_->text) + e->text);
    previousTempo_->midi = 0;
    previousTempo_->text = nullptr;
  }
  map_.change(tick, map_.exactSteps(tick), tempo, ramp);
  previousTempo_ = e;
}

int64_t TempoConversion::finish() {
  // A songEnd equal to the last tick seen reuses that event's result.
  song_.songEndTick = song_.songEnd;
  const double end = map_.exactSteps(song_.songEnd);
  song_.songEnd = map_.steps(song_.songEnd);
  return static_cast<int64_t>(std::min(end, 1e18));
}

int TextAppendMerge::visit(SongEvent* e) {
  static const char16_t EMPTY_TEXT[] = {0x200B, u' ', 0};
  if (isMarkKind(e->kind) && e->text) {
    remembered_ = e->text;
    rememberedKind_ = e->kind;
    return 0;
  }
  if (e->kind != TEXT_APPEND) [[likely]]
    return 0;
  std::u16string_view whole(remembered_ ? remembered_ : EMPTY_TEXT);
  std::u16string_view prefix = whole.substr(0, 2);
  std::u16string_view body = whole.size() > 2 ? whole.substr(2) : std::u16string_view();
  std::u16string_view insert = e->text ? std::u16string_view(e->text) : std::u16string_view();
  const std::vector<size_t> starts = characterStarts(body);
  const int count = static_cast<int>(starts.size()) - 1;
  const int position = static_cast<int8_t>(e->finger);
  const int deleteCount = e->staffStep > 0 ? e->staffStep : 0;
  int keepTo, resumeAt;
  if (position >= 0) {
    keepTo = std::min(position, count);
    resumeAt = std::min(position + deleteCount, count);
  } else {
    resumeAt = std::max(count + 1 + position, 0);
    keepTo = std::max(resumeAt - deleteCount, 0);
  }
  std::u16string built(body.substr(0, starts[keepTo]));
  built += insert;
  built += body.substr(starts[resumeAt]);
  if (built.size() > 127) {
    song_.currentLine = e->line;
    song_.currentLineText = song_.songText(built);
    reporter_.reportSyntaxError(song_, ERROR_LINE_SINGLE,
                                formatted(u"追記後の文字数が上限を越えました ( %d ＞127文字 )", built.size()));
    return 254;
  }
  e->kind = rememberedKind_;
  e->text = song_.songText(std::u16string(prefix) + built);
  e->finger = NO_FINGER;
  e->staffStep = 0;
  remembered_ = e->text;
  return 0;
}

void DisplayTextMerge::visit(SongEvent* e) {
  if (e->kind != LETTER_CONTROL || !e->text) [[likely]]
    return;
  int letter;
  switch (e->text[0]) {
    case u'V': letter = 0; break;
    case u'U': letter = 1; break;
    case u'Y': letter = 2; break;
    default: return;
  }
  SongEvent*& previous = last_[e->midi & 0x0F][letter];
  if (previous && previous->time == e->time) {
    // Only the label moves; both messages are still sent, so that a pedal
    // released and pressed again at one time keeps its release.
    previous->text = song_.songText(std::u16string(previous->text) + e->text);
    e->kind = CHANNEL_MESSAGE;
    e->text = nullptr;
    return;
  }
  previous = e;
}

void EqualTimeOrder::order(SongEvent* first, SongEvent* end) {
  enum { OFF, OTHER, ON };
  auto classOf = [](const SongEvent* e) {
    if (isNoteOnKind(e->kind)) return ON;  // silent notes too: they stay with their note-off
    if (isNoteOffKind(e->kind)) return OFF;
    const uint8_t status = e->status();
    if ((status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && e->data2() == 0)) return OFF;
    return OTHER;
  };
  // Each class is a chain of its events in list order. The events up to
  // the first one out of order stay where they are, as runs of their
  // classes; every later one is moved to the end of its class's chain.
  SongEvent* const before = first->prev;
  SongEvent* heads[3] = {};
  SongEvent* tails[3] = {};
  int highest = OFF;
  SongEvent* g = first;
  for (; g != end; g = g->next) {
    const int c = classOf(g);
    if (c < highest) break;
    if (!heads[c]) heads[c] = g;
    tails[c] = g;
    highest = c;
  }
  if (g == end) return;  // in order already: nothing moves
  while (g != end) {
    SongEvent* next = g->next;
    const int c = classOf(g);
    if (tails[c]) {
      tails[c]->next = g;
      g->prev = tails[c];
    } else {
      heads[c] = g;
    }
    tails[c] = g;
    g = next;
  }
  SongEvent* link = before;
  for (int c = OFF; c <= ON; ++c) {
    if (!heads[c]) continue;
    heads[c]->prev = link;
    if (link)
      link->next = heads[c];
    else
      song_.eventList = heads[c];
    link = tails[c];
  }
  link->next = end;
  if (end)
    end->prev = link;
  else
    song_.eventTail = link;
}

void pruneDeadEvents(Song& song) {
  for (SongEvent* e = song.eventList; e;) {
    SongEvent* next = e->next;
    if (isDeadEvent(e)) song.unlinkEvent(e);
    e = next;
  }
}

void joinTiedNotes(Song& song) {
  for (Finger& finger : song.fingers) {
    const Song::NoteIndex& index = song.noteIndex(finger);
    for (auto entry = index.begin(); entry != index.end(); ++entry) {
      SongEvent* tiedOff = *entry;
      if (tiedOff->kind != TIED_NOTE_OFF) continue;
      SongEvent* firstOn = tiedOff->partner;
      const uint32_t end = tiedOff->tick;
      const uint32_t key = tiedOff->midi & 0xFFFF;
      SongEvent* laterOn = nullptr;
      for (auto look = entry + 1; look != index.end() && (*look)->tick <= end; ++look) {
        SongEvent* e = *look;
        if (isNoteOnKind(e->kind) && (e->midi & 0xFFFF) == key && (!firstOn || e->time >= firstOn->time)) {
          laterOn = e;
          break;
        }
      }
      if (!laterOn || !firstOn) {
        tiedOff->kind = NOTE_OFF;
        continue;
      }
      tiedOff->midi = 0;
      if (laterOn->text) {
        // The dynamics text written on the second note stays visible.
        laterOn->kind = DYNAMICS_MARK;
        laterOn->midi = (laterOn->midi & 0x0F) | (laterOn->midi & 0xFF000000u);
      } else {
        laterOn->kind = CHANNEL_MESSAGE;
        laterOn->midi = 0;
      }
      SongEvent* laterOff = laterOn->partner;
      laterOn->partner = nullptr;
      firstOn->partner = laterOff;
      if (laterOff) laterOff->partner = firstOn;
    }
  }
}

void joinTies(Song& song) {
  joinTiedNotes(song);
  pruneDeadEvents(song);
}

int64_t convertTempo(Song& song) {
  TempoConversion tempo(song);
  for (SongEvent* e = song.eventList; e; e = e->next) tempo.visit(e);
  const int64_t end = tempo.finish();
  pruneDeadEvents(song);
  return end;
}

int mergeTextAppends(Song& song, Reporter& reporter) {
  TextAppendMerge appends(song, reporter);
  for (SongEvent* e = song.eventList; e; e = e->next)
    if (int r = appends.visit(e)) return r;
  return 0;
}

void finalizeMembers(Song& song) {
  auto settle = [](int8_t& audible, bool hasNotes) {
    if (!hasNotes)
      audible = -1;
    else if (audible < 0)
      audible = 1;
  };
  for (Member& m : song.members) {
    settle(m.audible, m.hasNotes);
    if (!m.hasNotes) m.bendRange24 = 0;
  }
  for (Finger& f : song.fingers) settle(f.audible, f.hasNotes);
  if (!song.members[DRUM_CHANNEL_Z].hasNotes) {
    song.zNotDrum = 0;
    song.zAssignMode = -1;
  }
  if (song.drumChannel >= 0 && song.drumChannel < MEMBER_COUNT && !song.members[song.drumChannel].hasNotes) {
    song.drumChannel = -1;
    song.drumAssignMode = -1;
  }
}

void mergeDisplayTexts(Song& song) {
  DisplayTextMerge display(song);
  for (SongEvent* e = song.eventList; e; e = e->next) display.visit(e);
}

void orderEqualTimes(Song& song) {
  EqualTimeOrder order(song);
  SongEvent* e = song.eventList;
  while (e) {
    // One group: [e, end).
    SongEvent* end = e->next;
    while (end && end->time == e->time && !EqualTimeOrder::startsGroup(end)) end = end->next;
    if (e->next != end) order.order(e, end);
    e = end;
  }
}

namespace {

// The walks of finishTimeline. Two walk the whole list: the tempo
// conversion and the order at equal times. The steps between them (text
// edits, controller clean-up, bank expansion, display texts) do nothing to
// a note of a finger that has notes, which is nearly every event of a song,
// so they walk only the other events, which the tempo walk collects in list
// order: such a note stays as it is and leaves their state untouched.
//
// Dead events are unlinked by the first walk that reaches them after a
// step made them dead; the steps over the collected events pass over them,
// leaving them to the order walk. No step changes an event ahead of its
// walk, so each step meets the events it acts on as it would have after a
// prune.

// Whether the steps between the two whole walks may act on `e`: anything
// but a note, and notes of fingers without notes (the clean-up drops them).
class LaterSteps {
 public:
  explicit LaterSteps(const Song& song) {
    for (int f = 0; f < FINGER_COUNT; ++f) silent_[f] = !song.fingers[f].hasNotes;
  }
  bool actOn(const SongEvent* e) const {
    if (!isNoteOnKind(e->kind) && !isNoteOffKind(e->kind)) return true;
    return e->finger < FINGERS_PER_MEMBER && silent_[(e->midi & 0x0F) * FINGERS_PER_MEMBER + e->finger];
  }

 private:
  std::array<bool, FINGER_COUNT> silent_{};
};

// Dead events of the tie joins, and the tempo conversion. Collects the
// events the later steps may act on into `later`.
[[gnu::noinline]] int64_t tempoWalk(Song& song, std::vector<SongEvent*>& later) {
  TempoConversion tempo(song);
  const LaterSteps steps(song);
  for (SongEvent* e = song.eventList; e;) {
    SongEvent* next = e->next;
    if (isDeadEvent(e)) [[unlikely]] {
      song.unlinkEvent(e);
    } else {
      tempo.visit(e);
      if (steps.actOn(e)) [[unlikely]]
        later.push_back(e);
    }
    e = next;
  }
  return tempo.finish();
}

// The text edits and the first walk of the controller clean-up. Both steps
// only look back at events already final for the other.
[[gnu::noinline]] int textAndControllerSteps(Song& song, Reporter& reporter, const std::vector<SongEvent*>& later) {
  TextAppendMerge appends(song, reporter);
  ControllerCleanUp cleanUp(song);
  for (SongEvent* e : later) {
    if (isDeadEvent(e)) continue;
    if (int r = appends.visit(e)) return r;
    cleanUp.visit(e);
  }
  return 0;
}

// The second walk of the controller clean-up, the bank expansion and the
// thinning of selections. The thinning must see the events the expansion
// puts before and after the visited one, in list order.
[[gnu::noinline]] void bankSteps(Song& song, const std::vector<SongEvent*>& later) {
  ControllerRepeats repeats;
  BankExpansion expansion(song);
  SelectionThinning thinning;
  for (SongEvent* e : later) {
    repeats.visit(e);
    if (isDeadEvent(e)) continue;
    SongEvent* before = e->prev;  // new events go between it and the last
    SongEvent* last = expansion.visit(e);
    for (SongEvent* t = before ? before->next : song.eventList;; t = t->next) {
      thinning.visit(t);
      if (t == last) break;
    }
  }
}

// Dead events of every step before, the display texts and the order at
// equal times. The display texts only join labels of one time and never
// change what the order looks at, so each group gets its labels joined in
// the order the list had and is then ordered; what they leave without
// message and text stays in the list. `labels`: whether any event carries
// a label to join.
[[gnu::noinline]] void orderWalk(Song& song, bool labels) {
  DisplayTextMerge display(song);
  EqualTimeOrder order(song);
  // Unlinks the dead events from `e` on: the first live one, or null.
  const auto firstLive = [&song](SongEvent* e) {
    while (e && isDeadEvent(e)) {
      SongEvent* next = e->next;
      song.unlinkEvent(e);
      e = next;
    }
    return e;
  };
  SongEvent* e = firstLive(song.eventList);
  while (e) {
    // One group: [e, end).
    SongEvent* end = firstLive(e->next);
    while (end && end->time == e->time && !EqualTimeOrder::startsGroup(end)) end = firstLive(end->next);
    if (labels) [[unlikely]]
      for (SongEvent* g = e; g != end; g = g->next) display.visit(g);
    if (e->next != end) order.order(e, end);
    e = firstLive(end);
  }
}

}  // namespace

int finishTimeline(Song& song, Reporter& reporter) {
  joinTiedNotes(song);
  std::vector<SongEvent*> later;
  const int64_t endSteps = tempoWalk(song, later);
  if (song.songEnd == 0 && song.songState == SONG_READY) {
    reporter.reportSyntaxError(song, ERROR_LINE_NONE, formatted(u"演奏時間が短すぎます\n( %d ミリ秒 以下 )", 4));
    return 254;
  }
  if (endSteps >= MAX_SONG_END_STEPS) {
    reporter.reportSyntaxError(song, ERROR_LINE_NONE,
                               formatted(u"演奏時間が長すぎます\n(約%d日間の演奏)", endSteps / 86400000 * 4));
    return 254;
  }
  if (int r = textAndControllerSteps(song, reporter, later)) return r;
  // Settling the members changes nothing the controller clean-up reads
  // (which members and fingers have notes), so it may follow its walk.
  finalizeMembers(song);
  bankSteps(song, later);
  const bool labels = std::any_of(later.begin(), later.end(), [](const SongEvent* e) {
    return e->kind == LETTER_CONTROL && e->text;
  });
  orderWalk(song, labels);
  if (song.lilyPondConfigured) simplifyNotation(song);
  return 0;
}

}  // namespace zelvo
