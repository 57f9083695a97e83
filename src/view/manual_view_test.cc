/*
 * Tests for the manual view's pure parts. They cover line numbering and splitting, decoding of
 * marked files, search folding, incremental narrowing and its restore, scrolling through matches,
 * the search history, the column-unit metrics, tab expansion, and painting and drag marking. The
 * painting and drag tests go through a RecordingCanvas, and their pixel expectations rely on its
 * measuring 8 px per ASCII cell at the font height 16 that a unit of 8 gives.
 */
#include "view/manual_view.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

// The view is built the same way the file's text reaches it in use: through manualLines and then
// setLines.
ManualView viewOf(std::u16string_view text) {
  ManualView view;
  view.setLines(manualLines(text));
  return view;
}

// The carriage return before each line feed disappears, and the final line feed adds no empty
// fourth line. The full-width letter passes through unchanged.
TEST(ManualLines, NumberedInSixPlacesWithATab) {
  const auto lines = manualLines(u"abc\r\n\r\nＺelvo\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], u"     1\tabc");
  EXPECT_EQ(lines[1], u"     2\t");
  EXPECT_EQ(lines[2], u"     3\tＺelvo");
  EXPECT_EQ(manualLines(u"").size(), 0u);
  EXPECT_EQ(manualLines(u"last line without a line feed").size(), 1u);
}

// One case for each accepted mark: UTF-8, little-endian UTF-16 and big-endian UTF-16. The
// little-endian case also shows that a line feed decoded from the bytes is kept. Text without a
// mark is rejected.
TEST(ManualLines, ReadsEveryMarkedEncoding) {
  std::u16string text;
  EXPECT_TRUE(decodeMarkedText("\xEF\xBB\xBF\xE6\x9B\xB2 a", text));
  EXPECT_EQ(text, u"曲 a");
  EXPECT_TRUE(decodeMarkedText(std::string("\xFF\xFE\xF2\x66\x0A\x00", 6), text));
  EXPECT_EQ(text, u"曲\n");
  EXPECT_TRUE(decodeMarkedText(std::string("\xFE\xFF\x66\xF2", 4), text));
  EXPECT_EQ(text, u"曲");
  EXPECT_FALSE(decodeMarkedText("plain", text));
}

// A 269-character line splits into 259 characters plus the seven-character head, then a second
// numbered line with the remaining 10. The line after it is therefore numbered 3.
TEST(ManualLines, LongLinesAreSplitAtTheReadingLimit) {
  const std::u16string longLine(MANUAL_LINE_LIMIT + 10, u'x');
  const auto lines = manualLines(longLine + u"\nnext");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 7u + MANUAL_LINE_LIMIT);
  EXPECT_EQ(lines[1], u"     2\txxxxxxxxxx");
  EXPECT_EQ(lines[2], u"     3\tnext");
}

