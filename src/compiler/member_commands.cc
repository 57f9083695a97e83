/*
 * Carries out a score's member commands. memberCommand builds a MemberCommands for one token, and
 * run dispatches on the token's first character. Each handler turns the token into MIDI or display
 * events, inserts them at the current finger's position for every selected member, and updates the
 * state stored in the member: controller values, program, transpose, pedal timing, key. Each
 * handler checks the value's syntax and range before it parses any length text, and returns before
 * inserting anything, so a refused command leaves no events. Gradual changes go through ramp,
 * which makes events from the ticks and values computed by rampPoints.
 */
#include "compiler/member_commands.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/lengths.h"
#include "base/text.h"

namespace zelvo {

namespace {

using View = std::u16string_view;
// Not-found result of the view searches below.
constexpr size_t NONE = View::npos;

// Sentinel for "no length was written".
constexpr int32_t NO_LENGTH = -100;

// An unsigned decimal of one to six digits filling the whole text.
bool wholeNumber(View text, int32_t& value) {
  size_t at = 0;
  value = readDecimal(text, at);
  // The value must be non-negative and the reading must end at the end of the text, so a text such
  // as "12x" fails.
  return value >= 0 && at == text.size();
}

// `+n`, `-n` or a bare `0`.
bool signedNumber(View text, int32_t& value) {
  // Only zero may be written without a sign; "5" is refused, while "+5", "-5" and "+0" pass
  // through wholeNumber below.
  if (text == u"0") {
    value = 0;
    return true;
  }
  if (text.empty() || (text[0] != u'+' && text[0] != u'-')) return false;
  int32_t n = 0;
  if (!wholeNumber(text.substr(1), n)) return false;
  value = text[0] == u'-' ? -n : n;
  return true;
}


// Inside a tuplet a length is scaled like a note length.
int32_t scaledRamp(Interpreter& in, View text) {
  // A negative result is an error status from parseLength, passed on unchanged; callers hand it to
  // lengthStatus.
  const int32_t ticks = parseLength(in.song, in.reporter, in.finger().defaultLength, LENGTH_REQUIRED, text);
  if (ticks < 0) return ticks;
  return in.scaledLength(false, ticks);
}

// A command's value and, after the first `:`, its length text. The length is
// parsed only after the value, so that the value's range errors come first.
struct Command {
  View value;
  // Absent when the token has no colon; present but empty for a trailing colon, which pedal reads
  // as "use the stored timing".
  std::optional<View> lengthText;
};

// Splits at the first colon only, so "V100:4" gives the value "100" and the length text "4", and
// any later colon stays in the length text.
Command splitAtColon(View rest) {
  const size_t colon = rest.find(u':');
  if (colon == NONE) return {rest, std::nullopt};
  return {rest.substr(0, colon), rest.substr(colon + 1)};
}

class MemberCommands {
 public:
  // Holds references to the interpreter and the token, which must outlive the object; text_ is the
  // whole token, command letter included.
  MemberCommands(Interpreter& in, const ScoreToken& token)
      : in_(in), song_(in.song), token_(token), text_(token.view()) {}

  int run();

 private:
  int program();
  int transpose();
  int controller(int number);
  int stereo();
  int volume();
  int pitchBend();
  int pedal();
  int generalController();
  int keySignature();
  int waveShaping();

