// The instrument audition (dialog 52) and the drum audition (dialog 53):
// one open at a time, owned by the main window. What a gesture sends and
// shows is decided by InstrumentAudition and DrumAudition; this file routes
// the dialog's messages to them and puts their texts on the controls.
#include <memory>

#include "../../resources/resource_ids.h"
#include "windows/app.h"
#include "view/gm_names.h"
#include "windows/tool_dialogs.h"
#include "windows/tool_windows.h"

#include <commctrl.h>
#include "windows/playback.h"
#include "windows/window_links.h"
#include "model/messages.h"

namespace zelvo {

namespace {

constexpr int INSTRUMENT_DIALOG = 52;
constexpr int DRUM_DIALOG = 53;
constexpr int BUTTON_PLAY = 6, BUTTON_STOP = 7, BUTTON_SHAPING = 300, BUTTON_STYLE = 301, BUTTON_PITCH = 302;
constexpr int PITCH_BAR = 401, VARIATION_BAR = 402, BEND_BAR = 400;

// State of the single audition dialog. drums decides which of the two audition objects is live.
// caption holds the resource caption so setCaption can append the current source name again.
struct AuditionWindowState {
  HWND window = nullptr;
  bool drums = false;
  std::unique_ptr<InstrumentAudition> instrument;
  std::unique_ptr<DrumAudition> drum;
  std::u16string caption;  // without the source suffix
};
AuditionWindowState windowState;

// The digits are ASCII, so widening each char to char16_t gives the same text.
std::u16string decimal(int value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// A scroll bar's highest reachable position is range - page + 1. So 134/8 and 142/16 both top out
// at 127, and 543/64 tops out at 480, which matches the limits onScroll passes to stepScroll.
void setBar(HWND dialog, int id, int range, int page, int position) {
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, range, static_cast<UINT>(page), position, 0};
  SetScrollInfo(GetDlgItem(dialog, id), SB_CTL, &info, TRUE);
}

int barPosition(HWND dialog, int id) { return GetScrollPos(GetDlgItem(dialog, id), SB_CTL); }

void setCaption(HWND dialog) {
  std::u16string caption = windowState.caption;
  if (!app().source.sourceName.empty()) caption += u" : " + app().source.sourceName;
  SetWindowTextW(dialog, reinterpret_cast<const wchar_t*>(caption.c_str()));
}

void takeClipboard(std::optional<std::u16string> text) {
  if (text) copyText(*text);
}

// Pushes the audition's current texts onto the controls, copies any pending clipboard text, then
// calls clipboardTaken.
void showInstrument(HWND dialog) {
  InstrumentAudition& audition = *windowState.instrument;
  const AuditionView& view = audition.view();
  setText(dialog, 201, view.programText);
  setText(dialog, 202, view.kanaText);
  setText(dialog, BUTTON_PITCH, view.pitchText);
  setText(dialog, BUTTON_STYLE, u"x" + decimal(auditionState().noteNameSet));
  takeClipboard(view.clipboard);
  audition.clipboardTaken();
}

void showDrums(HWND dialog) {
  DrumAudition& audition = *windowState.drum;
  const AuditionView& view = audition.view();
  setText(dialog, 200, view.pitchText);
  setText(dialog, 201, localizeMessage(view.numberText, app().reporter.language));
  setText(dialog, BUTTON_PITCH, view.bendText);
  setText(dialog, BUTTON_STYLE, u"x" + decimal(auditionState().noteNameSet));
  // Static controls 5000 to 5011 label the twelve pitch-class rows.
  for (int pitchClass = 0; pitchClass < 12; ++pitchClass) setText(dialog, 5000 + pitchClass, audition.rowLabel(pitchClass));
  takeClipboard(view.clipboard);
  audition.clipboardTaken();
}

void showKit(HWND dialog) {
  DrumAudition& audition = *windowState.drum;
  // Note buttons 2024 to 2088 get the kit's label and are enabled or disabled per note.
  for (int note = 24; note <= 88; ++note) {
    HWND button = GetDlgItem(dialog, 2000 + note);
    setText(dialog, 2000 + note, audition.noteLabel(note));
    EnableWindow(button, audition.noteEnabled(note));
  }
  // The group's first usable button carries the tab stop.
  const bool firstDisabled = !audition.noteEnabled(24);
  auto setStop = [&](int note, bool stop) {
    HWND button = GetDlgItem(dialog, 2000 + note);
    LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
    SetWindowLongPtrW(button, GWL_STYLE, stop ? style | WS_TABSTOP : style & ~WS_TABSTOP);
  };
  // Only notes 24 and 25 are considered: when 24 is disabled, the tab stop moves to 25.
  setStop(24, !firstDisabled);
  setStop(25, firstDisabled);
  // The kit radios are 4000 + kit, and only the current kit is checked.
  for (int kit : DRUM_KITS) CheckDlgButton(dialog, 4000 + kit, kit == auditionState().kit ? BST_CHECKED : BST_UNCHECKED);
}

// The argument is ignored, and the caption is rebuilt from the stored base and the source's
// current name.
void setCaptionSuffix(const wchar_t*) {
  if (windowState.window) setCaption(windowState.window);
}

BOOL onInitDialog(HWND dialog) {
  App& a = app();
  // The window handle is stored first so that callbacks arriving during setup find the dialog.
  windowState.window = dialog;
  // Playback refuses the song and silences only this channel meanwhile.
  audition().window = dialog;
  audition().drum = windowState.drums;
  audition().setCaptionSuffix = setCaptionSuffix;
  wchar_t caption[64] = {};
  GetWindowTextW(dialog, caption, 64);
  windowState.caption = reinterpret_cast<const char16_t*>(caption);
  HFONT meiryo11 = dialogFont(L"Meiryo UI", -11), meiryo12 = dialogFont(L"Meiryo UI", -12);
  HFONT times = dialogFont(L"Times New Roman", -14);
  setFont(dialog, BUTTON_SHAPING, meiryo12);
  for (int id : {BUTTON_STYLE, BUTTON_PITCH}) setFont(dialog, id, times);
  if (!windowState.drums) {
    setFont(dialog, 202, meiryo12);
    setFont(dialog, 201, times);
    // The 128 program buttons read "001:name" up to "128:name".
    for (int p = 0; p < 128; ++p) {
      setFont(dialog, 2000 + p, meiryo11);
      std::u16string number = decimal(p + 1);
      while (number.size() < 3) number.insert(number.begin(), u'0');
      setText(dialog, 2000 + p, number + u":" + std::u16string(programName(p)));
    }
    // The audition object is made only after the controls exist, and the bars are set from the
    // shared state once open() has run.
    windowState.instrument = std::make_unique<InstrumentAudition>(auditionState(), sourceSink());
    windowState.instrument->open();
    setBar(dialog, PITCH_BAR, 134, 8, auditionState().pitch);
    setBar(dialog, VARIATION_BAR, 142, 16, auditionState().variation);
    markWheelBar(GetDlgItem(dialog, PITCH_BAR));
    markWheelBar(GetDlgItem(dialog, VARIATION_BAR));
    showInstrument(dialog);
  } else {
    setFont(dialog, 201, meiryo12);
    for (int id : {200, 5012, 5013, 5014, 5015, 5016, 5017}) setFont(dialog, id, times);
    for (int r = 0; r < 12; ++r) setFont(dialog, 5000 + r, times);
    for (int kit : DRUM_KITS) setFont(dialog, 4000 + kit, times);
    for (int note = 24; note <= 88; ++note) setFont(dialog, 2000 + note, meiryo11);
    windowState.drum = std::make_unique<DrumAudition>(auditionState(), sourceSink());
    windowState.drum->open();
    setBar(dialog, BEND_BAR, 543, 64, auditionState().bendPosition);
    markWheelBar(GetDlgItem(dialog, BEND_BAR));
    showKit(dialog);
    showDrums(dialog);
  }
  setCaption(dialog);
  placeBesideOwner(dialog);
  // The menu shows which of the two auditions is open.
  CheckMenuRadioItem(a.menuBar, CMD_INSTRUMENTS, CMD_DRUMS, windowState.drums ? CMD_DRUMS : CMD_INSTRUMENTS,
                     MF_BYCOMMAND);
  refreshVenueButtons();
  return TRUE;
}

void onInstrumentCommand(HWND dialog, int id) {
  InstrumentAudition& audition = *windowState.instrument;
  // Program buttons 2000 to 2127 pass the program number 0 to 127.
  if (id >= 2000 && id < 2128) {
    audition.pressProgram(id - 2000);
  } else if (id == BUTTON_PLAY) {
    audition.play();
  } else if (id == BUTTON_STOP || id == IDCANCEL) {
    audition.stop();
  } else if (id == BUTTON_PITCH) {
    audition.pressPitchButton();
    // The pitch button changes the shared pitch, so the bar is re-synced from it.
    setBar(dialog, PITCH_BAR, 134, 8, auditionState().pitch);
  } else if (id == BUTTON_STYLE) {
    audition.cycleStyle();
  } else {
    // Ids that are not handled skip the refresh.
    return;
  }
  showInstrument(dialog);
}

void onDrumCommand(HWND dialog, int id) {
  DrumAudition& audition = *windowState.drum;
  if (id >= 4000 && id <= 4057) {
    audition.pressKit(id - 4000);
    showKit(dialog);
  } else if (id >= 2024 && id <= 2088) {
    audition.pressNote(id - 2000);
  } else if (id == BUTTON_PLAY) {
    audition.play();
  } else if (id == BUTTON_STOP || id == IDCANCEL) {
    audition.stop();
  } else if (id == BUTTON_PITCH) {
    audition.centreBend();
    // 240 is the middle of the bend bar's 0 to 480 positions.
    setBar(dialog, BEND_BAR, 543, 64, 240);
  } else if (id == BUTTON_STYLE) {
    audition.cycleStyle();
  } else {
    return;
  }
  showDrums(dialog);
}

// stepScroll returns nothing when the request moves nothing. The instrument's bars step by 12
// (pitch) or 5 (variation) up to 127, and the drum dialog reacts only to its bend bar, stepping by
// 10 up to 480.
void onScroll(HWND dialog, WPARAM wParam, HWND bar) {
  const int id = GetDlgCtrlID(bar);
  const int request = scrollRequestOf(wParam);
  const int track = HIWORD(wParam);
  if (!windowState.drums) {
    const int page = id == PITCH_BAR ? 12 : 5;
    const auto position = stepScroll(barPosition(dialog, id), request, track, page, 127);
    if (!position) return;
    SetScrollPos(bar, SB_CTL, *position, TRUE);
    if (id == PITCH_BAR) windowState.instrument->movePitch(*position);
    if (id == VARIATION_BAR) windowState.instrument->moveVariation(*position);
    showInstrument(dialog);
  } else if (id == BEND_BAR) {
    const auto position = stepScroll(barPosition(dialog, id), request, track, 10, 480);
    if (!position) return;
    SetScrollPos(bar, SB_CTL, *position, TRUE);
    windowState.drum->moveBend(*position);
    showDrums(dialog);
  }
}

// Sound is stopped and the menu checks are cleared first. Then the audition hooks are detached
// before the audition objects are freed, so nothing reaches a freed object.
void onDestroy() {
  App& a = app();
  closeWaveShaping();
  stopAuditionNote();
  silenceAll();
  CheckMenuItem(a.menuBar, CMD_INSTRUMENTS, MF_BYCOMMAND | MF_UNCHECKED);
  CheckMenuItem(a.menuBar, CMD_DRUMS, MF_BYCOMMAND | MF_UNCHECKED);
  if (a.activeToolDialog == windowState.window) a.activeToolDialog = nullptr;
  windowState.window = nullptr;
  audition().window = nullptr;
  audition().setCaptionSuffix = nullptr;
  windowState.instrument.reset();
  windowState.drum.reset();
  refreshVenueButtons();
}

INT_PTR CALLBACK auditionProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // A right press stops the sounding note before any message is dispatched.
  if (isRightPress(message, wParam, lParam)) stopAuditionNote();
  switch (message) {
    // Returning FALSE lets the default handling go on with the snapped position.
    case WM_WINDOWPOSCHANGING: snapToWorkArea(*reinterpret_cast<WINDOWPOS*>(lParam)); return FALSE;
    case WM_INITDIALOG: return onInitDialog(dialog);
    case WM_COMMAND:
      if (LOWORD(wParam) == BUTTON_SHAPING) {
        openWaveShaping(dialog);
      } else if (windowState.drums) {
        onDrumCommand(dialog, LOWORD(wParam));
      } else {
        onInstrumentCommand(dialog, LOWORD(wParam));
      }
      return TRUE;
    case WM_HSCROLL: onScroll(dialog, wParam, reinterpret_cast<HWND>(lParam)); return TRUE;
    case WM_CTLCOLORSTATIC: {
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      // In the drum dialog, statics from id 200 up are white except 201 and 202. In the instrument
      // dialog, only 201 is white.
      const bool white = windowState.drums ? (id != 201 && id != 202 && id >= 200) : id == 201;
      if (!white) return FALSE;
      SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
      return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    }
    case WM_ACTIVATE: noteActivation(dialog, wParam); return FALSE;
    // The dialog is modeless, so closing must destroy it.
    case WM_CLOSE: DestroyWindow(dialog); return TRUE;
    case WM_DESTROY: onDestroy(); return TRUE;
  }
  return FALSE;
}

void openAudition(bool drums) {
  App& a = app();
  stopPlayback();
  // Set before creation because WM_INITDIALOG reads it while CreateDialogParamW is still running.
  windowState.drums = drums;
  HWND dialog = CreateDialogParamW(a.instance, MAKEINTRESOURCEW(drums ? DRUM_DIALOG : INSTRUMENT_DIALOG), a.mainWindow,
                                   auditionProc, 0);
  if (dialog) ShowWindow(dialog, SW_SHOW);
}

void toggle(bool drums) {
  // Read before DestroyWindow, whose WM_DESTROY clears windowState.window. Asking for the kind
  // already open just closes it, and any other request replaces it.
  HWND open = windowState.window;
  const bool wasDrums = windowState.drums;
  if (open) DestroyWindow(open);
  if (open && wasDrums == drums) return;
  openAudition(drums);
}

HWND instrumentWindow() { return windowState.drums ? nullptr : windowState.window; }
HWND drumWindow() { return windowState.drums ? windowState.window : nullptr; }
void openInstrument() { toggle(false); }
void openDrums() { toggle(true); }

// Each audition is registered with the tool-window routing under its letter at static
// initialisation.
const bool INSTRUMENT_ROUTED = registerToolWindow({u'P', instrumentWindow, openInstrument, stopAuditionNote});
const bool DRUMS_ROUTED = registerToolWindow({u'Z', drumWindow, openDrums, stopAuditionNote});

}  // namespace

