#include "compiler/interpreter.h"

#include <string>

#include "compiler/lilypond_text.h"
#include "compiler/sysex_data.h"
#include "compiler/timeline.h"
#include "compiler/timeline_steps.h"
#include "source/brackets.h"

namespace zelvo {

namespace {

constexpr size_t REPLAY_TEXT_LIMIT = 1024;  // terminator included
// Replays of groups nest only as deep as the score writes them; this bounds
// the search for a replay token inside them.
constexpr int SEARCH_DEPTH_LIMIT = 256;
// Tokens between two looks at the budget: the look is cheap, but not free.
constexpr uint64_t BUDGET_CHECK_INTERVAL = 4096;

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Stars before the `{` of a numbered group, or npos when the token is no group.
size_t groupBraceAt(std::u16string_view text) {
  size_t at = 0;
  while (at < text.size() && text[at] == u'*') ++at;
  if (at < text.size() && text[at] == u'{') return at;
  return std::u16string_view::npos;
}

}  // namespace

bool isNoteLetter(char16_t c) {
  return (c >= u'a' && c <= u'h') || c == u'l' || c == u'm' || c == u'r' || c == u's' || c == u'_';
}

size_t noteLengthStart(std::u16string_view text) {
  if (text.empty() || text[0] == u'_') return text.empty() ? 0 : 1;
  size_t at = 1;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
    const char16_t sign = text[at++];
    if (at < text.size() && text[at] == sign) ++at;
  } else if (at < text.size() && text[at] == u'=') {
    ++at;
  }
  return at;
}

Interpreter::Interpreter(Song& song, Reporter& reporter)
    : song(song),
      reporter(reporter),
      hooks(defaultCommandHooks()),
      budget(defaultWalkBudget()) {
  contexts.reserve(32);
}

int Interpreter::report(std::u16string_view message) {
  reporter.reportSyntaxError(song, ERROR_LINE_SINGLE, message);
  return COMMAND_REPORTED;
}

NotationContext Interpreter::notationContext() {
  const NestContext& c = context();
  NotationContext n;
  n.where = c.state == CONTEXT_ROOT     ? NotationContext::TOP_LEVEL
            : c.state == CONTEXT_TUPLET ? NotationContext::TUPLET
                                        : NotationContext::CHORD;
  n.suppressed = macroCallDepth > 0 && !finger().scoreFlags[SCORE_FLAG_IN_MACROS];
  n.notationScale = c.notationScale;
  n.fixedNotationLength = c.fixedNotationLength;
  n.chordMarks = &chordMarks;
  return n;
}

uint32_t Interpreter::currentPosition() {
  const NestContext& c = context();
  return c.isChord() ? c.startTick : finger().positionTick;
}

int Interpreter::run(Ties ties) {
  contexts.clear();
  NestContext root;
  const Finger& f = finger();
  root.savedLength = f.defaultLength;
  root.savedGateValue = f.gateValue;
  root.savedGateMode = f.gateMode;
  root.savedLastEvent = f.lastEvent;
  root.startTick = f.positionTick;
  contexts.push_back(root);
  groupDepth = macroCallDepth = 0;
  steps = 0;
  nextBudgetCheck = BUDGET_CHECK_INTERVAL;
  nextTimeCount = 0;
  walkDepth = 0;
  replaying = false;
  memberSkipMode = 0;
  notationCap = NO_NOTATION_CAP;

  song.deferInsertions();
  int result = interpret(song.tokenList, nullptr);
  // Chord links share their place with the text: none may outlive the walk.
  // A reported error has released the events already.
  if (song.songState != SONG_FAILED) {
    for (const Finger& f : song.fingers) unlinkNoteOffs(f.chordNoteOffs);
    for (const NestContext& c : contexts) unlinkNoteOffs(c.savedNoteOffs);
  }
  if (result == COMMAND_STOP) result = COMMAND_DONE;
  if (result == COMMAND_DONE && ties == Ties::JOINED) {
    // The join needs no list: each finger's notes are read where they were
    // made.
    joinTiedNotes(song);
    song.dropNoteIndex();
  }
  song.linkWalkedEvents();
  if (result == COMMAND_SYNTAX) reporter.reportSyntaxError(song, ERROR_LINE_SINGLE, u"記述ミスがあります");
  return result;
}

int Interpreter::interpret(ScoreToken* first, ScoreToken* stop) {
  // Every chord, tuplet, group, macro call and replay walks one level
  // deeper. The bracket check bounds what the score writes; replays of
  // chords and tuplets can add levels of their own.
  if (walkDepth > NESTING_LIMIT) return report(NESTING_TOO_DEEP);
  ++walkDepth;
  const int result = walk(first, stop);
  --walkDepth;
  return result;
}

