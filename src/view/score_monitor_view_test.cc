/*
 * Tests that build songs by hand and check what ScoreMonitor paints, which view state each click,
 * key and scroll leaves, and what it asks of its host. MonitorFixture inserts note pairs and plain
 * events at column positions (30 ticks each). prepare() then marks the song ready, builds the
 * display list and calls compiled(), so every note or event must be added before it. Paint tests
 * draw onto a RecordingCanvas and pick out the recorded fills, lines, bitmaps and texts by size,
 * colour or position. RecordingHost keeps each request the monitor makes of its window so that
 * tests can compare them.
 */
#include "view/score_monitor_view.h"

#include <gtest/gtest.h>

#include <memory>

namespace zelvo {
namespace {

// Records invalidations, scroll moves, clipboard text, caption suffixes and playback columns;
// fingerPicked keeps the base class's empty body.
class RecordingHost : public MonitorHost {
 public:
  std::vector<MonitorRegion> regions;
  // Each scrolled(from, to) call in order, so a test can check both ends of every scroll.
  std::vector<std::pair<int, int>> scrolls;
  std::u16string clipboard;
  std::u16string caption;
  std::vector<int> plays;
  void invalidate(MonitorRegion region) override { regions.push_back(region); }
  void scrolled(int from, int to) override { scrolls.emplace_back(from, to); }
  void copyToClipboard(std::u16string_view text) override { clipboard = text; }
  void setCaptionSuffix(std::u16string_view suffix) override { caption = suffix; }
  void playFromColumn(int x) override { plays.push_back(x); }
};

// A song built by hand in columns (30 ticks each), with a monitor on it.
struct MonitorFixture {
  // The monitor gets the host in the constructor, but song and list are attached only by
  // prepare(); until then songValid() is false.
  Song song;
  DisplayList list;
  RecordingHost host;
  ScoreMonitor monitor;

  // Every member and finger starts audible, so each note is painted unless a test silences it; the
  // pane is 400 by 300 and member i gets red i*10, giving each channel its own fill colour.
  MonitorFixture() {
    for (Member& m : song.members) m.audible = 1;
    for (Finger& f : song.fingers) f.audible = 1;
    monitor.view.viewWidth = 400;
    monitor.view.viewHeight = 300;
    monitor.host = &host;
    for (int i = 0; i < MEMBER_COUNT; ++i) monitor.memberColours[i] = rgb(i * 10, 0, 0);
  }

  // Inserts a note-on at column*30 ticks and its note-off after it, linked both ways through
  // partner. The drawn row comes from staffStep, not from the fixed MIDI pitch 60. `kind` is set
  // on the note-on only. When offLine is 0 the off event takes `line`, so a note with one line
  // shows a single number in a pick caption.
  SongEvent* note(int column, int endColumn, int step, int channel = 0, uint8_t finger = 0, int8_t kind = 0,
                  uint32_t line = 1, uint32_t offLine = 0) {
    SongEvent* on = song.insertEvent(nullptr, column * 30, packMidi(0x90 | channel, 60, 100));
    SongEvent* off = song.insertEvent(on, endColumn * 30, packMidi(0x80 | channel, 60, 0));
    on->kind = kind;
    off->kind = NOTE_OFF;
    on->staffStep = static_cast<int8_t>(step);
    on->finger = off->finger = finger;
    on->partner = off;
    off->partner = on;
    on->line = line;
    off->line = offLine ? offLine : line;
    // Only note() sets these flags, and the overlay selection reads them when it looks for a
    // member or finger with notes; event() leaves them alone.
    song.finger(channel, finger).hasNotes = 1;
    song.members[channel].hasNotes = 1;
    // The song end grows to the latest note-off, e.g. a note ending at column 2000 gives 60000
    // ticks; prepare() copies it to songEnd, and the tail makes the song 2064 columns.
    song.songEndTick = std::max<uint32_t>(song.songEndTick, endColumn * 30);
    return on;
  }

  // A lone event with no partner; text is stored through songText, or left null.
  SongEvent* event(int column, int8_t kind, const char16_t* text, int channel = 0, uint8_t finger = 0) {
    SongEvent* e = song.insertEvent(nullptr, column * 30, packMidi(channel));
    e->kind = kind;
    e->finger = finger;
    e->text = text ? song.songText(text) : nullptr;
    return e;
  }

  // Must run after all note() and event() calls: READY makes songValid() true, and compiled()
  // picks the initial overlay member and finger from the notes (channel 10, finger 3 in
  // SelectionTexts).
  void prepare() {
    song.songState = SONG_READY;
    song.songEnd = song.songEndTick;
    list = prepareDisplayList(song);
    monitor.song = &song;
    monitor.list = &list;
    monitor.compiled();
  }