// The full-width tilde lies just past the folded block and is expected back unchanged. The
// Hiragana letter shows that characters outside the table are untouched.
TEST(ManualSearch, FoldingTable) {
  struct Case {
    char16_t in;
    bool caseSensitive;
    char16_t out;
  } cases[] = {
      {u'Ａ', false, u'A'}, {u'ａ', false, u'A'}, {u'ａ', true, u'a'},   {u'a', false, u'A'},
      {u'a', true, u'a'},   {u'０', false, u'0'}, {u'！', false, u'!'},  {u'｝', false, u'}'},
      {u'～', false, u'～'}, {u'‘', false, u'\''}, {u'’', true, u'\''}, {u'“', false, u'"'},
      {u'”', false, u'"'},  {u'－', false, u'-'}, {u'￥', false, u'\\'}, {u'あ', false, u'あ'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(foldSearchChar(c.in, c.caseSensitive), c.out) << static_cast<int>(c.in) << " " << c.caseSensitive;
}

TEST(ManualSearch, FullWidthCapitalsFindAsciiInAnyCaseUnlessCaseMatters) {
  ManualView view = viewOf(u"the abc song\nABC here\nAbc mixed\nno match\n");
  view.search(u"ＡＢＣ");
  EXPECT_EQ(view.matches(), (std::vector<int>{0, 1, 2}));
  view.setCaseSensitive(true);
  EXPECT_EQ(view.matches(), (std::vector<int>{1}));
  EXPECT_EQ(view.line(1).matchPos, 7);  // after "     2\t"
  EXPECT_EQ(view.line(0).match, -1);
  EXPECT_EQ(view.line(1).match, 1);
  view.setCaseSensitive(false);
  EXPECT_EQ(view.matchCount(), 3);
}

TEST(ManualSearch, TypingNarrowsWithoutRescanningAndDeletingReturnsToTheTopLine) {
  std::u16string text;
  for (int i = 0; i < 100; ++i) text += (i % 10 == 3 ? u"tempo %120 line\n" : i % 10 == 7 ? u"temper\n" : u"other\n");
  ManualView view = viewOf(text);
  view.showLine(42);
  view.search(u"t");
  EXPECT_EQ(view.lastScanCount(), 100);
  view.search(u"tem");
  EXPECT_EQ(view.lastScanCount(), 100);  // "t" matched every line
  EXPECT_EQ(view.matchCount(), 20);
  view.search(u"temp");
  EXPECT_EQ(view.lastScanCount(), 20);
  view.search(u"tempo");
  EXPECT_EQ(view.lastScanCount(), 20);
  EXPECT_EQ(view.matchCount(), 10);
  EXPECT_EQ(view.topLine(), 3);
  EXPECT_EQ(view.currentMatch(), 3);
  // Backspace is no extension: all lines again.
  view.search(u"temp");
  EXPECT_EQ(view.lastScanCount(), 100);
  EXPECT_EQ(view.matchCount(), 20);
  EXPECT_EQ(view.keptTopLine(), 42);
  view.search(u"");
  EXPECT_FALSE(view.searching());
  EXPECT_EQ(view.topLine(), 42);
  EXPECT_EQ(view.line(3).match, 0);
}

TEST(ManualSearch, OnlyMatchingLinesAreShownAndScrolledThrough) {
  std::u16string text;
  for (int i = 0; i < 50; ++i) text += i % 5 == 0 ? u"key\n" : u"x\n";
  ManualView view = viewOf(text);
  view.search(u"KEY");
  EXPECT_EQ(view.shownLines(3), (std::vector<int>{0, 5, 10}));
  EXPECT_EQ(view.scrollMaximum(3), 7);
  EXPECT_EQ(view.scrollBy(100, 3), 7);
  EXPECT_EQ(view.topLine(), 35);
  EXPECT_EQ(view.shownLines(5), (std::vector<int>{35, 40, 45}));
  EXPECT_EQ(view.scrollBy(-2, 3), -2);
  EXPECT_EQ(view.scrollPosition(), 5);
  view.search(u"nothing like it");
  EXPECT_TRUE(view.shownLines(5).empty());
  EXPECT_EQ(view.scrollBy(3, 5), 0);
}

// Ten lines and 4 rows allow tops 0 through 6. showLine clamps to the last line, 9, not to the
// last full page.
TEST(ManualSearch, ScrollingWithoutSearchStaysWithinTheLines) {
  ManualView view = viewOf(u"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
  EXPECT_EQ(view.scrollBy(-1, 4), 0);
  EXPECT_EQ(view.scrollBy(50, 4), 6);
  EXPECT_EQ(view.shownLines(4), (std::vector<int>{6, 7, 8, 9}));
  view.showLine(99);
  EXPECT_EQ(view.topLine(), 9);
  view.showLine(-3);
  EXPECT_EQ(view.topLine(), 0);
}

TEST(ManualSearch, LeavingSearchAtAMatchShowsItASixthDown) {
  std::u16string text;
  for (int i = 0; i < 200; ++i) text += i == 120 ? u"here\n" : u"x\n";
  ManualView view = viewOf(text);
  view.search(u"here");
  view.leaveSearchAt(120, 30);
  EXPECT_FALSE(view.searching());
  EXPECT_EQ(view.topLine(), 115);
  EXPECT_TRUE(view.searchText().empty());
}

// Adding "two" twice keeps two terms, because the current term is reused. After stepping back to
// "one", "two" is its newer neighbour and is reused again. "three" is inserted at index 1, pushing
// "two" to 2. From there only one newer step is possible, so the chained newer() calls end false.
TEST(SearchHistory, AddsReusesNeighboursAndSteps) {
  SearchHistory h;
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(h.current(), u"");
  h.add(u"one");
  h.add(u"two");
  h.add(u"two");  // the current term again
  EXPECT_EQ(h.size(), 2);
  EXPECT_TRUE(h.hasOlder());
  EXPECT_FALSE(h.hasNewer());
  EXPECT_TRUE(h.older());
  EXPECT_EQ(h.current(), u"one");
  h.add(u"two");  // the newer neighbour is reused
  EXPECT_EQ(h.size(), 2);
  EXPECT_EQ(h.current(), u"two");
  h.older();
  h.add(u"three");  // goes right after the current term
  EXPECT_EQ(h.term(1), u"three");
  EXPECT_EQ(h.currentIndex(), 1);
  EXPECT_FALSE(h.newer() && h.newer());
  h.choose(0);
  EXPECT_EQ(h.current(), u"one");
}

// The first term's normalised form differs from its text and is shown instead. "plain" normalises
// to itself, so its own text is shown.
TEST(SearchHistory, MenuShowsTheNormalisedForm) {
  SearchHistory h;
  h.add(u" \ta\t\tb\u3000\u3000c \r\n");
  h.add(u"plain");
  EXPECT_EQ(h.menuTexts(), (std::vector<std::u16string>{u"a b c", u"plain"}));
  EXPECT_EQ(normaliseTerm(u"\u3000x \u3000 y\u3000"), u"x y");
}

// With a 17 px bar, units 5 and 6 drop to 4 and 10 drops to 9; 7 and 11 stay. A width too small
// for one unit gives 1, and each width snaps to 88 units plus the bar.
TEST(ViewerMetrics, ColumnUnitAndSnapping) {
  const int bar = 17;
  struct Case {
    int clientWidth;
    int unit;
  } cases[] = {{bar + 88 * 8, 8}, {bar + 88 * 8 + 87, 8}, {bar + 88 * 5, 4},  {bar + 88 * 6 + 40, 4},
               {bar + 88 * 7, 7}, {bar + 88 * 10, 9},     {bar + 88 * 11, 11}, {100, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(columnUnit(c.clientWidth, bar), c.unit) << c.clientWidth;
    EXPECT_EQ(snappedClientWidth(c.clientWidth, bar), 88 * c.unit + bar) << c.clientWidth;
  }
  // A width that gives b = 10 ends the gesture with b = 9.
  EXPECT_EQ(snappedClientWidth(bar + 88 * 10 + 3, bar), bar + 88 * 9);
}

// With b = 8, the height is 8 * (s + 1) / 2 + 16 and the offset is 8 * (s + 1) / 4 for s from 0 to
// 2. For s = 0, the 20 px line in 400 px gives 19 rows after the spare row.
TEST(ViewerMetrics, LineHeightFollowsTheSpacingMode) {
  const int width = 17 + 88 * 8;
  const int heights[] = {8 / 2 + 16, 8 + 16, 8 * 3 / 2 + 16};
  const int offsets[] = {2, 4, 6};
  for (int s = 0; s < 3; ++s) {
    const ViewerMetrics m = viewerMetrics(width, 17, s);
    EXPECT_EQ(m.fontHeight, 16);
    EXPECT_EQ(m.lineHeight, heights[s]);
    EXPECT_EQ(m.topOffset, offsets[s]);
  }
  EXPECT_EQ(visibleRows(viewerMetrics(width, 17, 0), 400), 400 / 20 - 1);
  EXPECT_EQ(viewerFont(0, viewerMetrics(width, 17, 0)).face, u"BIZ UD明朝 Medium");
  EXPECT_EQ(viewerFont(1, viewerMetrics(width, 17, 0)).face, u"BIZ UDゴシック");
}

// The six-character number head reaches the stop at 8 with two spaces. Two wide characters fill
// four columns, so four spaces follow them. A tab exactly at column 8 still moves a full stop, to
// 16.
TEST(ManualText, TabsExpandToEightColumns) {
  EXPECT_EQ(expandTabs(u"     1\tx"), u"     1  x");
  EXPECT_EQ(expandTabs(u"\ta"), u"        a");
  EXPECT_EQ(expandTabs(u"あい\tx"), u"あい    x");  // two columns each
  EXPECT_EQ(expandTabs(u"12345678\tx"), u"12345678        x");
}

TEST(ManualPaint, SearchDrawsOnlyMatchesWithTheCurrentOneMarked) {
  ManualView view = viewOf(u"alpha\nbeta\nalphabet\n");
  const ViewerMetrics m = viewerMetrics(17 + 88 * 8, 17, 0);
  const Font font = viewerFont(0, m);
  RecordingCanvas canvas;
  paintManualView(canvas, view, m, font, 720, 10, {});
  EXPECT_NE(canvas.findText(u"     2  beta"), nullptr);
  EXPECT_NE(canvas.findText(u"     2"), nullptr);
  view.search(u"ALPHA");
  canvas.clear();
  paintManualView(canvas, view, m, font, 720, 10, {});
  EXPECT_EQ(canvas.findText(u"     2  beta"), nullptr);
  const CanvasOp* first = canvas.findText(u"     1  alpha");
  const CanvasOp* third = canvas.findText(u"     3  alphabet");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->rect.top, first->rect.top + m.lineHeight);  // hidden lines leave no gap
  int current = 0, others = 0;
  for (const CanvasOp* op : canvas.ofKind(CanvasOp::TEXT)) {
    if (op->text != u"alpha") continue;
    EXPECT_EQ(op->rect.left, 8 * 8);  // after the number and its tab, 8 px per ASCII cell
    (op->colour == MANUAL_CURRENT_TEXT ? current : others)++;
  }
  EXPECT_EQ(current, 1);
  EXPECT_EQ(others, 1);
}

// The drag runs from inside the '%' cell (115 px) back to inside the 't' cell (65 px), and the
// reversed order does not matter. The text's characters 7 to 13 are marked, from edge 64 to edge
// 120.
TEST(ManualPaint, DraggingMarksWholeCharacters) {
  ManualView view = viewOf(u"tempo %120\n");
  const ViewerMetrics m = viewerMetrics(17 + 88 * 8, 17, 0);
  RecordingCanvas canvas;
  // 8 px per ASCII character; the text starts at column 8.
  const DragMark mark = markBetween(canvas, viewerFont(0, m), view.line(0), 0, 8 * 14 + 3, 8 * 8 + 1);
  EXPECT_EQ(view.line(0).text.substr(mark.from, mark.to - mark.from), u"tempo %");
  EXPECT_EQ(mark.left, 64);
  EXPECT_EQ(mark.right, 8 * 15);
}

}  // namespace
}  // namespace zelvo
