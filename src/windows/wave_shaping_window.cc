// The wave shaping window (dialog 54), owned by an audition window: the
// audition note's velocity, the effect controllers and eight voice
// parameters of the audition channel, with three small graphs.
#include <memory>

#include "windows/app.h"
#include "view/effect_dialogs.h"
#include "windows/gdi_canvas.h"
#include "windows/tool_dialogs.h"
#include "windows/tool_windows.h"

#include <commctrl.h>

namespace zelvo {

namespace {

constexpr int WAVE_SHAPING_DIALOG = 54;
// Sliders 400 to 403 are velocity and the three effects, with their texts at 200 to 203. Bars 404
// to 411 are the eight parameters. Frames 304 to 306 and group texts 204 to 206 belong to the
// three graphs.
constexpr int FIRST_SLIDER = 400, FIRST_BAR = 404, FIRST_FRAME = 304, FIRST_GROUP_TEXT = 204;

struct WaveShapingState {
  HWND window = nullptr;
  HWND owner = nullptr;
  std::unique_ptr<WaveShaping> shaping;
  // The graph areas are in dialog client coordinates, each inset 8 pixels from its frame.
  std::array<Rect, 3> graphs{};
};
WaveShapingState windowState;

void showSlider(HWND dialog, int slider) { setText(dialog, 200 + slider, windowState.shaping->sliderText(slider)); }

void showGroup(HWND dialog, int group) {
  setText(dialog, FIRST_GROUP_TEXT + group, windowState.shaping->groupText(group));
  const Rect& r = windowState.graphs[static_cast<size_t>(group)];
  // The area is widened by 2 pixels on every side. For example, a graph at (10,20,110,80) repaints
  // (8,18,112,82).
  RECT area{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2};
  InvalidateRect(dialog, &area, TRUE);
}

void setBars(HWND dialog) {
  const AuditionState& s = auditionState();
  for (int i = 0; i < 8; ++i) {
    HWND bar = GetDlgItem(dialog, FIRST_BAR + i);
    // Range 0–158 with page 32 gives a highest position of 158−32+1 = 127. The position is 127 −
    // value, so the top means the highest value; a value of 100 sits at 27.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 158, 32, 127 - s.nrpn[static_cast<size_t>(i)], 0};
    SetScrollInfo(bar, SB_CTL, &info, TRUE);
  }
}

void setSliders(HWND dialog) {
  const AuditionState& s = auditionState();
  const int values[4] = {s.velocity, s.effects[0], s.effects[1], s.effects[2]};
  for (int i = 0; i < 4; ++i) {
    HWND slider = GetDlgItem(dialog, FIRST_SLIDER + i);
    SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 127));
    SendMessageW(slider, TBM_SETPAGESIZE, 0, 10);
    SendMessageW(slider, TBM_SETPOS, TRUE, values[i]);
    showSlider(dialog, i);
  }
}

BOOL onInitDialog(HWND dialog, HWND owner) {
  windowState.window = dialog;
  windowState.owner = owner;
  // The drum audition uses channel index 9, and the instrument audition uses 0.
  const int channel = auditionIsDrums() ? 9 : 0;
  windowState.shaping = std::make_unique<WaveShaping>(auditionState(), sourceSink(), channel);
  HFONT meiryo = dialogFont(L"Meiryo UI", -12);
  for (int id : {207, 208, 209}) setFont(dialog, id, meiryo);
  for (int group = 0; group < 3; ++group) {
    RECT frame;
    GetWindowRect(GetDlgItem(dialog, FIRST_FRAME + group), &frame);
    // Mapping the rect as two points converts it from screen to dialog client coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&frame), 2);
    windowState.graphs[static_cast<size_t>(group)] = Rect{frame.left + 8, frame.top + 8, frame.right - 8, frame.bottom - 8};
  }
  setSliders(dialog);
  setBars(dialog);
  for (int i = 0; i < 8; ++i) markWheelBar(GetDlgItem(dialog, FIRST_BAR + i));
  for (int group = 0; group < 3; ++group) showGroup(dialog, group);
  SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(LoadIconW(nullptr, IDI_INFORMATION)));
  // The owner's control 300 stays disabled while this window is open; WM_DESTROY enables it again
  // if the owner still exists.
  EnableWindow(GetDlgItem(owner, 300), FALSE);
  // To the right of the audition window, bottoms aligned.
  RECT ownerRect, own;
  GetWindowRect(owner, &ownerRect);
  GetWindowRect(dialog, &own);
  const RECT work = getWorkArea();
  // Places the dialog at the owner's right edge with the bottoms aligned, then clamps it so its
  // right edge stays in the work area and its top is not above it. For example, owner bottom 500
  // and dialog height 300 give y 200.
  int x = ownerRect.right, y = ownerRect.bottom - (own.bottom - own.top);
  x = std::min<int>(x, work.right - (own.right - own.left));
  y = std::max<int>(static_cast<int>(work.top), y);
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

