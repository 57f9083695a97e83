// The venue window (dialog 55): a GS reverb and chorus set-up sent to the
// sound source, taken over from the song's *ROOM and copied as a *ROOM
// line. The set-up itself lives in Venue and lasts for the whole run.
#include "../../resources/resource_ids.h"
#include "windows/app.h"
#include "view/effect_dialogs.h"
#include "windows/tool_dialogs.h"
#include "windows/tool_windows.h"

#include <commctrl.h>
#include "windows/window_links.h"
#include "model/messages.h"

namespace zelvo {

namespace {

constexpr int VENUE_DIALOG = 55;
constexpr int BUTTON_PASTE = 500, BUTTON_COPY = 501, BUTTON_SEND = 502;
// Reverb radios run from 300 to 308 and chorus radios from 309 to 317; the first of each group
// stands for NO_MACRO. Slider n has the control id 400+n, and its value text has 200+n.
constexpr int FIRST_REVERB_RADIO = 300, FIRST_CHORUS_RADIO = 309, FIRST_SLIDER = 400, FIRST_VALUE = 200;
constexpr int LINE_TEXT = 213;

// The set-up lives in a function-local static, so it lasts for the whole run and survives closing
// the window.
Venue& venue() {
  static Venue v;
  return v;
}

// window is null while the dialog is closed. caption holds the dialog template's own caption,
// which is read once at init and passed to venue().caption each time the caption is shown.
struct VenueWindowState {
  HWND window = nullptr;
  std::u16string caption;
};
VenueWindowState windowState;

// The ASCII digits are widened one char at a time. For example, -5 becomes u"-5".
std::u16string decimal(int value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

bool songHasRoom() {
  const Song& song = app().song;
  // Only a ready song counts, and only when the data byte of slot 0 or slot 7 is something other
  // than 0xFF.
  return song.songState == SONG_READY && (song.effectSlots[0][EFFECT_SLOT_DATA] != 0xFF ||
                                          song.effectSlots[7][EFFECT_SLOT_DATA] != 0xFF);
}

void showCaption(HWND dialog) {
  // Localized in the reporter's language, so the send state shown by Venue appears in the chosen
  // language.
  const std::u16string caption = localizeMessage(venue().caption(windowState.caption), app().reporter.language);
  SetWindowTextW(dialog, reinterpret_cast<const wchar_t*>(caption.c_str()));
}

// Value texts, and for whole halves the slider positions and whether they
// are usable; then the command line.
void refresh(HWND dialog, int firstSlider, int lastSlider, bool positions) {
  // positions is false only for a slider that is being moved, whose control already holds its
  // position. Sliders with an entry below 7 follow the reverb macro, the rest follow the chorus
  // macro, and each is disabled while its macro is NO_MACRO.
  const Venue& v = venue();
  for (int slider = firstSlider; slider <= lastSlider; ++slider) {
    const int entry = Venue::entryOfSlider(slider);
    setText(dialog, FIRST_VALUE + slider, decimal(v.value(entry)));
    if (!positions) continue;
    HWND control = GetDlgItem(dialog, FIRST_SLIDER + slider);
    SendMessageW(control, TBM_SETPOS, TRUE, v.value(entry));
    EnableWindow(control, (entry < 7 ? v.reverbMacro() : v.chorusMacro()) != NO_MACRO);
  }
  setText(dialog, LINE_TEXT, v.commandLine());
  showCaption(dialog);
}

void checkMacros(HWND dialog) {
  const Venue& v = venue();
  // NO_MACRO maps to the first radio and macro m to radio m+1. For example, reverb macro 3 checks
  // 304.
  const int reverb = v.reverbMacro() == NO_MACRO ? 0 : v.reverbMacro() + 1;
  const int chorus = v.chorusMacro() == NO_MACRO ? 0 : v.chorusMacro() + 1;
  CheckRadioButton(dialog, FIRST_REVERB_RADIO, FIRST_REVERB_RADIO + 8, FIRST_REVERB_RADIO + reverb);
  CheckRadioButton(dialog, FIRST_CHORUS_RADIO, FIRST_CHORUS_RADIO + 8, FIRST_CHORUS_RADIO + chorus);
}

BOOL onInitDialog(HWND dialog) {
  App& a = app();
  windowState.window = dialog;
  wchar_t caption[64] = {};
  GetWindowTextW(dialog, caption, 64);
  windowState.caption = reinterpret_cast<const char16_t*>(caption);
  HFONT times = dialogFont(L"Times New Roman", -14), meiryo = dialogFont(L"Meiryo UI", -12);
  for (int id : {BUTTON_PASTE, BUTTON_COPY, BUTTON_SEND}) setFont(dialog, id, times);
  // These 18 ids, 300 to 317, cover both radio groups.
  for (int id = FIRST_REVERB_RADIO; id < FIRST_REVERB_RADIO + 18; ++id) setFont(dialog, id, meiryo);
  for (int id : {213, 214, 215}) setFont(dialog, id, meiryo);
  for (int slider = 0; slider < 13; ++slider) {
    HWND control = GetDlgItem(dialog, FIRST_SLIDER + slider);
    // Sliders 0, 1 and 6 range from 0 to 7 with a tick on every step and page 1. The other ten
    // range from 0 to 127 with page 10.
    const bool small = slider == 0 || slider == 1 || slider == 6;
    SendMessageW(control, TBM_SETRANGE, FALSE, MAKELPARAM(0, small ? 7 : 127));
    SendMessageW(control, TBM_SETPAGESIZE, 0, small ? 1 : 10);
    if (small) SendMessageW(control, TBM_SETTICFREQ, 1, 0);
  }
  SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(LoadIconW(nullptr, IDI_INFORMATION)));
  checkMacros(dialog);
  refresh(dialog, 0, 12, true);
  // This works at init because windowState.window has already been set above.
  refreshVenueButtons();
  placeBesideOwner(dialog);
  // The menu check follows the open state; WM_DESTROY removes it.
  CheckMenuItem(a.menuBar, CMD_VENUE, MF_BYCOMMAND | MF_CHECKED);
  return TRUE;
}

void onCommand(HWND dialog, int id) {
  Venue& v = venue();
  if (id >= FIRST_REVERB_RADIO && id < FIRST_REVERB_RADIO + 9) {
    // The first radio chooses NO_MACRO and radio id − first − 1 chooses a macro. Only sliders 0–5
    // are refreshed after a reverb choice, and only 6–12 after a chorus choice.
    v.chooseReverb(id == FIRST_REVERB_RADIO ? NO_MACRO : static_cast<uint8_t>(id - FIRST_REVERB_RADIO - 1));
    checkMacros(dialog);
    refresh(dialog, 0, 5, true);
  } else if (id >= FIRST_CHORUS_RADIO && id < FIRST_CHORUS_RADIO + 9) {
    v.chooseChorus(id == FIRST_CHORUS_RADIO ? NO_MACRO : static_cast<uint8_t>(id - FIRST_CHORUS_RADIO - 1));
    checkMacros(dialog);
    refresh(dialog, 6, 12, true);
  } else if (id == BUTTON_PASTE) {
    std::array<uint8_t, VENUE_ENTRIES> slots;
    // Takes the data byte of each of the first VENUE_ENTRIES effect slots of the song.
    for (int i = 0; i < VENUE_ENTRIES; ++i) slots[static_cast<size_t>(i)] = app().song.effectSlots[static_cast<size_t>(i)][EFFECT_SLOT_DATA];
    v.paste(slots);
    checkMacros(dialog);
    refresh(dialog, 0, 12, true);
  } else if (id == BUTTON_SEND) {
    v.send(sourceSink());
    showCaption(dialog);
  } else if (id == BUTTON_COPY) {
    const SoundSource source = app().source.soundSource;
    // The extension follows the sound source kind; any other kind gets an empty one.
    const std::u16string_view extension = source == SOURCE_SOUNDFONT   ? u".sf2"
                                          : source == SOURCE_ORCHESTRA ? u".sfm"
                                          : source == SOURCE_VSTI      ? u".dll"
                                                                       : u"";
    copyText(v.copyText(app().source.sourceName, extension));
  }
}

void onSlider(HWND dialog, HWND control) {
  const int slider = GetDlgCtrlID(control) - FIRST_SLIDER;
  // Messages from controls other than the 13 sliders are ignored. Only the moved slider's text is
  // refreshed, and its position is left alone.
  if (slider < 0 || slider > 12) return;
  venue().moveSlider(slider, static_cast<int>(SendMessageW(control, TBM_GETPOS, 0, 0)));
  refresh(dialog, slider, slider, false);
}

INT_PTR CALLBACK venueProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return onInitDialog(dialog);
    case WM_WINDOWPOSCHANGING: snapToWorkArea(*reinterpret_cast<WINDOWPOS*>(lParam)); return FALSE;
    case WM_COMMAND: onCommand(dialog, LOWORD(wParam)); return TRUE;
    case WM_HSCROLL: onSlider(dialog, reinterpret_cast<HWND>(lParam)); return TRUE;
    case WM_CTLCOLORSTATIC:
      // Only the command line text gets the white background; other statics keep the dialog's
      // default.
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != LINE_TEXT) return FALSE;
      SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
      return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    case WM_ACTIVATE: noteActivation(dialog, wParam); return FALSE;
    case WM_CLOSE: DestroyWindow(dialog); return TRUE;
    case WM_DESTROY:
      CheckMenuItem(app().menuBar, CMD_VENUE, MF_BYCOMMAND | MF_UNCHECKED);
      // The window handle is cleared so that toggle, refresh and the route all see the window as
      // closed.
      if (app().activeToolDialog == dialog) app().activeToolDialog = nullptr;
      windowState.window = nullptr;
      return TRUE;
  }
  return FALSE;
}

}  // namespace

