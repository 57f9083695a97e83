// The sequencer's Windows side: the 4 ms multimedia timer that drives the
// portable sequencer (playback/sequencer.h), the window messages it posts,
// silencing, the reload gestures, the repeat modes with the album, the
// transport controls of the main window, the media window and MIDI input.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

#include "playback/sequencer.h"

namespace zelvo {

// The timer thread hands the end of the song and stop marks to the window's
// thread with this message (wParam the outcome, lParam the start it belongs
// to): that is where the song may be replaced by the next album song.
constexpr UINT WM_PLAYBACK_HALT = 0x8010;
// Window timer 2: the delayed resume after a backwards mark jump.
constexpr UINT_PTR RESUME_TIMER = 2;
constexpr UINT REPEAT_RESUME_DELAY_MS = 640;

// Which audition window is open, for playback; they fill it while open.
// Program, kit, bend and effect values are in the audition state
// (windows/tool_dialogs.h).
struct AuditionSetup {
  HWND window = nullptr;  // the open instrument or drum audition, or none
  bool drum = false;
  // The audition window's caption suffix " : source"; set by prepareAudition.
  void (*setCaptionSuffix)(const wchar_t* suffix) = nullptr;
};
AuditionSetup& audition();
// The channel the audition plays on, or -1 when no audition window is open.
int auditionChannel();

Sequencer& sequencer();
bool playing();
uint8_t& seekState();
// The small label above the seek bar: 0 hidden, > 0 the play position,
// < 0 a section's length while the left button is held in the strip.
int8_t& positionLabelState();

// Start-up: the timer's resolution and the sequencer's link to the song.
void initialisePlayback();
void startPlayback();
// Kills the timer, stops the media, clears the playing mark.
void stopTimer();
// stopTimer, then the controller resets to the channels in use.
void silenceAll();
void locate(int64_t position);
// Re-reads and recompiles the score, remembering how far playback got at
// the position; the load result (0 = success).
int reloadKeepingPlace();
void restartOrNext();
// True when the album moved to another song (or found its file missing).
bool advanceAlbum();
void playFromMouse();
// After a load with a zero result: the seek bar's range and position 0.
void songLoaded();

// The main window's transport handling: true when the message was taken,
// with the result in `result`.
bool transportMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
// WM_STATUS_MARK: wParam the mark event or 0.
void showStatusMark(WPARAM mark);
// WM_PLAYBACK_HALT; false for other messages.
bool playbackHaltMessage(UINT message, WPARAM wParam, LPARAM lParam);
// The main window's reload of the current score (main_window.cc).
int reloadScore();
// Hides the position label (and forgets a section length shown in it).
void hidePositionLabel();

// The media window (media_window.cc): plays the file a *WAVE cue names.
void createMediaWindow();
// Stops what plays; then, for a path, plays it. False when it cannot.
bool playMedia(const char16_t* path);
bool mediaClosing();

// MIDI input (midi_input.cc).
void buildMidiInputMenu(bool open);
void toggleMidiInput(int id);
void onDeviceChange(WPARAM event, LPARAM data);

}  // namespace zelvo
