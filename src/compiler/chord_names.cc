/*
 * Turns a chord name into MIDI notes and plays them as one chord. parseChordName reads the root, a
 * quality from CHORD_QUALITIES, inversion signs, tensions and a slash bass, up to a closing quote.
 * It fills a 128-entry table that maps each chosen note to the accidental that spells it.
 * Spellings come from diatonic steps counted from the root's staff step (STEP_SETS, TENSIONS).
 * playChordName then reads the length, the gate and an optional roll after the name, and opens a
 * chord context. It compiles every note from the chord's start tick, then moves the position and
 * notation on.
 */
#include "compiler/chord_names.h"

#include <algorithm>
#include <vector>

#include "compiler/interpreter.h"
#include "compiler/lengths.h"
#include "compiler/pitch.h"

namespace zelvo {

// Each entry holds the name written after the root, a second spelling, up to four semitone
// intervals above the root (a zero ends a shorter list), and its row of STEP_SETS. Lookup is by
// exact name, so an empty name is the plain major triad.
const std::array<ChordQuality, CHORD_QUALITY_COUNT> CHORD_QUALITIES = {{
    {u"", u"", {4, 7}, 0},
    {u"M", u"", {4, 7}, 0},
    {u"m", u"m", {3, 7}, 0},
    {u"+5", u"5+", {4, 8}, 0},
    {u"aug", u"aug", {4, 8}, 0},
    {u"m+5", u"m5+", {3, 8}, 0},
    {u"-5", u"5-", {4, 6}, 0},
    {u"m-5", u"m5-", {3, 6}, 0},
    {u"dim", u"dim", {3, 6}, 0},
    {u"sus2", u"sus2", {2, 7}, 1},
    {u"sus4", u"sus4", {5, 7}, 2},
    {u"7", u"7", {4, 7, 10}, 0},
    {u"m7", u"m7", {3, 7, 10}, 0},
    {u"M7", u"maj", {4, 7, 11}, 0},
    {u"mM7", u"m maj", {3, 7, 11}, 0},
    {u"7+5", u"7.5+", {4, 8, 10}, 0},
    {u"aug7", u"aug7", {4, 8, 10}, 0},
    {u"m7+5", u"m7.5+", {3, 8, 10}, 0},
    {u"7-5", u"7.5-", {4, 6, 10}, 0},
    {u"m7-5", u"m7.5-", {3, 6, 10}, 0},
    {u"M7+5", u"maj5+", {4, 8, 11}, 0},
    {u"mM7+5", u"m maj5+", {3, 8, 11}, 0},
    {u"M7-5", u"maj5-", {4, 6, 11}, 0},
    {u"mM7-5", u"m maj5-", {3, 6, 11}, 0},
    {u"dimM7", u"m maj5-", {3, 6, 11}, 0},
    {u"6", u"6", {4, 7, 9}, 3},
    {u"m6", u"m6", {3, 7, 9}, 3},
    {u"add9", u"5.9", {4, 7, 14}, 4},
    {u"madd9", u"m5.9", {3, 7, 14}, 4},
    {u"dim7", u"dim7", {3, 6, 9}, 0},
    {u"7sus4", u"7sus4", {5, 7, 10}, 2},
    {u"9", u"9", {4, 7, 10, 14}, 0},
    {u"m9", u"m9", {3, 7, 10, 14}, 0},
    {u"M9", u"maj9", {4, 7, 11, 14}, 0},
    {u"mM9", u"m maj9", {3, 7, 11, 14}, 0},
    {u"9+5", u"9.5+", {4, 8, 10, 14}, 0},
    {u"m9+5", u"m9.5+", {3, 8, 10, 14}, 0},
    {u"9-5", u"9.5-", {4, 6, 10, 14}, 0},
    {u"m9-5", u"m9.5-", {3, 6, 10, 14}, 0},
    {u"7+9", u"7.9+", {4, 7, 10, 15}, 0},
    {u"m7+9", u"m7.9+", {3, 7, 10, 15}, 0},
    {u"7-9", u"7.9-", {4, 7, 10, 13}, 0},
    {u"m7-9", u"m7.9-", {3, 7, 10, 13}, 0},
    {u"69", u"6.9", {4, 7, 9, 14}, 3},
    {u"m69", u"m6.9", {3, 7, 9, 14}, 3},
    {u"dim9", u"dim9", {3, 6, 9, 14}, 0},
    {u"9sus4", u"9sus4", {5, 7, 10, 14}, 2},
}};

namespace {

// Diatonic steps above the root of the 1st..4th listed interval.
constexpr std::array<std::array<int8_t, 4>, 5> STEP_SETS = {{
    {2, 4, 6, 8},
    {1, 4, 6, 8},
    {3, 4, 6, 8},
    {2, 4, 5, 8},
    {2, 4, 8, 8},
}};

// A tension's interval above the root in semitones, and in diatonic steps; the steps serve only to
// spell its accidental.
struct Tension {
  std::u16string_view name;
  int8_t semitones;
  int8_t step;
};
constexpr std::array<Tension, 7> TENSIONS = {{
    {u"-9", 13, 8}, {u"9", 14, 8}, {u"+9", 15, 8}, {u"11", 17, 10}, {u"+11", 18, 10}, {u"-13", 20, 12}, {u"13", 21, 12},
}};

constexpr std::array<int, 7> MAJOR_SCALE = {0, 2, 4, 5, 7, 9, 11};

// Rounds toward minus infinity when b is positive: floorDiv(-4, 12) is -1, where -4 / 12 gives 0.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The note a diatonic step stands for on the C major scale (step 35 is 60).
int naturalNote(int step) { return 12 * floorDiv(step, 7) + MAJOR_SCALE[step - 7 * floorDiv(step, 7)]; }

// The note's offset from the natural note of its step, kept within double flat to double sharp:
// note 61 on step 35 (C, 60) gives +1, a sharp; on step 36 (D, 62) it gives -1, a flat.
int8_t spelledAccidental(int note, int step) {
  return static_cast<int8_t>(std::clamp(note - naturalNote(step), -2, 2));
}

// Root or bass letter with its accidental sign: how many characters it takes.
size_t rootLength(std::u16string_view text) { return text.size() > 1 && (text[1] == u'#' || text[1] == u'b') ? 2 : 1; }

// A chord tone as semitones and diatonic steps above the root; an inversion moves both together,
// by 12 and 7 per octave.
struct Tone {
  int semitones;
  int step;
};

}  // namespace

// The table holds an accidental per chosen note and NO_CHORD_NOTE elsewhere. count is -2 after an
// error, which is reported only when a reporter is given. It is -1, with nothing reported, when
// the text does not read as a chord name. Otherwise it is the number of distinct notes, and
// lengthAt is the index just past the closing quote.
ChordNameNotes parseChordName(Song& song, Reporter* reporter, int channel, const Finger& finger,
                              std::u16string_view text) {
  ChordNameNotes result;
  result.table.fill(NO_CHORD_NOTE);
  auto fail = [&](std::u16string_view message) {
    if (reporter) reporter->reportSyntaxError(song, ERROR_LINE_SINGLE, message);
    result.count = -2;
    return result;
  };
  auto notRecognised = [&] {
    result.count = -1;
    return result;
  };

  int8_t rootAccidental = 0;
  const int root = chordRootPitch(song, channel, finger, text, rootAccidental);
  if (root == 0x7FFF) return fail(u"ルート音が不正です");
  const int rootStep = staffStepOf(root, rootAccidental).step;
  size_t at = rootLength(text);

  // The quality name runs from after the root to the first inversion, tension, bass or closing
  // mark; a text without any of these is incomplete.
  const size_t mark = text.find_first_of(u"<>(/'", at);
  if (mark == std::u16string_view::npos) return fail(u"コード記述が完結していません");
  const std::u16string_view name = text.substr(at, mark - at);
  auto quality = std::find_if(CHORD_QUALITIES.begin(), CHORD_QUALITIES.end(),
                              [&](const ChordQuality& q) { return name == q.name; });
  if (quality == CHORD_QUALITIES.end()) return fail(u"指定のコードネームは使えません");
  result.quality = static_cast<uint8_t>(quality - CHORD_QUALITIES.begin());

  // The root is tone 0; each interval takes its step from the quality's STEP_SETS row, so m7 adds
  // {3,2}, {7,4} and {10,6}.
  std::vector<Tone> tones{{0, 0}};
  for (size_t i = 0; i < quality->semitones.size() && quality->semitones[i] != 0; ++i)
    tones.push_back({quality->semitones[i], STEP_SETS[quality->steps][i]});

  // Inversions: `<` moves the lowest tones up an octave, `>` the highest down.
  at = mark;
  int inversion = 0;
  // Each sign must be followed by the same sign or by a tension, bass or closing mark, so "<>"
  // fails and signs never mix.
  while (at < text.size() && (text[at] == u'<' || text[at] == u'>')) {
    const char16_t sign = text[at];
    const char16_t follows = at + 1 < text.size() ? text[at + 1] : 0;
    if (follows != sign && follows != u'(' && follows != u'/' && follows != u'\'')
      return fail(u"転回の記述にミスがあります");
    inversion += sign == u'<' ? 1 : -1;
    ++at;
  }
  if (inversion > 4 || inversion < -4) return fail(u"転回指定は４つまでです");
  const int n = static_cast<int>(tones.size());
  // k % n wraps, so more inversions than tones raise the root again: C major with four "<" raises
  // C, E, G and then C once more, leaving E and G an octave up and C two octaves up.
  for (int k = 0; k < inversion; ++k) {
    tones[k % n].semitones += 12;
    tones[k % n].step += 7;
  }
  // ">" lowers the top tone first and works down the list.
  for (int k = 0; k < -inversion; ++k) {
    tones[n - 1 - k % n].semitones -= 12;
    tones[n - 1 - k % n].step -= 7;
  }

  // lowest and highest later place the bass and the tensions; any tone outside 0..127 fails the
  // whole name.
  int lowest = 128, highest = -1;
  for (const Tone& tone : tones) {
    const int note = root + tone.semitones;
    if (note < 0 || note > 127) return fail(u"音要素が音域を越えました");
    result.table[note] = spelledAccidental(note, rootStep + tone.step);
    lowest = std::min(lowest, note);
    highest = std::max(highest, note);
  }

  // The tail is read mark by mark until the closing quote; leaving the loop without finding it
  // makes the name unrecognised.
  while (at < text.size()) {
    const char16_t c = text[at];
    // A tension list is "(a,b,...)": each name runs to the next comma or bracket, and the loop
    // resumes on that mark.
    if (c == u'(' || c == u',') {
      const size_t end = text.find_first_of(u",)", at + 1);
      if (end == std::u16string_view::npos) return fail(u"テンションの記述にミスがあります");
      const std::u16string_view tensionName = text.substr(at + 1, end - at - 1);
      auto tension = std::find_if(TENSIONS.begin(), TENSIONS.end(),
                                  [&](const Tension& t) { return t.name == tensionName; });
      if (tension == TENSIONS.end()) return fail(u"テンションは(-9,9,+9,11,+11,-13,13)のいずれかです");
      // Just above the chord: the lowest note of its pitch class over the
      // highest chord tone.
      const int base = root + tension->semitones;
      // For C7 on 60 the highest tone is 70: the 9 gives base 74 and floorDiv(-4, 12) + 1 = 0, so
      // the note is 74. Were 74 already the highest, it would go to 86, and each octave adds 7 to
      // the spelling step.
      const int octaves = floorDiv(highest - base, 12) + 1;
      const int note = base + 12 * octaves;
      if (note > 127) return fail(u"テンションが演奏可能な音域を越えました");
      result.table[note] = spelledAccidental(note, rootStep + tension->step + 7 * octaves);
      at = end;
    } else if (c == u')') {
      // A closing bracket must be followed directly by a bass or by the closing quote.
      if (at + 1 >= text.size() || (text[at + 1] != u'/' && text[at + 1] != u'\'')) return notRecognised();
      ++at;
    } else if (c == u'/') {
      const std::u16string_view bassText = text.substr(at + 1);
      int8_t bassAccidental = 0;
      const int bass = chordRootPitch(song, channel, finger, bassText, bassAccidental);
      const size_t taken = bass == 0x7FFF ? 0 : rootLength(bassText);
      // The bass must be the last item, directly followed by the closing quote.
      if (bass == 0x7FFF || taken >= bassText.size() || bassText[taken] != u'\'') return fail(u"ベース音が不正です");
      // The highest note of the bass's pitch class not above the chord.
      const int pitchClass = ((bass % 12) + 12) % 12;
      // With lowest 60 and a G bass (class 7), (60 - 7) mod 12 = 5, so the bass is 55. A bass of
      // the lowest note's own class lands on that note and replaces its spelling.
      int note = lowest - (((lowest - pitchClass) % 12) + 12) % 12;
      if (note < 0) return fail(u"ベース音が演奏可能な音域を越えました");
      result.table[note] = bassAccidental;
      at += 1 + taken;
    } else if (c == u'\'') {
      // lengthAt counts within the text passed in, so the caller can cut the length part from it.
      result.lengthAt = at + 1;
      break;
    } else {
      return notRecognised();
    }
  }
  if (result.lengthAt == 0) return notRecognised();
  // A tension or bass on a note already in the chord shares its entry, so it is counted once.
  result.count = static_cast<int>(std::count_if(result.table.begin(), result.table.end(),
                                                [](int8_t a) { return a != NO_CHORD_NOTE; }));
  return result;
}

// The chord is parsed from the token's text after its first character, and its length, gate and
// optional roll follow the closing quote.
int Interpreter::playChordName(ScoreToken& token) {
  const int channel = song.currentChannel;
  if (song.members[channel].isDrum) return report(u"ドラムメンバーにコードは使えません");
  Finger& f = finger();
  const std::u16string_view text = token.view().substr(1);
  const ChordNameNotes notes = parseChordName(song, &reporter, channel, f, text);
  // A -2 has already been reported, so only -1 is returned as a syntax error.
  if (notes.count == -2) return COMMAND_REPORTED;
  if (notes.count < 0) return COMMAND_SYNTAX;

  const std::u16string_view after = text.substr(notes.lengthAt);
  const int32_t length = parseLength(song, reporter, f.defaultLength, LENGTH_BRACKET, after);
  if (length < 0) return lengthStatus(length);
  f.defaultLength = length;
  const size_t colon = after.find(u':');
  // The gate is read only from the part before the colon; the colon starts the roll.
  if (int32_t gate = parseGate(song, reporter, f, after.substr(0, colon)); gate < 0)
    return lengthStatus(gate);
  // A zero length sounds nothing and only uses up an accent that was waiting for the next note.
  if (length == 0) {
    if (context().accentState == ACCENT_NEXT) context().accentState = ACCENT_NONE;
    return COMMAND_DONE;
  }

  if (context().isChord())
    saveNoteOffs(context(), f.chordNoteOffs);
  else
    dropNoteOffs(f);
  f.chordNoteOffs = nullptr;

  uint8_t mode = ARPEGGIO_NONE;
  // The roll step defaults to the current context's last step; a colon stores the new step there,
  // so later chords in that context reuse it.
  int32_t step = context().arpeggioStep;
  if (colon != std::u16string_view::npos) {
    if (int result = parseRoll(after.substr(colon + 1), mode, step)) return result;
    context().arpeggioStep = step;
  }

  const bool printed = song.lilyPondConfigured && f.scoreFlags[SCORE_FLAG_NOTATION];
  pushContext(&token);
  NestContext& inner = context();
  inner.state = CONTEXT_CHORD;
  inner.arpeggioMode = mode;
  inner.arpeggioStep = step;
  // A downward roll starts its index at the top note, count - 1.
  if (mode == ARPEGGIO_DOWN) inner.arpeggioIndex = notes.count - 1;
  f.inChord = 0;
  if (printed) song.appendNotation(NOTATION_CHORD, 0, std::min(length, notationCap), f, notationContext());

  const int32_t scaled = scaledLength(true, length);
  // Notes go in ascending pitch. Each restarts at the chord's start tick with the context's saved
  // last event, so all share one onset; lastAccidental carries the parsed spelling into
  // compileNote.
  for (int note = 0; note < 128; ++note) {
    if (notes.table[note] == NO_CHORD_NOTE) continue;
    lastAccidental = notes.table[note];
    f.positionTick = context().startTick;
    f.lastEvent = context().savedLastEvent;
    if (int result = compileNote(note, scaled, staffStepOf(note, lastAccidental))) return result;
  }

  // The closing notation record gets 3 for a roll when score flag 12 is set, else 1, plus one more
  // inside an enclosing chord.
  const uint8_t value = (mode != ARPEGGIO_NONE && f.scoreFlags[12]) ? 3 : 1;
  const uint32_t start = context().startTick;
  // The finger's length and gate are taken from the chord's context before popContext discards it.
  f.defaultLength = context().savedLength;
  f.gateValue = context().savedGateValue;
  f.gateMode = context().savedGateMode;
  popContext();
  const NestContext& outer = context();
  // Only outside an enclosing chord does the position move past this chord and extend the song's
  // end.
  if (!outer.isChord()) {
    f.positionTick = start + static_cast<uint32_t>(scaledLength(true, length));
    song.songEnd = std::max(song.songEnd, f.positionTick);
  }
  f.inChord = 1;
  const int32_t notationLength = std::min(length, notationCap);
  if (printed) {
    // The symbol's offset counts up to the chord's start, so it is recorded
    // before the closing record moves the notation time on.
    if (outer.state == CONTEXT_ROOT) recordChordSymbol(notes.quality, length, text);
    song.appendNotation(NOTATION_CHORD, static_cast<uint8_t>(value + (outer.isChord() ? 1 : 0)), notationLength, f,
                        notationContext());
  } else if (outer.state == CONTEXT_ROOT) {
    // With no printed notation, a chord at the root still moves the unwritten notation time on by
    // its capped length.
    advanceUnwritten(f, notationLength);
  }
  return COMMAND_DONE;
}

}  // namespace zelvo