  // An empty rect means the whole 400 by 300 pane; the canvas comes back for the caller to
  // inspect.
  RecordingCanvas paint(Rect r = {}) {
    RecordingCanvas canvas;
    if (r.empty()) r = {0, 0, monitor.view.viewWidth, monitor.view.viewHeight};
    monitor.paintPane(canvas, r);
    return canvas;
  }
};

// Paint tests sort fills by height: 2 for staff and ledger lines, 6 for note bars, 38 for the
// final double bar.
std::vector<Rect> fillsOfHeight(const RecordingCanvas& canvas, int height) {
  std::vector<Rect> out;
  for (const CanvasOp* op : canvas.ofKind(CanvasOp::FILL))
    if (op->rect.height() == height) out.push_back(op->rect);
  return out;
}

// --- ledger lines ---------------------------------------------------------

struct LedgerCase {
  // The note's step and the ledger fills it should get; lines and stub are read back from each
  // fill's top as (y0 + 2 - top) / 5.
  int step;
  std::vector<int> lines;  // steps with a 13-pixel line
  int stubStep;            // the step of the two stubs, or -1
};

class LedgerLines : public ::testing::TestWithParam<LedgerCase> {};

// A 13-wide fill counts as a full ledger line and a 6-wide one as a stub; staff lines are also 2
// high but neither width, so they fall out of both counts.
TEST_P(LedgerLines, GrandStaff) {
  MonitorFixture f;
  f.note(100, 132, GetParam().step);
  f.prepare();
  RecordingCanvas canvas = f.paint();
  const int y0 = f.monitor.noteBaseLine();
  const std::vector<int> staffRows = f.monitor.staffLineRows();
  std::vector<int> lines;
  int stubs = 0;
  for (const Rect& r : fillsOfHeight(canvas, 2)) {
    if (r.width() == 13) lines.push_back((y0 + 2 - r.top) / STEP_PIXELS);
    if (r.width() == 6) {
      EXPECT_EQ(y0 + 2 - r.top, STEP_PIXELS * GetParam().stubStep);
      ++stubs;
    }
  }
  EXPECT_EQ(lines, GetParam().lines);
  EXPECT_EQ(stubs, GetParam().stubStep >= 0 ? 2 : 0);
}

// 47 and 51 need stubs at the note's own step, and 51 also needs full lines at 47 and 49; 48 needs
// only the line at 47; 40 lies inside the staff and needs none; 19 mirrors 51 below, with lines at
// 23 and 21.
INSTANTIATE_TEST_SUITE_P(Steps, LedgerLines,
                         ::testing::Values(LedgerCase{47, {}, 47}, LedgerCase{51, {47, 49}, 51},
                                           LedgerCase{35, {}, 35}, LedgerCase{40, {}, -1},
                                           LedgerCase{19, {23, 21}, 19}, LedgerCase{48, {47}, -1}));

// Height-2 fills are the staff lines plus ledger pieces: 5 + 2 on the one-staff C clef, and 10 + 2
// + 2 on the grand staff shifted down an octave.
TEST(ScoreMonitorPaint, LedgerLinesFollowTheClefAndShift) {
  MonitorFixture f;
  f.note(100, 132, 44);
  f.monitor.view.clefMode = 3;  // lines above at 41, 43: step 44 needs 41 and 43
  f.prepare();
  EXPECT_EQ(fillsOfHeight(f.paint(), 2).size(), 5u + 2);
  f.monitor.view.clefMode = 0;
  f.monitor.view.octaveShift = -1;  // the treble staff an octave lower: 40, 42, 44
  EXPECT_EQ(fillsOfHeight(f.paint(), 2).size(), 10u + 2 + 2);
}

// --- staff and grid -------------------------------------------------------

TEST(ScoreMonitorPaint, ThreeEightGrid) {
  // 3/8 gives 48 bar columns, since a quarter is 32 columns (128 / 4) and an eighth 16. Beat lines
  // then stand every 16 columns, 25 of them up to 384 in a 400-wide view, and bar lines every 48.
  // Bar numbers sit in the bottom 16-pixel strip, 4 pixels right of their line.
  MonitorFixture f;
  f.note(0, 2000, 35);
  f.prepare();
  f.monitor.setTimeSignature(3, 8);
  EXPECT_EQ(f.monitor.view.barColumns, 48);
  RecordingCanvas canvas = f.paint();
  std::vector<int> beats, bars;
  for (const CanvasOp* op : canvas.ofKind(CanvasOp::LINE)) {
    if (op->colour == rgb(212, 208, 200)) beats.push_back(op->rect.left);
    if (op->colour == 0 && op->rect.left == op->rect.right) bars.push_back(op->rect.left);
  }
  EXPECT_EQ(beats.size(), 25u);  // 0, 16, ..., 384
  EXPECT_EQ(beats[1], 16);
  EXPECT_EQ(bars, (std::vector<int>{0, 48, 96, 144, 192, 240, 288, 336, 384}));
  std::vector<std::u16string> numbers;
  for (const CanvasOp* op : canvas.ofKind(CanvasOp::TEXT))
    if (op->rect.top == 300 - 16) numbers.push_back(op->text);
  // Every second bar (64 / 48 + 1 = 2).
  EXPECT_EQ(numbers, (std::vector<std::u16string>{u"1", u"3", u"5", u"7", u"9"}));
  EXPECT_EQ(canvas.findText(u"3")->rect.left, 96 + 4);
}

// With the origin at 32, column 0 still carries bar number 0, and bar 1 starts at the moved line.
TEST(ScoreMonitorPaint, SongStartIsBarZeroWhenTheOriginMoved) {
  MonitorFixture f;
  f.note(0, 1000, 35);
  f.prepare();
  f.monitor.view.barOrigin = 32;
  RecordingCanvas canvas = f.paint();
  ASSERT_NE(canvas.findText(u"0"), nullptr);
  EXPECT_EQ(canvas.findText(u"0")->rect.left, 4);
  EXPECT_EQ(canvas.findText(u"1")->rect.left, 32 + 4);
}

// One octave moves each staff row up 35 pixels (7 steps of 5), while the note bar stays at y0 - 5
// * step: the shift moves the staff, not the notes.
TEST(ScoreMonitorPaint, OttavaShiftMovesOnlyTheStaff) {
  MonitorFixture f;
  SongEvent* n = f.note(10, 40, 40);
  f.prepare();
  const std::vector<int> before = f.monitor.staffLineRows();
  const int noteTop = f.monitor.noteBaseLine() - 5 * n->staffStep;
  f.monitor.frameClick(ZONE_TOP_OTTAVA, BUTTON_LEFT, false);
  EXPECT_EQ(f.monitor.view.octaveShift, 1);
  const std::vector<int> after = f.monitor.staffLineRows();
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i] - 35);
  RecordingCanvas canvas = f.paint();
  bool barFound = false;
  for (const CanvasOp* op : canvas.ofKind(CanvasOp::FRAME)) barFound |= op->rect.top == noteTop;
  EXPECT_TRUE(barFound);
  RecordingCanvas panel;
  f.monitor.paintPanel(panel, {0, 0, 72, 300});
  std::vector<int> ottavaRows;
  for (const CanvasOp* op : panel.ofKind(CanvasOp::BITMAP))
    if (op->blend) ottavaRows.push_back(op->source.top);
  EXPECT_EQ(ottavaRows, (std::vector<int>{152, 142}));  // 8va on top, pale below
}