  // Inserts at `tick` for the current finger; the event becomes its last.
  // An event for the finger's own member belongs to the finger, so that a
  // finger without notes gives none (the clean-up keeps program and bank
  // changes, which are the member's); one for another member belongs to no
  // finger: that member's notes may be anywhere.
  SongEvent* insertAt(uint32_t tick, uint32_t midi, int8_t kind) {
    // The finger's lastEvent is passed to insertEvent and then replaced by the new event, so the
    // next insert of the same command starts from it.
    Finger& f = in_.finger();
    SongEvent* e = song_.insertEvent(f.lastEvent, tick, midi);
    e->kind = kind;
    e->line = song_.currentLine;
    // The low four bits of midi are the channel. Display events carry only the channel number, so
    // the test works for them too.
    if (static_cast<int>(midi & 0x0F) == song_.currentChannel) e->finger = static_cast<uint8_t>(song_.currentFinger);
    f.lastEvent = e;
    return e;
  }
  // Turns an event into a display event carrying the command's text; the value is narrowed to
  // int8_t, and values up to 127 fit.
  SongEvent* labelled(SongEvent* e, int value) {
    e->kind = LETTER_CONTROL;
    e->text = commandText();
    e->staffStep = static_cast<int8_t>(value);
    return e;
  }
  const char16_t* commandText() { return song_.songText(text_); }
  // Every event of a command is placed relative to the finger's positionTick.
  uint32_t position() { return in_.finger().positionTick; }

  // The events of a gradual change; `display` puts a display-only event of
  // the channel first. Returns the first event, or null when nothing changes.
  template <typename Message>
  SongEvent* ramp(int channel, int32_t from, int32_t to, uint32_t length, int32_t step, bool capAtEnd,
                  int8_t kind, bool display, int displayValue, Message message);

  // Returns NO_LENGTH when no colon was written, and otherwise ticks or a negative status. Callers
  // tell NO_LENGTH from an error only by equality.
  int32_t parseLengthText(const Command& c) {
    if (!c.lengthText) return NO_LENGTH;
    return scaledRamp(in_, *c.lengthText);
  }

  // Whether the member of the current channel takes part in the command.
  bool currentSelected() const { return song_.members[song_.currentChannel].selected != 0; }

