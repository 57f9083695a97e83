#include "model/song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace zelvo {
namespace {

std::vector<uint32_t> times(const Song& song) {
  std::vector<uint32_t> out;
  for (const SongEvent* e = song.eventList; e; e = e->next) out.push_back(e->time);
  return out;
}

std::vector<uint32_t> messages(const Song& song) {
  std::vector<uint32_t> out;
  for (const SongEvent* e = song.eventList; e; e = e->next) out.push_back(e->midi);
  return out;
}

// Each event's prev is the event before it, and eventTail the last.
void expectLinked(const Song& song) {
  const SongEvent* prev = nullptr;
  for (const SongEvent* e = song.eventList; e; e = e->next) {
    EXPECT_EQ(e->prev, prev);
    prev = e;
  }
  EXPECT_EQ(song.eventTail, prev);
}

TEST(MemberLetters, MapToChannels) {
  const char16_t letters[] = u"ABCDEFGHIZJKLMNO";
  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    EXPECT_EQ(memberChannel(letters[channel]), channel);
    EXPECT_EQ(memberLetter(channel), letters[channel]);
  }
  for (char16_t c : std::u16string(u"PQRSTUVWXYa@[")) EXPECT_EQ(memberChannel(c), -1) << static_cast<char>(c);
}

TEST(ResetSong, InitialValues) {
  Song song;
  const Member& a = song.members[0];
  const Member& z = song.members[DRUM_CHANNEL_Z];
  EXPECT_EQ(a.selected, 1);
  EXPECT_EQ(song.members[1].selected, 0);
  EXPECT_EQ(z.isDrum, 1);
  EXPECT_EQ(a.isDrum, 0);
  EXPECT_EQ(a.pitchBend, 8192);
  EXPECT_EQ(a.initialProgram, -1);
  EXPECT_EQ(a.keySignature, 7);
  EXPECT_EQ(a.shownProgram, 0xFE);
  EXPECT_EQ(a.waveParams[7], 64);
  EXPECT_EQ(a.controllerValues[0], 0xFF);
  EXPECT_EQ(a.controllerValues[1], 0);
  EXPECT_EQ(a.controllerValues[10], 64);
  EXPECT_EQ(a.controllerValues[11], 127);
  EXPECT_EQ(a.controllerValues[91], 40);
  EXPECT_EQ(a.controllerValues[93], 0);
  const Finger& f = song.finger(3, 7);
  EXPECT_EQ(&f, &song.fingers[37]);
  EXPECT_EQ(f.defaultLength, 960);
  EXPECT_EQ(f.velocity, 100);
  EXPECT_EQ(f.octave, 4);
  EXPECT_EQ(f.transpose, 127);
  EXPECT_EQ(f.keySignature, 127);
  EXPECT_EQ(f.accent, 20);
  EXPECT_EQ(f.highestNote, -128);
  EXPECT_EQ(f.lowestNote, 127);
  EXPECT_EQ(f.scoreFlags[SCORE_FLAG_NOTATION], 0);
  EXPECT_EQ(song.songState, SONG_LOADING);
  EXPECT_EQ(song.currentFont, u"1Meiryo UI");
  EXPECT_EQ(song.tempo, 125);

  song.lilyPondConfigured = true;
  song.resetSong();
  EXPECT_EQ(song.finger(0, 0).scoreFlags[SCORE_FLAG_IN_MACROS], 1);
}

TEST(ResetSong, KeepsAudibilityUntilForgotten) {
  Song song;
  EXPECT_EQ(song.members[2].audible, -1);
  song.members[2].audible = 0;
  song.finger(2, 1).audible = 0;
  song.members[2].isDrum = 1;
  song.releaseSong();
  song.resetSong();
  EXPECT_EQ(song.members[2].audible, 0) << "a reload keeps the user's silencing";
  EXPECT_EQ(song.finger(2, 1).audible, 0);
  EXPECT_EQ(song.members[2].isDrum, 0);
  song.forgetAudibility();
  EXPECT_EQ(song.members[2].audible, -1);
  EXPECT_EQ(song.finger(2, 1).audible, -1);
}

TEST(InsertEvent, SameTimeKeepsInsertionOrder) {
  Song song;
  SongEvent* hint = nullptr;
  for (uint32_t i = 0; i < 5; ++i) hint = song.insertEvent(hint, 100, i);
  song.insertEvent(nullptr, 100, 9);
  EXPECT_EQ(messages(song), (std::vector<uint32_t>{0, 1, 2, 3, 4, 9}));
  expectLinked(song);
}