// The note ends at column 100, so the thin bar starts there and the 5-wide thick bar at 103, one
// pair per staff. The stored title " My song" shows in blue once the zero-width space is dropped
// and the blanks are collapsed.
TEST(ScoreMonitorPaint, FinalDoubleBarAndHeading) {
  MonitorFixture f;
  f.note(0, 100, 35);
  f.song.songTitle = u"\u200B  My   song ";
  f.prepare();
  RecordingCanvas canvas = f.paint();
  const std::vector<Rect> fills = fillsOfHeight(canvas, 38);
  ASSERT_EQ(fills.size(), 4u);  // two pairs on the grand staff
  EXPECT_EQ(fills[0].left, 100);
  EXPECT_EQ(fills[1].left, 103);
  EXPECT_EQ(fills[1].width(), 5);
  const CanvasOp* heading = canvas.findText(u" My song");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->colour, rgb(0, 0, 255));
}

// SONG_FAILED makes songValid() false. Notes are dropped while the staff and grid stay, the value
// text is cleared, every zone reads ZONE_NONE and scrollTo refuses to move.
TEST(ScoreMonitorPaint, FailedCompileShowsAnEmptyStaff) {
  MonitorFixture f;
  f.note(0, 100, 35);
  f.prepare();
  f.song.songState = SONG_FAILED;
  f.monitor.compileFailed();
  RecordingCanvas canvas = f.paint();
  EXPECT_TRUE(canvas.ofKind(CanvasOp::FRAME).empty());
  EXPECT_EQ(fillsOfHeight(canvas, 2).size(), 10u);  // the staff alone
  EXPECT_NE(canvas.findText(u"1"), nullptr);         // and the grid
  EXPECT_EQ(f.monitor.view.labelValueText, u"");
  EXPECT_EQ(f.monitor.frameZone(10, 30), ZONE_NONE);
  EXPECT_EQ(f.monitor.paneZone(100, 10, false), ZONE_NONE);
  EXPECT_FALSE(f.monitor.scrollTo(50));
}

// Finger 1 of channel 2 is silenced after prepare(), so audibility is read at paint time and that
// note draws neither a bar nor a glyph. The kind-1 note's bar spans columns 10..42, so its rect
// right edge is 43. Its one glyph is centred over the bar at (10 + 42) / 2 - 3 = 23, 9 pixels
// above the bar's top.
TEST(ScoreMonitorPaint, NotesAccidentalsAndSilencedFingers) {
  MonitorFixture f;
  f.note(10, 42, 40, 2, 0, 1);
  f.note(50, 82, 30, 2, 1, -2);
  f.note(90, 122, 30, 3, 0, 0);
  f.prepare();
  f.song.finger(2, 1).audible = 0;
  RecordingCanvas canvas = f.paint();
  std::vector<Rect> bars;
  for (const CanvasOp* op : canvas.ofKind(CanvasOp::FILL))
    if (op->rect.height() == 6) bars.push_back(op->rect);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0], (Rect{10, f.monitor.noteBaseLine() - 200, 43, f.monitor.noteBaseLine() - 194}));
  std::vector<const CanvasOp*> glyphs;
  for (const CanvasOp* op : canvas.ofKind(CanvasOp::BITMAP)) glyphs.push_back(op);
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_EQ(glyphs[0]->rect.left, (10 + 42) / 2 - 3);
  EXPECT_EQ(glyphs[0]->rect.top, bars[0].top - 9);
}

// The section mark's shown text starts 1 pixel right of its column. The tempo and timing texts
// appear only while labels are shown, at 16 from the top and 16 above the grid strip. A left click
// on the command strip hides the command lines and their texts.
TEST(ScoreMonitorPaint, CommandLinesAndLabels) {
  MonitorFixture f;
  f.note(0, 32, 35);
  f.event(40, SECTION_MARK, u"\u200B  A  B ");
  f.event(60, TEMPO_CHANGE, u"%90");
  f.event(70, TIMING_MARK, u"(2)");
  f.prepare();
  RecordingCanvas canvas = f.paint();
  const CanvasOp* mark = canvas.findText(u" A B");
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->rect.left, 41);
  EXPECT_EQ(mark->colour, rgb(0, 0, 128));
  EXPECT_EQ(canvas.findText(u"%90"), nullptr);  // labels hidden
  f.monitor.view.labelsShown = true;
  canvas = f.paint();
  ASSERT_NE(canvas.findText(u"%90"), nullptr);
  EXPECT_EQ(canvas.findText(u"%90")->rect.top, 16);
  EXPECT_EQ(canvas.findText(u"(2)")->rect.top, 300 - 16 - 16);
  f.monitor.paneClick(ZONE_COMMAND_STRIP, BUTTON_LEFT, 0);
  EXPECT_EQ(f.paint().findText(u" A B"), nullptr);
}

