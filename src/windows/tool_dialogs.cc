// What the audition, wave shaping and venue dialogs share.
#include "windows/tool_dialogs.h"

#include <commctrl.h>

#include <map>
#include <tuple>

#include "windows/sound_source_windows.h"
#include "windows/app.h"

namespace zelvo {

namespace {

// A MidiSink that forwards to the selected source. Note that longMessage swaps the argument order
// for sendLongMessage.
class SourceSink : public MidiSink {
 public:
  void shortMessage(uint32_t message) override { sendShortMessage(message); }
  void longMessage(const uint8_t* bytes, uint32_t length) override { sendLongMessage(length, bytes); }
  void pause(int milliseconds) override {
    // With no source selected, the pause returns at once instead of sleeping.
    if (app().source.soundSource != SOURCE_NONE) Sleep(static_cast<DWORD>(milliseconds));
  }
};

}  // namespace

// The trackbars of the wave shaping and venue dialogs.
void initCommonControls() {
  // Registration happens once per process; later calls return here.
  static bool done = false;
  if (done) return;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  done = true;
}

AuditionState& auditionState() {
  // Created on the first call and shared by every caller.
  static AuditionState state;
  return state;
}

MidiSink& sourceSink() {
  static SourceSink sink;
  return sink;
}

void setText(HWND dialog, int id, const std::u16string& text) {
  SetDlgItemTextW(dialog, id, reinterpret_cast<const wchar_t*>(text.c_str()));
}

void copyText(const std::u16string& text) { app().reportUi.copyToClipboard(text); }

HFONT dialogFont(const wchar_t* face, int height, bool bold) {
  // Each face, height and weight combination is created once and kept for the life of the process.
  // Callers with the same key get the same handle, so they must not delete it.
  static std::map<std::tuple<std::wstring, int, bool>, HFONT> made;
  auto key = std::make_tuple(std::wstring(face), height, bold);
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  HFONT font = CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
  made[key] = font;
  return font;
}

void setFont(HWND dialog, int id, HFONT font) { SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE); }

void noteActivation(HWND dialog, WPARAM wParam) {
  App& a = app();
  // The active dialog is recorded on activation. On deactivation it is cleared only if it is still
  // the recorded dialog, so a deactivation that arrives after another dialog's activation leaves
  // that other dialog recorded.
  if (LOWORD(wParam) != WA_INACTIVE)
    a.activeToolDialog = dialog;
  else if (a.activeToolDialog == dialog)
    a.activeToolDialog = nullptr;
}

void markWheelBar(HWND bar) { SetWindowLongPtrW(bar, GWLP_USERDATA, 1); }

bool isRightPress(UINT message, WPARAM wParam, LPARAM lParam) {
  // A right press arrives directly, as the high word of lParam in WM_MOUSEACTIVATE, or from a
  // child control through WM_PARENTNOTIFY.
  return message == WM_RBUTTONDOWN || (message == WM_MOUSEACTIVATE && HIWORD(lParam) == WM_RBUTTONDOWN) ||
         (message == WM_PARENTNOTIFY && LOWORD(wParam) == WM_RBUTTONDOWN);
}

int scrollRequestOf(WPARAM wParam) {
  // Scroll codes not listed here, thumb position among them, give -1.
  switch (LOWORD(wParam)) {
    case SB_LINELEFT: return SCROLL_LINE_LEFT;
    case SB_LINERIGHT: return SCROLL_LINE_RIGHT;
    case SB_PAGELEFT: return SCROLL_PAGE_LEFT;
    case SB_PAGERIGHT: return SCROLL_PAGE_RIGHT;
    case SB_THUMBTRACK: return SCROLL_THUMB_TRACK;
    default: return -1;
  }
}

}  // namespace zelvo
