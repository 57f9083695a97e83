// The member and finger information windows, the colour map and the font
// check: what the main window, the message loop and the load call on them.
// Each window lives in its own file; a call on a closed window does nothing.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace zelvo {

// Menu letters M, F, K and J: opening an open window closes it.
void toggleMemberWindow();
void toggleFingerWindow();
void toggleColourMap();
void toggleFontCheck();

// The modal bracket around message boxes: every open one of these windows
// is disabled and enabled again.
void enableInfoWindows(bool enable);
HWND colourMapWindow();
HWND fontCheckWindow();

// After every load, failed or not: names, markers, the finger list and the
// colour map's PASTE follow the new song.
void refreshInfoWindows();

// The message loop's routing before dispatch; true when the message is
// taken (not to be dispatched).
bool routeMemberMessage(MSG& msg);
bool routeFingerMessage(MSG& msg);
// The colour map's keys (Tab, Enter, Space, Up and Down on its bars).
bool colourMapKey(const MSG& msg);
inline bool routeInfoWindowMessage(MSG& msg) {
  return routeMemberMessage(msg) || routeFingerMessage(msg) || colourMapKey(msg);
}

// The colour map's class procedure; PASTE follows whether the song has a
// *COLR command.
LRESULT CALLBACK colourMapWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void colourMapSongChanged();

// The finger window's list line at an index (empty when none or closed).
std::u16string fingerListLine(int index);

}  // namespace zelvo
