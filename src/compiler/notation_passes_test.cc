/*
 * Tests simplifyNotation by building notation records on finger 0 of member A through Records,
 * running the pass on a fresh Song and comparing the list against compact strings from describe.
 * Most cases are table-driven: each has a name, a builder and the expected records. The standalone
 * tests check three things the strings cannot show: which marks a merged tremolo keeps, the
 * records written at the end for time and hairpins the finger still holds, and how staff list
 * items are rewritten when their finger has no records.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/timeline.h"

namespace zelvo {
namespace {

using ::testing::ElementsAreArray;

// Appends records to finger 0 of member A. Notes are given by staff step
// value (c4 = 36) and accidental.
class Records {
 public:
  // The finger reference is taken once, so every record added and every check made by the test
  // reads the same list.
  explicit Records(Song& song) : song_(song), finger_(song.finger(0, 0)) {}

  // appendNotationRaw only places the record, so shortNote and accidental are set afterwards; the
  // record is returned for callers that want to set more fields.
  NotationEvent* add(uint8_t kind, uint8_t value, int32_t length, uint8_t shortNote = 0, int8_t accidental = 0) {
    NotationEvent* n = song_.appendNotationRaw(kind, value, length, finger_);
    n->shortNote = shortNote;
    n->accidental = accidental;
    return n;
  }
  // shortNote defaults to 1 here, which is why unmerged notes in the expectations end in "/1".
  Records& note(uint8_t value, int32_t length, uint8_t shortNote = 1, int8_t accidental = 0) {
    add(NOTATION_NOTE, value, length, shortNote, accidental);
    return *this;
  }
  Records& rest(int32_t length, uint8_t visible = 0) {
    // The value is inverted: a visible rest is written with value 0 and an invisible one with
    // value 1, so expectations read "1.0" for visible and "1.1" for invisible.
    add(NOTATION_REST, visible ? 0 : 1, length);
    return *this;
  }
  // Openings always carry value 0; the value of a closing is passed to close, as in "5.0" and
  // "5.1" around a kept chord.
  Records& open(uint8_t kind, int32_t length, uint8_t shortNote = 0) {
    add(kind, 0, length, shortNote);
    return *this;
  }
  Records& close(uint8_t kind, uint8_t value, int32_t length) {
    add(kind, value, length);
    return *this;
  }
  Records& chordNote(uint8_t value, int32_t length, int8_t accidental = 0) {
    add(NOTATION_CHORD_NOTE, value, length, 0, accidental);
    return *this;
  }
  Records& other(uint8_t kind, uint8_t value = 0, int32_t length = 0) {
    add(kind, value, length);
    return *this;
  }
  Finger& finger() { return finger_; }

 private:
  Song& song_;
  Finger& finger_;
};

// "kind.value:length/shortNote" per record.
std::vector<std::string> describe(const Finger& f) {
  std::vector<std::string> out;
  const NotationEvent* last = nullptr;
  for (const NotationEvent* n = f.notationHead; n; last = n, n = n->next)
    out.push_back(std::to_string(n->kind) + "." + std::to_string(n->value) + ":" + std::to_string(n->length) + "/" +
                  std::to_string(n->shortNote));
  // The walk must end on notationTail; otherwise an extra entry is added so the comparison fails.
  // An empty list leaves last null and passes only if the tail is null too.
  if (last != f.notationTail) out.push_back("!wrong tail");
  return out;
}

struct NotationCase {
  const char* name;
  std::function<void(Records&)> build;
  std::vector<std::string> expected;
};
// gtest prints this name for a failing case instead of trying to print the std::function.
void PrintTo(const NotationCase& c, std::ostream* os) { *os << c.name; }

class NotationPassTest : public ::testing::TestWithParam<NotationCase> {};

// Every case gets its own Song, so no records or finger state carry over between cases.
TEST_P(NotationPassTest, Simplifies) {
  Song song;
  Records r(song);
  GetParam().build(r);
  simplifyNotation(song);
  EXPECT_THAT(describe(r.finger()), ElementsAreArray(GetParam().expected));
}

// The last argument turns each case name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotationPassTest,
    ::testing::Values(
        NotationCase{"SingleNoteChord",
                     [](Records& r) {
                       // Open, chord note and close collapse into one plain note of kind 2, length
                       // 480 and shortNote 0.
                       r.note(36, 480, 0).open(NOTATION_CHORD, 480, 0).chordNote(38, 480).close(NOTATION_CHORD, 1, 480);
                     },
                     {"2.36:480/0", "2.38:480/0"}},
        NotationCase{"SingleNoteChordOfShortForm",
                     [](Records& r) {
                       // With closing value 4 the surviving chord note becomes kind 4 and keeps
                       // the chord's 240, not a plain note.
                       r.note(36, 480, 0).open(NOTATION_CHORD, 240, 0).chordNote(38, 240).close(NOTATION_CHORD, 4,
                                                                                                  240);
                     },
                     {"2.36:480/0", "4.38:240/0"}},
        NotationCase{"ChordOfTwoNotesStays",
                     [](Records& r) {
                       // Two notes keep the chord: openings and closings stay as kind 5 and the
                       // notes as kind 3.
                       r.note(36, 480, 0).open(NOTATION_CHORD, 480).chordNote(36, 480).chordNote(38, 480).close(
                           NOTATION_CHORD, 1, 480);
                     },
                     {"2.36:480/0", "5.0:480/0", "3.36:480/0", "3.38:480/0", "5.1:480/0"}},
        NotationCase{"EmptyChordKeepsItsTimeAsRest",
                     [](Records& r) { r.note(36, 480, 0).open(NOTATION_CHORD, 480).close(NOTATION_CHORD, 3, 480); },
                     {"2.36:480/0", "1.1:480/0"}},
        NotationCase{"EmptyShortChordVanishes",
                     [](Records& r) { r.note(36, 480, 0).open(NOTATION_CHORD, 480).close(NOTATION_CHORD, 2, 480); },
                     {"2.36:480/0"}},
        NotationCase{"InvisibleRestsMergeAcrossRemovedRecords",
                     [](Records& r) {
                       // The invisible 240, the empty zero-length chord and the two invisible 120s
                       // become one invisible 480 (240 + 120 + 120).
                       r.note(36, 480, 0).rest(240).open(NOTATION_CHORD, 0).close(NOTATION_CHORD, 1, 0).rest(120).rest(
                           120);
                       // A visible rest breaks the merging, so the visible 480 and the invisible
                       // 240 after it stay separate.
                       r.rest(480, 1).rest(240);
                     },
                     {"2.36:480/0", "1.1:480/0", "1.0:480/0", "1.1:240/0"}},
        NotationCase{"TremoloBetweenTwoPitches",
                     [](Records& r) {
                       // c, d sharp (3 semitones up), c, d sharp, c; a tempo mark passed over.
                       r.note(36, 120).note(37, 120, 1, 1).other(NOTATION_TEMPO, 0, 90).note(36, 120).note(37, 120, 1,
                                                                                                             1);
                       // Five alternating 120-tick notes become one note of 600 with shortNote 2;
                       // the tempo record is kept after it and the 480 note is untouched.
                       r.note(36, 120).note(40, 480, 0);
                     },
                     {"2.36:600/2", "11.0:90/0", "2.40:480/0"}},
        NotationCase{"RepeatedPitchTremolo",
                     [](Records& r) {
                       // Six 60-tick notes of one pitch become one note of 360 with shortNote 3.
                       for (int i = 0; i < 6; ++i) r.note(36, 60);
                     },
                     {"2.36:360/3"}},
        NotationCase{"FourNotesAreNoTremolo",
                     [](Records& r) {
                       // Four notes are left as they are, so five is the smallest run merged here.
                       for (int i = 0; i < 4; ++i) r.note(36, 120);
                     },
                     {"2.36:120/1", "2.36:120/1", "2.36:120/1", "2.36:120/1"}},
        NotationCase{"PitchesTooFarApartAreNoTremolo",
                     [](Records& r) {
                       // Steps 36 and 38 alternate five times and stay separate.
                       for (int i = 0; i < 5; ++i) r.note(i % 2 ? 38 : 36, 120);  // c and e: 4 semitones
                     },
                     {"2.36:120/1", "2.38:120/1", "2.36:120/1", "2.38:120/1", "2.36:120/1"}},
        NotationCase{"RepeatedChords",
                     [](Records& r) {
                       // The five equal chords become one of 1200 (5 × 240); the closing takes
                       // 1200 and shortNote 3. The sixth chord differs in one note and keeps 240.
                       for (int i = 0; i < 5; ++i)
                         r.open(NOTATION_CHORD, 240, 1).chordNote(36, 240).chordNote(38, 240).close(NOTATION_CHORD, 1,
                                                                                                     240);
                       r.open(NOTATION_CHORD, 240, 1).chordNote(36, 240).chordNote(39, 240).close(NOTATION_CHORD, 1,
                                                                                                   240);
                     },
                     {"5.0:1200/1", "3.36:240/0", "3.38:240/0", "5.1:1200/3", "5.0:240/1", "3.36:240/0", "3.39:240/0",
                      "5.1:240/0"}},
        NotationCase{"SingleNoteTuplet",
                     [](Records& r) {
                       // A tuplet around one note vanishes and the note takes the tuplet's 480;
                       // closing value 2 turns the note into kind 4.
                       r.open(NOTATION_TUPLET, 480).note(36, 160, 0).close(NOTATION_TUPLET, 1, 480);
                       r.open(NOTATION_TUPLET, 480).note(36, 160, 0).close(NOTATION_TUPLET, 2, 480);
                     },
                     {"2.36:480/0", "4.36:480/0"}},
        NotationCase{"SingleRestOfShortTupletVanishes",
                     [](Records& r) {
                       // A lone invisible rest in a tuplet closed with 2 leaves nothing at all,
                       // not even a rest.
                       r.note(36, 480, 0).open(NOTATION_TUPLET, 480).rest(160, 1).close(NOTATION_TUPLET, 2, 480);
                     },
                     {"2.36:480/0"}},
        NotationCase{"SingleChordOfShortTupletGrowsItsClosing",
                     [](Records& r) {
                       // The tuplet brackets go and the chord's opening and closing take the
                       // tuplet's 480, the closing value becoming 2, while the chord notes keep
                       // 160.
                       r.open(NOTATION_TUPLET, 480)
                           .open(NOTATION_CHORD, 160)
                           .chordNote(36, 160)
                           .chordNote(38, 160)
                           .close(NOTATION_CHORD, 1, 160)
                           .close(NOTATION_TUPLET, 2, 480);
                     },
                     {"5.0:480/0", "3.36:160/0", "3.38:160/0", "5.2:480/0"}},
        NotationCase{"NestedTupletsInnermostFirst",
                     [](Records& r) {
                       // The inner tuplets go first: the one around a note leaves a 480 note and
                       // the empty one vanishes. The outer one still holds two elements and stays
                       // as kind 7.
                       r.open(NOTATION_TUPLET, 960)
                           .open(NOTATION_TUPLET, 480)
                           .note(36, 160, 0)
                           .close(NOTATION_TUPLET, 1, 480)
                           .open(NOTATION_TUPLET, 480)
                           .close(NOTATION_TUPLET, 1, 480)
                           .note(38, 320, 0)
                           .close(NOTATION_TUPLET, 1, 960);
                     },
                     {"7.0:960/0", "2.36:480/0", "2.38:320/0", "7.1:960/0"}},
        NotationCase{"SecondVoiceCountsTwice",
                     [](Records& r) {
                       // The second voice's opening and closing count as two elements, so the
                       // tuplet around them is kept.
                       r.open(NOTATION_TUPLET, 480)
                           .open(NOTATION_SECOND_VOICE, 480)
                           .close(NOTATION_SECOND_VOICE, 1, 480)
                           .close(NOTATION_TUPLET, 1, 480);
                     },
                     {"7.0:480/0", "6.0:480/0", "6.1:480/0", "7.1:480/0"}},
        NotationCase{"GraceGroupsFollowTheShortestLength",
                     [](Records& r) {
                       // The 60-tick note and rest between two 480 notes get kind 8 brackets with
                       // value 0 and 1 and length 0.
                       r.note(36, 480, 0).note(36, 60, 0).rest(60, 1).note(36, 480, 0);
                       // The NOTATION_SHORTEST record raises the limit to 240 and disappears
                       // itself, so the 120 note is bracketed too. The 60-tick chord notes inside
                       // the 960 chord are not.
                       r.other(NOTATION_SHORTEST, 0, 240).note(36, 120, 0).open(NOTATION_CHORD, 960).chordNote(36, 60);
                       r.chordNote(38, 60).close(NOTATION_CHORD, 1, 960);
                     },
                     {"2.36:480/0", "8.0:0/0", "2.36:60/0", "1.0:60/0", "8.1:0/0", "2.36:480/0", "8.0:0/0",
                      "2.36:120/0", "8.1:0/0", "5.0:960/0", "3.36:60/0", "3.38:60/0", "5.1:960/0"}},
        NotationCase{"KeysAndClefsBetweenNotes",
                     [](Records& r) {
                       // Of key 7, clef 1 and key 8 only the clef and then the last key are left,
                       // clef first.
                       r.note(36, 480, 0).other(NOTATION_KEY, 7).other(NOTATION_CLEF, 1).other(NOTATION_KEY, 8);
                       // Of two tempo records in a row only the later one, 100, is kept.
                       r.other(NOTATION_TEMPO, 0, 90).other(NOTATION_TEMPO, 0, 100).note(36, 480, 0);
                       // After the last note the key and clef records are dropped but the tempo is
                       // kept.
                       r.other(NOTATION_KEY, 9).other(NOTATION_CLEF, 2).other(NOTATION_TEMPO, 0, 120);
                     },
                     {"2.36:480/0", "10.1:0/0", "9.8:0/0", "11.0:100/0", "2.36:480/0", "11.0:120/0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Five equal notes merge into the first record, and marks from the notes that are dropped are
// carried onto it.
TEST(NotationPasses, TremoloTakesOverTheMarksOfTheDroppedNotes) {
  Song song;
  Records r(song);
  for (int i = 0; i < 5; ++i) r.note(36, 120);
  NotationEvent* first = r.finger().notationHead;
  first->staccatoMark = 1;
  first->next->next->staccatoMark = 3;
  first->next->next->next->marks = 0x21;
  first->next->next->next->next->dynamicsMark = 5;
  simplifyNotation(song);
  // ASSERT is used because the checks below dereference first.
  ASSERT_EQ(r.finger().notationHead, first);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(first->length, 600);
  // The third note's staccato of 3 replaces the first note's 1.
  EXPECT_EQ(first->staccatoMark, 3);
  EXPECT_EQ(first->marks, 0x21);
  EXPECT_EQ(first->dynamicsMark, 5);
}

// The finger is left with 960 ticks of pending rest and an open hairpin, and the pass writes
// records for both.
TEST(NotationPasses, ClosingWritesWhatTheFingerStillHolds) {
  Song song;
  Records r(song);
  r.note(36, 480, 0);
  Finger& f = r.finger();
  f.notationTime = 480;
  f.pendingRest = 960;
  f.hairpinEndTick = 1000;
  simplifyNotation(song);
  // A kind 12 record and an invisible 960 rest follow the note, both with shortNote 1.
  EXPECT_THAT(describe(f), ElementsAreArray({"2.36:480/0", "12.0:0/1", "1.1:960/1"}));
  // However the pending time is split, notated time plus pending rest stays 480 + 960 = 1440.
  EXPECT_EQ(f.notationTime + f.pendingRest, 1440);
  EXPECT_EQ(f.hairpinEndTick, 0u);
  // Fingers without records get none.
  EXPECT_EQ(song.finger(0, 1).notationHead, nullptr);
}

// Staff items whose finger has no records lose their place, and their names may move to a later
// item.
TEST(NotationPasses, StaffListDropsFingersWithoutContent) {
  Song song;
  // Each filled finger has hasNotes set and one 480 note record.
  auto fill = [&](int member, int finger) {
    Finger& f = song.finger(member, finger);
    f.hasNotes = 1;
    song.appendNotationRaw(NOTATION_NOTE, 36, 480, f);
  };
  fill(0, 1);
  fill(1, 0);
  fill(2, 0);
  fill(3, 0);
  song.finger(4, 0).hasNotes = 1;  // notes but nothing notated
  std::vector<StaffItem*> items;
  // Items come from the song's arena and are linked into staffList in order; the vector keeps them
  // for the checks.
  auto item = [&](char16_t op, uint8_t member, uint8_t finger, const char16_t* name = nullptr) {
    StaffItem* i = song.songArena().make<StaffItem>();
    i->op = op;
    i->member = member;
    i->finger = finger;
    i->longName = name;
    i->shortName = name;
    if (song.staffListTail)
      song.staffListTail->next = i;
    else
      song.staffList = i;
    song.staffListTail = i;
    items.push_back(i);
  };
  item(u'(', 255, 255);
  item(u'=', 0, 0, u"Piano");  // empty: its staff goes to A finger 1
  item(u'@', 0, 1);            // after '=' : becomes '*', then takes the staff
  item(u'+', 4, 0);            // notes but no records: dropped
  item(u'@', 4, 1);            // after an empty '+': becomes '+', empty too
  item(u'+', 1, 0);
  item(u'/', 255, 255);
  item(u'-', 5, 0, u"Drums");  // empty: carried over the group item...
  item(u'=', 2, 0, u"Flute");  // ...but only '*' and '+' take it over
  item(u'+', 3, 0);
  simplifyNotation(song);
  std::u16string ops;
  for (StaffItem* i : items) ops += i->op;
  // The two empty '@' items, the empty '+', the empty '=' and the empty '-' all become '!'; the A
  // finger 1 item ends as '=' holding the name Piano.
  EXPECT_EQ(ops, u"(!=!!+/!=+");
  EXPECT_EQ(std::u16string(items[2]->longName), u"Piano");
  // The emptied item gives up its name to the item that takes its staff.
  EXPECT_EQ(items[1]->longName, nullptr);
  EXPECT_EQ(items[7]->longName, u"Drums");  // nobody took it over
  EXPECT_EQ(std::u16string(items[8]->longName), u"Flute");
}

}  // namespace
}  // namespace zelvo