TEST(InsertEvent, OrdersByTimeFromAnyHint) {
  Song song;
  SongEvent* a = song.insertEvent(nullptr, 50, 1);
  SongEvent* b = song.insertEvent(a, 10, 2);
  song.insertEvent(b, 70, 3);
  song.insertEvent(a, 0, 4);
  song.insertEvent(b, 50, 5);
  EXPECT_EQ(times(song), (std::vector<uint32_t>{0, 10, 50, 50, 70}));
  EXPECT_EQ(messages(song), (std::vector<uint32_t>{4, 2, 1, 5, 3}));
  expectLinked(song);
  EXPECT_EQ(a->column, 2u);
  EXPECT_EQ(a->kind, CHANNEL_MESSAGE);
  EXPECT_EQ(a->finger, NO_FINGER);
}

TEST(InsertEvent, InsideAHeldNoteLandsAfterEverythingUpToItsTime) {
  Song song;
  SongEvent* on = song.insertEvent(nullptr, 0, packMidi(0x90, 60, 100));
  on->kind = 0;
  SongEvent* other = song.insertEvent(on, 200, 7);
  SongEvent* off = song.insertEvent(other, 960, packMidi(0x90, 60, 0));
  off->kind = NOTE_OFF;
  on->partner = off;
  off->partner = on;
  song.insertEvent(on, 480, 8);
  EXPECT_EQ(times(song), (std::vector<uint32_t>{0, 200, 480, 960}));
  // A note that has ended by then is skipped whole; the result is the same.
  song.insertEvent(on, 960, 9);
  EXPECT_EQ(messages(song).back(), 9u);
  expectLinked(song);
}

// Fingers written one after another put their events among all the earlier
// fingers' events: the list stays in time order with equal times in
// insertion order, and an insertion steps over about one event however many
// fingers there are.
TEST(InsertEvent, ManyFingersInTimeOrderAtConstantCost) {
  for (int fingers : {1, 16, 160}) {
    Song song;
    struct Made {
      uint32_t time;
      uint32_t order;
    };
    std::vector<Made> made;
    uint32_t order = 0;
    for (int f = 0; f < fingers; ++f) {
      SongEvent* last = nullptr;
      uint32_t t = static_cast<uint32_t>(f % 3) * 240;
      for (int n = 0; n < 200; ++n) {
        const uint32_t length = (n + f) % 4 == 0 ? 320 : 480;
        SongEvent* on = song.insertEvent(last, t, order);
        made.push_back({t, order++});
        last = song.insertEvent(on, t + length - (n % 5 == 0 ? 120 : 0), order);
        made.push_back({last->time, order++});
        t += length;
      }
      // An event without a hint, somewhere in the middle.
      song.insertEvent(nullptr, 24'000 + static_cast<uint32_t>(f) * 7, order);
      made.push_back({24'000 + static_cast<uint32_t>(f) * 7, order++});
    }
    std::stable_sort(made.begin(), made.end(), [](const Made& a, const Made& b) { return a.time < b.time; });
    std::vector<uint32_t> want, got;
    for (const Made& m : made) want.push_back(m.order);
    for (const SongEvent* e = song.eventList; e; e = e->next) got.push_back(e->midi);
    EXPECT_EQ(got, want) << fingers << " fingers";
    EXPECT_LT(song.insertWalk(), song.eventCount() * 2) << fingers << " fingers";
  }
}

// Fingers a tick apart each bring times of their own, so the index holds
// none of the times an insertion asks for; the event of the time just
// before is found instead of walking past every other finger's times.
TEST(InsertEvent, FingersATickApartAtConstantCost) {
  for (int fingers : {1, 16, 160}) {
    Song song;
    std::vector<std::pair<uint32_t, uint32_t>> made;  // time, order
    uint32_t order = 0;
    for (int f = 0; f < fingers; ++f) {
      SongEvent* last = nullptr;
      uint32_t t = static_cast<uint32_t>(f);
      for (int n = 0; n < 300; ++n) {
        SongEvent* on = song.insertEvent(last, t, order);
        made.push_back({t, order++});
        last = song.insertEvent(on, t + 200, order);
        made.push_back({t + 200, order++});
        t += 240;
      }
    }
    std::stable_sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<uint32_t> want, got;
    for (const auto& m : made) want.push_back(m.second);
    for (const SongEvent* e = song.eventList; e; e = e->next) got.push_back(e->midi);
    EXPECT_EQ(got, want) << fingers << " fingers";
    EXPECT_LT(song.insertWalk(), song.eventCount() * 4) << fingers << " fingers";
  }
}

TEST(InsertEvent, FollowsEventsMovedAndUnlinkedMeanwhile) {
  Song song;
  SongEvent* a = song.insertEvent(nullptr, 100, 1);
  SongEvent* b = song.insertEvent(a, 100, 2);
  song.insertEvent(b, 300, 3);
  // The last event at 100 moves to 300 (as a tie moves a note-off).
  song.unlinkEvent(b);
  b->time = 300;
  song.insertEvent(nullptr, 400, 4);
  song.insertEvent(a, 100, 5);
  song.insertEvent(a, 300, 6);
  std::vector<uint32_t> order;
  for (const SongEvent* e = song.eventList; e; e = e->next) order.push_back(e->midi);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 5, 3, 6, 4}));
}

