#include "compiler/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/text.h"

namespace zelvo {

namespace {

constexpr uint32_t STEP_LIMIT = 0xFFFFFFFF;
// 62.5 / (4 × 125): steps per tick at the starting tempo.
constexpr double DEFAULT_RATE = 62.5 / (4.0 * DEFAULT_TEMPO);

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

// Ticks to steps along the tempo events met so far. A ramp changes the rate
// linearly in ticks, so its time is the integral of that line.
class TempoMap {
 public:
  uint32_t steps(uint32_t tick) {
    const double t = exactSteps(tick);
    return t >= STEP_LIMIT ? STEP_LIMIT : t <= 0 ? 0 : static_cast<uint32_t>(t);
  }

  double exactSteps(uint32_t tick) {
    if (haveLast_ && tick == lastTick_) return lastSteps_;
    const double d = static_cast<double>(tick) - base_;
    double t;
    if (d < ramp_)
      t = start_ + std::trunc(half_ / ramp_ * d * d + r0_ * d + 0.5);
    else
      t = start_ + std::trunc(r1_ * d - ramp_ * half_ + 0.5);
    lastTick_ = tick;
    lastSteps_ = t;
    haveLast_ = true;
    return t;
  }

  // A tempo change at `tick`, already converted to `steps`.
  void change(uint32_t tick, double steps, double tempo, uint32_t rampTicks) {
    base_ = tick;
    start_ = steps;
    r0_ = r1_;
    if (tempo > 0) r1_ = 62.5 / (4.0 * tempo);  // an unreadable tempo keeps the rate
    half_ = (r1_ - r0_) / 2;
    ramp_ = rampTicks;
    haveLast_ = false;
  }

