/*
 * Checks the display list and seek marks against songs built by hand with SongBuilder, plus one
 * song compiled through the CompileRun fixture. Each test fills a Song and runs prepareDisplayList
 * or buildSeekMarks. It then compares entries, label rows, fonts, status texts or mark positions
 * with values worked out by hand from 30 ticks per column and 12 columns per character.
 */
#include "view/display_list.h"

#include <gtest/gtest.h>

#include "support/compile_fixture.h"

namespace zelvo {
namespace {

// Builds events directly on a Song. add gives every event a channel controller message, so
// eventChannel reads the channel from its status, and then overwrites its kind. note links a
// note-on and a note-off through partner, so noteOffColumn finds the end.
struct SongBuilder {
  Song song;

  SongEvent* add(uint32_t tick, int8_t kind, const char16_t* text = nullptr, int channel = 0, uint8_t finger = 0) {
    SongEvent* e = song.insertEvent(nullptr, tick, packMidi(0xB0 | channel, 7, 100));
    e->kind = kind;
    e->finger = finger;
    if (text) e->text = song.songText(text);
    return e;
  }

  SongEvent* note(uint32_t on, uint32_t off, int channel = 0, uint8_t finger = 0) {
    SongEvent* start = song.insertEvent(nullptr, on, packMidi(0x90 | channel, 60, 100));
    SongEvent* end = song.insertEvent(start, off, packMidi(0x80 | channel, 60, 0));
    start->kind = 0;
    end->kind = NOTE_OFF;
    start->finger = end->finger = finger;
    start->partner = end;
    end->partner = start;
    return start;
  }
};

TEST(DisplayList, ChainsTheShownKindsAndTakesFontsOut) {
  SongBuilder b;
  // Ticks 0..960 are columns 0..32, so the note reaches column 32.
  SongEvent* n = b.note(0, 960);
  // SYSEX_EVENT is not among the shown kinds, so it stays out of the chain.
  b.add(30, SYSEX_EVENT);
  b.add(60, FONT_CHANGE, u"3Arial");
  // Five UTF-16 units, counting the zero-width space, at column 3.
  SongEvent* text = b.add(90, TEXT_MARK, u"\u200B abc");
  SongEvent* tempo = b.add(120, TEMPO_CHANGE, u"%90");
  SongEvent* cue = b.add(150, MEDIA_CUE, u"x");

  DisplayList list = prepareDisplayList(b.song);

  std::vector<const SongEvent*> chain;
  for (const DisplayEntry& entry : list.entries) chain.push_back(entry.event);
  EXPECT_EQ(chain, (std::vector<const SongEvent*>{n, text, tempo, cue}));
  for (const SongEvent* e = b.song.eventList; e; e = e->next) EXPECT_NE(e->kind, FONT_CHANGE);
  // A note reaches its note-off; a text 12 pixels a character.
  EXPECT_EQ(list.entries[0].displayEnd, 32u);
  EXPECT_EQ(list.entries[1].displayEnd, 3u + 12 * 5);
  // The text follows the *FONT at tick 60, so it carries the index of "3Arial".
  EXPECT_EQ(list.fontRecords[list.entries[1].font], u"3Arial");
  EXPECT_EQ(list.fontRecordOf(text), u"3Arial");
  // A tempo change is not a mark kind, so it has no font of its own.
  EXPECT_EQ(list.fontRecordOf(tempo), BASE_FONT_RECORD);
  EXPECT_EQ(fontFromRecord(u"3Arial"), (Font{u"Arial", -16, 700, true}));
  // The nearest earlier entry of a labelled kind (text marks are not).
  EXPECT_EQ(list.entries[1].displayPrev, 0);
  // The text mark is not labelled, so the tempo's nearest earlier labelled entry is still the
  // note, and the cue's is the tempo.
  EXPECT_EQ(list.entries[2].displayPrev, 0);
  EXPECT_EQ(list.entries[3].displayPrev, 2);
  // Reaches run 32, 63, 63, 63: column 33 is first reached by entry 1, and a column beyond all of
  // them gives the entry count.
  EXPECT_EQ(list.firstReaching(33), 1u);
  EXPECT_EQ(list.firstReaching(10000), 4u);
}

TEST(DisplayList, StatusLineShowsMarksInTheirFontAndColourAndTheTitleInItsOwnFont) {
  SongBuilder b;
  b.song.songTitle = u"Title";
  b.song.titleFont = u"0Mincho";
  b.add(30, FONT_CHANGE, u"3Arial");
  SongEvent* text = b.add(60, TEXT_MARK, u"abc");
  SongEvent* section = b.add(90, SECTION_MARK, u"A");
  SongEvent* stop = b.add(120, STOP_MARK);
  const DisplayList list = prepareDisplayList(b.song);
  struct Case {
    const SongEvent* mark;
    std::u16string record;
    int kind;
    std::u16string text;
  };
  // With no mark, the title shows in the title font "0Mincho" rather than the base record. The
  // marks all follow the *FONT and so show in "3Arial", and the stop mark has no text.
  for (const Case& c : {Case{nullptr, u"0Mincho", 0, u"Title"}, Case{text, u"3Arial", 1, u"abc"},
                        Case{section, u"3Arial", 2, u"A"}, Case{stop, u"3Arial", 3, u""}}) {
    const StatusShown shown = statusShown(list, b.song, c.mark);
    EXPECT_EQ(shown.fontRecord, c.record);
    EXPECT_EQ(shown.kind, c.kind);
    EXPECT_EQ(shown.text, c.text);
  }
}

TEST(DisplayList, SongColumnsFollowTheSongEndInTicks) {
  testing::CompileRun run;
  ASSERT_EQ(run.compile("d4 r4 m2", true), 0);
  // The expected width assumes the compile leaves songEndTick at 3840: 128 columns plus the
  // 64-column tail.
  EXPECT_EQ(prepareDisplayList(run.song).songColumns, (3840 + 15) / 30 + SONG_TAIL_COLUMNS);
}

TEST(DisplayList, LabelsTakeTheFirstFreeRowOfTheirGroup) {
  SongBuilder b;
  // Six overlapping tempo labels: rows 1..5, then the row that ends first.
  for (uint32_t i = 0; i < 6; ++i) b.add(i * 30, TEMPO_CHANGE, u"%120");
  // A volume label of another group starts at row 1 again.
  b.add(0, LETTER_CONTROL, u"V100", 2);
  // Far to the right the first row is free again.
  b.add(3000, TEMPO_CHANGE, u"%60");
  // The timing mark lands in the bottom area's group, apart from every tempo.
  b.add(3000, TIMING_MARK, u"(1)");

  // Each "%120" reaches its column + 48, so the five tempos at columns 0..4 fill rows 1..5 with
  // ends 52..56. The one at column 5 takes row 1, whose end of 52 is the smallest.
  DisplayList list = prepareDisplayList(b.song);
  std::vector<int> rows;
  for (const DisplayEntry& entry : list.entries) rows.push_back(entry.labelRow);
  // List order: tempo at 0, the volume at 0, tempo 1..5, then column 100.
  EXPECT_EQ(rows, (std::vector<int>{1, 1, 2, 3, 4, 5, 1, 1, 1}));
  // The top area's highest row index is 4 and the bottom area's is 0.
  EXPECT_EQ(list.topLabelHeight, 16 * (4 + 2));
  EXPECT_EQ(list.bottomLabelHeight, 16 * 2);
}

TEST(DisplayList, LabelAreasWithoutLabels) {
  SongBuilder b;
  // A note without text gets no label, so both areas keep their empty heights.
  b.note(0, 960);
  DisplayList list = prepareDisplayList(b.song);
  EXPECT_EQ(list.topLabelHeight, 17);
  EXPECT_EQ(list.bottomLabelHeight, 16);
}

TEST(DisplayList, SeekMarksForSectionAndStopMarks) {
  SongBuilder b;
  b.add(0, TEXT_MARK, u"t");
  SongEvent* mark = b.add(250, SECTION_MARK, u"m");
  SongEvent* stop = b.add(500, STOP_MARK, u"s");
  b.song.songEnd = 1000;
  // The text mark is skipped; 250 and 500 of 1000 steps on 700 pixels give 175 and 350, each
  // shifted by 17 + 11 - 1 = 27.
  const std::vector<SeekMark> marks = buildSeekMarks(b.song, 700, 17, 11);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].time, mark->time);
  EXPECT_EQ(marks[0].x, 175 + 17 + 11 - 1);
  EXPECT_EQ(marks[0].markKind, 2);
  EXPECT_EQ(marks[1].x, 350 + 27);
  EXPECT_EQ(marks[1].markKind, 3);
  (void)stop;
  // A zero song end yields no marks.
  b.song.songEnd = 0;
  EXPECT_TRUE(buildSeekMarks(b.song, 700, 17, 11).empty());
}

}  // namespace
}  // namespace zelvo
