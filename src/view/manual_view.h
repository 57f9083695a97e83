// The manual window's decisions, apart from the system: the numbered lines
// of Readme.txt, the incremental search that shows only matching lines, the
// history of search terms, the column unit that sizes the text, and what
// one paint of the text view draws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "view/canvas.h"

namespace zelvo {

constexpr int MANUAL_LINE_LIMIT = 259;  // longer lines are split, as reading does
constexpr int SEARCH_TEXT_LIMIT = 127;
constexpr int MANUAL_COLUMNS = 88;      // the view is 88 column units wide
constexpr int MANUAL_EDIT_HEIGHT = 24;  // the search row above the text view
constexpr int MANUAL_MIN_WIDTH = 209;
constexpr int MANUAL_MIN_HEIGHT = 340;
constexpr int MANUAL_MAX_WIDTH = 1920;

constexpr Colour MANUAL_TEXT = rgb(0, 0, 0);
constexpr Colour MANUAL_NUMBER = rgb(0, 0, 192);
constexpr Colour MANUAL_MATCH = rgb(255, 0, 0);
constexpr Colour MANUAL_MATCH_BACK = rgb(255, 245, 245);
constexpr Colour MANUAL_CURRENT_TEXT = rgb(255, 255, 255);
constexpr Colour MANUAL_BACKGROUND = rgb(255, 255, 255);
// The hover band: white inverted through the brush colour (31, 26, 10) in
// normal mode, (31, 10, 26) while searching.
constexpr Colour MANUAL_HOVER = rgb(255 - 31, 255 - 26, 255 - 10);
constexpr Colour MANUAL_HOVER_SEARCH = rgb(255 - 31, 255 - 10, 255 - 26);
constexpr Colour MANUAL_DRAG = rgb(255, 255, 128);

// A text file with a byte-order mark (UTF-8, UTF-16 either order) as text;
// false without a mark (the file is then in the ANSI code page).
bool decodeMarkedText(std::string_view bytes, std::u16string& text);

// The file's text (byte-order mark already gone) as shown: each line
// "%6d\t%s", its number right-aligned in six places. A trailing line feed
// ends the last line; a carriage return before a line feed is dropped.
std::vector<std::u16string> manualLines(std::u16string_view fileText);

// Search folding: full-width ASCII to ASCII, curly quotes to straight ones,
// the full-width hyphen and yen sign to '-' and '\', and, unless case
// matters, a..z to A..Z.
char16_t foldSearchChar(char16_t c, bool caseSensitive);
std::u16string foldSearchText(std::u16string_view text, bool caseSensitive);
// A history term's shown form: tabs as spaces, outer blanks (space, U+3000,
// tab, line feed, carriage return) gone, runs of spaces and U+3000 as one space.
std::u16string normaliseTerm(std::u16string_view term);
// Tabs expanded to stops every 8 columns (ASCII and half-width characters
// one column, others two), as the fixed-pitch font lays the line out.
std::u16string expandTabs(std::u16string_view text);

struct ManualLine {
  std::u16string text;
  int match = 0;     // 0 not matched, k the k-th matching line, -1 hidden
  int matchPos = 0;  // where the search text starts in `text`
};

class ManualView {
 public:
  void setLines(std::vector<std::u16string> lines);
  int lineCount() const { return static_cast<int>(lines_.size()); }
  const ManualLine& line(int index) const { return lines_[index]; }

  bool searching() const { return searching_; }
  const std::u16string& searchText() const { return searchText_; }
  bool caseSensitive() const { return caseSensitive_; }
  int matchCount() const { return static_cast<int>(matches_.size()); }
  // The line indexes of the matches, in order.
  const std::vector<int>& matches() const { return matches_; }
  int currentMatch() const { return current_; }
  // Lines compared by the last search: a search that extends the previous
  // text looks only at the previous matches.
  int lastScanCount() const { return scanned_; }

  // The search edit's text changed. An empty text leaves search mode and
  // returns to the line that was on top before the search.
  void search(std::u16string_view text);
  // Repeats the search with the other case rule.
  void setCaseSensitive(bool on);

