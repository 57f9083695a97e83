// The colour map (CN_chom): hue bar, triangle, RGB editor and the member
// list of a working copy of the member colours; COPY puts the matching
// *COLR line on the clipboard. This file also owns the member display
// colours and brushes that every monitor window paints with.
#include <windowsx.h>

#include <algorithm>

#include "windows/tool_windows.h"
#include "../../resources/resource_ids.h"
#include "base/text.h"
#include "windows/app.h"
#include "view/audition.h"
#include "view/colour_map.h"
#include "windows/gdi_canvas.h"
#include "windows/info_windows.h"
#include "windows/ui_text.h"

namespace zelvo {

namespace {

// Per-channel controls use base + channel (0..2), so the hex texts are 200–202 and the grey box
// 203. The scroll bars are 400–402, the lock boxes 403–405 and the edits 500–502.
constexpr int HEX_ID = 200, GREY_ID = 203, SCROLL_ID = 400, LOCK_ID = 403, EDIT_ID = 500;
constexpr int INIT_ID = 300, PASTE_ID = 301, COPY_ID = 302, SEARCH_ID = 303, CLEAR_ID = 304;
// Top y of the three channel rows, 18 pixels apart.
constexpr int RGB_ROWS[3] = {230, 248, 266};
// Background tints of the channel 0, 1 and 2 scroll bars: red, green and blue.
constexpr COLORREF BAR_COLOURS[3] = {RGB(255, 224, 224), RGB(224, 255, 224), RGB(224, 224, 255)};

// PICK is a left drag carrying a picked colour; GRADIENT is a right drag that starts on a member
// row.
enum class Drag { NONE, PICK, GRADIENT };

// The single state of the window. The fonts and bar brushes outlive each window and are reused;
// greyBrush is replaced whenever the grey level changes.
struct ColourMapWindow {
  HWND window = nullptr;
  ColourMapState colours;
  Drag drag = Drag::NONE;
  bool writing = false;  // edit boxes being written: their changes are ours
  HBRUSH greyBrush = nullptr;
  HBRUSH barBrushes[3] = {};
  HFONT times = nullptr, courier = nullptr, meiryo = nullptr;
};
// Only one instance exists, because toggleColourMap destroys the window when map.window is set
// instead of making another.
ColourMapWindow map;

HFONT makeFont(int height, const wchar_t* face) {
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, face);
}

// Valid only while the window exists.
HWND control(int id) { return GetDlgItem(map.window, id); }

void invalidate(const Rect& r) {
  RECT rect{r.left, r.top, r.right, r.bottom};
  InvalidateRect(map.window, &rect, FALSE);
}

void repaintHue() { invalidate(HUE_AREA); }
void repaintList() { invalidate(Rect{0, 0, 62, 320}); }
void repaintSwatches() { invalidate(Rect{85, 229, 189, 283}); }

// A channel's edit box, hexadecimal text and scroll bar.
void showChannel(int channel, bool edit = true) {
  // Callers pass edit false while the user is typing in that box, so the typed text and caret are
  // left alone.
  const int value = map.colours.currentColour[channel];
  if (edit) {
    // The flag makes onEditUpdate ignore the notification that this write causes.
    map.writing = true;
    SetWindowTextW(control(EDIT_ID + channel), wide(decimal(value)));
    map.writing = false;
  }
  SetWindowTextW(control(HEX_ID + channel), wide(hexByte(value)));
  SetScrollPos(control(SCROLL_ID + channel), SB_CTL, value, TRUE);
}

void showCurrent() {
  for (int c = 0; c < 3; ++c) showChannel(c);
  repaintSwatches();
}

void showGreyLevel() {
  SetWindowTextW(control(GREY_ID), wide(decimal(map.colours.greyLevel)));
  // The new brush becomes the class background before the old one is deleted, so the class never
  // points at a deleted brush. onCtlColor also hands out this brush.
  HBRUSH old = map.greyBrush;
  map.greyBrush = CreateSolidBrush(greyColour(map.colours.greyLevel));
  SetClassLongPtrW(map.window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(map.greyBrush));
  if (old) DeleteObject(old);
  InvalidateRect(map.window, nullptr, TRUE);
}

// PASTE is enabled only for a ready song whose COLR once-slot is set.
bool songHasColr() { return app().song.songState == SONG_READY && app().song.onceSlots[ONCE_COLR] != 0; }

HWND addControl(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id, HFONT font) {
  HWND made = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, map.window,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), app().instance, nullptr);
  SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return made;
}