  Interpreter& in_;
  Song& song_;
  const ScoreToken& token_;
  View text_;
};

template <typename Message>
SongEvent* MemberCommands::ramp(int channel, int32_t from, int32_t to, uint32_t length, int32_t step,
                                bool capAtEnd, int8_t kind, bool display, int displayValue, Message message) {
  // When from equals to, rampPoints gives no points, and ramp inserts nothing, not even the
  // display event.
  const uint32_t p = position();
  const std::vector<RampPoint> points = rampPoints(from, to, p, length, step, capAtEnd);
  if (points.empty()) return nullptr;
  SongEvent* first = nullptr;
  // The display event carries only the channel as its message and sits at p, ahead of the first
  // ramp point.
  if (display) first = labelled(insertAt(p, static_cast<uint32_t>(channel), LETTER_CONTROL), displayValue);
  SongEvent* last = nullptr;
  for (const RampPoint& point : points) {
    last = insertAt(point.tick, message(point.value), kind);
    // Without a display event, the first ramp point becomes the returned event.
    if (!first) first = last;
  }
  // The first event spans the change, for the display and for insertion.
  if (first != last) first->partner = last;
  return first;
}

int MemberCommands::run() {
  // memberCommand refuses an empty token first, so text_[0] exists here.
  switch (text_[0]) {
    case u'P': return program();
    case u'T': return transpose();
    case u'R':
    case u'W':
    case u'Q':
      // Any '=' sends R, W and Q to waveShaping, which then demands it right after the letter.
      // Without '=' they are controllers 91, 1 and 93.
      if (text_.find(u'=') != NONE) return waveShaping();
      return controller(text_[0] == u'R' ? 91 : text_[0] == u'Q' ? 93 : 1);
    case u'S': return stereo();
    case u'V': return volume();
    case u'U': return pitchBend();
    case u'Y': return pedal();
    case u'X': return generalController();
    case u'\\': return keySignature();
    case u'%': return tempoCommand(in_, token_);
    default: return COMMAND_SYNTAX;
  }
}

// "P5" selects program 4 (written numbers count from 1); "P/3" keeps each member's current program
// with variation 3; a bare "P" is a syntax error.
int MemberCommands::program() {
  const View rest = text_.substr(1);
  const size_t slash = rest.find(u'/');
  const View numberText = rest.substr(0, slash);
  if (numberText.empty() && slash == NONE) return COMMAND_SYNTAX;
  int32_t n = -1;
  if (!numberText.empty()) {
    if (!wholeNumber(numberText, n)) return COMMAND_SYNTAX;
    if (n < 1 || n > 128) return in_.report(u"楽器番号の指定範囲は(1～128)です");
  }
  int32_t variation = -1;
  if (slash != NONE) {
    // wholeNumber admits only non-negative values, so only the upper bound needs a check.
    if (!wholeNumber(rest.substr(slash + 1), variation)) return COMMAND_SYNTAX;
    if (variation > 127) return in_.report(u"バリエーション番号の指定範囲は(0～127)です");
  }
  const uint32_t p = position();
  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    Member& m = song_.members[channel];
    if (!m.selected) continue;
    // n stays -1 when no number was written, and each member then reuses its own current program.
    const int programNumber = n > 0 ? n - 1 : m.currentProgram;
    // A drum member that left the standard kit goes back to it first.
    if (m.isDrum && m.initialProgram > 0) insertAt(p, packMidi(0xC0 | channel, 0), CHANNEL_MESSAGE);
    uint32_t midi = packMidi(0xC0 | channel, programNumber);
    // The variation goes into bits 16 and up, beside a fixed value in the top byte.
    if (variation >= 0) midi |= static_cast<uint32_t>(variation) << 16 | 0x0Fu << 24;
    insertAt(p, midi, CHANNEL_MESSAGE);
    // The initial program is recorded the first time, or again when this change comes earlier than
    // the one already recorded.
    if (m.initialProgram < 0 || m.startTick > p) {
      m.startTick = p;
      m.initialProgram = static_cast<int8_t>(programNumber);
      // A missing variation (-1) and variation 0 both record bank 0.
      m.initialBank = static_cast<uint8_t>(variation > 0 ? variation : 0);
    }
    m.currentProgram = static_cast<uint8_t>(programNumber);
  }
  return COMMAND_DONE;
}

// Only stores the offset, with no event; drum members keep theirs.
int MemberCommands::transpose() {
  int32_t n = 0;
  if (!signedNumber(text_.substr(1), n)) return COMMAND_SYNTAX;
  if (n < -96 || n > 96) return in_.report(u"移調の指定範囲は(-96～+96)です");
  for (Member& m : song_.members)
    if (m.selected && !m.isDrum) m.transpose = static_cast<int8_t>(n);
  return COMMAND_DONE;
}

int MemberCommands::controller(int number) {
  const Command c = splitAtColon(text_.substr(1));
  int32_t n = 0;
  if (!wholeNumber(c.value, n)) return COMMAND_SYNTAX;
  if (n > 127) {
    return in_.report(number == 91   ? u"残響の指定範囲は(0～127)です"
                      : number == 93 ? u"コーラスの指定範囲は(0～127)です"
                                     : u"揺らぎの指定範囲は(0～127)です");
  }
  // Parsed only after the range check, so a bad value is reported before a bad length.
  const int32_t length = parseLengthText(c);
  if (length < 0 && length != NO_LENGTH) return lengthStatus(length);
  const uint32_t p = position();
  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    Member& m = song_.members[channel];
    if (!m.selected) continue;
    if (length == NO_LENGTH)
      insertAt(p, packMidi(0xB0 | channel, number, n), CHANNEL_MESSAGE);
    else
      ramp(channel, m.controllerValues[number], n, length, 1, false, CHANNEL_MESSAGE, false, 0,
           [&](int32_t v) { return packMidi(0xB0 | channel, number, v); });
    m.controllerValues[number] = static_cast<uint8_t>(n);
  }
  return COMMAND_DONE;
}

