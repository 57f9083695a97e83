// The score monitor's Win32 side: the frame with the left panel and three
// buttons, and the drawing pane with its scroll bar. Everything it shows
// and every decision comes from ScoreMonitor (src/view); the handlers here
// turn messages into its calls and its requests into GDI.
#include "windows/score_monitor.h"
#include "windows/tool_windows.h"

#include <windowsx.h>

#include <algorithm>
#include <atomic>

#include "../../resources/resource_ids.h"
#include "windows/app.h"
#include "view/score_monitor_view.h"
#include "windows/gdi_canvas.h"
#include "windows/playback.h"
#include "windows/window_links.h"
#include "windows/ui_text.h"

namespace zelvo {

namespace {

// The button ids run in sequence from ID_PLAY: each button gets ID_PLAY + i, and onFrameCommand
// tests the range ID_PLAY..ID_AUTO.
constexpr int ID_PLAY = 500;
constexpr int ID_MOVE = 501;
constexpr int ID_AUTO = 502;
// The letter menu's commands are 1000..1006, one per character of LABEL_LETTERS.
constexpr int ID_FIRST_LETTER = 1000;
constexpr int LETTER_MENU = IDR_LABEL_LETTERS;
constexpr int BUTTON_WIDTH = 24;

// Sets both the height of the button row and the strip below the drawing area.
int scrollBarHeight() { return GetSystemMetrics(SM_CXHSCROLL); }

// ScoreMonitor's way back into the window: repaints, scrolling, the clipboard, the caption,
// playback and finger picks.
class WindowHost : public MonitorHost {
 public:
  void invalidate(MonitorRegion region) override;
  void scrolled(int from, int to) override;
  void copyToClipboard(std::u16string_view text) override { app().reportUi.copyToClipboard(text); }
  void setCaptionSuffix(std::u16string_view suffix) override;
  void playFromColumn(int x) override { zelvo::playFromColumn(x); }
  void fingerPicked(int member, int finger) override { selectFingerEntry(member, finger); }
};

struct MonitorWindow {
  HWND frame = nullptr;
  HWND pane = nullptr;
  HWND buttons[3] = {};
  HFONT buttonFont = nullptr;
  // The display entries built from the compiled song; ScoreMonitor reads them through its `list`
  // pointer.
  DisplayList list;
  ScoreMonitor monitor;
  WindowHost host;
  // The inverted stripe that follows a dragged bar line, or none.
  bool stripeShown = false;
  int stripeX = 0;
  // A button press hands the keyboard back to the frame.
  bool refocus = false;
  // Right press on the label strip: its menu opens on release.
  bool letterMenuPending = false;
};

// Allocated once and never freed. The monitor is wired to its host, the song and the list before
// its first use.
MonitorWindow& state() {
  static MonitorWindow* window = [] {
    auto* w = new MonitorWindow;  // lives to the end of the process, like the view state
    w->monitor.host = &w->host;
    w->monitor.song = &app().song;
    w->monitor.list = &w->list;
    return w;
  }();
  return *window;
}

MonitorView& view() { return state().monitor.view; }

RECT toRect(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// The high bit of GetKeyState is set while the key is down.
bool keyDown(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// Moving the pointer to where it already is makes the window under it get a fresh mouse move, so
// its cursor shape is chosen again.
void refreshPointer() {
  POINT p;
  if (GetPhysicalCursorPos(&p)) SetPhysicalCursorPos(p.x, p.y);
}

// Any shape other than the arrow indexes the program's cursor table, clamped to 0..10, so an id
// out of range takes the nearest end. A missing cursor falls back to the arrow.
void setCursorShape(int cursor) {
  HCURSOR shape = cursor == CURSOR_ARROW ? LoadCursorW(nullptr, IDC_ARROW)
                                         : app().gdi.cursors[std::clamp(cursor - IDC_FIRST_CURSOR, 0, 10)];
  SetCursor(shape ? shape : LoadCursorW(nullptr, IDC_ARROW));
}

// The playback cursor: a 3-pixel inverted line; drawing it twice erases it.
void invertCursorLine(int x) {
  MonitorWindow& w = state();
  if (!w.pane) return;
  HDC dc = GetDC(w.pane);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DKGRAY_BRUSH));
  PatBlt(dc, x - 1, 0, 3, view().viewHeight, PATINVERT);
  SelectObject(dc, old);
  ReleaseDC(w.pane, dc);
}

// Inverts a 3-pixel band from x-1 to x+1 over the tallest possible view. A second call at the same
// x restores it.
void invertStripe(int x) {
  MonitorWindow& w = state();
  HDC dc = GetDC(w.pane);
  RECT r{x - 1, 0, x + 2, MAX_VIEW_HEIGHT};
  InvertRect(dc, &r);
  ReleaseDC(w.pane, dc);
}

// Range 0..songColumns, page = view width, position = scroll column. With no valid song the range
// is empty, and SIF_DISABLENOSCROLL keeps the bar shown but disabled.
void setUpScrollBar() {
  MonitorWindow& w = state();
  if (!w.pane) return;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  info.nMax = w.monitor.songValid() ? view().songColumns : 0;
  info.nPage = static_cast<UINT>(std::max(view().viewWidth, 0));
  info.nPos = view().scrollColumn;
  SetScrollInfo(w.pane, SB_HORZ, &info, TRUE);
}

// RDW_ALLCHILDREN also repaints the pane and the buttons.
void repaintAll() {
  MonitorWindow& w = state();
  if (!w.frame) return;
  RedrawWindow(w.frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The selection and value texts sit in the frame's left panel; every other region is in the pane.
void WindowHost::invalidate(MonitorRegion region) {
  MonitorWindow& w = state();
  if (!w.frame) return;
  RECT r = toRect(w.monitor.regionRect(region));
  switch (region) {
    case REGION_ALL: repaintAll(); break;
    case REGION_SELECTION_TEXT:
    case REGION_VALUE_TEXT: InvalidateRect(w.frame, &r, TRUE); break;
    default: InvalidateRect(w.pane, &r, TRUE); break;
  }
}

// Scrolling from 100 to 130 gives d = -30, which moves the pixels 30 to the left. A jump of a
// whole view width or more has nothing to reuse, so the pane is repainted in full.
void WindowHost::scrolled(int from, int to) {
  MonitorWindow& w = state();
  if (!w.pane) return;
  SetScrollPos(w.pane, SB_HORZ, to, TRUE);
  // The cursor line must not travel with the pixels: take it off first,
  // the paint of the uncovered strip puts it back.
  if (w.monitor.cursorBeforeErase()) invertCursorLine(view().cursorColumn - from);
  const int d = from - to;
  if (std::abs(d) >= view().viewWidth) {
    InvalidateRect(w.pane, nullptr, TRUE);
  } else {
    ScrollWindow(w.pane, d, 0, nullptr, nullptr);
  }
}

// Keeps the caption up to its first space and appends the suffix, so the base caption must contain
// no space.
void WindowHost::setCaptionSuffix(std::u16string_view suffix) {
  MonitorWindow& w = state();
  std::u16string caption = windowText(w.frame);
  caption = caption.substr(0, caption.find(u' '));
  caption += suffix;
  SetWindowTextW(w.frame, wide(caption));
}

void cutCaption() {
  MonitorWindow& w = state();
  if (w.frame) w.host.setCaptionSuffix(u"");
}

// --- the buttons ----------------------------------------------------------

void pressPlay() {
  if (state().monitor.songValid()) zelvo::playFromColumn(-1);
}

// moveTarget returns a negative value when there is nowhere to go.
void pressMove() {
  ScoreMonitor& m = state().monitor;
  // What the sequencer still has to play, stopped or not: a song stopped
  // halfway still has its cursor to go back to.
  const SongEvent* next = sequencer().nextEvent;
  const int target = m.moveTarget(next != nullptr, next ? static_cast<int>(next->column) : 0);
  if (target < 0) return;
  m.scrollTo(target);
  refreshPointer();
}

// The setting is saved at once, and the push-like check box is kept in step when this comes from a
// key.
void pressAuto() {
  MonitorWindow& w = state();
  view().autoFollow = !view().autoFollow;
  app().settings.autoFollow = view().autoFollow;
  Button_SetCheck(w.buttons[2], view().autoFollow ? BST_CHECKED : BST_UNCHECKED);
}

// --- the frame ------------------------------------------------------------

void trimSystemMenu(HWND frame) {
  HMENU menu = GetSystemMenu(frame, FALSE);
  for (UINT item : {SC_RESTORE, SC_MAXIMIZE, SC_MINIMIZE}) DeleteMenu(menu, item, MF_BYCOMMAND);
}

// The three buttons sit side by side at x = 0, 24 and 48, below the drawing area and level with
// the pane's scroll bar.
void placeButtons() {
  MonitorWindow& w = state();
  for (int i = 0; i < 3; ++i)
    MoveWindow(w.buttons[i], i * BUTTON_WIDTH, view().viewHeight, BUTTON_WIDTH, scrollBarHeight(), TRUE);
}

// The pane is created with zero size, and WM_SIZE gives it its place. The font is made once and
// kept for later windows. The scroll column is clamped because the song may have changed while the
// monitor was closed.
LRESULT onCreate(HWND frame) {
  App& a = app();
  MonitorWindow& w = state();
  w.frame = frame;
  CheckMenuItem(a.menuBar, CMD_MONITOR, MF_BYCOMMAND | MF_CHECKED);
  trimSystemMenu(frame);
  w.pane = CreateWindowExW(0, L"CN_disp", L"", WS_CHILD | WS_VISIBLE | WS_HSCROLL, PANEL_WIDTH, 0, 0, 0, frame,
                           nullptr, a.instance, nullptr);
  if (!w.buttonFont)
    w.buttonFont = CreateFontW(-14, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                               L"Times New Roman");
  const wchar_t* labels[3] = {L"P", L"M", L"A"};
  for (int i = 0; i < 3; ++i) {
    // The third button, A, is a push-like check box, so it keeps its pressed state.
    const DWORD style = WS_CHILD | WS_VISIBLE | (i == 2 ? BS_AUTOCHECKBOX | BS_PUSHLIKE : BS_PUSHBUTTON);
    w.buttons[i] = CreateWindowExW(0, L"BUTTON", labels[i], style, i * BUTTON_WIDTH, 0, BUTTON_WIDTH,
                                   scrollBarHeight(), frame, reinterpret_cast<HMENU>(INT_PTR{ID_PLAY + i}),
                                   a.instance, nullptr);
    SendMessageW(w.buttons[i], WM_SETFONT, reinterpret_cast<WPARAM>(w.buttonFont), FALSE);
  }
  view().autoFollow = a.settings.autoFollow;
  Button_SetCheck(w.buttons[2], view().autoFollow ? BST_CHECKED : BST_UNCHECKED);
  view().scrollColumn = std::clamp(view().scrollColumn, 0, w.monitor.maxScrollColumn());
  setUpScrollBar();
  return 0;
}

void onDestroy() {
  App& a = app();
  MonitorWindow& w = state();
  // The placement is saved before the handles are cleared. A zero view size tells other code that
  // no view exists.
  storePlacement(PLACE_MONITOR, w.frame);
  CheckMenuItem(a.menuBar, CMD_MONITOR, MF_BYCOMMAND | MF_UNCHECKED);
  view().viewWidth = view().viewHeight = 0;
  if (view().cursorState == 1) view().cursorState = 0;
  view().hoverZone = ZONE_LEFT;
  view().dragMode = DRAG_NONE;
  w.frame = w.pane = nullptr;
  for (HWND& button : w.buttons) button = nullptr;
}

// Only the height has a maximum; the width may grow without limit.
void onGetMinMaxInfo(HWND frame, MINMAXINFO* info) {
  const SIZE smallest = windowSizeForClient(frame, MIN_CLIENT_WIDTH, MIN_VIEW_HEIGHT + scrollBarHeight());
  const SIZE largest = windowSizeForClient(frame, MIN_CLIENT_WIDTH, MAX_VIEW_HEIGHT + scrollBarHeight());
  info->ptMinTrackSize = {smallest.cx, smallest.cy};
  info->ptMaxTrackSize.y = largest.cy;
}

// The pane covers the client area right of the panel, scroll bar included. The view excludes both
// the panel and the scroll bar.
void onSize(int width, int height) {
  MonitorWindow& w = state();
  ScoreMonitor& m = w.monitor;
  const int oldWidth = view().viewWidth;
  const int oldHeight = view().viewHeight;
  const int oldScroll = view().scrollColumn;
  view().viewWidth = std::max(width - PANEL_WIDTH, 0);
  view().viewHeight = std::max(height - scrollBarHeight(), 0);
  MoveWindow(w.pane, PANEL_WIDTH, 0, view().viewWidth, height, TRUE);
  int scroll = oldScroll;
  if (view().viewWidth != oldWidth) {
    setUpScrollBar();
    // When the larger view would pass the song's end, Windows clamps the position. With 1000
    // columns, a scroll of 800 and a width of 300, it becomes 1000 − 300 + 1 = 701, which is read
    // back here.
    if (m.songValid() && oldScroll + view().viewWidth > view().songColumns) scroll = GetScrollPos(w.pane, SB_HORZ);
  }
  // A height change repaints everything, so the new scroll column is set directly instead of
  // scrolled to.
  if (view().viewHeight != oldHeight) {
    placeButtons();
    view().verticalOffset = 0;
    if (scroll != oldScroll) {
      view().scrollColumn = scroll;
      view().firstVisibleEvent = NO_DISPLAY_ENTRY;
    }
    repaintAll();
  } else if (scroll != oldScroll) {
    m.scrollTo(scroll);
  }
}

// A double click on the caption or top border: the largest height or 147
// pixels less, never past the bottom of the work area.
void toggleHeight(HWND frame) {
  RECT r;
  GetWindowRect(frame, &r);
  const int largest = windowSizeForClient(frame, MIN_CLIENT_WIDTH, MAX_VIEW_HEIGHT + scrollBarHeight()).cy;
  // From largest − 147 it grows to the largest height; from any other height it goes to largest −
  // 147.
  int height = r.bottom - r.top == largest - HEIGHT_TOGGLE ? largest : largest - HEIGHT_TOGGLE;
  height = std::min<int>(height, getWorkArea().bottom - r.top);
  SetWindowPos(frame, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void onFramePaint(HWND frame) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(frame, &ps);
  GdiCanvas canvas(dc, app().instance);
  state().monitor.paintPanel(canvas, {ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom});
  EndPaint(frame, &ps);
}

// The zone found here is the one the next button press in the frame acts on.
void onFrameMouseMove(int x, int y) {
  ScoreMonitor& m = state().monitor;
  view().hoverZone = m.frameZone(x, y);
  setCursorShape(m.frameCursor(view().hoverZone));
}

// A right press on the label strip only arms the menu; WM_RBUTTONUP opens it.
void onFrameButton(MouseButton button, bool shift) {
  MonitorWindow& w = state();
  if (view().hoverZone == ZONE_LABELS && button == BUTTON_RIGHT) {
    w.letterMenuPending = true;
    return;
  }
  w.monitor.frameClick(view().hoverZone, button, shift);
  setCursorShape(w.monitor.frameCursor(view().hoverZone));
}

// Shown only with a valid song. The current letter gets the radio mark when labels are shown. The
// chosen item arrives at the frame as WM_COMMAND 1000 + index.
void showLetterMenu(HWND frame, int x, int y) {
  MonitorWindow& w = state();
  if (!w.monitor.songValid()) return;
  HMENU resource = LoadMenuW(app().instance, MAKEINTRESOURCEW(LETTER_MENU));
  if (!resource) return;
  HMENU menu = GetSubMenu(resource, 0);
  if (view().labelsShown) {
    const std::u16string_view letters(LABEL_LETTERS);
    const size_t index = letters.find(view().labelLetter);
    if (index != std::u16string_view::npos)
      CheckMenuRadioItem(menu, ID_FIRST_LETTER, ID_FIRST_LETTER + 6, ID_FIRST_LETTER + static_cast<int>(index),
                         MF_BYCOMMAND);
  }
  POINT p{x, y};
  ClientToScreen(frame, &p);
  TrackPopupMenuEx(menu, TPM_LEFTBUTTON, p.x, p.y, frame, nullptr);
  // TrackPopupMenuEx returns only after the menu closes, so the resource can be freed now.
  DestroyMenu(resource);
  view().hoverZone = ZONE_LEFT;
}

// The wheel message reaches the focused frame with screen coordinates. Over the pane it scrolls,
// except during a bar-line drag. A negative delta, toward the user, steps forward (+1).
void onFrameWheel(HWND frame, int delta, int screenX, int screenY) {
  MonitorWindow& w = state();
  RECT pane;
  GetWindowRect(w.pane, &pane);
  const int towardsUser = delta < 0 ? 1 : -1;
  if (PtInRect(&pane, POINT{screenX, screenY})) {
    if (view().dragMode == DRAG_BAR_LINE) return;
    w.monitor.scrollTo(w.monitor.stepTarget(towardsUser, keyDown(VK_CONTROL), keyDown(VK_SHIFT)));
    return;
  }
  POINT p{screenX, screenY};
  ScreenToClient(frame, &p);
  w.monitor.frameWheel(w.monitor.frameZone(p.x, p.y), towardsUser);
}

void onFrameKeyDown(HWND frame, WPARAM key, LPARAM flags) {
  MonitorWindow& w = state();
  // Bit 30 of the key flags is the key's previous state, set for auto-repeats.
  const bool repeat = (flags & (1 << 30)) != 0;
  switch (w.monitor.key(static_cast<int>(key), keyDown(VK_CONTROL), keyDown(VK_SHIFT), repeat)) {
    case KeyAction::REPAINT_ALL: refreshPointer(); break;
    case KeyAction::AUTO_BUTTON: pressAuto(); break;
    case KeyAction::PLAY_BUTTON: pressPlay(); break;
    case KeyAction::MOVE_BUTTON: pressMove(); break;
    // Line steps go through the pane's scroll handler, so they match the scroll bar's arrows.
    case KeyAction::LINE_LEFT: SendMessageW(w.pane, WM_HSCROLL, SB_LINELEFT, 0); break;
    case KeyAction::LINE_RIGHT: SendMessageW(w.pane, WM_HSCROLL, SB_LINERIGHT, 0); break;
    case KeyAction::FORWARD_TO_MAIN: SendMessageW(app().mainWindow, WM_KEYDOWN, key, flags); break;
    case KeyAction::REFRESH_POINTER: refreshPointer(); break;
    default: break;
  }
}

// Acts only while Ctrl is down or on Ctrl's own release. Ctrl+letter goes to the command
// dispatcher. Releasing Ctrl refreshes the pointer, so the pane chooses its Ctrl-dependent cursor
// again.
void onFrameKeyUp(WPARAM key) {
  if (!keyDown(VK_CONTROL) && key != VK_CONTROL) return;
  if (key >= 'A' && key <= 'Z' && keyDown(VK_CONTROL) && dispatchCommand(static_cast<char16_t>(key))) return;
  if (key == VK_CONTROL) refreshPointer();
}

void onFrameCommand(WPARAM wParam) {
  const int id = LOWORD(wParam);
  switch (id) {
    case ID_PLAY: pressPlay(); break;
    case ID_MOVE: pressMove(); break;
    case ID_AUTO:
      // BS_AUTOCHECKBOX has already toggled the button, so its state is read back rather than
      // flipped.
      view().autoFollow = Button_GetCheck(state().buttons[2]) == BST_CHECKED;
      app().settings.autoFollow = view().autoFollow;
      break;
    default:
      if (id >= ID_FIRST_LETTER && id < ID_FIRST_LETTER + 7) state().monitor.chooseLetter(LABEL_LETTERS[id - ID_FIRST_LETTER]);
      break;
  }
  // After a button press, the next WM_SETCURSOR gives the keyboard back to the frame.
  if (id >= ID_PLAY && id <= ID_AUTO) state().refocus = true;
}

// --- the pane -------------------------------------------------------------

void onPanePaint(HWND pane) {
  MonitorWindow& w = state();
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(pane, &ps);
  {
    GdiCanvas canvas(dc, app().instance);
    // The colours are copied on every paint, so changed member colours show at once.
    std::copy(std::begin(app().gdi.memberColours), std::end(app().gdi.memberColours), w.monitor.memberColours.begin());
    w.monitor.paintPane(canvas, {ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom});
  }
  EndPaint(pane, &ps);
  // The canvas is released before EndPaint. The cursor line is then inverted over the finished
  // picture.
  if (w.monitor.cursorAfterPaint()) invertCursorLine(view().cursorColumn - view().scrollColumn);
}

// Page clicks compute the target from where the pointer hit the bar. Thumb tracking follows the
// live track position, so SB_THUMBPOSITION has nothing left to do.
void onPaneScroll(HWND pane, int request) {
  ScoreMonitor& m = state().monitor;
  switch (request) {
    case SB_LINELEFT:
    case SB_LINERIGHT:
      m.scrollTo(m.stepTarget(request == SB_LINELEFT ? -1 : 1, keyDown(VK_CONTROL), keyDown(VK_SHIFT)));
      break;
    case SB_PAGELEFT:
    case SB_PAGERIGHT: {
      POINT p;
      GetCursorPos(&p);
      ScreenToClient(pane, &p);
      m.scrollTo(m.trackClickColumn(p.x, scrollBarHeight(), GetSystemMetrics(SM_CXHTHUMB)));
      break;
    }
    case SB_THUMBTRACK: {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS;
      GetScrollInfo(pane, SB_HORZ, &info);
      m.scrollTo(info.nTrackPos);
      break;
    }
    default: break;
  }
}

void onPaneMouseMove(HWND pane, int x, int y, bool ctrl) {
  MonitorWindow& w = state();
  ScoreMonitor& m = w.monitor;
  if (view().dragMode == DRAG_PANNING) {
    m.panTo(x);
  } else if (view().dragMode == DRAG_BAR_LINE) {
    // The stripe at the old x is erased before it is drawn at the new one.
    if (w.stripeShown) invertStripe(w.stripeX);
    w.stripeX = x;
    w.stripeShown = true;
    invertStripe(x);
  } else {
    view().hoverZone = m.paneZone(x, y, ctrl);
  }
  setCursorShape(m.paneCursor(view().hoverZone, ctrl));
}

void pickAt(MouseButton button, int x, int y) {
  if (state().monitor.pickNotes(button, x, y).found) setCursorShape(CURSOR_PICKED);
}

// The frame takes the focus, so keys go to it. The middle button acts as the Move button, and Ctrl
// with a valid song picks notes. When the click starts a drag, the pane captures the mouse. A
// bar-line drag also moves the pointer onto the grid line.
void onPaneButtonDown(HWND pane, MouseButton button, int x, int y, bool ctrl) {
  MonitorWindow& w = state();
  ScoreMonitor& m = w.monitor;
  SetFocus(w.frame);
  if (button == BUTTON_MIDDLE) {
    pressMove();
    return;
  }
  if (m.songValid() && ctrl) {
    pickAt(button, x, y);
    return;
  }
  view().hoverZone = m.paneZone(x, y, false);
  if (view().hoverZone == ZONE_NONE && button == BUTTON_RIGHT) return;  // plays on release
  m.paneClick(view().hoverZone, button, x);
  if (view().dragMode == DRAG_NONE) return;
  SetCapture(pane);
  if (view().dragMode == DRAG_BAR_LINE) {
    POINT p{view().gridLineX, y};
    ClientToScreen(pane, &p);
    SetCursorPos(p.x, p.y);
  }
  setCursorShape(m.paneCursor(view().hoverZone, false));
}

void onPaneLeftUp(int x, bool ctrl) {
  MonitorWindow& w = state();
  if (view().dragMode == DRAG_BAR_LINE) {
    // The stripe is taken off before the monitor redraws the moved bar line.
    if (w.stripeShown) invertStripe(w.stripeX);
    w.stripeShown = false;
    w.monitor.finishBarDrag(x);
  }
  view().dragMode = DRAG_NONE;
  if (GetCapture() == w.pane) ReleaseCapture();
  // After a pick the magnifier comes back.
  if (w.monitor.songValid() && ctrl) setCursorShape(CURSOR_PICK_ARMED);
}

void onPaneRightUp(int x, int y, bool ctrl) {
  MonitorWindow& w = state();
  if (w.monitor.songValid() && ctrl) {
    setCursorShape(CURSOR_PICK_ARMED);
    return;
  }
  // No release action while a drag is in progress.
  if (view().dragMode != DRAG_NONE) return;
  if (w.monitor.paneZone(x, y, false) == ZONE_NONE) w.monitor.paneClick(ZONE_NONE, BUTTON_RIGHT, x);
}

}  // namespace

// --- entry points ---------------------------------------------------------

LRESULT CALLBACK scoreMonitorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MonitorWindow& w = state();
  switch (message) {
    case WM_CREATE: return onCreate(window);
    case WM_DESTROY: onDestroy(); return 0;
    case WM_GETMINMAXINFO: onGetMinMaxInfo(window, reinterpret_cast<MINMAXINFO*>(lParam)); return 0;
    // After snapping, the message still goes on to DefWindowProcW.
    case WM_WINDOWPOSCHANGING: snapToWorkArea(*reinterpret_cast<WINDOWPOS*>(lParam)); break;
    case WM_SIZE: onSize(LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_NCLBUTTONDBLCLK:
      if (wParam == HTCAPTION || wParam == HTTOP) {
        toggleHeight(window);
        return 0;
      }
      break;
    case WM_PAINT: onFramePaint(window); return 0;
    case WM_SETCURSOR:
      if (w.refocus) {
        w.refocus = false;
        SetFocus(window);
      }
      // Returning TRUE keeps DefWindowProcW from replacing the shape the mouse-move handler set.
      if (LOWORD(lParam) == HTCLIENT) return TRUE;
      break;
    case WM_SETFOCUS: return 0;
    // Losing the focus forgets the hovered zone, so a stale zone cannot take a click.
    case WM_KILLFOCUS: view().hoverZone = ZONE_LEFT; return 0;
    case WM_MOUSEMOVE: onFrameMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
    case WM_LBUTTONDOWN: onFrameButton(BUTTON_LEFT, wParam & MK_SHIFT); return 0;
    case WM_RBUTTONDOWN: onFrameButton(BUTTON_RIGHT, wParam & MK_SHIFT); return 0;
    case WM_MBUTTONDOWN: onFrameButton(BUTTON_MIDDLE, wParam & MK_SHIFT); return 0;
    case WM_RBUTTONUP:
      if (w.letterMenuPending) {
        w.letterMenuPending = false;
        showLetterMenu(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      } else {
        w.monitor.frameRelease(view().hoverZone, BUTTON_RIGHT);
      }
      return 0;
    case WM_MOUSEWHEEL:
      onFrameWheel(window, GET_WHEEL_DELTA_WPARAM(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_KEYDOWN: onFrameKeyDown(window, wParam, lParam); return 0;
    case WM_KEYUP: onFrameKeyUp(wParam); return 0;
    case WM_COMMAND: onFrameCommand(wParam); return 0;
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK monitorPaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ScoreMonitor& m = state().monitor;
  const int x = GET_X_LPARAM(lParam);
  const int y = GET_Y_LPARAM(lParam);
  const bool ctrl = (wParam & MK_CONTROL) != 0;
  switch (message) {
    case WM_PAINT: onPanePaint(window); return 0;
    case WM_ERASEBKGND:
      // The cursor line is taken off before the background is erased; the default erase then runs.
      if (m.cursorBeforeErase()) invertCursorLine(view().cursorColumn - view().scrollColumn);
      break;
    case WM_HSCROLL: onPaneScroll(window, LOWORD(wParam)); return 0;
    case WM_NCRBUTTONDOWN:
      // A right press on the scroll bar gets no default handling.
      if (wParam == HTHSCROLL) return 0;
      break;
    case WM_MOUSEMOVE: onPaneMouseMove(window, x, y, ctrl); return 0;
    case WM_LBUTTONDOWN: onPaneButtonDown(window, BUTTON_LEFT, x, y, ctrl); return 0;
    case WM_RBUTTONDOWN: onPaneButtonDown(window, BUTTON_RIGHT, x, y, ctrl); return 0;
    case WM_MBUTTONDOWN: onPaneButtonDown(window, BUTTON_MIDDLE, x, y, ctrl); return 0;
    case WM_LBUTTONUP: onPaneLeftUp(x, ctrl); return 0;
    case WM_RBUTTONUP: onPaneRightUp(x, y, ctrl); return 0;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) return TRUE;
      break;
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// 0 while the monitor is closed.
int monitorScrollColumn() { return state().frame ? view().scrollColumn : 0; }

// With auto-follow on, the song's end acts like a press of the Move button.
void monitorSongEnded() {
  if (state().frame && view().autoFollow) SendMessageW(state().frame, WM_COMMAND, ID_MOVE, 0);
}

namespace {
HWND monitorFrame() { return state().frame; }
// The call runs during static initialisation; the constant only holds its result.
const bool ROUTED = registerToolWindow({u'S', monitorFrame, openScoreMonitor, nullptr, true});
}  // namespace

// Works as a toggle: when the monitor is open, the call closes it.
void openScoreMonitor() {
  App& a = app();
  MonitorWindow& w = state();
  if (w.frame) {
    DestroyWindow(w.frame);
    return;
  }
  HWND frame = CreateWindowExW(0, L"CN_scor", reinterpret_cast<const wchar_t*>(uiText(IDS_MONITOR_CAPTION).c_str()), WS_POPUPWINDOW | WS_DLGFRAME | WS_THICKFRAME, 0, 0, 0, 0,
                               a.mainWindow, nullptr, a.instance, nullptr);
  if (!frame) return;
  // The settings' "not known yet" rectangle is smaller than the monitor
  // can be.
  const RECT& kept = a.windowPlacements[PLACE_MONITOR].rcNormalPosition;
  const SIZE smallest = windowSizeForClient(frame, MIN_CLIENT_WIDTH, MIN_VIEW_HEIGHT + scrollBarHeight());
  if (kept.right - kept.left >= smallest.cx && kept.bottom - kept.top >= smallest.cy) {
    restorePlacement(PLACE_MONITOR, frame);
  } else {
    // No placement kept yet: below the main window, as wide as it and as
    // high as the monitor gets.
    RECT main;
    GetWindowRect(a.mainWindow, &main);
    const SIZE size = windowSizeForClient(frame, MAIN_CLIENT_WIDTH, MAX_VIEW_HEIGHT + scrollBarHeight());
    const RECT work = getWorkArea();
    // Below the main window, but moved up so the bottom fits the work area, and never above its
    // top. For a work area 0..1040, a height of 400 and main.bottom 800, top = min(800, 640) =
    // 640.
    const int top = std::max<int>(work.top, std::min<int>(main.bottom, work.bottom - size.cy));
    SetWindowPos(frame, nullptr, main.left, top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Not shown when the program was started minimized without activation.
  if (a.startShowCommand != SW_SHOWMINNOACTIVE) ShowWindow(frame, SW_SHOW);
}

bool scoreMonitorOpen() { return state().frame != nullptr; }

const DisplayList& displayList() { return state().list; }

void invalidateMonitor(int region) { state().host.invalidate(static_cast<MonitorRegion>(region)); }

void scoreMonitorBeforeLoad(bool reload) {
  MonitorWindow& w = state();
  // The old song's events are about to go.
  w.list.clear();
  w.monitor.view.firstVisibleEvent = NO_DISPLAY_ENTRY;
  // A reload keeps the scroll position and the caption; a fresh load resets them.
  if (reload) return;
  w.monitor.freshLoad();
  cutCaption();
}

// The list and the song pointer are always updated; the window parts only when the monitor is
// open.
void scoreMonitorCompiled(Song& song) {
  MonitorWindow& w = state();
  w.list = prepareDisplayList(song);
  w.monitor.song = &song;
  w.monitor.compiled();
  if (!w.frame) return;
  setUpScrollBar();
  InvalidateRect(w.pane, nullptr, TRUE);
  repaintAll();
  UpdateWindow(w.frame);
}

void scoreMonitorFailed() {
  MonitorWindow& w = state();
  w.list.clear();
  w.monitor.compileFailed();
  if (!w.frame) return;
  cutCaption();  // the picked note went with the song
  setUpScrollBar();
  repaintAll();
}

// The old line is erased and the new one drawn by inversion. A page turn is posted rather than
// done here, so it runs on the user-interface thread.
void followPlayback(const SongEvent* event) {
  if (!event) return;
  MonitorWindow& w = state();
  const CursorMove move = w.monitor.followPlayback(static_cast<int>(event->column), w.pane != nullptr);
  if (move.erase) invertCursorLine(move.eraseX);
  if (move.draw) invertCursorLine(move.drawX);
  // Scrolling belongs to the user-interface thread.
  if (move.page) PostMessageW(w.frame, WM_COMMAND, ID_MOVE, 0);
}

// Only removes the cursor line; nothing is drawn in its place.
void resetMonitorCursor() {
  MonitorWindow& w = state();
  const CursorMove move = w.monitor.resetCursor(w.pane != nullptr);
  if (move.erase) invertCursorLine(move.eraseX);
}

}  // namespace zelvo