  // The first shown line: a line index; while searching, a matching line.
  int topLine() const { return top_; }
  // Opening: the kept line, limited to the lines there are.
  void showLine(int line);
  // What to keep when the window closes: while searching, the line the
  // search will return to.
  int keptTopLine() const { return searching_ ? remembered_ : top_; }
  // The line indexes drawn from the top, at most `rows`.
  std::vector<int> shownLines(int rows) const;

  // Scroll positions: line numbers, or match ordinals while searching.
  int scrollPosition() const;
  int scrollMaximum(int rows) const;
  // Moves by `delta` rows within the first and last possible top line;
  // returns the rows actually moved.
  int scrollBy(int delta, int rows);
  int scrollTo(int position, int rows);

  // Escape: no current-match mark.
  void clearCurrentMark() { current_ = -1; }
  // Leaves search mode showing the full text around `line`, about a sixth
  // of the view from the top.
  void leaveSearchAt(int line, int rows);

 private:
  void scan(bool amongMatches);
  int positionOf(int line) const;

  std::vector<ManualLine> lines_;
  std::u16string searchText_;
  bool searching_ = false;
  bool caseSensitive_ = false;
  int top_ = 0;
  int remembered_ = 0;
  std::vector<int> matches_;
  int current_ = -1;
  int scanned_ = 0;
};

// Search terms, oldest first; one is current.
class SearchHistory {
 public:
  // The term becomes current; an equal term at or next to the current one
  // is reused instead of added again.
  void add(std::u16string_view term);
  bool empty() const { return terms_.empty(); }
  bool hasOlder() const { return current_ > 0; }
  bool hasNewer() const { return current_ >= 0 && current_ + 1 < static_cast<int>(terms_.size()); }
  bool older();
  bool newer();
  void choose(int index);
  int currentIndex() const { return current_; }
  int size() const { return static_cast<int>(terms_.size()); }
  const std::u16string& term(int index) const { return terms_[index].text; }
  const std::u16string& current() const;
  // The menu's texts: each term's normalised form when it differs.
  std::vector<std::u16string> menuTexts() const;

 private:
  struct Term {
    std::u16string text;
    std::u16string normalised;  // empty when equal to the text
  };
  std::vector<Term> terms_;
  int current_ = -1;
};

// The column unit b and what follows from it for one client width.
struct ViewerMetrics {
  int unit = 1;         // b
  int fontHeight = 2;   // 2b
  int lineHeight = 2;   // b (s + 1) / 2 + 2b
  int topOffset = 0;    // b (s + 1) / 4
};

// b = (client width - scroll bar) / 88, where 5 and 6 count as 4 and 10 as 9.
int columnUnit(int clientWidth, int scrollBarWidth);
ViewerMetrics viewerMetrics(int clientWidth, int scrollBarWidth, int spacing);
// The client width a sizing gesture ends with: 88 b plus the scroll bar.
int snappedClientWidth(int clientWidth, int scrollBarWidth);
// Rows of text in a view this high (the text view, below the search row).
int visibleRows(const ViewerMetrics& metrics, int viewHeight);
// The text font: "BIZ UD明朝 Medium", or "BIZ UDゴシック" for the other choice.
Font viewerFont(int fontChoice, const ViewerMetrics& metrics);

// The row under a pointer's y, or -1 above the first row.
int rowAt(const ViewerMetrics& metrics, int y);

// A term marked by dragging over one shown line from x0 to x1 (either
// order): the characters whose cells the span covers.
struct DragMark {
  int line = -1;
  int from = 0;  // character range in the line's text
  int to = 0;
  int left = 0;  // pixel span of the range
  int right = 0;
};
DragMark markBetween(Canvas& canvas, const Font& font, const ManualLine& line, int lineIndex, int x0, int x1);

struct ManualPaintState {
  int hoverRow = -1;
  DragMark drag;
};

// One paint of the text view, `width` wide with `rows` rows.
void paintManualView(Canvas& canvas, const ManualView& view, const ViewerMetrics& metrics, const Font& font,
                     int width, int rows, const ManualPaintState& state);

}  // namespace zelvo