int Interpreter::walk(ScoreToken* first, ScoreToken* stop) {
  for (ScoreToken* token = first; token && token != stop;) {
    if (!replaying) {
      if (groupDepth == 0) song.rangeLine = token->line;
      song.currentLine = token->line;
      song.currentLineText = token->text;
    }
    ScoreToken* next = token->next;
    const char16_t c = token->text[0];
    if (++steps >= nextBudgetCheck)
      if (int result = checkBudget()) return result;
    if (memberSkipMode != 0 && c >= u'P' && c <= u'Y') {
      token = next;
      continue;
    }
    if (int result = dispatch(token, next)) return result;
    token = next;
  }
  return COMMAND_DONE;
}

WalkBudget& defaultWalkBudget() {
  static WalkBudget budget;
  return budget;
}

int Interpreter::checkBudget() {
  nextBudgetCheck = steps + BUDGET_CHECK_INTERVAL;
  const uint64_t events = song.eventCount();
  const uint64_t output = (song.songArena().bytesAllocated() + song.eventBytesAllocated()) / 16 + song.tokenCount;
  if (steps > budget.freeSteps + budget.stepsPerOutput * output)
    return report(u"演奏データを生まない繰返しが多すぎます");
  // The cheap count of times is a lower bound: count exactly before
  // refusing, and at most once per eighth more events.
  const auto tooManyPerTime = [&](uint64_t times) { return events > budget.freeEvents + budget.eventsPerTime * times; };
  bool piled = song.insertWalk() > budget.freeInsertWalk + budget.insertWalkPerEvent * events;
  if (!piled && tooManyPerTime(song.eventTimeCount()) && events >= nextTimeCount) {
    nextTimeCount = events + events / 8;
    piled = tooManyPerTime(song.countEventTimes());
  }
  if (piled) return report(u"同じ時刻に重なるデータが多すぎます");
  if (budget.eventCeiling != 0 && events > budget.eventCeiling) return report(u"繰返し数が多すぎます");
  if (song.memoryCeiling != 0 && song.bytesHeld() > song.memoryCeiling) return report(MEMORY_SHORT);
  return COMMAND_DONE;
}

int Interpreter::dispatch(ScoreToken* token, ScoreToken*& next) {
  const std::u16string_view text = token->view();
  const char16_t c = text[0];
  if (isNoteLetter(c)) return noteToken(*token);
  switch (c) {
    case u'<':
    case u'>':
      return octaveStep(*token);
    case u'[':
      if (!token->partner) return COMMAND_SYNTAX;
      next = token->partner->next;
      return chord(*token);
    case u'(':
      if (startsWith(text, u"()")) return replay(*token, true);
      if (!token->partner) return COMMAND_SYNTAX;
      next = token->partner->next;
      return tuplet(*token);
    case u',':
      return replay(*token, false);
    case u'&':
      return tie(*token);
    case u'\'':
      return chordName(*token);
    case u'"':
      return passThrough(*token);
    case u'{':
    case u'$':
    case u'*':
      return groupOrStar(token, next);
    case u'?':
    case u'o':
    case u'p':
    case u'q':
    case u'v':
    case u'w':
    case u'x':
    case u'y':
      return fingerCommand(false, text);
    case u'@':
      return memberDeclaration(*token);
    case u'#':
      return fingerDeclaration(*token);
    case u'P':
    case u'T':
    case u'S':
    case u'U':
    case u'V':
    case u'Q':
    case u'R':
    case u'W':
    case u'X':
    case u'Y':
    case u'\\':
    case u'%':
      return hooks.memberCommand(*this, *token);
    case u'}':
      return COMMAND_DONE;
    default:
      // Closing brackets are handled with their openings; anything else
      // cannot begin a command.
      return COMMAND_SYNTAX;
  }
}

// Walks the body between `opening` and its partner `count` times.
int Interpreter::repeatBody(ScoreToken* opening, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (int result = interpret(opening->next, opening->partner)) return result;
  return COMMAND_DONE;
}

