/*
 * Builds small songs through the Score helper, writes them with writeLilyPondScore and compares
 * the LilyPond text against expected strings, usually only the first voice as cut out by
 * firstVoice. Parameterized tables cover pitch names, clef range codes, single-finger notation
 * records, the opening tempo, clef choice and staff merging. Plain tests cover chord-name lines,
 * the file frame, staff lists, the default layout and header defaults. Every Score starts with all
 * members and fingers audible, so a test that wants something left out must silence it itself.
 */
#include "export/lilypond_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/text.h"

namespace zelvo {
namespace {

// Notation values: 29 is the c below middle C, 36 middle C.
constexpr uint8_t C3 = 29, C4 = 36, E4 = 38, G4 = 40;

// A song whose fingers are built record by record.
struct Score {
  // The song under test; each test builds its own Score, so no state carries from one case to the
  // next.
  Song song;

  // Clears the song's audibility and then marks every member and finger audible (1). Any finger
  // given notation is then printed unless a test sets its audible to 0 or -1.
  Score() {
    song.forgetAudibility();
    for (auto& m : song.members) m.audible = 1;
    for (auto& f : song.fingers) f.audible = 1;
  }

  // Shorthand for one finger of one member. The defaults 0, 0 name the finger whose voice
  // firstVoice reads in most tests.
  Finger& f(int channel = 0, int finger = 0) { return song.finger(channel, finger); }

  // Appends one raw notation record and returns it, so callers can set param, marks or text
  // afterwards. Only kinds at or below NOTATION_TUPLET with a positive length advance the finger's
  // notationTime, so ties, marks and texts add no time.
  NotationEvent* add(uint8_t kind, uint8_t value, int32_t length, int channel = 0, int finger = 0) {
    Finger& fi = f(channel, finger);
    NotationEvent* n = song.appendNotationRaw(kind, value, length, fi);
    if (kind <= NOTATION_TUPLET && length > 0) fi.notationTime += length;
    return n;
  }
  // Widens the finger's highest and lowest note before appending, because clef choice reads those
  // bounds rather than the records.
  NotationEvent* note(uint8_t value, int32_t length, int channel = 0, int finger = 0) {
    Finger& fi = f(channel, finger);
    // Example: C4 = 36 gives 432 / 7 = 61, and G4 = 40 gives 68.
    const int key = value * 12 / 7;  // near enough for the clef ranges
    fi.highestNote = static_cast<int8_t>(std::max<int>(fi.highestNote, key));
    fi.lowestNote = static_cast<int8_t>(std::min<int>(fi.lowestNote, key));
    return add(NOTATION_NOTE, value, length, channel, finger);
  }
  // Builds one staff-list item in the song arena and appends it to the singly linked staffList
  // through its tail pointer. A given name becomes both the long and the short name.
  void staffItem(char16_t op, uint8_t member = 255, uint8_t finger = 255, const char16_t* name = nullptr) {
    StaffItem* item = song.songArena().make<StaffItem>();
    item->op = op;
    item->member = member;
    item->finger = finger;
    if (name) item->longName = item->shortName = song.songText(name);
    // With no tail the list is empty, so the new item becomes the head as well.
    if (song.staffListTail)
      song.staffListTail->next = item;
    else
      song.staffList = item;
    song.staffListTail = item;
  }