// 20000 notes 8 columns apart with the view near column 100000: fewer than 400 canvas ops and a
// first visible event past 12000 show that painting starts near the view, not at the song's start.
TEST(ScoreMonitorPaint, PaintingCostsWhatIsVisible) {
  MonitorFixture f;
  for (int i = 0; i < 20000; ++i) f.note(i * 8, i * 8 + 8, 30 + i % 10);
  f.prepare();
  f.monitor.view.scrollColumn = 100000;
  RecordingCanvas canvas = f.paint();
  EXPECT_LT(canvas.ops.size(), 400u);
  EXPECT_GT(f.monitor.view.firstVisibleEvent, 12000);
}

// --- label texts ----------------------------------------------------------

TEST(ScoreMonitorLabels, ValueTextsAtTheLeftEdge) {
  // Painting sets the value text from the latest matching event at the view's left edge. Before
  // the first U event it shows <U0>, and at scroll 20 the eight digits are cut to four with "!".
  // The Y event is on channel 1, not the selected member 0, so Y stays at 0.
  MonitorFixture f;
  f.note(0, 32, 35, 0, 0);
  f.event(10, LETTER_CONTROL, u"V80", 0);
  f.event(20, LETTER_CONTROL, u"U12345678", 0);
  f.event(30, LETTER_CONTROL, u"Y12", 1);
  f.event(500, LETTER_CONTROL, u"V90", 0);
  f.prepare();
  f.monitor.view.labelsShown = true;
  struct Case {
    char16_t letter;
    int scroll;
    const char16_t* value;
  };
  const Case cases[] = {
      {u'%', 0, u"<%125>"}, {u'U', 0, u"<U0>"},     {u'U', 20, u"<U1234!"},  {u'Y', 100, u"<Y0>"},
      {u'p', 100, u"<p0>"}, {u'v', 100, u"<v100>"}, {u'q', 0, u"<q0>"},
  };
  for (const Case& c : cases) {
    f.monitor.view.labelLetter = c.letter;
    f.monitor.view.scrollColumn = c.scroll;
    f.paint();
    EXPECT_EQ(f.monitor.view.labelValueText, c.value) << char(c.letter) << " at " << c.scroll;
  }
}

TEST(ScoreMonitorLabels, LongTextsAreCutWithAMark) {
  // The value is read after the letter and stops at a non-digit (":" leaves 12). More than four
  // digits end in "!" instead of ">". For V it comes from staffStep (100), not from the text.
  MonitorFixture f;
  f.monitor.view.labelLetter = u'U';
  SongEvent e{};
  e.text = u"xU1234567";
  EXPECT_EQ(f.monitor.labelValue(&e), u"<U1234!");
  e.text = u"U12:34";
  EXPECT_EQ(f.monitor.labelValue(&e), u"<U12>");
  f.monitor.view.labelLetter = u'V';
  e.staffStep = static_cast<int8_t>(100);
  EXPECT_EQ(f.monitor.labelValue(&e), u"<V100>");
}

TEST(ScoreMonitorLabels, SelectionTexts) {
  // Member 10's letter is MEMBER_LETTERS[10], 'J'. Letter p shows member and finger, Y only the
  // member, and % nothing.
  MonitorFixture f;
  f.note(0, 32, 35, 10, 3);
  f.prepare();
  EXPECT_EQ(f.monitor.view.labelMember, 10);
  EXPECT_EQ(f.monitor.view.labelFinger, 3);
  f.monitor.view.labelsShown = true;
  f.monitor.view.labelLetter = u'p';
  EXPECT_EQ(f.monitor.selectionText(), u" # J3");
  f.monitor.view.labelLetter = u'Y';
  EXPECT_EQ(f.monitor.selectionText(), u"@ J");
  f.monitor.view.labelLetter = u'%';
  EXPECT_EQ(f.monitor.selectionText(), u"");
}

// --- clicks and keys ------------------------------------------------------

TEST(ScoreMonitorClicks, OttavaLabels) {
  // Traced steps: top-left from 1 gives 0, bottom-left from 2 gives 0, bottom-right from 0 gives
  // -2, and bottom-left from -2 gives -1.
  MonitorFixture f;
  f.monitor.view.octaveShift = 1;
  f.monitor.frameClick(ZONE_TOP_OTTAVA, BUTTON_LEFT, false);
  EXPECT_EQ(f.monitor.view.octaveShift, 0);
  f.monitor.view.octaveShift = 2;
  f.monitor.frameClick(ZONE_BOTTOM_OTTAVA, BUTTON_LEFT, false);
  EXPECT_EQ(f.monitor.view.octaveShift, 0);
  f.monitor.frameClick(ZONE_BOTTOM_OTTAVA, BUTTON_RIGHT, false);
  EXPECT_EQ(f.monitor.view.octaveShift, -2);
  f.monitor.frameClick(ZONE_BOTTOM_OTTAVA, BUTTON_LEFT, false);
  EXPECT_EQ(f.monitor.view.octaveShift, -1);
}

