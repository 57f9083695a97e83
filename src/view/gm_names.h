// The General MIDI program names and the drum kits' note names the tool
// windows show: the instrument audition's buttons, the member window's
// instrument column, the drum audition's note buttons.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zelvo {

// Program 0..127 as the windows name it.
std::u16string_view programName(int program);

// The twelve kits the drum audition offers, by program number (1-based).
inline constexpr std::array<int, 12> DRUM_KITS = {1, 9, 17, 25, 26, 27, 33, 41, 49, 50, 53, 57};
// "( 1 )\nStandard" and so on; empty for a kit not in DRUM_KITS.
std::u16string_view drumKitLabel(int kit);

// The name table entry of a drum note 24..88 for a kit: the standard,
// ethnic, Asian, effect or orchestra table (entry numbers 100.., 200..,
// 300.., 400.., 500..).
int drumNameEntry(int kit, int note);
// The table entry's text; empty outside the tables.
std::u16string_view drumNameText(int entry);
// True where the kit gives the note a sound of its own instead of the
// standard one (kits 9..41).
bool drumNoteChanged(int kit, int note);
// The note button's text: the entry's name, after "●" where the kit
// changed the note's sound.
std::u16string drumNoteLabel(int kit, int note);

}  // namespace zelvo
