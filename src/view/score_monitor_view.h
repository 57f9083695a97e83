// The score monitor without the system: the song as one long staff, one
// pixel per column (30 ticks) and five pixels per diatonic step. ScoreMonitor
// holds the view state that outlives the window, decides what every click,
// key and scroll does, and paints the pane and the left panel on a Canvas
// (score_monitor_paint.cc). What only the window can do (move pixels, show
// the clipboard, start playback) it asks of a MonitorHost.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/song.h"
#include "view/canvas.h"
#include "view/display_list.h"

namespace zelvo {

constexpr int PANEL_WIDTH = 72;
constexpr int STEP_PIXELS = 5;
constexpr int MAX_VIEW_HEIGHT = 426;
constexpr int MIN_CLIENT_WIDTH = 400;
constexpr int MIN_VIEW_HEIGHT = 200;
// Double click on the caption: between the largest height and this much less.
constexpr int HEIGHT_TOGGLE = 147;
constexpr char16_t LABEL_LETTERS[] = u"%VYUvpq";
constexpr char16_t MEMBER_LETTERS[] = u"ABCDEFGHIZJKLMNO";
// Members in the order the overlay selection steps through them.
constexpr int DISPLAY_ORDER[MEMBER_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 9};

// Bitmap 22 and the monitor's cursors (resources 100..110).
constexpr int MONITOR_GLYPHS = 22;
enum MonitorCursor : int {
  CURSOR_ARROW = 0,
  CURSOR_TOGGLE_OFF = 100,
  CURSOR_TOGGLE_ON = 101,
  CURSOR_CLEF = 102,
  CURSOR_TOP_OTTAVA = 103,
  CURSOR_BOTTOM_OTTAVA = 104,
  CURSOR_TIME_SIGNATURE = 105,
  CURSOR_BAR_LINE = 106,
  CURSOR_PANNING = 107,
  CURSOR_PICK_ARMED = 108,
  CURSOR_PICKED = 110,
};

enum HoverZone : uint8_t {
  ZONE_NONE = 0,
  ZONE_LABELS = 1,
  ZONE_CLEF = 2,
  ZONE_TOP_OTTAVA = 3,
  ZONE_BOTTOM_OTTAVA = 4,
  ZONE_TIME_SIGNATURE = 5,
  ZONE_BAR_LINE = 6,
  ZONE_COMMAND_STRIP = 7,
  ZONE_GRID_STRIP = 8,
  ZONE_LEFT = 255,
};

enum MonitorRegion : uint8_t {
  REGION_ALL,
  REGION_PANE,
  REGION_BAR_NUMBERS,
  REGION_BOTTOM_LABELS,
  REGION_TOP_LABELS,
  REGION_SELECTION_TEXT,
  REGION_VALUE_TEXT,
};

enum DragMode : uint8_t { DRAG_NONE = 0, DRAG_PANNING = 1, DRAG_BAR_LINE = 2 };
enum MouseButton : uint8_t { BUTTON_LEFT, BUTTON_RIGHT, BUTTON_MIDDLE };

// The view state: process-wide, kept when the window closes.
struct MonitorView {
  int viewWidth = 0;
  int viewHeight = 0;
  int scrollColumn = 0;
  int songColumns = SONG_TAIL_COLUMNS;
  int verticalOffset = 0;  // -120..110 in steps of 10
  int octaveShift = 0;     // -2..2
  int clefMode = 0;        // 0 grand staff, 1..5 C clef on that line
  int timeSigNumerator = 4;
  int timeSigDenominator = 4;
  int barColumns = 128;
  int barOrigin = 0;
  int numberFromBar = 0;
  bool gridShown = true;
  bool commandLinesShown = true;
  bool labelsShown = false;
  char16_t labelLetter = u'%';
  int labelMember = -1;
  int labelFinger = -1;
  bool autoFollow = false;
  int cursorColumn = -2;
  int cursorState = 0;  // 0 not drawn, 1 drawn, -1 disabled
  int firstVisibleEvent = NO_DISPLAY_ENTRY;
  HoverZone hoverZone = ZONE_LEFT;
  DragMode dragMode = DRAG_NONE;
  int dragX = 0;
  int gridLineX = 0;
  std::u16string labelSelectionText;
  std::u16string labelValueText = u"<>";
};

// What the monitor asks of its window.
class MonitorHost {
 public:
  virtual ~MonitorHost() = default;
  virtual void invalidate(MonitorRegion region) {}
  // The scroll column changed from `from` to `to`: move the pane's pixels
  // (or repaint it) and the scroll bar.
  virtual void scrolled(int from, int to) {}
  virtual void copyToClipboard(std::u16string_view text) {}
  // The caption cut before its first blank, then `suffix`.
  virtual void setCaptionSuffix(std::u16string_view suffix) {}
  virtual void playFromColumn(int x) {}
  // The overlay moved to a picked note's member and finger.
  virtual void fingerPicked(int member, int finger) {}
};

// Where the playback cursor line is drawn (inverted) and erased.
struct CursorMove {
  bool erase = false;  // the old line at eraseX is drawn again
  int eraseX = 0;
  bool draw = false;
  int drawX = 0;
  bool page = false;  // auto-follow asks for the "M" command
};

// What a key does beyond the view state.
enum class KeyAction : uint8_t {
  NONE,
  HANDLED,        // state changed, repaints requested
  REPAINT_ALL,    // whole monitor and the pointer refreshed
  AUTO_BUTTON,    // as the "A" button
  PLAY_BUTTON,    // as the "P" button
  MOVE_BUTTON,    // as the "M" button
  LINE_LEFT,
  LINE_RIGHT,
  FORWARD_TO_MAIN,
  REFRESH_POINTER,
};

struct PickResult {
  std::u16string caption;  // appended to the cut caption; empty without hits
  std::u16string clipboard;
  bool found = false;
};

class ScoreMonitor {
 public:
  MonitorView view;
  const Song* song = nullptr;
  const DisplayList* list = nullptr;
  MonitorHost* host = nullptr;
  // Note bar fills by channel (the member colours).
  std::array<Colour, MEMBER_COUNT> memberColours{};

