// The font check (dialog 56): the installed font families in one of three
// orders, a sample in the chosen face, style and command colour, and the
// *FONT line that COPY puts on the clipboard.
#include <algorithm>
#include <vector>

#include "windows/tool_windows.h"
#include "../../resources/resource_ids.h"
#include "windows/app.h"
#include "view/font_check.h"
#include "windows/info_windows.h"

namespace zelvo {

namespace {

// Control ids. The four colour radios take COLOUR_ID to COLOUR_ID + 3 and the three order radios
// take ORDER_ID to ORDER_ID + 2, so the loops and range checks below require those ids to stay
// consecutive.
constexpr int DIALOG_FONTS = 56;
constexpr int SAMPLE_ID = 201, FRAME_ID = 202, COMMAND_ID = 203, COUNT_ID = 204;
constexpr int COPY_ID = 300, ORDER_ID = 301, BOLD_ID = 304, ITALIC_ID = 305, COLOUR_ID = 306;
constexpr int SAMPLE_EDIT_ID = 400, LIST_ID = 401;
constexpr char16_t ZERO_WIDTH_SPACE = u'\u200B';

// The one dialog's state, shared by every handler. window is null while the dialog is closed.
// sampleFont is replaced by each remakeSampleFont and deleted on destroy. courier and times are
// made on the first opening and reused by later ones. lines holds the list box strings in list
// order, so a list index is also an index here. writing is set while this code writes the edit box
// itself.
struct FontCheckWindow {
  HWND window = nullptr;
  FontCheckState font;
  HFONT sampleFont = nullptr;
  HFONT courier = nullptr, times = nullptr;
  std::vector<std::u16string> lines;
  bool writing = false;
};
FontCheckWindow check;

HWND control(int id) { return GetDlgItem(check.window, id); }

void setText(int id, const std::u16string& text) { SetDlgItemTextW(check.window, id, wide(text)); }

// Looks WINNLSEnableIME up by name at run time; when user32 or the export is not found the call
// does nothing. It acts on the main window, not on this dialog.
void setIme(bool on) {
  if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
    using EnableIme = BOOL(WINAPI*)(HWND, BOOL);
    if (auto enable = reinterpret_cast<EnableIme>(reinterpret_cast<void*>(GetProcAddress(user, "WINNLSEnableIME"))))
      enable(app().mainWindow, on ? TRUE : FALSE);
  }
}

void showSample() { setText(SAMPLE_ID, std::u16string(1, ZERO_WIDTH_SPACE) + check.font.sampleText); }

// Deletes the old handle before making the new one, so only one sample font exists at a time. It
// also refreshes the *FONT line, so every face or style change shown here goes through this
// function.
void remakeSampleFont() {
  if (check.sampleFont) DeleteObject(check.sampleFont);
  const Font f = sampleFont(check.font);
  check.sampleFont = CreateFontW(f.height, 0, 0, 0, f.weight, f.italic, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, wide(f.face));
  SendMessageW(control(SAMPLE_ID), WM_SETFONT, reinterpret_cast<WPARAM>(check.sampleFont), TRUE);
  InvalidateRect(control(SAMPLE_ID), nullptr, TRUE);
  setText(COMMAND_ID, fontCommand(check.font));
}

// Keeps a stored order usable as an index: with FONT_ORDER_COUNT of 3, a stored 7 becomes 2 and a
// stored -1 becomes 0.
int listOrder() { return std::clamp(app().settings.fontListOrder, 0, FONT_ORDER_COUNT - 1); }

// Rebuilds the list in the current order with redraw turned off, then selects the line of the
// current face.
void fillList() {
  HWND list = control(LIST_ID);
  const int order = listOrder();
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  std::array<int, 2> stops = fontTabStops(order);
  SendMessageW(list, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops.data()));
  check.lines = fontLines(hostPlatform().fontFamilies(), order);
  for (const std::u16string& line : check.lines) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  const int selected = lineOfFace(check.lines, check.font.face(), order);
  SendMessageW(list, LB_SETCURSEL, selected, 0);
  // When the selected line names a different face, the state takes that line's face so that it
  // matches the selection. The empty check keeps an empty list from being indexed.
  if (!check.lines.empty() && faceOfLine(check.lines[selected], order) != check.font.face())
    check.font.setFace(faceOfLine(check.lines[selected], order));
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  setText(COUNT_ID, fontCountText(check.lines.size()));
}

