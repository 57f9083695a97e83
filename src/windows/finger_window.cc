// The finger information window (dialog 51): the list of fingers with
// notes, the value choice and the detail pane of the selected finger. Keys
// and clicks on the list switch fingers through setFingerSwitches.
#include <windowsx.h>

#include <algorithm>
#include <vector>

#include "windows/tool_windows.h"
#include "windows/score_monitor.h"
#include "view/score_monitor_view.h"
#include "../../resources/resource_ids.h"
#include "windows/app.h"
#include "view/member_info.h"
#include "windows/info_windows.h"
#include "windows/window_links.h"
#include "model/messages.h"

namespace zelvo {

namespace {

// Dialog resource id and control ids.
constexpr int DIALOG_FINGERS = 51;
constexpr int COUNTER_ID = 200, TEMPO_ID = 201, DETAIL_ID = 202, CHOICE_ID = 400, LIST_ID = 401;
// layOut places the detail pane 67 pixels above the bottom, with this height.
constexpr int DETAIL_HEIGHT = 64;

// The list and choice handles are valid only while the window exists. listMember and listFinger
// keep the selected finger across rebuilds for buildFingerList.
struct FingerWindowState {
  HWND list = nullptr;
  HWND choice = nullptr;
  HFONT mincho = nullptr;  // BIZ UD明朝 Medium -16 for the tempo
  char16_t listMember = u'A';
  int listFinger = 0;
};
FingerWindowState state;

bool songReady() { return app().song.songState == SONG_READY; }

// A fixed client width; onMinMax caps the width at it.
int clientWidth() { return GetSystemMetrics(SM_CXHSCROLL) + 211; }

void setText(HWND window, int id, const std::u16string& text) {
  SetDlgItemTextW(window, id, reinterpret_cast<const wchar_t*>(text.c_str()));
}

std::u16string listLine(int index) {
  // Empty for no list, a negative index or LB_ERR. The buffer holds the terminator and is then
  // trimmed to the length.
  if (!state.list || index < 0) return u"";
  const LRESULT length = SendMessageW(state.list, LB_GETTEXTLEN, index, 0);
  if (length == LB_ERR) return u"";
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  SendMessageW(state.list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

std::vector<std::u16string> listLines() {
  std::vector<std::u16string> lines;
  const int count = static_cast<int>(SendMessageW(state.list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) lines.push_back(listLine(i));
  return lines;
}

int selectedLine() {
  const LRESULT selected = SendMessageW(state.list, LB_GETCURSEL, 0, 0);
  return selected == LB_ERR ? 0 : static_cast<int>(selected);
}

// The caption without its " ●", or with it.
void markCaption(HWND window, bool marked) {
  const std::u16string caption = markedCaption(windowText(window), marked);
  SetWindowTextW(window, wide(caption));
}

void layOut(HWND window, int width, int height) {
  const int comboWidth = GetSystemMetrics(SM_CXHSCROLL) + 81;
  // The combo height includes room for its drop-down list.
  SetWindowPos(state.choice, nullptr, width - comboWidth, 2, comboWidth, 23 + 160, SWP_NOZORDER | SWP_NOACTIVATE);
  // For a client height of 300 the list is 202 high, and the detail pane starts at 233.
  MoveWindow(state.list, 0, FINGER_LIST_TOP, width, std::max(0, height - 98), TRUE);
  MoveWindow(GetDlgItem(window, DETAIL_ID), 0, height - 67, width, DETAIL_HEIGHT, TRUE);
}

// Double clicks on the detail pane (upwards) and the caption (downwards):
// tall enough for every line, or back to the smallest height.
void stretch(HWND window, bool upwards) {
  App& a = app();
  const int lines = static_cast<int>(SendMessageW(state.list, LB_GETCOUNT, 0, 0));
  const SIZE wanted = windowSizeForClient(window, clientWidth(), stretchedClientHeight(lines));
  const SIZE smallest = windowSizeForClient(window, clientWidth(), FINGER_MIN_CLIENT_HEIGHT);
  RECT now;
  GetWindowRect(window, &now);
  const RECT work = getWorkArea();
  // Upwards keeps the bottom edge and downwards the top, so the height is limited by the room to
  // that side of the work area. With a wanted height of 500, a bottom at 600 and a work-area top
  // at 0, the height is min(500, 600) = 500.
  int height = std::min<int>(wanted.cy, upwards ? now.bottom - work.top : work.bottom - now.top);
  // When already at that height the window goes back to the smallest height, and the list scrolls
  // to the selected line.
  if (now.bottom - now.top == height) {
    height = smallest.cy;
    SendMessageW(state.list, LB_SETTOPINDEX, selectedLine(), 0);
  }
  const int top = upwards ? now.bottom - height : now.top;
  SetWindowPos(window, nullptr, now.left, top, wanted.cx, height, SWP_NOZORDER | SWP_NOACTIVATE);
  (void)a;
}

// The switches of a list line's finger; the list and the monitor show them.
void switchLine(int index, int mode) {
  const std::u16string line = listLine(index);
  const int channel = lineChannel(line), finger = lineFinger(line);
  // Lines without a channel or finger are ignored.
  if (channel < 0 || finger < 0) return;
  setFingerSwitches(channel, finger, mode);
  // Rebuilds keeping the scroll position, and the monitor repaints its pane.
  refreshFingerList(true);
  invalidateMonitor(REGION_PANE);
}

void onListMouse(const MSG& msg) {
  if (!songReady()) return;
  const bool right = msg.message == WM_RBUTTONDOWN || msg.message == WM_RBUTTONDBLCLK;
  // An empty mode means this spot does not switch anything.
  const std::optional<int> mode = fingerMouseMode(right, GET_X_LPARAM(msg.lParam));
  if (!mode) return;
  const int top = static_cast<int>(SendMessageW(state.list, LB_GETTOPINDEX, 0, 0));
  const int line = top + GET_Y_LPARAM(msg.lParam) / FINGER_LINE_HEIGHT;
  // Clicks below the last line are ignored.
  if (line >= static_cast<int>(SendMessageW(state.list, LB_GETCOUNT, 0, 0))) return;
  switchLine(line, *mode);
}

void onKeyDown(HWND window, WPARAM key, LPARAM lParam) {
  // Auto-repeats are ignored, as is everything while no song is ready.
  if ((lParam & (1 << 30)) || !songReady()) return;
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  if (key == 'X') {
    switchLine(selectedLine(), fingerKeyMode(shift, ctrl));
    return;
  }
  // Ctrl+letters are left to onKeyUp, which dispatches them as commands.
  if (ctrl || key < 'A' || key > 'Z') return;
  // Q..Y choose the value item whose text starts with that letter, and reselecting the current
  // item does nothing. A letter with no such item falls through to the search below.
  if (key >= 'Q' && key <= 'Y') {
    // The value choice's item that starts with the letter.
    for (int item = 0; item < VALUE_CHOICE_COUNT; ++item) {
      if (valueChoiceText(item)[0] != static_cast<char16_t>(key)) continue;
      if (SendMessageW(state.choice, CB_GETCURSEL, 0, 0) != item) {
        SendMessageW(state.choice, CB_SETCURSEL, item, 0);
        refreshFingerList(true);
      }
      return;
    }
  }
  // Other letters search forward, or backward with Shift.
  findFinger(static_cast<char16_t>(key), shift ? -1 : 1);
}

void onKeyUp(WPARAM key) {
  if (GetKeyState(VK_CONTROL) < 0 && key >= 'A' && key <= 'Z') dispatchCommand(static_cast<char16_t>(key));
}

void onSurfaceClick(HWND window, UINT message, LPARAM lParam) {
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  const bool left = message == WM_LBUTTONDOWN;
  // Only clicks above the list count: its left 72 pixels clear the caption mark, and the rest
  // searches for P, forward with the left button and backward with the right.
  if (y < FINGER_LIST_TOP) {
    if (x < 72)
      markCaption(window, false);
    else if (songReady())
      findFinger(u'P', left ? 1 : -1);
  }
}

void onInit(HWND window) {
  App& a = app();
  // Set first, since refreshFingerList and the other calls return early without it.
  a.fingerWindow = window;
  state.list = GetDlgItem(window, LIST_ID);
  state.choice = GetDlgItem(window, CHOICE_ID);
  CheckMenuItem(a.menuBar, CMD_FINGERS, MF_BYCOMMAND | MF_CHECKED);
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(LoadIconW(nullptr, IDI_INFORMATION)));
  // Made once and kept for later windows.
  if (!state.mincho)
    state.mincho = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"BIZ UD明朝 Medium");
  SendDlgItemMessageW(window, COUNTER_ID, WM_SETFONT, reinterpret_cast<WPARAM>(a.gdi.meiryo12), FALSE);
  SendDlgItemMessageW(window, TEMPO_ID, WM_SETFONT, reinterpret_cast<WPARAM>(state.mincho), FALSE);
  SendMessageW(state.choice, WM_SETFONT, reinterpret_cast<WPARAM>(a.gdi.meiryo12), FALSE);
  SendMessageW(state.list, WM_SETFONT, reinterpret_cast<WPARAM>(a.gdi.mincho16), FALSE);
  SendDlgItemMessageW(window, DETAIL_ID, WM_SETFONT, reinterpret_cast<WPARAM>(a.gdi.mincho16), FALSE);
  // A fixed line height lets onListMouse compute the line from y.
  SendMessageW(state.list, LB_SETITEMHEIGHT, 0, FINGER_LINE_HEIGHT);
  HMENU system = GetSystemMenu(window, FALSE);
  for (UINT command : {SC_RESTORE, SC_MAXIMIZE, SC_MINIMIZE}) DeleteMenu(system, command, MF_BYCOMMAND);
  // The texts are localized for display, while onKeyDown matches letters against the unlocalized
  // text at the same index.
  for (int item = 0; item < VALUE_CHOICE_COUNT; ++item) {
    const std::u16string text = localizeMessage(valueChoiceText(item), app().reporter.language);
    SendMessageW(state.choice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendMessageW(state.choice, CB_SETCURSEL, 0, 0);
  // Starts at the smallest height plus six lines of 16, unless restorePlacement puts back a stored
  // placement.
  const SIZE size = windowSizeForClient(window, clientWidth(), FINGER_MIN_CLIENT_HEIGHT + 16 * 6);
  SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  restorePlacement(PLACE_FINGERS, window);
  // keepTop false also fills the tempo and detail and scrolls to the selection.
  refreshFingerList(false);
}

void onDestroy(HWND window) {
  App& a = app();
  storePlacement(PLACE_FINGERS, window);
  CheckMenuItem(a.menuBar, CMD_FINGERS, MF_BYCOMMAND | MF_UNCHECKED);
  // Cleared only if this window is still the active one.
  if (a.activeToolDialog == window) a.activeToolDialog = nullptr;
  a.fingerWindow = nullptr;
  state.list = nullptr;
  state.choice = nullptr;
}

LRESULT onMinMax(HWND window, MINMAXINFO* info) {
  const SIZE smallest = windowSizeForClient(window, clientWidth(), FINGER_MIN_CLIENT_HEIGHT);
  info->ptMinTrackSize = {smallest.cx, smallest.cy};
  // The width is fixed at the smallest width; only the height has no maximum.
  info->ptMaxTrackSize.x = smallest.cx;
  return 0;
}

// The side edges do not size the window.
LRESULT onHitTest(HWND window, LPARAM lParam) {
  // Side edges become a plain border, and the corners size only vertically.
  const LRESULT hit = DefWindowProcW(window, WM_NCHITTEST, 0, lParam);
  switch (hit) {
    case HTLEFT:
    case HTRIGHT: return HTBORDER;
    case HTTOPLEFT:
    case HTTOPRIGHT: return HTTOP;
    case HTBOTTOMLEFT:
    case HTBOTTOMRIGHT: return HTBOTTOM;
    default: return hit;
  }
}

INT_PTR result(HWND window, LRESULT value) {
  // A dialog procedure returns its message result through DWLP_MSGRESULT, and returns TRUE to mark
  // the message as handled.
  SetWindowLongPtrW(window, DWLP_MSGRESULT, value);
  return TRUE;
}

INT_PTR CALLBACK fingerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // FALSE lets default dialog handling apply the snapped position.
    case WM_WINDOWPOSCHANGING: snapToWorkArea(*reinterpret_cast<WINDOWPOS*>(lParam)); return FALSE;
    case WM_INITDIALOG: onInit(window); return TRUE;
    case WM_ACTIVATE:
      // activeToolDialog follows activation and is cleared only if it still names this window.
      if (LOWORD(wParam) != WA_INACTIVE)
        app().activeToolDialog = window;
      else if (app().activeToolDialog == window)
        app().activeToolDialog = nullptr;
      return FALSE;
    case WM_SIZE: layOut(window, LOWORD(lParam), HIWORD(lParam)); return TRUE;
    case WM_GETMINMAXINFO: onMinMax(window, reinterpret_cast<MINMAXINFO*>(lParam)); return TRUE;
    case WM_NCHITTEST: return result(window, onHitTest(window, lParam));
    case WM_NCLBUTTONDBLCLK:
      // A double click on the caption or top edge stretches downwards; a double click below the
      // list top stretches upwards.
      if (wParam == HTCAPTION || wParam == HTTOP) {
        stretch(window, false);
        return TRUE;
      }
      return FALSE;
    case WM_KEYDOWN: onKeyDown(window, wParam, lParam); return TRUE;
    case WM_KEYUP: onKeyUp(wParam); return TRUE;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: onSurfaceClick(window, message, lParam); return TRUE;
    case WM_LBUTTONDBLCLK:
      if (GET_Y_LPARAM(lParam) >= FINGER_LIST_TOP + 1) stretch(window, true);
      return TRUE;
    case WM_RBUTTONUP:
      // Re-reads the score as the reload command does.
      if (GET_Y_LPARAM(lParam) >= FINGER_LIST_TOP + 1) dispatchCommand(u'L');
      return TRUE;
    case WM_COMMAND:
      // A new value choice rebuilds the list; a new list selection updates the detail pane.
      if (LOWORD(wParam) == CHOICE_ID && HIWORD(wParam) == CBN_SELCHANGE) refreshFingerList(true);
      if (LOWORD(wParam) == LIST_ID && HIWORD(wParam) == LBN_SELCHANGE) showFingerDetails(-1);
      // Escape destroys this modeless window.
      if (LOWORD(wParam) == IDCANCEL) DestroyWindow(window);
      return TRUE;
    case WM_CLOSE: DestroyWindow(window); return TRUE;
    case WM_DESTROY: onDestroy(window); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void toggleFingerWindow() {
  App& a = app();
  if (a.fingerWindow) {
    DestroyWindow(a.fingerWindow);
    return;
  }
  HWND window = CreateDialogParamW(a.instance, MAKEINTRESOURCEW(DIALOG_FINGERS), a.mainWindow, fingerWindowProc, 0);
  // Stays hidden when the program started minimized without activation; otherwise it is shown
  // without taking activation.
  if (window) ShowWindow(window, a.startShowCommand == SW_SHOWMINNOACTIVE ? SW_HIDE : SW_SHOWNA);
}

std::u16string fingerListLine(int index) { return app().fingerWindow ? listLine(index) : u""; }

void refreshFingerList(bool keepTop) {
  HWND window = app().fingerWindow;
  if (!window) return;
  const Song& song = app().song;
  // With no ready song the texts and list are emptied.
  if (!songReady()) {
    for (int id : {COUNTER_ID, TEMPO_ID, DETAIL_ID}) setText(window, id, u"");
    SendMessageW(state.list, LB_RESETCONTENT, 0, 0);
    return;
  }
  const int top = static_cast<int>(SendMessageW(state.list, LB_GETTOPINDEX, 0, 0));
  // With no selection (CB_ERR, −1) item 0 is used.
  const int item = std::max(0, static_cast<int>(SendMessageW(state.choice, CB_GETCURSEL, 0, 0)));
  // Redraw is suspended while the list is rebuilt, and everything is redrawn once at the end.
  SendMessageW(state.list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(state.list, LB_RESETCONTENT, 0, 0);
  const FingerList list = buildFingerList(song, item, state.listMember, state.listFinger);
  for (const std::u16string& line : list.lines)
    SendMessageW(state.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  setText(window, COUNTER_ID, list.counter());
  SendMessageW(state.list, LB_SETCURSEL, list.selected, 0);
  // keepTop keeps the scroll position; otherwise the selected line is scrolled into view.
  SendMessageW(state.list, LB_SETTOPINDEX, keepTop ? top : list.selected, 0);
  if (!keepTop) {
    setText(window, TEMPO_ID, tempoText(song));
    showFingerDetails(-1);
  }
  SendMessageW(state.list, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void selectFingerEntry(int member, int finger) {
  if (!app().fingerWindow) return;
  const std::vector<std::u16string> lines = listLines();
  // The first line whose channel and finger match is selected; with no match nothing changes.
  for (size_t i = 0; i < lines.size(); ++i)
    if (lineChannel(lines[i]) == member && lineFinger(lines[i]) == finger) {
      showFingerDetails(static_cast<int>(i));
      SendMessageW(state.list, LB_SETTOPINDEX, i, 0);
      return;
    }
}

void showFingerDetails(int index) {
  HWND window = app().fingerWindow;
  if (!window) return;
  // With −1 the current selection stays and only the detail is refreshed.
  if (index >= 0) SendMessageW(state.list, LB_SETCURSEL, index, 0);
  const std::u16string line = listLine(selectedLine());
  const int channel = lineChannel(line), finger = lineFinger(line);
  if (channel < 0 || finger < 0) return;
  // The line's second character is kept as listMember.
  state.listMember = line[1];
  state.listFinger = finger;
  setText(window, DETAIL_ID, fingerDetails(app().song, channel, finger));
}

void findFinger(char16_t key, int direction) {
  HWND window = app().fingerWindow;
  if (!window) return;
  const std::vector<std::u16string> lines = listLines();
  const std::optional<int> found = findFingerLine(app().song, lines, selectedLine(), key, direction);
  // For P the caption mark shows whether a line was found.
  if (key == u'P') markCaption(window, found.has_value());
  if (found) showFingerDetails(*found);
}

// The main loop's routing for the finger list.
bool routeFingerMessage(MSG& msg) {
  HWND window = app().fingerWindow;
  // Only messages for direct children of the window, not the window itself.
  if (!window || !msg.hwnd || msg.hwnd == window || GetParent(msg.hwnd) != window) return false;
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
      // Key codes that read as upper case, such as letters, are reposted to the dialog for
      // onKeyDown and onKeyUp. The child still gets the original message.
      if (IsCharUpperW(static_cast<WCHAR>(msg.wParam))) PostMessageW(window, msg.message, msg.wParam, msg.lParam);
      return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      // Clicks on the list switch fingers first, then the list handles them as usual.
      if (msg.hwnd == state.list) onListMouse(msg);
      return false;
    case WM_MOUSEWHEEL:
      if (msg.hwnd != state.list) return false;
      // The wheel over the list becomes a Right (towards the user) or Left key sent to the list,
      // and the wheel message is consumed.
      PostMessageW(msg.hwnd, WM_KEYDOWN, GET_WHEEL_DELTA_WPARAM(msg.wParam) <= 0 ? VK_RIGHT : VK_LEFT, 0);
      return true;
    default: return false;
  }
}

namespace {
HWND fingerRouteWindow() { return app().fingerWindow; }
// The call runs during static initialisation; the bool only holds its result.
const bool ROUTED = registerToolWindow({u'F', fingerRouteWindow, toggleFingerWindow, nullptr, true});
}  // namespace

}  // namespace zelvo