void onSlider(HWND dialog, WPARAM wParam, HWND control) {
  const int slider = GetDlgCtrlID(control) - FIRST_SLIDER;
  if (slider < 0 || slider > 3) return;
  // Values are applied during the drag, and the note is retriggered on release.
  if (LOWORD(wParam) == TB_ENDTRACK) {
    windowState.shaping->retrigger();
    return;
  }
  windowState.shaping->moveSlider(slider, static_cast<int>(SendMessageW(control, TBM_GETPOS, 0, 0)));
  showSlider(dialog, slider);
}

void onBar(HWND dialog, WPARAM wParam, HWND bar) {
  const int index = GetDlgCtrlID(bar) - FIRST_BAR;
  if (index < 0 || index > 7) return;
  if (LOWORD(wParam) == SB_ENDSCROLL) {
    windowState.shaping->retrigger();
    return;
  }
  // When stepScroll gives no position, or moveParameter refuses the value, the bar keeps its place
  // and nothing is redrawn.
  const auto position = stepScroll(GetScrollPos(bar, SB_CTL), scrollRequestOf(wParam), HIWORD(wParam), 10, 127);
  if (!position) return;
  if (!windowState.shaping->moveParameter(index, *position)) return;
  SetScrollPos(bar, SB_CTL, *position, TRUE);
  // Only the graph of the group that holds this parameter is repainted.
  showGroup(dialog, WaveShaping::groupOf(index));
}

void onCommand(HWND dialog, int id) {
  if (id == 300) {
    copyText(windowState.shaping->copyText());
  } else if (id >= 301 && id <= 303) {
    // Group id − 301 is reset. All sliders and bars are then reloaded from the audition state, but
    // only that group's graph is repainted.
    windowState.shaping->reset(id - 301);
    setSliders(dialog);
    setBars(dialog);
    showGroup(dialog, id - 301);
  } else if (id == IDCANCEL) {
    // Escape only stops the note; the window stays open.
    stopAuditionNote();
  }
}

void onPaint(HWND dialog) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(dialog, &paint);
  {
    // The canvas is scoped so that it is destroyed before EndPaint.
    GdiCanvas canvas(dc, app().instance);
    drawWaveShapingGraphs(canvas, windowState.graphs, auditionState().nrpn, GetSysColor(COLOR_WINDOWTEXT));
  }
  EndPaint(dialog, &paint);
}

INT_PTR CALLBACK waveShapingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Checked before the switch, so a right press stops the note whatever message carries it.
  if (isRightPress(message, wParam, lParam)) stopAuditionNote();
  switch (message) {
    case WM_INITDIALOG: return onInitDialog(dialog, reinterpret_cast<HWND>(lParam));
    case WM_WINDOWPOSCHANGING: snapToWorkArea(*reinterpret_cast<WINDOWPOS*>(lParam)); return FALSE;
    case WM_HSCROLL: onSlider(dialog, wParam, reinterpret_cast<HWND>(lParam)); return TRUE;
    case WM_VSCROLL: onBar(dialog, wParam, reinterpret_cast<HWND>(lParam)); return TRUE;
    case WM_COMMAND: onCommand(dialog, LOWORD(wParam)); return TRUE;
    case WM_PAINT: onPaint(dialog); return TRUE;
    case WM_ACTIVATE: noteActivation(dialog, wParam); return FALSE;
    case WM_CLOSE: DestroyWindow(dialog); return TRUE;
    case WM_DESTROY:
      if (IsWindow(windowState.owner)) EnableWindow(GetDlgItem(windowState.owner, 300), TRUE);
      if (app().activeToolDialog == dialog) app().activeToolDialog = nullptr;
      // The reset releases the WaveShaping and clears the window and owner, so openWaveShaping can
      // create the dialog again.
      windowState = {};
      return TRUE;
  }
  return FALSE;
}

HWND shapingWindow() { return windowState.window; }
// Letter 0 gives no command and no open, but the modal bracket still disables this window and
// stops the audition note first.
const bool ROUTED = registerToolWindow({0, shapingWindow, nullptr, stopAuditionNote});

}  // namespace

void openWaveShaping(HWND audition) {
  // Only one can exist; a request from any audition while one is open is ignored.
  if (windowState.window) return;
  initCommonControls();
  // The audition is both the owner and the init parameter that onInitDialog reads as owner.
  HWND dialog = CreateDialogParamW(app().instance, MAKEINTRESOURCEW(WAVE_SHAPING_DIALOG), audition, waveShapingProc,
                                   reinterpret_cast<LPARAM>(audition));
  if (dialog) ShowWindow(dialog, SW_SHOW);
}

void closeWaveShaping() {
  if (windowState.window) DestroyWindow(windowState.window);
}

}  // namespace zelvo