  bool songValid() const { return song && list && song->songState == SONG_READY; }

  // Geometry (pane coordinates).
  int noteBaseLine() const;  // y0: a note at step t has its top at y0 - 5t
  int staffCentre() const;   // yc: the grand staff's middle-C line
  std::vector<int> staffLineRows() const;
  int scrollOrigin() const { return songValid() ? view.scrollColumn : 0; }
  int maxScrollColumn() const;

  // Life of the song.
  void freshLoad();
  void compiled();  // after prepareDisplayList
  void compileFailed();

  // Scrolling.
  bool scrollTo(int column);
  int stepTarget(int direction, bool ctrl, bool shift) const;
  int trackClickColumn(int x, int arrowWidth, int minThumb) const;
  // The "M" button's target: the cursor (or the next event to play), or
  // the end when nothing is left. -1 when the button does nothing.
  int moveTarget(bool somethingToPlay, int nextColumn) const;
  // First column of the last bar that begins inside the view.
  int pagingLimit() const;
  CursorMove followPlayback(int column, bool windowOpen);
  // Playback stopped, sought or ended: the drawn line comes off and the
  // cursor waits for the next note start (state -1, column -2).
  CursorMove resetCursor(bool windowOpen);
  // The cursor line after a paint and before erasing the background.
  bool cursorAfterPaint();
  bool cursorBeforeErase();

  // Pointer zones and cursors.
  HoverZone frameZone(int x, int y) const;
  HoverZone paneZone(int x, int y, bool ctrl);
  int frameCursor(HoverZone zone) const;
  int paneCursor(HoverZone zone, bool ctrl) const;

  // The left panel.
  bool frameClick(HoverZone zone, MouseButton button, bool shift);  // true: whole monitor repainted
  bool frameWheel(HoverZone zone, int towardsUser);
  // A button released over the left panel: the right button outside every
  // zone plays from the view's left edge. True when it asked for playback.
  bool frameRelease(HoverZone zone, MouseButton button);
  void applyOttava(int shift);
  void changeTimeSignature(MouseButton button, bool shift);
  void setTimeSignature(int numerator, int denominator);
  void chooseLetter(char16_t letter);
  bool stepSelection(int direction);

  // The pane.
  void paneClick(HoverZone zone, MouseButton button, int x);
  void panTo(int x);
  // Applies a bar-line drag released at pane x; false when cancelled.
  bool finishBarDrag(int x);
  void toggleNumbering();
  PickResult pickNotes(MouseButton button, int x, int y);

  KeyAction key(int virtualKey, bool ctrl, bool shift, bool repeat);

  // Painting (score_monitor_paint.cc).
  void paintPane(Canvas& canvas, const Rect& update);
  void paintPanel(Canvas& canvas, const Rect& update) const;
  void updateLabelTexts(const SongEvent* lastMatch);
  bool matchesOverlay(const SongEvent& e) const;
  std::u16string labelValue(const SongEvent* e) const;
  std::u16string selectionText() const;
  Rect regionRect(MonitorRegion region) const;
  // The latest overlay-matching event at or before a column.
  const SongEvent* overlayMatchAt(int column);

 private:
  struct OverlayKey {
    const DisplayList* list = nullptr;
    size_t size = 0;
    char16_t letter = 0;
    int member = -1;
    int finger = -1;
    bool operator==(const OverlayKey&) const = default;
  };
  OverlayKey matchKey_;
  std::vector<int32_t> latestMatch_;

  void invalidate(MonitorRegion region);
  bool fingerHasNotes(int member, int finger) const;
  bool memberHasNotes(int member) const;
  int firstFingerWithNotes(int member, bool downwards) const;
  void selectFirstFingerWithNotes();
  void selectMember(int member, bool shift);
  void applyLetter(char16_t letter);
  bool noteAudible(const SongEvent& e) const;
  int firstVisible();

  // Painting layers.
  void paintBeatLines(Canvas& canvas, const Rect& r, int s) const;
  void paintGuideLines(Canvas& canvas, const Rect& r, int s) const;
  void paintBarLines(Canvas& canvas, const Rect& r, int s) const;
  void paintStaff(Canvas& canvas, int left, int width) const;
  void paintDoubleBar(Canvas& canvas, int s) const;
  void paintHeading(Canvas& canvas, int s) const;
  void paintEventText(Canvas& canvas, const SongEvent& e, int x, Colour colour) const;
  void paintLedgerLines(Canvas& canvas, const SongEvent& e, int s) const;
  void paintNoteBars(Canvas& canvas, const Rect& r, int s, size_t from) const;
  void paintAccidentals(Canvas& canvas, const Rect& r, int s, size_t from) const;
  void paintBarNumbers(Canvas& canvas, const Rect& r, int s) const;
};

// A text of the heading or a text event as shown: stored behind a zero-width
// space and a blank, it shows as the blank and the rest trimmed, with its
// runs of blanks collapsed.
std::u16string shownEventText(std::u16string_view text);

// A member's letter by channel.
inline char16_t memberLetterOf(int channel) { return MEMBER_LETTERS[channel & 15]; }

}  // namespace zelvo
