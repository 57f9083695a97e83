// The interpreter: walks the checked token list and turns it into the song's
// events, notation records and member and finger state. Groups, macro calls,
// chords and tuplets are walked by recursion over the tokens between an
// opening token and its partner; repeats walk the same tokens again and
// replays swap one token text for the time of the replay, so nothing is
// copied however often a passage repeats.
//
// One Interpreter lives for one compile and keeps everything that compile
// needs besides the song; the song's own records take the result.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "compiler/lengths.h"
#include "compiler/pitch.h"
#include "model/report.h"
#include "model/song.h"

namespace zelvo {

// Results of the walk and of every command handler.
enum CommandResult : int {
  COMMAND_DONE = 0,
  COMMAND_STOP = 1,        // `*STOP""`: the rest of the score is not interpreted
  COMMAND_REPORTED = 254,  // the message has been shown
  COMMAND_SYNTAX = 255,    // not recognised: the driver shows the general message
};

enum ContextState : uint8_t {
  CONTEXT_ROOT = 0,
  CONTEXT_TUPLET = 1,
  CONTEXT_CHORD = 2,
  // Chords with notes shorter than the chord, printed as simultaneous voices:
  // one nested in another such chord, and the outermost one.
  CONTEXT_SHORT_CHORD_INNER = 3,
  CONTEXT_SHORT_CHORD = 4,
};

enum ArpeggioMode : uint8_t { ARPEGGIO_NONE = 0, ARPEGGIO_UP = 1, ARPEGGIO_DOWN = 2 };
enum AccentState : uint8_t { ACCENT_NONE = 0, ACCENT_NEXT = 1, ACCENT_ALL = 2 };

constexpr int32_t NO_NOTATION_CAP = 0x7FFFFFFF;

// One open chord or tuplet, or the root.
struct NestContext {
  const ScoreToken* token = nullptr;
  SongEvent* savedLastEvent = nullptr;
  // Note-offs of brackets nested in this chord, given back at its `]`.
  SongEvent* savedNoteOffs = nullptr;
  double scale = 1.0;
  double notationScale = 1.0;
  uint32_t startTick = 0;
  int32_t scaledDone = 0;
  int32_t unscaledSum = 0;
  int32_t fixedNotationLength = 0;
  int32_t savedLength = 0;
  int32_t savedGateValue = 0;
  int32_t arpeggioStep = 0;
  int32_t arpeggioIndex = 0;
  uint8_t arpeggioMode = ARPEGGIO_NONE;
  uint8_t savedGateMode = 0;
  uint8_t accentState = ACCENT_NONE;
  uint8_t state = CONTEXT_ROOT;

  bool isChord() const { return state >= CONTEXT_CHORD; }
  bool isShortChord() const { return state >= CONTEXT_SHORT_CHORD_INNER; }
};

// The handler result for a failed length or gate: reported, or the general
// syntax message.
inline int lengthStatus(int32_t status) { return status == LENGTH_REPORTED ? COMMAND_REPORTED : COMMAND_SYNTAX; }

class Interpreter;

// Bounds on a walk's work, each a free amount plus an allowance that grows
// with what the work has produced, so a score of any size compiles while
// one that spins without producing anything stops within about a second:
// repeats, macro chains and replays that add no data, and data piled onto
// the same moments without end (repeats that take no time).
struct WalkBudget {
  // Tokens taken, against the song's records (per 16 bytes) and the tokens read.
  uint64_t freeSteps = 4'000'000;
  uint64_t stepsPerOutput = 8;
  // Events, against the number of distinct event times.
  uint64_t freeEvents = 1'000'000;
  uint64_t eventsPerTime = 4096;
  // Events stepped over by insertions (Song::insertWalk), against the events.
  uint64_t freeInsertWalk = 20'000'000;
  uint64_t insertWalkPerEvent = 32;
  // A hard cap on the events, 0 for none: a harness's guard, not a rule
  // of the language.
  uint64_t eventCeiling = 0;
};
// The budget every new Interpreter starts with.
WalkBudget& defaultWalkBudget();

// Handlers of the commands that the walk hands on: member and channel
// commands, star commands and chord names. Each returns a CommandResult.
using CommandHandler = int (*)(Interpreter& interpreter, ScoreToken& token);
// Notes a chord name sounds, for counting the notes of a downward roll.
using NoteCounter = int (*)(Interpreter& interpreter, const ScoreToken& token);

struct CommandHooks {
  CommandHandler memberCommand;  // P T S U V Q R W X Y \ %
  CommandHandler starCommand;    // `*` commands other than groups, `*STOP""` and `*DRUM`
  CommandHandler chordName;      // '...'
  NoteCounter chordNameNotes;
};
// The handlers the program uses.
CommandHooks defaultCommandHooks();

class Interpreter {
 public:
  Interpreter(Song& song, Reporter& reporter);