int Interpreter::groupOrStar(ScoreToken* token, ScoreToken*& next) {
  const std::u16string_view text = token->view();
  if (text[0] == u'$') {
    if (text.size() > 1 && text[1] == u'{') {
      // A macro call walks the definition's body with the call's count.
      ScoreToken* definition = token->partner;
      if (!definition || !definition->partner) return COMMAND_SYNTAX;
      ++groupDepth;
      ++macroCallDepth;
      int result = repeatBody(definition, token->repeatCount);
      --groupDepth;
      --macroCallDepth;
      return result;
    }
    // A definition plays where it stands, as often as its closing says.
    if (!token->partner) return COMMAND_SYNTAX;
    next = token->partner->next;
    return repeatBody(token, token->partner->repeatCount);
  }
  const size_t brace = groupBraceAt(text);
  if (brace == std::u16string_view::npos) {
    // Star commands. `*DRUM` took effect before the walk.
    if (text == u"*STOP\"\"") return COMMAND_STOP;
    if (startsWith(text, u"*DRUM\"")) return COMMAND_DONE;
    return hooks.starCommand(*this, *token);
  }
  if (brace + 1 < text.size() && text[brace + 1] == u'}') {
    ScoreToken* group = token->partner;
    if (!group || !group->partner) return COMMAND_SYNTAX;
    ++groupDepth;
    int result = repeatBody(group, token->repeatCount);
    --groupDepth;
    return result;
  }
  if (!token->partner) return COMMAND_SYNTAX;
  next = token->partner->next;
  return repeatBody(token, token->partner->repeatCount);
}

int Interpreter::octaveStep(const ScoreToken& token) {
  if (token.length() != 1) return COMMAND_SYNTAX;
  Finger& f = finger();
  f.octave = static_cast<int8_t>(f.octave + (token.text[0] == u'<' ? 1 : -1));
  return COMMAND_DONE;
}

int Interpreter::tie(const ScoreToken& token) {
  if (token.length() != 1) return COMMAND_SYNTAX;
  Finger& f = finger();
  for (SongEvent* off = f.chordNoteOffs; off; off = f.inChord ? static_cast<SongEvent*>(off->chordNext) : nullptr) {
    off->kind = TIED_NOTE_OFF;
    // The gate shortened the note: a tied note sounds to its written end.
    if (off->time < off->tick) song.moveEventLater(off, off->tick);
  }
  if (f.chordNoteOffs && song.lilyPondConfigured && f.scoreFlags[SCORE_FLAG_NOTATION])
    song.appendNotation(NOTATION_TIE, 0, 0, f, notationContext());
  return COMMAND_DONE;
}

int Interpreter::passThrough(const ScoreToken& token) {
  if (token.length() < 2 || token.text[token.length() - 1] != u'"')
    return report(u"楽譜スルーの記述が完結していません");
  if (!song.lilyPondConfigured) return COMMAND_DONE;
  Finger& f = finger();
  NotationEvent* n = song.appendNotation(NOTATION_TEXT, 0, 0, f, notationContext());
  if (!n) return COMMAND_DONE;
  const std::u16string_view raw = token.view().substr(1, token.length() - 2);
  if (!song.trustedScore) {
    // Checked as the writer will place it: unescaped and cut to its limit.
    std::u16string placed(raw);
    unescapeText(placed);
    if (placed.size() > LILYPOND_PASS_THROUGH_LIMIT) placed.resize(LILYPOND_PASS_THROUGH_LIMIT);
    if (size_t at = unsafeLilyPondPiece(placed); at != std::u16string::npos)
      return report(refusedLilyPondText(placed, at));
  }
  n->paramText = song.songText(raw);
  return COMMAND_DONE;
}

bool Interpreter::liesWithin(const ScoreToken* wanted, ScoreToken* first, ScoreToken* stop, int depth) {
  if (depth > SEARCH_DEPTH_LIMIT) return false;
  for (ScoreToken* t = first; t && t != stop; t = t->next) {
    if (t == wanted) return true;
    const std::u16string_view text = t->view();
    ScoreToken* body = nullptr;
    int32_t count = 0;
    if (text[0] == u'$' && text.size() > 1 && text[1] == u'{') {
      body = t->partner;
      count = t->repeatCount;
    } else if (size_t brace =
                   (text[0] == u'{' || text[0] == u'*') ? groupBraceAt(text) : std::u16string_view::npos;
               brace != std::u16string_view::npos) {
      if (brace + 1 < text.size() && text[brace + 1] == u'}') {
        body = t->partner;
        count = t->repeatCount;
      } else if (t->partner && t->partner->repeatCount < 1) {
        t = t->partner;  // a body that is never walked
        continue;
      }
    } else if (text[0] == u'$' && t->partner && t->partner->repeatCount < 1) {
      t = t->partner;
      continue;
    }
    if (body && body->partner && count >= 1 && liesWithin(wanted, body->next, body->partner, depth + 1))
      return true;
  }
  return false;
}