void onCreate(HWND window) {
  App& a = app();
  map.window = window;
  // Made on the first creation only; later windows reuse them.
  if (!map.times) {
    map.times = makeFont(-14, L"Times New Roman");
    map.courier = makeFont(-13, L"Courier New");
    map.meiryo = makeFont(-11, L"Meiryo UI");
    for (int c = 0; c < 3; ++c) map.barBrushes[c] = CreateSolidBrush(BAR_COLOURS[c]);
  }
  for (int c = 0; c < 3; ++c) {
    const int y = RGB_ROWS[c];
    HWND edit = addControl(L"EDIT", L"", WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, 197, y, 37, 16, EDIT_ID + c, map.meiryo);
    // Up to four characters; onEditUpdate turns the text into the stored value.
    SendMessageW(edit, EM_LIMITTEXT, 4, 0);
    addControl(L"STATIC", L"", SS_CENTER, 238, y, 20, 16, HEX_ID + c, map.courier);
    // With nMax 286 and a page of 32, the largest reachable position is 286 − 32 + 1 = 255.
    HWND bar = addControl(L"SCROLLBAR", nullptr, SBS_HORZ, 258, y, 128, 16, SCROLL_ID + c, nullptr);
    // Positions 0..255 under a thumb of 32 (the keys and arrows step by 16).
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE, 0, 255 + 31, 32, 0, 0};
    SetScrollInfo(bar, SB_CTL, &info, FALSE);
    // Three-state lock boxes whose BM_GETCHECK values 0, 1 and 2 onScroll passes to scrollChannel.
    addControl(L"BUTTON", L"", BS_AUTO3STATE, 391, y, 13, 15, LOCK_ID + c, nullptr);
  }
  addControl(L"BUTTON", L"C", BS_PUSHBUTTON | BS_FLAT, 410, 230, 17, 52, CLEAR_ID, map.times);
  addControl(L"STATIC", L"", SS_CENTER | SS_CENTERIMAGE | WS_BORDER, 391, 294, 36, 22, GREY_ID, map.times);
  const wchar_t* names[4] = {L"INIT", L"PASTE", L"COPY", L"SEARCH"};
  // The buttons sit 76 pixels apart, and their ids 300–303 follow the order INIT, PASTE, COPY,
  // SEARCH.
  for (int i = 0; i < 4; ++i) addControl(L"BUTTON", names[i], BS_PUSHBUTTON, 86 + 76 * i, 294, 72, 23, INIT_ID + i, map.times);
  EnableWindow(control(PASTE_ID), songHasColr());
  HMENU system = GetSystemMenu(window, FALSE);
  for (UINT command : {SC_RESTORE, SC_MAXIMIZE, SC_MINIMIZE, SC_SIZE}) DeleteMenu(system, command, MF_BYCOMMAND);
  // After the four deletions, removes the item then at position 1.
  DeleteMenu(system, 1, MF_BYPOSITION);
  CheckMenuItem(a.menuBar, CMD_COLOURS, MF_BYCOMMAND | MF_CHECKED);
  // The window was created at a 100×100 placeholder; it is sized here from the client size the
  // layout needs.
  const SIZE size = windowSizeForClient(window, MAP_CLIENT_WIDTH, MAP_CLIENT_HEIGHT);
  SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  placeBesideOwner(window);
  // Fills the edits, hex texts and scroll positions, then makes the grey brush, before the first
  // paint.
  showCurrent();
  showGreyLevel();
}

void onPaint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  GdiCanvas canvas(dc, app().instance);
  // All drawing of the map comes from the view code, working from the whole state.
  paintColourMap(canvas, map.colours);
  EndPaint(window, &ps);
}