  // What the walk's end does with ties: leaves them to the passes (the
  // walk's own result), or joins them before the events are linked, as a
  // compile does: the join is the one reader of the note index, which is
  // then gone before the link step makes its own arrays.
  enum class Ties { LEFT, JOINED };
  // Pushes the root and walks the whole token list; reports the general
  // syntax message. 0 on success (also after `*STOP""`), else non-zero.
  int run(Ties ties = Ties::LEFT);

  // Walks tokens from `first` up to, not including, `stop` (null: the end).
  int interpret(ScoreToken* first, ScoreToken* stop);

  // The finger-parameter commands `o ? x y v w p q`. In all-members mode
  // they apply to every finger of the members in fingSelection.
  int fingerCommand(bool allMembers, std::u16string_view text);

  // A length scaled by the innermost tuplet; with `advance` (and outside
  // chords) the tuplet's running sums move on.
  int32_t scaledLength(bool advance, int32_t length) {
    NestContext& c = context();
    if (c.scale == 1.0 || length == 0) return length;
    return scaledInTuplet(c, advance, length);
  }
  // Emits one note (0..127) or rest (-1) of scaled length `length`.
  int compileNote(int note, int32_t length, StaffPosition staff);
  // Dynamics marks of the printed score for a change of `change` ticks.
  void markDynamics(int32_t change, int oldValue, int newValue, int channel, int fingerIndex);
  // The display event of a dynamics or accent command.
  SongEvent* dynamicsEvent(int channel, int fingerIndex, std::u16string_view text);

  // Plays a chord name token (`'Cm7'4`) like a chord bracket of its notes.
  int playChordName(ScoreToken& token);

  // Appends a chord name to the current finger's chord symbols for the
  // printed score; `text` is the chord name after its opening quote.
  void recordChordSymbol(uint8_t kind, int32_t length, std::u16string_view text);

  // Reports `message` with the current line; returns COMMAND_REPORTED.
  int report(std::u16string_view message);

  Finger& finger() { return song.finger(song.currentChannel, song.currentFinger); }
  NestContext& context() { return contexts.back(); }
  NotationContext notationContext();
  // Where the current finger's next event goes: a chord's start inside a chord.
  uint32_t currentPosition();

  Song& song;
  Reporter& reporter;
  CommandHooks hooks;

  std::vector<NestContext> contexts;
  int32_t groupDepth = 0;
  int32_t macroCallDepth = 0;
  // What the walk may spend, measured against what it has produced.
  WalkBudget budget;
  // Tokens taken so far, and the count at which the budget is looked at next.
  uint64_t steps = 0;
  uint64_t nextBudgetCheck = 0;
  // Events at which the walk may next count event times exactly.
  uint64_t nextTimeCount = 0;
  // Walks open inside one another (NESTING_LIMIT).
  int32_t walkDepth = 0;
  bool replaying = false;
  uint8_t memberSkipMode = 0;
  int8_t lastAccidental = 0;
  std::array<uint8_t, MEMBER_COUNT> fingSelection{};
  int32_t notationCap = NO_NOTATION_CAP;
  // Chords and tuplets being replayed, innermost last.
  std::vector<const ScoreToken*> replayTargets;
  std::array<uint8_t, 4> chordMarks{};

 private:
  struct TupletSums {
    int64_t innerSum = 0;
    int64_t innerRoundedSum = 0;
    int32_t plainCount = 0;
    int32_t commonLength = 0;
    int32_t elements = 0;
  };

  int walk(ScoreToken* first, ScoreToken* stop);
  int dispatch(ScoreToken* token, ScoreToken*& next);
  int checkBudget();
  int groupOrStar(ScoreToken* token, ScoreToken*& next);
  int repeatBody(ScoreToken* opening, int32_t count);
  int octaveStep(const ScoreToken& token);
  int tie(const ScoreToken& token);
  int passThrough(const ScoreToken& token);
  int replay(ScoreToken& token, bool tuplet);
  int chordName(ScoreToken& token);
  int memberDeclaration(const ScoreToken& token);
  int fingerDeclaration(const ScoreToken& token);

