/*
 * Turns the audition windows' gestures into MIDI messages and display texts. Both audition classes
 * share one AuditionState and send through a MidiSink. The state's `note` holds the packed note-on
 * to play; releaseNote sends it with velocity 0 but keeps noteSounding set, while stopNote also
 * clears the flag. Gestures therefore release the old note, change program, pitch or variation,
 * rebuild `note`, and let showProgram or playNote send the new note-on only if a note was
 * sounding. prepareAuditionChannel reapplies the whole channel setup from the state.
 */
#include "view/audition.h"

#include <string_view>

#include "base/gs.h"
#include "base/kana.h"
#include "view/gm_names.h"

namespace zelvo {

namespace {

// The status byte goes in the low byte, and each data byte is masked to 7 bits above it;
// pack(0x90, 60, 100) is 0x643C90.
uint32_t pack(uint32_t status, uint32_t data1 = 0, uint32_t data2 = 0) {
  return (status & 0xFF) | (data1 & 0x7F) << 8 | (data2 & 0x7F) << 16;
}

// Indexed [style][pitch class]. Style 2 names the tenth class "b" and the eleventh "h".
constexpr std::u16string_view NOTE_NAMES[3][12] = {
    {u"d", u"d+", u"r", u"r+", u"m", u"f", u"f+", u"s", u"s+", u"l", u"l+", u"c"},
    {u"c", u"c+", u"d", u"d+", u"e", u"f", u"f+", u"g", u"g+", u"a", u"a+", u"b"},
    {u"c", u"c+", u"d", u"d+", u"e", u"f", u"f+", u"g", u"g+", u"a", u"b", u"h"},
};

// Indices 0..12 pick variation index * 10, 13..17 are the vowels A I U E O, and 18 onward are
// consonants numbered 1..14 by key().
constexpr std::u16string_view AUDITION_KEYS = u"\\1234567890-^AIUEOKSTNHMYRWGZDBP";

// Controller numbers for AuditionState::effects, in the same order.
constexpr uint8_t EFFECT_CCS[3] = {91, 1, 93};

// The digits are ASCII, so widening each char to char16_t is exact.
std::u16string decimal(int value) {
  std::u16string text;
  const std::string digits = std::to_string(value);
  text.assign(digits.begin(), digits.end());
  return text;
}

// Maps bar positions 0..480 to the 14-bit bend range, rounding to nearest. 240 gives 0x2000, the
// centre, and 480 gives 0x3FFF.
int bendValue(int position) { return static_cast<int>((static_cast<int64_t>(position) * 0x3FFF + 240) / 480); }

std::u16string signedBend(int position) {
  const int offset = position - 240;
  // Only positive offsets need a "+"; to_string already writes the "-".
  return (offset > 0 ? u"+" : u"") + decimal(offset);
}

}  // namespace

void AuditionState::releaseNote(MidiSink& sink) const {
  // Keeping only the status and key bytes turns the note-on into a velocity-0 note-on, which MIDI
  // treats as a note-off. noteSounding stays set so the caller can restart the note.
  if (noteSounding) sink.shortMessage(note & 0xFFFF);
}

void AuditionState::stopNote(MidiSink& sink) {
  if (!noteSounding) return;
  sink.shortMessage(note & 0xFFFF);
  noteSounding = false;
}

void prepareAuditionChannel(AuditionState& s, MidiSink& sink, bool keepSettings, bool drums) {
  if (!keepSettings) {
    s.nrpn.fill(64);
    s.velocity = 100;
    s.effects = {40, 0, 0};
  }
  // The GS reset goes first because it would overwrite any channel setting sent before it.
  sink.longMessage(GS_RESET, sizeof GS_RESET);
  sink.pause(32);
  const int channel = drums ? 9 : 0;
  if (!drums) {
    // Bank select MSB and LSB are both zeroed before the program change. A non-zero variation is
    // then sent as bank MSB, followed by the program again.
    sink.shortMessage(pack(0xB0, 0, 0));
    sink.shortMessage(pack(0xB0, 32, 0));
    sink.shortMessage(pack(0xC0, s.program));
    if (s.variation != 0) {
      sink.shortMessage(pack(0xB0, 0, s.variation));
      sink.shortMessage(pack(0xC0, s.program));
    }
  } else {
    // Selects RPN 0,0, the pitch bend sensitivity, and sets it to 24 through data entry. Then come
    // the kit as program kit - 1 and the stored bend, split into low and high 7 bits.
    sink.shortMessage(pack(0xB9, 101, 0));
    sink.shortMessage(pack(0xB9, 100, 0));
    sink.shortMessage(pack(0xB9, 6, 24));
    sink.shortMessage(pack(0xC9, s.kit - 1));
    const int v = bendValue(s.bendPosition);
    sink.shortMessage(pack(0xE9, v & 0x7F, v >> 7));
  }
  // The NRPN MSB is sent once. Each of the eight parameters then gets its LSB (CC 98) and its
  // value through data entry (CC 6).
  sink.shortMessage(pack(0xB0 | channel, 99, 1));
  for (int i = 0; i < 8; ++i) {
    sink.shortMessage(pack(0xB0 | channel, 98, GS_NRPN_LSBS[i]));
    sink.shortMessage(pack(0xB0 | channel, 6, s.nrpn[i]));
  }
  for (int i = 0; i < 3; ++i) sink.shortMessage(pack(0xB0 | channel, EFFECT_CCS[i], s.effects[i]));
}

std::u16string_view noteName(int style, int pitchClass) {
  // An unknown style falls back to 0. The double modulo also wraps negative pitch classes, so -1
  // becomes 11.
  return NOTE_NAMES[style >= 0 && style < 3 ? style : 0][((pitchClass % 12) + 12) % 12];
}

std::u16string pitchText(int note, int style) {
  std::u16string text = u"   o";
  // Octave is note / 12 - 1, so 60 shows 4. Notes below 12 would give -1, which is shown as "-".
  text += note < 12 ? u'-' : static_cast<char16_t>(u'0' + note / 12 - 1);
  text += u' ';
  text += noteName(style, note % 12);
  return text;
}

std::u16string variationKana(int variation) {
  if (variation < 50 || variation > 124) return {};
  // BANK_KANA is indexed from variation 50.
  return std::u16string(u"【 ") + BANK_KANA[static_cast<size_t>(variation - 50)] + u" 】";
}

std::u16string programText(int program, int variation) {
  std::u16string text = u"P" + decimal(program + 1);
  if (variation != 0) text += u" /" + decimal(variation);
  return text;
}

// Line and page moves are refused at the end they move toward, but a page move may overshoot and
// is clamped. For example, 5 paged left by 12 gives -7 and then 0. Thumb tracking takes
// trackPosition, clamped. Any other request, such as end of scroll, is refused.
std::optional<int> stepScroll(int position, int request, int trackPosition, int page, int max) {
  int next;
  switch (request) {
    case SCROLL_LINE_LEFT:
      if (position <= 0) return std::nullopt;
      next = position - 1;
      break;
    case SCROLL_LINE_RIGHT:
      if (position >= max) return std::nullopt;
      next = position + 1;
      break;
    case SCROLL_PAGE_LEFT:
      if (position <= 0) return std::nullopt;
      next = position - page;
      break;
    case SCROLL_PAGE_RIGHT:
      if (position >= max) return std::nullopt;
      next = position + page;
      break;
    case SCROLL_THUMB_TRACK: next = trackPosition; break;
    default: return std::nullopt;
  }
  return next < 0 ? 0 : next > max ? max : next;
}

// The instrument audition.

void InstrumentAudition::rebuildNote() { s_.note = pack(0x90, s_.pitch, s_.velocity); }

// prepareAuditionChannel without keepSettings resets velocity to 100. rebuildNote must come after
// it, so a stale velocity never reaches the note.
void InstrumentAudition::open() {
  s_.program = 0;
  s_.variation = 0;
  s_.pendingConsonant = 0;
  s_.pitch = 60;
  prepareAuditionChannel(s_, sink_, false, false);
  rebuildNote();
  view_ = {};
  view_.programText = programText(s_.program, s_.variation);
  view_.pitchText = pitchText(s_.pitch, s_.noteNameSet);
}

// Mode 2 also refreshes the program and kana texts. In either mode, a sounding note is restarted
// and the clipboard gets the program text plus the first 15 code units of its name.
void InstrumentAudition::showProgram(int mode) {
  const std::u16string text = programText(s_.program, s_.variation);
  if (mode == 2) {
    view_.programText = text;
    view_.kanaText = variationKana(s_.variation);
  }
  if (!s_.noteSounding) return;
  sink_.shortMessage(s_.note);
  std::u16string name(programName(s_.program).substr(0, 15));
  view_.clipboard = text + u" ; " + name;
}

// Always returns to bank 0 first. The caller is responsible for releasing any note.
void InstrumentAudition::selectVariation(int variation) {
  sink_.shortMessage(pack(0xB0, 0, 0));
  sink_.shortMessage(pack(0xC0, s_.program));
  if (variation != 0) {
    sink_.shortMessage(pack(0xB0, 0, variation));
    sink_.shortMessage(pack(0xC0, s_.program));
  }
  s_.variation = static_cast<uint8_t>(variation);
}

// The program is sent only when it changes, reapplying the current variation. Setting noteSounding
// makes showProgram start the note even if none was held.
void InstrumentAudition::pressProgram(int program) {
  s_.releaseNote(sink_);
  if (program != s_.program) {
    s_.program = static_cast<uint8_t>(program);
    selectVariation(s_.variation);
  }
  s_.noteSounding = true;
  rebuildNote();
  showProgram(2);
}

// Mode 1 restarts the note without touching the program texts.
void InstrumentAudition::play() {
  s_.releaseNote(sink_);
  s_.noteSounding = true;
  showProgram(1);
}

void InstrumentAudition::stop() { s_.stopNote(sink_); }

void InstrumentAudition::pressPitchButton() {
  // stopNote clears noteSounding, so, unlike movePitch, nothing restarts.
  s_.stopNote(sink_);
  s_.pitch = 60;
  rebuildNote();
  view_.pitchText = pitchText(s_.pitch, s_.noteNameSet);
}

void InstrumentAudition::movePitch(int position) {
  // releaseNote leaves noteSounding as it was, so showProgram replays the new pitch only if a note
  // was held.
  s_.releaseNote(sink_);
  s_.pitch = static_cast<uint8_t>(position);
  rebuildNote();
  showProgram(1);
  view_.pitchText = pitchText(s_.pitch, s_.noteNameSet);
}

void InstrumentAudition::moveVariation(int position) {
  s_.releaseNote(sink_);
  selectVariation(position);
  showProgram(2);
}

bool InstrumentAudition::key(char16_t character, bool freshPress) {
  // Lower-case letters are folded so both cases find the same key.
  if (character >= u'a' && character <= u'z') character = static_cast<char16_t>(character - u'a' + u'A');
  const size_t index = AUDITION_KEYS.find(character);
  if (index == std::u16string_view::npos) return false;
  // Key repeats are reported as handled but change nothing.
  if (!freshPress) return true;
  if (index >= 18) {
    // A consonant only waits for a vowel. For example, K (index 18) stores 1, and a following A
    // (index 13) selects 50 + 5 * 1 + 0 = 55.
    s_.pendingConsonant = static_cast<uint8_t>(index - 17);
    return true;
  }
  s_.releaseNote(sink_);
  const int variation = index <= 12 ? static_cast<int>(index) * 10
                                    : 50 + 5 * s_.pendingConsonant + static_cast<int>(index - 13);
  selectVariation(variation);
  showProgram(2);
  // Cleared after every selection, so a bare vowel selects 50..54.
  s_.pendingConsonant = 0;
  return true;
}

void InstrumentAudition::cycleStyle() {
  s_.noteNameSet = static_cast<uint8_t>((s_.noteNameSet + 1) % 3);
  view_.pitchText = pitchText(s_.pitch, s_.noteNameSet);
}

// The drum audition.

void DrumAudition::open() {
  // Set before prepareAuditionChannel, which sends the bend derived from bendPosition.
  s_.bendPosition = 240;
  prepareAuditionChannel(s_, sink_, false, true);
  // With no note chosen, playNote does nothing.
  s_.note = 0;
  noteChosen_ = false;
  view_ = {};
  view_.numberText = u"10進[16進]";
  view_.bendText = u"U0";
}

void DrumAudition::pressKit(int kit) {
  s_.stopNote(sink_);
  // Kit 1 gets a single program change 0; any other kit is preceded by program 0.
  if (kit != 1) sink_.shortMessage(pack(0xC9, 0));
  sink_.shortMessage(pack(0xC9, kit - 1));
  s_.kit = static_cast<uint8_t>(kit);
  s_.note = 0;
  noteChosen_ = false;
  view_.pitchText.clear();
  view_.numberText = u"10進[16進]";
}

void DrumAudition::pressNote(int note) {
  s_.stopNote(sink_);
  s_.pitch = static_cast<uint8_t>(note);
  // A note-on on channel 9 with the shared velocity.
  s_.note = pack(0x99, note, s_.velocity);
  noteChosen_ = true;
  view_.pitchText = pitchText(note, s_.noteNameSet);
  char hex[8];
  const char* digits = "0123456789abcdef";
  hex[0] = digits[(note >> 4) & 0xF];
  hex[1] = digits[note & 0xF];
  // The decimal number followed by two lower-case hex digits; 36 gives "36 [ 24 ]".
  view_.numberText = decimal(note) + u" [ " + std::u16string{static_cast<char16_t>(hex[0]), static_cast<char16_t>(hex[1])} + u" ]";
  playNote();
}

void DrumAudition::playNote() {
  if (s_.note == 0) return;
  s_.releaseNote(sink_);
  s_.noteSounding = true;
  sink_.shortMessage(s_.note);
  const int note = (s_.note >> 8) & 0x7F;
  // The clipboard reads "P<kit> U<bend> o<octave><name>"; kit 1, centre bend and note 36 in style
  // 1 give "P1 U0 o2c".
  view_.clipboard = u"P" + decimal(s_.kit) + u" U" + signedBend(s_.bendPosition) + u" o" + decimal(note / 12 - 1) +
                    std::u16string(noteName(s_.noteNameSet, note % 12));
}

void DrumAudition::play() { playNote(); }

void DrumAudition::stop() { s_.stopNote(sink_); }

void DrumAudition::moveBend(int position) {
  const int v = bendValue(position);
  // The bend goes out before the note is replayed, so the new note starts already bent.
  sink_.shortMessage(pack(0xE9, v & 0x7F, v >> 7));
  s_.bendPosition = position;
  view_.bendText = u"U" + signedBend(position);
  playNote();
}

void DrumAudition::centreBend() {
  s_.stopNote(sink_);
  // Sends pitch bend 0x2000, the centre, as low 0x00 and high 0x40.
  sink_.shortMessage(pack(0xE9, 0x00, 0x40));
  s_.bendPosition = 240;
  view_.bendText = u"U0";
}

void DrumAudition::cycleStyle() {
  s_.noteNameSet = static_cast<uint8_t>((s_.noteNameSet + 1) % 3);
  // Before a note is chosen, the pitch text stays empty.
  if (noteChosen_) view_.pitchText = pitchText(s_.pitch, s_.noteNameSet);
}

std::u16string DrumAudition::noteLabel(int note) const { return drumNoteLabel(s_.kit, note); }

bool DrumAudition::noteEnabled(int note) const { return !(note == 24 && (s_.kit == 50 || s_.kit == 53)); }

std::u16string DrumAudition::rowLabel(int pitchClass) const {
  return u"  " + std::u16string(noteName(s_.noteNameSet, pitchClass));
}

}  // namespace zelvo
