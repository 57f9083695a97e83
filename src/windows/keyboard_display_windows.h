// The main window's keyboard display and section strip on the screen. What
// is lit and where the marks fall is decided in view/keyboard_display.h and
// view/section_strip.h; this side keeps the state of the loaded song, holds
// the keyboard lock around every change and draws. noteDisplay and
// resetNoteDisplay (windows/window_links.h) are defined here too.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

namespace zelvo {

// WM_PAINT: the strip, the separator and the keys the update rectangle
// reaches.
void paintKeyboardAndStrip(HDC dc, const RECT& update);

// The marks of the loaded song, after a compile or a change of the system's
// metrics; a song without marks switches the strip off.
void rebuildSeekMarks();
bool sectionStripOn();

// A right button press in the band above the keyboard: toggles the strip
// when the song has marks. True when it did.
bool toggleSectionStrip(int x, int y);
// A left button press there: shows the section length label while the
// button is held. True when the press was taken.
bool showSectionLength(int x, int y);
// The left button's release: the label goes, the capture is released.
void endSectionLength();

// The audio export's progress bar on the white keys.
void beginExportProgress();
void showExportProgress(uint32_t counter, uint32_t total);
void endExportProgress();

}  // namespace zelvo
