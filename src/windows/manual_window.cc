// The manual window (class CN_docs) and its text view (CN_view). What is
// shown, searched and kept is decided by ManualView; this file creates the
// controls, routes messages and paints through the canvas.
#include "windows/manual_window.h"
#include "windows/tool_windows.h"

#include <windowsx.h>
#include <winnls32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../resources/resource_ids.h"
#include "base/text.h"
#include "platform/platform.h"
#include "windows/app.h"
#include "view/manual_view.h"
#include "windows/gdi_canvas.h"
#include "windows/ui_text.h"
#include "source/score_reader.h"

namespace zelvo {

namespace {

// Command identifiers that onCommand splits on LOWORD(wParam): the three history buttons and the
// case button act on any notification, while the edit's identifier only starts a search on
// EN_CHANGE.
constexpr int ID_CASE = 300;
constexpr int ID_OLDER = 301;
constexpr int ID_NEWER = 302;
constexpr int ID_TERMS = 303;
constexpr int ID_EDIT = 400;
// Side in pixels of the three square buttons at the right edge. With a client width of 700 they
// sit at x 628, 652 and 676. The edit then runs from x 24 with width 700 - 96 = 604, which is 24
// for the case button plus 72 for the three buttons.
constexpr int BUTTON = 24;
constexpr int DRAG_MOVES = 5;  // pointer moves before a press becomes a drag
// TrackPopupMenu with TPM_RETURNCMD returns 0 when nothing is chosen, so history entry i gets
// command i + 1 and is mapped back by subtracting this base.
constexpr int TERM_MENU_BASE = 1;

// All per-window state, created in openManualWindow and deleted in destroyed. Both window
// procedures treat a null pointer as a closed window.
struct ManualState {
  HWND window = nullptr;
  HWND view = nullptr;
  HWND edit = nullptr;
  HWND caseButton = nullptr;
  HWND older = nullptr;
  HWND newer = nullptr;
  HWND terms = nullptr;
  HFONT editFont = nullptr;
  HFONT caseFont = nullptr;
  // The edit's own procedure, saved when the edit is subclassed; editProc passes every message it
  // does not consume on to it.
  WNDPROC editProc = nullptr;
  ManualView text;
  SearchHistory history;
  ManualPaintState paint;
  bool tracking = false;   // the pointer's leaving is being watched
  bool pressed = false;    // a left press on a line, maybe a drag
  // Counts pointer moves since the left press. pressX and pressLine hold the press point's x and
  // the line under it, or -1 when the press hit no shown line, which rules out a drag.
  int moves = 0;
  int pressX = 0;
  int pressLine = -1;
  bool quietEdit = false;  // the edit's text is being set without a search
};

// Non-null exactly while the window exists; manualWindow and openManualWindow test it for that.
ManualState* state = nullptr;

// char16_t and wchar_t are both 16-bit UTF-16 units on Windows, so the string is passed to the
// wide API without conversion.
const wchar_t* w(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// Reads the manual named for the reporter's language from the program's folder. The bytes are
// tried as marked text first, then as unmarked UTF-8, and last through the ANSI decoder. An
// unreadable file gives an empty text.
std::u16string readManual() {
  std::vector<uint8_t> bytes;
  const std::u16string path =
      folderOf(app().programPath, windowsPathRules()) + std::u16string(manualFileName(app().reporter.language));
  if (!readWholeFile(hostPlatform(), path, &bytes)) return {};
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::u16string text;
  if (decodeMarkedText(raw, text)) return text;
  // The English manual is UTF-8 without a mark.
  if (looksLikeUnmarkedUtf8(raw, true)) return fromUtf8(raw);
  hostPlatform().ansiDecoder()->decode(raw, true, text);
  return text;
}

int scrollBarWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

// Row and column sizes come from the window's client width, the scroll bar width and the
// viewerSize setting, so they change when the window is resized or the size is cycled.
ViewerMetrics metrics() {
  RECT client{};
  GetClientRect(state->window, &client);
  return viewerMetrics(client.right, scrollBarWidth(), app().settings.viewerSize);
}

int rows() {
  RECT view{};
  GetClientRect(state->view, &view);
  return visibleRows(metrics(), view.bottom);
}

void updateScrollBar() {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  // While searching, the scroll range covers only the matching lines. For example, 12 matches give
  // nMax 11 with nPage set to the visible rows. SIF_DISABLENOSCROLL leaves the bar shown but
  // disabled when everything fits.
  const int count = state->text.searching() ? state->text.matchCount() : state->text.lineCount();
  info.nMin = 0;
  // Keeps the range at 0..0 for an empty manual or zero matches instead of a negative maximum.
  info.nMax = std::max(0, count - 1);
  info.nPage = static_cast<UINT>(rows());
  info.nPos = state->text.scrollPosition();
  SetScrollInfo(state->view, SB_VERT, &info, TRUE);
}

void updateButtons() {
  EnableWindow(state->older, state->history.hasOlder());
  EnableWindow(state->newer, state->history.hasNewer());
  EnableWindow(state->terms, !state->history.empty());
}

void refreshView() {
  updateScrollBar();
  InvalidateRect(state->view, nullptr, FALSE);
}

void scrollRows(int delta) {
  // Only a nonzero result from scrollBy, meaning the position moved, updates the bar and repaints.
  if (state->text.scrollBy(delta, rows()) != 0) refreshView();
}

// The edit's text as the search text (the edit's change notification).
void searchFromEdit() {
  if (state->quietEdit) return;
  // A drag mark points into the previous listing's rows, so it is dropped before the shown lines
  // change.
  state->paint.drag = DragMark{};
  state->text.search(windowText(state->edit));
  refreshView();
}

// SetWindowTextW on the edit sends EN_CHANGE before it returns. With search false, quietEdit makes
// searchFromEdit ignore that notification. The flag is cleared right after, and the caret is put
// at the end of the text.
void setEditText(const std::u16string& text, bool search) {
  state->quietEdit = !search;
  SetWindowTextW(state->edit, w(text.c_str()));
  state->quietEdit = false;
  SendMessageW(state->edit, EM_SETSEL, text.size(), text.size());
}

void setCaption(const std::u16string& text) { SetWindowTextW(state->window, w(text.c_str())); }

// Puts the pointer on the middle of a row of the view.
void pointAtRow(int row) {
  const ViewerMetrics m = metrics();
  // The point is a quarter of the text width in from the left and half a line below the row's top,
  // so it falls on that row's text.
  POINT at{MANUAL_COLUMNS * m.unit / 4, m.topOffset + row * m.lineHeight + m.lineHeight / 2};
  ClientToScreen(state->view, &at);
  SetCursorPos(at.x, at.y);
}

int lineAtRow(int row) {
  // Maps a view row to a manual line index through the lines currently shown. Rows past the end,
  // or negative rows, give -1.
  const std::vector<int> shown = state->text.shownLines(rows());
  return row >= 0 && row < static_cast<int>(shown.size()) ? shown[row] : -1;
}

void layout(int width, int height) {
  MoveWindow(state->caseButton, 1, 1, 22, 21, TRUE);
  MoveWindow(state->edit, 24, 0, std::max(0, width - 96), MANUAL_EDIT_HEIGHT, TRUE);
  MoveWindow(state->older, width - 3 * BUTTON, 0, BUTTON, BUTTON, TRUE);
  MoveWindow(state->newer, width - 2 * BUTTON, 0, BUTTON, BUTTON, TRUE);
  MoveWindow(state->terms, width - BUTTON, 0, BUTTON, BUTTON, TRUE);
  // The view fills everything below the edit. The max keeps the height from going negative when
  // the window is shorter than the edit.
  MoveWindow(state->view, 0, MANUAL_EDIT_HEIGHT, width, std::max(0, height - MANUAL_EDIT_HEIGHT), TRUE);
  refreshView();
}

// A sizing gesture ends with a client width of 88 column units plus the
// scroll bar.
void snapWidth() {
  RECT client{}, frame{};
  GetClientRect(state->window, &client);
  // If the width is already snapped nothing is done. Otherwise the frame width changes by the same
  // amount as the client width; a client 20 pixels short of the snapped width grows the frame by
  // 20 while its height and position are kept.
  const int snapped = snappedClientWidth(client.right, scrollBarWidth());
  if (snapped == client.right) return;
  GetWindowRect(state->window, &frame);
  SetWindowPos(state->window, nullptr, 0, 0, frame.right - frame.left + snapped - client.right,
               frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void toggleCase() {
  Settings& s = app().settings;
  // BS_AUTOCHECKBOX has already flipped the check before WM_COMMAND arrives, so the new setting is
  // read from the button. The face shows a filled or an empty square to match.
  s.caseSensitiveSearch = SendMessageW(state->caseButton, BM_GETCHECK, 0, 0) == BST_CHECKED;
  SetWindowTextW(state->caseButton, s.caseSensitiveSearch ? L"■" : L"□");
  state->text.setCaseSensitive(s.caseSensitiveSearch);
  refreshView();
}

void stepHistory(bool older) {
  SearchHistory& h = state->history;
  // The first press only restores the current entry when the edit shows something else. Further
  // presses step through the history, and the new entry is put in the edit with a search.
  if (windowText(state->edit) == h.current()) older ? h.older() : h.newer();
  setEditText(h.current(), true);
  updateButtons();
}

void termMenu() {
  HMENU menu = CreatePopupMenu();
  const std::vector<std::u16string> texts = state->history.menuTexts();
  for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
    // Each entry gets command TERM_MENU_BASE + i, and the current one carries the radio mark.
    AppendMenuW(menu, MF_STRING, TERM_MENU_BASE + i, w(menuItemText(texts[i]).c_str()));
    if (i == state->history.currentIndex())
      CheckMenuRadioItem(menu, TERM_MENU_BASE + i, TERM_MENU_BASE + i, TERM_MENU_BASE + i, MF_BYCOMMAND);
  }
  RECT view{};
  GetWindowRect(state->view, &view);
  // The menu opens right-aligned at the view's top-right corner. TPM_RETURNCMD makes the choice
  // the return value rather than a WM_COMMAND.
  const int chosen = TrackPopupMenu(menu, TPM_RIGHTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_RIGHTBUTTON,
                                    view.right, view.top, 0, state->window, nullptr);
  DestroyMenu(menu);
  // 0 means the menu was dismissed without a choice.
  if (chosen < TERM_MENU_BASE) return;
  state->history.choose(chosen - TERM_MENU_BASE);
  setEditText(state->history.current(), true);
  updateButtons();
}

// Escape: no current-match mark, the caption without the taken term.
void escape() {
  state->text.clearCurrentMark();
  const std::u16string caption = windowText(state->window);
  // Keeps the caption up to its first space, which drops the line-and-term part that
  // takeDraggedTerm appends.
  setCaption(caption.substr(0, caption.find(u' ')));
  InvalidateRect(state->view, nullptr, FALSE);
}

// The mark is cleared first so nothing stays highlighted. A mark with a negative line means no
// drag took place.
void takeDraggedTerm() {
  const DragMark mark = state->paint.drag;
  state->paint.drag = DragMark{};
  if (mark.line < 0) return;
  const ManualLine& line = state->text.line(mark.line);
  // The dragged span runs from mark.from to mark.to within the line. It is cut to
  // SEARCH_TEXT_LIMIT, the same limit the edit enforces.
  const std::u16string term = line.text.substr(mark.from, mark.to - mark.from).substr(0, SEARCH_TEXT_LIMIT);
  state->history.add(term);
  updateButtons();
  setEditText(term, true);
  // The caption shows the 1-based line number. A term dragged on line index 41 reads "42: term"
  // inside the brackets after the plain caption.
  setCaption(uiText(IDS_MANUAL_CAPTION) + u"  【 " + decimal(mark.line + 1) + u": " + term + u" 】");
}

void doubleClick(int row) {
  ManualView& text = state->text;
  // Outside a search, a double click recalls the current history entry into the edit, which runs
  // the search, and the pointer moves to the first match when there is one. An empty history does
  // nothing.
  if (!text.searching()) {
    if (state->history.empty()) return;
    setEditText(state->history.current(), true);
    if (text.matchCount() > 0) pointAtRow(0);
    return;
  }
  const int line = lineAtRow(row);
  if (line < 0) return;
  // Inside a search, the search text is kept in the history and the full text reopens at the
  // double-clicked line. The edit is emptied quietly so no new search runs, and the pointer
  // follows the line to its new row, found as line minus top line.
  state->history.add(text.searchText());
  updateButtons();
  const int r = rows();
  text.leaveSearchAt(line, r);
  setEditText(u"", false);
  refreshView();
  pointAtRow(line - text.topLine());
}

void trackLeave(HWND view) {
  // TrackMouseEvent is requested once per entry into the view. WM_MOUSELEAVE resets the flag so
  // the next move asks again, and clears the hover row.
  if (state->tracking) return;
  TRACKMOUSEEVENT track{};
  track.cbSize = sizeof track;
  track.dwFlags = TME_LEAVE;
  track.hwndTrack = view;
  state->tracking = TrackMouseEvent(&track) != FALSE;
}

void paintView(HWND view) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(view, &ps);
  RECT client{};
  GetClientRect(view, &client);
  {
    GdiCanvas canvas(dc, app().instance);
    const ViewerMetrics m = metrics();
    paintManualView(canvas, state->text, m, viewerFont(app().settings.viewerFontChoice, m), client.right, rows(),
                    state->paint);
  }
  EndPaint(view, &ps);
}

LRESULT onViewScroll(WPARAM wParam) {
  // A page is the visible rows less two, at least 1. With 30 rows a page scrolls 28, leaving two
  // rows of overlap.
  const int page = std::max(1, rows() - 2);
  switch (LOWORD(wParam)) {
    case SB_LINEUP: scrollRows(-1); break;
    case SB_LINEDOWN: scrollRows(1); break;
    case SB_PAGEUP: scrollRows(-page); break;
    case SB_PAGEDOWN: scrollRows(page); break;
    case SB_TOP: state->text.scrollTo(0, rows()); refreshView(); break;
    case SB_BOTTOM: state->text.scrollTo(state->text.scrollMaximum(rows()), rows()); refreshView(); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      // The thumb position is read as nTrackPos, a full int, rather than from the 16-bit high word
      // of wParam.
      info.fMask = SIF_TRACKPOS;
      GetScrollInfo(state->view, SB_VERT, &info);
      state->text.scrollTo(info.nTrackPos, rows());
      refreshView();
      break;
    }
  }
  return 0;
}

LRESULT onViewMouseMove(HWND view, LPARAM lParam) {
  trackLeave(view);
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  const ViewerMetrics m = metrics();
  const int row = rowAt(m, y);
  bool changed = row != state->paint.hoverRow;
  state->paint.hoverRow = row;
  // moves only counts while the button is held, thanks to the short-circuit. From the fifth move
  // on, with the press on a line, the mark spans pressX to the current x on the pressed line,
  // measured with the view's font.
  if (state->pressed && ++state->moves >= DRAG_MOVES && state->pressLine >= 0) {
    HDC dc = GetDC(view);
    {
      GdiCanvas canvas(dc, app().instance);
      state->paint.drag = markBetween(canvas, viewerFont(app().settings.viewerFontChoice, m),
                                      state->text.line(state->pressLine), state->pressLine, state->pressX, x);
    }
    ReleaseDC(view, dc);
    changed = true;
  }
  if (changed) InvalidateRect(view, nullptr, FALSE);
  return 0;
}

LRESULT CALLBACK viewProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that arrive before state exists or after destroyed has cleared it go to the default
  // procedure.
  if (!state) return DefWindowProcW(view, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: paintView(view); return 0;
    // Reports the background as erased, so nothing is cleared before WM_PAINT draws the view.
    case WM_ERASEBKGND: return 1;
    case WM_VSCROLL: return onViewScroll(wParam);
    case WM_MOUSEWHEEL: {
      // One notch is WHEEL_DELTA (120). A forward wheel gives a positive delta and scrolls up;
      // with Shift, two forward notches scroll 10 rows up. Partial deltas below one notch divide
      // to 0 and scroll nothing.
      const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
      const int step = (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) ? 5 : 1;
      scrollRows(-notches * step);
      return 0;
    }
    case WM_MOUSEMOVE: return onViewMouseMove(view, lParam);
    case WM_MOUSELEAVE:
      state->tracking = false;
      state->paint.hoverRow = -1;
      InvalidateRect(view, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
      // Capture keeps moves and the release coming to the view even when the pointer leaves it
      // during a drag.
      SetCapture(view);
      state->pressed = true;
      state->moves = 0;
      state->pressX = GET_X_LPARAM(lParam);
      state->pressLine = lineAtRow(rowAt(metrics(), GET_Y_LPARAM(lParam)));
      state->paint.drag = DragMark{};
      return 0;
    case WM_LBUTTONUP:
      if (state->pressed) {
        ReleaseCapture();
        state->pressed = false;
        // Fewer than DRAG_MOVES moves counts as a click and takes no term.
        if (state->moves >= DRAG_MOVES) takeDraggedTerm();
        state->paint.drag = DragMark{};
        InvalidateRect(view, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONDBLCLK: doubleClick(rowAt(metrics(), GET_Y_LPARAM(lParam))); return 0;
    case WM_RBUTTONUP:
      // Right click toggles the font choice between 0 and 1.
      app().settings.viewerFontChoice = app().settings.viewerFontChoice ? 0 : 1;
      InvalidateRect(view, nullptr, FALSE);
      return 0;
    case WM_MBUTTONUP:
      // Middle click cycles the size 0, 1, 2, 0. The scroll bar is updated because the number of
      // visible rows changes with it.
      app().settings.viewerSize = (app().settings.viewerSize + 1) % 3;
      refreshView();
      return 0;
    // The view never keeps the focus, so typed keys always reach the search edit.
    case WM_SETFOCUS: SetFocus(state->edit); return 0;
  }
  return DefWindowProcW(view, message, wParam, lParam);
}

// The search edit: Up and Down scroll the text, Tab is typed as a tab,
// Escape clears the current match.
LRESULT CALLBACK editProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_UP || wParam == VK_DOWN) {
        // The high bit of GetKeyState is set while Shift is down. With Shift, a key scrolls half
        // the visible rows, at least 1.
        const int step = (GetKeyState(VK_SHIFT) & 0x8000) ? std::max(1, rows() / 2) : 1;
        scrollRows(wParam == VK_UP ? -step : step);
        return 0;
      }
      if (wParam == VK_ESCAPE) {
        escape();
        return 0;
      }
      break;
    case WM_CHAR:
      if (wParam == u'\t') {
        SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"\t"));
        return 0;
      }
      // Escape was handled on key-down, so its character is swallowed here and never reaches the
      // edit.
      if (wParam == VK_ESCAPE) return 0;
      break;
    // Adds DLGC_WANTALLKEYS to the edit's own answer, so a dialog-style key loop does not take Tab
    // or Escape away from it.
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS | CallWindowProcW(state->editProc, edit, message, wParam, lParam);
  }
  return CallWindowProcW(state->editProc, edit, message, wParam, lParam);
}