int Interpreter::replay(ScoreToken& token, bool tuplet) {
  Finger& f = finger();
  ScoreToken* target = tuplet ? f.lastTuplet : f.lastChord;
  if (!target) return report(tuplet ? u"再現すべき連符がありません" : u"再現すべき和音・コードがありません");

  // A replay inside a chord or tuplet that is itself being replayed would
  // otherwise replay its own bracket without end: it keeps the target it
  // had on the first pass.
  if (contexts.size() > 1) {
    ScoreToken* remembered = token.partner;
    if (remembered && target->text[0] != u'\'' && target->partner &&
        liesWithin(&token, target->next, target->partner, 0)) {
      target = remembered;
      if (tuplet)
        f.lastTuplet = target;
      else
        f.lastChord = target;
    }
    token.partner = target;
  }

  // A bracket that holds a replay of itself, met before that replay ever
  // ran (a tuplet of length 0 hands its chords on unplayed), would replay
  // itself without end.
  for (const ScoreToken* open : replayTargets)
    if (open == target) return report(tuplet ? u"再現すべき連符がありません" : u"再現すべき和音・コードがありません");

  const bool chordNameTarget = target->text[0] == u'\'';
  ScoreToken* holder = chordNameTarget ? target : target->partner;
  if (!holder) return COMMAND_SYNTAX;
  std::u16string text;
  if (chordNameTarget) {
    const std::u16string_view own = target->view();
    const size_t second = own.find(u'\'', 1);
    text = own.substr(0, second == std::u16string_view::npos ? own.size() : second + 1);
  } else {
    text = tuplet ? u")" : u"]";
  }
  text += token.view().substr(tuplet ? 2 : 1);
  if (text.size() + 1 > REPLAY_TEXT_LIMIT) return COMMAND_SYNTAX;

  // The swapped-in text has the form of a token text: its length before it.
  std::u16string swapped(text.size() + 2, u'\0');
  const char16_t* swappedText = TokenTexts::format(text, swapped.data());
  const char16_t* savedText = holder->text;
  holder->text = swappedText;
  song.currentLine = token.line;
  song.currentLineText = token.text;
  const bool wasReplaying = replaying;
  replaying = true;
  replayTargets.push_back(target);
  int result = interpret(target, holder->next);
  replayTargets.pop_back();
  replaying = wasReplaying;
  holder->text = savedText;
  if (song.currentLineText == swappedText) song.currentLineText = token.text;
  return result;
}

int Interpreter::chordName(ScoreToken& token) {
  NestContext& c = context();
  if (c.isChord()) {
    Finger& f = finger();
    f.positionTick = c.startTick;
    f.lastEvent = c.savedLastEvent;
  }
  int result = hooks.chordName(*this, token);
  if (result == COMMAND_DONE) finger().lastChord = &token;
  return result;
}

int Interpreter::memberDeclaration(const ScoreToken& token) {
  const std::u16string_view rest = token.view().substr(1);
  if (!rest.empty() && (rest[0] == u'+' || rest[0] == u'-' || rest[0] == u'=')) {
    if (rest.size() != 1) return COMMAND_SYNTAX;
    memberSkipMode = rest[0] == u'+' ? 0 : rest[0] == u'-' ? 1 : 2;
    return COMMAND_DONE;
  }
  if (memberSkipMode != 0) return COMMAND_DONE;
  const bool allBut = !rest.empty() && rest[0] == u'~';
  const std::u16string_view letters = rest.substr(allBut ? 1 : 0);
  for (char16_t letter : letters)
    if (memberChannel(letter) < 0) return report(u"メンバー宣言にミスがあります");
  for (auto& m : song.members) m.selected = allBut ? 1 : 0;
  if (letters.empty()) song.members[song.currentChannel].selected = 1;
  for (char16_t letter : letters) song.members[memberChannel(letter)].selected = allBut ? 0 : 1;
  return COMMAND_DONE;
}

int Interpreter::fingerDeclaration(const ScoreToken& token) {
  if (context().state != CONTEXT_ROOT) return report(u"フィンガー宣言(#)は和音内や連符内では使えません");
  const std::u16string_view text = token.view();
  const int channel = text.size() > 1 ? memberChannel(text[1]) : -1;
  if (channel < 0) return report(u"メンバー指定にミスがあります");
  size_t at = 2;
  const int32_t index = readDecimal(text, at);
  if (index < 0 || index > 9 || at != text.size()) return report(u"フィンガー指定にミスがあります");
  if (memberSkipMode == 2) memberSkipMode = 0;
  NestContext& root = contexts.front();
  finger().savedArpeggioStep = root.arpeggioStep;
  song.currentChannel = channel;
  song.currentFinger = index;
  root.arpeggioStep = finger().savedArpeggioStep;
  root.accentState = ACCENT_NONE;
  return COMMAND_DONE;
}

int compileTokens(Song& song, Reporter& reporter) {
  Interpreter interpreter(song, reporter);
  const int result = interpreter.run(Interpreter::Ties::JOINED);
  // The passes insert nothing by time.
  song.forgetEventTimes();
  if (result) return result;
  return finishTimeline(song, reporter);
}

}  // namespace zelvo
