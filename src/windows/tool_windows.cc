/*
 * Keeps one table of tool window routes for the whole run and answers the main window's commands
 * from it. Routes are added by registerToolWindow and looked up by letter. Each operation asks the
 * route's window function whether the window exists, then opens it, closes it with WM_CLOSE,
 * disables, hides or shows it. hideOpenToolWindows and showHiddenToolWindows share a list of the
 * windows they hid, so they work as a pair around an export. grayUnroutedCommands checks every
 * command id from CMD_MEMBERS to CMD_COLOURS against the table.
 */
#include "windows/tool_windows.h"

#include <vector>

#include "../../resources/resource_ids.h"
#include "shell/menu_commands.h"

namespace zelvo {

namespace {

// Filled by the windows' own files while the program starts, before any
// window exists; read afterwards only.
std::vector<ToolWindowRoute>& routes() {
  // A function-local static is built on first use, so other files can register from their
  // namespace-scope initialisers whatever order those initialisers run in.
  static std::vector<ToolWindowRoute> table;
  return table;
}

// A route without a window function counts as never open.
HWND openWindow(const ToolWindowRoute& route) { return route.window ? route.window() : nullptr; }

}  // namespace

bool registerToolWindow(const ToolWindowRoute& route) {
  // Letter 0 never replaces an existing entry, so each route without a command is stored
  // separately. A nonzero letter that is already present is overwritten in place. The result is
  // always true, which lets a namespace-scope bool hold the registration.
  for (ToolWindowRoute& known : routes())
    if (route.letter && known.letter == route.letter) {
      known = route;
      return true;
    }
  routes().push_back(route);
  return true;
}

const ToolWindowRoute* toolWindowRoute(char16_t letter) {
  // Routes with letter 0 are stored but can never be found by letter.
  if (!letter) return nullptr;
  for (const ToolWindowRoute& route : routes())
    if (route.letter == letter && route.open) return &route;
  return nullptr;
}

bool toggleToolWindow(char16_t letter) {
  const ToolWindowRoute* route = toolWindowRoute(letter);
  if (!route) return false;
  // An open window gets WM_CLOSE so that its own procedure does the closing; otherwise the route's
  // open function creates it.
  if (HWND window = openWindow(*route))
    SendMessageW(window, WM_CLOSE, 0, 0);
  else
    route->open();
  return true;
}

bool openToolWindow(char16_t letter) {
  const ToolWindowRoute* route = toolWindowRoute(letter);
  if (!route) return false;
  if (!openWindow(*route)) route->open();
  return true;
}

void closeToolWindow(char16_t letter) {
  if (const ToolWindowRoute* route = toolWindowRoute(letter))
    if (HWND window = openWindow(*route)) SendMessageW(window, WM_CLOSE, 0, 0);
}

void enableOpenToolWindows(bool enable) {
  for (const ToolWindowRoute& route : routes()) {
    HWND window = openWindow(route);
    if (!window) continue;
    // beforeDisable runs only when disabling, only for windows that are open, and before
    // EnableWindow.
    if (!enable && route.beforeDisable) route.beforeDisable();
    EnableWindow(window, enable ? TRUE : FALSE);
  }
}

namespace {

std::vector<HWND>& hiddenForExport() {
  static std::vector<HWND> windows;
  return windows;
}

}  // namespace

void hideOpenToolWindows(std::u16string_view letters) {
  for (const ToolWindowRoute& route : routes()) {
    if (!letters.empty() && letters.find(route.letter) == std::u16string_view::npos) continue;
    HWND window = openWindow(route);
    // Windows that were already hidden are not recorded, so showHiddenToolWindows leaves them
    // hidden.
    if (!window || !IsWindowVisible(window)) continue;
    hiddenForExport().push_back(window);
    ShowWindow(window, SW_HIDE);
  }
}

void showHiddenToolWindows() {
  // A window closed meanwhile is no longer ours to show.
  for (HWND window : hiddenForExport())
    if (IsWindow(window)) ShowWindow(window, SW_SHOWNOACTIVATE);
  // The list is cleared so the next hide/show pair starts empty.
  hiddenForExport().clear();
}

void showToolWindowsOnRestore() {
  for (const ToolWindowRoute& route : routes())
    if (route.showOnRestore)
      if (HWND window = openWindow(route)) ShowWindow(window, SW_SHOWNOACTIVATE);
}


void grayUnroutedCommands(HMENU menuBar, bool haveManualViewer) {
  for (int id = CMD_MEMBERS; id <= CMD_COLOURS; ++id)
    if (!toolWindowRoute(commandLetter(id))) EnableMenuItem(menuBar, id, MF_BYCOMMAND | MF_GRAYED);
  // The manual command is grayed only when there is neither a manual viewer nor a route for 'H'.
  if (!haveManualViewer && !toolWindowRoute(u'H')) EnableMenuItem(menuBar, CMD_MANUAL, MF_BYCOMMAND | MF_GRAYED);
}

}  // namespace zelvo