// Starting from 4/4: left doubles the denominator to 8, and shift-right lowers the numerator to 3,
// making 3/8 with 48 bar columns. Left wraps 16 to 1 for either field, middle restores 128 bar
// columns, and a wheel step towards -1 raises the numerator from 4 to 5.
TEST(ScoreMonitorClicks, TimeSignatureButtons) {
  MonitorFixture f;
  f.monitor.changeTimeSignature(BUTTON_LEFT, false);
  EXPECT_EQ(f.monitor.view.timeSigDenominator, 8);
  f.monitor.changeTimeSignature(BUTTON_RIGHT, true);
  EXPECT_EQ(f.monitor.view.timeSigNumerator, 3);
  EXPECT_EQ(f.monitor.view.barColumns, 48);
  f.monitor.view.timeSigNumerator = 16;
  f.monitor.changeTimeSignature(BUTTON_LEFT, true);
  EXPECT_EQ(f.monitor.view.timeSigNumerator, 1);
  f.monitor.view.timeSigDenominator = 16;
  f.monitor.changeTimeSignature(BUTTON_LEFT, false);
  EXPECT_EQ(f.monitor.view.timeSigDenominator, 1);
  f.monitor.changeTimeSignature(BUTTON_MIDDLE, false);
  EXPECT_EQ(f.monitor.view.barColumns, 128);
  f.monitor.frameWheel(ZONE_TIME_SIGNATURE, -1);
  EXPECT_EQ(f.monitor.view.timeSigNumerator, 5);
}

struct DragCase {
  // The pane x where the drag is released, whether finishBarDrag applies it, and the bar origin it
  // should leave.
  int releaseX;
  bool applied;
  int origin;
};

class BarLineDrag : public ::testing::TestWithParam<DragCase> {};

// The zone check arms gridLineX at 128, and barOrigin is reset to 0 so each release is measured
// from a known origin. The move rounds to whole 32-column beats and is kept modulo the 128-column
// bar. For example, -10 is 138 columns left, which rounds to 4 beats = 128 and gives origin 0.
// Past the 72-pixel panel or the pane's right edge the drag is cancelled, and either way the drag
// mode is cleared.
TEST_P(BarLineDrag, RoundsToBeats) {
  MonitorFixture f;
  f.note(0, 5000, 35);
  f.prepare();
  ASSERT_EQ(f.monitor.paneZone(130, 250, false), ZONE_BAR_LINE);  // the line at 128
  f.monitor.paneClick(ZONE_BAR_LINE, BUTTON_LEFT, 130);
  EXPECT_EQ(f.monitor.view.dragMode, DRAG_BAR_LINE);
  f.monitor.view.barOrigin = 0;
  EXPECT_EQ(f.monitor.finishBarDrag(GetParam().releaseX), GetParam().applied);
  EXPECT_EQ(f.monitor.view.barOrigin, GetParam().origin);
  EXPECT_EQ(f.monitor.view.dragMode, DRAG_NONE);
}

INSTANTIATE_TEST_SUITE_P(
    Releases, BarLineDrag,
    ::testing::Values(DragCase{128 + 48, true, 64},      // 1.5 beats right: 2 beats
                      DragCase{128 + 12, true, 0},       // 0.4 beats: unchanged
                      DragCase{128 - 48, true, 64},      // 1.5 beats left: -2 beats
                      DragCase{128 + 5 * 32, true, 32},  // 5 beats: one bar and one beat
                      DragCase{-10, true, 0},            // over the left panel
                      DragCase{-73, false, 0},           // further left: cancelled
                      DragCase{401, false, 0}));

// At scroll 300, pane x 212 is column 512, the fourth bar line (512 / 128). A right press makes it
// bar 1, labelled 4 pixels right of the line, and a second press on the same line clears the
// numbering.
TEST(ScoreMonitorClicks, RightPressOnABarLineNumbersItsBarOne) {
  MonitorFixture f;
  f.note(0, 5000, 35);
  f.prepare();
  f.monitor.view.scrollColumn = 300;
  ASSERT_EQ(f.monitor.paneZone(212, 250, false), ZONE_BAR_LINE);  // the line at column 512
  f.monitor.paneClick(ZONE_BAR_LINE, BUTTON_RIGHT, 212);
  EXPECT_EQ(f.monitor.view.numberFromBar, 4);
  RecordingCanvas canvas = f.paint();
  ASSERT_NE(canvas.findText(u"1"), nullptr);
  EXPECT_EQ(canvas.findText(u"1")->rect.left, 212 + 4);
  f.monitor.paneClick(ZONE_BAR_LINE, BUTTON_RIGHT, 212);
  EXPECT_EQ(f.monitor.view.numberFromBar, 0);
}

