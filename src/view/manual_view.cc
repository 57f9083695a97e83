/*
 * Turns the manual file into numbered display lines and keeps the state of one scrolled,
 * searchable view of them. The file's bytes go through decodeMarkedText and then manualLines;
 * ManualView::setLines takes the result and resets any search. While searching, matches_ holds the
 * ascending indexes of matching lines, and both top_ and the scroll positions are read through it.
 * SearchHistory keeps the typed terms separately. The free metric functions turn a client width
 * into the column unit, and paintManualView uses those metrics to draw what shownLines picks.
 */
#include "view/manual_view.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/text.h"

namespace zelvo {

namespace {

// One column for printable ASCII, the listed Latin range and the half-width range; every other
// code unit counts two. Each surrogate half counts one, so a surrogate pair counts two.
bool isHalfWidth(char16_t c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xC0 && c <= 0x17F) || (c >= 0xFF61 && c <= 0xFF9F) ||
         (c >= 0xD800 && c <= 0xDFFF);
}

bool isOuterBlank(char16_t c) { return c == u' ' || c == 0x3000 || c == u'\t' || c == u'\n' || c == u'\r'; }

// The number is right-aligned in six places and followed by a tab; a number with more than six
// digits simply widens the head. Every byte is ASCII, so widening each char to char16_t is exact.
std::u16string numbered(int number, std::u16string_view text) {
  char head[16];
  std::snprintf(head, sizeof head, "%6d\t", number);
  std::u16string line(head, head + std::char_traits<char>::length(head));
  line += text;
  return line;
}

}  // namespace