void endDrag() {
  map.drag = Drag::NONE;
  // Releasing capture also sends WM_CAPTURECHANGED, which sets drag to NONE again.
  ReleaseCapture();
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

void onButtonDown(HWND window, bool right, int x, int y) {
  SetFocus(window);
  // While any window holds capture a drag is in progress, and further presses are ignored.
  if (GetCapture()) return;
  ColourMapState& s = map.colours;
  App& a = app();
  if (!right) {
    // For the left button the hue bar is tried first, then a colour under the pointer.
    if (clickHueBar(s, x, y)) {
      repaintHue();
      return;
    }
    if (const std::optional<Colour> colour = colourUnderPointer(s, x, y)) {
      s.pickedColour = *colour;
      map.drag = Drag::PICK;
      SetCursor(a.gdi.cursors[110 - IDC_FIRST_CURSOR]);
      SetCapture(window);
      return;
    }
  } else {
    // For the right button a member row starts a gradient drag, and either swatch swaps the two
    // colours.
    if (const int row = memberRowAt(x, y); row >= 0) {
      s.gradientStartRow = row;
      map.drag = Drag::GRADIENT;
      SetCursor(a.gdi.cursors[109 - IDC_FIRST_CURSOR]);
      SetCapture(window);
      return;
    }
    if (REFERENCE_SWATCH.contains(x, y) || CURRENT_SWATCH.contains(x, y)) {
      if (swapSwatches(s)) showCurrent();
      return;
    }
  }
  // Reached by clicks that hit none of the above; on the grey box the left and right buttons step
  // the level in opposite directions.
  if (GREY_BOX.contains(x, y) && stepGreyLevel(s, right)) showGreyLevel();
}

void onButtonUp(bool right, int x, int y) {
  // Only the release of the button that started the drag ends it; the other button's release is
  // ignored.
  if (map.drag == Drag::PICK && !right) {
    switch (dropAt(map.colours, x, y)) {
      case DropTarget::MEMBER_ROW: repaintList(); break;
      case DropTarget::REFERENCE: repaintSwatches(); break;
      case DropTarget::CURRENT: showCurrent(); break;
      case DropTarget::NONE: break;
    }
    endDrag();
  } else if (map.drag == Drag::GRADIENT && right) {
    // The row under the release is passed even when memberRowAt reports it as negative, off the
    // rows.
    if (gradientBetween(map.colours.mapColours, map.colours.gradientStartRow, memberRowAt(x, y))) repaintList();
    endDrag();
  }
}

void turnHue(int step) {
  // Wraps into 0..47 for either sign: from 0 a step of −1 gives (−1 % 48 + 48) % 48 = 47.
  map.colours.hueOffset = ((map.colours.hueOffset + step) % 48 + 48) % 48;
  repaintHue();
}

void onEditUpdate(int channel) {
  if (map.writing) return;
  HWND edit = control(EDIT_ID + channel);
  const std::u16string typed = windowText(edit);
  // The typed text's value is stored at once, even while the box still shows something else.
  const int value = editBoxValue(typed);
  map.colours.currentColour[channel] = static_cast<uint8_t>(value);
  const std::u16string shown = decimal(value);
  // Rewrites the box when its text differs from the canonical form, for example "007" becomes "7"
  // with the caret at most at 1. Empty text is left empty.
  if (typed != shown && !typed.empty()) {
    DWORD caret = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
    map.writing = true;
    SetWindowTextW(edit, wide(shown));
    map.writing = false;
    // For zero the caret is placed at 3, past the single digit of "0"; otherwise it stays where it
    // was, within the new length.
    const DWORD place = value == 0 ? 3 : std::min<DWORD>(caret, static_cast<DWORD>(shown.size()));
    SendMessageW(edit, EM_SETSEL, place, place);
  }
  // The box being typed in is not rewritten; only its hex text and scroll position follow.
  showChannel(channel, false);
  repaintSwatches();
}

void onScroll(HWND bar, int request, int track) {
  const int channel = GetDlgCtrlID(bar) - SCROLL_ID;
  // Messages from anything but the three channel bars are ignored.
  if (channel < 0 || channel > 2) return;
  if (request == SB_ENDSCROLL) {
    // While scrolling the window holds focus; at the end the bar gets focus back, so the up and
    // down routing in colourMapKey works from it.
    SetFocus(bar);
    return;
  }
  SetFocus(map.window);
  const std::optional<int> next =
      stepScroll(GetScrollPos(bar, SB_CTL), request, track, 16, 255);
  if (!next) return;
  std::array<int, 3> locks{};
  // Lock states are 0 unchecked, 1 checked and 2 indeterminate.
  for (int c = 0; c < 3; ++c) locks[c] = static_cast<int>(SendMessageW(control(LOCK_ID + c), BM_GETCHECK, 0, 0));
  scrollChannel(map.colours, locks, channel, *next);
  showCurrent();
}

void search() {
  const TriangleCell cell = searchColour(map.colours);
  repaintHue();
  // Paints the turned hue bar now, before the cursor jumps to the centre of the found cell.
  UpdateWindow(map.window);
  POINT p{cellCentreX(cell.i), cellCentreY(cell.j)};
  ClientToScreen(map.window, &p);
  SetCursorPos(p.x, p.y);
}

void onCommand(HWND window, int id, int code, HWND from) {
  // Edit notifications other than EN_UPDATE are dropped.
  if (id >= EDIT_ID && id < EDIT_ID + 3) {
    if (code == EN_UPDATE) onEditUpdate(id - EDIT_ID);
    return;
  }
  ColourMapState& s = map.colours;
  switch (id) {
    case INIT_ID:
      s.mapColours = DEFAULT_MEMBER_COLOURS;
      repaintList();
      break;
    case PASTE_ID:
      // Copies the 16 display colours in use, which takeSongColours fills from the song.
      for (int m = 0; m < 16; ++m) s.mapColours[m] = app().gdi.memberColours[m];
      repaintList();
      break;
    case COPY_ID: app().reportUi.copyToClipboard(colrCommand(s.mapColours)); break;
    case SEARCH_ID: search(); break;
    case CLEAR_ID:
      for (int c = 0; c < 3; ++c) SendMessageW(control(LOCK_ID + c), BM_SETCHECK, BST_UNCHECKED, 0);
      break;
    // Unknown ids return before SetFocus, so they leave the focus alone.
    default: return;
  }
  // Gives focus back to the window, so the arrows and other keys reach it after a button click.
  SetFocus(window);
}

LRESULT onCtlColor(UINT message, HDC dc, HWND child) {
  const int id = GetDlgCtrlID(child);
  // The scroll bars get their channel tints, and the edits and the grey box get white. Other
  // statics and buttons draw transparent text on the grey brush, white or black by the grey level.
  if (message == WM_CTLCOLORSCROLLBAR && id >= SCROLL_ID && id < SCROLL_ID + 3)
    return reinterpret_cast<LRESULT>(map.barBrushes[id - SCROLL_ID]);
  if (message == WM_CTLCOLOREDIT) return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
  if (id == GREY_ID) {
    SetBkColor(dc, RGB(255, 255, 255));
    return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, whiteTextOn(map.colours.greyLevel) ? RGB(255, 255, 255) : RGB(0, 0, 0));
  return reinterpret_cast<LRESULT>(map.greyBrush);
}

void onDestroy() {
  CheckMenuItem(app().menuBar, CMD_COLOURS, MF_BYCOMMAND | MF_UNCHECKED);
  // Clearing the handle lets toggleColourMap create a new window; the fonts and bar brushes are
  // kept.
  map.window = nullptr;
  map.drag = Drag::NONE;
}

LRESULT CALLBACK colourMapProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_WINDOWPOSCHANGING:
      snapToWorkArea(*reinterpret_cast<WINDOWPOS*>(lParam));
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_CREATE: onCreate(window); return 0;
    case WM_PAINT: onPaint(window); return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      onButtonDown(window, message == WM_RBUTTONDOWN, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: onButtonUp(message == WM_RBUTTONUP, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
    case WM_CAPTURECHANGED:
      // Losing capture cancels a drag without a drop.
      map.drag = Drag::NONE;
      return 0;
    // Turning the wheel towards the user (delta ≤ 0) turns the hue by +1.
    case WM_MOUSEWHEEL: turnHue(GET_WHEEL_DELTA_WPARAM(wParam) <= 0 ? 1 : -1); return 0;
    case WM_KEYDOWN:
      if (wParam == VK_LEFT) turnHue(-1);
      if (wParam == VK_RIGHT) turnHue(1);
      return 0;
    case WM_HSCROLL: onScroll(reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_COMMAND: onCommand(window, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)); return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSCROLLBAR: return onCtlColor(message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DESTROY: onDestroy(); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

// True for the window itself and its direct children.
bool inMap(HWND target) { return map.window && (target == map.window || GetParent(target) == map.window); }

}  // namespace

LRESULT CALLBACK colourMapWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return colourMapProc(window, message, wParam, lParam);
}

void toggleColourMap() {
  App& a = app();
  if (map.window) {
    // WM_DESTROY clears map.window through onDestroy.
    DestroyWindow(map.window);
    return;
  }
  HWND window = CreateWindowExW(0, L"CN_chom", reinterpret_cast<const wchar_t*>(uiText(IDS_COLOUR_MAP_CAPTION).c_str()), WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
                                CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, a.mainWindow, nullptr, a.instance, nullptr);
  if (window) ShowWindow(window, SW_SHOWNORMAL);
}

// Returns true when the key was handled here and needs no further handling. Bit 30 of lParam is
// set for auto-repeats.
bool colourMapKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN || !inMap(msg.hwnd)) return false;
  const bool shift = GetKeyState(VK_SHIFT) < 0, repeated = (msg.lParam & (1 << 30)) != 0;
  const int focusId = GetDlgCtrlID(msg.hwnd);
  switch (msg.wParam) {
    case VK_TAB: {
      // From edit k, Tab goes to (k+1) % 3 and Shift+Tab to (k+2) % 3. From anywhere else Tab
      // lands on edit 0 ((2+1) % 3) and Shift+Tab on edit 2 ((0+2) % 3).
      const int at = focusId >= EDIT_ID && focusId < EDIT_ID + 3 ? focusId - EDIT_ID : (shift ? 0 : 2);
      HWND next = control(EDIT_ID + (at + (shift ? 2 : 1)) % 3);
      SetFocus(next);
      // Selects the whole text of the edit just reached.
      SendMessageW(next, EM_SETSEL, 0, -1);
      return true;
    }
    case VK_RETURN:
      // Each press copies the code; only the first press moves focus back to the window.
      app().reportUi.copyToClipboard(colourCode(map.colours));
      if (!repeated) SetFocus(map.window);
      return true;
    case VK_SPACE: {
      // Takes the colour under the pointer in the map, or else the screen pixel there. Without
      // Shift it also becomes the reference colour.
      if (repeated) return true;
      POINT screen;
      GetCursorPos(&screen);
      POINT p = screen;
      ScreenToClient(map.window, &p);
      std::optional<Colour> colour = colourUnderPointer(map.colours, p.x, p.y);
      if (!colour) {
        HDC dc = GetDC(nullptr);
        const COLORREF pixel = GetPixel(dc, screen.x, screen.y);
        ReleaseDC(nullptr, dc);
        if (pixel != CLR_INVALID) colour = pixel;
      }
      if (colour) {
        map.colours.setCurrent(*colour);
        if (!shift) map.colours.referenceColour = *colour;
        showCurrent();
      }
      return true;
    }
    case VK_UP:
    case VK_DOWN: {
      // Only from a channel scroll bar: Down moves to the next bar and Up to the previous one (+2
      // mod 3). Other keys fall through.
      if (focusId < SCROLL_ID || focusId >= SCROLL_ID + 3) return false;
      const int at = focusId - SCROLL_ID;
      SetFocus(control(SCROLL_ID + (at + (msg.wParam == VK_DOWN ? 1 : 2)) % 3));
      return true;
    }
    default: return false;
  }
}