TEST(ScoreMonitorClicks, CtrlClickListsOverlappingNotesLatestFirst) {
  MonitorFixture f;
  f.note(10, 60, 40, 1, 2, 0, 7, 9);
  f.note(20, 50, 40, 1, 3, 0, 12);
  f.note(20, 50, 20, 1, 4, 0, 30);
  f.prepare();
  const int y = f.monitor.noteBaseLine() - 200 + 2;
  PickResult pick = f.monitor.pickNotes(BUTTON_LEFT, 30, y);
  ASSERT_TRUE(pick.found);
  EXPECT_EQ(pick.caption, u"  ( #B3 : 12 )  ( #B2 : 9 ← $7 )");
  EXPECT_EQ(pick.clipboard, u"12");
  EXPECT_EQ(f.host.clipboard, u"12");
  EXPECT_EQ(f.monitor.view.labelMember, 1);
  EXPECT_EQ(f.monitor.view.labelFinger, 3);
  // Only the older note under the pointer; the right button copies its start.
  pick = f.monitor.pickNotes(BUTTON_RIGHT, 55, y);
  EXPECT_EQ(pick.caption, u"  ( #B2 : 9 → $7 )");
  EXPECT_EQ(pick.clipboard, u"7");
  EXPECT_FALSE(f.monitor.pickNotes(BUTTON_LEFT, 200, y).found);
}

// The song is 2064 columns, so scrollTo clamps 5000 to 2064 - 400. A second call changes nothing
// and returns false. stepTarget goes by bars when plain, by timing marks with shift and by section
// marks with ctrl and shift; plain ctrl returns 0 or the song end 2064 unclamped.
TEST(ScoreMonitorScrolling, ScrollsWithinTheSong) {
  MonitorFixture f;
  f.note(0, 2000, 35);
  f.event(700, TIMING_MARK, u"(1)");
  f.event(900, SECTION_MARK, u"m");
  f.prepare();
  EXPECT_TRUE(f.monitor.scrollTo(5000));
  EXPECT_EQ(f.monitor.view.scrollColumn, 2064 - 400);
  EXPECT_FALSE(f.monitor.scrollTo(5000));
  f.monitor.scrollTo(0);
  EXPECT_EQ(f.host.scrolls, (std::vector<std::pair<int, int>>{{0, 1664}, {1664, 0}}));
  EXPECT_EQ(f.monitor.stepTarget(1, false, false), 128);
  EXPECT_EQ(f.monitor.stepTarget(1, false, true), 700);
  EXPECT_EQ(f.monitor.stepTarget(1, true, true), 900);
  f.monitor.view.scrollColumn = 900;
  EXPECT_EQ(f.monitor.stepTarget(-1, false, true), 700);
  EXPECT_EQ(f.monitor.stepTarget(-1, true, false), 0);
  EXPECT_EQ(f.monitor.stepTarget(1, true, false), 2064);
}

// 384 is the last bar start inside 0..400, so 383 does not page and 390 does. That move also
// erases the line at 383 and draws it at 390. After scrolling to 384 the limit moves to the next
// page. With the window closed, followPlayback stores the column but draws nothing (state 0).
TEST(ScoreMonitorScrolling, AutoFollowPagesAtTheLastBarInView) {
  MonitorFixture f;
  f.note(0, 5000, 35);
  f.prepare();
  f.monitor.view.autoFollow = true;
  EXPECT_TRUE(f.monitor.cursorAfterPaint());
  // View 0..400: the last bar that begins inside it starts at 384.
  EXPECT_EQ(f.monitor.pagingLimit(), 384);
  EXPECT_FALSE(f.monitor.followPlayback(383, true).page);
  CursorMove move = f.monitor.followPlayback(390, true);
  EXPECT_TRUE(move.page);
  EXPECT_TRUE(move.draw);
  EXPECT_EQ(move.drawX, 390);
  EXPECT_TRUE(move.erase);
  EXPECT_EQ(move.eraseX, 383);
  // The "M" command then starts the view at the cursor's bar.
  const int target = f.monitor.moveTarget(true, 0);
  EXPECT_EQ(target, 384);
  f.monitor.scrollTo(target);
  EXPECT_FALSE(f.monitor.followPlayback(400, true).page);
  f.monitor.view.autoFollow = false;
  EXPECT_FALSE(f.monitor.followPlayback(900, true).page);
  // Closed: the column is kept for the next opening.
  f.monitor.followPlayback(1000, false);
  EXPECT_EQ(f.monitor.view.cursorColumn, 1000);
  EXPECT_EQ(f.monitor.view.cursorState, 0);
}

TEST(ScoreMonitorScrolling, ResetTakesTheCursorOffUntilTheNextNote) {
  // Only a line drawn inside the open view needs erasing; a line beyond it or with the window
  // closed does not.
  struct Case {
    const char* name;
    bool windowOpen;
    int column;  // where the drawn cursor stands (view 0..400)
    bool erase;
  };
  for (const Case& c : {Case{"drawn in view", true, 120, true}, Case{"drawn beyond the view", true, 3000, false},
                        Case{"window closed", false, 120, false}}) {
    SCOPED_TRACE(c.name);
    MonitorFixture f;
    f.note(0, 5000, 35);
    f.prepare();
    EXPECT_TRUE(f.monitor.cursorAfterPaint());
    f.monitor.followPlayback(c.column, true);
    const CursorMove move = f.monitor.resetCursor(c.windowOpen);
    EXPECT_EQ(move.erase, c.erase);
    if (c.erase) {
      EXPECT_EQ(move.eraseX, c.column);
    }
    EXPECT_FALSE(move.draw);
    EXPECT_EQ(f.monitor.view.cursorState, -1);
    EXPECT_EQ(f.monitor.view.cursorColumn, -2);
    // A paint does not bring the old line back; the next note start draws
    // the line without erasing anything.
    EXPECT_FALSE(f.monitor.cursorAfterPaint());
    const CursorMove next = f.monitor.followPlayback(40, true);
    EXPECT_FALSE(next.erase);
    EXPECT_TRUE(next.draw);
    EXPECT_EQ(next.drawX, 40);
  }
  // Nothing drawn: nothing to erase.
  MonitorFixture f;
  f.note(0, 5000, 35);
  f.prepare();
  EXPECT_FALSE(f.monitor.resetCursor(true).erase);
}

