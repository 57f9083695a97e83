// The Windows program's sound source: the sound-source menu, opening and
// closing the selected source, and the two calls that deliver every MIDI
// message to it (a WinMM output device or the SoundFont synthesizer's
// realtime stream). Which items the menu holds is worked out by the portable
// planner (shell/source_menu.h); this side asks the system and fills menus.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>

#include "playback/sound_source.h"

namespace zelvo {

struct SoundSourceState {
  SoundSource soundSource = SOURCE_NONE;
  std::u16string sourceName;  // the menu text (orchestras without their mark)
  HMIDIOUT midiOut = nullptr;
  int deviceItemCount = 0;  // output devices listed above the separator
};

// Start-up, after the settings are read: fills the menu and picks the source
// to open (the one of the last run, when it is still there).
void buildSoundSourceMenu();
// Opens the selected source; on failure nothing is selected afterwards.
void openSoundSource();
// Closes the source; the selection stays.
void closeSoundSource();
// Closes the source and selects none.
void selectNoSource();
// Menu ids 20000..59999.
void chooseSoundSource(int commandId);
// Radio-marks the current source's item: a device index, or a position in
// the Soundfont or VSTi popup; -1 clears the marks.
void checkSourceMenu(int index);

// A packed channel message: status in the low byte, then data 1 and 2.
void sendShortMessage(uint32_t message);
// A whole system exclusive message, F0 .. F7.
void sendLongMessage(uint32_t length, const uint8_t* bytes);

}  // namespace zelvo
