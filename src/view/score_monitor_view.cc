/*
 * Keeps the view state of a scrolling score display (scroll position, playback cursor, label
 * selection, clef and ottava, time signature, drags) and turns mouse, wheel and key input into
 * changes of that state. It asks the host to repaint regions through invalidate. Geometry helpers
 * derive staff and note rows from viewHeight, verticalOffset and octaveShift. frameZone and
 * paneZone map a pointer position to a HoverZone, which the click, wheel, release and cursor-shape
 * handlers then switch on. compiled and compileFailed reset the cached first visible event and the
 * cursor after the event list is rebuilt, and every scroll goes through scrollTo, which clamps the
 * column and notifies the host. The playback cursor uses cursorState 1 for drawn, 0 for recorded
 * but not drawn and -1 for none.
 */
#include "view/score_monitor_view.h"

#include <algorithm>
#include <cstdlib>

#include "base/number.h"
#include "base/text.h"

namespace zelvo {

namespace {

// Virtual-key codes compared against the virtualKey argument of key().
constexpr int VK_TAB = 0x09;
constexpr int VK_BACK = 0x08;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_SPACE = 0x20;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_OEM_3 = 0xC0;
constexpr int VK_OEM_7 = 0xDE;
// Caps how many overlapping notes pickNotes lists in its caption.
constexpr int MAX_PICKS = 32;

// Modulo that stays in [0, count) for negative values too, e.g. wrap(-1, 6) = ((-1 % 6) + 6) % 6 =
// 5; count must be nonzero.
int wrap(int value, int count) { return ((value % count) + count) % count; }

}  // namespace

// --- geometry -------------------------------------------------------------

int ScoreMonitor::noteBaseLine() const { return view.viewHeight / 2 + view.verticalOffset + 185; }

// Each octave of shift moves the staff up 35 pixels, e.g. viewHeight 400, offset 0, shift 1 gives
// 0 + 200 - 35 + 12 = 177.
int ScoreMonitor::staffCentre() const {
  return view.verticalOffset + view.viewHeight / 2 - 35 * view.octaveShift + 12;
}

// Rows are 10 pixels apart: clefMode 0 gives five lines above and five below the centre, skipping
// the centre row itself.
std::vector<int> ScoreMonitor::staffLineRows() const {
  const int yc = staffCentre();
  std::vector<int> rows;
  if (view.clefMode == 0) {
    for (int i = -5; i <= 5; ++i)
      if (i != 0) rows.push_back(yc + 10 * i);
  } else {
    // Any other mode gives one five-line staff at offsets 10*(i+clefMode), e.g. clefMode 3 gives
    // -20..20 around the centre.
    for (int i = -5; i <= -1; ++i) rows.push_back(yc + 10 * (i + view.clefMode));
  }
  return rows;
}

// Zero when the whole song fits in the view.
int ScoreMonitor::maxScrollColumn() const { return std::max(0, view.songColumns - view.viewWidth); }

// --- life of the song -----------------------------------------------------

void ScoreMonitor::freshLoad() {
  // songColumns holds SONG_TAIL_COLUMNS until compiled() takes the list's width; '%' is the letter
  // on which stepSelection does nothing.
  view.scrollColumn = 0;
  view.songColumns = SONG_TAIL_COLUMNS;
  view.commandLinesShown = true;
  view.labelsShown = false;
  view.labelLetter = u'%';
  view.labelMember = -1;
  view.labelFinger = -1;
  view.firstVisibleEvent = NO_DISPLAY_ENTRY;
}

// Runs after a successful compile: the cached first visible entry and the overlay key refer to the
// old list, so both are dropped.
void ScoreMonitor::compiled() {
  view.firstVisibleEvent = NO_DISPLAY_ENTRY;
  matchKey_ = OverlayKey{};
  if (list) view.songColumns = list->songColumns;
  // The label moves to the first member and finger with notes if the current pair is unset or no
  // longer has notes.
  if (view.labelMember < 0 || view.labelFinger < 0 || !fingerHasNotes(view.labelMember, view.labelFinger))
    selectFirstFingerWithNotes();
  // The song may have shrunk, so the old scroll column could lie past the new end.
  view.scrollColumn = std::clamp(view.scrollColumn, 0, maxScrollColumn());
  if (view.cursorState < 0) view.cursorState = 0;
}

// Leaves the cursor in the same "none" state that resetCursor produces.
void ScoreMonitor::compileFailed() {
  view.firstVisibleEvent = NO_DISPLAY_ENTRY;
  matchKey_ = OverlayKey{};
  view.cursorState = -1;
  view.cursorColumn = -2;
}

bool ScoreMonitor::fingerHasNotes(int member, int finger) const {
  // Out-of-range indices and a missing song count as no notes, so callers can probe without their
  // own bounds checks.
  if (!song || member < 0 || member >= MEMBER_COUNT || finger < 0 || finger >= FINGERS_PER_MEMBER) return false;
  return song->finger(member, finger).hasNotes != 0;
}

bool ScoreMonitor::memberHasNotes(int member) const { return firstFingerWithNotes(member, false) >= 0; }

// Searches from the last finger when downwards is set; -1 means the member has no finger with
// notes.
int ScoreMonitor::firstFingerWithNotes(int member, bool downwards) const {
  for (int i = 0; i < FINGERS_PER_MEMBER; ++i) {
    const int finger = downwards ? FINGERS_PER_MEMBER - 1 - i : i;
    if (fingerHasNotes(member, finger)) return finger;
  }
  return -1;
}

void ScoreMonitor::selectFirstFingerWithNotes() {
  // If no member has notes, the label selection is left unchanged.
  for (int member : DISPLAY_ORDER) {
    const int finger = firstFingerWithNotes(member, false);
    if (finger >= 0) {
      view.labelMember = member;
      view.labelFinger = finger;
      return;
    }
  }
}

void ScoreMonitor::invalidate(MonitorRegion region) {
  if (host) host->invalidate(region);
}

// --- scrolling --------------------------------------------------------------

bool ScoreMonitor::scrollTo(int column) {
  // Returns true only when the column actually changed.
  if (!songValid()) return false;
  const int target = std::clamp(column, 0, maxScrollColumn());
  if (target == view.scrollColumn) return false;
  const int from = view.scrollColumn;
  view.scrollColumn = target;
  // The cached first visible index stays valid for forward moves, but a backward scroll can reveal
  // entries before it.
  if (target < from) view.firstVisibleEvent = NO_DISPLAY_ENTRY;
  if (host) host->scrolled(from, target);
  return true;
}

// Plain steps move one bar; ctrl seeks section or stop marks, shift seeks timing marks, falling
// back to 0 or songColumns.
int ScoreMonitor::stepTarget(int direction, bool ctrl, bool shift) const {
  if (!ctrl && !shift) return view.scrollColumn + direction * view.barColumns;
  const auto wanted = [ctrl](int8_t kind) {
    return ctrl ? kind == SECTION_MARK || kind == STOP_MARK : kind == TIMING_MARK;
  };
  const int64_t s = view.scrollColumn;
  int found = direction < 0 ? 0 : view.songColumns;
  if (!list) return found;
  if (direction < 0) {
    // Entries are assumed ordered by column: the scan stops at s and keeps the last wanted mark
    // before it.
    for (const DisplayEntry& entry : list->entries) {
      if (entry.event->column >= s) break;
      if (wanted(entry.event->kind)) found = static_cast<int>(entry.event->column);
    }
  } else {
    for (size_t i = list->firstReaching(s); i < list->entries.size(); ++i) {
      const SongEvent& e = *list->entries[i].event;
      // The first wanted mark strictly after s wins, so repeated steps advance past the current
      // column.
      if (e.column > s && wanted(e.kind)) return static_cast<int>(e.column);
    }
  }
  return found;
}

// Maps a click at x on a track with an arrow of width a at each end to a scroll column, placing
// the thumb's centre at the click. The result is not clamped here; scrollTo clamps it.
int ScoreMonitor::trackClickColumn(int x, int arrowWidth, int minThumb) const {
  const int a = arrowWidth;
  const int w = view.viewWidth;
  if (view.songColumns <= 0) return view.scrollColumn;
  // Thumb length follows the visible share of the song, but never below minThumb.
  const int thumb = std::max(mulDiv(w - 2 * a, w, view.songColumns), minThumb);
  const int span = w - thumb - 2 * a;
  if (span <= 0) return view.scrollColumn;
  return mulDiv(view.songColumns - w, x - (thumb + 2 * a) / 2, span);
}

int ScoreMonitor::moveTarget(bool somethingToPlay, int nextColumn) const {
  // -1 means no move: no valid song, a drag in progress, or a song that fits in the view.
  if (!songValid() || view.dragMode != DRAG_NONE || view.songColumns <= view.viewWidth) return -1;
  if (!somethingToPlay) return view.songColumns - view.viewWidth;
  int target = view.cursorColumn >= 0 ? view.cursorColumn : nextColumn;
  // With the grid shown and a bar fitting the view, the target snaps back to its bar line, e.g.
  // origin 32, bar 128, target 300: wrap(268, 128) = 12, giving 288.
  if (view.gridShown && view.barColumns <= view.viewWidth)
    target -= wrap(target - view.barOrigin, view.barColumns);
  return target;
}

// Snaps the view's right edge down to the last bar line inside it, e.g. scroll 0, width 300,
// origin 0, bar 128: 300 - 44 = 256.
int ScoreMonitor::pagingLimit() const {
  const int right = view.scrollColumn + view.viewWidth;
  const int r = right - wrap(right - view.barOrigin, view.barColumns);
  // Falls back to the raw edge when the grid is hidden, a bar is wider than the view, or no bar
  // line falls inside the view.
  if (r < view.scrollColumn || view.barColumns > view.viewWidth || !view.gridShown) return right;
  return r;
}

CursorMove ScoreMonitor::followPlayback(int column, bool windowOpen) {
  CursorMove move;
  // With the window closed the column is only recorded as undrawn, so the next paint can show it.
  if (!windowOpen) {
    view.cursorState = 0;
    view.cursorColumn = column;
    return move;
  }
  // Positions up to one pixel outside the view still count, so a cursor on the edge is erased and
  // drawn.
  const auto visible = [this](int x) { return x >= -1 && x <= view.viewWidth + 1; };
  // Nothing moves while the cursor is recorded but undrawn; from state -1 the new cursor is drawn
  // without erasing an old one.
  if (view.cursorState != 0 && view.cursorColumn != column) {
    if (view.cursorState == 1) {
      move.eraseX = view.cursorColumn - view.scrollColumn;
      move.erase = visible(move.eraseX);
    }
    view.cursorColumn = column;
    view.cursorState = 1;
    move.drawX = column - view.scrollColumn;
    move.draw = visible(move.drawX);
  }
  // Paging is requested once the cursor leaves the view on the left or reaches the last bar line
  // shown.
  move.page = view.autoFollow && (view.cursorColumn < view.scrollColumn || view.cursorColumn >= pagingLimit());
  return move;
}

CursorMove ScoreMonitor::resetCursor(bool windowOpen) {
  CursorMove move;
  // An erase is needed only if a cursor is currently drawn in an open window.
  if (windowOpen && view.cursorState == 1) {
    move.eraseX = view.cursorColumn - view.scrollColumn;
    move.erase = move.eraseX >= -1 && move.eraseX <= view.viewWidth + 1;
  }
  view.cursorState = -1;
  view.cursorColumn = -2;
  return move;
}

// After a full paint a recorded cursor counts as drawn; the result tells the caller whether the
// state changed.
bool ScoreMonitor::cursorAfterPaint() {
  if (view.cursorState != 0) return false;
  view.cursorState = 1;
  return true;
}

// The reverse step: a drawn cursor goes back to recorded before it is erased.
bool ScoreMonitor::cursorBeforeErase() {
  if (view.cursorState != 1) return false;
  view.cursorState = 0;
  return true;
}

// --- zones ----------------------------------------------------------------

HoverZone ScoreMonitor::frameZone(int x, int y) const {
  const int yc = staffCentre();
  // The label band takes priority over the left column whenever the song is valid.
  if (y >= 19 && y <= 46 && songValid()) return ZONE_LABELS;
  // The left 40-pixel column holds the ottava bands at top and bottom and the clef around the
  // staff centre.
  if (x < 40) {
    if (y <= 18) return ZONE_TOP_OTTAVA;
    if (y >= view.viewHeight - 18) return ZONE_BOTTOM_OTTAVA;
    if (y >= yc - 50 && y <= yc + 50) return ZONE_CLEF;
    return ZONE_NONE;
  }
  if (view.clefMode == 0) return y >= yc - 50 && y <= yc + 50 ? ZONE_TIME_SIGNATURE : ZONE_NONE;
  // For five-line modes the hit area is 30 pixels around the staff's middle line, which
  // staffLineRows places at 10*(clefMode-3).
  return std::abs(y - (yc + 10 * (view.clefMode - 3))) <= 30 ? ZONE_TIME_SIGNATURE : ZONE_NONE;
}

// Not const: a bar-line hit stores gridLineX for the click or drag that follows.
HoverZone ScoreMonitor::paneZone(int x, int y, bool ctrl) {
  // Ctrl over a valid song suppresses every zone so that the pane is left in note-picking mode.
  if (songValid() && ctrl) return ZONE_NONE;
  const int h = view.viewHeight;
  if (y < 21 && !(song && song->songState == SONG_FAILED)) return ZONE_COMMAND_STRIP;
  if (y >= h - 20) return ZONE_GRID_STRIP;
  if (y >= h - 68 && view.gridShown) {
    const int s = scrollOrigin();
    // A bar line from 8 pixels right of the pointer to 7 left of it.
    const int offset = wrap(x + s - view.barOrigin, view.barColumns);
    for (int line : {x - offset, x - offset + view.barColumns}) {
      if (x - line >= -8 && x - line <= 7 && line < view.viewWidth) {
        view.gridLineX = line;
        return ZONE_BAR_LINE;
      }
    }
  }
  return ZONE_NONE;
}

int ScoreMonitor::frameCursor(HoverZone zone) const {
  switch (zone) {
    case ZONE_LABELS: return view.labelsShown ? CURSOR_TOGGLE_ON : CURSOR_TOGGLE_OFF;
    case ZONE_CLEF: return CURSOR_CLEF;
    case ZONE_TOP_OTTAVA: return CURSOR_TOP_OTTAVA;
    case ZONE_BOTTOM_OTTAVA: return CURSOR_BOTTOM_OTTAVA;
    case ZONE_TIME_SIGNATURE: return CURSOR_TIME_SIGNATURE;
    default: return CURSOR_ARROW;
  }
}

int ScoreMonitor::paneCursor(HoverZone zone, bool ctrl) const {
  // A drag in progress decides the shape before ctrl or the zone.
  if (view.dragMode == DRAG_PANNING) return CURSOR_PANNING;
  if (view.dragMode == DRAG_BAR_LINE) return CURSOR_BAR_LINE;
  if (songValid() && ctrl) return CURSOR_PICK_ARMED;
  switch (zone) {
    case ZONE_COMMAND_STRIP: return view.commandLinesShown ? CURSOR_TOGGLE_ON : CURSOR_TOGGLE_OFF;
    case ZONE_GRID_STRIP: return view.gridShown ? CURSOR_TOGGLE_ON : CURSOR_TOGGLE_OFF;
    case ZONE_BAR_LINE: return CURSOR_BAR_LINE;
    default: return CURSOR_ARROW;
  }
}

// --- the left panel -------------------------------------------------------

void ScoreMonitor::applyOttava(int shift) {
  // Repeating the current shift or switching to the opposite direction clears it, e.g. old 1,
  // shift -1 gives 0; old 1, shift 2 gives 2; shift 0 always clears.
  const int old = view.octaveShift;
  view.octaveShift = shift == old || (shift > 0 && old < 0) || (shift < 0 && old > 0) ? 0 : shift;
}

void ScoreMonitor::setTimeSignature(int numerator, int denominator) {
  view.timeSigNumerator = numerator;
  view.timeSigDenominator = denominator;
  // A whole note spans 128 columns and the beat is divided first, e.g. 3/8 gives 16 * 3 = 48
  // columns; the denominator must be nonzero.
  view.barColumns = 128 / denominator * numerator;
  // A new signature discards the bar origin and numbering start.
  view.barOrigin = 0;
  view.numberFromBar = 0;
}

void ScoreMonitor::changeTimeSignature(MouseButton button, bool shift) {
  int numerator = view.timeSigNumerator;
  int denominator = view.timeSigDenominator;
  if (button == BUTTON_MIDDLE) {
    // Already at the defaults, the reset is skipped so nothing repaints.
    if (numerator == 4 && denominator == 4 && view.barOrigin == 0 && view.numberFromBar == 0) return;
    numerator = denominator = 4;
  } else if (shift) {
    // The numerator cycles 1..16: left turns 16 into 1, right turns 1 into (1 + 14) % 16 + 1 = 16.
    numerator = button == BUTTON_LEFT ? numerator % 16 + 1 : (numerator + 14) % 16 + 1;
  } else if (button == BUTTON_LEFT) {
    // The denominator cycles through the powers of two 1..16, so setTimeSignature's division stays
    // exact.
    denominator = denominator == 16 ? 1 : denominator * 2;
  } else {
    denominator = denominator == 1 ? 16 : denominator / 2;
  }
  setTimeSignature(numerator, denominator);
  invalidate(REGION_ALL);
}

// Returns true only after a full repaint; the label toggle repaints its four regions and still
// returns false.
bool ScoreMonitor::frameClick(HoverZone zone, MouseButton button, bool shift) {
  switch (zone) {
    case ZONE_LABELS:
      if (button != BUTTON_LEFT) return false;
      view.labelsShown = !view.labelsShown;
      invalidate(REGION_TOP_LABELS);
      invalidate(REGION_BOTTOM_LABELS);
      invalidate(REGION_SELECTION_TEXT);
      invalidate(REGION_VALUE_TEXT);
      return false;
    case ZONE_CLEF:
      // Middle resets to mode 0; left and right cycle through the six modes.
      view.clefMode = button == BUTTON_MIDDLE ? 0 : wrap(view.clefMode + (button == BUTTON_LEFT ? 1 : -1), 6);
      break;
    case ZONE_TOP_OTTAVA:
      // Any other button passes 0, which applyOttava treats as clearing.
      applyOttava(button == BUTTON_LEFT ? 1 : button == BUTTON_RIGHT ? 2 : 0);
      break;
    case ZONE_BOTTOM_OTTAVA:
      applyOttava(button == BUTTON_LEFT ? -1 : button == BUTTON_RIGHT ? -2 : 0);
      break;
    case ZONE_TIME_SIGNATURE:
      changeTimeSignature(button, shift);
      return true;
    default:
      return false;
  }
  invalidate(REGION_ALL);
  return true;
}

bool ScoreMonitor::frameWheel(HoverZone zone, int towardsUser) {
  // Scrolling towards the user counts as +1, which lowers the numerator.
  const int direction = towardsUser > 0 ? 1 : -1;
  switch (zone) {
    case ZONE_LABELS:
      return stepSelection(direction);
    case ZONE_CLEF:
      view.clefMode = wrap(view.clefMode + direction, 6);
      break;
    case ZONE_TIME_SIGNATURE:
      // Also resets bar origin and numbering through setTimeSignature.
      setTimeSignature(std::clamp(view.timeSigNumerator - direction, 1, 16), view.timeSigDenominator);
      break;
    default:
      return false;
  }
  invalidate(REGION_ALL);
  return true;
}

bool ScoreMonitor::frameRelease(HoverZone zone, MouseButton button) {
  // Only a right-button release outside all frame zones starts playback from column 0.
  if (zone != ZONE_NONE || button != BUTTON_RIGHT || !host) return false;
  host->playFromColumn(0);
  return true;
}

void ScoreMonitor::chooseLetter(char16_t letter) {
  if (!songValid()) return;
  const bool wasShown = view.labelsShown;
  view.labelLetter = letter;
  view.labelsShown = true;
  // Bottom labels need a repaint only when they were hidden.
  if (!wasShown) invalidate(REGION_BOTTOM_LABELS);
  invalidate(REGION_TOP_LABELS);
}

bool ScoreMonitor::stepSelection(int direction) {
  if (!view.labelsShown || view.labelLetter == u'%' || !songValid()) return false;
  int position = 0;
  while (position < MEMBER_COUNT && DISPLAY_ORDER[position] != view.labelMember) ++position;
  // For V, Y and U the selection jumps member by member, taking each member's first finger with
  // notes.
  const bool byMember = view.labelLetter == u'V' || view.labelLetter == u'Y' || view.labelLetter == u'U';
  if (byMember) {
    for (int p = position + direction; p >= 0 && p < MEMBER_COUNT; p += direction) {
      const int finger = firstFingerWithNotes(DISPLAY_ORDER[p], false);
      if (finger < 0) continue;
      view.labelMember = DISPLAY_ORDER[p];
      view.labelFinger = finger;
      invalidate(REGION_TOP_LABELS);
      return true;
    }
    return false;
  }
  // (member, finger) pairs in display order.
  int pair = position * FINGERS_PER_MEMBER + std::max(view.labelFinger, 0);
  for (pair += direction; pair >= 0 && pair < MEMBER_COUNT * FINGERS_PER_MEMBER; pair += direction) {
    const int member = DISPLAY_ORDER[pair / FINGERS_PER_MEMBER];
    const int finger = pair % FINGERS_PER_MEMBER;
    if (!fingerHasNotes(member, finger)) continue;
    view.labelMember = member;
    view.labelFinger = finger;
    invalidate(REGION_TOP_LABELS);
    return true;
  }
  return false;
}

// --- the pane -------------------------------------------------------------

void ScoreMonitor::paneClick(HoverZone zone, MouseButton button, int x) {
  switch (zone) {
    case ZONE_NONE:
      // Left-dragging the empty pane pans; right-clicking plays from x, but not while a drag is
      // running.
      if (button == BUTTON_LEFT && songValid()) {
        view.dragMode = DRAG_PANNING;
        view.dragX = x;
      } else if (button == BUTTON_RIGHT && view.dragMode == DRAG_NONE && host) {
        host->playFromColumn(x);
      }
      break;
    case ZONE_BAR_LINE:
      if (button == BUTTON_LEFT) {
        view.dragMode = DRAG_BAR_LINE;
        // The drag starts from the line paneZone recorded while hovering.
        view.dragX = view.gridLineX;
      } else if (button == BUTTON_RIGHT) {
        toggleNumbering();
      }
      break;
    case ZONE_COMMAND_STRIP:
      if (button != BUTTON_LEFT) break;
      view.commandLinesShown = !view.commandLinesShown;
      invalidate(REGION_PANE);
      break;
    case ZONE_GRID_STRIP:
      if (button != BUTTON_LEFT) break;
      view.gridShown = !view.gridShown;
      invalidate(REGION_PANE);
      break;
    default:
      break;
  }
}

// Moves the view opposite to the pointer: dragging 10 pixels right lowers scrollColumn by 10;
// dragX advances on each call so deltas are not counted twice.
void ScoreMonitor::panTo(int x) {
  if (view.dragMode != DRAG_PANNING) return;
  const int target = view.scrollColumn + view.dragX - x;
  view.dragX = x;
  scrollTo(target);
}

bool ScoreMonitor::finishBarDrag(int x) {
  // The drag ends even when the release is rejected.
  view.dragMode = DRAG_NONE;
  // Releasing past the view's right edge or more than PANEL_WIDTH left of it cancels the move;
  // over the panel the origin resets to 0.
  if (x < -PANEL_WIDTH || x > view.viewWidth) return false;
  if (x < 0) {
    view.barOrigin = 0;
  } else {
    const int beat = 128 / view.timeSigDenominator;
    const int halfBeat = std::max(beat / 2, 1);
    // The offset is counted in half beats and rounded away from zero to whole beats, e.g. 4/4
    // (beat 32, half 16): 20 pixels gives h 1 and one beat, 10 pixels gives none.
    const int h = (x - view.gridLineX) / halfBeat;
    const int beats = (h + (h > 0) - (h < 0)) / 2;
    const int r = beats % view.timeSigNumerator;
    // Whole bars drop out, e.g. 4/4, origin 0, beats -1: (128 - 32 + 0) wrapped gives origin 96.
    view.barOrigin = wrap(view.barColumns + r * beat + view.barOrigin, view.barColumns);
  }
  invalidate(REGION_PANE);
  return true;
}

void ScoreMonitor::toggleNumbering() {
  // Hitting the same bar twice clears the numbering start back to 0.
  const int bar = (view.gridLineX + scrollOrigin()) / view.barColumns;
  view.numberFromBar = view.numberFromBar == bar ? 0 : bar;
  invalidate(REGION_BAR_NUMBERS);
}

// Both the member and the finger must be audible; a finger index out of range counts as silent,
// and song must be set.
bool ScoreMonitor::noteAudible(const SongEvent& e) const {
  const int channel = eventChannel(e);
  if (song->members[channel].audible <= 0) return false;
  return e.finger < FINGERS_PER_MEMBER && song->finger(channel, e.finger).audible > 0;
}

int ScoreMonitor::firstVisible() {
  if (!list) return NO_DISPLAY_ENTRY;
  // Looks six columns before the origin, matching pickNotes' six-column slack for notes that end
  // just off screen.
  view.firstVisibleEvent = static_cast<int>(list->firstReaching(static_cast<int64_t>(scrollOrigin()) - 6));
  return view.firstVisibleEvent;
}

// Hit-tests notes from the first visible entry and stops once they start more than six columns
// past the view's right edge.
PickResult ScoreMonitor::pickNotes(MouseButton button, int x, int y) {
  PickResult result;
  if (!songValid()) return result;
  const int s = view.scrollColumn;
  const int y0 = noteBaseLine();
  std::vector<const SongEvent*> hits;
  for (size_t i = static_cast<size_t>(firstVisible()); i < list->entries.size(); ++i) {
    const SongEvent& e = *list->entries[i].event;
    if (!isNoteOnKind(e.kind)) continue;
    if (static_cast<int64_t>(e.column) > static_cast<int64_t>(s) + view.viewWidth + 6) break;
    const int64_t c0 = static_cast<int64_t>(e.column) - s;
    const int64_t c1 = static_cast<int64_t>(noteOffColumn(e)) - s;
    if (c1 < -6 || !noteAudible(e)) continue;
    const int top = y0 - STEP_PIXELS * e.staffStep;
    // A note's hit box spans from its start to its end, at least 4 columns wide, and 8 rows around
    // its step row.
    if (x >= c0 && x <= std::max(c0 + 4, c1) && y >= top - 1 && y <= top + 6) hits.push_back(&e);
  }
  if (hits.empty()) return result;
  // Scanning runs forward, so reversal puts the last found hit first; it becomes the selection and
  // the truncation keeps the latest 32.
  std::reverse(hits.begin(), hits.end());
  if (hits.size() > MAX_PICKS) hits.resize(MAX_PICKS);
  std::u16string previous;
  for (const SongEvent* e : hits) {
    std::u16string text = u"  ( #";
    text += memberLetterOf(eventChannel(*e));
    // Only the last decimal digit of the finger is shown.
    text += static_cast<char16_t>(u'0' + e->finger % 10);
    text += u" : ";
    const uint32_t offLine = e->partner ? e->partner->line : e->line;
    if (offLine != e->line) {
      // When the partner lies on another line, both lines are shown, with the arrow showing which
      // one the button copies.
      text += fromUtf8(std::to_string(offLine)) + u" " + (button == BUTTON_LEFT ? u"←" : u"→") + u" $";
    }
    text += fromUtf8(std::to_string(e->line)) + u" )";
    // Only an entry equal to the one just before it is dropped; repeats further apart stay.
    if (text != previous) result.caption += text;
    previous = std::move(text);
  }
  const SongEvent& latest = *hits.front();
  result.found = true;
  const uint32_t offLine = latest.partner ? latest.partner->line : latest.line;
  // Left copies the partner's line, other buttons the note's own line.
  result.clipboard = fromUtf8(std::to_string(button == BUTTON_LEFT ? offLine : latest.line));
  const int member = eventChannel(latest);
  if (member != view.labelMember || latest.finger != view.labelFinger) {
    view.labelMember = member;
    view.labelFinger = latest.finger;
    invalidate(REGION_TOP_LABELS);
  }
  if (host) {
    host->setCaptionSuffix(result.caption);
    host->fingerPicked(member, latest.finger);
    host->copyToClipboard(result.clipboard);
  }
  return result;
}

// --- keys -----------------------------------------------------------------

void ScoreMonitor::applyLetter(char16_t letter) {
  // Choosing the letter already on display changes nothing.
  if (view.labelsShown && view.labelLetter == letter) return;
  view.labelLetter = letter;
  if (!view.labelsShown) {
    view.labelsShown = true;
    invalidate(REGION_BOTTOM_LABELS);
  }
  invalidate(REGION_TOP_LABELS);
}

void ScoreMonitor::selectMember(int member, bool shift) {
  // '%' is replaced by 'V' so a member key always shows a letter.
  char16_t letter = view.labelLetter == u'%' ? u'V' : view.labelLetter;
  const bool byMember = letter == u'U' || letter == u'V' || letter == u'Y';
  // Pressing the current member again cycles its fingers that have notes, backwards with shift,
  // wrapping; for V, U and Y it changes nothing.
  if (member == view.labelMember && !byMember) {
    for (int k = 1; k < FINGERS_PER_MEMBER; ++k) {
      const int finger = wrap(view.labelFinger + (shift ? -k : k), FINGERS_PER_MEMBER);
      if (fingerHasNotes(member, finger)) {
        view.labelFinger = finger;
        invalidate(REGION_TOP_LABELS);
        break;
      }
    }
  } else if (member != view.labelMember) {
    // A new member starts at its first finger with notes, or its last with shift; a member with
    // none leaves the selection.
    const int finger = firstFingerWithNotes(member, shift);
    if (finger >= 0) {
      view.labelMember = member;
      view.labelFinger = finger;
      invalidate(REGION_TOP_LABELS);
    }
  }
  applyLetter(letter);
}

KeyAction ScoreMonitor::key(int virtualKey, bool ctrl, bool shift, bool repeat) {
  // Keys are ignored during a bar-line drag.
  if (view.dragMode == DRAG_BAR_LINE) return KeyAction::NONE;
  switch (virtualKey) {
    case VK_UP:
    case VK_DOWN: {
      const int d = virtualKey == VK_UP ? 1 : -1;
      if (ctrl) {
        // Ctrl cycles the clef, Up going backwards; shift clamps the octave shift to ±2.
        view.clefMode = wrap(view.clefMode - d, 6);
      } else if (shift) {
        view.octaveShift = std::clamp(view.octaveShift + d, -2, 2);
      } else {
        // The offset moves 10 pixels per press and stops at 110 before Up and -120 before Down; at
        // a limit nothing repaints.
        if (d > 0 ? view.verticalOffset >= 110 : view.verticalOffset <= -120) return KeyAction::NONE;
        view.verticalOffset += 10 * d;
      }
      invalidate(REGION_ALL);
      return KeyAction::REPAINT_ALL;
    }
    case VK_OEM_3: return repeat ? KeyAction::NONE : KeyAction::AUTO_BUTTON;
    case VK_OEM_7: return repeat ? KeyAction::NONE : KeyAction::PLAY_BUTTON;
    default: break;
  }
  // The keys above work without a valid song; the rest need one.
  if (!songValid()) return KeyAction::NONE;
  switch (virtualKey) {
    case VK_TAB: return KeyAction::MOVE_BUTTON;
    case VK_LEFT: return KeyAction::LINE_LEFT;
    case VK_RIGHT: return KeyAction::LINE_RIGHT;
    default: break;
  }
  // Tab and the arrows may auto-repeat; the keys below act once per press.
  if (repeat) return KeyAction::NONE;
  switch (virtualKey) {
    case VK_BACK:
    case VK_RETURN:
    case VK_SPACE: return KeyAction::FORWARD_TO_MAIN;
    case VK_CONTROL: return KeyAction::REFRESH_POINTER;
    case VK_SHIFT: return KeyAction::NONE;
    default: break;
  }
  if (ctrl) return KeyAction::NONE;
  // Shift+5 is checked before the letters and selects the '%' letter.
  if (virtualKey == '5' && shift) {
    applyLetter(u'%');
    return KeyAction::HANDLED;
  }
  switch (virtualKey) {
    case 'P': applyLetter(u'p'); return KeyAction::HANDLED;
    case 'Q': applyLetter(u'q'); return KeyAction::HANDLED;
    case 'U': applyLetter(u'U'); return KeyAction::HANDLED;
    case 'Y': applyLetter(u'Y'); return KeyAction::HANDLED;
    case 'W': applyLetter(u'v'); return KeyAction::HANDLED;
    case 'V':
      // V alternates between 'V' and 'v' once labels are shown; W always selects 'v'.
      applyLetter(view.labelsShown && view.labelLetter == u'V' ? u'v' : u'V');
      return KeyAction::HANDLED;
    case 'X':
      // X toggles visibility and keeps the letter.
      view.labelsShown = !view.labelsShown;
      invalidate(REGION_TOP_LABELS);
      invalidate(REGION_BOTTOM_LABELS);
      return KeyAction::HANDLED;
    default: break;
  }
  if (virtualKey >= '0' && virtualKey <= '9') {
    // Digits pick a finger of the current member and do nothing if it has no notes, but are still
    // reported as handled.
    if (fingerHasNotes(view.labelMember, virtualKey - '0')) {
      view.labelFinger = virtualKey - '0';
      invalidate(REGION_TOP_LABELS);
    }
    return KeyAction::HANDLED;
  }
  if (virtualKey >= 'A' && virtualKey <= 'Z') {
    const int member = memberChannel(static_cast<char16_t>(virtualKey));
    // Letters that map to no member are reported as NONE.
    if (member < 0) return KeyAction::NONE;
    selectMember(member, shift);
    return KeyAction::HANDLED;
  }
  return KeyAction::NONE;
}

}  // namespace zelvo