TEST(Tokens, EqualTextsShareOneCopy) {
  Song song;
  ScoreToken* a = song.newToken(u"c16", 1);
  ScoreToken* b = song.newToken(u"]4", 1);
  ScoreToken* c = song.newToken(u"c16", 2);
  EXPECT_EQ(a->text, c->text);
  EXPECT_NE(a->text, b->text);
  EXPECT_EQ(a->view(), u"c16");
  EXPECT_EQ(b->length(), 2u);
  EXPECT_EQ(b->text[2], 0);
  const size_t before = song.scratchArena().bytesAllocated();
  for (int i = 0; i < 1000; ++i) song.newToken(u"c16", 3);
  EXPECT_EQ(song.scratchArena().bytesAllocated() - before, 1000 * sizeof(ScoreToken));
  song.freeCompileScratch();
  EXPECT_EQ(song.newToken(u"c16", 1)->view(), u"c16");
}

TEST(InsertEventBeside, BeforeAndAfterWithoutSearching) {
  Song song;
  SongEvent* a = song.insertEvent(nullptr, 100, 1);
  song.insertEvent(a, 300, 2);
  song.insertEventBeside(a, 3, false);
  song.insertEventBeside(a, 4, true);
  SongEvent* last = song.eventTail;
  SongEvent* end = song.insertEventBeside(last, 5, true);
  EXPECT_EQ(messages(song), (std::vector<uint32_t>{3, 1, 4, 2, 5}));
  EXPECT_EQ(times(song), (std::vector<uint32_t>{100, 100, 100, 300, 300}));
  EXPECT_EQ(song.eventTail, end);
  expectLinked(song);
}

TEST(ReleaseSong, DropsEverythingAndCallsTheHook) {
  Song song;
  int calls = 0;
  song.beforeRelease = [&] { ++calls; };
  song.insertEvent(nullptr, 0, 1)->text = song.songText(u"x");
  song.appendNotationRaw(NOTATION_NOTE, 1, 960, song.finger(0, 0));
  song.headerFields[3] = song.songText(u"title");
  song.releaseSong();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(song.eventList, nullptr);
  EXPECT_EQ(song.eventTail, nullptr);
  EXPECT_EQ(song.eventCount(), 0u);
  EXPECT_EQ(song.finger(0, 0).notationHead, nullptr);
  EXPECT_EQ(song.headerFields[3], nullptr);
  EXPECT_EQ(song.songArena().bytesAllocated(), 0u);
}

// appendNotation ------------------------------------------------------------

struct Record {
  uint8_t kind, value;
  int32_t length;
  uint8_t shortNote;
  bool operator==(const Record&) const = default;
};

std::vector<Record> records(const Finger& f) {
  std::vector<Record> out;
  for (const NotationEvent* n = f.notationHead; n; n = n->next) out.push_back({n->kind, n->value, n->length, n->shortNote});
  return out;
}

TEST(AppendNotation, RoundsToGranules) {
  struct {
    int32_t in, out;
  } cases[] = {{1, 15}, {29, 15}, {30, 30}, {44, 30}, {45, 45}, {959, 945}, {960, 960}};
  for (auto c : cases) {
    Song song;
    NotationEvent* n = song.appendNotation(NOTATION_NOTE, 36, c.in, song.finger(0, 0), {});
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->length, c.out) << c.in;
  }
}

TEST(AppendNotation, ShortnessFollowsTheTupletScale) {
  Song song;
  Finger& f = song.finger(0, 0);
  NotationContext plain;
  NotationContext triplet;
  triplet.where = NotationContext::TUPLET;
  triplet.notationScale = 2.0 / 3.0;
  EXPECT_EQ(song.appendNotation(NOTATION_NOTE, 1, 240, f, plain)->shortNote, 0);
  EXPECT_EQ(song.appendNotation(NOTATION_NOTE, 1, 225, f, plain)->shortNote, 1);
  EXPECT_EQ(song.appendNotation(NOTATION_NOTE, 1, 240, f, triplet)->shortNote, 1);
  EXPECT_EQ(song.appendNotation(NOTATION_CHORD, 0, 480, f, plain)->shortNote, 0);
  EXPECT_EQ(song.appendNotation(NOTATION_REST, 0, 120, f, plain)->shortNote, 1) << "other kinds: non-zero";
}

