// How the main window's commands reach the tool windows. Each tool window
// routes itself from its own file with one line at namespace scope:
//
//   const bool ROUTED = registerToolWindow({u'S', scoreMonitorWindow, openScoreMonitor});
//
// and from then on its menu command toggles it, the start-up letters and the
// maximize box open it, the modal bracket disables it and a minimised start
// shows it when restored. A command without a route stays grayed and is
// refused, so no command silently does nothing.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string_view>

namespace zelvo {

struct ToolWindowRoute {
  // The menu command's letter (M F S P Z A J K, H for the manual window); 0
  // for a window that has no command (the wave-shaping dialog, the plug-in
  // editor) but takes part in the modal bracket.
  char16_t letter = 0;
  // The window while it is open, else null.
  HWND (*window)() = nullptr;
  // Creates and shows it; does first whatever has to come first (stopping
  // playback, closing the other audition).
  void (*open)() = nullptr;
  // Run when the modal bracket disables the tool windows (an audition's
  // sounding note is ended here).
  void (*beforeDisable)() = nullptr;
  // Shown without activation when a start minimised is restored.
  bool showOnRestore = false;
};

// Adds a route; a second route for the same letter replaces the first.
bool registerToolWindow(const ToolWindowRoute& route);
const ToolWindowRoute* toolWindowRoute(char16_t letter);

// The command of a tool window's letter: closes it (WM_CLOSE) when open,
// opens it otherwise. False when the letter has no route.
bool toggleToolWindow(char16_t letter);
// Opens it unless it is open; false when there is no route.
bool openToolWindow(char16_t letter);
void closeToolWindow(char16_t letter);

// The modal bracket's part: every open tool window disabled or enabled.
void enableOpenToolWindows(bool enable);
// While an export works: the open, visible tool windows of `letters` (all
// when empty) are hidden, and those shown again without activation
// afterwards.
void hideOpenToolWindows(std::u16string_view letters = {});
void showHiddenToolWindows();
// A minimised start restored: the windows that wait for it are shown.
void showToolWindowsOnRestore();
// Grays the commands of the tool windows that have no route.
void grayUnroutedCommands(HMENU menuBar, bool haveManualViewer);

}  // namespace zelvo