// The text is cleared even when false is returned. The UTF-8 mark is checked first; otherwise the
// first two bytes choose UTF-16 little- or big-endian.
bool decodeMarkedText(std::string_view bytes, std::u16string& text) {
  auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  text.clear();
  if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    text = fromUtf8(bytes.substr(3));
    return true;
  }
  if (bytes.size() < 2 || !((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) return false;
  const bool little = at(0) == 0xFF;
  // Whole pairs only: an odd trailing byte is dropped because i + 1 must still be inside the
  // buffer.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(little ? at(i) | at(i + 1) << 8 : at(i) << 8 | at(i + 1));
  return true;
}

std::vector<std::u16string> manualLines(std::u16string_view fileText) {
  std::vector<std::u16string> lines;
  int number = 0;
  size_t start = 0;
  while (start < fileText.size()) {
    size_t end = fileText.find(u'\n', start);
    const bool lastLine = end == std::u16string_view::npos;
    if (lastLine) end = fileText.size();
    std::u16string_view text = fileText.substr(start, end - start);
    if (!text.empty() && text.back() == u'\r') text.remove_suffix(1);
    // Reading takes at most 259 characters at a time: a longer line goes on
    // in the next numbered line.
    do {
      std::u16string_view piece = text.substr(0, MANUAL_LINE_LIMIT);
      lines.push_back(numbered(++number, piece));
      text.remove_prefix(piece.size());
    } while (!text.empty());
    // After a trailing line feed, start equals the size and the loop stops, so no empty last line
    // is added.
    start = end + 1;
  }
  return lines;
}

// Subtracting the block's start and adding 0x21 maps the full-width block onto ASCII one to one.
// The case step runs afterwards, so a full-width 'a' ends up as 'A' when case does not matter.
char16_t foldSearchChar(char16_t c, bool caseSensitive) {
  if (c >= 0xFF01 && c <= 0xFF5D) c = static_cast<char16_t>(c - 0xFF01 + 0x21);
  else if (c == 0x2018 || c == 0x2019) c = u'\'';
  else if (c == 0x201C || c == 0x201D) c = u'"';
  else if (c == 0xFF0D) c = u'-';
  else if (c == 0xFFE5) c = u'\\';
  if (!caseSensitive && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return c;
}

// Folding is one code unit to one, so a position found in folded text is also the position in the
// original text.
std::u16string foldSearchText(std::u16string_view text, bool caseSensitive) {
  std::u16string folded(text);
  for (char16_t& c : folded) c = foldSearchChar(c, caseSensitive);
  return folded;
}

std::u16string normaliseTerm(std::u16string_view term) {
  size_t first = 0, last = term.size();
  while (first < last && isOuterBlank(term[first])) ++first;
  while (last > first && isOuterBlank(term[last - 1])) --last;
  std::u16string out;
  for (size_t i = first; i < last; ++i) {
    char16_t c = term[i] == u'\t' ? u' ' : term[i];
    if (c == u' ' || c == 0x3000) {
      if (!out.empty() && out.back() == u' ') continue;
      c = u' ';
    }
    out += c;
  }
  return out;
}

// Only tabs change the text; the column count exists solely to place the tab stops. The do-while
// always adds at least one space, so a tab at column 8 jumps to 16.
std::u16string expandTabs(std::u16string_view text) {
  std::u16string out;
  int column = 0;
  for (char16_t c : text) {
    if (c == u'\t') {
      do {
        out += u' ';
        ++column;
      } while (column % 8 != 0);
      continue;
    }
    out += c;
    column += isHalfWidth(c) ? 1 : 2;
  }
  return out;
}

// The search text is cleared too, so the next search is never treated as an extension of the old
// line set.
void ManualView::setLines(std::vector<std::u16string> lines) {
  lines_.clear();
  lines_.reserve(lines.size());
  for (auto& text : lines) lines_.push_back(ManualLine{std::move(text)});
  searchText_.clear();
  searching_ = false;
  matches_.clear();
  current_ = -1;
  top_ = remembered_ = 0;
}

// On an empty view, the upper bound is max(0, -1) = 0, so top_ becomes 0.
void ManualView::showLine(int line) { top_ = std::clamp(line, 0, std::max(0, lineCount() - 1)); }

// Scanning among the old matches is enough only when the new text extends the old one: a line
// containing "temp" also contains "tem". Every line is first marked hidden (-1); each match then
// gets its 1-based ordinal. Candidates are ascending, so matches_ stays sorted, which the
// lower_bound calls rely on. With no match, top_ keeps its value.
void ManualView::scan(bool amongMatches) {
  const std::u16string wanted = foldSearchText(searchText_, caseSensitive_);
  std::vector<int> candidates;
  if (amongMatches) {
    candidates = matches_;
  } else {
    candidates.resize(lines_.size());
    for (int i = 0; i < lineCount(); ++i) candidates[i] = i;
  }
  for (ManualLine& l : lines_) l.match = -1;
  matches_.clear();
  scanned_ = static_cast<int>(candidates.size());
  for (int i : candidates) {
    ManualLine& l = lines_[i];
    const size_t at = foldSearchText(l.text, caseSensitive_).find(wanted);
    if (at == std::u16string::npos) continue;
    matches_.push_back(i);
    l.match = static_cast<int>(matches_.size());
    l.matchPos = static_cast<int>(at);
  }
  current_ = matches_.empty() ? -1 : matches_.front();
  if (!matches_.empty()) top_ = matches_.front();
}

// Truncation comes before the equality test, so extra characters past the limit change nothing.
// Only a real exit from search mode returns top_ to the remembered line.
void ManualView::search(std::u16string_view text) {
  text = text.substr(0, SEARCH_TEXT_LIMIT);
  if (text == searchText_) return;
  if (text.empty()) {
    searchText_.clear();
    if (searching_) top_ = remembered_;
    searching_ = false;
    matches_.clear();
    current_ = -1;
    for (ManualLine& l : lines_) l.match = 0;
    return;
  }
  // The text must be strictly longer and start with the old text. Backspace or an edit inside the
  // text forces a scan of every line.
  const bool extends = searching_ && text.size() > searchText_.size() && text.substr(0, searchText_.size()) == searchText_;
  // The line is remembered only on entering search mode, so later keystrokes keep the line from
  // before the search.
  if (!searching_) remembered_ = top_;
  searching_ = true;
  searchText_ = std::u16string(text);
  scan(extends);
}

// The scan is always a full one, because relaxing case can match lines the previous scan rejected.
void ManualView::setCaseSensitive(bool on) {
  if (on == caseSensitive_) return;
  caseSensitive_ = on;
  if (searching_) scan(false);
}

// While searching, lower_bound finds the first match at or after top_, so the rows skip hidden
// lines.
std::vector<int> ManualView::shownLines(int rows) const {
  std::vector<int> shown;
  if (!searching_) {
    for (int i = top_; i < lineCount() && static_cast<int>(shown.size()) < rows; ++i) shown.push_back(i);
    return shown;
  }
  auto from = std::lower_bound(matches_.begin(), matches_.end(), top_);
  for (; from != matches_.end() && static_cast<int>(shown.size()) < rows; ++from) shown.push_back(*from);
  return shown;
}

// The ordinal of the first match at or after the line. With no matches this is 0.
int ManualView::positionOf(int line) const {
  if (!searching_) return line;
  return static_cast<int>(std::lower_bound(matches_.begin(), matches_.end(), line) - matches_.begin());
}

int ManualView::scrollPosition() const { return positionOf(top_); }

// Rows count as at least 1. For example, 10 matches and 3 rows give 7; no matches give 0.
int ManualView::scrollMaximum(int rows) const {
  const int count = searching_ ? matchCount() : lineCount();
  return std::max(0, count - std::max(1, rows));
}

// While searching, the clamped ordinal is mapped back to a line index through matches_. With no
// matches, top_ stays put and the result is 0. The return value is the change in position, not the
// requested delta.
int ManualView::scrollTo(int position, int rows) {
  const int before = scrollPosition();
  const int target = std::clamp(position, 0, scrollMaximum(rows));
  if (searching_) {
    if (!matches_.empty()) top_ = matches_[target];
  } else {
    top_ = target;
  }
  return scrollPosition() - before;
}

int ManualView::scrollBy(int delta, int rows) { return scrollTo(scrollPosition() + delta, rows); }

void ManualView::leaveSearchAt(int line, int rows) {
  const int target = line - std::max(0, rows) / 6;
  search(u"");
  top_ = std::clamp(target, 0, std::max(0, lineCount() - 1));
}

// Only the current term and its two neighbours are compared, so an equal term further away is
// added again. A new term goes right after the current one and shifts newer terms up; nothing is
// removed. With no current term (-1), only index 0 is checked.
void SearchHistory::add(std::u16string_view term) {
  if (term.empty()) return;
  for (int i = std::max(0, current_ - 1); i <= current_ + 1 && i < size(); ++i)
    if (i >= 0 && terms_[i].text == term) {
      current_ = i;
      return;
    }
  Term t{std::u16string(term), normaliseTerm(term)};
  if (t.normalised == t.text) t.normalised.clear();
  terms_.insert(terms_.begin() + (current_ + 1), std::move(t));
  ++current_;
}

bool SearchHistory::older() {
  if (!hasOlder()) return false;
  --current_;
  return true;
}

bool SearchHistory::newer() {
  if (!hasNewer()) return false;
  ++current_;
  return true;
}

void SearchHistory::choose(int index) {
  if (index >= 0 && index < size()) current_ = index;
}

// The static empty string gives a reference that stays valid when there is no current term.
const std::u16string& SearchHistory::current() const {
  static const std::u16string none;
  return current_ < 0 ? none : terms_[current_].text;
}

std::vector<std::u16string> SearchHistory::menuTexts() const {
  std::vector<std::u16string> texts;
  for (const Term& t : terms_) texts.push_back(t.normalised.empty() ? t.text : t.normalised);
  return texts;
}

// Integer division: 17 + 88 * 8 + 87 with a bar of 17 still gives 8. A width narrower than 88
// units gives 0, which is raised to 1.
int columnUnit(int clientWidth, int scrollBarWidth) {
  int b = (clientWidth - scrollBarWidth) / MANUAL_COLUMNS;
  if (b == 5 || b == 6) b = 4;
  if (b == 10) b = 9;
  return std::max(1, b);
}

// Spacing is clamped to 0..2. With b = 8 the line heights are 20, 24 and 28 and the top offsets
// are 2, 4 and 6.
ViewerMetrics viewerMetrics(int clientWidth, int scrollBarWidth, int spacing) {
  ViewerMetrics m;
  m.unit = columnUnit(clientWidth, scrollBarWidth);
  const int s = std::clamp(spacing, 0, 2);
  m.fontHeight = 2 * m.unit;
  m.lineHeight = m.unit * (s + 1) / 2 + 2 * m.unit;
  m.topOffset = m.unit * (s + 1) / 4;
  return m;
}

int snappedClientWidth(int clientWidth, int scrollBarWidth) {
  return MANUAL_COLUMNS * columnUnit(clientWidth, scrollBarWidth) + scrollBarWidth;
}

// One row fewer than fits, and at least one: a height of 400 with a 20 px line gives 19.
int visibleRows(const ViewerMetrics& metrics, int viewHeight) {
  return std::max(1, viewHeight / metrics.lineHeight - 1);
}

Font viewerFont(int fontChoice, const ViewerMetrics& metrics) {
  Font f;
  f.face = fontChoice ? u"BIZ UDゴシック" : u"BIZ UD明朝 Medium";
  f.height = metrics.fontHeight;
  return f;
}

// Rows are counted from the top offset; a y inside the offset band gives -1.
int rowAt(const ViewerMetrics& metrics, int y) {
  if (y < metrics.topOffset) return -1;
  return (y - metrics.topOffset) / metrics.lineHeight;
}

// Each edge is the measured width of the tab-expanded prefix, so a tab's cell spans up to its
// stop. Measuring every prefix makes the cost grow with the square of the line length. An x left
// of the first edge gives character 0; an x past the end gives the last character.
DragMark markBetween(Canvas& canvas, const Font& font, const ManualLine& line, int lineIndex, int x0, int x1) {
  // Cell edges of every character as the line is laid out with its tabs.
  const int n = static_cast<int>(line.text.size());
  std::vector<int> edge(n + 1, 0);
  for (int i = 1; i <= n; ++i) edge[i] = canvas.textExtent(expandTabs(std::u16string_view(line.text).substr(0, i)), font).width;
  auto charAt = [&](int x) {
    for (int i = 0; i < n; ++i)
      if (x < edge[i + 1]) return i;
    return n - 1;
  };
  DragMark mark;
  // An empty line returns the default mark, whose line is -1, so paintManualView draws no drag
  // band for it.
  if (n == 0) return mark;
  const int a = charAt(std::min(x0, x1)), b = charAt(std::max(x0, x1));
  mark.line = lineIndex;
  mark.from = std::max(0, a);
  // At least one character is marked, and the range includes the character under the right end of
  // the span.
  mark.to = std::max(mark.from + 1, b + 1);
  mark.left = edge[mark.from];
  mark.right = edge[mark.to];
  return mark;
}

// The background covers two rows more than asked for below the top offset. Each shown row then
// gets, in order: the hover band, the drag band, the whole expanded line, and the first six
// characters redrawn in the number colour. The number characters come before the tab, so drawing
// them again at x = 0 lands exactly over the first pass.
void paintManualView(Canvas& canvas, const ManualView& view, const ViewerMetrics& metrics, const Font& font,
                     int width, int rows, const ManualPaintState& state) {
  canvas.fillRect(Rect{0, 0, width, metrics.topOffset + (rows + 2) * metrics.lineHeight}, MANUAL_BACKGROUND);
  const std::vector<int> shown = view.shownLines(rows);
  for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
    const int index = shown[row];
    const ManualLine& line = view.line(index);
    const int y = metrics.topOffset + row * metrics.lineHeight;
    const Rect band{0, y, width, y + metrics.lineHeight};
    if (row == state.hoverRow) canvas.fillRect(band, view.searching() ? MANUAL_HOVER_SEARCH : MANUAL_HOVER);
    if (state.drag.line == index)
      canvas.fillRect(Rect{state.drag.left, y, state.drag.right, y + metrics.lineHeight}, MANUAL_DRAG);
    canvas.text(0, y, expandTabs(line.text), font, MANUAL_TEXT);
    canvas.text(0, y, std::u16string_view(line.text).substr(0, 6), font, MANUAL_NUMBER);
    if (!view.searching() || line.match <= 0) continue;
    // The matched characters again, over their own background.
    const std::u16string_view text(line.text);
    // The length is clipped to the end of the line, in case the search text runs past it.
    const int length = static_cast<int>(std::min(view.searchText().size(), text.size() - line.matchPos));
    const int left = canvas.textExtent(expandTabs(text.substr(0, line.matchPos)), font).width;
    const int right = canvas.textExtent(expandTabs(text.substr(0, line.matchPos + length)), font).width;
    const bool current = index == view.currentMatch();
    canvas.fillRect(Rect{left, y, right, y + metrics.lineHeight}, current ? MANUAL_MATCH : MANUAL_MATCH_BACK);
    // Drawn from the expanded prefix's end so tabs inside the match keep
    // their columns.
    const std::u16string whole = expandTabs(text.substr(0, line.matchPos + length));
    // The expansion of a prefix depends only on the characters before it, so before is a prefix of
    // whole and its size is a valid offset into whole.
    const std::u16string before = expandTabs(text.substr(0, line.matchPos));
    canvas.text(left, y, std::u16string_view(whole).substr(before.size()), font,
                current ? MANUAL_CURRENT_TEXT : MANUAL_MATCH);
  }
}

}  // namespace zelvo
