// The main window: class registration, creation with its children, and the
// window procedure for start-up, loading and shut-down. Transport controls
// and the keyboard display join when playback lands.
#include "shell/app.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "../../resources/resource_ids.h"
#include "model/text.h"
#include "source/load.h"

namespace zelvo {

namespace {

// The class name shared by the registration and by CreateWindowExW; the two must match or creating
// the main window fails.
constexpr wchar_t MAIN_CLASS[] = L"CN_zelvo";
// The client layout: the seek bar takes rows 0..8 and the status line rows 14..41 (14 + 28), and
// the display area starts at 44. onPaint fills the 9..14 strip and the display area from 42 so
// that these gaps are painted.
constexpr int STATUS_TOP = 14;
constexpr int STATUS_HEIGHT = 28;
constexpr int DISPLAY_TOP = 44;

// Text colours of the status line by kind: default, text mark, section mark,
// stop mark; the fifth (media cue) only makes a pen.
constexpr COLORREF STATUS_COLOURS[5] = {0xFF0000, 0x000080, 0x800000, 0x0000FF, 0x008000};

// displayBrush is borrowed from app().gdi in createMainWindow; nothing in this file creates or
// deletes it.
struct MainWindowState {
  HBRUSH displayBrush = nullptr;
};
MainWindowState state;

// What loading does to the windows that exist.
class MainLoadUi : public LoadUi {
 public:
  // Runs before the score is read: it shows the wait cursor, marks the caption as loading and
  // enables Reload and Edit. On a first load (reload false) it also rewinds the seek bar, clears
  // the status line and repaints at once, so the old song does not show during the load; a reload
  // keeps them.
  void beforeLoad(bool reload) override {
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    App& a = app();
    a.fullPathCaption = false;
    setMainCaption(CAPTION_LOADING);
    EnableMenuItem(a.menuBar, CMD_RELOAD, MF_BYCOMMAND | MF_ENABLED);
    EnableMenuItem(a.menuBar, CMD_EDIT, MF_BYCOMMAND | MF_ENABLED);
    // Posted rather than sent, so the window handles it from the message loop after the current
    // work, not during the load.
    PostMessageW(a.mainWindow, WM_POSITION_LABEL, 0, 1);
    if (a.positionLabel) ShowWindow(a.positionLabel, SW_HIDE);
    // A mouse capture still held is released before the load starts.
    if (GetCapture()) ReleaseCapture();
    if (!reload) {
      SetScrollPos(a.seekBar, SB_CTL, 0, TRUE);
      SetWindowTextW(a.statusLine, L"");
      RedrawWindow(a.mainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
  }

  // Runs after every load; only success enables the File menu item at position 5 and sets the
  // loaded caption, while resetToNoSong greys that same item again.
  void afterLoad(bool reload, bool succeeded) override {
    App& a = app();
    if (succeeded) {
      // What the display preparation does for the main window.
      EnableMenuItem(a.fileMenu, 5, MF_BYPOSITION | MF_ENABLED);
      DrawMenuBar(a.mainWindow);
      setMainCaption(CAPTION_LOADED);
    }
    POINT p;
    // Moving the cursor to where it already is makes the system send a fresh WM_SETCURSOR, which
    // replaces the wait cursor set in beforeLoad.
    if (GetCursorPos(&p)) SetCursorPos(p.x, p.y);
  }
};

// Loads a.scorePath into a.song with reload false and MainLoadUi as the hooks. The reporter gets
// the same path first, so its messages name the file being loaded. Callers treat a result above
// zero as failure.
int loadCurrentScore() {
  App& a = app();
  a.reporter.scorePath = a.scorePath;
  MainLoadUi ui;
  return loadScore(a.song, a.reporter, hostPlatform(), a.scorePath, false, &ui);
}

// Minimum and maximum track sizes are both the outer size for the fixed client area, so neither
// dragging nor the default handling can resize the window.
LRESULT onGetMinMaxInfo(HWND window, MINMAXINFO* info) {
  SIZE size = windowSizeForClient(window, MAIN_CLIENT_WIDTH, MAIN_CLIENT_HEIGHT);
  info->ptMinTrackSize = {size.cx, size.cy};
  info->ptMaxTrackSize = {size.cx, size.cy};
  return 0;
}

LRESULT onCopyData(HWND window, const COPYDATASTRUCT* data) {
  // Rejects missing data and blocks shorter than one character; FALSE tells the sender the path
  // was not taken.
  if (!data || !data->lpData || data->cbData < sizeof(wchar_t)) return FALSE;
  // Another process wrote this: take no more than it holds, up to its NUL.
  const auto* text = static_cast<const char16_t*>(data->lpData);
  // Example: 20 bytes give 10 units; a block without a NUL is cut at that count or at MAX_PATH,
  // whichever is less.
  size_t units = std::min<size_t>(data->cbData / sizeof(char16_t), MAX_PATH);
  size_t length = 0;
  while (length < units && text[length]) ++length;
  std::u16string path(text, length);
  // An empty path still answers TRUE, so the sender sees it as received, but nothing is loaded.
  if (path.empty()) return TRUE;
  // The flag is set before loading, so it is already in place when the load runs.
  if (data->dwData & 2) app().commandLine.quitAfterPlay = true;
  loadFromShell(path, true);
  return TRUE;
}

LRESULT onDropFiles(HWND window, HDROP drop) {
  // Only the first dropped file is used; the call with a null buffer returns its length without
  // the terminator.
  UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  std::u16string path(length, u'\0');
  // The size passed also counts the terminator, which goes into the string's own end slot.
  if (length) DragQueryFileW(drop, 0, reinterpret_cast<wchar_t*>(path.data()), length + 1);
  // DragFinish frees the drop handle before the load, so it runs on every path.
  DragFinish(drop);
  if (!path.empty()) loadFromShell(path, true);
  return 0;
}

LRESULT onCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  // Accelerator and control notifications (a non-zero notify code or a control handle) go to the
  // default handling; only plain menu commands are acted on.
  if (HIWORD(wParam) != 0 || lParam != 0) return DefWindowProcW(window, WM_COMMAND, wParam, lParam);
  App& a = app();
  switch (LOWORD(wParam)) {
    case CMD_EXIT:
      // Exit closes only while the main window itself has the focus; posting WM_CLOSE lets the
      // menu command finish before onClose destroys the window.
      if (GetFocus() == window) PostMessageW(window, WM_CLOSE, 0, 0);
      break;
    case CMD_ALWAYS_ON_TOP:
      a.alwaysOnTop = !a.alwaysOnTop;
      // SWP_NOMOVE and SWP_NOSIZE change only the z-order; the check mark follows the new flag,
      // which onDestroy copies into the settings.
      SetWindowPos(window, a.alwaysOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      CheckMenuItem(a.menuBar, CMD_ALWAYS_ON_TOP, MF_BYCOMMAND | (a.alwaysOnTop ? MF_CHECKED : MF_UNCHECKED));
      break;
    default:
      break;
  }
  return 0;
}

LRESULT onCtlColorStatic(HWND window, HDC dc, HWND control) {
  App& a = app();
  SetBkMode(dc, TRANSPARENT);
  if (control == a.statusLine) {
    // statusKind & 3 picks one of the first four colours, so every kind stays inside the table.
    // The returned menu-bar brush paints the control's background, and the text is drawn over it
    // transparently.
    SetTextColor(dc, STATUS_COLOURS[a.statusKind & 3]);
    return reinterpret_cast<LRESULT>(a.gdi.menuBarBrush);
  }
  // Every other static control gets the system tooltip colours.
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
}

LRESULT onPaint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  // The section strip and keyboard display paint here once they exist; until
  // then their areas are kept plain so nothing stale shows.
  RECT strip{0, 9, MAIN_CLIENT_WIDTH + 1, STATUS_TOP};
  // The strip between the 9-pixel seek bar and the status line at STATUS_TOP.
  FillRect(dc, &strip, app().gdi.menuBarBrush);
  RECT display{0, DISPLAY_TOP - 2, MAIN_CLIENT_WIDTH, MAIN_CLIENT_HEIGHT};
  FillRect(dc, &display, state.displayBrush);
  EndPaint(window, &ps);
  return 0;
}

// Destroying the window leads to onDestroy, which saves the settings and ends the message loop.
LRESULT onClose(HWND window) {
  // The sound source and MIDI inputs close here once they exist.
  DestroyWindow(window);
  return 0;
}

LRESULT onDestroy(HWND window) {
  App& a = app();
  // The placement is stored while the window still exists, and the always-on-top flag is copied
  // into the settings before they are written.
  storePlacement(PLACE_MAIN, window);
  a.settings.alwaysOnTop = a.alwaysOnTop;
  writeSettings(hostPlatform(), a.settingsFile, a.settings);
  // The message loop ends after this message has been handled.
  PostQuitMessage(0);
  return 0;
}

// Only wParam 0 does anything: it resets the colour kind to the default, reapplies the display
// font and shows the song title.
LRESULT onStatusMark(HWND window, WPARAM wParam) {
  App& a = app();
  // Only the song-title form exists before playback lands.
  if (wParam != 0) return 0;
  a.statusKind = 0;
  SendMessageW(a.statusLine, WM_SETFONT, reinterpret_cast<WPARAM>(a.gdi.displayFont), TRUE);
  SetWindowTextW(a.statusLine, wide(a.song.songTitle));
  return 0;
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETMINMAXINFO: return onGetMinMaxInfo(window, reinterpret_cast<MINMAXINFO*>(lParam));
    case WM_WINDOWPOSCHANGING:
      snapToWorkArea(*reinterpret_cast<WINDOWPOS*>(lParam));
      break;  // the default handling applies the fixed track size to every resize
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
      if (wParam == HTMAXBUTTON) return 0;  // the window never maximizes
      break;
    case WM_COPYDATA: return onCopyData(window, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_DROPFILES: return onDropFiles(window, reinterpret_cast<HDROP>(wParam));
    case WM_COMMAND: return onCommand(window, wParam, lParam);
    case WM_CTLCOLORSTATIC: return onCtlColorStatic(window, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_PAINT: return onPaint(window);
    case WM_STATUS_MARK: return onStatusMark(window, wParam);
    // A theme or colour change can alter the frame margins, so they are measured again and the
    // whole client area is repainted.
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
      measureFrameMargins();
      InvalidateRect(window, nullptr, TRUE);
      break;
    case WM_CLOSE: return onClose(window);
    // Destroying the window at session end runs onDestroy, so the placement and settings are
    // written before the session closes.
    case WM_QUERYENDSESSION:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY: return onDestroy(window);
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Registers one class in the program's instance; each argument after the background defaults to
// none. Returns false when RegisterClassExW fails, as it does for a name already registered.
bool registerClass(const wchar_t* name, WNDPROC procedure, HBRUSH background, UINT style = 0, HICON icon = nullptr,
                   HCURSOR cursor = nullptr, const wchar_t* menu = nullptr) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = procedure;
  wc.hInstance = app().instance;
  wc.hIcon = icon;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.lpszMenuName = menu;
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}

// Finds a submenu by its exact item text rather than by position, and returns null when no item
// matches.
HMENU subMenuWithText(HMENU menu, const wchar_t* text) {
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    wchar_t buffer[64];
    if (GetMenuStringW(menu, i, buffer, 64, MF_BYPOSITION) && wcscmp(buffer, text) == 0) return GetSubMenu(menu, i);
  }
  return nullptr;
}

}  // namespace

// The &= keeps every registration going after a failure, and the result is false if any of them
// failed.
bool registerWindowClasses() {
  App& a = app();
  HICON icon = LoadIconW(a.instance, MAKEINTRESOURCEW(IDI_ZELVO));
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  bool ok = registerClass(MAIN_CLASS, mainWindowProc, nullptr, 0, icon, arrow, MAKEINTRESOURCEW(IDR_MAIN_MENU));
  // The tool windows' own procedures come with those windows; the classes
  // are registered now so that the class table is complete from the start.
  const BYTE grey = 8 * 16 - 8;
  ok &= registerClass(L"CN_base", DefWindowProcW, nullptr, 0, icon, arrow);
  ok &= registerClass(L"CN_docs", DefWindowProcW, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)), 0, icon, arrow);
  ok &= registerClass(L"CN_view", DefWindowProcW, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), CS_DBLCLKS, nullptr,
                      arrow);
  // 8 * 16 - 8 gives 120 for each of red, green and blue.
  ok &= registerClass(L"CN_chom", DefWindowProcW, CreateSolidBrush(RGB(grey, grey, grey)), 0,
                      LoadIconW(nullptr, IDI_INFORMATION), arrow);
  ok &= registerClass(L"CN_scor", DefWindowProcW, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), 0, icon, nullptr);
  ok &= registerClass(L"CN_disp", DefWindowProcW, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), 0, nullptr, arrow);
  // The seek bar: the system scroll bar with the hand cursor.
  WNDCLASSEXW seek{};
  seek.cbSize = sizeof seek;
  // GetClassInfoExW fills seek with the system scroll bar class, its window procedure included.
  // Only the instance, cursor and name are then changed, so CN_seek works as a scroll bar; if the
  // system class cannot be read, the result is false.
  if (GetClassInfoExW(nullptr, L"SCROLLBAR", &seek)) {
    seek.hInstance = a.instance;
    seek.hCursor = LoadCursorW(nullptr, IDC_HAND);
    seek.lpszClassName = L"CN_seek";
    ok &= RegisterClassExW(&seek) != 0;
  } else {
    ok = false;
  }
  return ok;
}

