// The score monitor window (classes CN_scor and CN_disp): opened and closed
// by the main window, told about loads by the load driver.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace zelvo {

class Song;
struct DisplayList;

// Creates the monitor, or closes it when it is open.
void openScoreMonitor();
bool scoreMonitorOpen();

// A load begins: the old display list goes; a fresh load also resets the
// label overlay and the scroll position.
void scoreMonitorBeforeLoad(bool reload);
// After a successful compile: the display list of the new song.
void scoreMonitorCompiled(Song& song);
// After a failed compile: an empty staff.
void scoreMonitorFailed();
// The current song's display list (empty without a compiled song), for the
// other displays: the fonts of marks, the label layout.
const DisplayList& displayList();

// Repaints one region of an open monitor (a MonitorRegion value): for the
// windows that change what it shows (member colours, silenced fingers).
void invalidateMonitor(int region);
// The first column the monitor's view shows (0 while it is closed).
int monitorScrollColumn();
// The song played to its end: an auto-following monitor moves its view to
// the playback position ("M").
void monitorSongEnded();

LRESULT CALLBACK scoreMonitorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK monitorPaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace zelvo
