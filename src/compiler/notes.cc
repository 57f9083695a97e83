// Notes, rests, chords and tuplets: the time side of the interpreter.
#include <algorithm>
#include <cmath>

#include "compiler/interpreter.h"

namespace zelvo {

namespace {

// compileNote refuses a note whose end tick reaches this bound and reports an error.
constexpr int64_t POSITION_LIMIT = 0x7FFFFFFE;


// std::llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t roundHalfAway(double value) { return std::llround(value); }

// The notation cap of the outermost chord with shorter notes.
int32_t capFor(int32_t length) {
  // Lengths of zero or below get a cap of 0, lengths of 3840 or more are capped at 3840, and the
  // rest go through notationGranule.
  if (length <= 0) return 0;
  if (length >= 3840) return 3840;
  return notationGranule(length);
}

// n & (n - 1) clears the lowest set bit, so 8 & 7 is 0 (true) while 6 & 5 is 4 (false); n > 0
// rules out 0 and negatives.
bool isPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// A length is written when something other than a gate or roll follows the
// letter or bracket.
bool hasWrittenLength(std::u16string_view lengthText) {
  // "8" counts as written, while "", "/..." and ":..." do not.
  return !lengthText.empty() && lengthText[0] != u'/' && lengthText[0] != u':';
}

// Skips any run of '*' and returns the index of a '{' right after it: "**{" gives 2, "*x" gives
// npos.
size_t braceAt(std::u16string_view text) {
  size_t at = 0;
  while (at < text.size() && text[at] == u'*') ++at;
  if (at < text.size() && text[at] == u'{') return at;
  return std::u16string_view::npos;
}

// The body a group-like token walks and how often, for the scans that look
// ahead into a bracket. Returns false for tokens that are no group.
struct GroupWalk {
  ScoreToken* opening = nullptr;  // body runs from opening->next to opening->partner
  int32_t count = 0;
  ScoreToken* resume = nullptr;  // where the scan goes on afterwards
};

// There are two shapes. If '{' follows '$', or "{}" follows the '*' run, the token holds the
// repeat count and its partner opens the body, and the scan goes on after the token. Otherwise the
// token opens the body, its partner holds the count, and the scan resumes after the partner. text
// must not be empty.
bool groupWalk(ScoreToken* t, GroupWalk& walk) {
  const std::u16string_view text = t->view();
  walk.resume = t->next;
  if (text[0] == u'$') {
    if (text.size() > 1 && text[1] == u'{') {
      walk.opening = t->partner;
      walk.count = t->repeatCount;
    } else {
      if (!t->partner) return false;
      walk.opening = t;
      walk.count = t->partner->repeatCount;
      walk.resume = t->partner->next;
    }
  } else if (text[0] == u'{' || text[0] == u'*') {
    size_t brace = braceAt(text);
    if (brace == std::u16string_view::npos) return false;
    if (brace + 1 < text.size() && text[brace + 1] == u'}') {
      walk.opening = t->partner;
      walk.count = t->repeatCount;
    } else {
      if (!t->partner) return false;
      walk.opening = t;
      walk.count = t->partner->repeatCount;
      walk.resume = t->partner->next;
    }
  } else {
    return false;
  }
  // A walk whose opening or closing partner is missing is rejected, so callers never follow a null
  // body.
  return walk.opening && walk.opening->partner;
}

// The text after a chord name's closing quote.
std::u16string_view chordNameLength(std::u16string_view text) {
  // The search starts at 1 to skip the opening quote: "'C'4" gives "4", and a name with no second
  // quote gives an empty view.
  size_t second = text.find(u'\'', 1);
  return second == std::u16string_view::npos ? std::u16string_view() : text.substr(second + 1);
}

}  // namespace

void Interpreter::pushContext(const ScoreToken* token) {
  const Finger& f = finger();
  // Built in its place rather than copied in: what it takes from the outer
  // context is read first, as growing the stack may move that.
  NestContext& outer = contexts.back();
  uint8_t accentState = outer.accentState;
  // An accent pending for the next element is moved inside: the outer context drops it and every
  // note in the bracket gets it.
  if (accentState == ACCENT_NEXT) {
    outer.accentState = ACCENT_NONE;
    accentState = ACCENT_ALL;
  }
  const double scale = outer.scale;
  const double notationScale = outer.notationScale;
  const int32_t scaledDone = outer.scaledDone;
  const int32_t unscaledSum = outer.unscaledSum;
  const int32_t fixedNotationLength = outer.fixedNotationLength;
  const int32_t arpeggioStep = outer.arpeggioStep;
  NestContext& inner = contexts.emplace_back();
  inner.token = token;
  inner.savedLastEvent = f.lastEvent;
  inner.scale = scale;
  inner.notationScale = notationScale;
  inner.scaledDone = scaledDone;
  inner.unscaledSum = unscaledSum;
  inner.fixedNotationLength = fixedNotationLength;
  inner.arpeggioStep = arpeggioStep;
  // Chord notes rewind to this tick, and the chord or tuplet ends relative to it.
  inner.startTick = f.positionTick;
  // The default length and gate are restored from these fields when the bracket closes, so changes
  // inside don't leak out.
  inner.savedLength = f.defaultLength;
  inner.savedGateValue = f.gateValue;
  inner.savedGateMode = f.gateMode;
  // Tuplet is the default state; chord() overrides it after the push.
  inner.state = CONTEXT_TUPLET;
  inner.accentState = accentState;
}

// Brackets nested in a chord park the chain they interrupt; every parked
// chain comes back at the chord's `]`, so a tie after the chord reaches all
// of its notes.
void Interpreter::saveNoteOffs(NestContext& chordContext, SongEvent* chain) {
  // The new chain is put in front of the parked list: walk to its last note-off and link the old
  // list there. A null chain changes nothing.
  if (!chain) return;
  SongEvent* last = chain;
  while (last->chordNext) last = last->chordNext;
  last->chordNext = chordContext.savedNoteOffs;
  chordContext.savedNoteOffs = chain;
}

void Interpreter::advanceUnwritten(Finger& f, int32_t length) {
  f.unwrittenTime += length;
  f.unwrittenTime2 += length;
}

// Before slopeEndTick the slope is applied to the ticks left: velocity 80, slope -0.5, end 1000
// and tick 900 give 80 + round(-50) = 30. From the end tick on the plain velocity is used.
int Interpreter::velocityAt(const Finger& f, int64_t tick) const {
  int v = f.velocity;
  if (tick < static_cast<int64_t>(f.slopeEndTick))
    v += static_cast<int>(roundHalfAway(f.velocitySlope * (static_cast<double>(f.slopeEndTick) - tick)));
  return v;
}

// The roll suffix after `:` of a chord: `:` up, `:-` down, with an optional
// step length between the notes.
int Interpreter::parseRoll(std::u16string_view roll, uint8_t& mode, int32_t& step) {
  mode = ARPEGGIO_UP;
  if (!roll.empty() && roll.back() == u'-') {
    mode = ARPEGGIO_DOWN;
    roll.remove_suffix(1);
  }
  if (roll.find(u'-') != std::u16string_view::npos) return COMMAND_SYNTAX;
  if (!roll.empty()) {
    step = parseLength(song, reporter, finger().defaultLength, LENGTH_REQUIRED, roll);
    if (step < 0) return lengthStatus(step);
  }
  return COMMAND_DONE;
}

// Rounding the running total instead of each piece makes the pieces add up exactly. With scale 1/3
// and three lengths of 100 the totals round to 33, 67 and 100, so the pieces are 33, 34 and 33.
int32_t Interpreter::scaledInTuplet(NestContext& c, bool advance, int32_t length) {
  if (advance && !c.isChord()) {
    c.unscaledSum += length;
    const int32_t v = static_cast<int32_t>(std::floor(c.unscaledSum * c.scale + 0.5));
    const int32_t result = v - c.scaledDone;
    c.scaledDone = v;
    return result;
  }
  // Inside a chord, or when not advancing, this only previews the next piece and leaves the sums
  // untouched.
  return static_cast<int32_t>(std::floor((static_cast<double>(c.unscaledSum) + length) * c.scale + 0.5)) -
         c.scaledDone;
}

// Decodes a note or rest the long way and leaves its length and gate on the
// finger, as a remembered decoding would.
int Interpreter::decodeNote(const ScoreToken& token, Finger& f, NoteDecode& out) {
  const std::u16string_view text = token.view();
  out.note = -1;
  out.accidental = 0;
  out.staff = StaffPosition{0, 0};
  size_t at = 1;
  // A token starting with '_' has no pitch: note stays -1, which compileNote treats as a rest, and
  // the length is read from position 1.
  if (text[0] != u'_') {
    NotePitch pitch = notePitch(song, reporter, song.currentChannel, f, text);
    if (pitch.note == PITCH_NOT_A_LETTER) return COMMAND_SYNTAX;
    if (pitch.note == PITCH_REPORTED) return COMMAND_REPORTED;
    out.note = static_cast<int16_t>(pitch.note);
    out.accidental = pitch.accidental;
    out.staff = staffStepOf(pitch.note, pitch.accidental);
    at = pitch.lengthAt;
  }
  const std::u16string_view lengthText = text.substr(at);
  const int32_t length = parseLength(song, reporter, f.defaultLength, LENGTH_NOTE, lengthText);
  if (length < 0) return lengthStatus(length);
  out.length = length;
  // The default length is updated before the gate is parsed, so a failing gate still leaves the
  // new length.
  f.defaultLength = length;
  if (int32_t gate = parseGate(song, reporter, f, lengthText); gate < 0) return lengthStatus(gate);
  // A note without anything after its length keeps the gate before it.
  out.gate = lengthText.empty() ? NOTE_GATE_KEEP : NOTE_GATE_SET;
  out.gateMode = f.gateMode;
  out.gateValue = f.gateValue;
  return COMMAND_DONE;
}

// Decodings are cached per token in a set-associative table. The key packs the default length (low
// 32 bits), note names, clef, key and transpose into one word, and octave and drum flag into
// another. Any change to these forces a new decode.
int Interpreter::noteToken(const ScoreToken& token) {
  Finger& f = finger();
  const int channel = song.currentChannel;
  const NoteKey key{
      token.text,
      static_cast<uint64_t>(static_cast<uint32_t>(f.defaultLength)) | static_cast<uint64_t>(f.noteNames) << 32 |
          static_cast<uint64_t>(f.clef) << 40 |
          static_cast<uint64_t>(static_cast<uint8_t>(effectiveKey(song, channel, f))) << 48 |
          static_cast<uint64_t>(static_cast<uint8_t>(effectiveTranspose(song, channel, f))) << 56,
      static_cast<uint32_t>(static_cast<uint8_t>(f.octave)) |
          static_cast<uint32_t>(song.members[channel].isDrum ? 1 : 0) << 8};
  const size_t set = noteDecodeSet(token.text);
  NoteDecode* ways = &noteDecodes[set * NOTE_WAYS];
  const NoteDecode* d = nullptr;
  for (size_t way = 0; way < NOTE_WAYS; ++way) {
    if (ways[way].key == key) {
      d = &ways[way];
      break;
    }
  }
  // A cache hit must repeat the side effects of decodeNote: the new default length, and the gate
  // when the note sets one.
  if (d) {
    f.defaultLength = d->length;
    if (d->gate == NOTE_GATE_SET) {
      f.gateMode = d->gateMode;
      f.gateValue = d->gateValue;
    }
  } else {
    NoteDecode fresh;
    if (int result = decodeNote(token, f, fresh)) return result;
    fresh.key = key;
    // On a miss the slots of a set are replaced in turn, wrapping after NOTE_WAYS.
    NoteDecode& slot = ways[noteDecodeNext[set]];
    noteDecodeNext[set] = static_cast<uint8_t>((noteDecodeNext[set] + 1) % NOTE_WAYS);
    slot = fresh;
    d = &slot;
  }
  const int note = d->note;
  const int32_t length = d->length;
  const StaffPosition staff = d->staff;
  // Only pitched notes update lastAccidental; compileNote uses it to show a transposed pitch.
  if (note >= 0) lastAccidental = d->accidental;

  // A zero length places nothing but still uses up a pending accent.
  if (length == 0) {
    if (context().accentState == ACCENT_NEXT) context().accentState = ACCENT_NONE;
    return COMMAND_DONE;
  }
  const int32_t scaled = scaledLength(true, length);
  const NestContext& c = context();
  // Every note of a chord starts at the chord's start tick and is linked after the same saved
  // event.
  if (c.isChord()) {
    f.positionTick = c.startTick;
    f.lastEvent = c.savedLastEvent;
  }
  if (int result = compileNote(note, scaled, staff)) return result;
  if (context().accentState == ACCENT_NEXT) context().accentState = ACCENT_NONE;
  f.inChord = 0;
  return COMMAND_DONE;
}

int Interpreter::compileNote(int note, int32_t length, StaffPosition staff) {
  const int channel = song.currentChannel;
  const uint8_t fingerIndex = static_cast<uint8_t>(song.currentFinger);
  Finger& f = finger();
  Member& member = song.members[channel];
  NestContext& c = context();

  song.songState = SONG_READY;
  f.hasNotes = 1;
  if (note >= 0) member.hasNotes = 1;

  int64_t start = f.positionTick;
  const int64_t end = start + length;
  if (end >= POSITION_LIMIT) return report(u"演奏可能な総音長を越えました");
  if (c.arpeggioMode != ARPEGGIO_NONE) {
    // The n-th rolled note starts n × step later, but never after its end: with step 30 the third
    // note (index 2) starts 60 ticks late. Down rolls count the index down from the last note.
    const int64_t offset = std::max<int64_t>(0, static_cast<int64_t>(c.arpeggioIndex) * c.arpeggioStep);
    start = std::min(start + offset, end);
    c.arpeggioIndex += c.arpeggioMode == ARPEGGIO_UP ? 1 : -1;
  }
  // The notated length never exceeds a cap set by an enclosing short chord.
  const int32_t notationLength = std::min(f.defaultLength, notationCap);

  if (note < 0) {
    // A placeholder keeps the finger's place in the list; the timeline
    // passes drop it.
    SongEvent* rest = song.insertEvent(f.lastEvent, static_cast<uint32_t>(end), 0);
    rest->finger = fingerIndex;
    rest->line = song.currentLine;
    f.lastEvent = rest;
    f.positionTick = static_cast<uint32_t>(end);
    song.songEnd = std::max<uint32_t>(song.songEnd, static_cast<uint32_t>(end));
    // Rests inside a chord write nothing and keep the chord's note-off chain.
    if (!c.isChord()) {
      dropNoteOffs(f);
      if (f.scoreFlags[SCORE_FLAG_NOTATION]) {
        const bool printed = f.scoreFlags[1] && velocityAt(f, start) > 0;
        song.appendNotation(NOTATION_REST, printed ? 0 : 1, notationLength, f, notationContext());
      } else if (c.state == CONTEXT_ROOT) {
        advanceUnwritten(f, notationLength);
      }
    }
    return COMMAND_DONE;
  }

  int64_t sounding = start;
  // The first groove value moves the sounding start earlier. With '+' or '-' it is a percentage of
  // the length, so 10 on a 480 note moves it 48 ticks; the start is clamped at 0.
  if (f.grooveValue[0] != 0) {
    int64_t g = f.grooveValue[0];
    const char16_t sign = f.grooveText[0] ? f.grooveText[0][1] : u'^';
    if (sign == u'+' || sign == u'-') g = roundHalfAway(g * static_cast<double>(end - start) * 0.01);
    sounding = std::max<int64_t>(0, start - g);
  }
  int64_t until = end;
  switch (f.gateMode) {
    case GATE_NONE:
      if (f.grooveValue[1] != 0) {
        const int64_t e = f.grooveValue[1];
        const char16_t sign = f.grooveText[1] ? f.grooveText[1][1] : u'^';
        if (sign == u'+' || sign == u'-')
          until = end + roundHalfAway(e * static_cast<double>(end - start) * 0.01);
        else if (sign == u'^' || sign == u'~')
          until = std::max<int64_t>(0, end + e);
        else
          until = sounding + e;
      }
      break;
    case GATE_PERCENT:
      // gateValue is scaled by 0.00001 of the length: -20000 on a 480 note ends it 96 ticks early.
      until = end + roundHalfAway(f.gateValue * static_cast<double>(end - start) * 0.00001);
      break;
    case GATE_ADD:
      until = std::max<int64_t>(0, end + scaledLength(false, f.gateValue));
      break;
    case GATE_FIXED:
      until = sounding + scaledLength(false, f.gateValue);
      break;
  }
  // Whatever the gate, a note never stops before it sounds.
  until = std::max(until, sounding);

  const int velocity = velocityAt(f, sounding);
  const int accent = c.accentState != ACCENT_NONE ? f.accent : 0;
  // A non-positive velocity gives a 0x80 note-off with velocity 1 instead of a note-on; the sum is
  // capped at 127.
  const uint32_t onMidi = velocity + accent > 0
                              ? packMidi(0x90 | channel, note, std::min(velocity + accent, 127))
                              : packMidi(0x80 | channel, note, 1);
  SongEvent* on = song.insertEvent(f.lastEvent, static_cast<uint32_t>(sounding), onMidi);
  // time is the groove-shifted sounding tick, while tick keeps the written start for notation.
  on->tick = static_cast<uint32_t>(start);
  on->finger = fingerIndex;
  on->line = song.currentLine;
  on->staffStep = staff.step;
  on->kind = staff.accidental;
  // Dynamics waiting at this exact start move onto the note; the pending event's MIDI and text are
  // cleared so nothing is output twice.
  if (SongEvent* pending = f.pendingDynamics; pending && pending->time == start) {
    on->text = pending->text;
    pending->midi = 0;
    pending->text = nullptr;
    f.pendingDynamics = nullptr;
  }

  SongEvent* off = song.insertEvent(on, static_cast<uint32_t>(until), packMidi(onMidi & 0xFF, note, 0));
  off->kind = NOTE_OFF;
  off->tick = static_cast<uint32_t>(end);
  off->line = song.rangeLine;
  off->finger = fingerIndex;
  on->partner = off;
  off->partner = on;
  song.addToNoteIndex(f, on);
  song.addToNoteIndex(f, off);
  // In a chord every note-off is chained so that a tie after the chord reaches all of them;
  // outside a chord the previous chain is dropped first.
  if (c.isChord()) {
    off->chordNext = f.chordNoteOffs;
    f.chordNoteOffs = off;
  } else {
    dropNoteOffs(f);
    f.chordNoteOffs = off;
  }
  // The member's start tick follows its earliest sounding note.
  if (member.initialProgram < 0 || member.startTick > sounding) {
    member.startTick = static_cast<uint32_t>(sounding);
    member.initialProgram = 0;
  }
  f.positionTick = static_cast<uint32_t>(end);
  f.lastEvent = off;
  song.songEnd = static_cast<uint32_t>(std::max<int64_t>({song.songEnd, end, until}));

  if (c.accentState != ACCENT_NONE) {
    // Back to the unaccented level on the display once the note ends.
    SongEvent* mark = song.insertEvent(off, off->time, packMidi(channel, 0, std::clamp(velocity, 0, 127)));
    mark->kind = DYNAMICS_MARK;
    mark->finger = fingerIndex;
    mark->line = song.currentLine;
    f.lastEvent = mark;
  }

  if (!f.scoreFlags[SCORE_FLAG_NOTATION]) {
    if (c.state == CONTEXT_ROOT) advanceUnwritten(f, notationLength);
    return COMMAND_DONE;
  }
  // A silent note is notated as an invisible rest outside chords and not at all inside them.
  if (velocity + accent <= 0) {
    if (!c.isChord()) song.appendNotation(NOTATION_REST, 1, notationLength, f, notationContext());
    return COMMAND_DONE;
  }
  int notated = note;
  StaffPosition shown = staff;
  // Unless score flag 8 is set, the written pitch is the note minus the transpose, with the last
  // accidental.
  if (!f.scoreFlags[8]) {
    notated = note - effectiveTranspose(song, channel, f);
    shown = staffStepOf(notated, lastAccidental);
  }
  uint8_t kind = NOTATION_NOTE;
  if (c.state == CONTEXT_CHORD) {
    kind = NOTATION_CHORD_NOTE;
  } else {
    for (const NestContext& outer : contexts)
      if (outer.isShortChord()) kind = NOTATION_SHORT_CHORD_NOTE;
  }
  uint8_t staccato = 0;
  // Only a negative percent gate gives staccato, deeper for shorter gates: -45000 gives level 3.
  if (f.scoreFlags[2] && f.gateMode == GATE_PERCENT) {
    staccato = f.gateValue < -60000   ? 4
               : f.gateValue < -30000 ? 3
               : f.gateValue < -10000 ? 2
               : f.gateValue < 0      ? 1
                                      : 0;
  }
  uint8_t accentMark = 0;
  // Accents above 15 give the stronger mark.
  if (f.scoreFlags[3]) accentMark = accent > 15 ? 2 : accent > 0 ? 1 : 0;

  NotationEvent* record =
      song.appendNotation(kind, static_cast<uint8_t>(shown.step + 1), notationLength, f, notationContext());
  if (record) {
    record->accidental = shown.accidental;
    if (c.state == CONTEXT_CHORD) {
      // A chord prints its marks once, on the chord.
      if (staccato) chordMarks[CHORD_MARK_STACCATO] = staccato;
      if (accentMark) chordMarks[CHORD_MARK_ACCENT] = accentMark;
      // The pedal and dynamics that the note took over from the finger too.
      if (record->marks >> 4) chordMarks[CHORD_MARK_PEDAL] = static_cast<uint8_t>(record->marks >> 4);
      if (record->dynamicsMark) chordMarks[CHORD_MARK_DYNAMICS] = record->dynamicsMark;
    } else {
      record->staccatoMark = staccato;
      // The upper four bits already on the record are kept, and only the low bits take the accent
      // mark.
      record->marks = static_cast<uint8_t>((record->marks & 0xF0) | accentMark);
    }
  }
  // The clamp keeps the range within int8_t.
  const int8_t clamped = static_cast<int8_t>(std::clamp(notated, -128, 127));
  f.highestNote = std::max(f.highestNote, clamped);
  f.lowestNote = std::min(f.lowestNote, clamped);
  return COMMAND_DONE;
}

void Interpreter::markDynamics(int32_t change, int oldValue, int newValue, int channel, int fingerIndex) {
  Finger& f = song.finger(channel, fingerIndex);
  const bool current = channel == song.currentChannel && fingerIndex == song.currentFinger;
  const int d = newValue - oldValue;
  // A change of 0 is an immediate jump. Jumps under 10 are ignored; otherwise the new level picks
  // a mark, and levels from 60 to 80 keep the previous one.
  if (change == 0) {
    if (std::abs(d) < 10) return;
    uint8_t mark = f.dynamicsMark;
    if (newValue < 20)
      mark = 1;
    else if (newValue < 40)
      mark = 2;
    else if (newValue < 50)
      mark = 3;
    else if (newValue < 60)
      mark = 4;
    else if (newValue > 115)
      mark = 6;
    else if (newValue > 100)
      mark = 7;
    else if (newValue > 90)
      mark = 8;
    else if (newValue > 80)
      mark = 9;
    f.dynamicsMark = mark;
    return;
  }
  // Changes up to 1920 ticks give mark 5 or 10 for a step of 20 or more and cancel any open
  // hairpin.
  if (change <= 1920) {
    if (d <= -20 || d >= 20) {
      f.dynamicsMark = d < 0 ? 5 : 10;
      f.hairpinEndTick = 0;
    }
    return;
  }
  // Longer changes need 15 (up to 11520 ticks) or 10 (beyond) to draw a hairpin. Inside a chord on
  // the current finger they draw none.
  if (current && context().isChord()) return;
  uint8_t hairpin = 0;
  if (change <= 11520)
    hairpin = d <= -15 ? 1 : d >= 15 ? 2 : 0;
  else
    hairpin = d <= -10 ? 3 : d >= 10 ? 4 : 0;
  if (hairpin == 0 || !f.scoreFlags[SCORE_FLAG_NOTATION]) return;
  NotationContext where;
  if (current)
    where = notationContext();
  else
    where.suppressed = macroCallDepth > 0 && !f.scoreFlags[SCORE_FLAG_IN_MACROS];
  song.appendNotation(NOTATION_DYNAMICS, hairpin, 0, f, where);
  // The hairpin end is the finger's position plus the change length; the closing pass uses it.
  f.hairpinEndTick = f.positionTick + static_cast<uint32_t>(change);
}

int Interpreter::chord(ScoreToken& opening) {
  ScoreToken* closing = opening.partner;
  Finger& f = finger();
  if (!replaying) {
    song.currentLine = closing->line;
    song.currentLineText = closing->text;
  }
  const std::u16string_view after = closing->view().substr(1);
  // The length comes after the closing ']'. The gate is read from the part before ':' and the roll
  // from the part after it.
  const int32_t length = parseLength(song, reporter, f.defaultLength, LENGTH_BRACKET, after);
  if (length < 0) return lengthStatus(length);
  f.defaultLength = length;
  const size_t colon = after.find(u':');
  if (int32_t gate = parseGate(song, reporter, f, after.substr(0, colon)); gate < 0)
    return lengthStatus(gate);

  {
    NestContext& enclosing = context();
    // A chord nested in a chord rewinds to the enclosing start and parks the note-offs so far, to
    // be restored at the enclosing close.
    if (enclosing.isChord()) {
      f.positionTick = enclosing.startTick;
      f.lastEvent = enclosing.savedLastEvent;
      saveNoteOffs(enclosing, f.chordNoteOffs);
    } else {
      dropNoteOffs(f);
    }
  }
  f.chordNoteOffs = nullptr;

  uint8_t mode = ARPEGGIO_NONE;
  int32_t step = context().arpeggioStep;
  if (colon != std::u16string_view::npos) {
    if (int result = parseRoll(after.substr(colon + 1), mode, step)) return result;
    // A given roll step is also stored on the enclosing context; pushContext then copies it
    // inward, and later chords there start from it.
    context().arpeggioStep = step;
  }

  pushContext(&opening);
  context().arpeggioMode = mode;
  context().arpeggioStep = step;
  if (mode == ARPEGGIO_DOWN) context().arpeggioIndex = countRolledNotes(opening.next, closing) - 1;
  f.inChord = 0;

  const bool shorter = chordHasShorterNotes(opening, length);
  f.defaultLength = length;
  if (length > 0) {
    song.songState = SONG_READY;
    f.hasNotes = 1;
  }
  const int32_t capBefore = notationCap;
  // With no shorter notes it is a plain chord. Otherwise only the outermost short chord sets
  // notationCap from its length; a nested one keeps the outer cap.
  if (!shorter) {
    context().state = CONTEXT_CHORD;
  } else if (notationCap != NO_NOTATION_CAP) {
    context().state = CONTEXT_SHORT_CHORD_INNER;
  } else {
    context().state = CONTEXT_SHORT_CHORD;
    notationCap = capFor(length);
  }
  const uint8_t kind = shorter ? NOTATION_SECOND_VOICE : NOTATION_CHORD;
  if (f.scoreFlags[SCORE_FLAG_NOTATION])
    song.appendNotation(kind, 0, std::min(length, capBefore), f, notationContext());

  if (int result = interpret(opening.next, closing)) return result;

  f.lastChord = &opening;
  NestContext& inner = context();
  f.defaultLength = inner.savedLength;
  f.gateValue = inner.savedGateValue;
  f.gateMode = inner.savedGateMode;
  // Chains parked by nested brackets are appended after the current chain, so the chord's
  // note-offs are complete again.
  if (inner.savedNoteOffs) {
    if (!f.chordNoteOffs) {
      f.chordNoteOffs = inner.savedNoteOffs;
    } else {
      SongEvent* last = f.chordNoteOffs;
      while (last->chordNext) last = last->chordNext;
      last->chordNext = inner.savedNoteOffs;
    }
  }
  // Only the chord that set the cap clears it.
  if (inner.state == CONTEXT_SHORT_CHORD) notationCap = NO_NOTATION_CAP;
  // A rolled plain chord closes with 3 when score flag 12 is set and with 1 otherwise; one more is
  // added inside a short chord.
  uint8_t value = (kind == NOTATION_CHORD && inner.arpeggioMode != ARPEGGIO_NONE && f.scoreFlags[12]) ? 3 : 1;
  const uint32_t start = inner.startTick;
  popContext();
  const NestContext& outer = context();
  if (outer.isShortChord()) value += 1;
  // Inside a chord the position stays, as the next element rewinds anyway.
  if (!outer.isChord()) {
    f.positionTick = start + static_cast<uint32_t>(scaledLength(true, length));
    song.songEnd = std::max(song.songEnd, f.positionTick);
  }
  // Set after the body, so it marks that a chord was just closed; each note clears it again.
  f.inChord = 1;
  const int32_t closingLength = std::min(length, notationCap);
  if (f.scoreFlags[SCORE_FLAG_NOTATION])
    song.appendNotation(kind, value, closingLength, f, notationContext());
  else if (context().state == CONTEXT_ROOT)
    advanceUnwritten(f, closingLength);
  return COMMAND_DONE;
}

bool Interpreter::chordHasShorterNotes(ScoreToken& opening, int32_t length) {
  // The memo is reused only for the same opening token and chord length. The scan works on a copy
  // of the length so the finger's default is not changed.
  ShorterScan& memo = shorterScans[bracketSlot(&opening)];
  if (memo.opening != &opening || memo.length != length) {
    int32_t scanDefault = length;
    memo = ShorterScan{&opening, length, hasShorterNotes(opening.next, opening.partner, scanDefault, length)};
  }
  return memo.shorter;
}

int Interpreter::tuplet(ScoreToken& opening) {
  ScoreToken* closing = opening.partner;
  Finger& f = finger();
  if (!replaying) {
    song.currentLine = closing->line;
    song.currentLineText = closing->text;
  }
  const std::u16string_view after = closing->view().substr(1);
  const int32_t length = parseLength(song, reporter, f.defaultLength, LENGTH_NOTE, after);
  if (length < 0) return lengthStatus(length);
  f.defaultLength = length;
  if (int32_t gate = parseGate(song, reporter, f, after); gate < 0) return lengthStatus(gate);

  TupletSums sums;
  // A tuplet of length 0 hands its chords on: it is scanned every time.
  TupletScan* memo = length != 0 ? &tupletScans[bracketSlot(&opening)] : nullptr;
  if (memo && memo->opening == &opening && memo->length == length) {
    sums = memo->sums;
  } else {
    const uint32_t line = song.currentLine;
    const char16_t* lineText = song.currentLineText;
    int32_t scanDefault = length;
    // The prescan moves the current line to each element for errors; the line is restored so later
    // errors name the tuplet again.
    if (int result = prescanTuplet(opening.next, closing, scanDefault, sums, length == 0)) return result;
    song.currentLine = line;
    song.currentLineText = lineText;
    if (memo) *memo = TupletScan{&opening, length, sums};
  }
  f.defaultLength = length;
  // A zero-length tuplet places nothing; its prescan ran with takeChords, so lastChord and
  // lastTuplet still point inside it.
  if (length == 0) {
    f.lastTuplet = &opening;
    if (context().accentState == ACCENT_NEXT) context().accentState = ACCENT_NONE;
    return COMMAND_DONE;
  }
  if (sums.innerSum == 0) return report(u"連符の中身がありません");
  if (sums.innerSum >= static_cast<int64_t>(MAX_LENGTH_TICKS)) return report(u"音長が長すぎます");

  const NestContext& enclosing = context();
  if (enclosing.isChord()) {
    f.positionTick = enclosing.startTick;
    f.lastEvent = enclosing.savedLastEvent;
    saveNoteOffs(context(), f.chordNoteOffs);
    f.chordNoteOffs = nullptr;
  }
  const double outerNotationScale = enclosing.notationScale;
  const int32_t outerFixed = enclosing.fixedNotationLength;
  // The ticks the tuplet really takes in the enclosing context, taken now
  // rather than at its end: sharing exactly these out keeps a tuplet inside
  // another one from ending a tick before or after its place.
  const int32_t real = scaledLength(!enclosing.isChord(), length);

  pushContext(&opening);
  {
    NestContext& inner = context();
    inner.scaledDone = 0;
    inner.unscaledSum = 0;
    // The body's sum is spread over the real length: three 240s (720) in a 480 tuplet give scale
    // 2/3, so each lasts 160.
    inner.scale = real / static_cast<double>(sums.innerSum);
    inner.state = CONTEXT_TUPLET;
  }

  if (song.lilyPondConfigured && f.scoreFlags[SCORE_FLAG_NOTATION]) {
    const int32_t recordLength = outerFixed ? outerFixed : notationGranule(std::min(length, notationCap));
    NotationEvent* record = song.appendNotation(NOTATION_TUPLET, 0, recordLength, f, notationContext());
    NestContext& inner = context();
    int index;
    int64_t param;
    if (sums.plainCount > 0) {
      // Notes of the default length: printed as equal notes of a plain value.
      index = 21;
      const int32_t each = recordLength / sums.plainCount;
      // The index drops by 3 each time the share passes a doubling threshold. For a 480 record
      // holding 3 plain notes, the share of 160 passes 30, 60 and 120, giving index 12; a
      // power-of-two count adds 3 back, and the result is capped at 20.
      for (int32_t threshold = 30; each > threshold && index > 0; threshold *= 2) index -= 3;
      if (isPowerOfTwo(sums.plainCount)) index += 3;
      index = std::min(index, 20);
      inner.fixedNotationLength = NOTE_VALUES[index].ticks;
      param = static_cast<int64_t>(sums.plainCount) * inner.fixedNotationLength;
      inner.notationScale = outerNotationScale / sums.plainCount;
    } else {
      index = -1;
      // Only when all elements round to the same length is an index searched: from 20 down, the
      // first NOTE_VALUES entry at least that long. Otherwise it stays -1.
      if (sums.commonLength > 0) {
        for (int i = 20; i >= 0; --i) {
          if (NOTE_VALUES[i].ticks >= sums.commonLength) {
            index = i;
            break;
          }
        }
      }
      inner.fixedNotationLength = 0;
      param = sums.innerRoundedSum;
      inner.notationScale = recordLength * outerNotationScale / static_cast<double>(sums.innerRoundedSum);
    }
    if (record) {
      record->param = static_cast<int32_t>(param);
      record->bendMark = static_cast<int8_t>(index);
    }
  }

  if (int result = interpret(opening.next, closing)) return result;

  f.lastTuplet = &opening;
  NestContext& inner = context();
  f.defaultLength = inner.savedLength;
  f.gateValue = inner.savedGateValue;
  f.gateMode = inner.savedGateMode;
  const uint32_t start = inner.startTick;
  popContext();
  const NestContext& outer = context();
  if (!outer.isChord()) {
    // Ending at start + real rather than summing the pieces keeps the tuplet exactly on the length
    // taken for it before the body.
    f.positionTick = start + static_cast<uint32_t>(real);
    song.songEnd = std::max(song.songEnd, f.positionTick);
  }
  const int32_t closingLength = std::min(length, notationCap);
  if (song.lilyPondConfigured && f.scoreFlags[SCORE_FLAG_NOTATION])
    song.appendNotation(NOTATION_TUPLET, outer.isShortChord() ? 2 : 1, closingLength, f, notationContext());
  else if (outer.state == CONTEXT_ROOT)
    advanceUnwritten(f, closingLength);
  return COMMAND_DONE;
}

// Adds up the lengths inside a tuplet the way the walk will meet them, so
// that the tuplet can share its length out exactly.
int Interpreter::prescanTuplet(ScoreToken* first, ScoreToken* stop, int32_t& defaultLength, TupletSums& sums,
                               bool takeChords) {
  Finger& f = finger();
  for (ScoreToken* t = first; t && t != stop;) {
    const std::u16string_view text = t->view();
    const char16_t c = text[0];
    ScoreToken* next = t->next;
    std::u16string_view lengthText;
    LengthMode mode = LENGTH_NOTE;
    bool element = true;
    // One element each: a note, a whole chord bracket, a whole '(' group, "()", ',' and a chord
    // name. Groups are walked count times and other tokens add nothing.
    if (isNoteLetter(c)) {
      lengthText = text.substr(noteLengthStart(text));
    } else if (c == u'[' && t->partner) {
      lengthText = t->partner->view().substr(1);
      mode = LENGTH_BRACKET;
      next = t->partner->next;
      if (takeChords) f.lastChord = t;
    } else if (c == u'(' && text.substr(0, 2) == u"()") {
      lengthText = text.substr(2);
    } else if (c == u'(' && t->partner) {
      lengthText = t->partner->view().substr(1);
      next = t->partner->next;
    } else if (c == u',') {
      lengthText = text.substr(1);
      mode = LENGTH_BRACKET;
    } else if (c == u'\'') {
      lengthText = chordNameLength(text);
      mode = LENGTH_BRACKET;
      if (takeChords) f.lastChord = t;
    } else {
      element = false;
      GroupWalk walk;
      if (groupWalk(t, walk)) {
        for (int32_t i = 0; i < walk.count; ++i)
          if (int result =
                  prescanTuplet(walk.opening->next, walk.opening->partner, defaultLength, sums, takeChords))
            return result;
        next = walk.resume;
      }
    }
    if (element) {
      // Errors name the element, not the tuplet.
      if (!replaying) {
        song.currentLine = t->line;
        song.currentLineText = t->text;
      }
      const int32_t length = parseLength(song, reporter, defaultLength, mode, lengthText);
      if (length < 0) return lengthStatus(length);
      defaultLength = length;
      sums.innerSum += length;
      const int32_t rounded = notationGranule(length);
      sums.innerRoundedSum += rounded;
      // commonLength holds the first rounded length and becomes -1 at the first element that
      // differs.
      if (sums.elements == 0)
        sums.commonLength = rounded;
      else if (sums.commonLength != rounded)
        sums.commonLength = -1;
      ++sums.elements;
      // plainCount counts elements while none writes its length: "c d e" gives 3, but "c8 d" sets
      // it to -1 for good.
      if (sums.plainCount >= 0) sums.plainCount = hasWrittenLength(lengthText) ? -1 : sums.plainCount + 1;
    }
    t = next;
  }
  return COMMAND_DONE;
}

bool Interpreter::hasShorterNotes(ScoreToken* first, ScoreToken* stop, int32_t& defaultLength,
                                  int32_t chordLength) {
  for (ScoreToken* t = first; t && t != stop;) {
    const std::u16string_view text = t->view();
    const char16_t c = text[0];
    ScoreToken* next = t->next;
    // Any nested bracket, chord name or ',' counts as shorter at once, without measuring.
    if (c == u'[' || c == u'(' || c == u'\'' || c == u',') return true;
    if (isNoteLetter(c)) {
      const int32_t length = measureLength(defaultLength, LENGTH_NOTE, text.substr(noteLengthStart(text)));
      // Unparsable lengths are skipped, and zero lengths update the default without counting.
      if (length >= 0) {
        if (length > 0 && length < chordLength) return true;
        defaultLength = length;
      }
    } else {
      GroupWalk walk;
      if (groupWalk(t, walk)) {
        // A group with a count below 1 adds nothing and is skipped.
        if (walk.count >= 1 &&
            hasShorterNotes(walk.opening->next, walk.opening->partner, defaultLength, chordLength))
          return true;
        next = walk.resume;
      }
    }
    t = next;
  }
  return false;
}

int Interpreter::countRolledNotes(ScoreToken* first, ScoreToken* stop) {
  int count = 0;
  for (ScoreToken* t = first; t && t != stop;) {
    const std::u16string_view text = t->view();
    const char16_t c = text[0];
    ScoreToken* next = t->next;
    // Each note and each ',' counts once.
    if (isNoteLetter(c) || c == u',') {
      ++count;
    } else if (c == u'\'') {
      if (text.find(u':') == std::u16string_view::npos) {
        // Chord names count their notes as if written plainly.
        Finger& f = finger();
        const int8_t octave = f.octave;
        const int8_t transpose = f.transpose;
        // The hook is run at octave 4 without transpose; the finger's own values are restored
        // right after.
        f.octave = 4;
        f.transpose = 0;
        count += hooks.chordNameNotes(*this, *t);
        f.octave = octave;
        f.transpose = transpose;
      }
    } else if ((c == u'[' || c == u'(') && text.substr(0, 2) != u"()") {
      if (t->partner) next = t->partner->next;
    } else {
      GroupWalk walk;
      if (groupWalk(t, walk)) {
        const int inner = countRolledNotes(walk.opening->next, walk.opening->partner);
        // The body is counted once and multiplied by the repeat count, with a negative count taken
        // as 0.
        count += inner * std::max(walk.count, 0);
        next = walk.resume;
      }
    }
    t = next;
  }
  return count;
}

}  // namespace zelvo