TEST(ScoreMonitorClicks, RightClickPlaysFromThePointerUnlessDragging) {
  // Panning from x 50 to 20 drags the song 30 columns left, so scrollColumn goes from 0 to 30.
  // While a drag is on, a right click does not play.
  MonitorFixture f;
  f.note(0, 3000, 35);
  f.prepare();
  f.monitor.paneClick(ZONE_NONE, BUTTON_RIGHT, 123);
  EXPECT_EQ(f.host.plays, std::vector<int>{123});
  f.monitor.paneClick(ZONE_NONE, BUTTON_LEFT, 50);  // panning starts
  EXPECT_EQ(f.monitor.view.dragMode, DRAG_PANNING);
  f.monitor.panTo(20);
  EXPECT_EQ(f.monitor.view.scrollColumn, 30);
  f.monitor.paneClick(ZONE_NONE, BUTTON_RIGHT, 80);
  EXPECT_EQ(f.host.plays.size(), 1u);
}

TEST(ScoreMonitorClicks, RightReleaseOnThePanelOutsideItsZonesPlaysFromTheView) {
  // Only the right button outside every panel zone plays, and it plays from the view's left edge,
  // column 0 at this scroll.
  MonitorFixture f;
  f.note(0, 3000, 35);
  f.prepare();
  struct Case {
    HoverZone zone;
    MouseButton button;
    bool plays;
  } cases[] = {
      {ZONE_NONE, BUTTON_RIGHT, true},       {ZONE_NONE, BUTTON_LEFT, false},
      {ZONE_NONE, BUTTON_MIDDLE, false},     {ZONE_LABELS, BUTTON_RIGHT, false},
      {ZONE_CLEF, BUTTON_RIGHT, false},      {ZONE_TIME_SIGNATURE, BUTTON_RIGHT, false},
      {ZONE_TOP_OTTAVA, BUTTON_RIGHT, false}, {ZONE_LEFT, BUTTON_RIGHT, false},
  };
  for (const Case& c : cases) {
    f.host.plays.clear();
    EXPECT_EQ(f.monitor.frameRelease(c.zone, c.button), c.plays) << int(c.zone) << " " << int(c.button);
    EXPECT_EQ(f.host.plays, c.plays ? std::vector<int>{0} : std::vector<int>{});
  }
  // The panel's zone for a point above the staff, right of the clef column.
  EXPECT_EQ(f.monitor.frameZone(60, 5), ZONE_NONE);
}

TEST(ScoreMonitorScrolling, MoveButtonTargets) {
  // With the grid on, cursor 700 rounds down to its bar start 640 (5 * 128); without the grid it
  // stays 700. Cursor -1 falls back to nextColumn. With nothing left to play the target is the
  // end, 3064 - 400. A view wider than the song gives -1.
  MonitorFixture f;
  f.note(0, 3000, 35);
  f.prepare();
  f.monitor.view.cursorColumn = 700;
  EXPECT_EQ(f.monitor.moveTarget(true, 0), 640);  // the start of the cursor's bar
  f.monitor.view.gridShown = false;
  EXPECT_EQ(f.monitor.moveTarget(true, 0), 700);
  f.monitor.view.cursorColumn = -1;
  EXPECT_EQ(f.monitor.moveTarget(true, 256), 256);
  EXPECT_EQ(f.monitor.moveTarget(false, 0), 3064 - 400);  // nothing left: the end
  f.monitor.view.viewWidth = 4000;  // the song fits: nothing to do
  EXPECT_EQ(f.monitor.moveTarget(true, 0), -1);
}

TEST(ScoreMonitorScrolling, TrackClickPutsTheThumbUnderThePointer) {
  // Thumb and column both rounded as MulDiv rounds; the arrows are 17 wide.
  struct Case {
    int lastColumn;  // the song is this plus the 64-column tail
    int x;
    int column;
  } cases[] = {
      // Thumb MulDiv(400 - 34, 400, 4000) = 37 (36.6 rounded up); the track runs from 17.
      {3936, (37 + 34) / 2, 0},
      {3936, 200, 1805},  // MulDiv(3600, 200 - 35, 400 - 37 - 34) = 1805.47
      {3936, 365, 3611},  // past the end: scrollTo clamps it
      // A long song: the thumb keeps its smallest width, 17.
      {39936, 200, 19857},  // MulDiv(39600, 200 - 25, 400 - 17 - 34) = 19856.7
  };
  // Each case makes its own song so that the thumb width follows that song's length; arrows and
  // the smallest thumb are both 17 wide.
  for (const Case& c : cases) {
    MonitorFixture f;
    f.note(0, c.lastColumn, 35);
    f.prepare();
    EXPECT_EQ(f.monitor.trackClickColumn(c.x, 17, 17), c.column) << c.lastColumn << " at " << c.x;
  }
}