HWND colourMapWindow() { return map.window; }

void colourMapSongChanged() {
  // Keeps PASTE in step with whether the new song has a COLR slot.
  if (map.window) EnableWindow(control(PASTE_ID), songHasColr());
}

void resetMemberColours() {
  SharedGdi& g = app().gdi;
  for (int i = 0; i < 16; ++i) {
    g.memberColours[i] = DEFAULT_MEMBER_COLOURS[i];
    // Each brush is remade with its colour, so the brushes the monitors paint with always match
    // memberColours.
    if (g.memberBrushes[i]) DeleteObject(g.memberBrushes[i]);
    g.memberBrushes[i] = CreateSolidBrush(g.memberColours[i]);
  }
}

void takeSongColours() {
  SharedGdi& g = app().gdi;
  for (int i = 0; i < 16; ++i) {
    g.memberColours[i] = static_cast<COLORREF>(app().song.memberColours[i]);
    if (g.memberBrushes[i]) DeleteObject(g.memberBrushes[i]);
    g.memberBrushes[i] = CreateSolidBrush(g.memberColours[i]);
  }
}

namespace {

// The call runs during static initialisation; the bool only holds its result.
const bool ROUTED = registerToolWindow({u'K', colourMapWindow, toggleColourMap});
}  // namespace

}  // namespace zelvo