void onInit(HWND window) {
  App& a = app();
  check.window = window;
  // The two control fonts are created only once, guarded by courier alone, and are reused when the
  // dialog opens again.
  if (!check.courier) {
    check.courier = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Courier New");
    check.times = CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Times New Roman");
  }
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(LoadIconW(nullptr, IDI_INFORMATION)));
  for (int i = 0; i < 4; ++i)
    SendMessageW(control(COLOUR_ID + i), WM_SETFONT, reinterpret_cast<WPARAM>(check.courier), FALSE);
  for (int i = 0; i < 3; ++i) SendMessageW(control(ORDER_ID + i), WM_SETFONT, reinterpret_cast<WPARAM>(check.times), FALSE);
  CheckDlgButton(window, BOLD_ID, check.font.bold() ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(window, ITALIC_ID, check.font.italic() ? BST_CHECKED : BST_UNCHECKED);
  // The colour is clamped to 0 to 3 so the checked button stays inside the four colour radios.
  CheckRadioButton(window, COLOUR_ID, COLOUR_ID + 3, COLOUR_ID + std::clamp(check.font.commandColour, 0, 3));
  CheckRadioButton(window, ORDER_ID, ORDER_ID + 2, ORDER_ID + listOrder());
  // The list is filled before the sample font is made, because fillList may change the face that
  // remakeSampleFont uses.
  fillList();
  remakeSampleFont();
  SendMessageW(control(SAMPLE_EDIT_ID), EM_LIMITTEXT, 127, 0);
  // The writing flag makes onSampleEdit ignore the EN_CHANGE that this SetDlgItemText raises.
  check.writing = true;
  setText(SAMPLE_EDIT_ID, check.font.sampleText);
  check.writing = false;
  showSample();
  // Checks the menu item while the dialog is open; onDestroy unchecks it.
  CheckMenuItem(a.menuBar, CMD_FONTS, MF_BYCOMMAND | MF_CHECKED);
  placeBesideOwner(window);
}

// Reads the typed text and the caret, lets withoutTabs clean the text and move the caret, and
// writes the text back only when it changed. The caret is then set again, because replacing the
// text resets the selection.
void onSampleEdit() {
  if (check.writing) return;
  HWND edit = control(SAMPLE_EDIT_ID);
  const std::u16string typed = windowText(edit);
  DWORD caret = 0;
  // With only wParam given, EM_GETSEL stores the start of the selection, which serves as the
  // caret.
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
  int place = static_cast<int>(caret);
  check.font.sampleText = withoutTabs(typed, place);
  if (check.font.sampleText != typed) {
    check.writing = true;
    SetWindowTextW(edit, wide(check.font.sampleText));
    check.writing = false;
    SendMessageW(edit, EM_SETSEL, place, place);
  }
  showSample();
}

