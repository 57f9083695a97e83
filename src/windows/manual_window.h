// The manual window: Readme.txt from the program's folder with line numbers
// and an incremental search (menu item 2007 when no viewer is configured).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace zelvo {

// Private queries the window answers, for the window tests: the first shown
// line (an index), the rows drawn, the number of matching lines.
constexpr UINT WM_MANUAL_TOP_LINE = WM_APP + 70;
constexpr UINT WM_MANUAL_SHOWN_ROWS = WM_APP + 71;
constexpr UINT WM_MANUAL_MATCHES = WM_APP + 72;

// Creates the window unless it is open (then brings it forward).
void openManualWindow();
HWND manualWindow();

}  // namespace zelvo