// Maps -64..+64 to 0..128 and caps at 127, so "S+64" sends 127 and "S-64" sends 0, while
// stereoValue keeps the written number.
int MemberCommands::stereo() {
  const Command c = splitAtColon(text_.substr(1));
  int32_t n = 0;
  if (!signedNumber(c.value, n)) return COMMAND_SYNTAX;
  if (n < -64 || n > 64) return in_.report(u"ステレオの指定範囲は(-64～+64)です");
  const int32_t length = parseLengthText(c);
  if (length < 0 && length != NO_LENGTH) return lengthStatus(length);
  const int32_t value = std::min(64 + n, 127);
  const uint32_t p = position();
  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    Member& m = song_.members[channel];
    if (!m.selected) continue;
    if (length == NO_LENGTH)
      insertAt(p, packMidi(0xB0 | channel, 10, value), CHANNEL_MESSAGE);
    else
      ramp(channel, m.controllerValues[10], value, length, 1, false, CHANNEL_MESSAGE, false, 0,
           [&](int32_t v) { return packMidi(0xB0 | channel, 10, v); });
    m.controllerValues[10] = static_cast<uint8_t>(value);
    m.stereoValue = static_cast<int8_t>(n);
  }
  return COMMAND_DONE;
}

// A signed value is relative and clamped: with volume 120, "V+20" gives 127. The relative amount
// has no range check of its own.
int MemberCommands::volume() {
  const Command c = splitAtColon(text_.substr(1));
  int32_t n = 0;
  int sign = 0;
  if (!c.value.empty() && (c.value[0] == u'+' || c.value[0] == u'-')) {
    sign = c.value[0] == u'+' ? 1 : -1;
    if (!wholeNumber(c.value.substr(1), n)) return COMMAND_SYNTAX;
  } else {
    if (!wholeNumber(c.value, n)) return COMMAND_SYNTAX;
    if (n > 127) return in_.report(u"音量の指定範囲は(0～127)です");
  }
  const int32_t length = parseLengthText(c);
  if (length < 0 && length != NO_LENGTH) return lengthStatus(length);
  auto target = [&](int current) { return sign == 0 ? n : std::clamp(current + sign * n, 0, 127); };

  // Read before the loop updates controllerValues[11], so the dynamics mark sees the current
  // member's volume before and after this command.
  const Member& current = song_.members[song_.currentChannel];
  const int previous = current.controllerValues[11];
  const int next = target(previous);
  const uint32_t p = position();
  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    Member& m = song_.members[channel];
    if (!m.selected) continue;
    const int value = target(m.controllerValues[11]);
    // An immediate change labels the controller event itself; a gradual one gets a separate
    // display event ahead of the ramp.
    if (length == NO_LENGTH)
      labelled(insertAt(p, packMidi(0xB0 | channel, 11, value), LETTER_CONTROL), value);
    else
      ramp(channel, m.controllerValues[11], value, length, 1, false, CHANNEL_MESSAGE, true, value,
           [&](int32_t v) { return packMidi(0xB0 | channel, 11, v); });
    m.controllerValues[11] = static_cast<uint8_t>(value);
  }
  if (in_.finger().scoreFlags[5] && currentSelected())
    in_.markDynamics(length == NO_LENGTH ? 0 : length, previous, next, song_.currentChannel,
                     song_.currentFinger);
  return COMMAND_DONE;
}

int MemberCommands::pitchBend() {
  const Command c = splitAtColon(text_.substr(1));
  int32_t n = 0;
  if (!signedNumber(c.value, n)) return COMMAND_SYNTAX;
  if (n < -240 || n > 240) return in_.report(u"ピッチベンドの指定範囲は(-240～+240)です");
  const int32_t length = parseLengthText(c);
  if (length < 0 && length != NO_LENGTH) return lengthStatus(length);
  // Rounds (n + 240) * 16383 / 480: -240 gives 0, +240 gives 16383, and 0 gives 8191.5, which
  // rounds to 8192.
  const int32_t value = mulDivRounded(n + 240, 16383, 480);
  // Splits the 14-bit value into its low and high seven bits.
  auto message = [](int channel, int32_t v) { return packMidi(0xE0 | channel, v & 0x7F, v >> 7); };
  const uint32_t p = position();
  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    Member& m = song_.members[channel];
    if (!m.selected) continue;
    if (length == NO_LENGTH)
      labelled(insertAt(p, message(channel, value), LETTER_CONTROL), 0);
    else
      ramp(channel, m.pitchBend, value, length, 32, true, CHANNEL_MESSAGE, true, 0,
           [&](int32_t v) { return message(channel, v); });
    m.pitchBend = value;
    m.bendTenths = static_cast<int16_t>(n);
    m.bendRange24 = 1;
  }
  Finger& f = in_.finger();
  if (f.scoreFlags[7] && currentSelected() && length != NO_LENGTH)
    f.bendMark = static_cast<int8_t>(mulDivRounded(value, 28, 16383) - 14);
  return COMMAND_DONE;
}

