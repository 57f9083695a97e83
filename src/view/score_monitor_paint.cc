// Painting of the score monitor, one function per layer, back to front.
// Everything walks the display chain from the first entry that reaches the
// view and stops past the update rectangle, so a paint costs what is
// visible.
#include <algorithm>
#include <string>

#include "base/text.h"
#include "view/score_monitor_view.h"

namespace zelvo {

namespace {

// Colours for the layers; COMMAND_COLOURS is indexed by event kind minus TEXT_MARK.
constexpr Colour BLACK = rgb(0, 0, 0);
constexpr Colour BEAT_COLOUR = rgb(212, 208, 200);
constexpr Colour GUIDE_COLOUR = rgb(180, 180, 180);
constexpr Colour HEADING_COLOUR = rgb(0, 0, 255);
// *TEXT, *MARK, *STOP, *WAVE.
constexpr Colour COMMAND_COLOURS[4] = {rgb(128, 0, 0), rgb(0, 0, 128), rgb(255, 0, 0), rgb(0, 128, 0)};

const Font& meiryoSmall() {
  // Each font is built once, on first use, and shared by every paint.
  static const Font font{u"Meiryo UI", -12};
  return font;
}
const Font& courier() {
  static const Font font{u"Courier New", -13};
  return font;
}
const Font& timesRegular() {
  static const Font font{u"Times New Roman", -14};
  return font;
}
const Font& timesBold() {
  static const Font font{u"Times New Roman", -14, 700};
  return font;
}
const Font& timesLarge() {
  static const Font font{u"Times New Roman", -27, 700};
  return font;
}

// Glyph rows in the monitor bitmap.
constexpr Rect GRAND_CLEF{8, 0, 36, 104};
// Source rectangles in MONITOR_GLYPHS for the clefs, the three ottava marks and the four
// accidentals.
constexpr Rect C_CLEF{8, 104, 36, 142};
constexpr Rect OTTAVA_GLYPHS[3] = {{0, 142, 36, 152}, {0, 152, 36, 162}, {0, 162, 36, 172}};
constexpr Rect SHARP_GLYPH{0, 0, 7, 9};
constexpr Rect FLAT_GLYPH{0, 8, 7, 17};
constexpr Rect DOUBLE_SHARP_GLYPH{0, 16, 7, 30};
constexpr Rect DOUBLE_FLAT_GLYPH{0, 29, 7, 43};

// A remainder that never goes negative, unlike C++'s %: floorMod(-7, 5) gives -2 + 5 = 3.
int floorMod(int64_t value, int count) { return static_cast<int>(((value % count) + count) % count); }

std::u16string number(int value) { return fromUtf8(std::to_string(value)); }

}  // namespace

std::u16string shownEventText(std::u16string_view text) {
  // Texts shorter than 2 characters show nothing. The first character is dropped, the second is
  // kept as a prefix, and the rest is trimmed and has its blanks collapsed.
  if (text.size() < 2) return {};
  return std::u16string(1, text[1]) + collapseBlanks(trimText(text.substr(2)));
}

Rect ScoreMonitor::regionRect(MonitorRegion region) const {
  const int w = view.viewWidth;
  const int h = view.viewHeight;
  switch (region) {
    // Only REGION_ALL reaches past the pane to include the left panel's width.
    case REGION_ALL: return {0, 0, w + PANEL_WIDTH, h};
    case REGION_BAR_NUMBERS: return {0, h - 16, w, h};
    // Without a display chain, both label bands fall back to fixed heights.
    case REGION_BOTTOM_LABELS: return {0, h - (list ? list->bottomLabelHeight : 16), w, h - 16};
    case REGION_TOP_LABELS: return {0, 16, w, list ? list->topLabelHeight : 17};
    // The whole rows the two panel texts are drawn in, so that no stale
    // top of a glyph stays behind.
    case REGION_SELECTION_TEXT: return {6, 18, PANEL_WIDTH, 34};
    case REGION_VALUE_TEXT: return {10, 34, PANEL_WIDTH, 50};
    default: return {0, 0, w, h};
  }
}

// --- the pane, back to front --------------------------------------------

void ScoreMonitor::paintBeatLines(Canvas& canvas, const Rect& r, int s) const {
  // Beat spacing in pixels, 128 divided by the denominator: a denominator of 4 gives 32.
  const int beat = 128 / view.timeSigDenominator;
  const int start = std::max(r.left, 0);
  // Starts at the first x at or after `start` where x + s is a multiple of the beat. With s = 10
  // and beat 32, floorMod(-10, 32) = 22, so the first line is at x 22, scroll column 32.
  for (int x = start + floorMod(-static_cast<int64_t>(start) - s, beat); x < r.right; x += beat)
    canvas.line(x, 0, x, view.viewHeight, BEAT_COLOUR);
}

void ScoreMonitor::paintGuideLines(Canvas& canvas, const Rect& r, int s) const {
  const int y0 = noteBaseLine();
  for (int y : {y0 - 45, y0 - 325}) {
    if (y < r.top || y >= r.bottom) continue;
    // The start shifts left by s modulo 6, so the dotted line's pattern moves with the scroll
    // position.
    canvas.line(-(s % 6), y, view.viewWidth, y, GUIDE_COLOUR, 1, PenStyle::DOT);
  }
}

void ScoreMonitor::paintBarLines(Canvas& canvas, const Rect& r, int s) const {
  if (!view.gridShown) return;
  const int start = std::max(r.left, 0);
  // The first x where x + s lines up with barOrigin modulo barColumns, found the same way as the
  // beat lines.
  const int first = start + floorMod(static_cast<int64_t>(view.barOrigin) - start - s, view.barColumns);
  for (int x = first; x < r.right; x += view.barColumns) canvas.line(x, 0, x, view.viewHeight, BLACK);
}

void ScoreMonitor::paintStaff(Canvas& canvas, int left, int width) const {
  for (int y : staffLineRows()) canvas.fillRect({left, y, left + width, y + 2}, BLACK);
}

void ScoreMonitor::paintDoubleBar(Canvas& canvas, int s) const {
  // Without a valid song, the double bar sits at x 0.
  const int m = songValid() ? view.songColumns - s - SONG_TAIL_COLUMNS : 0;
  if (m > view.viewWidth) return;
  const int yc = staffCentre();
  std::vector<int> tops{yc + 10 * view.clefMode - 48};
  // Clef mode 0 draws two staves, so the double bar is repeated on the lower one.
  if (view.clefMode == 0) tops.push_back(yc + 12);
  for (int top : tops) {
    // A 1-pixel thin bar, then a 5-pixel thick bar 3 pixels to its right.
    canvas.fillRect({m, top, m + 1, top + 38}, BLACK);
    canvas.fillRect({m + 3, top, m + 8, top + 38}, BLACK);
  }
}

void ScoreMonitor::paintHeading(Canvas& canvas, int s) const {
  if (!song || song->songTitle.empty()) return;
  // The empty check above keeps size() - 1 from underflowing. The heading stays until the scroll
  // passes 12 pixels per title character beyond the first.
  if (static_cast<int64_t>(s) >= 12 * static_cast<int64_t>(song->songTitle.size() - 1)) return;
  canvas.text(-s, 2, shownEventText(song->songTitle), meiryoSmall(), HEADING_COLOUR);
  canvas.line(-s, 0, -s, view.viewHeight, HEADING_COLOUR);
}

void ScoreMonitor::paintEventText(Canvas& canvas, const SongEvent& e, int x, Colour colour) const {
  if (e.text) canvas.text(x + 1, 2, shownEventText(e.text), meiryoSmall(), colour);
  canvas.line(x, 0, x, view.viewHeight, colour);
}

void ScoreMonitor::paintLedgerLines(Canvas& canvas, const SongEvent& e, int s) const {
  const int t = e.staffStep;
  const int shift = 7 * view.octaveShift;
  const int c = view.clefMode;
  // The first ledger steps above and below the staff. Both loops move 2 steps at a time, so the
  // note's own step is reached only when its parity matches. For example, from 47 with t = 50 the
  // loop draws 47 and 49 only.
  const int above = (c == 0 ? 47 : 47 - 2 * c) + shift;
  const int below = (c == 0 ? 23 : 35 - 2 * c) + shift;
  const int64_t c0 = static_cast<int64_t>(e.column) - s;
  const int64_t c1 = static_cast<int64_t>(noteOffColumn(e)) - s;
  const int y0 = noteBaseLine();
  const auto ledger = [&](int j) {
    const int y = y0 + 2 - STEP_PIXELS * j;
    if (j == t) {
      // At the note's own step, short strokes go just outside the bar's two ends, each drawn only
      // if it stays in view.
      if (c0 - 6 > 0) canvas.fillRect({static_cast<int>(c0 - 6), y, static_cast<int>(c0), y + 2}, BLACK);
      if (c1 + 1 < view.viewWidth)
        canvas.fillRect({static_cast<int>(c1 + 1), y, static_cast<int>(c1 + 7), y + 2}, BLACK);
    } else {
      // A ledger passing under the note is 13 pixels wide, centred on the bar's midpoint.
      const int64_t x = (c0 + c1) / 2 - 6;
      if (x >= -12 && x <= view.viewWidth - 1)
        canvas.fillRect({static_cast<int>(x), y, static_cast<int>(x + 13), y + 2}, BLACK);
    }
  };
  for (int j = above; j <= t; j += 2) ledger(j);
  for (int j = below; j >= t; j -= 2) ledger(j);
  // In clef mode 0, step 35 plus the shift lies between the two loops' ranges, so neither loop
  // reaches it and it is drawn here.
  if (c == 0 && t == 35 + shift) ledger(t);
}

void ScoreMonitor::paintNoteBars(Canvas& canvas, const Rect& r, int s, size_t from) const {
  const int y0 = noteBaseLine();
  for (size_t i = from; i < list->entries.size(); ++i) {
    const SongEvent& e = *list->entries[i].event;
    // The chain is in column order, so the first entry past the update rectangle ends the loop.
    if (static_cast<int64_t>(e.column) > static_cast<int64_t>(s) + r.right) break;
    if (!isNoteOnKind(e.kind) || !noteAudible(e)) continue;
    const int64_t left = static_cast<int64_t>(e.column) - s;
    const int64_t right = static_cast<int64_t>(noteOffColumn(e)) - s + 1;
    const int top = y0 - STEP_PIXELS * e.staffStep;
    if (right <= r.left || top >= r.bottom || top + 6 <= r.top) continue;
    // A note that began far to the left is clipped at -2, which keeps its left frame edge just
    // off-screen.
    const Rect bar{static_cast<int>(std::max<int64_t>(left, -2)), top, static_cast<int>(right), top + 6};
    canvas.fillRect(bar, memberColours[eventChannel(e)]);
    canvas.frameRect(bar, BLACK);
  }
}

void ScoreMonitor::paintAccidentals(Canvas& canvas, const Rect& r, int s, size_t from) const {
  const int y0 = noteBaseLine();
  for (size_t i = from; i < list->entries.size(); ++i) {
    const SongEvent& e = *list->entries[i].event;
    if (static_cast<int64_t>(e.column) - 2 > static_cast<int64_t>(s) + r.right) break;
    // Kind 0 is a note without an accidental. Kinds 1 and 2 are sharps, -1 is a flat, and any
    // other note kind is a double flat.
    if (!isNoteOnKind(e.kind) || e.kind == 0 || !noteAudible(e)) continue;
    // The glyph, 7 pixels wide, is centred on the bar's midpoint.
    const int x = static_cast<int>((static_cast<int64_t>(e.column) + noteOffColumn(e)) / 2 - s - 3);
    if (x + 7 <= r.left || x >= r.right) continue;
    const int top = y0 - STEP_PIXELS * e.staffStep;
    switch (e.kind) {
      case 1: canvas.blendBitmap(x, top - 9, MONITOR_GLYPHS, SHARP_GLYPH, Canvas::Blend::RED_TRANSPARENT); break;
      case 2:
        canvas.blendBitmap(x, top - 14, MONITOR_GLYPHS, DOUBLE_SHARP_GLYPH, Canvas::Blend::RED_TRANSPARENT);
        break;
      case -1: canvas.blendBitmap(x, top + 6, MONITOR_GLYPHS, FLAT_GLYPH, Canvas::Blend::RED_TRANSPARENT); break;
      default:
        canvas.blendBitmap(x, top + 6, MONITOR_GLYPHS, DOUBLE_FLAT_GLYPH, Canvas::Blend::RED_TRANSPARENT);
        break;
    }
  }
}

void ScoreMonitor::paintBarNumbers(Canvas& canvas, const Rect& r, int s) const {
  if (!view.gridShown) return;
  const int y = view.viewHeight - 16;
  if (y + 16 <= r.top || y >= r.bottom) return;
  if (view.barOrigin != 0 && s <= 16) canvas.text(4 - s, y, u"0", timesBold(), BLACK);
  const int bar = view.barColumns;
  // Numbers every N bars, where N is 64 / bar + 1: a 32-column bar gives 3, so bars 1, 4, 7 and so
  // on are labelled.
  const int every = 64 / bar + 1;
  // From n bars left of the view, so that a number starting off-screen
  // still shows its visible part.
  const int64_t firstK = (static_cast<int64_t>(s) + r.left - view.barOrigin) / bar - every - 1;
  for (int64_t k = std::max<int64_t>(firstK, 0);; ++k) {
    const int64_t x = view.barOrigin + k * bar - s;
    if (x >= r.right) break;
    // Bar numbering is offset by numberFromBar. Only n = 1, 1 + every, and so on are printed.
    const int64_t n = k + 1 - view.numberFromBar;
    if (n < 1 || (n - 1) % every != 0) continue;
    canvas.text(static_cast<int>(x + 4), y, number(static_cast<int>(n)), timesBold(), BLACK);
  }
}

void ScoreMonitor::paintPane(Canvas& canvas, const Rect& r) {
  // Layers are drawn back to front, so the staff and grid lie under the note bars and accidentals.
  const int s = scrollOrigin();
  paintBeatLines(canvas, r, s);
  paintGuideLines(canvas, r, s);
  paintBarLines(canvas, r, s);
  paintStaff(canvas, r.left, r.width());
  paintDoubleBar(canvas, s);
  if (!songValid()) {
    paintBarNumbers(canvas, r, s);
    // Without a valid song, the panel texts are cleared instead of being filled from the chain.
    updateLabelTexts(nullptr);
    return;
  }
  paintHeading(canvas, s);

  // First pass: labels, ledger lines, the lines of text events.
  const size_t first = static_cast<size_t>(firstVisible());
  // Remembers the first visible audible note, so that the bar and accidental passes start there,
  // not at the first visible entry.
  size_t firstNote = list->entries.size();
  // Widens the walk by 6 columns on each side, so entries just outside the update rectangle still
  // draw their overhanging parts.
  const int64_t right = static_cast<int64_t>(s) + r.right + 6;
  const int64_t reach = static_cast<int64_t>(s) + r.left - 6;
  for (size_t i = first; i < list->entries.size(); ++i) {
    const DisplayEntry& entry = list->entries[i];
    const SongEvent& e = *entry.event;
    if (e.column > right) break;
    if (entry.displayEnd < reach) continue;
    const int x = static_cast<int>(static_cast<int64_t>(e.column) - s);
    if (isLabelKind(e.kind) && view.labelsShown && e.text && entry.labelRow &&
        (e.kind == TIMING_MARK || matchesOverlay(e))) {
      const int row = entry.labelRow;
      // Timing-mark labels stack upwards from above the bar numbers; other labels stack downwards
      // from the top. Row 1 of a timing mark sits at viewHeight - 32.
      const int y = e.kind == TIMING_MARK ? view.viewHeight - 16 * row - 16 : 16 * row;
      canvas.text(x + 2, y, e.text, courier(), BLACK);
    }
    if (isNoteOnKind(e.kind) && noteAudible(e)) {
      paintLedgerLines(canvas, e, s);
      firstNote = std::min(firstNote, i);
    }
    if (e.kind >= TEXT_MARK && e.kind <= MEDIA_CUE && view.commandLinesShown)
      paintEventText(canvas, e, x, COMMAND_COLOURS[e.kind - TEXT_MARK]);
  }
  paintNoteBars(canvas, r, s, firstNote);
  paintAccidentals(canvas, r, s, firstNote);
  paintBarNumbers(canvas, r, s);
  // Passes the last matching label at the left edge, so the value text shows the setting in force
  // there.
  updateLabelTexts(overlayMatchAt(s));
}

// --- the left panel -------------------------------------------------------

void ScoreMonitor::paintPanel(Canvas& canvas, const Rect& update) const {
  // An update lying entirely right of the panel leaves the panel alone.
  if (update.left >= PANEL_WIDTH) return;
  const int yc = staffCentre();
  const int c = view.clefMode;
  if (c == 0)
    canvas.bitmap(9, yc - 62, MONITOR_GLYPHS, GRAND_CLEF);
  else
    canvas.bitmap(9, yc - 18, MONITOR_GLYPHS, C_CLEF);
  paintStaff(canvas, 6, 66);

  const auto timeSignature = [&](int top) {
    for (int value : {view.timeSigNumerator, view.timeSigDenominator}) {
      // One-digit values start further right than two-digit ones, so both end near the same
      // column.
      canvas.text(value < 10 ? 46 : 39, top, number(value), timesLarge(), BLACK);
      top += 20;
    }
  };
  timeSignature(yc - 55 + 10 * c);
  if (c == 0) timeSignature(yc + 5);

  // Only a positive shift picks a top glyph and only a negative one a bottom glyph; both index the
  // three-entry OTTAVA_GLYPHS.
  const int topGlyph = view.octaveShift <= 0 ? 0 : view.octaveShift;
  const int bottomGlyph = view.octaveShift >= 0 ? 0 : -view.octaveShift;
  canvas.blendBitmap(2, 2, MONITOR_GLYPHS, OTTAVA_GLYPHS[topGlyph], Canvas::Blend::AND);
  canvas.blendBitmap(2, view.viewHeight - 12, MONITOR_GLYPHS, OTTAVA_GLYPHS[bottomGlyph], Canvas::Blend::AND);

  canvas.text(6, 18, view.labelSelectionText, timesRegular(), BLACK);
  canvas.text(10, 34, view.labelValueText, courier(), BLACK);
}

// --- label texts ----------------------------------------------------------

bool ScoreMonitor::matchesOverlay(const SongEvent& e) const {
  // Matching depends on the chosen letter: tempo changes for '%'. For 'V', 'Y' and 'U' it is
  // letter controls of the chosen member whose text starts with that letter. For 'p', 'q' and 'v'
  // it is events of the chosen member and finger.
  const char16_t letter = view.labelLetter;
  const bool sameMember = eventChannel(e) == view.labelMember;
  const bool sameFinger = sameMember && e.finger == view.labelFinger;
  switch (letter) {
    case u'%': return e.kind == TEMPO_CHANGE;
    case u'V':
    case u'Y':
    case u'U': return e.kind == LETTER_CONTROL && sameMember && e.text && e.text[0] == letter;
    case u'p': return e.kind == START_GROOVE && sameFinger;
    case u'q': return e.kind == END_GROOVE && sameFinger;
    case u'v': return e.kind <= DYNAMICS_MARK && sameFinger;
    default: return false;
  }
}

std::u16string ScoreMonitor::labelValue(const SongEvent* e) const {
  const char16_t letter = view.labelLetter;
  // Before any matching event, each letter shows a fixed starting value.
  if (!e) {
    switch (letter) {
      case u'%': return u"<%125>";
      case u'V': return u"<V127>";
      case u'v': return u"<v100>";
      default: return std::u16string(u"<") + letter + u"0>";
    }
  }
  if (letter == u'V') return u"<V" + number(static_cast<uint8_t>(e->staffStep)) + u">";
  if (letter == u'v') {
    // A note-off (status high nibble 0x80) shows velocity 0.
    const bool noteOff = (e->status() & 0xF0) == 0x80;
    return u"<v" + number(noteOff ? 0 : e->data2()) + u">";
  }
  std::u16string_view text = e->text ? std::u16string_view(e->text) : std::u16string_view();
  // Takes the last occurrence of the letter in the text, up to 6 characters, and stops at a ':'.
  const size_t from = text.rfind(letter);
  std::u16string shown = u"<";
  if (from != std::u16string_view::npos) {
    std::u16string_view rest = text.substr(from, 6);
    shown += rest.substr(0, rest.find(u':'));
  }
  // Seven characters means all 6 were kept. The last one becomes '!' to mark the cut, so "V12345"
  // shows as "<V1234!". Shorter values are closed with '>'.
  if (shown.size() == 7)
    shown.back() = u'!';
  else
    shown += u'>';
  return shown;
}

std::u16string ScoreMonitor::selectionText() const {
  if (!view.labelsShown || !songValid() || view.labelMember < 0) return {};
  const char16_t member = memberLetterOf(view.labelMember);
  switch (view.labelLetter) {
    case u'p':
    case u'q':
    // Finger letters show " #", the member letter and the finger digit; member letters show "@"
    // and the member letter.
    case u'v': return std::u16string(u" # ") + member + static_cast<char16_t>(u'0' + view.labelFinger);
    case u'V':
    case u'Y':
    case u'U': return std::u16string(u"@ ") + member;
    default: return {};
  }
}

const SongEvent* ScoreMonitor::overlayMatchAt(int column) {
  if (!songValid() || !view.labelsShown) return nullptr;
  const OverlayKey key{list, list->entries.size(), view.labelLetter, view.labelMember, view.labelFinger};
  // The key includes the chain pointer and its entry count, so a new chain or a changed chain, as
  // well as a new letter, member or finger, rebuilds the table.
  if (!(key == matchKey_)) {
    // The latest matching entry up to every entry, once per overlay choice.
    matchKey_ = key;
    latestMatch_.resize(list->entries.size());
    int32_t latest = NO_DISPLAY_ENTRY;
    for (size_t i = 0; i < list->entries.size(); ++i) {
      const SongEvent& e = *list->entries[i].event;
      if (isLabelKind(e.kind) && matchesOverlay(e)) latest = static_cast<int32_t>(i);
      // latestMatch_[i] is the last matching label entry at or before i, or NO_DISPLAY_ENTRY. Each
      // later lookup is then one binary search.
      latestMatch_[i] = latest;
    }
  }
  // The last entry at or before the column (the chain is in column order).
  const auto after = std::upper_bound(list->entries.begin(), list->entries.end(), static_cast<int64_t>(column),
                                      [](int64_t c, const DisplayEntry& entry) { return c < entry.event->column; });
  // The column lies before the first entry, so no label has taken effect yet.
  if (after == list->entries.begin()) return nullptr;
  const int32_t found = latestMatch_[after - list->entries.begin() - 1];
  return found == NO_DISPLAY_ENTRY ? nullptr : list->entries[found].event;
}

void ScoreMonitor::updateLabelTexts(const SongEvent* lastMatch) {
  std::u16string selection = selectionText();
  // Without a valid song the value text is empty; with labels hidden it is "<>".
  std::u16string value = !songValid() ? u"" : !view.labelsShown ? u"<>" : labelValue(lastMatch);
  // Only a changed text invalidates its region, so a paint that calls this schedules no further
  // repaint when nothing changed.
  if (selection != view.labelSelectionText) {
    view.labelSelectionText = std::move(selection);
    invalidate(REGION_SELECTION_TEXT);
  }
  if (value != view.labelValueText) {
    view.labelValueText = std::move(value);
    invalidate(REGION_VALUE_TEXT);
  }
}

}  // namespace zelvo