bool createMainWindow() {
  App& a = app();
  // Set before the window exists, because its first WM_PAINT already fills with this brush.
  state.displayBrush = a.gdi.greyBrushes[1];
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  RECT r{0, 0, MAIN_CLIENT_WIDTH, MAIN_CLIENT_HEIGHT};
  // With the menu flag set, AdjustWindowRectEx turns the fixed client size into the outer size,
  // matching onGetMinMaxInfo.
  AdjustWindowRectEx(&r, style, TRUE, 0);
  a.mainWindow = CreateWindowExW(0, MAIN_CLASS, L"Zelvo : 音源起動中...", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                 r.right - r.left, r.bottom - r.top, nullptr, nullptr, a.instance, nullptr);
  if (!a.mainWindow) return false;
  a.mainDc = GetDC(a.mainWindow);
  HMENU system = GetSystemMenu(a.mainWindow, FALSE);
  // Removing Size, Maximize and Restore from the system menu keeps the window at one size,
  // together with the fixed track size and the ignored maximize-button click.
  DeleteMenu(system, SC_SIZE, MF_BYCOMMAND);
  DeleteMenu(system, SC_MAXIMIZE, MF_BYCOMMAND);
  DeleteMenu(system, SC_RESTORE, MF_BYCOMMAND);
  DragAcceptFiles(a.mainWindow, TRUE);
  // The IME stays off in the main window: its keys are commands.
  if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
    using EnableIme = BOOL(WINAPI*)(HWND, BOOL);
    // WINNLSEnableIME is looked up at run time, so a user32 without that export only skips this
    // step and start-up goes on.
    if (auto enable = reinterpret_cast<EnableIme>(reinterpret_cast<void*>(GetProcAddress(user, "WINNLSEnableIME"))))
      enable(a.mainWindow, FALSE);
  }

  // The seek bar spans the top 9 rows; its range is set to 0..1 here.
  a.seekBar = CreateWindowExW(0, L"CN_seek", nullptr, WS_CHILD | WS_VISIBLE | SBS_HORZ, 0, 0, MAIN_CLIENT_WIDTH, 9,
                              a.mainWindow, nullptr, a.instance, nullptr);
  SetScrollRange(a.seekBar, SB_CTL, 0, 1, FALSE);
  a.statusLine = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_CENTERIMAGE, 0, STATUS_TOP,
                                 MAIN_CLIENT_WIDTH, STATUS_HEIGHT, a.mainWindow, nullptr, a.instance, nullptr);
  SendMessageW(a.statusLine, WM_SETFONT, reinterpret_cast<WPARAM>(a.gdi.displayFont), FALSE);
  // Created without WS_VISIBLE, so this popup starts hidden and floats above the main window that
  // owns it; beforeLoad hides it again.
  a.positionLabel = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_BORDER | SS_CENTER, 0, 0, 49, 20, a.mainWindow,
                                    nullptr, a.instance, nullptr);
  SendMessageW(a.positionLabel, WM_SETFONT, reinterpret_cast<WPARAM>(a.gdi.timesBold), FALSE);

  // The media window plays the files that *WAVE cues. Video for Windows may
  // be missing (Wine has only parts of it): then cues are not played.
  if (HMODULE vfw = LoadLibraryW(L"msvfw32.dll")) {
    using CreateMedia = HWND(__cdecl*)(HWND, HINSTANCE, DWORD, LPCWSTR);
    auto create = reinterpret_cast<CreateMedia>(reinterpret_cast<void*>(GetProcAddress(vfw, "MCIWndCreateW")));
    // The HWND_MESSAGE parent makes the media window message-only, so it never shows. When the DLL
    // or its export is missing, mediaWindow is left as it was.
    if (create) a.mediaWindow = create(HWND_MESSAGE, a.instance, 0x4000C00F, nullptr);
    if (a.mediaWindow) SetWindowPos(a.mediaWindow, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // These positions follow the menu resource's order and must change with it; only the Soundfont
  // and VSTi menus are found by their text.
  a.menuBar = GetMenu(a.mainWindow);
  a.fileMenu = GetSubMenu(a.menuBar, 0);
  a.importMenu = GetSubMenu(a.fileMenu, 4);
  a.repeatMenu = GetSubMenu(GetSubMenu(a.menuBar, 1), 1);
  a.historyMenu = GetSubMenu(a.menuBar, 2);
  a.sourceMenu = GetSubMenu(a.menuBar, 3);
  a.soundFontMenu = subMenuWithText(a.sourceMenu, L"Soundfont");
  a.vstiMenu = subMenuWithText(a.sourceMenu, L"VSTi");
  return true;
}

// Builds the caption from the state, path, full-path choice, song end and whether the song is
// ready, then sets it on the main window.
void setMainCaption(CaptionState captionState) {
  App& a = app();
  std::u16string caption =
      mainCaption(captionState, a.scorePath, a.fullPathCaption, a.song.songEnd, a.song.songState == SONG_READY);
  SetWindowTextW(a.mainWindow, wide(caption));
}

void loadFromShell(const std::u16string& path, bool restoreOnFailure) {
  App& a = app();
  // While the device is busy the request is dropped and scorePath stays as it was.
  if (a.deviceBusy) return;
  // Playback stops here once it exists.
  std::u16string previous = a.scorePath;
  a.scorePath = path;
  int result = loadCurrentScore();
  // A result above zero is a failure: with restoreOnFailure the previous path comes back, and the
  // reporter is given whichever path now stands.
  if (result > 0) {
    if (restoreOnFailure) a.scorePath = previous;
    a.reporter.scorePath = a.scorePath;
    return;
  }
  // A zero result positions at the start and may start playback: both come
  // with the sequencer.
}

int loadStartScore() {
  App& a = app();
  int result = loadCurrentScore();
  // After a failed start-up load the path is cleared, so nothing later refers to a file that did
  // not load.
  if (result > 0) a.scorePath.clear();
  return result;
}

void WindowsReportUi::setArrowCursor() { SetCursor(LoadCursorW(nullptr, IDC_ARROW)); }

void WindowsReportUi::copyToClipboard(std::u16string_view text) {
  if (!OpenClipboard(app().mainWindow)) return;  // busy elsewhere: skip the copy, still show the box
  // EmptyClipboard needs the clipboard open, so it comes after the successful OpenClipboard.
  EmptyClipboard();
  // Room for the text plus a terminating NUL, in movable global memory as CF_UNICODETEXT requires.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  if (memory) {
    auto* out = static_cast<char16_t*>(GlobalLock(memory));
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    GlobalUnlock(memory);
    // Once SetClipboardData succeeds the system owns the block; only on failure is it freed here.
    if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
  }
  CloseClipboard();
}