HWND makeControl(const wchar_t* kind, const wchar_t* text, DWORD style, int id, HWND parent) {
  // Controls start at zero size; layout places them on each WM_SIZE. The control identifier
  // travels in the menu parameter.
  return CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), app().instance, nullptr);
}

void createControls(HWND window) {
  ManualState& s = *state;
  s.window = window;
  // Both fonts belong to this window and are deleted in destroyed.
  s.caseFont = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FIXED_PITCH, L"Courier New");
  s.editFont = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Meiryo UI");
  const bool caseMatters = app().settings.caseSensitiveSearch;
  s.caseButton = makeControl(L"BUTTON", caseMatters ? L"■" : L"□", BS_AUTOCHECKBOX | BS_PUSHLIKE, ID_CASE, window);
  SendMessageW(s.caseButton, BM_SETCHECK, caseMatters ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(s.caseButton, WM_SETFONT, reinterpret_cast<WPARAM>(s.caseFont), FALSE);
  s.edit = makeControl(L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL, ID_EDIT, window);
  SendMessageW(s.edit, WM_SETFONT, reinterpret_cast<WPARAM>(s.editFont), FALSE);
  SendMessageW(s.edit, EM_SETLIMITTEXT, SEARCH_TEXT_LIMIT, 0);
  // Subclasses the edit and keeps the previous procedure for editProc to forward to.
  s.editProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(s.edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&editProc)));
  s.older = makeControl(L"BUTTON", L"▲", BS_PUSHBUTTON, ID_OLDER, window);
  s.newer = makeControl(L"BUTTON", L"▼", BS_PUSHBUTTON, ID_NEWER, window);
  s.terms = makeControl(L"BUTTON", L"●", BS_PUSHBUTTON, ID_TERMS, window);
  s.view = CreateWindowExW(0, L"CN_view", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 0, 0, window, nullptr,
                           app().instance, nullptr);
  // Loads and splits the manual, applies the saved case setting and reopens at the top line kept
  // when the window last closed.
  s.text.setLines(manualLines(readManual()));
  s.text.setCaseSensitive(caseMatters);
  s.text.showLine(app().settings.viewerTopLine);
  updateButtons();
}