void toggleInstrumentAudition() { toggle(false); }
void toggleDrumAudition() { toggle(true); }
HWND auditionWindow() { return windowState.window; }
bool auditionIsDrums() { return windowState.drums; }
bool auditionOpen() { return windowState.window != nullptr; }

void stopAuditionNote() { auditionState().stopNote(sourceSink()); }

// Runs on messages before they are dispatched, and returns true only when the instrument audition
// consumed the key.
bool auditionKeyMessage(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP) return false;
  HWND dialog = windowState.window;
  if (!dialog || !msg.hwnd) return false;
  HWND root = GetAncestor(msg.hwnd, GA_ROOT);
  const bool inAudition = root == dialog;
  const bool inShaping = root && GetWindow(root, GW_OWNER) == dialog;
  // Esc in the audition, or in a window it owns, stops the note but is not consumed, so the dialog
  // still gets its IDCANCEL.
  if (msg.wParam == VK_ESCAPE && msg.message == WM_KEYDOWN && (inAudition || inShaping)) {
    stopAuditionNote();
    return false;
  }
  // Only keys on the instrument dialog's child controls play programs.
  if (windowState.drums || !inAudition || msg.hwnd == dialog) return false;
  const char16_t character = static_cast<char16_t>(MapVirtualKeyW(static_cast<UINT>(msg.wParam), MAPVK_VK_TO_CHAR) & 0xFFFF);
  // The top byte must be zero, which excludes auto-repeats (bit 30) as well as extended and Alt
  // keys.
  const bool fresh = msg.message == WM_KEYDOWN && (msg.lParam & 0xFF000000) == 0;
  // Read before key() so a newly set pending consonant can be told apart from an unchanged one.
  const uint8_t consonant = auditionState().pendingConsonant;
  if (!windowState.instrument->key(character, fresh)) return false;
  // A vowel or digit chose a variation (a consonant only waits for one).
  if (fresh && !(auditionState().pendingConsonant != 0 && auditionState().pendingConsonant != consonant)) {
    SetScrollPos(GetDlgItem(dialog, VARIATION_BAR), SB_CTL, auditionState().variation, TRUE);
    SetFocus(GetDlgItem(dialog, VARIATION_BAR));
  }
  showInstrument(dialog);
  return true;
}

}  // namespace zelvo