// "Y1" presses fully (127), "Y0" releases, and ".n" gives a half pedal of n.
int MemberCommands::pedal() {
  const Command c = splitAtColon(text_.substr(1));
  int32_t value = 0;
  if (c.value == u"1") {
    value = 127;
  } else if (c.value == u"0") {
    value = 0;
  } else if (!c.value.empty() && c.value[0] == u'.') {
    if (!wholeNumber(c.value.substr(1), value)) return COMMAND_SYNTAX;
    if (value < 1 || value > 126) return in_.report(u"ハーフペダルの指定範囲は(1～126)です");
  } else {
    return COMMAND_SYNTAX;
  }
  // Timing: none without `:`; the stored one for a bare `:`; otherwise what
  // is written, a left-out part counting 0, and that becomes the stored one.
  bool useStored = false;
  bool store = false;
  int32_t press = 0;
  int32_t release = 0;
  if (c.lengthText) {
    const View timing = *c.lengthText;
    if (timing.empty()) {
      useStored = true;
    } else {
      // In "Y1:4-8" the press comes 4's ticks after the position and the release 8's ticks before
      // it; "Y1:-8" has no press delay.
      store = true;
      const size_t dash = timing.find(u'-');
      const View pressText = timing.substr(0, dash);
      if (!pressText.empty()) {
        press = scaledRamp(in_, pressText);
        if (press < 0) return lengthStatus(press);
      }
      if (dash != NONE) {
        const View releaseText = timing.substr(dash + 1);
        if (!releaseText.empty()) {
          release = scaledRamp(in_, releaseText);
          if (release < 0) return lengthStatus(release);
        }
      }
    }
  }
  const uint32_t p = position();
  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    Member& m = song_.members[channel];
    if (!m.selected) continue;
    const uint32_t delay = useStored ? m.pedalPressDelay : static_cast<uint32_t>(press);
    const uint32_t lead = useStored ? m.pedalReleaseLead : static_cast<uint32_t>(release);
    if (value > 0) {
      // A press first sends a release lead ticks earlier. This happens only when lead < p, so the
      // unsigned tick never wraps, and at tick 0 there is no release.
      if (lead < p) insertAt(p - lead, packMidi(0xB0 | channel, 64, 0), CHANNEL_MESSAGE);
      // With a delay, the label sits at p and the press follows later; without one, the press
      // itself carries the label.
      if (delay > 0) labelled(insertAt(p, static_cast<uint32_t>(channel), LETTER_CONTROL), value);
      SongEvent* pressEvent = insertAt(p + delay, packMidi(0xB0 | channel, 64, value), CHANNEL_MESSAGE);
      if (delay == 0) labelled(pressEvent, value);
    } else {
      labelled(insertAt(p, packMidi(0xB0 | channel, 64, 0), LETTER_CONTROL), 0);
    }
    m.controllerValues[64] = static_cast<uint8_t>(value);
    // Only written timing replaces the stored one; a bare colon reads it, and no colon leaves it
    // as it is.
    if (store) {
      m.pedalPressDelay = static_cast<uint32_t>(press);
      m.pedalReleaseLead = static_cast<uint32_t>(release);
    }
  }
  Finger& f = in_.finger();
  // Sets 2 for a press and 1 for a release.
  if (f.scoreFlags[6] && currentSelected()) f.pedalMark = value > 0 ? 2 : 1;
  return COMMAND_DONE;
}