LRESULT onCommand(WPARAM wParam) {
  switch (LOWORD(wParam)) {
    case ID_EDIT:
      // Only EN_CHANGE starts a search; other edit notifications return without taking focus.
      if (HIWORD(wParam) == EN_CHANGE) searchFromEdit();
      return 0;
    case ID_CASE: toggleCase(); break;
    case ID_OLDER: stepHistory(true); break;
    case ID_NEWER: stepHistory(false); break;
    case ID_TERMS: termMenu(); break;
    default: return 0;
  }
  // A press on a button hands the keys back to the search.
  SetFocus(state->edit);
  return 0;
}

// Saves the placement and the top line to keep, unchecks the menu item and frees the fonts.
// Nulling state afterwards sends any later message to the default procedures.
void destroyed() {
  App& a = app();
  storePlacement(PLACE_TEXT, state->window);
  a.settings.viewerTopLine = state->text.keptTopLine();
  CheckMenuItem(a.menuBar, CMD_MANUAL, MF_BYCOMMAND | MF_UNCHECKED);
  DeleteObject(state->caseFont);
  DeleteObject(state->editFont);
  delete state;
  state = nullptr;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!state) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_SIZE: layout(LOWORD(lParam), HIWORD(lParam)); return 0;
    // break rather than return, so the default procedure still handles the position after
    // snapToWorkArea has adjusted it.
    case WM_WINDOWPOSCHANGING: snapToWorkArea(*reinterpret_cast<WINDOWPOS*>(lParam)); break;
    case WM_EXITSIZEMOVE: snapWidth(); return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      // Width is bounded both ways; only a minimum is set for the height.
      info->ptMinTrackSize = POINT{MANUAL_MIN_WIDTH, MANUAL_MIN_HEIGHT};
      info->ptMaxTrackSize.x = MANUAL_MAX_WIDTH;
      return 0;
    }
    case WM_COMMAND: return onCommand(wParam);
    case WM_ACTIVATE:
      // Search terms may be typed in Japanese: the input method is on only
      // while the manual has the activation.
      WINNLSEnableIME(app().mainWindow, LOWORD(wParam) != WA_INACTIVE);
      if (LOWORD(wParam) != WA_INACTIVE && state->edit) SetFocus(state->edit);
      return 0;
    case WM_SETFOCUS: SetFocus(state->edit); return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: destroyed(); return 0;
    // Private queries answer in the return value, read with SendMessage.
    case WM_MANUAL_TOP_LINE: return state->text.topLine();
    case WM_MANUAL_SHOWN_ROWS: return static_cast<LRESULT>(state->text.shownLines(rows()).size());
    case WM_MANUAL_MATCHES: return state->text.matchCount();
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Without a kept placement the window opens 88 columns of 8 pixels wide
// near the work area's top-left corner.
void defaultPlacement(HWND window) {
  WINDOWPLACEMENT& p = app().windowPlacements[PLACE_TEXT];
  RECT& r = p.rcNormalPosition;
  // Never kept, the settings leave a rectangle smaller than the window can be.
  if (p.length != 0 || (r.right - r.left >= MANUAL_MIN_WIDTH && r.bottom - r.top >= MANUAL_MIN_HEIGHT)) return;
  const RECT work = getWorkArea();
  // The client is MANUAL_COLUMNS columns of 8 pixels plus the scroll bar, 640 high, placed 40
  // pixels in from the work area's top-left. restorePlacement then applies it.
  const SIZE size = windowSizeForClient(window, MANUAL_COLUMNS * 8 + scrollBarWidth(), 640);
  r = RECT{work.left + 40, work.top + 40, work.left + 40 + size.cx, work.top + 40 + size.cy};
}

}  // namespace