 private:
  double r0_ = DEFAULT_RATE, r1_ = DEFAULT_RATE, half_ = 0, ramp_ = 0, base_ = 0, start_ = 0;
  uint32_t lastTick_ = 0;
  double lastSteps_ = 0;
  bool haveLast_ = false;
};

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

void pruneDeadEvents(Song& song) {
  for (SongEvent* e = song.eventList; e;) {
    SongEvent* next = e->next;
    if (e->midi == 0 && !e->text) song.unlinkEvent(e);
    e = next;
  }
}

void joinTies(Song& song) {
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
  pruneDeadEvents(song);
}

int64_t convertTempo(Song& song) {
  TempoMap map;
  SongEvent* previousTempo = nullptr;
  for (SongEvent* e = song.eventList; e; e = e->next) {
    const uint32_t tick = e->time;
    e->time = map.steps(tick);
    if (e->kind != TEMPO_CHANGE) continue;
    const uint32_t ramp = e->partnerNumber;
    const double tempo = tempoOf(e->text);
    if (previousTempo && previousTempo->time == e->time) {
      // Only the later of two tempo commands at one time counts; a ramp
      // keeps the earlier text, since it starts from the earlier tempo.
      if (ramp > 0 && previousTempo->text && e->text)
        e->text = song.songText(std::u16string(previousTempo->text) + e->text);
      previousTempo->midi = 0;
      previousTempo->text = nullptr;
    }
    map.change(tick, map.exactSteps(tick), tempo, ramp);
    previousTempo = e;
  }
  // A songEnd equal to the last tick seen reuses that event's result.
  song.songEndTick = song.songEnd;
  const double end = map.exactSteps(song.songEnd);
  song.songEnd = map.steps(song.songEnd);
  pruneDeadEvents(song);
  return static_cast<int64_t>(std::min(end, 1e18));
}

int mergeTextAppends(Song& song, Reporter& reporter) {
  static const char16_t EMPTY_TEXT[] = {0x200B, u' ', 0};
  const char16_t* remembered = EMPTY_TEXT;
  int8_t rememberedKind = TEXT_MARK;
  for (SongEvent* e = song.eventList; e; e = e->next) {
    if (e->kind >= TEXT_MARK && e->kind <= STOP_MARK && e->text) {
      remembered = e->text;
      rememberedKind = e->kind;
      continue;
    }
    if (e->kind != TEXT_APPEND) continue;
    std::u16string_view whole(remembered);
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
      song.currentLine = e->line;
      song.currentLineText = song.songText(built);
      reporter.reportSyntaxError(song, ERROR_LINE_SINGLE,
                                 formatted(u"追記後の文字数が上限を越えました ( %d ＞127文字 )", built.size()));
      return 254;
    }
    e->kind = rememberedKind;
    e->text = song.songText(std::u16string(prefix) + built);
    e->finger = NO_FINGER;
    e->staffStep = 0;
    remembered = e->text;
  }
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
  // Per member and letter (V, U, Y): the last event that carried a label.
  SongEvent* last[MEMBER_COUNT][3] = {};
  for (SongEvent* e = song.eventList; e; e = e->next) {
    if (e->kind != LETTER_CONTROL || !e->text) continue;
    int letter;
    switch (e->text[0]) {
      case u'V': letter = 0; break;
      case u'U': letter = 1; break;
      case u'Y': letter = 2; break;
      default: continue;
    }
    SongEvent*& previous = last[e->midi & 0x0F][letter];
    if (previous && previous->time == e->time) {
      // Only the label moves; both messages are still sent, so that a pedal
      // released and pressed again at one time keeps its release.
      previous->text = song.songText(std::u16string(previous->text) + e->text);
      e->kind = CHANNEL_MESSAGE;
      e->text = nullptr;
      continue;
    }
    previous = e;
  }
}

void orderEqualTimes(Song& song) {
  enum { OFF, OTHER, ON };
  auto classOf = [](const SongEvent* e) {
    if (isNoteOnKind(e->kind)) return ON;  // silent notes too: they stay with their note-off
    if (isNoteOffKind(e->kind)) return OFF;
    const uint8_t status = e->status();
    if ((status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && e->data2() == 0)) return OFF;
    return OTHER;
  };
  // A note-off whose note-on has the same time: nothing may pass it.
  auto startsGroup = [](const SongEvent* e) {
    return isNoteOffKind(e->kind) && e->partner && e->partner->time == e->time;
  };

  std::vector<SongEvent*> classes[3];
  SongEvent* e = song.eventList;
  while (e) {
    // One group: [e, end).
    SongEvent* end = e->next;
    while (end && end->time == e->time && !startsGroup(end)) end = end->next;
    if (e->next == end) {
      e = end;
      continue;
    }
    for (auto& c : classes) c.clear();
    bool sorted = true;
    int highest = OFF;
    for (SongEvent* g = e; g != end; g = g->next) {
      int c = classOf(g);
      if (c < highest) sorted = false;
      highest = std::max(highest, c);
      classes[c].push_back(g);
    }
    if (!sorted) {
      SongEvent* before = e->prev;
      SongEvent* link = before;
      for (auto& c : classes) {
        for (SongEvent* g : c) {
          g->prev = link;
          if (link)
            link->next = g;
          else
            song.eventList = g;
          link = g;
        }
      }
      link->next = end;
      if (end)
        end->prev = link;
      else
        song.eventTail = link;
    }
    e = end;
  }
}

int finishTimeline(Song& song, Reporter& reporter) {
  joinTies(song);
  const int64_t endSteps = convertTempo(song);
  if (song.songEnd == 0 && song.songState == SONG_READY) {
    reporter.reportSyntaxError(song, ERROR_LINE_NONE, formatted(u"演奏時間が短すぎます\n( %d ミリ秒 以下 )", 4));
    return 254;
  }
  if (endSteps >= MAX_SONG_END_STEPS) {
    reporter.reportSyntaxError(song, ERROR_LINE_NONE,
                               formatted(u"演奏時間が長すぎます\n(約%d日間の演奏)", endSteps / 86400000 * 4));
    return 254;
  }
  if (int r = mergeTextAppends(song, reporter)) return r;
  finalizeMembers(song);
  cleanUpControllers(song);
  expandBanksAndPrograms(song);
  mergeDisplayTexts(song);
  orderEqualTimes(song);
  if (song.lilyPondConfigured) simplifyNotation(song);
  return 0;
}

}  // namespace zelvo