namespace {
void openVenue() {
  // The route's open only toggles while the window is closed, so it can never close it.
  if (!windowState.window) toggleVenueWindow();
}
// Letter 'A' has no beforeDisable and is not shown on restore.
const bool ROUTED = registerToolWindow({u'A', venueWindow, openVenue});
}  // namespace

void toggleVenueWindow() {
  if (windowState.window) {
    // The toggle destroys the window directly rather than sending WM_CLOSE.
    DestroyWindow(windowState.window);
    return;
  }
  initCommonControls();
  HWND dialog = CreateDialogParamW(app().instance, MAKEINTRESOURCEW(VENUE_DIALOG), app().mainWindow, venueProc, 0);
  if (dialog) ShowWindow(dialog, SW_SHOW);
}

HWND venueWindow() { return windowState.window; }

void refreshVenueButtons() {
  HWND dialog = windowState.window;
  if (!dialog) return;
  EnableWindow(GetDlgItem(dialog, BUTTON_PASTE), songHasRoom());
  // Send is usable only while playback runs or an audition is open. When neither holds, a nonzero
  // send state is cleared and the caption redrawn.
  const bool live = playbackRunning() || auditionOpen();
  EnableWindow(GetDlgItem(dialog, BUTTON_SEND), live);
  if (!live && venue().sendState() != 0) {
    venue().clearSendState();
    showCaption(dialog);
  }
}

}  // namespace zelvo