int MemberCommands::generalController() {
  const View rest = text_.substr(1);
  const size_t equals = rest.find(u'=');
  if (equals == NONE) return COMMAND_SYNTAX;
  int32_t number = 0;
  // A number that cannot be read and one above 129 get the same range message.
  if (!wholeNumber(rest.substr(0, equals), number) || number > 129)
    return in_.report(u"コントロール番号は(X0～X129)です");
  const Command c = splitAtColon(rest.substr(equals + 1));
  // The pressure (128) and fine pitch (129) forms take no length.
  if (c.lengthText && number > 127)
    return in_.report(u"X" + decimal(number) + u"に遅延指定は使えません");
  const uint32_t p = position();

  // "X128=p" sends channel pressure p; "X128=p.k" sends key pressure p for note k.
  if (number == 128) {
    const size_t dot = c.value.find(u'.');
    int32_t pressure = 0;
    int32_t key = -1;
    if (!wholeNumber(c.value.substr(0, dot), pressure)) return COMMAND_SYNTAX;
    if (dot != NONE && !wholeNumber(c.value.substr(dot + 1), key)) return COMMAND_SYNTAX;
    if (key > 127) return in_.report(u"ノートナンバーの範囲は(0～127)です");
    if (pressure > 127) return in_.report(u"プレッシャー値の指定範囲は(0～127)です");
    for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
      if (!song_.members[channel].selected) continue;
      insertAt(p, key < 0 ? packMidi(0xD0 | channel, pressure) : packMidi(0xA0 | channel, key, pressure),
               X_CONTROL);
    }
    return COMMAND_DONE;
  }
  if (number == 129) {
    int32_t n = 0;
    if (!signedNumber(c.value, n)) return COMMAND_SYNTAX;
    // Offsets from the centre 8192: "X129=-8192" gives 0 and "X129=+8191" gives 16383, while +8192
    // would give 16384 and is refused.
    const int32_t fine = 8192 + n;
    if (fine < 0 || fine > 16383) return in_.report(u"微細ピッチの指定範囲は(-8192～+8191)です");
    for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
      Member& m = song_.members[channel];
      if (!m.selected) continue;
      insertAt(p, packMidi(0xE0 | channel, fine & 0x7F, fine >> 7), X_CONTROL);
      m.bendRange24 = 1;
    }
    return COMMAND_DONE;
  }

  int32_t value = 0;
  if (!wholeNumber(c.value, value)) return COMMAND_SYNTAX;
  if (value > 127) return in_.report(u"コントロール値は(0～127)です");
  const int32_t length = parseLengthText(c);
  if (length < 0 && length != NO_LENGTH) return lengthStatus(length);
  // A ramp needs a known start. 0xFF marks an unknown value, and all members are checked before
  // anything is inserted.
  if (length != NO_LENGTH) {
    for (const Member& m : song_.members)
      if (m.selected && m.controllerValues[number] == 0xFF) return in_.report(u"X指定の遅延開始時点の値が不定です");
  }
  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    Member& m = song_.members[channel];
    if (!m.selected) continue;
    if (length == NO_LENGTH)
      insertAt(p, packMidi(0xB0 | channel, number, value), X_CONTROL);
    else
      ramp(channel, m.controllerValues[number], value, length, 1, false, X_CONTROL, false, 0,
           [&](int32_t v) { return packMidi(0xB0 | channel, number, v); });
    m.controllerValues[number] = static_cast<uint8_t>(value);
    // Controller 10 also updates stereoValue, as stereo does.
    if (number == 10) m.stereoValue = static_cast<int8_t>(value - 64);
  }
  return COMMAND_DONE;
}