TEST(AppendNotation, InvisibleRestsCollectAtTopLevel) {
  Song song;
  Finger& f = song.finger(1, 2);
  EXPECT_EQ(song.appendNotation(NOTATION_REST, 1, 960, f, {}), nullptr);
  EXPECT_EQ(song.appendNotation(NOTATION_REST, 1, 480, f, {}), nullptr);
  EXPECT_EQ(f.pendingRest, 1440);
  NotationContext chord;
  chord.where = NotationContext::CHORD;
  EXPECT_EQ(song.appendNotation(NOTATION_REST, 1, 480, f, chord), nullptr) << "dropped inside chords";
  song.appendNotation(NOTATION_NOTE, 40, 960, f, {});
  EXPECT_EQ(records(f), (std::vector<Record>{{NOTATION_REST, 1, 1440, 1}, {NOTATION_NOTE, 40, 960, 0}}));
  EXPECT_EQ(f.notationTime, 2400);
  EXPECT_EQ(f.pendingRest, 0);

  NotationContext tuplet;
  tuplet.where = NotationContext::TUPLET;
  ASSERT_NE(song.appendNotation(NOTATION_REST, 1, 320, f, tuplet), nullptr) << "kept inside tuplets";
  EXPECT_EQ(f.notationTime, 2400) << "only top level advances notation time";
}

TEST(AppendNotation, HairpinEndSplitsThePendingRest) {
  Song song;
  Finger& f = song.finger(0, 0);
  song.appendNotation(NOTATION_NOTE, 1, 960, f, {});
  f.hairpinEndTick = 1440;
  song.appendNotation(NOTATION_REST, 1, 1920, f, {});
  f.positionTick = 2880;
  song.appendNotation(NOTATION_NOTE, 2, 960, f, {});
  EXPECT_EQ(records(f), (std::vector<Record>{{NOTATION_NOTE, 1, 960, 0},
                                             {NOTATION_REST, 1, 480, 1},
                                             {NOTATION_DYNAMICS, 0, 0, 1},
                                             {NOTATION_REST, 1, 1440, 1},
                                             {NOTATION_NOTE, 2, 960, 0}}));
  EXPECT_EQ(f.hairpinEndTick, 0u);
}

TEST(AppendNotation, HairpinEndAfterANoteThatReachesIt) {
  Song song;
  Finger& f = song.finger(0, 0);
  f.hairpinEndTick = 960;
  f.positionTick = 960;
  song.appendNotation(NOTATION_NOTE, 1, 960, f, {});
  EXPECT_EQ(records(f), (std::vector<Record>{{NOTATION_NOTE, 1, 960, 0}, {NOTATION_DYNAMICS, 0, 0, 1}}));
}

TEST(AppendNotation, MarksMoveFromFingerAndChord) {
  Song song;
  Finger& f = song.finger(0, 0);
  f.pedalMark = 2;
  f.bendMark = -3;
  f.dynamicsMark = 5;
  NotationEvent* n = song.appendNotation(NOTATION_NOTE, 1, 960, f, {});
  EXPECT_EQ(n->marks, 0x20);
  EXPECT_EQ(n->bendMark, -3);
  EXPECT_EQ(n->dynamicsMark, 5);
  EXPECT_EQ(f.pedalMark + f.bendMark + f.dynamicsMark, 0);

  std::array<uint8_t, 4> chordMarks{3, 2, 1, 7};
  NotationContext top;
  top.chordMarks = &chordMarks;
  NotationEvent* closing = song.appendNotation(NOTATION_CHORD, 1, 960, f, top);
  EXPECT_EQ(closing->staccatoMark, 3);
  EXPECT_EQ(closing->marks, 0x12);
  EXPECT_EQ(closing->dynamicsMark, 7);
  song.appendNotation(NOTATION_CHORD, 0, 960, f, top);
  EXPECT_EQ(chordMarks, (std::array<uint8_t, 4>{}));
}

TEST(AppendNotation, SuppressedInMacroCallsAndFixedLengths) {
  Song song;
  Finger& f = song.finger(0, 0);
  NotationContext macro;
  macro.suppressed = true;
  EXPECT_EQ(song.appendNotation(NOTATION_NOTE, 1, 960, f, macro), nullptr);
  NotationContext fixed;
  fixed.where = NotationContext::TUPLET;
  fixed.fixedNotationLength = 320;
  EXPECT_EQ(song.appendNotation(NOTATION_NOTE, 1, 300, f, fixed)->length, 320);
}

}  // namespace
}  // namespace zelvo