void onCommand(HWND window, int id, int code) {
  if (id == LIST_ID && code == LBN_SELCHANGE) {
    const LRESULT selected = SendMessageW(control(LIST_ID), LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL gives -1 when nothing is selected; the range check also keeps the index inside
    // lines.
    if (selected >= 0 && selected < static_cast<LRESULT>(check.lines.size())) {
      check.font.setFace(faceOfLine(check.lines[selected], listOrder()));
      remakeSampleFont();
    }
  } else if (id == SAMPLE_EDIT_ID && code == EN_CHANGE) {
    onSampleEdit();
  } else if ((id == BOLD_ID || id == ITALIC_ID) && code == BN_CLICKED) {
    check.font.setStyle(IsDlgButtonChecked(window, BOLD_ID) == BST_CHECKED,
                        IsDlgButtonChecked(window, ITALIC_ID) == BST_CHECKED);
    remakeSampleFont();
  } else if (id >= ORDER_ID && id < ORDER_ID + 3 && code == BN_CLICKED) {
    // The list is refilled only on a real change, and the order is stored in the settings, so
    // listOrder and the next opening both use it.
    if (app().settings.fontListOrder != id - ORDER_ID) {
      app().settings.fontListOrder = id - ORDER_ID;
      fillList();
    }
  } else if (id >= COLOUR_ID && id < COLOUR_ID + 4 && code == BN_CLICKED) {
    // A colour change only repaints the sample. Its text colour is applied in onCtlColor, so the
    // font is not remade.
    check.font.commandColour = id - COLOUR_ID;
    InvalidateRect(control(SAMPLE_ID), nullptr, TRUE);
  } else if (id == COPY_ID && code == BN_CLICKED) {
    app().reportUi.copyToClipboard(fontCommand(check.font));
  } else if (id == IDCANCEL) {
    DestroyWindow(window);
  }
}

// Only the sample and its frame are coloured: both get a transparent text background and the menu
// bar brush as their background, and the sample's text takes the command colour. Returning FALSE
// leaves every other static with default painting.
INT_PTR onCtlColor(HDC dc, HWND child) {
  const int id = GetDlgCtrlID(child);
  if (id != SAMPLE_ID && id != FRAME_ID) return FALSE;
  SetBkMode(dc, TRANSPARENT);
  if (id == SAMPLE_ID) SetTextColor(dc, commandTextColour(check.font.commandColour));
  return reinterpret_cast<INT_PTR>(app().gdi.menuBarBrush);
}

// Clearing window lets toggleFontCheck create a new dialog next time. activeToolDialog is cleared
// only when it still points at this dialog.
void onDestroy(HWND window) {
  App& a = app();
  if (check.sampleFont) DeleteObject(check.sampleFont);
  check.sampleFont = nullptr;
  CheckMenuItem(a.menuBar, CMD_FONTS, MF_BYCOMMAND | MF_UNCHECKED);
  if (a.activeToolDialog == window) a.activeToolDialog = nullptr;
  check.window = nullptr;
}

INT_PTR CALLBACK fontCheckProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_WINDOWPOSCHANGING: snapToWorkArea(*reinterpret_cast<WINDOWPOS*>(lParam)); return FALSE;
    case WM_INITDIALOG: onInit(window); return TRUE;
    case WM_ACTIVATE:
      // Activation makes this the active tool dialog and turns IME on for the main window;
      // deactivation clears it only if it is still this dialog, and turns IME off.
      if (LOWORD(wParam) != WA_INACTIVE) {
        app().activeToolDialog = window;
        setIme(true);
      } else {
        if (app().activeToolDialog == window) app().activeToolDialog = nullptr;
        setIme(false);
      }
      return FALSE;
    case WM_COMMAND: onCommand(window, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_CTLCOLORSTATIC: return onCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    // The dialog is modeless, so closing destroys the window instead of ending a dialog.
    case WM_CLOSE: DestroyWindow(window); return TRUE;
    case WM_DESTROY: onDestroy(window); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

HWND fontCheckWindow() { return check.window; }

// Closes the dialog when it is open, otherwise creates it modeless with the main window as owner;
// onInit fills check.window during creation.
void toggleFontCheck() {
  App& a = app();
  if (check.window) {
    DestroyWindow(check.window);
    return;
  }
  HWND window = CreateDialogParamW(a.instance, MAKEINTRESOURCEW(DIALOG_FONTS), a.mainWindow, fontCheckProc, 0);
  if (window) ShowWindow(window, SW_SHOWNORMAL);
}

namespace {

// Registers letter J with the open test and the toggle during static initialisation; ROUTED only
// holds the result so that the call runs.
const bool ROUTED = registerToolWindow({u'J', fontCheckWindow, toggleFontCheck});
}  // namespace

}  // namespace zelvo
