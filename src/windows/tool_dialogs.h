// The audition, wave shaping and venue dialogs of zelvo.exe (each in its
// own file), and what they share: the audition state, the sink that sends
// through the selected sound source, and small control helpers.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "view/audition.h"

namespace zelvo {

// The audition state of the whole run.
AuditionState& auditionState();
// Sends through the selected sound source.
MidiSink& sourceSink();

// Instrument audition (dialog 52) and drum audition (53): the menu
// commands open one (closing the other) or close the open one.
void toggleInstrumentAudition();
void toggleDrumAudition();
HWND auditionWindow();
bool auditionIsDrums();
// Stops the audition note (Escape, playback stop).
void stopAuditionNote();
// Keys for the instrument audition's controls, before the dialog sees
// them; true when taken.
bool auditionKeyMessage(const MSG& msg);

// Wave shaping (54), owned by an audition window.
void openWaveShaping(HWND audition);
void closeWaveShaping();

// Venue (55).
void toggleVenueWindow();
HWND venueWindow();
// The song's *ROOM set-up became (un)available, playback or an audition
// started or stopped.
void refreshVenueButtons();

// Helpers of the dialogs.
void initCommonControls();
void setText(HWND dialog, int id, const std::u16string& text);
void copyText(const std::u16string& text);
HFONT dialogFont(const wchar_t* face, int height, bool bold = false);
void setFont(HWND dialog, int id, HFONT font);
// The tool window's activation routes dialog keys to it.
void noteActivation(HWND dialog, WPARAM wParam);
// Marks a scroll bar for the message loop's wheel handling.
void markWheelBar(HWND bar);
int scrollRequestOf(WPARAM wParam);
// A right press anywhere on an audition dialog, also the press that
// activates it: the audition note stops.
bool isRightPress(UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace zelvo
