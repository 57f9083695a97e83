// The member information window (dialog 50): a row per member with its
// marker, letter, colour, instrument and bank. Clicks and keys silence and
// solo members through the song's switches; the playback engine tells it
// about program changes with WM_MEMBER_PROGRAM.
#include <windowsx.h>

#include "windows/tool_windows.h"
#include "view/score_monitor_view.h"
#include "windows/score_monitor.h"
#include "../../resources/resource_ids.h"
#include "windows/app.h"
#include "view/member_info.h"
#include "windows/info_windows.h"
#include "windows/playback.h"
#include "windows/window_links.h"
#include "model/messages.h"

namespace zelvo {

namespace {

// Dialog resource 50. Each row's controls are numbered base plus member index, so member 3's
// instrument field is 2203 and its swatch 2404.
constexpr int DIALOG_MEMBERS = 50;
constexpr int MARKER_ID = 2000, LETTER_ID = 2100, INSTRUMENT_ID = 2200, BANK_ID = 2300, SWATCH_ID = 2400;

struct MemberWindowState {
  // A stock brush, fetched once and never deleted; used for the dialog and for every static that
  // is not a swatch.
  HBRUSH white = nullptr;
};
MemberWindowState state;

bool songReady() { return app().song.songState == SONG_READY; }

void setText(HWND window, int id, const std::u16string& text) {
  SetDlgItemTextW(window, id, reinterpret_cast<const wchar_t*>(text.c_str()));
}

void writeMarkers(HWND window) {
  Song& song = app().song;
  // Switches are settled before any marker is written, so every row shows the settled state.
  settleMemberSwitches(song);
  for (int m = 0; m < MEMBER_COUNT; ++m) setText(window, MARKER_ID + m, memberMarker(song.members[m]));
}

// After a gesture: markers and the views that show only audible members.
void afterSwitch(HWND window) {
  writeMarkers(window);
  invalidateMonitor(REGION_PANE);
}

// Out-of-range channels are ignored. shownProgram and shownBank cache what the fields show, so
// text is only rewritten when the current value differs.
void writeProgram(HWND window, int channel) {
  if (channel < 0 || channel >= MEMBER_COUNT) return;
  Member& m = app().song.members[channel];
  if (m.shownProgram != m.currentProgram) {
    m.shownProgram = m.currentProgram;
    setText(window, INSTRUMENT_ID + channel, localizeMessage(instrumentText(m), app().reporter.language));
  }
  if (m.shownBank != m.currentBank) {
    m.shownBank = m.currentBank;
    setText(window, BANK_ID + channel, bankText(m));
  }
}

// The row whose swatch, widened 2 pixels up and down and without limit to
// the left, holds the screen point; -1 right of the swatch column, -2 none.
int rowAt(HWND window, POINT screen) {
  bool rightOfSwatches = false;
  for (int m = 0; m < MEMBER_COUNT; ++m) {
    RECT r;
    if (!GetWindowRect(GetDlgItem(window, SWATCH_ID + m), &r)) continue;
    // A row counts when y lies within 2 pixels above or below its swatch. Any x left of the
    // swatch's right edge returns that row; a point right of it keeps looking and ends at -1.
    if (screen.y < r.top - 2 || screen.y >= r.bottom + 2) continue;
    if (screen.x < r.right) return m;
    rightOfSwatches = true;
  }
  RECT first;
  // A point in no row's band still gives -1 when its x is at or right of the first swatch's right
  // edge.
  if (!rightOfSwatches && GetWindowRect(GetDlgItem(window, SWATCH_ID), &first) && screen.x >= first.right) return -1;
  return rightOfSwatches ? -1 : -2;
}

void onClick(HWND window, LPARAM lParam, MemberClick click) {
  if (!songReady()) return;
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ClientToScreen(window, &p);
  const int row = rowAt(window, p);
  // Left clicks need a row. A right click right of the swatches passes -1 on to memberClick.
  if (row == -2 || (row == -1 && click == MemberClick::LEFT)) return;
  if (memberClick(app().song, row, click)) afterSwitch(window);
}

void onKeyDown(HWND window, WPARAM key, LPARAM lParam) {
  // Bit 30 of lParam is the previous key state, set for autorepeat key-downs.
  const bool repeated = (lParam & (1 << 30)) != 0;
  const MemberKey action = memberKeyDown(static_cast<int>(key), GetKeyState(VK_SHIFT) < 0,
                                         GetKeyState(VK_CONTROL) < 0, repeated);
  if (action.kind == MemberKey::TO_MAIN) {
    PostMessageW(app().mainWindow, WM_KEYDOWN, key, lParam);
  } else if (action.kind == MemberKey::SWITCH && songReady()) {
    if (setMemberAudible(app().song, action.member, action.value)) afterSwitch(window);
  }
}

void onKeyUp(HWND window, WPARAM key, LPARAM lParam) {
  // Ctrl plus a letter on key-up is offered as a command. Left and Right key-ups go to the main
  // window, where the seek gestures begun with those keys end.
  if (GetKeyState(VK_CONTROL) < 0 && key >= 'A' && key <= 'Z' && dispatchCommand(static_cast<char16_t>(key))) return;
  if (key == VK_LEFT || key == VK_RIGHT) PostMessageW(app().mainWindow, WM_KEYUP, key, lParam);
}

// Deactivated: a seek gesture begun with this window's arrow keys never sees
// its key-up in the main window, so it ends here without resuming.
void onDeactivate() {
  const SeekAbandon a = memberWindowDeactivated(seekState());
  if (a.killResumeTimer) KillTimer(app().mainWindow, RESUME_TIMER);
  seekState() = a.seekState;
  if (a.statusIdle) setStatusMark(STATUS_IDLE);
}

void onInit(HWND window) {
  App& a = app();
  a.memberWindow = window;
  // CheckMenuItem marks the menu entry while the window is open; onDestroy unchecks it.
  if (!state.white) state.white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  CheckMenuItem(a.menuBar, CMD_MEMBERS, MF_BYCOMMAND | MF_CHECKED);
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(LoadIconW(nullptr, IDI_INFORMATION)));
  for (int m = 0; m < MEMBER_COUNT; ++m) {
    SendDlgItemMessageW(window, LETTER_ID + m, WM_SETFONT, reinterpret_cast<WPARAM>(a.gdi.timesRegular), FALSE);
    SendDlgItemMessageW(window, INSTRUMENT_ID + m, WM_SETFONT, reinterpret_cast<WPARAM>(a.gdi.meiryo12), FALSE);
    SendDlgItemMessageW(window, BANK_ID + m, WM_SETFONT, reinterpret_cast<WPARAM>(a.gdi.timesRegular), FALSE);
  }
  // Mode 0 writes every member's instrument and bank, then the markers, then redraws.
  refreshMemberWindow(0);
  restorePlacement(PLACE_MEMBERS, window);
}

void onDestroy(HWND window) {
  App& a = app();
  storePlacement(PLACE_MEMBERS, window);
  CheckMenuItem(a.menuBar, CMD_MEMBERS, MF_BYCOMMAND | MF_UNCHECKED);
  for (Member& m : a.song.members) {
    // Resetting the cache makes the next window write the instrument text afresh unless the
    // current program happens to equal 0xFF, and the bank unless it is 0.
    m.shownProgram = 0xFF;
    m.shownBank = 0;
  }
  a.memberWindow = nullptr;
}

INT_PTR onCtlColor(HWND window, HDC dc, HWND control) {
  const int id = GetDlgCtrlID(control);
  // Each swatch is painted with its member's brush. Every other static gets a white text
  // background and the white brush.
  if (id >= SWATCH_ID && id < SWATCH_ID + MEMBER_COUNT) return reinterpret_cast<INT_PTR>(app().gdi.memberBrushes[id - SWATCH_ID]);
  SetBkColor(dc, RGB(255, 255, 255));
  return reinterpret_cast<INT_PTR>(state.white);
}

INT_PTR CALLBACK memberWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // FALSE lets the dialog manager go on with its default handling of the position after it has
    // been adjusted.
    case WM_WINDOWPOSCHANGING: snapToWorkArea(*reinterpret_cast<WINDOWPOS*>(lParam)); return FALSE;
    // FALSE on WM_INITDIALOG means the system does not set the default focus.
    case WM_INITDIALOG: onInit(window); return FALSE;
    case WM_CTLCOLORDLG: return reinterpret_cast<INT_PTR>(state.white ? state.white : GetStockObject(WHITE_BRUSH));
    case WM_CTLCOLORSTATIC: return onCtlColor(window, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: onClick(window, lParam, MemberClick::LEFT); return TRUE;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: onClick(window, lParam, MemberClick::RIGHT); return TRUE;
    case WM_KEYDOWN: onKeyDown(window, wParam, lParam); return TRUE;
    case WM_KEYUP: onKeyUp(window, wParam, lParam); return TRUE;
    case WM_MEMBER_PROGRAM: writeProgram(window, static_cast<int>(wParam)); return TRUE;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) onDeactivate();
      return FALSE;  // the dialog manager keeps the focus control
    case WM_CLOSE: DestroyWindow(window); return TRUE;
    case WM_DESTROY: onDestroy(window); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void toggleMemberWindow() {
  App& a = app();
  if (a.memberWindow) {
    DestroyWindow(a.memberWindow);
    return;
  }
  HWND window = CreateDialogParamW(a.instance, MAKEINTRESOURCEW(DIALOG_MEMBERS), a.mainWindow, memberWindowProc, 0);
  // Created modeless and shown without taking activation, or hidden when the program was started
  // minimized without activation.
  if (window) ShowWindow(window, a.startShowCommand == SW_SHOWMINNOACTIVE ? SW_HIDE : SW_SHOWNA);
}

// mode 0 through 127 rewrites instruments and banks for every channel; mode 0 or 128 and above
// rewrites markers and redraws. So 0 does both, 5 only programs, 255 only markers, and a negative
// mode nothing.
void refreshMemberWindow(int mode) {
  HWND window = app().memberWindow;
  if (!window) return;
  if (mode >= 0 && mode <= 127)
    for (int channel = 0; channel < MEMBER_COUNT; ++channel) SendMessageW(window, WM_MEMBER_PROGRAM, channel, 0);
  if (mode == 0 || mode >= 128) {
    writeMarkers(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
}

}  // namespace zelvo

namespace zelvo {

// Keys aimed at a control of the member window reach the window as well.
bool routeMemberMessage(MSG& msg) {
  HWND window = app().memberWindow;
  // Only messages aimed at a direct child of the member window are copied.
  if (!window || !msg.hwnd || msg.hwnd == window || GetParent(msg.hwnd) != window) return false;
  if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) PostMessageW(window, msg.message, msg.wParam, msg.lParam);
  // Always false, so the caller still dispatches the original message to the control.
  return false;
}

}  // namespace zelvo

namespace zelvo {

void enableInfoWindows(bool enable) {
  App& a = app();
  // Enables or disables the four information windows together, skipping those that are not open.
  for (HWND window : {a.fingerWindow, a.memberWindow, fontCheckWindow(), colourMapWindow()})
    if (window) EnableWindow(window, enable ? TRUE : FALSE);
}

void refreshInfoWindows() {
  // 255 rewrites only the markers and redraws, leaving the programs to WM_MEMBER_PROGRAM.
  refreshMemberWindow(255);
  refreshFingerList(false);
  colourMapSongChanged();
}

namespace {
HWND memberRouteWindow() { return app().memberWindow; }
// Registers the member window under the letter 'M' with its handle getter and toggle.
const bool ROUTED = registerToolWindow({u'M', memberRouteWindow, toggleMemberWindow, nullptr, true});
}  // namespace

}  // namespace zelvo