// The open window, or null when none is open.
HWND manualWindow() { return state ? state->window : nullptr; }

namespace {
// Registers the window at static start-up under the letter 'H'; the constant exists only so the
// call runs.
const bool ROUTED = registerToolWindow({u'H', manualWindow, openManualWindow});
}  // namespace

void openManualWindow() {
  App& a = app();
  if (state) {
    ShowWindow(state->window, SW_SHOWNORMAL);
    SetForegroundWindow(state->window);
    return;
  }
  // state must exist before createControls and windowProc run. If creation fails, it is deleted
  // again so the window counts as closed.
  state = new ManualState;
  HWND window = CreateWindowExW(0, L"CN_docs", w(uiText(IDS_MANUAL_CAPTION).c_str()), WS_POPUPWINDOW | WS_DLGFRAME | WS_THICKFRAME,
                                CW_USEDEFAULT, CW_USEDEFAULT, 400, 400, a.mainWindow, nullptr, a.instance, nullptr);
  if (!window) {
    delete state;
    state = nullptr;
    return;
  }
  // The classes are registered at start-up with the default procedure;
  // the procedures come with the window.
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&windowProc));
  createControls(window);
  SetWindowLongPtrW(state->view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&viewProc));
  HMENU system = GetSystemMenu(window, FALSE);
  // Removes Restore, Maximize and Minimize from the system menu.
  for (UINT item : {SC_RESTORE, SC_MAXIMIZE, SC_MINIMIZE}) DeleteMenu(system, item, MF_BYCOMMAND);
  defaultPlacement(window);
  restorePlacement(PLACE_TEXT, window);
  ShowWindow(window, SW_SHOWNORMAL);
  // The restored or default width may be off the column grid, so it is snapped once after showing;
  // the controls are then laid out for the final client size.
  snapWidth();
  RECT client{};
  GetClientRect(window, &client);
  layout(client.right, client.bottom);
  CheckMenuItem(a.menuBar, CMD_MANUAL, MF_BYCOMMAND | MF_CHECKED);
  SetFocus(state->edit);
}

}  // namespace zelvo