  // A default ScorePaper is size 4, portrait, so tests that leave out paper get A4 portrait.
  std::string write(ScorePaper paper = {}) const { return writeLilyPondScore(song, paper); }
};

// The text of the first voice of the score, between "{" and its " }".
std::string firstVoice(const std::string& ly) {
  // Each voice opens on a line starting with a tab and "{", so the first match is the first voice
  // printed.
  size_t start = ly.find("\n\t{");
  if (start == std::string::npos) return "<no voice>";
  // Skips the newline, tab and brace, so the result keeps the space or clef text that follows "{".
  start += 3;
  size_t end = ly.find(" }\n", start);
  // With no closing " }" the rest of the file is returned, and the comparison then fails with the
  // whole text shown.
  return ly.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// --- pitches ---------------------------------------------------------------

struct PitchCase {
  const char* name;
  int value;
  int accidental;
  const char* text;
};
// Lets gtest print a failing case by its name rather than as raw bytes; each table below has one
// of these.
void PrintTo(const PitchCase& c, std::ostream* os) { *os << c.name; }

class LilyPondPitchTest : public ::testing::TestWithParam<PitchCase> {};

TEST_P(LilyPondPitchTest, NamesTheNote) {
  EXPECT_EQ(lilyPondPitch(GetParam().value, GetParam().accidental), GetParam().text);
}

// Seven values span an octave: 29 is "c", 36 one octave up is "c'", 28 one step down is "b,".
// Accidental +1 adds "is", -1 adds "es", and ±2 doubles them.
INSTANTIATE_TEST_SUITE_P(Table, LilyPondPitchTest,
                         ::testing::Values(PitchCase{"c_small_octave", 29, 0, "c"},
                                           PitchCase{"b_below", 28, 0, "b,"},
                                           PitchCase{"middle_c", 36, 0, "c'"},
                                           PitchCase{"d_sharp", 30, 1, "dis"},
                                           PitchCase{"b_double_flat", 35, -2, "beses"},
                                           PitchCase{"e_flat_two_up", 45, -1, "ees''"},
                                           PitchCase{"f_double_sharp", 25, 2, "fisis,"},
                                           PitchCase{"a_two_down", 20, 0, "a,,"},
                                           PitchCase{"g_flat", 33, -1, "ges"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- clef ranges -----------------------------------------------------------

struct RangeCase {
  const char* name;
  int highest, lowest;
  int code;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class LilyPondClefRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(LilyPondClefRangeTest, GivesTheCode) {
  EXPECT_EQ(clefRange(GetParam().highest, GetParam().lowest), GetParam().code);
}

// "no_notes" passes the empty bounds -128 and 127. The low note matters too: 106/76 gives 3 but
// 106/75 only 2. So does the top: 94/64 gives 2 but 93/64 gives 0. Likewise 72/51 stays treble
// while 72/50 is bass (-1).
INSTANTIATE_TEST_SUITE_P(Table, LilyPondClefRangeTest,
                         ::testing::Values(RangeCase{"no_notes", -128, 127, NO_RANGE},
                                           RangeCase{"very_high", 106, 76, 3},
                                           RangeCase{"high_but_low_start", 106, 75, 2},
                                           RangeCase{"high", 94, 64, 2},
                                           RangeCase{"treble_top_edge", 93, 64, 0},
                                           RangeCase{"very_low", 48, 18, -3},
                                           RangeCase{"low", 60, 30, -2},
                                           RangeCase{"treble", 72, 51, 0},
                                           RangeCase{"treble_by_top", 73, 40, 0},
                                           RangeCase{"bass", 72, 50, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- one finger's records ---------------------------------------------------

struct VoiceCase {
  const char* name;
  // Fills the fresh Score with one finger's records; the written first voice must then equal voice
  // exactly.
  std::function<void(Score&)> build;
  const char* voice;  // the first voice's text after "{"
};
void PrintTo(const VoiceCase& c, std::ostream* os) { *os << c.name; }

class LilyPondVoiceTest : public ::testing::TestWithParam<VoiceCase> {};

// Each case gets its own Score, so records from one case never leak into another.
TEST_P(LilyPondVoiceTest, WritesTheRecords) {
  Score s;
  GetParam().build(s);
  EXPECT_EQ(firstVoice(s.write()), GetParam().voice);
}

// Lengths are ticks, with 960 a quarter, 3840 a whole, 60 a sixty-fourth and 15 a 128th. 1000 =
// 960 + 40, and 40 ticks is no note value, so the rest becomes "s64*40/60", a spacer of 40/60 of a
// sixty-fourth. 4800 = 3840 + 960 gives "c'1*1 ~c'4". 8640 = 7680 + 960 gives "R1*2 r4". A rest
// record with value 1 is a spacer.
VoiceCase voiceCases[] = {
    {"quarter_note", [](Score& s) { s.note(C4, 960); }, " c'4"},
    {"dotted_lengths",
     [](Score& s) {
       // 1440 = 960 + 480 gives "4."; 840 = 480 + 240 + 120 gives "8.."; 105 = 60 + 30 + 15 gives
       // "64..".
       s.note(C4, 1440);
       s.note(E4, 840);
       s.note(G4, 105);
     },
     " c'4. e'8.. g'64.."},
    {"odd_length_gets_spacer", [](Score& s) { s.note(C4, 1000); }, " c'4 s64*40/60"},
    {"whole_note", [](Score& s) { s.note(C4, 3840); }, " c'1*1"},
    {"long_note_tied", [](Score& s) { s.note(C4, 4800); }, " c'1*1 ~c'4"},
    {"multi_bar_rest", [](Score& s) { s.add(NOTATION_REST, 0, 7680); }, " R1*2"},
    {"one_bar_rest", [](Score& s) { s.add(NOTATION_REST, 0, 3840); }, " r1"},
    {"long_rest_with_rest", [](Score& s) { s.add(NOTATION_REST, 0, 8640); }, " R1*2 r4"},
    {"spacer_rest", [](Score& s) { s.add(NOTATION_REST, 1, 480); }, " s8"},
    {"shortest_granule", [](Score& s) { s.add(NOTATION_REST, 0, 15); }, " r128"},
    {"tie_to_next_note",
     [](Score& s) {
       // Both notes are C4, so the tie record prints as " ~ " between them.
       s.note(C4, 960);
       s.add(NOTATION_TIE, 0, 0);
       s.note(C4, 480);
     },
     " c'4 ~ c'8"},
    {"chord_with_arpeggio_and_tie",
     [](Score& s) {
       // A chord is an opening NOTATION_CHORD record, its chord notes, then a closing
       // NOTATION_CHORD record. In the expected text the closing value 3 adds \arpeggio and the
       // closing value 1 adds nothing.
       s.add(NOTATION_CHORD, 0, 960);
       s.add(NOTATION_CHORD_NOTE, C4, 960);
       s.add(NOTATION_CHORD_NOTE, E4, 960);
       s.add(NOTATION_CHORD_NOTE, G4, 960);
       s.add(NOTATION_CHORD, 3, 960);
       s.add(NOTATION_TIE, 0, 0);
       s.add(NOTATION_CHORD, 0, 480);
       s.add(NOTATION_CHORD_NOTE, C4, 480);
       s.add(NOTATION_CHORD_NOTE, E4, 480);
       s.add(NOTATION_CHORD, 1, 480);
     },
     " < c' e' g' >4 \\arpeggio ~ < c' e' >8"},
    {"long_chord",
     [](Score& s) {
       // 4800 ticks is a whole plus a quarter; the tied rest of the chord repeats it with
       // LilyPond's "q".
       s.add(NOTATION_CHORD, 0, 4800);
       s.add(NOTATION_CHORD_NOTE, C4, 4800);
       s.add(NOTATION_CHORD_NOTE, E4, 4800);
       s.add(NOTATION_CHORD, 1, 4800);
     },
     " < c' e' >1*1 ~ q4"},
    {"second_voices",
     [](Score& s) {
       // The two short chord notes become voices joined by a double backslash. The block's own 960
       // ticks adds a further "s4" voice so the block keeps its time.
       s.add(NOTATION_SECOND_VOICE, 0, 960);
       s.add(NOTATION_SHORT_CHORD_NOTE, G4, 960);
       s.add(NOTATION_SHORT_CHORD_NOTE, E4, 480);
       s.add(NOTATION_SECOND_VOICE, 1, 960);
     },
     " << g'4 \\\\ e'8 \\\\ s4 >>"},
    {"second_voices_without_length",
     [](Score& s) {
       // With length 0 no spacer voice is added. The closing value 2 leaves a trailing double
       // backslash in the expected text; the chord and tuplet cases that close with 2 end the same
       // way.
       s.add(NOTATION_SECOND_VOICE, 0, 0);
       s.add(NOTATION_SHORT_CHORD_NOTE, G4, 960);
       s.add(NOTATION_SECOND_VOICE, 2, 0);
     },
     " << g'4 \\\\ >> \\\\"},
    {"triplet_of_eighths",
     [](Score& s) {
       // param is the written total (3 × 480 = 1440) against the record's 960 ticks, giving the
       // ratio 3/2.
       NotationEvent* open = s.add(NOTATION_TUPLET, 0, 960);
       open->param = 1440;
       open->bendMark = 9;  // eighths
       for (int i = 0; i < 3; ++i) s.add(NOTATION_NOTE, C4, 480);
       s.add(NOTATION_TUPLET, 1, 960);
     },
     " \\tuplet 3/2 { c'8 c'8 c'8 }"},
    {"sextuplet_counts_its_notes",
     [](Score& s) {
       // 1440/960 would reduce to 3/2, yet six sixteenths print as 6/4: the fraction follows the
       // count of notes.
       NotationEvent* open = s.add(NOTATION_TUPLET, 0, 960);
       open->param = 1440;
       open->bendMark = 12;  // sixteenths
       for (int i = 0; i < 6; ++i) s.add(NOTATION_NOTE, C4, 240);
       s.add(NOTATION_TUPLET, 1, 960);
     },
     " \\tuplet 6/4 { c'16 c'16 c'16 c'16 c'16 c'16 }"},
    {"uneven_tuplet_reduced",
     [](Score& s) {
       // 2400 written against 1920 gives 5/4; the notes keep their written values 960 and 1440 as
       // "c'4 e'4.".
       NotationEvent* open = s.add(NOTATION_TUPLET, 0, 1920);
       open->param = 2400;
       open->bendMark = -1;
       s.add(NOTATION_NOTE, C4, 960);
       s.add(NOTATION_NOTE, E4, 1440);
       s.add(NOTATION_TUPLET, 1, 1920);
     },
     " \\tuplet 5/4 { c'4 e'4. }"},
    {"tuplet_without_length",
     [](Score& s) {
       // With no length there is no ratio: the expected text prints 0/1 and hides the tuplet
       // number with an override.
       s.add(NOTATION_TUPLET, 0, 0);
       s.add(NOTATION_NOTE, C4, 480);
       s.add(NOTATION_TUPLET, 2, 0);
     },
     " \\once \\override TupletNumber #'stencil = ##f \\tuplet 0/1 { c'8 } \\\\"},
    {"grace_notes_pay_later",
     [](Score& s) {
       // The grace notes' 120 ticks are charged to the next note: 840 + 120 = 960 prints as g'4.
       s.add(NOTATION_GRACE, 0, 0);
       s.note(C4, 60);
       s.note(E4, 60);
       s.add(NOTATION_GRACE, 1, 0);
       s.note(G4, 840);
     },
     " \\acciaccatura { c'32 e'32 } g'4"},
    {"grace_debt_at_the_end",
     [](Score& s) {
       // No note follows the grace, so its 60 ticks become a closing spacer "s64*60/60".
       s.note(G4, 960);
       s.add(NOTATION_GRACE, 0, 0);
       s.note(C4, 60);
     },
     " g'4 \\acciaccatura { c'32 } s64*60/60"},
    {"keys_and_clefs",
     [](Score& s) {
       // The expected text pairs key value 0 with ces major, 7 with c major and 14 with ais minor,
       // and clef 3 with alto and 6 with bass.
       s.add(NOTATION_KEY, 0, 0);
       s.add(NOTATION_KEY, 7, 0);
       s.add(NOTATION_KEY, 14, 0);
       s.add(NOTATION_CLEF, 3, 0);
       s.add(NOTATION_CLEF, 6, 0);
       s.note(C4, 960);
     },
     " \\key ces \\major \\key c \\major \\key ais \\minor \\clef alto \\clef bass c'4"},
    {"tempo_marks",
     [](Score& s) {
       // Value 0 carries the metronome number in its length; in the expected text value 1 prints
       // rit. and value 2 accel.
       s.add(NOTATION_TEMPO, 0, 132);
       s.note(C4, 960);
       s.add(NOTATION_TEMPO, 1, 0);
       s.add(NOTATION_TEMPO, 2, 0);
     },
     " \\tempo 4=132 c'4 \\tempo \\markup { \\italic \\medium \"rit.\" } \\tempo \\markup { \\italic \\medium "
     "\"accel.\" }"},
    {"hairpins",
     [](Score& s) {
       // Each dynamics record rides on a zero-length spacer "s1*0", so it can stand between notes.
       // The expected text maps 2 to \<, 0 to \!, 1 to \>, 3 to \dim and 4 to \cresc.
       s.add(NOTATION_DYNAMICS, 2, 0);
       s.note(C4, 960);
       s.add(NOTATION_DYNAMICS, 0, 0);
       s.add(NOTATION_DYNAMICS, 1, 0);
       s.add(NOTATION_DYNAMICS, 3, 0);
       s.add(NOTATION_DYNAMICS, 4, 0);
       s.note(E4, 960);
     },
     " s1*0 \\< c'4 s1*0 \\! s1*0 \\> s1*0 \\dim s1*0 \\cresc e'4"},
    // LilyPond cannot end a spanner in the score's last column.
    {"hairpin_ending_with_the_score_ends_on_the_last_note",
     [](Score& s) {
       // The end mark lands on e'4 itself, before the trailing tempo mark, rather than on a spacer
       // after the last note.
       s.add(NOTATION_DYNAMICS, 4, 0);
       s.note(C4, 3840);
       s.note(E4, 960);
       s.add(NOTATION_TEMPO, 1, 0);
       s.add(NOTATION_DYNAMICS, 0, 0);
     },
     " s1*0 \\cresc c'1*1 e'4 \\! \\tempo \\markup { \\italic \\medium \"rit.\" }"},
    {"hairpin_end_after_a_chord_and_its_spacer",
     [](Score& s) {
       // The chord's 1000 ticks leave a 40-tick spacer, and the hairpin end follows that spacer.
       s.add(NOTATION_DYNAMICS, 2, 0);
       s.add(NOTATION_CHORD, 0, 1000);
       s.add(NOTATION_CHORD_NOTE, C4, 1000);
       s.add(NOTATION_CHORD_NOTE, E4, 1000);
       s.add(NOTATION_CHORD, 2, 1000);
       s.add(NOTATION_DYNAMICS, 0, 0);
     },
     " s1*0 \\< < c' e' >4 s64*40/60 s1*0 \\! \\\\"},
    // A hairpin that runs through the last note ends after it.
    {"hairpin_through_the_last_note_ends_after_it",
     [](Score& s) {
       // Here the end stays a spacer after the last note, unlike the text crescendo above.
       s.note(C4, 1920);
       s.add(NOTATION_DYNAMICS, 2, 0);
       s.note(E4, 3840);
       s.add(NOTATION_DYNAMICS, 0, 0);
     },
     " c'2 s1*0 \\< e'1*1 s1*0 \\!"},
    {"diminuendo_over_the_only_note",
     [](Score& s) {
       // A hairpin opened before the only note ends on a spacer after it.
       s.add(NOTATION_DYNAMICS, 1, 0);
       s.note(C4, 3840);
       s.add(NOTATION_DYNAMICS, 0, 0);
     },
     " s1*0 \\> c'1*1 s1*0 \\!"},
    // "cresc." cannot end in the last column: over the last note alone it
    // becomes a hairpin.
    {"cresc_text_over_the_last_note_alone_becomes_a_hairpin",
     [](Score& s) {
       s.note(C4, 960);
       s.add(NOTATION_DYNAMICS, 4, 0);
       s.note(E4, 3840);
       s.add(NOTATION_DYNAMICS, 0, 0);
     },
     " c'4 s1*0 \\< e'1*1 s1*0 \\!"},
    {"dim_text_over_the_last_note_alone_becomes_a_hairpin",
     [](Score& s) {
       // The "dim" text (value 3) over a lone last note prints as a \> hairpin.
       s.add(NOTATION_DYNAMICS, 3, 0);
       s.note(E4, 960);
       s.add(NOTATION_DYNAMICS, 0, 0);
     },
     " s1*0 \\> e'4 s1*0 \\!"},
    {"hairpin_end_before_unpaid_grace_time_stays_a_spacer",
     [](Score& s) {
       // The grace note's 60 ticks stay owed when the end mark arrives, so the end spacer comes
       // before the closing "s64*60/60".
       s.add(NOTATION_DYNAMICS, 2, 0);
       s.note(C4, 960);
       s.add(NOTATION_GRACE, 0, 0);
       s.note(E4, 60);
       s.add(NOTATION_GRACE, 1, 0);
       s.add(NOTATION_DYNAMICS, 0, 0);
     },
     " s1*0 \\< c'4 \\acciaccatura { e'32 } s1*0 \\! s64*60/60"},
    // Whole-bar rests stand on bar lines only.
    {"multi_bar_rest_off_the_bar_line",
     [](Score& s) {
       // 1005 = 960 + 45 puts the rest 45 ticks past a bar line, so it prints as r1*2 and not
       // R1*2.
       s.note(C4, 1005);
       s.add(NOTATION_REST, 0, 7680);
       s.note(E4, 960);
     },
     " c'4 s64*45/60 r1*2 e'4"},
    {"multi_bar_rest_after_a_bar_with_a_tuplet",
     [](Score& s) {
       // The tuplet counts 960 ticks and e'2. another 2880, so the bar closes at 3840 and the
       // multi-bar rest is allowed.
       NotationEvent* open = s.add(NOTATION_TUPLET, 0, 960);
       open->param = 1440;
       open->bendMark = 9;
       for (int i = 0; i < 3; ++i) s.add(NOTATION_NOTE, C4, 480);
       s.add(NOTATION_TUPLET, 1, 960);
       s.note(E4, 2880);
       s.add(NOTATION_REST, 0, 7680);
     },
     " \\tuplet 3/2 { c'8 c'8 c'8 } e'2. R1*2"},
    // Tuplets whose ratio is 1/1 or changes only note values print no
    // bracket; the notes keep their time.
    {"tuplet_of_ratio_one_prints_its_notes_plainly",
     [](Score& s) {
       // param equals the record's length (960/960), so the notes print without a bracket.
       s.add(NOTATION_TUPLET, 0, 960)->param = 960;
       s.add(NOTATION_NOTE, C4, 480);
       s.add(NOTATION_NOTE, E4, 240);
       s.add(NOTATION_NOTE, G4, 240);
       s.add(NOTATION_TUPLET, 1, 960);
       s.note(C4, 960);
     },
     " c'8 e'16 g'16 c'4"},
    {"four_sixteenths_in_a_half_are_four_eighths",
     [](Score& s) {
       // 960 written in 1920 doubles each note: 240 becomes 480, an eighth, so no bracket is
       // needed.
       NotationEvent* open = s.add(NOTATION_TUPLET, 0, 1920);
       open->param = 960;
       open->bendMark = 12;  // sixteenths
       for (uint8_t pitch : {C4, E4, G4, C4}) s.add(NOTATION_NOTE, pitch, 240);
       s.add(NOTATION_TUPLET, 1, 1920);
       s.add(NOTATION_REST, 0, 1920);
     },
     " c'8 e'8 g'8 c'8 r2"},
    {"doubled_time_with_a_chord_and_a_rest",
     [](Score& s) {
       // 3840 written in 1920 halves each note: 1920 becomes 960, printed as a quarter.
       s.add(NOTATION_TUPLET, 0, 1920)->param = 3840;
       s.add(NOTATION_CHORD, 0, 1920);
       s.add(NOTATION_CHORD_NOTE, C4, 1920);
       s.add(NOTATION_CHORD_NOTE, E4, 1920);
       s.add(NOTATION_CHORD, 1, 1920);
       s.add(NOTATION_REST, 0, 1920);
       s.add(NOTATION_TUPLET, 1, 1920);
     },
     " < c' e' >4 r4"},
    // Lengths that the ratio turns into no note value keep the bracket.
    {"binary_ratio_off_the_note_values_keeps_its_bracket",
     [](Score& s) {
       // Doubling 320 gives 640, which is no note value, so "\tuplet 1/2" stays.
       s.add(NOTATION_TUPLET, 0, 1920)->param = 960;
       for (int i = 0; i < 3; ++i) s.add(NOTATION_NOTE, C4, 320);
       s.add(NOTATION_TUPLET, 1, 1920);
     },
     " \\tuplet 1/2 { c'16 c'16 c'16 }"},
    {"triplet_keeps_its_bracket",
     [](Score& s) {
       s.add(NOTATION_TUPLET, 0, 960)->param = 1440;
       for (int i = 0; i < 3; ++i) s.add(NOTATION_NOTE, C4, 480);
       s.add(NOTATION_TUPLET, 1, 960);
     },
     " \\tuplet 3/2 { c'8 c'8 c'8 }"},
    // A re-pedal prints its release; a release with the pedal up prints nothing.
    {"repedalling_prints_the_release",
     [](Score& s) {
       for (uint8_t pedal : {0x10, 0x20, 0x20, 0x20, 0x10, 0x10, 0x20}) s.note(C4, 960)->marks = pedal;
     },
     " c'4 c'4 \\sustainOn c'4 \\sustainOff \\sustainOn c'4 \\sustainOff \\sustainOn c'4 \\sustainOff c'4 "
     "c'4 \\sustainOn"},
    {"multi_bar_rests_in_three_four",
     [](Score& s) {
       // The time signature passes through as text. A 3/4 bar is 2880 ticks, and 7680 is not a
       // whole number of them. After 7680 + 3840 = 11520, exactly four bars, the second rest
       // starts on a bar line.
       s.add(NOTATION_TEXT, 0, 0)->paramText = s.song.songText(u"\\time 3/4");
       s.add(NOTATION_REST, 0, 7680);  // two wholes are not whole bars of 3/4
       s.note(C4, 3840);
       s.add(NOTATION_REST, 0, 11520);  // three wholes are four bars
     },
     " \\time 3/4 r1*2 c'1*1 R1*3"},
    {"multi_bar_rest_after_an_upbeat",
     [](Score& s) {
       s.add(NOTATION_TEXT, 0, 0)->paramText = s.song.songText(u"\\partial 4");
       s.note(C4, 960);
       s.add(NOTATION_REST, 0, 7680);
     },
     " \\partial 4 c'4 r1*2"},
    // LilyPond ties equal pitches (enharmonic ones too); any other tie stays
    // open and it warns.
    {"tie_to_another_pitch_is_left_out",
     [](Score& s) {
       // C4 + 7 is an octave higher (c''), so the tie between different pitches is dropped.
       s.note(C4 + 7, 1920);
       s.add(NOTATION_TIE, 0, 0);
       s.note(C4, 960);
     },
     " c''2 c'4"},
    {"tie_into_a_rest_is_left_out",
     [](Score& s) {
       s.note(C4, 960);
       s.add(NOTATION_TIE, 0, 0);
       s.add(NOTATION_REST, 0, 960);
     },
     " c'4 r4"},
    {"tie_between_enharmonic_pitches",
     [](Score& s) {
       // cis' and des' are the same key, so this tie is kept.
       s.note(C4, 960)->accidental = 1;
       s.add(NOTATION_TIE, 0, 0);
       s.note(C4 + 1, 960)->accidental = -1;
     },
     " cis'4 ~ des'4"},
    {"ties_into_and_out_of_tuplets",
     [](Score& s) {
       // The tie into the tuplet joins c'4 to its c'8 and is kept. The tie from g' to the
       // following e' is dropped.
       s.note(C4, 960);
       s.add(NOTATION_TIE, 0, 0);
       NotationEvent* open = s.add(NOTATION_TUPLET, 0, 960);
       open->param = 1440;
       open->bendMark = 9;
       s.add(NOTATION_NOTE, C4, 480);
       s.add(NOTATION_NOTE, E4, 480);
       s.add(NOTATION_NOTE, G4, 480);
       s.add(NOTATION_TIE, 0, 0);
       s.add(NOTATION_TUPLET, 1, 960);
       s.note(E4, 960);
     },
     " c'4 ~ \\tuplet 3/2 { c'8 e'8 g'8 } e'4"},
    {"tie_from_a_note_into_a_chord_holding_it",
     [](Score& s) {
       // The tie from e' into a chord that holds e' is kept; the one from the chord to g' is
       // dropped.
       s.note(E4, 960);
       s.add(NOTATION_TIE, 0, 0);
       s.add(NOTATION_CHORD, 0, 960);
       s.add(NOTATION_CHORD_NOTE, C4, 960);
       s.add(NOTATION_CHORD_NOTE, E4, 960);
       s.add(NOTATION_CHORD, 1, 960);
       s.add(NOTATION_TIE, 0, 0);
       s.note(G4, 960);
     },
     " e'4 ~ < c' e' >4 g'4"},
    {"marks_in_order",
     [](Score& s) {
       // Every mark field is set on both notes; the expected string fixes the order in which their
       // texts follow a note.
       NotationEvent* n = s.note(C4, 960);
       n->staccatoMark = 3;
       n->marks = 0x21;
       n->shortNote = 2;
       n->dynamicsMark = 9;
       n->bendMark = 2;
       n = s.note(E4, 960);
       n->staccatoMark = 4;
       n->marks = 0x12;
       n->shortNote = 3;
       n->dynamicsMark = 1;
       n->bendMark = -3;
     },
     " c'4 -. -> \\trill \\sustainOn \\mf -\\bendAfter #+2 e'4 -! -^ :32 \\sustainOff \\ppp -\\bendAfter #-3"},
    {"pass_through_text_unescaped",
     [](Score& s) {
       // The expected text shows double backticks coming out as a plain double quote. The empty
       // text record after it writes nothing.
       NotationEvent* t = s.add(NOTATION_TEXT, 0, 0);
       t->paramText = s.song.songText(u"\\mark ``A``");
       s.add(NOTATION_TEXT, 0, 0)->paramText = s.song.songText(u"");
       s.note(C4, 960);
     },
     " \\mark \"A\" c'4"},
    {"kind_15_and_ties_alone_write_nothing",
     [](Score& s) {
       // The 120-tick NOTATION_SHORTEST record leaves no trace in the expected voice.
       s.add(NOTATION_SHORTEST, 0, 120);
       s.note(C4, 960);
     },
     " c'4"},
};

INSTANTIATE_TEST_SUITE_P(Records, LilyPondVoiceTest, ::testing::ValuesIn(voiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Finger 1 is joined to member 0's staff as a second voice. Its two whole bars of rest print as
// r1*2, not as a multi-bar R.
TEST(LilyPondWriterTest, SecondVoiceGetsNoMultiBarRest) {
  Score s;
  s.note(C4, 7680);
  s.add(NOTATION_REST, 0, 7680, 0, 1);
  s.staffItem(u'=', 0, 0);
  s.staffItem(u'+', 0, 1);
  const std::string ly = s.write();
  EXPECT_NE(ly.find("\n\t{ c'1*2 } \\\\\n\t{ r1*2 }"), std::string::npos) << ly;
}

// A hairpin end at a voice's end stands after its last note, whether the
// voice lasts to the score's end or not.
TEST(LilyPondWriterTest, HairpinEndAtAVoicesEndIsASpacerAfterTheLastNote) {
  // Both fingers open a hairpin, play C4 and end it; finger 1 then plays E4 and ends again. Every
  // end prints as a spacer after the note before it.
  Score s;
  for (int finger = 0; finger < 2; ++finger) {
    s.add(NOTATION_DYNAMICS, 2, 0, 0, finger);
    s.note(C4, 960, 0, finger);
    s.add(NOTATION_DYNAMICS, 0, 0, 0, finger);
  }
  s.note(E4, 960, 0, 1);
  s.add(NOTATION_DYNAMICS, 0, 0, 0, 1);
  const std::string ly = s.write();
  EXPECT_NE(ly.find("\n\t{ s1*0 \\< c'4 s1*0 \\! }"), std::string::npos) << ly;
  EXPECT_NE(ly.find("\n\t{ s1*0 \\< c'4 s1*0 \\! e'4 s1*0 \\! }"), std::string::npos) << ly;
}

// A tempo mark of a finger that is not printed goes to the longest staff at
// its moment.
TEST(LilyPondWriterTest, TempoMarkOfAnUnprintedFingerGoesToThePrintedStaff) {
  // Member 0's finger holds only a rest and the tempo mark, and its audible -1 keeps it off the
  // score. The mark at 960 ticks moves into member 1's staff after the first note, exactly once.
  Score s;
  s.add(NOTATION_REST, 0, 960);
  s.add(NOTATION_TEMPO, 0, 60);
  s.f(0, 0).audible = -1;  // no notes
  for (int i = 0; i < 3; ++i) s.note(C4, 960, 1, 0);
  const std::string ly = s.write();
  EXPECT_NE(ly.find("\n\t{ c'4 \\tempo 4=60 c'4 c'4 }"), std::string::npos) << ly;
  EXPECT_EQ(ly.find("\\tempo 4=60", ly.find("\\tempo 4=60") + 1), std::string::npos) << ly;
}

struct OpeningTempoCase {
  const char* name;
  // Each % command is run through the song's tempo event; "%120:4" names a gradual change.
  const char16_t* command;  // the tempo event's text, before the first note
  bool markInVoice;         // the voice already has a metronome mark of 100 at its start
  const char* voice;
};
void PrintTo(const OpeningTempoCase& c, std::ostream* os) { *os << c.name; }
class LilyPondOpeningTempoTest : public ::testing::TestWithParam<OpeningTempoCase> {};

// The tempo set before the first note always prints, however near the
// default it is; a gradual change from the default leaves the opening alone.
TEST_P(LilyPondOpeningTempoTest, PrintsTheOpeningTempoOnce) {
  Score s;
  // A tempo event and a note-on, both at tick 0, go before the notation, so the tempo counts as
  // the opening one.
  SongEvent* tempo = s.song.insertEvent(nullptr, 0, 0);
  tempo->kind = TEMPO_CHANGE;
  tempo->tick = 0;
  tempo->text = s.song.songText(GetParam().command);
  SongEvent* note = s.song.insertEvent(tempo, 0, 0x643C90);  // note-on, key 60, velocity 100
  note->tick = 0;
  // Puts a mark of 100 at the voice's start, so the writer must not add the opening tempo a second
  // time.
  if (GetParam().markInVoice) s.add(NOTATION_TEMPO, 0, 100);
  s.note(C4, 960);
  s.note(E4, 960);
  EXPECT_EQ(firstVoice(s.write()), GetParam().voice);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LilyPondOpeningTempoTest,
    ::testing::Values(OpeningTempoCase{"near_the_default", u"%120", false, " \\tempo 4=120 c'4 e'4"},
                      OpeningTempoCase{"the_default_itself", u"%125", false, " \\tempo 4=125 c'4 e'4"},
                      OpeningTempoCase{"already_marked", u"%100", true, " \\tempo 4=100 c'4 e'4"},
                      OpeningTempoCase{"gradual_change", u"%120:4", false, " c'4 e'4"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each " c'4" adds 4 bytes, so 30 notes reach 120 bytes. The break then has to come before the
// following note and below 130 bytes.
TEST(LilyPondWriterTest, LongLinesAreBroken) {
  Score s;
  for (int i = 0; i < 60; ++i) s.note(C4, 960);
  const std::string voice = firstVoice(s.write());
  const size_t firstBreak = voice.find("\n\t");
  ASSERT_NE(firstBreak, std::string::npos);
  // A break comes once a line has grown past 120 bytes, before the next note.
  EXPECT_GT(firstBreak, 120u);
  EXPECT_LT(firstBreak, 130u);
  EXPECT_EQ(voice.substr(firstBreak, 7), "\n\t c'4 ");
}

// --- chord names -------------------------------------------------------------

TEST(LilyPondWriterTest, ChordNamesWithSpacersSuffixesAndBass) {
  // One C4 note of three wholes (11520 ticks) gives the chord line a length to fill.
  Score s;
  s.note(C4, 3840 * 3);
  // Appends a ChordSymbol to finger 0's chord list through its tail. offset is the gap after the
  // previous chord's end: 960 gives "s4", 0 follows at once, and 4800 gives "s1*1 s4". A length of
  // 1000 gives fis4 plus "s64*40/60".
  auto chord = [&](int32_t offset, int32_t length, uint8_t kind, uint8_t root, int8_t acc, uint8_t bass) {
    ChordSymbol* c = s.song.songArena().make<ChordSymbol>();
    c->offset = offset;
    c->length = length;
    c->chordKind = kind;
    c->root = root;
    c->rootAccidental = acc;
    c->bass = bass;
    Finger& f = s.f();
    if (f.chordSymbolTail)
      f.chordSymbolTail->next = c;
    else
      f.chordSymbolHead = c;
    f.chordSymbolTail = c;
  };
  chord(0, 960, 0, 0, 0, 255);         // C
  chord(960, 1920, 12, 5, 0, 255);     // A m7 after a quarter's gap
  chord(0, 3840, 14, 6, -1, 4);        // B flat m maj / G
  chord(4800, 1000, 27, 3, 1, 255);    // F sharp add9 after a bar and a quarter
  const std::string ly = s.write();
  EXPECT_NE(ly.find("\n\\chords { c4 s4 a2:m7 bes1:m maj/g s1*1 s4 fis4:5.9 s64*40/60 }"), std::string::npos)
      << ly;
}

// A chord name longer than a whole note keeps the line in time: the whole
// notes carry the name, a spacer the rest.
TEST(LilyPondWriterTest, ChordNameOverAWholeNoteKeepsItsLength) {
  struct Case {
    int32_t length;
    const char* line;
  };
  // 5760 = 3840 + 1920 gives "c1 s2". 8640 = 7680 + 960 gives "c1*2 s4". 4840 = 3840 + 960 + 40
  // adds the 40-tick spacer. 7680 is just "c1*2".
  const Case cases[] = {
      {5760, "\n\\chords { c1 s2 }"},
      {3840 * 2 + 960, "\n\\chords { c1*2 s4 }"},
      {3840 + 1000, "\n\\chords { c1 s4 s64*40/60 }"},
      {7680, "\n\\chords { c1*2 }"},
  };
  for (const Case& c : cases) {
    Score s;
    s.note(C4, 3840 * 3);
    ChordSymbol* chord = s.song.songArena().make<ChordSymbol>();
    chord->length = c.length;
    chord->bass = 255;
    s.f().chordSymbolHead = s.f().chordSymbolTail = chord;
    const std::string ly = s.write();
    EXPECT_NE(ly.find(c.line), std::string::npos) << c.length << "\n" << ly;
  }
}

// Member 0's finger is silenced with audible 0 while member 1 still prints, and the silenced
// finger's chord names leave no \chords line.
TEST(LilyPondWriterTest, SilencedFingerHasNoChordLine) {
  Score s;
  s.note(C4, 960);
  ChordSymbol* c = s.song.songArena().make<ChordSymbol>();
  c->length = 960;
  c->bass = 255;
  s.f().chordSymbolHead = s.f().chordSymbolTail = c;
  s.f().audible = 0;
  s.note(C4, 960, 1, 0);
  EXPECT_EQ(s.write().find("\\chords"), std::string::npos);
}

// --- file layout -------------------------------------------------------------

TEST(LilyPondWriterTest, FileFrameWithHeaderAndGlobalTexts) {
  // In the expected frame, headerFields[0] prints as title and [3] as composer, both inside
  // \markup. The global text is copied after the header even though it is a second \version line.
  // paperSize 3 with landscape gives "a3" 'landscape.
  Score s;
  s.note(C4, 960);
  s.song.headerFields[0] = s.song.songText(u"\"夜想曲\"");
  s.song.headerFields[3] = s.song.songText(u"\\bold Zelvo");
  TextNode* t = s.song.songArena().make<TextNode>();
  t->text = s.song.songText(u"\\version \"2.24.0\"");
  s.song.globalTextHead = s.song.globalTextTail = t;
  ScorePaper paper;
  paper.paperSize = 3;
  paper.landscape = true;
  const std::string ly = s.write(paper);
  const std::string expected =
      "\\version \"2.18.0\"\n"
      "#(set-default-paper-size \"a3\" 'landscape)\n"
      "\\pointAndClickOff\n"
      "\\paper { left-margin = #24 }\n"
      "\\layout {\n"
      "\t\\context { \\Staff \\RemoveEmptyStaves }\n"
      "\t\\context { \\RhythmicStaff \\RemoveEmptyStaves }\n"
      "\t\\context { \\Voice \\remove \"Note_heads_engraver\" \\consists \"Completion_heads_engraver\" }\n"
      "\t\\context { \\Voice \\remove \"Rest_engraver\"       \\consists \"Completion_rest_engraver\"  }\n"
      "}\n"
      "\\header {\n"
      "\ttitle = \\markup { \"夜想曲\" }\n"
      "\tcomposer = \\markup { \\bold Zelvo }\n"
      "}\n"
      "\\version \"2.24.0\"\n"
      "\\score { << \\set Score.skipBars = ##t\n"
      "    \\new Staff\n"
      "    { \\new Voice << \\set Staff.instrumentName = \\markup { \"#A0\" } "
      "\\set Staff.shortInstrumentName = \\markup { \"#A0\" }\n"
      "\t{ c'4 }\n"
      "    >> }\n"
      ">> }\n";
  EXPECT_EQ(ly, expected);
}

// No finger sounds, so the file closes with one empty bar "{ s1 }". finalBarline adds \bar "|." to
// it. Silencing the member instead of the finger gives the same ending.
TEST(LilyPondWriterTest, NoSoundingStaffGivesOneEmptyBar) {
  Score s;
  s.note(C4, 960);
  s.f().audible = 0;
  EXPECT_TRUE(s.write().ends_with("}\n{ s1 }\n"));
  s.song.finalBarline = 1;
  EXPECT_TRUE(s.write().ends_with("}\n{ s1 \\bar \"|.\" }\n"));
  s.song.members[0].audible = 0;
  s.f().audible = 1;
  EXPECT_TRUE(s.write().ends_with("}\n{ s1 \\bar \"|.\" }\n"));
}

// Member 1's 1920 ticks make it the longest staff, so only it gets the final bar. Two staves bring
// in the system separator.
TEST(LilyPondWriterTest, FinalBarGoesToTheLongestStaffAndSeparatorToSeveralLines) {
  Score s;
  s.note(C4, 960);
  s.note(C4, 1920, 1, 0);
  s.song.finalBarline = 1;
  const std::string ly = s.write();
  EXPECT_NE(ly.find("system-separator-markup = \\slashSeparator"), std::string::npos);
  EXPECT_NE(ly.find("\n\t{ c'4 }"), std::string::npos) << ly;
  EXPECT_NE(ly.find("\n\t{ c'2 \\bar \"|.\" }"), std::string::npos) << ly;
}

// --- clef choice ---------------------------------------------------------------

struct ClefCase {
  const char* name;
  int low, high;  // keys
  bool drum;
  const char* opening;  // what follows "\n\t{"
};
void PrintTo(const ClefCase& c, std::ostream* os) { *os << c.name; }

class LilyPondClefChoiceTest : public ::testing::TestWithParam<ClefCase> {};

// The bounds written straight after note() replace the ones note() set, so each case chooses its
// own range.
TEST_P(LilyPondClefChoiceTest, PicksClefAndOttava) {
  Score s;
  s.note(C4, 960);
  s.f().lowestNote = static_cast<int8_t>(GetParam().low);
  s.f().highestNote = static_cast<int8_t>(GetParam().high);
  s.song.members[0].isDrum = GetParam().drum;
  const std::string ly = s.write();
  EXPECT_NE(ly.find(std::string("\n\t{") + GetParam().opening + " c'4 }"), std::string::npos) << ly;
  EXPECT_EQ(ly.find("\\new RhythmicStaff") != std::string::npos, GetParam().drum);
}

// The treble opening is empty, giving "{ c'4 }". The bass openings start with "\clef bass" right
// after the brace. Drums use a bass clef on a RhythmicStaff.
INSTANTIATE_TEST_SUITE_P(Table, LilyPondClefChoiceTest,
                         ::testing::Values(ClefCase{"treble", 60, 72, false, ""},
                                           ClefCase{"treble_ottava", 64, 94, false, " \\ottava #1"},
                                           ClefCase{"treble_two_octaves", 76, 106, false, " \\ottava #2"},
                                           ClefCase{"bass", 45, 65, false, "\\clef bass"},
                                           ClefCase{"bass_ottava_down", 28, 55, false, "\\clef bass \\ottava #-1"},
                                           ClefCase{"bass_two_down", 12, 40, false, "\\clef bass \\ottava #-2"},
                                           ClefCase{"drums", 35, 81, true, "\\clef bass"}),
                         [](const auto& info) { return std::string(info.param.name); });

// '=' starts a staff with member 0's finger 0. In the expected text the '+' finger's voice follows
// a double backslash and the '*' finger's voice follows none.
TEST(LilyPondWriterTest, ClefChoiceIsTheMeanOverTheStaffsVoices) {
  Score s;
  s.note(C4, 960);
  s.f().lowestNote = 64, s.f().highestNote = 94;  // 2
  s.note(C4, 960, 0, 1);
  s.f(0, 1).lowestNote = 28, s.f(0, 1).highestNote = 55;  // -2
  s.note(C4, 960, 0, 2);
  s.f(0, 2).lowestNote = 76, s.f(0, 2).highestNote = 106;  // 3
  s.staffItem(u'=', 0, 0);
  s.staffItem(u'+', 0, 1);
  s.staffItem(u'*', 0, 2);
  const std::string ly = s.write();
  // (2 - 2 + 3) / 3 = 1: treble without ottava, for every voice of the staff.
  EXPECT_NE(ly.find("\n\t{ c'4 } \\\\\n\t{ c'4 }\n\t{ c'4 }\n    >> }"), std::string::npos) << ly;
}

// --- default layout --------------------------------------------------------------

TEST(LilyPondDefaultLayoutTest, OneStaffPerFingerInMemberOrder) {
  // The drum member comes last with op '-' after the others in channel order. The silenced finger
  // (1,1) gets no item.
  Score s;
  s.note(C4, 960, DRUM_CHANNEL_Z, 0);
  s.song.members[DRUM_CHANNEL_Z].isDrum = 1;
  s.note(C4, 960, 10, 3);
  s.note(C4, 960, 0, 0);
  s.note(C4, 960, 0, 2);
  s.note(C4, 960, 1, 1);
  s.f(1, 1).audible = -1;  // silenced
  std::vector<LayoutItem> items = defaultStaffLayout(s.song);
  std::vector<std::string> got;
  for (const auto& i : items) got.push_back(toUtf8(std::u16string(1, i.op) + i.longName + u"|" + i.shortName));
  EXPECT_EQ(got, (std::vector<std::string>{"=\"#A0\"|\"#A0\"", "=\"#A2\"|\"#A2\"", "=\"#J3\"|\"#J3\"",
                                           "-\"#Z0\"|\"#Z0\""}));
}

struct MergeCase {
  const char* name;
  std::vector<int> fingersPerChannel;  // 16 counts
  int drumChannel;
  std::string expected;  // per member in layout order: letter + '=' unmerged or 'm' merged
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class LilyPondMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(LilyPondMergeTest, MergesTheFewestFingersFromTheTop) {
  // Each channel gets its count of fingers, each with one quarter note.
  Score s;
  const MergeCase& c = GetParam();
  for (int ch = 0; ch < MEMBER_COUNT; ++ch)
    for (int f = 0; f < c.fingersPerChannel[ch]; ++f) s.note(C4, 960, ch, f);
  if (c.drumChannel >= 0) s.song.members[c.drumChannel].isDrum = 1;
  std::string got;
  int staves = 0;
  // '+' items add voices to a staff, so only the other items count as staves. A merged member
  // shows an '@' in its long name.
  for (const LayoutItem& item : defaultStaffLayout(s.song)) {
    if (item.op == u'+') continue;
    ++staves;
    got += static_cast<char>(memberLetter(item.member));
    got += item.longName.find(u'@') != std::u16string::npos ? 'm' : '=';
  }
  EXPECT_EQ(got, c.expected);
  EXPECT_LE(staves, 16);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LilyPondMergeTest,
    ::testing::Values(
        MergeCase{"sixteen_single_fingers", std::vector<int>(16, 1), -1, "A=B=C=D=E=F=G=H=I=J=K=L=M=N=O=Z="},
        // Seventeen staves: the member with two fingers is merged.
        MergeCase{"one_member_with_two",
                  {1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                  -1,
                  "A=BmC=D=E=F=G=H=I=J=K=L=M=N=O=Z="},
        // Two members with two fingers, one over the limit: the higher channel goes.
        MergeCase{"highest_channel_first",
                  {2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 2},
                  -1,
                  "A=A=B=C=D=E=F=G=H=I=J=K=L=M=OmZ="},
        // Two-finger members go before three-finger ones, whatever the channel.
        MergeCase{"fewest_fingers_first",
                  {3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0},
                  -1,
                  "A=A=A=BmC=D=E=F=G=H=I=J=K=L=M=Z="},
        // The drum member only when merging the others was not enough.
        MergeCase{"drums_last",
                  {3, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1},
                  9,
                  "AmB=C=D=E=F=G=H=I=J=K=L=M=N=O=Zm"},
        MergeCase{"drums_merged_when_needed",
                  {2, 1, 1, 1, 1, 1, 1, 1, 1, 10, 1, 1, 1, 1, 1, 1},
                  9,
                  "AmB=C=D=E=F=G=H=I=J=K=L=M=N=O=Zm"}),
    [](const auto& info) { return std::string(info.param.name); });

// Sixteen members with one finger each, plus finger 5 on member 4, make 17 staves, so member 4 is
// merged and named "@E(2)".
TEST(LilyPondDefaultLayoutTest, MergedMemberIsOneStaffOfVoices) {
  Score s;
  for (int ch = 0; ch < MEMBER_COUNT; ++ch) s.note(C4, 960, ch, 0);
  s.note(E4, 960, 4, 5);
  const std::string ly = s.write();
  EXPECT_NE(ly.find("\\set Staff.instrumentName = \\markup { \"@E(2)\" }"), std::string::npos) << ly;
  EXPECT_NE(ly.find("\n\t{ c'4 } \\\\\n\t{ e'4 }\n    >> }"), std::string::npos) << ly;
}

// --- staff list of the score ------------------------------------------------------

TEST(LilyPondWriterTest, GroupsNamesVoicesAndStaffTexts) {
  // '[' with a name opens a StaffGroup and '/' closes it. The silenced member 3 is left out. The
  // '!' item names member 0's finger 5, which has no notation, and nothing of it shows. Member 2's
  // C3 gives it a bass clef, and member 1's staff text goes into a \with block.
  Score s;
  s.note(C4, 960, 0, 0);
  s.note(E4, 960, 0, 1);
  s.note(G4, 960, 1, 0);
  s.note(C3, 960, 2, 0);
  s.note(C4, 960, 3, 0);  // silenced: left out
  s.song.members[3].audible = 0;
  TextNode* t = s.song.songArena().make<TextNode>();
  t->text = s.song.songText(u"\\consists \"Ambitus_engraver\"");
  s.f(1, 0).staffTextHead = s.f(1, 0).staffTextTail = t;
  s.staffItem(u'[', 255, 255, u"Strings");
  s.staffItem(u'=', 0, 0, u"Violin");
  s.staffItem(u'+', 0, 1);
  s.staffItem(u'=', 1, 0, u"Viola");
  s.staffItem(u'/');
  s.staffItem(u'=', 3, 0, u"Mute");
  s.staffItem(u'!', 0, 5);
  s.staffItem(u'=', 2, 0);
  const std::string ly = s.write();
  const std::string expected =
      "\\score { << \\set Score.skipBars = ##t"
      "\n\\new StaffGroup << \\set StaffGroup.instrumentName = \\markup { Strings }"
      " \\set StaffGroup.shortInstrumentName = \\markup { Strings }"
      "\n    \\new Staff"
      "\n    { \\new Voice << \\set Staff.instrumentName = \\markup { Violin }"
      " \\set Staff.shortInstrumentName = \\markup { Violin }"
      "\n\t{ c'4 } \\\\"
      "\n\t{ e'4 }"
      "\n    >> }"
      "\n    \\new Staff"
      "\n    \\with{"
      "\n\t\\consists \"Ambitus_engraver\""
      "\n    }"
      "\n    { \\new Voice << \\set Staff.instrumentName = \\markup { Viola }"
      " \\set Staff.shortInstrumentName = \\markup { Viola }"
      "\n\t{ g'4 }"
      "\n    >> }"
      "\n>>"
      "\n    \\new Staff"
      "\n    { \\new Voice <<"
      "\n\t{\\clef bass c4 }"
      "\n    >> }"
      "\n>> }\n";
  EXPECT_TRUE(ly.ends_with(expected)) << ly;
  // The group and the staff after it are two lines.
  EXPECT_NE(ly.find("slashSeparator"), std::string::npos);
}

// '{' opens a GrandStaff; a single group alone on the score takes one line, so no separator markup
// appears.
TEST(LilyPondWriterTest, OneGroupAloneIsOneLine) {
  Score s;
  s.note(C4, 960, 0, 0);
  s.note(C3, 960, 1, 0);
  s.staffItem(u'{');
  s.staffItem(u'=', 0, 0);
  s.staffItem(u'=', 1, 0);
  const std::string ly = s.write();
  EXPECT_EQ(ly.find("slashSeparator"), std::string::npos);
  EXPECT_NE(ly.find("\n\\new GrandStaff <<"), std::string::npos);
  EXPECT_TRUE(ly.ends_with("\n    >> }\n>>\n>> }\n")) << ly;
}

// --- header defaults -----------------------------------------------------------------

struct TitleCase {
  const char* name;
  std::u16string songTitle;
  const char* title;  // null: no title field
};
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class LilyPondHeaderDefaultsTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(LilyPondHeaderDefaultsTest, FillsTitleAndTagline) {
  // songTitle keeps its "1:" prefix here; each case shows what lands in the title field.
  Song song;
  song.songTitle = GetParam().songTitle;
  headerDefaults(song);
  if (GetParam().title)
    EXPECT_EQ(toUtf8(song.headerFields[0]), GetParam().title);
  else
    EXPECT_EQ(song.headerFields[0], nullptr);
  // The tagline is filled the same way whatever the title.
  EXPECT_EQ(toUtf8(song.headerFields[8]), "\\italic \\bold \"LilyPond\" \\teeny \": Generated by ZELVO\"");
}

// The cases show the title trimmed, blank runs collapsed to one space, quotes and backslashes
// escaped, and the title cut at 64 columns, with an empty title leaving field 0 null.
INSTANTIATE_TEST_SUITE_P(
    Table, LilyPondHeaderDefaultsTest,
    ::testing::Values(TitleCase{"no_title", u"", nullptr},
                      TitleCase{"plain", u"1:Night Song", "\"Night Song\""},
                      TitleCase{"trimmed_and_collapsed", u"1: \u3000Night  \u3000 Song ", "\"Night Song\""},
                      TitleCase{"quotes_and_backslashes", u"1:a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
                      TitleCase{"cut_at_64_columns", u"1:" + std::u16string(70, u'x'),
                                "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Wide characters count two: 32 of them fill the width; the blank the cut
// leaves at the end is trimmed.
TEST(LilyPondHeaderDefaultsTest, WideTitleIsCutAndTrimmed) {
  // 31 wide characters fill 62 columns and the space makes 63; the next wide character would need
  // 65, so the cut leaves the space at the end, and it is trimmed.
  Song song;
  song.songTitle = u"1:" + std::u16string(31, u'夜') + u" 星星";
  headerDefaults(song);
  EXPECT_EQ(toUtf8(song.headerFields[0]), "\"" + toUtf8(std::u16string(31, u'夜')) + "\"");
}

// Fields the score already set are kept, both the title and a tagline that only turns it off.
TEST(LilyPondHeaderDefaultsTest, KeepsFieldsTheScoreSet) {
  Song song;
  song.songTitle = u"1:Ignored";
  song.headerFields[0] = song.songText(u"Mine");
  song.headerFields[8] = song.songText(u"##f");
  headerDefaults(song);
  EXPECT_EQ(toUtf8(song.headerFields[0]), "Mine");
  EXPECT_EQ(toUtf8(song.headerFields[8]), "##f");
}

}  // namespace
}  // namespace zelvo