namespace zelvo {
namespace {

TEST(NoteIndex, OrdersByTickWithNoteOffsFirst) {
  Song song;
  Finger& f = song.finger(0, 0);
  auto add = [&](uint32_t tick, int8_t kind, uint32_t id) {
    SongEvent* e = song.insertEvent(nullptr, tick, id);
    e->kind = kind;
    song.addToNoteIndex(f, e);
  };
  add(0, 0, 1);
  add(960, NOTE_OFF, 2);
  add(960, 0, 3);
  add(480, 0, 4);          // a chord note's later entry searches backwards
  add(960, NOTE_OFF, 5);   // before every entry at 960
  add(1920, TIED_NOTE_OFF, 6);
  add(1920, 0, 7);
  std::vector<uint32_t> order;
  for (const SongEvent* e : song.noteIndex(f)) order.push_back(e->midi);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 4, 5, 2, 3, 6, 7}));
  EXPECT_TRUE(song.noteIndex(song.finger(0, 1)).empty());
  song.freeCompileScratch();
  EXPECT_TRUE(song.noteIndex(f).empty());
  EXPECT_EQ(song.noteIndexBytes(), 0u);
}

}  // namespace
}  // namespace zelvo

namespace zelvo {
namespace {

// The time index keeps every time it was given, however the times lie: on
// a coarse grid far longer than the table, a tick apart (where home slots
// four ticks wide would pile into one ever longer run), or in bursts.
TEST(TimeIndex, FindsEveryTimeAndRefinesItsSlotsWhereTimesCrowd) {
  struct Case {
    const char* name;
    uint32_t count;
    uint32_t (*timeOf)(uint32_t i);
    bool crowded;
  };
  const Case cases[] = {
      {"quarters", 100'000, [](uint32_t i) { return i * 960; }, false},
      {"power-of-two grid", 100'000, [](uint32_t i) { return i * 4096; }, false},
      {"a tick apart", 50'000, [](uint32_t i) { return i; }, true},
      {"bursts of rolls", 60'000, [](uint32_t i) { return i / 100 * 3840 + i % 100; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimeIndex index;
    std::vector<SongEvent> events(c.count);
    for (uint32_t i = 0; i < c.count; ++i) index.set(c.timeOf(i), &events[i]);
    // Setting a time again names the later event.
    index.set(c.timeOf(7), &events[8]);
    EXPECT_EQ(index.size(), c.count);
    bool allFound = true;
    for (uint32_t i = 0; i < c.count; ++i) allFound &= index.find(c.timeOf(i)) == &events[i == 7 ? 8 : i];
    EXPECT_TRUE(allFound);
    EXPECT_EQ(index.find(c.timeOf(c.count - 1) + 1), nullptr);
    EXPECT_EQ(index.shift(), c.crowded ? 0 : 2);
    index.clear();
    EXPECT_EQ(index.find(c.timeOf(0)), nullptr);
    EXPECT_EQ(index.shift(), 2);
  }
}

}  // namespace
}  // namespace zelvo

namespace zelvo {
namespace {

// One finger's worth of work for both insertion modes: notes, chords that
// step back to their start, gated note-offs, moves to the written end and
// controller runs at one time.
struct Step {
  enum Kind { INSERT, MOVE } kind;
  uint32_t time;
  size_t event;  // MOVE: the index of the event moved, in the made order
};

std::vector<Step> fingerWork(int fingers, uint32_t seed, bool withMoves) {
  std::vector<Step> steps;
  size_t made = 0;
  uint32_t state = seed;
  auto next = [&](uint32_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % range;
  };
  for (int f = 0; f < fingers; ++f) {
    uint32_t t = next(4) * 120;
    for (int n = 0; n < 120; ++n) {
      const uint32_t length = 120 * (1 + next(4));
      const int voices = next(5) == 0 ? 3 : 1;
      for (int v = 0; v < voices; ++v) {
        steps.push_back({Step::INSERT, t, 0});
        ++made;
        const uint32_t gate = next(3) == 0 ? 60 : 0;
        steps.push_back({Step::INSERT, t + length - gate, 0});
        const size_t off = made++;
        // A tied gated note sounds to its written end.
        if (withMoves && gate && next(2) == 0) steps.push_back({Step::MOVE, t + length, off});
      }
      if (next(8) == 0)
        for (int c = 0; c < 4; ++c) {
          steps.push_back({Step::INSERT, t, 0});
          ++made;
        }
      t += length;
    }
  }
  return steps;
}

// Runs the steps and gives the made order of the list, checking its links.
std::vector<uint32_t> runSteps(Song& song, const std::vector<Step>& steps) {
  std::vector<SongEvent*> made;
  SongEvent* last = nullptr;
  for (const Step& s : steps) {
    if (s.kind == Step::INSERT) {
      last = song.insertEvent(last && last->time <= s.time ? last : nullptr, s.time, static_cast<uint32_t>(made.size()));
      made.push_back(last);
    } else {
      song.moveEventLater(made[s.event], s.time);
    }
  }
  song.linkDeferredEvents();
  std::vector<uint32_t> order;
  const SongEvent* prev = nullptr;
  for (const SongEvent* e = song.eventList; e; e = e->next) {
    EXPECT_EQ(e->prev, prev);
    EXPECT_TRUE(!prev || prev->time <= e->time);
    order.push_back(e->midi);
    prev = e;
  }
  EXPECT_EQ(song.eventTail, prev);
  return order;
}

TEST(DeferredInsertion, GivesTheOrderOfInsertionOneByOne) {
  struct Case {
    int fingers;
    uint32_t seed;
    bool withMoves;
  };
  for (const Case& c : {Case{1, 1, false}, Case{1, 2, true}, Case{16, 3, false}, Case{16, 4, true},
                        Case{160, 5, true}}) {
    const std::vector<Step> steps = fingerWork(c.fingers, c.seed, c.withMoves);
    Song oneByOne;
    const std::vector<uint32_t> want = runSteps(oneByOne, steps);
    Song deferred;
    deferred.deferInsertions();
    ASSERT_TRUE(deferred.insertionsDeferred());
    const std::vector<uint32_t> got = runSteps(deferred, steps);
    EXPECT_FALSE(deferred.insertionsDeferred());
    EXPECT_EQ(got, want) << c.fingers << " fingers, seed " << c.seed;
    // Linking counts the times the list holds; one by one, times are
    // counted as inserted, and moves aside.
    std::vector<uint32_t> listed = times(deferred);
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    EXPECT_EQ(deferred.eventTimeCount(), listed.size()) << c.fingers << " fingers";
    if (!c.withMoves) {
      EXPECT_EQ(deferred.eventTimeCount(), oneByOne.eventTimeCount()) << c.fingers << " fingers";
    }
    EXPECT_EQ(deferred.eventCount(), oneByOne.eventCount());
  }
}

// Moves to one time put the latest moved first, all of them before the
// events already there and those inserted there later.
TEST(DeferredInsertion, MovedEventsGoInFrontAtTheirNewTime) {
  for (bool defer : {false, true}) {
    Song song;
    if (defer) song.deferInsertions();
    SongEvent* a = song.insertEvent(nullptr, 100, 1);
    SongEvent* b = song.insertEvent(nullptr, 200, 2);
    SongEvent* c = song.insertEvent(nullptr, 150, 3);
    song.insertEvent(nullptr, 300, 4);
    song.moveEventLater(a, 300);
    song.moveEventLater(c, 300);
    song.insertEvent(nullptr, 300, 5);
    song.moveEventLater(b, 250);
    song.linkDeferredEvents();
    EXPECT_EQ(messages(song), (std::vector<uint32_t>{2, 3, 1, 4, 5})) << defer;
    EXPECT_EQ(times(song), (std::vector<uint32_t>{250, 300, 300, 300, 300})) << defer;
    expectLinked(song);
  }
}

TEST(DeferredInsertion, CountsTimesExactlyOnRequest) {
  Song song;
  song.deferInsertions();
  // The highest time first: later times below it go uncounted until asked.
  song.insertEvent(nullptr, 10'000, 0);
  for (uint32_t t = 0; t < 50; ++t)
    for (int twice = 0; twice < 2; ++twice) song.insertEvent(nullptr, t * 10, 0);
  EXPECT_LT(song.eventTimeCount(), 51u);
  EXPECT_EQ(song.countEventTimes(), 51u);
  EXPECT_EQ(song.eventTimeCount(), 51u);
  song.linkDeferredEvents();
  EXPECT_EQ(song.eventTimeCount(), 51u);
  EXPECT_EQ(song.eventCount(), 101u);
}

// Changing the list's structure needs the list: it is linked first.
TEST(DeferredInsertion, LinksBeforeEventsAreInsertedBesideOrUnlinked) {
  Song song;
  song.deferInsertions();
  song.insertEvent(nullptr, 200, 2);
  SongEvent* first = song.insertEvent(nullptr, 100, 1);
  song.insertEventBeside(first, 9, true);
  EXPECT_FALSE(song.insertionsDeferred());
  EXPECT_EQ(messages(song), (std::vector<uint32_t>{1, 9, 2}));
  song.deferInsertions();  // the list is not empty: insertion stays immediate
  EXPECT_FALSE(song.insertionsDeferred());
  song.insertEvent(nullptr, 150, 3);
  song.unlinkEvent(first);
  EXPECT_EQ(messages(song), (std::vector<uint32_t>{9, 3, 2}));
  expectLinked(song);
}

// Buckets of about eight events, whatever the spread: at the top of the
// time range the shift reaches 32.
TEST(TimeBuckets, ShiftKeepsBucketsFewAtEveryLimit) {
  struct Case {
    uint32_t spread;
    size_t events;
    int shift;
  };
  for (const Case& c : {
           Case{0, 0, 0},
           Case{0, 1, 0},
           Case{1, 1, 1},
           Case{7, 8, 3},
           Case{7, 64, 0},
           Case{8, 64, 1},
           Case{0x7FFFFFFF, 1, 31},
           Case{0x80000000, 1, 32},
           Case{0x80000000, 16, 31},
           Case{0xFFFFFFFE, 2, 32},
           Case{0xFFFFFFFF, 7, 32},
           Case{0xFFFFFFFF, 8 * size_t{0x100000000}, 0},
           Case{0xFFFFFFFF, 8 * size_t{0x80000000}, 1},
       }) {
    const int shift = timeBucketShift(c.spread, c.events);
    EXPECT_EQ(shift, c.shift) << c.spread << " over " << c.events << " events";
    EXPECT_LT(uint64_t{c.spread} >> shift, std::max<uint64_t>(1, c.events / 8)) << c.spread;
  }
}

// A few events at the ends of the time range link in order with a few
// buckets, not one per tick of the spread.
TEST(DeferredInsertion, TimesAcrossTheWholeRangeLinkInOrder) {
  struct Case {
    std::vector<uint32_t> inserted;
  };
  for (const Case& c : {
           Case{{0x80000000, 0}},
           Case{{0, 0x80000000, 0x7FFFFFFF, 1}},
           Case{{0xFFFFFFFE, 0, 0x80000000, 0xFFFFFFFE}},
           Case{{5, 0xC0000000, 0x40000000, 0x3FFFFFFF, 0xFFFFFFFE, 5}},
       }) {
    Song song;
    song.deferInsertions();
    for (size_t i = 0; i < c.inserted.size(); ++i) song.insertEvent(nullptr, c.inserted[i], static_cast<uint32_t>(i));
    song.linkDeferredEvents();
    std::vector<uint32_t> sorted = c.inserted;
    std::stable_sort(sorted.begin(), sorted.end());
    EXPECT_EQ(times(song), sorted);
    expectLinked(song);
    EXPECT_LT(song.eventTimeBytes(), size_t{1} << 20) << c.inserted.size() << " events";
  }
}

// A released song drops deferred events with the rest.
TEST(DeferredInsertion, ReleaseDropsCollectedEvents) {
  Song song;
  song.deferInsertions();
  for (uint32_t t = 0; t < 10'000; ++t) song.insertEvent(nullptr, t, t);
  song.releaseSong();
  EXPECT_FALSE(song.insertionsDeferred());
  EXPECT_EQ(song.eventCount(), 0u);
  EXPECT_EQ(song.eventBytesAllocated(), 0u);
  song.insertEvent(nullptr, 5, 1);
  EXPECT_EQ(messages(song), (std::vector<uint32_t>{1}));
}

}  // namespace
}  // namespace zelvo

namespace zelvo {
namespace {

// Links hold event numbers that each event resolves through its block. Every
// link must name the same event whichever blocks the two lie in: the first
// heap blocks, chunked ones, and blocks made after the table of blocks grew
// and moved. Two songs side by side keep their own numbering.
TEST(EventLinks, NameTheSameEventAcrossBlocksAndSongs) {
  constexpr uint32_t COUNT = 200'000;  // well past the heap blocks
  Song a, b;
  std::vector<SongEvent*> made, other;
  a.deferInsertions();
  for (uint32_t n = 0; n < COUNT; ++n) made.push_back(a.insertEvent(nullptr, n, n));
  for (uint32_t n = 0; n < 1000; ++n) other.push_back(b.insertEvent(nullptr, n, n));
  a.linkDeferredEvents();
  // Partners far apart and near, chord links both ways, and null.
  const std::vector<std::pair<size_t, size_t>> pairs = {
      {0, COUNT - 1}, {COUNT - 1, 0}, {1, 2}, {5000, 150'000}, {123'456, 7}, {COUNT / 2, COUNT / 2}};
  for (const auto& [from, to] : pairs) {
    made[from]->partner = made[to];
    made[from]->chordNext = made[to];
    EXPECT_EQ(static_cast<SongEvent*>(made[from]->partner), made[to]) << from << " -> " << to;
    EXPECT_EQ(made[from]->chordNext->midi, made[to]->midi);
    made[from]->chordNext = nullptr;
    made[from]->partner = nullptr;
    EXPECT_EQ(static_cast<SongEvent*>(made[from]->partner), nullptr);
  }
  // Assigning one link from another carries the event over.
  made[10]->partner = made[190'000];
  made[180'000]->partner = made[10]->partner;
  EXPECT_EQ(static_cast<SongEvent*>(made[180'000]->partner), made[190'000]);
  // Links in the second song name its own events.
  other[3]->partner = other[999];
  EXPECT_EQ(static_cast<SongEvent*>(other[3]->partner), other[999]);
  // The list the deferred link built runs through every block both ways.
  size_t forward = 0, backward = 0;
  for (SongEvent* e = a.eventList; e; e = e->next) EXPECT_EQ(e->midi, forward++);
  for (SongEvent* e = a.eventTail; e; e = e->prev) ++backward;
  EXPECT_EQ(forward, COUNT);
  EXPECT_EQ(backward, COUNT);
}

}  // namespace
}  // namespace zelvo

namespace zelvo {
namespace {

// At the walk's end a list drawn from many fingers' stretches at once is
// copied into memory in list order. Whether or not it is, the list, every
// partner, the note index and the fingers' last events must name the same
// events as before, in the same order; copied, consecutive events sit side by
// side. The "texts" of the notes are their identities: midi holds a number
// unique to each event.
TEST(LinkWalkedEvents, PlacesEventsInListOrderAndKeepsEveryReference) {
  struct Case {
    const char* name;
    int fingers;
    bool expectCopied;
  };
  for (const Case c : {Case{"few fingers stay", 4, false}, Case{"many fingers move", 48, true}}) {
    SCOPED_TRACE(c.name);
    Song song;
    song.deferInsertions();
    const uint32_t notes = 24'000 / c.fingers;
    uint32_t id = 0;
    for (int f = 0; f < c.fingers; ++f) {
      Finger& finger = song.finger(f / 10, f % 10);
      for (uint32_t k = 0; k < notes; ++k) {
        // Notes of all fingers start together; some end later than the next
        // note starts, so offs and ons interleave.
        const uint32_t start = k * 240;
        SongEvent* on = song.insertEvent(nullptr, start, ++id);
        on->kind = 0;
        SongEvent* off = song.insertEvent(nullptr, start + (k % 3 == 0 ? 480 : 120), ++id);
        off->kind = k % 7 == 0 ? TIED_NOTE_OFF : NOTE_OFF;
        on->partner = off;
        off->partner = on;
        song.addToNoteIndex(finger, on);
        song.addToNoteIndex(finger, off);
        finger.lastEvent = off;
      }
    }
    // The expected list: by time, equal times in the order made.
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    for (size_t n = 0; n < song.eventCount(); ++n) expected.emplace_back(song.eventAt(n)->time, song.eventAt(n)->midi);
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<std::vector<uint32_t>> indexBefore;
    for (const Finger& f : song.fingers) {
      indexBefore.emplace_back();
      for (const SongEvent* e : song.noteIndex(f)) indexBefore.back().push_back(e->midi);
    }

    song.linkWalkedEvents();

    std::vector<std::pair<uint32_t, uint32_t>> listed;
    std::set<const SongEvent*> inList;
    size_t adjacent = 0;
    bool partnersMatch = true;
    for (SongEvent* e = song.eventList; e; e = e->next) {
      listed.emplace_back(e->time, e->midi);
      inList.insert(e);
      if (e->next && e->next == e + 1) ++adjacent;
      // An on's partner is the off made right after it, and back.
      partnersMatch &= e->partner && e->partner->partner == e &&
                       e->partner->midi == (isNoteOnKind(e->kind) ? e->midi + 1 : e->midi - 1);
    }
    EXPECT_EQ(listed, expected);
    for (const SongEvent* e : inList) partnersMatch &= inList.count(e->partner) == 1;
    EXPECT_TRUE(partnersMatch);
    expectLinked(song);
    for (size_t f = 0; f < song.fingers.size(); ++f) {
      std::vector<uint32_t> index;
      bool listed = true;
      for (const SongEvent* e : song.noteIndex(song.fingers[f])) {
        index.push_back(e->midi);
        listed &= inList.count(e) == 1;
      }
      EXPECT_TRUE(listed) << "finger " << f << ": an entry names no event of the list";
      EXPECT_EQ(index, indexBefore[f]) << "finger " << f;
    }
    for (int f = 0; f < c.fingers; ++f) {
      const SongEvent* last = song.finger(f / 10, f % 10).lastEvent;
      ASSERT_EQ(inList.count(last), 1u);
      EXPECT_EQ(last->partner->partner, last);
      EXPECT_EQ(last->tick, (notes - 1) * 240 + ((notes - 1) % 3 == 0 ? 480 : 120));
    }
    // Copied, nearly every event is followed by its neighbour in memory;
    // left in place, consecutive events come from different fingers.
    if (c.expectCopied)
      EXPECT_GT(adjacent, listed.size() * 9 / 10);
    else
      EXPECT_LT(adjacent, listed.size() / 2);
    // Events made afterwards land in free room.
    SongEvent* late = song.insertEventBeside(song.eventList, 999'999, true);
    EXPECT_EQ(song.eventList->next, late);
    EXPECT_EQ(listed.front().second, song.eventList->midi);
    EXPECT_EQ(late->next->midi, listed[1].second);
  }
}

}  // namespace
}  // namespace zelvo
