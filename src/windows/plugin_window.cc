// The plug-in window (CN_base): holds the instrument's own editor, sized to
// the editor's rectangle, placed in the work-area corner the settings
// choose; its system menu saves or forgets the plug-in's parameter file.
#include "windows/plugin_windows.h"

#include "windows/sound_source_windows.h"
#include "windows/app.h"
#include "model/messages.h"

namespace zelvo {

namespace {

// Every 64 ms while the editor is open, WM_TIMER sends the plug-in EFF_EDIT_IDLE.
constexpr UINT_PTR IDLE_TIMER = 1;
constexpr UINT IDLE_PERIOD = 64;
// Both IDs are below 0xF000, which is how onSysCommand tells them apart from system commands.
constexpr UINT COMMAND_SAVE_PARAMETERS = 16;
constexpr UINT COMMAND_FORGET_PARAMETERS = 0;

// Only one plug-in window exists at a time; createPluginWindow resets this state before making a
// window.
struct PluginWindowState {
  HWND window = nullptr;
  bool editorOpen = false;
  bool idleRunning = false;
  bool parameterCommands = false;
  int clientHeight = 0;  // remembered while collapsed
  bool collapsed = false;
};
PluginWindowState windowState;

std::u16string effectName(PluginHost& host) {
  // The buffer is zeroed so the name stays terminated if the plug-in writes nothing. Each byte
  // becomes the code unit of the same value, and an empty name falls back to pluginName().
  char name[256] = {};
  host.dispatch(vst2::EFF_GET_EFFECT_NAME, 0, 0, name);
  std::u16string text;
  for (const char* c = name; *c; ++c) text += static_cast<char16_t>(static_cast<unsigned char>(*c));
  return text.empty() ? pluginName() : text;
}

void setClientSize(HWND window, int width, int height) {
  RECT frame{0, 0, width, height};
  // Turns the wanted client size into a frame size for the window's current styles, without a menu
  // bar, so the editor gets exactly its rectangle.
  AdjustWindowRectEx(&frame, GetWindowLongW(window, GWL_STYLE), FALSE, GetWindowLongW(window, GWL_EXSTYLE));
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void placeInCorner(HWND window, int corner) {
  RECT area = getWorkArea(), frame;
  GetWindowRect(window, &frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  // Corners 2 and 4 go to the right edge and 3 and 4 to the bottom; any other value places the
  // window top left.
  const int x = corner == 2 || corner == 4 ? area.right - width : area.left;
  const int y = corner >= 3 ? area.bottom - height : area.top;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void buildSystemMenu(HWND window) {
  HMENU menu = GetSystemMenu(window, FALSE);
  for (UINT command : {SC_RESTORE, SC_MAXIMIZE, SC_MINIMIZE, SC_SIZE}) DeleteMenu(menu, command, MF_BYCOMMAND);
  // After the four deletions, this removes whatever item now sits at position 1.
  DeleteMenu(menu, 1, MF_BYPOSITION);
  if (!windowState.parameterCommands) return;
  const Language language = app().reporter.language;
  InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, COMMAND_SAVE_PARAMETERS,
              reinterpret_cast<const wchar_t*>(localizeMessage(u"★ パラメータ記録", language).c_str()));
  // Forget sits at position 1, the position enableForgetCommand enables or greys.
  InsertMenuW(menu, 1, MF_BYPOSITION | MF_STRING, COMMAND_FORGET_PARAMETERS,
              reinterpret_cast<const wchar_t*>(localizeMessage(u"☆ 記録のクリア", language).c_str()));
  InsertMenuW(menu, 2, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

void enableForgetCommand(HWND window) {
  if (!windowState.parameterCommands) return;
  EnableMenuItem(GetSystemMenu(window, FALSE), 1,
                 MF_BYPOSITION | (parameterFileSaved() ? MF_ENABLED : MF_GRAYED));
}

LRESULT onSysCommand(HWND window, WPARAM command, LPARAM lParam) {
  // Any command ID below the system range is taken here and returns 0; without parameter commands,
  // every command goes to DefWindowProcW.
  if (windowState.parameterCommands && (command & 0xFFF0) < 0xF000) {
    if (command == COMMAND_SAVE_PARAMETERS) saveParameterFile(true);
    if (command == COMMAND_FORGET_PARAMETERS) saveParameterFile(false);
    return 0;
  }
  return DefWindowProcW(window, WM_SYSCOMMAND, command, lParam);
}

LRESULT onCaptionDoubleClick(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  // Collapsing keeps the width and sets the client height to 0, leaving the caption. The next
  // double-click restores the remembered height.
  if (!windowState.collapsed) {
    windowState.clientHeight = client.bottom;
    setClientSize(window, client.right, 0);
  } else {
    setClientSize(window, client.right, windowState.clientHeight);
  }
  windowState.collapsed = !windowState.collapsed;
  return 0;
}

void closeEditor() {
  // The idle timer is killed before the editor closes, so no idle call reaches a closed editor.
  // Clearing the flags makes a second call do nothing.
  if (windowState.idleRunning) KillTimer(windowState.window, IDLE_TIMER);
  windowState.idleRunning = false;
  if (windowState.editorOpen) pluginHost().dispatch(vst2::EFF_EDIT_CLOSE);
  windowState.editorOpen = false;
}

}  // namespace

LRESULT CALLBACK pluginWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_WINDOWPOSCHANGING: snapToWorkArea(*reinterpret_cast<WINDOWPOS*>(lParam)); break;
    case WM_SYSCOMMAND: return onSysCommand(window, wParam, lParam);
    case WM_INITMENUPOPUP:
      enableForgetCommand(window);
      break;
    case WM_NCLBUTTONDBLCLK:
      if (wParam == HTCAPTION) return onCaptionDoubleClick(window);
      break;
    case WM_TIMER:
      if (wParam == IDLE_TIMER) pluginHost().dispatch(vst2::EFF_EDIT_IDLE);
      // Returns 0 for every timer ID.
      return 0;
    case WM_CLOSE:
      // Closing the window is choosing no sound source; the source's close
      // destroys this window.
      selectNoSource();
      return 0;
    case WM_DESTROY:
      closeEditor();
      // After this, pluginWindow() returns null and createPluginWindow will build a new window.
      windowState.window = nullptr;
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND pluginWindow() { return windowState.window; }

void updatePluginWindowCaption() {
  if (!windowState.window) return;
  std::u16string caption = effectName(pluginHost());
  // Adds one star when the parameter file is saved and the other when it is not.
  if (windowState.parameterCommands) caption += parameterFileSaved() ? u" ★" : u" ☆";
  SetWindowTextW(windowState.window, reinterpret_cast<const wchar_t*>(caption.c_str()));
  enableForgetCommand(windowState.window);
}

HWND createPluginWindow() {
  App& a = app();
  // An existing window is returned unchanged.
  if (windowState.window) return windowState.window;
  windowState = {};
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, L"CN_base", L"", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 320, 100,
                                a.mainWindow, nullptr, a.instance, nullptr);
  if (!window) return nullptr;
  windowState.window = window;
  PluginHost& host = pluginHost();
  const vst2::Effect* effect = host.effect();
  // Parameter commands appear only when the plug-in has more than one program or any parameter.
  windowState.parameterCommands = effect && (effect->numPrograms > 1 || effect->numParams > 0);
  buildSystemMenu(window);
  // Without an editor, or without a usable rectangle, the client is 320 wide and 0 high.
  int width = 320, height = 0;
  if (effect && (effect->flags & vst2::FLAG_HAS_EDITOR)) {
    windowState.editorOpen = true;
    host.dispatch(vst2::EFF_EDIT_OPEN, 0, 0, window);
    vst2::EditorRect* rect = nullptr;
    // The rectangle is used only when the call returns nonzero, the pointer is set and the width
    // is positive.
    if (host.dispatch(vst2::EFF_EDIT_GET_RECT, 0, 0, &rect) && rect && rect->right > rect->left) {
      width = rect->right - rect->left;
      height = rect->bottom - rect->top;
    }
    SetTimer(window, IDLE_TIMER, IDLE_PERIOD, nullptr);
    windowState.idleRunning = true;
  }
  setClientSize(window, width, height);
  placeInCorner(window, a.settings.showPluginEditor);
  updatePluginWindowCaption();
  // Stays hidden while the main window is minimized, and is shown without taking focus.
  if (!IsIconic(a.mainWindow)) ShowWindow(window, SW_SHOWNOACTIVATE);
  return window;
}

void destroyPluginWindow() {
  // DestroyWindow leads to WM_DESTROY, which closes the editor and clears the state.
  if (windowState.window) DestroyWindow(windowState.window);
  windowState.window = nullptr;
}

bool pausePluginIdle() {
  // Returns whether the timer was running, so the caller knows whether to call resumePluginIdle.
  if (!windowState.idleRunning) return false;
  KillTimer(windowState.window, IDLE_TIMER);
  windowState.idleRunning = false;
  return true;
}

void resumePluginIdle() {
  // Resumes only for an existing window with an open editor.
  if (!windowState.window || !windowState.editorOpen) return;
  SetTimer(windowState.window, IDLE_TIMER, IDLE_PERIOD, nullptr);
  windowState.idleRunning = true;
}

}  // namespace zelvo
