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
// The finger list's switches for finger `finger` (0..9) of member `member`
// (channel 0..15): mode 1 toggles it, 0 leaves only it on, 2 switches the
// member's fingers all on when any is off (else all off), -1 (or any mode
// with bit 7 set) does that over every member.
void setFingerSwitches(int member, int finger, int mode);
// Resets the audition channel (0 for the instrument audition, 9 for the
// drum audition, from audition() in windows/playback.h); without
// keepSettings the audition's NRPN, velocity and effect values go back to
// their defaults first.
void prepareAudition(bool keepSettings);
// Ends the held notes of a member that was just silenced.
void silenceMember(int member);
// Every MIDI message goes through these to the selected sound source:
// a packed short message (status in the low byte), or a whole F0 .. F7.
void sendShortMessage(uint32_t message);
void sendLongMessage(uint32_t length, const uint8_t* bytes);

// Score monitor.
// Moves the monitor's cursor to the event's column; may run on the
// playback timer thread.
void followPlayback(const SongEvent* event);
// Takes the cursor line off until the next note start (stop, seek, end).
void resetMonitorCursor();

// Auditions and the venue window.
// True while an audition window is open: song playback is refused then.
bool auditionOpen();
// The venue window's PASTE and SEND buttons follow the song, playback and
// the auditions; stopping playback clears its sent mark.
void refreshVenueButtons();

// Finger information window.
// Note picking in the score monitor chose this member (channel) and finger:
// the window's list selects its entry when the window is open.
void selectFingerEntry(int member, int finger);

// Keyboard display of the main window.
// A note start (on) or end of the event's member and key.
void noteDisplay(const SongEvent* event, bool on);
// Every key unlit, the pool refilled, the keyboard repainted.
void resetNoteDisplay();

// Member information window (member_window.cc).
// Mode 0..127 rewrites every name and bank; 0 and 128..255 every marker.
void refreshMemberWindow(int mode);

// Finger information window (finger_window.cc).
void refreshFingerList(bool keepTop);
// Selects the line (-1: the current one) and fills the detail pane.
void showFingerDetails(int index);
// Circular search by member letter, or 'P' for a finger not ending in
// octave 4 (marks the caption).
void findFinger(char16_t key, int direction);

}  // namespace zelvo