// Member letters, then either one '=' (no signs, key 7) or repeated '+' or '-': "+++" gives key 10
// and "---" gives key 4.
int MemberCommands::keySignature() {
  const View rest = text_.substr(1);
  const size_t signAt = rest.find_first_of(u"+-=");
  if (signAt == NONE) return COMMAND_SYNTAX;
  const View letters = rest.substr(0, signAt);
  const View signs = rest.substr(signAt);
  std::array<bool, MEMBER_COUNT> meant{};
  for (char16_t letter : letters) {
    const int channel = memberChannel(letter);
    if (channel < 0) return COMMAND_SYNTAX;
    meant[channel] = true;
  }
  int key = 7;
  if (signs[0] == u'=') {
    if (signs.size() != 1) return COMMAND_SYNTAX;
  } else {
    for (char16_t sign : signs)
      if (sign != signs[0]) return COMMAND_SYNTAX;
    // The count is capped at 100 before the range check below; eight signs give 15 and are
    // refused.
    const int count = static_cast<int>(std::min<size_t>(signs.size(), 100));
    key = signs[0] == u'+' ? 7 + count : 7 - count;
  }
  for (int channel = 0; channel < MEMBER_COUNT; ++channel)
    if (meant[channel] && song_.members[channel].isDrum) return in_.report(u"ドラムメンバーに調性記号は使えません");
  if (key < 0 || key > 14) return in_.report(u"調性記号は７つまでです");
  // No letters means all members; drums among them are then skipped instead of refused.
  if (letters.empty()) meant.fill(true);

  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    Member& m = song_.members[channel];
    if (!meant[channel] || m.isDrum) continue;
    m.keySignature = static_cast<uint8_t>(key);
    for (int index = 0; index < FINGERS_PER_MEMBER; ++index) {
      Finger& f = song_.finger(channel, index);
      // Fingers whose keySignature is not 127, or that lack either score flag, get no key
      // notation.
      if (f.keySignature != 127 || !f.scoreFlags[9] || !f.scoreFlags[SCORE_FLAG_NOTATION]) continue;
      const bool current = channel == song_.currentChannel && index == song_.currentFinger;
      // The current finger in the middle of a chord is skipped.
      if (current && in_.context().isChord()) continue;
      NotationContext where;
      // The current finger uses the live notation context. Other fingers are suppressed inside a
      // macro call unless they allow notation in macros.
      if (current)
        where = in_.notationContext();
      else
        where.suppressed = in_.macroCallDepth > 0 && !f.scoreFlags[SCORE_FLAG_IN_MACROS];
      song_.appendNotation(NOTATION_KEY, static_cast<uint8_t>(key), 0, f, where);
    }
  }
  return COMMAND_DONE;
}

// One wave-shaping parameter: its slot in the member and its GS parameter.
struct WaveParameter {
  // index is the slot in Member::waveParams; lsb is sent with controller 0x62.
  int index;
  uint8_t lsb;
};
constexpr std::array<WaveParameter, 3> ENVELOPE = {{{0, 0x63}, {1, 0x64}, {2, 0x66}}};
constexpr std::array<WaveParameter, 3> VIBRATO_SHAPE = {{{3, 0x08}, {4, 0x09}, {5, 0x0A}}};
constexpr std::array<WaveParameter, 2> FILTER = {{{6, 0x20}, {7, 0x21}}};

