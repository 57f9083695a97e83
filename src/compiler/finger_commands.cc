// The finger-parameter commands: octave, clef, note names, key and
// transposition, dynamics, accent and grooves. Each acts on the current
// finger, or in all-members mode on every finger of the selected members.
#include <algorithm>
#include <string>
#include <vector>

#include "compiler/interpreter.h"

namespace zelvo {

namespace {

// An unsigned decimal of one to six digits filling the whole text.
bool wholeNumber(std::u16string_view text, int32_t& value) {
  // readDecimal moves at past the digits it takes and gives a negative value when it cannot read
  // any, so signs, empty text, trailing characters and the seven digits of "o0000001" all fail
  // here.
  size_t at = 0;
  value = readDecimal(text, at);
  return value >= 0 && at == text.size();
}

// A merged dynamics label never grows beyond this many UTF-16 units. For example, a 124-unit label
// followed by "v100" would reach 128, so that command's text is not added.
constexpr size_t DYNAMICS_LABEL_LIMIT = 127;

}  // namespace

// In single mode the action sees only the current finger. In all-members mode it sees every finger
// index of each member whose fingSelection entry is nonzero, drum members included. The actions
// themselves skip drums where needed, and the current finger is visited only if its member is
// selected.
template <typename Action>
void Interpreter::forEachFinger(bool allMembers, Action action) {
  if (!allMembers) {
    action(song.currentChannel, song.currentFinger);
    return;
  }
  for (int channel = 0; channel < MEMBER_COUNT; ++channel)
    if (fingSelection[channel])
      for (int index = 0; index < FINGERS_PER_MEMBER; ++index) action(channel, index);
}

// Puts a DYNAMICS_MARK at the finger's position, or folds the command into the finger's pending
// mark when both are velocity texts at the same tick. Returns whichever event now carries it. For
// the current finger inside a chord the position is the chord's start tick; for any other finger
// it is that finger's positionTick.
SongEvent* Interpreter::dynamicsEvent(int channel, int fingerIndex, std::u16string_view text) {
  Finger& f = song.finger(channel, fingerIndex);
  const bool current = channel == song.currentChannel && fingerIndex == song.currentFinger;
  const uint32_t position = current ? currentPosition() : f.positionTick;
  // This is read from f.velocity, so callers set the new velocity before calling. The mark then
  // carries the value the command produced.
  const uint32_t midi = packMidi(channel, 0, f.velocity);
  SongEvent* pending = f.pendingDynamics;
  // Merging needs both texts to start with 'v'. An accent mark ("w…") therefore always gets an
  // event of its own, even at the same tick.
  if (pending && pending->time == position && pending->text && pending->text[0] == u'v' && !text.empty() &&
      text[0] == u'v') {
    // Several dynamics at one place show as one label. It stops growing at
    // the display-text limit: each longer copy would stay in the song, and a
    // repeated run of them would cost memory by the square of its count.
    const std::u16string_view label(pending->text);
    if (label.size() + text.size() <= DYNAMICS_LABEL_LIMIT)
      pending->text = song.songText(std::u16string(label) + std::u16string(text));
    // The velocity is updated even when the label is full, so the last command at a place still
    // sets the value.
    pending->midi = midi;
    return pending;
  }
  // The new mark follows f.lastEvent and becomes both the finger's last event and its pending
  // dynamics, which the next command at this tick can merge into.
  SongEvent* e = song.insertEvent(f.lastEvent, position, midi);
  e->kind = DYNAMICS_MARK;
  e->text = song.songText(text);
  e->finger = static_cast<uint8_t>(fingerIndex);
  e->line = song.currentLine;
  f.lastEvent = e;
  f.pendingDynamics = e;
  return e;
}

// Dispatches on the first character. The result is COMMAND_SYNTAX for empty or malformed text,
// report()'s status for out-of-range values, or COMMAND_DONE. Each case checks its whole argument
// before touching any finger, so a refused command changes nothing.
int Interpreter::fingerCommand(bool allMembers, std::u16string_view text) {
  if (text.empty()) return COMMAND_SYNTAX;
  const std::u16string_view rest = text.substr(1);
  int32_t n = 0;
  switch (text[0]) {
    case u'o': {
      // "o-" is the only way to get octave -1. Otherwise wholeNumber allows only unsigned values,
      // giving 0 to 9.
      if (rest == u"-") {
        n = -1;
      } else {
        if (!wholeNumber(rest, n)) return COMMAND_SYNTAX;
        if (n > 9) return report(u"オクターブ指定は(o9)までです");
      }
      forEachFinger(allMembers, [&](int channel, int index) {
        song.finger(channel, index).octave = static_cast<int8_t>(n);
      });
      return COMMAND_DONE;
    }
    case u'?': {
      if (!wholeNumber(rest, n)) return COMMAND_SYNTAX;
      if (n > 6) return report(u"音部記号の指定範囲は(0～6)です");
      forEachFinger(allMembers, [&](int channel, int index) {
        // Drum members keep their clef. Their fingers are passed over before any field changes.
        if (song.members[channel].isDrum) return;
        Finger& f = song.finger(channel, index);
        f.clef = static_cast<uint8_t>(n);
        const bool current = channel == song.currentChannel && index == song.currentFinger;
        // A clef is notated only when score flag 10 and the notation flag are both set, and never
        // for the current finger while it is inside a chord.
        if (!f.scoreFlags[10] || !f.scoreFlags[SCORE_FLAG_NOTATION] || (current && context().isChord())) return;
        NotationContext where;
        // Only the current finger uses the full nesting context. Other fingers get a default
        // context, which is suppressed only during a macro call when that finger does not notate
        // inside macros.
        if (current)
          where = notationContext();
        else
          where.suppressed = macroCallDepth > 0 && !f.scoreFlags[SCORE_FLAG_IN_MACROS];
        song.appendNotation(NOTATION_CLEF, static_cast<uint8_t>(n), 0, f, where);
      });
      return COMMAND_DONE;
    }
    case u'x': {
      if (!wholeNumber(rest, n)) return COMMAND_SYNTAX;
      if (n > 2) return report(u"音名タイプが不正です");
      forEachFinger(allMembers, [&](int channel, int index) {
        song.finger(channel, index).noteNames = static_cast<uint8_t>(n);
      });
      return COMMAND_DONE;
    }
    case u'y':
      return keyCommand(allMembers, rest);
    case u'v':
      return velocityCommand(allMembers, text);
    case u'w':
      return accentCommand(allMembers, text);
    case u'p':
    case u'q':
      return grooveCommand(allMembers, text);
    default:
      return COMMAND_SYNTAX;
  }
}

// The text after 'y' is split at the first '/'. An empty key part leaves KEY_OF_MEMBER, "=" gives
// 7, and a run of n identical signs gives 7+n for '+' or 7-n for '-', so keys span 0 to 14. For
// example, "y+/-3" gives key 8 and transpose -3. Every y command sets both fields, so a command
// with no '/' resets transpose to TRANSPOSE_OF_MEMBER.
int Interpreter::keyCommand(bool allMembers, std::u16string_view rest) {
  const size_t slash = rest.find(u'/');
  const std::u16string_view keyPart = rest.substr(0, slash);
  int key = KEY_OF_MEMBER;
  if (keyPart == u"=") {
    key = 7;
  } else if (!keyPart.empty()) {
    const char16_t sign = keyPart[0];
    if (sign != u'+' && sign != u'-') return COMMAND_SYNTAX;
    // Mixed signs such as "+-" are refused as syntax.
    if (keyPart.find_first_not_of(sign) != std::u16string_view::npos) return COMMAND_SYNTAX;
    const int64_t count = static_cast<int64_t>(keyPart.size());
    if (count > 7) return report(u"調性指定部の記号は７つまでです");
    key = 7 + static_cast<int>(sign == u'+' ? count : -count);
  }
  int transpose = TRANSPOSE_OF_MEMBER;
  if (slash != std::u16string_view::npos) {
    const std::u16string_view part = rest.substr(slash + 1);
    if (part == u"0") {
      transpose = 0;
    } else if (!part.empty()) {
      int32_t n = 0;
      // Apart from a bare "0", the transpose needs a sign and one to six digits, so "y/5" is a
      // syntax error. "+0" is also accepted and gives 0.
      if ((part[0] != u'+' && part[0] != u'-') || !wholeNumber(part.substr(1), n)) return COMMAND_SYNTAX;
      if (n > 96) return report(u"移調指定部の範囲は(-96～+96)です");
      transpose = part[0] == u'+' ? n : -n;
    }
  }
  forEachFinger(allMembers, [&](int channel, int index) {
    // Drum members take neither key nor transpose.
    if (song.members[channel].isDrum) return;
    Finger& f = song.finger(channel, index);
    f.transpose = static_cast<int8_t>(transpose);
    f.keySignature = static_cast<uint8_t>(key);
    if (!f.scoreFlags[9] || !f.scoreFlags[SCORE_FLAG_NOTATION]) return;
    const bool current = channel == song.currentChannel && index == song.currentFinger;
    NotationContext where;
    if (current)
      where = notationContext();
    else
      where.suppressed = macroCallDepth > 0 && !f.scoreFlags[SCORE_FLAG_IN_MACROS];
    // When the key is left to the member, the notation shows the member's own key signature.
    const int shown = key == KEY_OF_MEMBER ? song.members[channel].keySignature : key;
    song.appendNotation(NOTATION_KEY, static_cast<uint8_t>(shown), 0, f, where);
  });
  return COMMAND_DONE;
}

// Forms are "vN" (0–127), "v+N"/"v-N" relative to the old value, each optionally followed by
// ":length" for a ramp. The full text, 'v' included, becomes the mark label.
int Interpreter::velocityCommand(bool allMembers, std::u16string_view text) {
  const std::u16string_view rest = text.substr(1);
  const size_t colon = rest.find(u':');
  const std::u16string_view valuePart = rest.substr(0, colon);
  int sign = 0;
  int32_t n = 0;
  if (!valuePart.empty() && (valuePart[0] == u'+' || valuePart[0] == u'-')) {
    sign = valuePart[0] == u'+' ? 1 : -1;
    // The relative amount has no range check of its own. The clamp below holds the result to
    // 0..127, so 30 with "v-200" gives 0.
    if (!wholeNumber(valuePart.substr(1), n)) return COMMAND_SYNTAX;
  } else {
    if (!wholeNumber(valuePart, n)) return COMMAND_SYNTAX;
    if (n > 127) return report(u"強弱の指定範囲は(0～127)です");
  }
  int32_t ramp = 0;
  if (colon != std::u16string_view::npos) {
    ramp = parseLength(song, reporter, finger().defaultLength, LENGTH_REQUIRED, rest.substr(colon + 1));
    // A negative parse result is a status: "v50:" becomes a syntax error and "v50:3" a length
    // error.
    if (ramp < 0) return lengthStatus(ramp);
    ramp = scaledLength(false, ramp);
  }

  // Every finger changes from the velocity it had before the command.
  std::vector<std::pair<int, int>> targets;
  forEachFinger(allMembers, [&](int channel, int index) { targets.emplace_back(channel, index); });
  std::vector<int> before;
  before.reserve(targets.size());
  for (auto [channel, index] : targets) before.push_back(song.finger(channel, index).velocity);

  for (size_t i = 0; i < targets.size(); ++i) {
    const auto [channel, index] = targets[i];
    Finger& f = song.finger(channel, index);
    const int oldValue = before[i];
    // For example, an old value of 80 with "v+5" gives 85. An absolute value simply replaces the
    // old one.
    const int newValue = sign == 0 ? n : std::clamp(oldValue + sign * n, 0, 127);
    const bool current = channel == song.currentChannel && index == song.currentFinger;
    if (colon == std::u16string_view::npos) {
      // Without a ramp, the score mark is recorded from the old value to the new one before the
      // velocity changes.
      if (f.scoreFlags[4]) markDynamics(0, oldValue, newValue, channel, index);
      f.velocity = static_cast<uint8_t>(newValue);
      f.slopeEndTick = 0;
      dynamicsEvent(channel, index, text);
      continue;
    }
    f.velocity = static_cast<uint8_t>(newValue);
    f.slopeEndTick = 0;
    dynamicsEvent(channel, index, text);
    // A ramp whose length comes out as zero ends here, with no slope and no score mark.
    if (ramp <= 0) continue;
    const uint32_t from = current ? currentPosition() : f.positionTick;
    // The slope runs from the finger's position to position + ramp. With "c v40:2" the ramp starts
    // at 960, lasts 1920 ticks and ends at 2880, and the slope is (old - 40) / 1920.
    f.slopeEndTick = from + static_cast<uint32_t>(ramp);
    if (f.scoreFlags[4]) markDynamics(ramp, oldValue, newValue, channel, index);
    f.velocitySlope = static_cast<double>(oldValue - newValue) / ramp;
    // A second, text-less mark at the ramp's end carries the target velocity and becomes the
    // finger's last event.
    SongEvent* end = song.insertEvent(f.lastEvent, f.slopeEndTick, packMidi(channel, 0, newValue));
    end->kind = DYNAMICS_MARK;
    end->finger = static_cast<uint8_t>(index);
    end->line = song.currentLine;
    f.lastEvent = end;
  }
  return COMMAND_DONE;
}

// Accepts "w", "w0" or a signed "w±N" up to 127. An unsigned nonzero value such as "w5" is a
// syntax error.
int Interpreter::accentCommand(bool allMembers, std::u16string_view text) {
  const std::u16string_view rest = text.substr(1);
  bool hasValue = false;
  int32_t value = 0;
  if (rest == u"0") {
    hasValue = true;
  } else if (!rest.empty()) {
    int32_t n = 0;
    if ((rest[0] != u'+' && rest[0] != u'-') || !wholeNumber(rest.substr(1), n)) return COMMAND_SYNTAX;
    if (n > 127) return report(u"アクセントの指定範囲は(-127～+127)です");
    hasValue = true;
    value = rest[0] == u'+' ? n : -n;
  }
  if (allMembers) {
    if (!hasValue) return report(u"*FINGコマンド内のアクセントは値の省略ができません");
    // All-members mode sets the value on every target finger and leaves the context's accentState
    // alone.
    forEachFinger(true, [&](int channel, int index) {
      song.finger(channel, index).accent = static_cast<int8_t>(value);
      dynamicsEvent(channel, index, text);
    });
    return COMMAND_DONE;
  }
  // Only ACCENT_NONE is raised to ACCENT_NEXT, and any other state is kept. A bare "w" arms the
  // accent with the finger's previous value.
  if (context().accentState == ACCENT_NONE) context().accentState = ACCENT_NEXT;
  if (hasValue) finger().accent = static_cast<int8_t>(value);
  dynamicsEvent(song.currentChannel, song.currentFinger, text);
  return COMMAND_DONE;
}

// 'p' sets slot 0 and 'q' sets slot 1. A signed value is a percentage within ±100. '^' or '~'
// before a length gives plus or minus that many ticks, so "q^8" gives 480 in the tests. A bare
// length is taken as is.
int Interpreter::grooveCommand(bool allMembers, std::u16string_view text) {
  const bool start = text[0] == u'p';
  const std::u16string_view rest = text.substr(1);
  int32_t value = 0;
  if (!rest.empty() && (rest[0] == u'+' || rest[0] == u'-')) {
    int32_t n = 0;
    if (!wholeNumber(rest.substr(1), n)) return COMMAND_SYNTAX;
    if (n > 100) return report(u"グルーヴ値の指定範囲は(-100～+100)です");
    value = rest[0] == u'+' ? n : -n;
  } else if (!rest.empty() && (rest[0] == u'^' || rest[0] == u'~')) {
    const int32_t length =
        parseLength(song, reporter, finger().defaultLength, LENGTH_REQUIRED, rest.substr(1));
    if (length < 0) return lengthStatus(length);
    value = rest[0] == u'^' ? length : -length;
  } else {
    // An empty rest fails here, which makes a bare "q" a syntax error.
    const int32_t length = parseLength(song, reporter, finger().defaultLength, LENGTH_REQUIRED, rest);
    if (length < 0) return lengthStatus(length);
    // A fixed length makes sense for where a note ends, not where it starts.
    if (start && length != 0) return report(u"出音グルーヴ値に固定音長は使えません");
    value = length;
  }
  const int slot = start ? 0 : 1;
  // Each target finger stores the value and gets a START_GROOVE or END_GROOVE event at its
  // position, the chord start for the current finger in a chord. The event carries only the
  // channel in its MIDI field and keeps the command text, which is also kept in grooveText.
  forEachFinger(allMembers, [&](int channel, int index) {
    Finger& f = song.finger(channel, index);
    const bool current = channel == song.currentChannel && index == song.currentFinger;
    f.grooveValue[slot] = value;
    SongEvent* e =
        song.insertEvent(f.lastEvent, current ? currentPosition() : f.positionTick, packMidi(channel));
    e->kind = start ? START_GROOVE : END_GROOVE;
    e->text = song.songText(text);
    e->finger = static_cast<uint8_t>(index);
    e->line = song.currentLine;
    f.grooveText[slot] = e->text;
    f.lastEvent = e;
  });
  return COMMAND_DONE;
}

void Interpreter::recordChordSymbol(uint8_t kind, int32_t length, std::u16string_view text) {
  Finger& f = finger();
  // Nothing is recorded during a macro call unless the finger notates in macros, when score flag
  // 11 is off, for lengths under 960, or where the finger's velocity is zero or less.
  if (macroCallDepth > 0 && !f.scoreFlags[SCORE_FLAG_IN_MACROS]) return;
  if (!f.scoreFlags[11] || length < 960 || velocityAt(f, currentPosition()) <= 0) return;
  static constexpr std::u16string_view ROOTS = u"CDEFGAB";
  // Maps C..B to 0..6 and a following '#' or 'b' to +1 or -1. When no root letter is found, note
  // stays 255.
  auto readNote = [&](size_t at, uint8_t& note, int8_t& accidental) {
    note = 255;
    accidental = 0;
    if (at >= text.size()) return false;
    const size_t index = ROOTS.find(text[at]);
    if (index == std::u16string_view::npos) return false;
    note = static_cast<uint8_t>(index);
    if (at + 1 < text.size()) accidental = text[at + 1] == u'#' ? 1 : text[at + 1] == u'b' ? -1 : 0;
    return true;
  };
  ChordSymbol* symbol = song.songArena().make<ChordSymbol>();
  symbol->chordKind = kind;
  // Lengths are capped at 3840, so 7680 is recorded as 3840.
  symbol->length = std::min(length, 3840);
  // The offset is measured from the end of the previous symbol. chordSymbolTime adds up each
  // offset and length, so a symbol at the same place as the last one gets a negative offset, as
  // with 1920 - 3840 in the tests.
  symbol->offset = f.notationOffset + f.notationTime + f.pendingRest - f.chordSymbolTime;
  f.chordSymbolTime += symbol->offset + symbol->length;
  // A bass value of 255 means no bass. The bass is read only after a parsed root, and only when
  // the first '\'' or '/' after it is '/'. "F#m7/C#'" gets bass C#, while "Bb'" gets none.
  symbol->bass = 255;
  if (readNote(0, symbol->root, symbol->rootAccidental)) {
    const size_t mark = text.find_first_of(u"'/", 1);
    if (mark != std::u16string_view::npos && text[mark] == u'/')
      readNote(mark + 1, symbol->bass, symbol->bassAccidental);
  }
  // Symbols are appended at the tail, so the finger's list keeps the order of the calls.
  if (f.chordSymbolTail)
    f.chordSymbolTail->next = symbol;
  else
    f.chordSymbolHead = symbol;
  f.chordSymbolTail = symbol;
}

}  // namespace zelvo