  int noteToken(const ScoreToken& token);
  // What a note token decodes to, remembered under everything the decoding
  // reads: repeats and fingers in the same key meet the same texts again.
  // Note tokens keep their shared text for the whole compile (replays swap
  // texts of closing brackets and chord names only), so the text's address
  // stands for the text. The key is built in registers and compared whole.
  struct NoteKey {
    const char16_t* text;
    // defaultLength, note names, clef, key signature and transposition.
    uint64_t state;
    // Octave and drum member.
    uint32_t more;
    bool operator==(const NoteKey&) const = default;
  };
  // The gate a decoded note leaves on the finger.
  enum NoteGate : uint8_t { NOTE_GATE_KEEP, NOTE_GATE_SET };
  struct NoteDecode {
    NoteKey key;
    int32_t length;
    int32_t gateValue;
    int16_t note;
    int8_t accidental;
    uint8_t gate;
    uint8_t gateMode;
    StaffPosition staff;
  };
  // Sets of NOTE_WAYS slots chosen by the text: one text meets a few
  // states in turn (inside chords and tuplets, after another length), and
  // each keeps its own slot; the oldest gives way.
  static constexpr size_t NOTE_SETS = 128;
  static constexpr size_t NOTE_WAYS = 4;
  std::vector<NoteDecode> noteDecodes = std::vector<NoteDecode>(NOTE_SETS * NOTE_WAYS);
  std::array<uint8_t, NOTE_SETS> noteDecodeNext{};
  static size_t noteDecodeSet(const char16_t* text) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(text) >> 1) * 0x9E3779B97F4A7C15ull >> 57);
  }
  int decodeNote(const ScoreToken& token, Finger& f, NoteDecode& out);
  int chord(ScoreToken& opening);
  int32_t scaledInTuplet(NestContext& c, bool advance, int32_t length);
  // Whether a chord holds notes shorter than itself depends only on its
  // tokens and its length: remembered per chord, a repeated chord is not
  // scanned again.
  struct ShorterScan {
    const ScoreToken* opening = nullptr;
    int32_t length = 0;
    bool shorter = false;
  };
  static constexpr size_t SHORTER_SCANS = 64;
  std::array<ShorterScan, SHORTER_SCANS> shorterScans{};
  bool chordHasShorterNotes(ScoreToken& opening, int32_t length);
  // A tuplet's sums likewise depend only on its tokens and its length.
  struct TupletScan {
    const ScoreToken* opening = nullptr;
    int32_t length = 0;
    TupletSums sums;
  };
  std::array<TupletScan, SHORTER_SCANS> tupletScans{};
  static size_t bracketSlot(const ScoreToken* opening) {
    static_assert(SHORTER_SCANS == 64, "the hash gives six bits");
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(opening) >> 4) * 0x9E3779B97F4A7C15ull >> 58);
  }
  int tuplet(ScoreToken& opening);
  int parseRoll(std::u16string_view roll, uint8_t& mode, int32_t& step);
  void pushContext(const ScoreToken* token);
  void popContext() { contexts.pop_back(); }
  void saveNoteOffs(NestContext& chordContext, SongEvent* chain);
  // Chord links share their place with the event text: a chain loses its
  // links as soon as nothing can reach it, while its events are still at
  // hand, and the walk's end clears the chains still held.
  static void unlinkNoteOffs(SongEvent* chain) {
    while (chain) {
      SongEvent* next = chain->chordNext;
      chain->chordNext = nullptr;
      chain = next;
    }
  }
  void dropNoteOffs(Finger& f) {
    unlinkNoteOffs(f.chordNoteOffs);
    f.chordNoteOffs = nullptr;
  }
  void advanceUnwritten(Finger& finger, int32_t length);
  int velocityAt(const Finger& finger, int64_t tick) const;

  int prescanTuplet(ScoreToken* first, ScoreToken* stop, int32_t& defaultLength, TupletSums& sums,
                    bool takeChords);
  bool hasShorterNotes(ScoreToken* first, ScoreToken* stop, int32_t& defaultLength, int32_t chordLength);
  int countRolledNotes(ScoreToken* first, ScoreToken* stop);
  bool liesWithin(const ScoreToken* wanted, ScoreToken* first, ScoreToken* stop, int depth);

  // Finger commands.
  template <typename Action>
  void forEachFinger(bool allMembers, Action action);
  int velocityCommand(bool allMembers, std::u16string_view text);
  int accentCommand(bool allMembers, std::u16string_view text);
  int grooveCommand(bool allMembers, std::u16string_view text);
  int keyCommand(bool allMembers, std::u16string_view text);
};

// The compile driver: interprets the song's token list and finishes the
// timeline. 0 on success, non-zero after a reported error.
int compileTokens(Song& song, Reporter& reporter);

// Whether `c` starts a note (in any note-letter set) or `_` a rest.
bool isNoteLetter(char16_t c);
// Where the length of a note token starts: after its letter and accidentals.
size_t noteLengthStart(std::u16string_view text);

}  // namespace zelvo
