/*
 * Builds the texts of the member and finger information windows and applies their silencing and
 * soloing gestures to the song's per-member `audible` switches. Clicks and keys are first
 * translated by memberClick and memberKeyDown, then passed to setMemberAudible, which writes each
 * switch through setOne so the caller learns whether anything changed. The finger list is kept as
 * text lines with fixed character positions: the member letter at index 1, the finger digit at 2
 * and the octave digit at 9. lineChannel, lineFinger and findFingerLine read those positions back,
 * so fingerLine's layout and those readers must change together.
 */
#include "view/member_info.h"

#include <algorithm>

#include "base/text.h"
#include "playback/sequencer.h"
#include "view/gm_names.h"

namespace zelvo {

namespace {

std::u16string number(int value) { return decimal(value); }

// printf's "%3d": right-aligned in three places.
std::u16string padded(int value, size_t width) {
  std::u16string text = decimal(value);
  // Pads on the left with blanks up to `width` and keeps a longer text whole: 7 becomes "  7",
  // while 1234 stays "1234".
  if (text.size() < width) text.insert(0, width - text.size(), u' ');
  return text;
}

// Only a positive value gets a "+": 8 gives "+8", 0 gives "0", and -8 gives "-8", as the tests
// expect.
std::u16string signedNumber(int value) { return (value > 0 ? u"+" : u"") + decimal(value); }

// Guards every index into song.members taken from a caller.
bool validChannel(int channel) { return channel >= 0 && channel < MEMBER_COUNT; }

// `changed` is only ever set and never cleared, so one flag can collect the result of a loop over
// many members.
void setOne(Member& m, int8_t value, bool& changed) {
  if (m.audible != value) changed = true;
  m.audible = value;
}

}  // namespace

std::u16string memberMarker(const Member& member) {
  // A member without notes gets no marker at all. Otherwise any positive switch counts as
  // sounding, and 0 or an unsettled negative shows as silenced.
  if (!member.hasNotes) return u"";
  return member.audible > 0 ? u"◆" : u"◇";
}

std::u16string instrumentText(const Member& member) {
  // Program values from 0x80 up show nothing. This check comes before the drum check, so a drum
  // member without a program is blank too.
  if (member.currentProgram >= 0x80) return u"";
  if (member.isDrum) return u"ドラムセット(" + number(member.currentProgram + 1) + u")";
  std::u16string_view name = programName(member.currentProgram);
  // Cuts the name to at most 16 UTF-16 code units; the tests check this for all 128 programs.
  return std::u16string(name.substr(0, std::min<size_t>(name.size(), 16)));
}

std::u16string bankText(const Member& member) {
  // Bank 0 and banks from 0x80 up both show nothing.
  if (member.currentBank == 0 || member.currentBank >= 0x80) return u"";
  return u"/" + number(member.currentBank);
}

bool setMemberAudible(Song& song, int member, int value) {
  bool changed = false;
  if (member >= 0) {
    if (!validChannel(member)) return false;
    Member& m = song.members[member];
    if (!m.hasNotes) return false;
    // Toggle: a switch at 0 becomes 1, and any other value becomes 0, including an unsettled -1.
    if (value < 0) value = m.audible == 0 ? 1 : 0;
    setOne(m, static_cast<int8_t>(value), changed);
    return changed;
  }
  // All-members toggle: if any member with notes is silenced, every member sounds; otherwise every
  // member is silenced. After a solo of B, for example, A is at 0, so value becomes 1 and all
  // members come back.
  if (value < 0) {
    value = 0;
    for (const Member& m : song.members)
      if (m.hasNotes && m.audible == 0) value = 1;
  }
  // Members without notes keep their switch, even when it is unsettled.
  for (Member& m : song.members)
    if (m.hasNotes) setOne(m, static_cast<int8_t>(value), changed);
  return changed;
}

void settleMemberSwitches(Song& song) {
  for (Member& m : song.members)
    if (m.hasNotes && m.audible < 0) m.audible = 0;
}

bool memberClick(Song& song, int member, MemberClick click) {
  // A song that is not SONG_READY ignores every click and changes nothing.
  if (song.songState != SONG_READY) return false;
  // Outside a row, only the right button acts, and it toggles all members at once.
  if (member < 0) return click == MemberClick::RIGHT && setMemberAudible(song, -1, -1);
  if (!validChannel(member) || !song.members[member].hasNotes) return false;
  // A left click toggles one row, but a row whose switch is still unsettled (negative) does not
  // react.
  if (click == MemberClick::LEFT) return song.members[member].audible >= 0 && setMemberAudible(song, member, -1);
  // Silencing runs in its own statement. Written as `a || b`, a successful silence would skip the
  // solo call. Keeping the result in `silenced` still reports a change made only by the silence.
  const bool silenced = setMemberAudible(song, -1, 0);
  return setMemberAudible(song, member, 1) || silenced;
}

MemberKey memberKeyDown(int key, bool shift, bool ctrl, bool repeated) {
  constexpr int LEFT = 0x25, RIGHT = 0x27, BACK = 0x08, ENTER = 0x0D, SPACE = 0x20;
  // Arrow keys are tested before the repeat check, so auto-repeated arrows still hand control back
  // to the main window.
  if (key == LEFT || key == RIGHT) return {MemberKey::TO_MAIN};
  if (repeated) return {};
  if (key == BACK || key == ENTER || key == SPACE) return {MemberKey::TO_MAIN};
  // Ctrl with a letter is left to the command handler, and non-letters do nothing.
  if (ctrl || key < 'A' || key > 'Z') return {};
  // Shift sounds the member; a plain letter silences it.
  const int value = shift ? 1 : 0;
  if (key == 'X') return {MemberKey::SWITCH, -1, value};
  const int channel = memberChannel(static_cast<char16_t>(key));
  if (channel < 0) return {};
  return {MemberKey::SWITCH, channel, value};
}

SeekAbandon memberWindowDeactivated(uint8_t seekState) {
  if (seekState == SEEK_IDLE) return {false, false, seekState};
  return {true, true, SEEK_IDLE};
}

// ---- Finger window ----

std::u16string_view valueChoiceText(int item) {
  // The order of these items matches the case numbers 0 to 6 in valueColumn.
  static constexpr std::u16string_view ITEMS[VALUE_CHOICE_COUNT] = {
      u"V  音量", u"R  残響", u"W 揺らぎ", u"Q  コーラス", u"Y  ペダル", u"S  ステレオ", u"U  ピッチベンド"};
  return item >= 0 && item < VALUE_CHOICE_COUNT ? ITEMS[item] : u"";
}

std::u16string valueColumn(const Member& member, int item) {
  const auto& c = member.controllerValues;
  switch (item) {
    case 0: return u"V" + padded(c[11], 3);
    case 1: return u"R" + padded(c[91], 3);
    case 2: return u"W" + padded(c[1], 3);
    case 3: return u"Q" + padded(c[93], 3);
    case 4: {
      // The pedal shows as Y0 at 0 and Y1 at 127, and any value in between as "Y." plus the
      // number, so 64 gives "Y.64".
      const int pedal = c[64];
      if (pedal == 0) return u"Y0";
      if (pedal == 127) return u"Y1";
      return u"Y." + number(pedal);
    }
    case 5: return u"S" + signedNumber(member.stereoValue);
    case 6: return u"U" + signedNumber(static_cast<int16_t>(member.bendTenths));
    default: return u"";
  }
}

std::u16string fingerLine(const Song& song, int member, int finger, bool firstOfMember, int item) {
  const Member& m = song.members[member];
  const Finger& f = song.finger(member, finger);
  std::u16string line;
  line += f.audible != 0 ? u'#' : u' ';
  line += memberLetter(member);
  // Only the last decimal digit of the finger number is written; lineFinger reads it back from
  // index 2.
  line += static_cast<char16_t>(u'0' + finger % 10);
  line += u": ";
  // A drum member shows two blanks in place of "?" and the clef. With a one-digit clef, either
  // form leaves the octave digit at index 9, where findFingerLine looks for it.
  line += m.isDrum ? u"  " : u"?" + number(f.clef);
  line += u" o";
  line += f.octave < 0 ? u'-' : static_cast<char16_t>(u'0' + f.octave % 10);
  line += u" v" + padded(f.velocity, 3) + u"│";
  // Only a member's first line gets "@", the letter and the value column, so the column shows once
  // per member.
  if (firstOfMember) {
    line += u'@';
    line += memberLetter(member);
    line += u' ';
    line += valueColumn(m, item);
  }
  return line;
}

std::u16string FingerList::counter() const {
  return number(sounding) + u" / " + number(static_cast<int>(lines.size()));
}

FingerList buildFingerList(const Song& song, int item, char16_t listMember, int listFinger) {
  FingerList list;
  // The channel whose line should be selected; it is negative when `listMember` names no member,
  // and then no line matches it.
  const int wanted = memberChannel(listMember);
  int memberFirst = -1, memberLast = -1;
  // Display order puts channel 9 (Z) last, so its lines end the list.
  for (int channel : MEMBER_DISPLAY_ORDER) {
    bool first = true;
    for (int finger = 0; finger < FINGERS_PER_MEMBER; ++finger) {
      const Finger& f = song.finger(channel, finger);
      if (!f.hasNotes) continue;
      if (channel == wanted) {
        if (memberFirst < 0) memberFirst = static_cast<int>(list.lines.size());
        // Remembers the last line of the wanted member whose finger is at or below the remembered
        // finger.
        if (finger <= listFinger) memberLast = static_cast<int>(list.lines.size());
      }
      list.lines.push_back(fingerLine(song, channel, finger, first, item));
      if (f.audible != 0) ++list.sounding;
      first = false;
    }
  }
  list.selected = memberLast >= 0 ? memberLast : memberFirst >= 0 ? memberFirst : 0;
  return list;
}

// Lines shorter than 3 give -1. Otherwise the letter at index 1 is mapped back to its channel.
int lineChannel(std::u16string_view line) { return line.size() < 3 ? -1 : memberChannel(line[1]); }

int lineFinger(std::u16string_view line) {
  // Only a digit at index 2 counts as a finger; anything else gives -1.
  if (line.size() < 3 || line[2] < u'0' || line[2] > u'9') return -1;
  return line[2] - u'0';
}

std::u16string grooveShown(const char16_t* text, std::u16string_view none) {
  // Both a null pointer and an empty text show the `none` placeholder.
  if (!text || !*text) return std::u16string(none);
  std::u16string shown(text);
  // A text of 13 characters shows as its first 10 plus "…"; a text of exactly 12 is kept whole.
  if (shown.size() > 12) shown = shown.substr(0, 10) + u"…";
  return shown;
}

std::u16string keySignatureMarks(int key) {
  // One mark per step away from 7: 9 gives "++", 4 gives "---", and 7 gives nothing.
  if (key > 7) return std::u16string(static_cast<size_t>(key - 7), u'+');
  if (key < 7) return std::u16string(static_cast<size_t>(7 - key), u'-');
  return u"";
}

std::u16string fingerDetails(const Song& song, int channel, int finger) {
  // An out-of-range channel or finger gives an empty pane rather than indexing past the arrays.
  if (!validChannel(channel) || finger < 0 || finger >= FINGERS_PER_MEMBER) return u"";
  const Member& m = song.members[channel];
  const Finger& f = song.finger(channel, finger);
  const auto& w = m.waveParams;
  // Joins three consecutive wave parameters with dots: indices 0 to 2 for R and 3 to 5 for W. Q
  // takes 6 and 7.
  auto triple = [&](int a) { return number(w[a]) + u"." + number(w[a + 1]) + u"." + number(w[a + 2]); };
  std::u16string text = u" R=" + triple(0) + u"\t" + grooveShown(f.grooveText[0], u"p0");
  text += u"\n W=" + triple(3) + u"\t" + grooveShown(f.grooveText[1], u"q0");
  text += u"\n Q=" + number(w[6]) + u"." + number(w[7]) + u"  \tx" + number(f.noteNames) + u" w" +
          signedNumber(f.accent);
  text += u"\n ";
  // A drum member's last line holds only the leading blank.
  if (!m.isDrum) {
    text += u"\\";
    text += memberLetter(channel);
    text += u"=" + keySignatureMarks(m.keySignature) + u" T" + signedNumber(m.transpose) + u" y=";
    // The value 127 in the finger's key signature or transpose leaves that field blank, as in
    // "y=/".
    if (f.keySignature != 127) text += keySignatureMarks(f.keySignature);
    text += u"/";
    if (f.transpose != 127) text += signedNumber(f.transpose);
  }
  return text;
}

std::u16string tempoText(const Song& song) { return u"%" + number(song.displayTempo); }

std::optional<int> findFingerLine(const Song& song, const std::vector<std::u16string>& lines, int selected,
                                  char16_t key, int direction) {
  const int count = static_cast<int>(lines.size());
  if (count == 0) return std::nullopt;
  if (selected < 0 || selected >= count) selected = 0;
  auto matches = [&](const std::u16string& line) {
    if (line.size() < 10) return false;
    // For any key but 'P', a line matches when its member letter at index 1 equals the key. Lines
    // shorter than 10 never match.
    if (key != u'P') return line[1] == key;
    const int channel = lineChannel(line);
    // Index 9 holds the octave digit. Drum members never match 'P'.
    return channel >= 0 && !song.members[channel].isDrum && line[9] != u'4';
  };
  const int step = direction < 0 ? -1 : 1;
  // Direction 0 tests all `count` lines starting at the selection. Direction 1 or -1 tests the
  // other count-1 lines only. With 4 lines, selected 3 and direction 1, it tests 0, 1 and 2.
  int at = direction == 0 ? selected : selected + step;
  const int tries = direction == 0 ? count : count - 1;
  for (int n = 0; n < tries; ++n, at += step) {
    // Wraps `at` into 0..count-1 in both directions; at = -1 becomes count-1.
    at = (at % count + count) % count;
    if (matches(lines[at])) return at;
  }
  return std::nullopt;
}

std::u16string markedCaption(std::u16string_view caption, bool marked) {
  // When there is no blank, find returns npos and min keeps the whole caption.
  std::u16string text(caption.substr(0, std::min(caption.size(), caption.find(u' '))));
  if (marked) text += u" ●";
  return text;
}

std::optional<int> fingerMouseMode(bool right, int x) {
  // The left button acts only in the first 25 pixels, giving mode 1. The right button gives mode 0
  // there, -1 below x 130, and 2 from 130 on.
  if (!right) return x <= 24 ? std::optional<int>(1) : std::nullopt;
  if (x <= 24) return 0;
  if (x < 130) return -1;
  return 2;
}

int fingerKeyMode(bool shift, bool ctrl) { return ctrl ? 2 : shift ? -1 : 1; }

// At least one line's height is kept: 0 lines gives 16 + 103 = 119, and 6 lines gives 96 + 103 =
// 199.
int stretchedClientHeight(int lineCount) { return FINGER_LINE_HEIGHT * std::max(1, lineCount) + 103; }

}  // namespace zelvo
