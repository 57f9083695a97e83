// The member and finger information windows without their windows: the
// texts of every row and line, the silencing and soloing gestures on the
// song's `audible` switches, the finger list's search and the detail pane.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/song.h"

namespace zelvo {

// Rows and lines go A..I, J..O, Z: channel by display position.
inline constexpr std::array<int, 16> MEMBER_DISPLAY_ORDER = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 9};

// ---- Member window ----

// "◆" sounding, "◇" silenced, empty for a member without notes.
std::u16string memberMarker(const Member& member);
// Empty without a program; "ドラムセット(n)" for a drum member; else the
// General MIDI name, at most 16 characters.
std::u16string instrumentText(const Member& member);
// "/n" for a bank above 0, else empty.
std::u16string bankText(const Member& member);

// Member -1 means all members; value -1 toggles. True when a switch
// changed. A member without notes never changes.
bool setMemberAudible(Song& song, int member, int value);
// What the marker refresh does before redrawing: a member with notes whose
// switch is still unsettled counts as silenced.
void settleMemberSwitches(Song& song);

// The mouse on the member window: a row's member (-1 right of the swatch
// column, no row) and which button.
enum class MemberClick { LEFT, RIGHT };
// True when a switch changed. Needs a compiled song.
bool memberClick(Song& song, int member, MemberClick click);

// A key of the member window.
struct MemberKey {
  enum Kind { NONE, TO_MAIN, SWITCH } kind = NONE;
  int member = 0;  // SWITCH: the channel, -1 for all
  int value = 0;   // SWITCH: 0 silence, 1 sound
};
// `key` is the virtual-key code (letters as upper case A..Z); `repeated`
// for an auto-repeated key-down.
MemberKey memberKeyDown(int key, bool shift, bool ctrl, bool repeated);

// The member window losing activation. Its arrow keys start a seek gesture in
// the main window, which then never sees the key-up: a gesture still under
// way ends here without resuming playback (the resume timer goes, the seek
// state and the status mark return to idle).
struct SeekAbandon {
  bool killResumeTimer = false;
  bool statusIdle = false;
  uint8_t seekState = 0;  // the seek state afterwards
};
SeekAbandon memberWindowDeactivated(uint8_t seekState);

// ---- Finger window ----

inline constexpr int VALUE_CHOICE_COUNT = 7;
// The drop-down's items in order.
std::u16string_view valueChoiceText(int item);
// The value column of a member for the chosen item: "V127", "Y.64", "S+8".
std::u16string valueColumn(const Member& member, int item);

// One list line; `firstOfMember` appends "@X" and the value column.
std::u16string fingerLine(const Song& song, int member, int finger, bool firstOfMember, int item);

struct FingerList {
  std::vector<std::u16string> lines;
  int sounding = 0;  // lines whose finger's switch is on
  int selected = 0;  // the line to select
  std::u16string counter() const;  // "sounding / listed"
};
// Every finger with notes; the selected line follows the remembered finger.
FingerList buildFingerList(const Song& song, int item, char16_t listMember, int listFinger);

// The member's channel read back from a line (-1 when none) and its finger.
int lineChannel(std::u16string_view line);
int lineFinger(std::u16string_view line);

// Groove texts longer than 12 characters: the first 10 and "…".
std::u16string grooveShown(const char16_t* text, std::u16string_view none);
// "+++" / "---" from the key signature's distance to 7.
std::u16string keySignatureMarks(int key);
// The four lines of the detail pane.
std::u16string fingerDetails(const Song& song, int channel, int finger);

// "%125" with the display tempo.
std::u16string tempoText(const Song& song);

// Circular search; the line found or nullopt. Direction 0 starts at the
// selected line, 1 and -1 after or before it. Key 'P' finds a line whose
// octave is not 4 (drum members excepted).
std::optional<int> findFingerLine(const Song& song, const std::vector<std::u16string>& lines, int selected,
                                  char16_t key, int direction);
// The caption before its first blank, with " ●" when `marked`.
std::u16string markedCaption(std::u16string_view caption, bool marked);

// The finger list's mouse: the mode of a press at x, or nullopt.
std::optional<int> fingerMouseMode(bool right, int x);
// The key X on the list: Ctrl 2, Shift -1, else 1.
int fingerKeyMode(bool shift, bool ctrl);

// Stretching: the client height that shows every line.
int stretchedClientHeight(int lineCount);

inline constexpr int FINGER_LIST_TOP = 28;
inline constexpr int FINGER_MIN_CLIENT_HEIGHT = 119;
inline constexpr int FINGER_LINE_HEIGHT = 16;

}  // namespace zelvo
