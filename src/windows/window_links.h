// The calls that cross between the windows and playback. Each is defined by
// the window or engine that owns it; a window that is not open ignores the
// call.
#pragma once

#include <cstdint>

namespace zelvo {

struct SongEvent;

// Playback (the sequencer's Windows side).
// A score monitor click: x is a pane x (0 = the view's left edge) after a
// reload that keeps the place, or -1 to play from the view's left edge
// without reloading.
void playFromColumn(int x);
bool playbackRunning();
// Stops playback and silences every channel (no-op when idle).
void stopPlayback();

// Score monitor.
// Moves the monitor's cursor to the event's column; may run on the
// playback timer thread.
void followPlayback(const SongEvent* event);

// Finger information window.
// Note picking in the score monitor chose this member (channel) and finger:
// the window's list selects its entry when the window is open.
void selectFingerEntry(int member, int finger);

// Keyboard display of the main window.
// A note start (on) or end of the event's member and key.
void noteDisplay(const SongEvent* event, bool on);
// Every key unlit, the pool refilled, the keyboard repainted.
void resetNoteDisplay();

}  // namespace zelvo