TEST(ScoreMonitorKeys, LettersAndMembersChooseTheOverlay) {
  // Two fingers of member 0 and finger 1 of member 9 (letter Z) have notes.
  MonitorFixture f;
  f.note(0, 32, 35, 0, 0);
  f.note(0, 32, 35, 0, 2);
  f.note(0, 32, 35, 9, 1);
  f.prepare();
  ScoreMonitor& m = f.monitor;
  // A second V lowers the letter to v. A with member 0 already chosen moves to its next finger
  // with notes, 2. Z picks member 9 and its only finger with notes, and 0 is ignored because that
  // finger has none. Stepping back lands on A2, as member 9 comes last in DISPLAY_ORDER.
  EXPECT_EQ(m.key('V', false, false, false), KeyAction::HANDLED);
  EXPECT_TRUE(m.view.labelsShown);
  EXPECT_EQ(m.view.labelLetter, u'V');
  m.key('V', false, false, false);
  EXPECT_EQ(m.view.labelLetter, u'v');
  m.key('A', false, false, false);  // same member, letter v: the next finger with notes
  EXPECT_EQ(m.view.labelFinger, 2);
  m.key('Z', false, false, false);
  EXPECT_EQ(m.view.labelMember, 9);
  EXPECT_EQ(m.view.labelFinger, 1);
  m.key('0', false, false, false);  // Z has no finger 0
  EXPECT_EQ(m.view.labelFinger, 1);
  EXPECT_TRUE(m.stepSelection(-1));  // back to A2
  EXPECT_EQ(m.view.labelMember, 0);
  EXPECT_EQ(m.view.labelFinger, 2);
  m.key('X', false, false, false);
  EXPECT_FALSE(m.view.labelsShown);
  // A repeated 0xC0 does nothing and a fresh one acts as the A button. 0x26 (the Windows up arrow)
  // raises the vertical offset by 10, and with ctrl it turns clef mode 0 into 5.
  EXPECT_EQ(m.key(0xC0, false, false, true), KeyAction::NONE);
  EXPECT_EQ(m.key(0xC0, false, false, false), KeyAction::AUTO_BUTTON);
  m.key(0x26, false, false, false);
  EXPECT_EQ(m.view.verticalOffset, 10);
  m.key(0x26, true, false, false);
  EXPECT_EQ(m.view.clefMode, 5);
}

TEST(ScoreMonitorLife, AFreshLoadResetsTheOverlayAndKeepsTheView) {
  // freshLoad resets the overlay letter and visibility and the scroll, but keeps the clef mode.
  MonitorFixture f;
  f.note(0, 3000, 35);
  f.prepare();
  f.monitor.view.labelsShown = true;
  f.monitor.view.labelLetter = u'U';
  f.monitor.view.clefMode = 2;
  f.monitor.scrollTo(500);
  f.monitor.freshLoad();
  EXPECT_FALSE(f.monitor.view.labelsShown);
  EXPECT_EQ(f.monitor.view.labelLetter, u'%');
  EXPECT_EQ(f.monitor.view.scrollColumn, 0);
  EXPECT_EQ(f.monitor.view.clefMode, 2);
}

TEST(ScoreMonitorZones, PanelAndPane) {
  // Panel zones: labels near the top, ottava labels at the very top and bottom, the clef at the
  // staff centre, and the time signature 40 below it at x 50. Pane zones: a command strip at the
  // top, a grid strip at the bottom and nothing between.
  MonitorFixture f;
  f.note(0, 3000, 35);
  f.prepare();
  const int yc = f.monitor.staffCentre();
  EXPECT_EQ(f.monitor.frameZone(10, 30), ZONE_LABELS);
  EXPECT_EQ(f.monitor.frameZone(10, 5), ZONE_TOP_OTTAVA);
  EXPECT_EQ(f.monitor.frameZone(10, 290), ZONE_BOTTOM_OTTAVA);
  EXPECT_EQ(f.monitor.frameZone(10, yc), ZONE_CLEF);
  EXPECT_EQ(f.monitor.frameZone(50, yc + 40), ZONE_TIME_SIGNATURE);
  EXPECT_EQ(f.monitor.paneZone(100, 10, false), ZONE_COMMAND_STRIP);
  EXPECT_EQ(f.monitor.paneZone(100, 290, false), ZONE_GRID_STRIP);
  EXPECT_EQ(f.monitor.paneZone(100, 150, false), ZONE_NONE);
  // Bar lines at 0, 128, 256: from 8 left of a line to 7 right of it.
  struct Near {
    int x;
    HoverZone zone;
    int line;
  };
  for (const Near& n : {Near{120, ZONE_BAR_LINE, 128}, Near{135, ZONE_BAR_LINE, 128}, Near{119, ZONE_NONE, 0},
                        Near{136, ZONE_NONE, 0}, Near{250, ZONE_BAR_LINE, 256}}) {
    EXPECT_EQ(f.monitor.paneZone(n.x, 250, false), n.zone) << n.x;
    if (n.zone == ZONE_BAR_LINE) {
      EXPECT_EQ(f.monitor.view.gridLineX, n.line);
    }
  }
  // Hiding the grid removes the bar-line zones; ctrl turns every pane zone to ZONE_NONE and shows
  // the armed pick cursor.
  f.monitor.view.gridShown = false;
  EXPECT_EQ(f.monitor.paneZone(128, 250, false), ZONE_NONE);
  EXPECT_EQ(f.monitor.paneZone(100, 10, true), ZONE_NONE);
  EXPECT_EQ(f.monitor.paneCursor(ZONE_NONE, true), CURSOR_PICK_ARMED);
}

}  // namespace
}  // namespace zelvo