int MemberCommands::waveShaping() {
  // Tokens of these letters reach here only with a `=`, right after the letter.
  if (text_.size() < 2 || text_[1] != u'=') return COMMAND_SYNTAX;
  const Command c = splitAtColon(text_.substr(2));
  const WaveParameter* parameters = text_[0] == u'R'   ? ENVELOPE.data()
                                    : text_[0] == u'W' ? VIBRATO_SHAPE.data()
                                                       : FILTER.data();
  // Q has two parameters, R and W have three.
  const size_t slotCount = text_[0] == u'Q' ? 2 : 3;

  std::array<int32_t, 4> values{};
  size_t slots = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = c.value.find(u'.', start);
    const View slot = c.value.substr(start, dot == NONE ? NONE : dot - start);
    // values has one slot more than the longest form, so a fifth dot-separated slot is refused
    // here and a fourth one by the count check below.
    if (slots == values.size()) return COMMAND_SYNTAX;
    int32_t v = -1;
    // An empty slot stays -1 and leaves that parameter unchanged: "R=10..30" sets only the first
    // and third envelope parameters.
    if (!slot.empty() && !wholeNumber(slot, v)) return COMMAND_SYNTAX;
    values[slots++] = v;
    if (dot == NONE) break;
    start = dot + 1;
  }
  if (slots != slotCount) return COMMAND_SYNTAX;
  for (size_t s = 0; s < slots; ++s)
    if (values[s] > 127) return in_.report(u"波形加工パラメータの指定範囲は(0～127)です");
  const int32_t length = parseLengthText(c);
  if (length < 0 && length != NO_LENGTH) return lengthStatus(length);

  const uint32_t p = position();
  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    Member& m = song_.members[channel];
    if (!m.selected) continue;
    for (size_t s = 0; s < slots; ++s) {
      if (values[s] < 0) continue;
      const WaveParameter& parameter = parameters[s];
      // The timeline expands this into controllers 99, 98 and 6.
      auto message = [&](int32_t v) {
        // The parameter's value goes into the top byte of the packed message.
        return packMidi(0xB0 | channel, 0x62, parameter.lsb) | static_cast<uint32_t>(v) << 24;
      };
      if (length == NO_LENGTH)
        insertAt(p, message(values[s]), CHANNEL_MESSAGE);
      else
        ramp(channel, m.waveParams[parameter.index], values[s], length, 2, true, CHANNEL_MESSAGE, false, 0,
             message);
      m.waveParams[parameter.index] = static_cast<uint8_t>(values[s]);
    }
  }
  return COMMAND_DONE;
}

}  // namespace

// Multiplies in 64 bits and rounds half away from zero: (1, 1, 2) gives 1 and (-1, 1, 2) gives -1.
int32_t mulDivRounded(int32_t value, int32_t numerator, int32_t denominator) {
  const int64_t product = static_cast<int64_t>(value) * numerator;
  const int64_t half = denominator / 2;
  return static_cast<int32_t>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

// One point per step, each at the middle of its share of the length. From 0 to 4 over 8 ticks with
// step 1, the points are 1, 2, 3 and 4 at start+1, +3, +5 and +7.
std::vector<RampPoint> rampPoints(int32_t from, int32_t to, uint32_t start, uint32_t length, int32_t step,
                                  bool capAtEnd) {
  std::vector<RampPoint> points;
  // Returns no points when nothing changes or when step is not positive.
  if (from == to || step <= 0) return points;
  const int64_t distance = std::abs(static_cast<int64_t>(to) - from);
  const int32_t direction = to > from ? 1 : -1;
  // Rounds up, so from 0 to 5 with step 2 gives three points, 2, 4 and 5; the last is always
  // exactly to.
  const int64_t count = (distance + step - 1) / step;
  for (int64_t k = 1; k <= count; ++k) {
    int32_t value = k == count ? to : static_cast<int32_t>(from + direction * k * step);
    // (k - 0.5) * length * step / distance, rounded half up, in integers.
    uint64_t offset = (static_cast<uint64_t>(2 * k - 1) * length * static_cast<uint64_t>(step) +
                       static_cast<uint64_t>(distance)) /
                      static_cast<uint64_t>(2 * distance);
    bool last = k == count;
    // With the cap, a point that would land at or beyond the end is moved to the end with the
    // target value and ends the ramp. From 0 to 8 with step 32 over 10 ticks, the offset 20
    // becomes 10.
    if (capAtEnd && offset >= length) {
      offset = length;
      value = to;
      last = true;
    }
    const uint32_t tick = static_cast<uint32_t>(start + offset);
    // Points landing on the same tick merge, keeping the later value: 0 to 4 over 1 tick gives
    // (start, 2) and (start+1, 4).
    if (!points.empty() && points.back().tick == tick)
      points.back().value = value;
    else
      points.push_back({tick, value});
    if (last) break;
  }
  return points;
}

int memberCommand(Interpreter& interpreter, ScoreToken& token) {
  // Refused before construction because run reads the first character.
  if (token.length() == 0) return COMMAND_SYNTAX;
  return MemberCommands(interpreter, token).run();
}

}  // namespace zelvo