// Returns the main window to its empty state: the failed caption, the seek bar at 0, a blank
// status line, an immediate repaint, the default member colours, and the File menu item at
// position 5 greyed. It does nothing before the main window exists.
void WindowsReportUi::resetToNoSong(Song& song) {
  App& a = app();
  if (!a.mainWindow) return;
  setMainCaption(CAPTION_FAILED);
  SetScrollPos(a.seekBar, SB_CTL, 0, TRUE);
  SetWindowTextW(a.statusLine, L"");
  RedrawWindow(a.mainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  resetMemberColours();
  EnableMenuItem(a.fileMenu, 5, MF_BYPOSITION | MF_GRAYED);
  DrawMenuBar(a.mainWindow);
}

void WindowsReportUi::showBox(std::u16string_view caption, std::u16string_view text, MessageKind icon) {
  // Indexed by MessageKind; any kind above 2 shows the error icon.
  static const UINT ICONS[] = {MB_ICONINFORMATION, MB_ICONWARNING, MB_ICONERROR};
  std::u16string boxCaption(caption), boxText(text);
  // Tool windows are disabled while the system-modal box is open and enabled again once it closes.
  enableToolWindows(false);
  MessageBoxW(app().mainWindow, wide(boxText), wide(boxCaption), MB_OK | MB_SYSTEMMODAL | ICONS[icon <= 2 ? icon : 2]);
  enableToolWindows(true);
}

void enableToolWindows(bool enable) {
  App& a = app();
  // Only an always-on-top main window changes: it leaves the topmost band while enable is false
  // and returns to it when enable is true.
  if (a.alwaysOnTop && a.mainWindow)
    SetWindowPos(a.mainWindow, enable ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // The tool windows are disabled and enabled here once they exist.
}

// Builds the right-hand status item of the menu bar from versionCaption. A mark other than idle
// replaces the first character, with ♪ while playing and ● for the rest, and playing also greys
// the item. Idle drops the first two characters, so a 5-character caption keeps its last 3 and one
// of 2 or fewer becomes empty.
void setStatusMark(StatusMark mark) {
  App& a = app();
  std::u16string caption = a.versionCaption;
  UINT state = MF_ENABLED;
  if (mark == STATUS_IDLE) {
    caption = caption.size() > 2 ? caption.substr(2) : std::u16string();
  } else if (!caption.empty()) {
    caption[0] = mark == STATUS_PLAYING ? u'♪' : u'●';
    if (mark == STATUS_PLAYING) state = MF_GRAYED;
  }
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  // The resource's empty item may have been read as a separator: make it
  // a right-justified text item.
  info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_STATE;
  info.fType = MFT_STRING | MFT_RIGHTJUSTIFY;
  info.dwTypeData = const_cast<wchar_t*>(wide(caption));
  info.fState = state;
  // FALSE means CMD_STATUS is taken as a command id, not a position.
  SetMenuItemInfoW(a.menuBar, CMD_STATUS, FALSE, &info);
  DrawMenuBar(a.mainWindow);
}

}  // namespace zelvo
