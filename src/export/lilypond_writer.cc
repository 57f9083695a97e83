#include "export/lilypond_writer.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "compiler/sysex_data.h"
#include "base/text.h"

namespace zelvo {

namespace {

const char* const STAFF_KINDS[] = {"Staff", "RhythmicStaff", "ChoirStaff", "StaffGroup", "GrandStaff"};
const char* const HEADER_NAMES[HEADER_FIELD_COUNT] = {"title", "subtitle",  "instrument", "composer", "opus",
                                                      "meter", "piece", "copyright",  "tagline"};

struct DurationEntry {
  const char* text;
  int ticks;
};
constexpr DurationEntry DURATIONS[] = {
    {"1", 3840},  {"2..", 3360}, {"2.", 2880},  {"2", 1920},   {"4..", 1680}, {"4.", 1440}, {"4", 960},
    {"8..", 840}, {"8.", 720},   {"8", 480},    {"16..", 420}, {"16.", 360},  {"16", 240},  {"32..", 210},
    {"32.", 180}, {"32", 120},   {"64..", 105}, {"64.", 90},   {"64", 60},    {"128.", 45}, {"128", 30}};
constexpr int DURATION_COUNT = sizeof DURATIONS / sizeof DURATIONS[0];

const char* const KEYS[] = {"ces \\major", "ges \\major", "des \\major", "f \\minor",  "c \\minor",
                            "g \\minor",   "d \\minor",   "c \\major",   "g \\major",  "d \\major",
                            "a \\major",   "e \\major",   "gis \\minor", "dis \\minor", "ais \\minor"};
const char* const CLEFS[] = {"treble", "soprano", "mezzosoprano", "alto", "tenor", "baritone", "bass"};
const char* const DYNAMICS[] = {"ppp", "pp", "p", "mp", "sp", "fff", "ff", "f", "mf", "sf"};
const char* const HAIRPINS[] = {"!", ">", "<", "dim", "cresc"};
const char* const STACCATOS[] = {" --", " -_", " -.", " -!"};

// Chord-mode suffixes by chord quality index.
const char* const CHORD_SUFFIXES[] = {
    "",       "",        "m",       "5+",      "aug",    "m5+",   "5-",     "m5-",   "dim",     "sus2",
    "sus4",   "7",       "m7",      "maj",     "m maj",  "7.5+",  "aug7",   "m7.5+", "7.5-",    "m7.5-",
    "maj5+",  "m maj5+", "maj5-",   "m maj5-", "m maj5-", "6",    "m6",     "5.9",   "m5.9",    "dim7",
    "7sus4",  "9",       "m9",      "maj9",    "m maj9", "9.5+",  "m9.5+",  "9.5-",  "m9.5-",   "7.9+",
    "m7.9+",  "7.9-",    "m7.9-",   "6.9",     "m6.9",   "dim9",  "9sus4"};
constexpr int CHORD_SUFFIX_COUNT = sizeof CHORD_SUFFIXES / sizeof CHORD_SUFFIXES[0];

constexpr int LINE_LIMIT = 120;
constexpr size_t PASS_THROUGH_LIMIT = 1024;

std::string format(const char* pattern, long long value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

bool isSounding(const Song& song, int member, int finger) {
  if (member >= MEMBER_COUNT || finger >= FINGERS_PER_MEMBER) return false;
  return song.members[member].audible != 0 && song.finger(member, finger).audible > 0;
}

bool isFingerItem(char16_t op) { return op == u'=' || op == u'-' || op == u'+' || op == u'*' || op == u'@'; }

int32_t notationTotal(const Finger& f) { return f.notationTime + f.pendingRest + f.unwrittenTime; }

struct Split {
  int wholes = 0;
  const char* duration = nullptr;  // null: whole notes only
  int remainder = 0;
};

// The semitone of a notation value with its accidental, for comparing pitches
// the way LilyPond ties them (enharmonic pitches tie).
int notatedSemitone(int value, int accidental) {
  static const int STEPS[] = {0, 2, 4, 5, 7, 9, 11};
  return ((value + 6) / 7) * 12 + STEPS[(value + 6) % 7] + accidental;
}

// What the score's pass-through texts say about bar lengths, which LilyPond
// keeps for the whole score: a whole note per bar unless `\time` says
// otherwise; unknown when the texts change the timing in ways we do not
// follow (several time signatures, upbeats, free time).
constexpr int64_t UNKNOWN_BAR = 0;

bool timingText(std::u16string_view text) {
  for (std::u16string_view word : {u"\\time", u"\\partial", u"\\cadenza", u"Timing", u"measureLength"})
    if (text.find(word) != std::u16string_view::npos) return true;
  return false;
}

// The bar length of a text "\time N/D" (ticks), UNKNOWN_BAR for any other
// timing text.
int64_t barOfTimeText(std::u16string_view text) {
  const size_t at = text.find(u"\\time");
  if (at == std::u16string_view::npos || text.find(u"\\time", at + 1) != std::u16string_view::npos) return UNKNOWN_BAR;
  for (std::u16string_view word : {u"\\partial", u"\\cadenza", u"Timing", u"measureLength"})
    if (text.find(word) != std::u16string_view::npos) return UNKNOWN_BAR;
  size_t i = at + 5;
  auto number = [&](int64_t& n) {
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    const size_t start = i;
    n = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && n < 1000) n = n * 10 + (text[i++] - u'0');
    return i > start && n > 0 && n < 1000;
  };
  int64_t count = 0, unit = 0;
  if (!number(count) || i >= text.size() || text[i] != u'/') return UNKNOWN_BAR;
  ++i;
  if (!number(unit) || TICKS_PER_WHOLE * count % unit != 0) return UNKNOWN_BAR;
  return TICKS_PER_WHOLE * count / unit;
}

// Writes one finger's records or one chord-name line, tracking what the
// printed durations still owe the compiled time.
class LineWriter {
 public:
  LineWriter(std::string& out) : out_(out) {}
  // `bar`: the bar length in ticks, UNKNOWN_BAR when the bar lines are not
  // known; `endsScore`: the voice lasts as long as the longest one.
  LineWriter(std::string& out, int64_t bar, bool endsScore) : out_(out), bar_(bar), endsScore_(endsScore) {}

  void put(std::string_view text) {
    out_ += text;
    counter_ += static_cast<int>(text.size());
  }
  void put(std::u16string_view text) { put(toUtf8(text)); }
  // Before a note, rest, chord or chord name.
  void breakLongLine() {
    if (counter_ > LINE_LIMIT) {
      out_ += "\n\t";
      counter_ = 0;
    }
  }

  Split splitDuration(int length) {
    // Inside a tuplet printed without its bracket the notes show their time.
    if (inBracket_ && scaleBy_ != scaleFrom_) length = static_cast<int>(int64_t{length} * scaleBy_ / scaleFrom_);
    if (inGrace_) {
      if (!inBracket_) spacerDebt_ += length;
      length *= 2;
    } else if (!inBracket_) {
      length += spacerDebt_;
      spacerDebt_ = 0;
      position_ += length;
    }
    constexpr int WHOLE = TICKS_PER_WHOLE;
    Split s;
    int rest = length;
    if (length > WHOLE) {
      s.wholes = (length - 1) / WHOLE;
      rest = (length - 1) % WHOLE + 1;
    }
    const DurationEntry* entry = &DURATIONS[DURATION_COUNT - 1];
    for (const DurationEntry& e : DURATIONS)
      if (e.ticks <= rest) {
        entry = &e;
        break;
      }
    if (!inBracket_ && !inGrace_) s.remainder = std::max(0, rest - entry->ticks);
    if (entry == &DURATIONS[0])
      ++s.wholes;
    else
      s.duration = entry->text;
    return s;
  }

  void remainderSpacer(const Split& s) {
    if (s.remainder > 0) put(format(" s64*%lld/60", s.remainder));
  }

  void writeWholes(const Split& s) {
    put(format("*%lld", s.wholes));
  }

  void writeRecords(const Song& song, const Finger& finger, bool firstVoice);
  // Tempo marks of this voice's moments that no printed voice carries
  // (time, record), in time order.
  void carryTempos(std::vector<std::pair<int64_t, const NotationEvent*>> marks) { tempos_ = std::move(marks); }
  void writeChordNames(const Finger& finger);
  void finish() {
    if (inGrace_) put(" }");
    if (spacerDebt_ > 0) put(format(" s64*%lld/60", spacerDebt_));
  }

 private:
  struct Saved {
    int spacerDebt;
    bool inBracket;
    int length;  // of the bracket's opening record
    bool bare = false;  // a tuplet printed without its bracket
    int64_t scaleBy = 1, scaleFrom = 1;
  };
  void push(int length = 0, bool bare = false) {
    stack_.push_back({spacerDebt_, inBracket_, length, bare, scaleBy_, scaleFrom_});
    inBracket_ = true;
  }
  bool closesBare() const { return !stack_.empty() && stack_.back().bare; }
  // The opening record's length.
  int pop() {
    if (stack_.empty()) {
      inBracket_ = false;
      return 0;
    }
    const Saved saved = stack_.back();
    spacerDebt_ = saved.spacerDebt;
    inBracket_ = saved.inBracket;
    scaleBy_ = saved.scaleBy;
    scaleFrom_ = saved.scaleFrom;
    stack_.pop_back();
    return saved.length;
  }
  void writeNote(const NotationEvent& n, bool firstVoice);
  std::string marks(const NotationEvent& n);
  void tempoMark(const NotationEvent& n);
  // Before something that takes time at the voice's outer level.
  void carriedTemposUpTo(int64_t time);
  // A whole-bar rest (R) only stands on a bar line and fills whole bars;
  // anywhere else LilyPond misplaces it.
  bool wholeBarsFrom(int64_t start, int wholes) const {
    return bar_ != UNKNOWN_BAR && !inBracket_ && !inGrace_ && (start - barStart_) % bar_ == 0 &&
           int64_t{wholes} * TICKS_PER_WHOLE % bar_ == 0;
  }
  // After a note, rest, chord or bracket that takes time: where a hairpin
  // end at the voice's end is attached (before any " \\\\").
  void timedEnd() {
    lastTimedEnd_ = out_.size();
    ++timedSinceSpanner_;
  }
  void hairpinEnd();

  std::string& out_;
  int counter_ = 0;
  int spacerDebt_ = 0;
  bool inBracket_ = false;
  bool inGrace_ = false;
  std::vector<Saved> stack_;
  // The printed time of the voice so far, at its outer level, and where the
  // bars are counted from.
  int64_t position_ = 0;
  int64_t bar_ = UNKNOWN_BAR;
  int64_t barStart_ = 0;
  bool endsScore_ = false;
  size_t lastTimedEnd_ = std::string::npos;
  // The dynamics spanner last started (HAIRPINS index, 0 none), where its
  // start was written and how many timed things were written since.
  int openSpanner_ = 0;
  size_t spannerStartAt_ = 0;
  int timedSinceSpanner_ = 0;
  bool pedalDown_ = false;
  // Lengths inside a bare tuplet are multiplied by scaleBy_ / scaleFrom_.
  int64_t scaleBy_ = 1, scaleFrom_ = 1;
  std::vector<std::pair<int64_t, const NotationEvent*>> tempos_;
  size_t nextTempo_ = 0;
  // The pitches of the chord being written, for its tie.
  std::vector<int> chordPitches_;
};

// `pedalDown`: whether the voice's pedal is down before this mark; a press
// while it is down is a re-pedal, printed with its release, and a release
// while it is up prints nothing (LilyPond finds no pedal to end).
std::string marksText(const NotationEvent& n, bool& pedalDown) {
  std::string s;
  if (n.staccatoMark >= 1 && n.staccatoMark <= 4) s += STACCATOS[n.staccatoMark - 1];
  switch (n.marks & 0x0F) {
    case 1: s += " ->"; break;
    case 2: s += " -^"; break;
    default: break;
  }
  if (n.shortNote == 2) s += " \\trill";
  if (n.shortNote == 3) s += " :32";
  switch (n.marks >> 4) {
    case 1:
      if (pedalDown) s += " \\sustainOff";
      pedalDown = false;
      break;
    case 2:
      s += pedalDown ? " \\sustainOff \\sustainOn" : " \\sustainOn";
      pedalDown = true;
      break;
    default: break;
  }
  if (n.dynamicsMark >= 1 && n.dynamicsMark <= 10) s += std::string(" \\") + DYNAMICS[n.dynamicsMark - 1];
  if (n.bendMark != 0) s += format(n.bendMark > 0 ? " -\\bendAfter #+%lld" : " -\\bendAfter #%lld", n.bendMark);
  return s;
}

// The pitches a tie after `tie` could reach: the next note's, or the notes of
// the next chord. False when that cannot be told (a bracket, the end), in
// which case the tie is written as before.
bool pitchesAfterTie(const NotationEvent* tie, std::vector<int>& pitches) {
  pitches.clear();
  for (const NotationEvent* e = tie->next; e; e = e->next) {
    switch (e->kind) {
      case NOTATION_CHORD_NOTE: continue;  // the rest of the chord the tie stands in
      case NOTATION_CHORD:
        if (e->value != 0) continue;  // that chord's closing
        for (const NotationEvent* c = e->next; c && c->kind != NOTATION_CHORD; c = c->next)
          if (c->kind == NOTATION_CHORD_NOTE) pitches.push_back(notatedSemitone(c->value, c->accidental));
        return true;
      case NOTATION_NOTE:
      case NOTATION_SHORT_CHORD_NOTE: pitches.push_back(notatedSemitone(e->value, e->accidental)); return true;
      case NOTATION_REST: return true;  // nothing to tie to
      case NOTATION_TUPLET: continue;     // into or out of one: its notes come next
      case NOTATION_SECOND_VOICE:
      case NOTATION_GRACE: return false;
      default: continue;
    }
  }
  return false;
}

// A tie record ahead of the next note, chord or bracket, and a note there
// that it can reach: LilyPond leaves a tie between different pitches
// unterminated, and warns.
bool tieFollows(const NotationEvent& n, const std::vector<int>& from) {
  for (const NotationEvent* e = n.next; e; e = e->next) {
    if (e->kind == NOTATION_TIE) {
      std::vector<int> to;
      if (!pitchesAfterTie(e, to)) return true;
      for (int pitch : from)
        if (std::find(to.begin(), to.end(), pitch) != to.end()) return true;
      return false;
    }
    if (e->kind >= NOTATION_REST && e->kind <= NOTATION_TUPLET) return false;
  }
  return false;
}

bool tieFollows(const NotationEvent& n) { return tieFollows(n, {notatedSemitone(n.value, n.accidental)}); }

// A rest, note or opening bracket: where a voice's outer level moves on.
bool takesTime(const NotationEvent& n) {
  switch (n.kind) {
    case NOTATION_REST:
    case NOTATION_NOTE:
    case NOTATION_SHORT_CHORD_NOTE: return true;
    case NOTATION_CHORD:
    case NOTATION_SECOND_VOICE:
    case NOTATION_TUPLET:
    case NOTATION_GRACE: return n.value == 0;
    default: return false;
  }
}

bool powerOfTwo(unsigned long n) { return n != 0 && (n & (n - 1)) == 0; }

// A tuplet of the ratio numerator/denominator, both powers of two, that
// holds only notes, rests and chords whose lengths at the tuplet's time are
// note values of the duration table: those print as they sound.
bool plainInTime(const NotationEvent& open, unsigned long numerator, unsigned long denominator) {
  if (!powerOfTwo(numerator) || !powerOfTwo(denominator)) return false;
  int elements = 0;
  for (const NotationEvent* e = open.next; e; e = e->next) {
    int64_t length = -1;
    switch (e->kind) {
      case NOTATION_TUPLET: return e->value != 0 && elements > 0;  // its closing; a nested one keeps the bracket
      case NOTATION_SECOND_VOICE:
      case NOTATION_GRACE: return false;
      case NOTATION_REST:
      case NOTATION_NOTE:
      case NOTATION_SHORT_CHORD_NOTE: length = e->length; break;
      case NOTATION_CHORD:
        if (e->value != 0) length = e->length;
        break;
      default: break;
    }
    if (length < 0) continue;
    const int64_t scaled = length * static_cast<int64_t>(denominator);
    if (scaled % static_cast<int64_t>(numerator) != 0) return false;
    const int64_t ticks = scaled / static_cast<int64_t>(numerator);
    if (std::none_of(std::begin(DURATIONS), std::end(DURATIONS), [&](const DurationEntry& d) { return d.ticks == ticks; }))
      return false;
    ++elements;
  }
  return false;
}

// No rest, note or bracket after `n`: nothing of the voice takes time any more.
bool lastTimed(const NotationEvent& n) {
  for (const NotationEvent* e = n.next; e; e = e->next)
    if (e->kind >= NOTATION_REST && e->kind <= NOTATION_GRACE) return false;
  return true;
}

void LineWriter::writeRecords(const Song& song, const Finger& finger, bool firstVoice) {
  for (const NotationEvent* e = finger.notationHead; e; e = e->next) {
    const NotationEvent& n = *e;
    if (!inBracket_ && !inGrace_ && takesTime(n)) carriedTemposUpTo(position_);
    switch (n.kind) {
      case NOTATION_REST: {
        breakLongLine();
        const char letter = n.value == 1 ? 's' : 'r';
        const int64_t start = position_;
        Split s = splitDuration(n.length);
        if (s.wholes > 0) {
          const bool multiBar = firstVoice && s.wholes > 1 && wholeBarsFrom(start, s.wholes);
          put(std::string(" ") + (multiBar ? 'R' : letter) + "1");
          if (s.wholes > 1) writeWholes(s);
          put(marks(n));
          if (s.duration) put(std::string(" ") + letter + s.duration);
        } else {
          put(std::string(" ") + letter + s.duration + marks(n));
        }
        remainderSpacer(s);
        timedEnd();
        break;
      }
      case NOTATION_NOTE:
      case NOTATION_SHORT_CHORD_NOTE:
        breakLongLine();
        writeNote(n, firstVoice);
        timedEnd();
        if (n.kind == NOTATION_SHORT_CHORD_NOTE) put(" \\\\");
        break;
      case NOTATION_CHORD_NOTE:
        put(" " + lilyPondPitch(n.value, n.accidental));
        chordPitches_.push_back(notatedSemitone(n.value, n.accidental));
        if (tieFollows(n)) put(" ~");
        break;
      case NOTATION_CHORD:
        if (n.value == 0) {
          breakLongLine();
          put(" <");
          push();
          chordPitches_.clear();
          break;
        }
        {
          pop();
          const char* arpeggio = n.value == 3 || n.value == 4 ? " \\arpeggio" : "";
          Split s = splitDuration(n.length);
          if (s.wholes > 0) {
            put(" >1");
            writeWholes(s);
            put(std::string(arpeggio) + marks(n));
            if (s.duration) put(std::string(" ~ q") + s.duration);
          } else {
            put(std::string(" >") + s.duration + arpeggio + marks(n));
          }
          remainderSpacer(s);
          if (tieFollows(n, chordPitches_)) put(" ~");
          timedEnd();
          if (n.value == 2 || n.value == 4) put(" \\\\");
        }
        break;
      case NOTATION_SECOND_VOICE:
        if (n.value == 0) {
          put(" <<");
          push();
          break;
        }
        pop();
        if (n.length == 0) {
          put(" >>");
          if (!inBracket_) bar_ = UNKNOWN_BAR;  // its time is whatever its voices take
        } else {
          Split s = splitDuration(n.length);
          if (s.wholes > 0) {
            put(" s1");
            writeWholes(s);
            put(" >>");
            if (s.duration) put(std::string(" s") + s.duration);
          } else {
            put(std::string(" s") + s.duration + " >>");
          }
          remainderSpacer(s);
          timedEnd();
        }
        if (n.value == 2) put(" \\\\");
        break;
      case NOTATION_TUPLET:
        if (n.value == 0) {
          unsigned long numerator = 0, denominator = 1;
          if (n.length == 0) {
            put(" \\once \\override TupletNumber #'stencil = ##f");
          } else {
            const long param = std::max<int32_t>(n.param, 0);
            const long length = n.length;
            const long divisor = std::gcd(param, length);
            numerator = divisor ? param / divisor : 0;
            denominator = divisor ? length / divisor : 1;
            // A tuplet of equal notes counts in those notes: six sixteenths
            // in a quarter are 6/4, not 3/2.
            if (n.bendMark >= 0 && n.bendMark < DURATION_COUNT) {
              const long ticks = DURATIONS[n.bendMark].ticks;
              const long notes = param / ticks;
              if (param % ticks == 0 && notes > static_cast<long>(numerator) && length % ticks == 0) {
                numerator = notes;
                denominator = length / ticks;
              }
            }
          }
          // A ratio of 1/1 is no tuplet, and one of powers of two only
          // changes note values: such notes print plainly at their time.
          const bool bare = n.length != 0 && (numerator == denominator || plainInTime(n, numerator, denominator));
          if (bare) {
            push(n.length, true);
            scaleBy_ *= static_cast<int64_t>(denominator);
            scaleFrom_ *= static_cast<int64_t>(numerator);
            break;
          }
          char buffer[64];
          std::snprintf(buffer, sizeof buffer, " \\tuplet %lu/%lu {", numerator, denominator);
          put(buffer);
          push(n.length);
          break;
        }
        {
          const bool bare = closesBare();
          const int length = pop();
          if (inGrace_ && n.value == 1) spacerDebt_ += n.length;
          if (!inBracket_ && !inGrace_) position_ += length;
          if (!bare) put(" }");
        }
        timedEnd();
        if (n.value == 2) put(" \\\\");
        break;
      case NOTATION_GRACE:
        if (n.value == 0) {
          put(" \\acciaccatura {");
          inGrace_ = true;
        } else {
          put(" }");
          inGrace_ = false;
        }
        break;
      case NOTATION_KEY:
        if (n.value < 15) put(std::string(" \\key ") + KEYS[n.value]);
        break;
      case NOTATION_CLEF:
        if (n.value < 7) put(std::string(" \\clef ") + CLEFS[n.value]);
        break;
      case NOTATION_TEMPO:
        tempoMark(n);
        break;
      case NOTATION_DYNAMICS:
        if (n.value == 0 && lastTimed(n)) {
          hairpinEnd();
        } else if (n.value < 5) {
          if (n.value != 0) {
            openSpanner_ = n.value;
            spannerStartAt_ = out_.size();
            timedSinceSpanner_ = 0;
          }
          put(std::string(" s1*0 \\") + HAIRPINS[n.value]);
        }
        break;
      case NOTATION_TEXT:
        if (n.paramText) {
          std::u16string text(n.paramText);
          unescapeText(text);
          if (text.size() > PASS_THROUGH_LIMIT) text.resize(PASS_THROUGH_LIMIT);
          if (!text.empty()) put(u" " + text);
          // A time signature starts its bars here.
          if (bar_ != UNKNOWN_BAR && timingText(text)) {
            bar_ = barOfTimeText(text);
            barStart_ = position_;
          }
        }
        break;
      default: break;  // ties are written by the notes before them
    }
  }
  (void)song;
}

// A dynamics spanner that ends with its voice ends after the last note, on a
// spacer of no length (before a " \\\\" that follows the note). A "cresc." or
// "dim." text cannot end in the score's last column, so with a voice lasting
// to the score's end it ends on the last note, and one that only starts at
// that note becomes a hairpin.
void LineWriter::hairpinEnd() {
  const bool attachable = spacerDebt_ == 0 && !inGrace_ && stack_.empty() && lastTimedEnd_ != std::string::npos;
  const int spanner = openSpanner_;
  openSpanner_ = 0;
  if (!attachable) {
    put(" s1*0 \\!");
    return;
  }
  if ((spanner == 3 || spanner == 4) && endsScore_) {
    if (timedSinceSpanner_ > 1) {
      out_.insert(lastTimedEnd_, " \\!");
      counter_ += 3;
      return;
    }
    const std::string from = std::string(" s1*0 \\") + HAIRPINS[spanner];
    const std::string to = std::string(" s1*0 \\") + HAIRPINS[spanner - 2];
    if (spannerStartAt_ < lastTimedEnd_ && out_.compare(spannerStartAt_, from.size(), from) == 0) {
      out_.replace(spannerStartAt_, from.size(), to);
      counter_ -= static_cast<int>(from.size() - to.size());
      lastTimedEnd_ -= from.size() - to.size();
    }
  }
  const std::string end = " s1*0 \\!";
  out_.insert(lastTimedEnd_, end);
  counter_ += static_cast<int>(end.size());
}

std::string LineWriter::marks(const NotationEvent& n) { return marksText(n, pedalDown_); }

void LineWriter::tempoMark(const NotationEvent& n) {
  if (n.value == 0)
    put(format(" \\tempo 4=%lld", static_cast<uint32_t>(n.length)));
  else if (n.value <= 2)
    put(std::string(" \\tempo \\markup { \\italic \\medium \"") + (n.value == 1 ? "rit" : "accel") + ".\" }");
}

void LineWriter::carriedTemposUpTo(int64_t time) {
  while (nextTempo_ < tempos_.size() && tempos_[nextTempo_].first <= time) tempoMark(*tempos_[nextTempo_++].second);
}

void LineWriter::writeNote(const NotationEvent& n, bool firstVoice) {
  const std::string pitch = lilyPondPitch(n.value, n.accidental);
  Split s = splitDuration(n.length);
  if (s.wholes > 0) {
    put(" " + pitch + "1");
    writeWholes(s);
    put(marks(n));
    if (s.duration) put(" ~" + pitch + s.duration);
  } else {
    put(" " + pitch + s.duration + marks(n));
  }
  remainderSpacer(s);
  if (tieFollows(n)) put(" ~");
}

void LineWriter::writeChordNames(const Finger& finger) {
  for (const ChordSymbol* c = finger.chordSymbolHead; c; c = c->next) {
    if (c->offset > 0) {
      Split s = splitDuration(c->offset);
      if (s.wholes > 0) {
        put(" s1");
        writeWholes(s);
      }
      if (s.duration) put(std::string(" s") + s.duration);
      remainderSpacer(s);
    }
    breakLongLine();
    Split s = splitDuration(c->length);
    const char* suffix = c->chordKind < CHORD_SUFFIX_COUNT ? CHORD_SUFFIXES[c->chordKind] : "";
    std::string name = " " + lilyPondPitch(c->root + 29, c->rootAccidental);
    // A chord name of whole notes takes them as its duration and a spacer
    // the part beyond them, so the line stays in time with the staves.
    name += s.wholes > 0 ? "1" : s.duration;
    if (s.wholes > 1) name += format("*%lld", s.wholes);
    if (*suffix) name += std::string(":") + suffix;
    if (c->bass != 255) name += "/" + lilyPondPitch(c->bass + 29, c->bassAccidental);
    if (s.wholes > 0 && s.duration) name += std::string(" s") + s.duration;
    put(name);
    remainderSpacer(s);
  }
}

struct ScoreWriter {
  ScoreWriter(const Song& s, std::vector<LayoutItem> list) : song(s), items(std::move(list)) {}

  const Song& song;
  std::vector<LayoutItem> items;
  std::string body;
  int staffLines = 0;
  bool anySounding = false;
  int longest = -1;  // index of the longest staff's item
  int64_t bar = TICKS_PER_WHOLE;

  void computeClefChoices() {
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].op != u'=') continue;
      int sum = 0, count = 0;
      for (size_t j = i; j < items.size(); ++j) {
        if (j > i && items[j].op != u'+' && items[j].op != u'*' && items[j].op != u'@' && items[j].op != u'!') break;
        if (items[j].op == u'!') continue;
        const Finger& f = song.finger(items[j].member, items[j].finger);
        int code = clefRange(f.highestNote, f.lowestNote);
        if (code == NO_RANGE) continue;
        sum += code;
        ++count;
      }
      items[i].clefChoice = static_cast<int8_t>(count ? sum / count : 0);
    }
  }

  bool sounding(const LayoutItem& item) const {
    return isFingerItem(item.op) && isSounding(song, item.member, item.finger);
  }

  void findLongestAndLines() {
    int32_t best = -1;
    int depth = 0;
    bool groupHasStaff = false;
    bool open = false;
    for (size_t i = 0; i < items.size(); ++i) {
      const LayoutItem& item = items[i];
      if (item.op == u'(' || item.op == u'[' || item.op == u'{') {
        if (depth == 0) groupHasStaff = false;
        ++depth;
        open = false;
      } else if (item.op == u'/') {
        if (depth > 0 && --depth == 0 && groupHasStaff) ++staffLines;
        open = false;
      } else if (sounding(item)) {
        anySounding = true;
        const bool opens = !open || (item.op != u'+' && item.op != u'*' && item.op != u'@');
        if (opens) {
          if (depth == 0)
            ++staffLines;
          else
            groupHasStaff = true;
        }
        open = true;
        int32_t total = notationTotal(song.finger(item.member, item.finger));
        if (total > best) {
          best = total;
          longest = static_cast<int>(i);
        }
      }
    }
    if (depth > 0 && groupHasStaff) ++staffLines;  // a group left open to the end
  }

  // The bar length all voices share: a whole note, or the one time signature
  // that every voice naming one names before its first note.
  void findBar() {
    int64_t found = UNKNOWN_BAR;
    for (const LayoutItem& item : items) {
      if (!sounding(item)) continue;
      bool started = false;
      for (const NotationEvent* n = song.finger(item.member, item.finger).notationHead; n; n = n->next) {
        if (n->kind >= NOTATION_REST && n->kind <= NOTATION_GRACE) started = true;
        if (n->kind != NOTATION_TEXT || !n->paramText) continue;
        std::u16string text(n->paramText);
        unescapeText(text);
        if (!timingText(text)) continue;
        const int64_t b = barOfTimeText(text);
        if (started || b == UNKNOWN_BAR || (found != UNKNOWN_BAR && b != found)) {
          bar = UNKNOWN_BAR;
          return;
        }
        found = b;
      }
    }
    if (found != UNKNOWN_BAR) bar = found;
  }

  // Tempo marks that no printed voice carries go to the longest staff at
  // their moment: those of voices that are not printed, and the opening
  // tempo when it was set before the first note but too near the default to
  // have left a mark.
  std::vector<std::pair<int64_t, const NotationEvent*>> carriedTempos;
  NotationEvent openingMark{};

  void collectCarriedTempos() {
    std::vector<bool> printed(MEMBER_COUNT * FINGERS_PER_MEMBER);
    for (const LayoutItem& item : items)
      if (sounding(item)) printed[item.member * FINGERS_PER_MEMBER + item.finger] = true;
    // The first note and the tempo in force at it.
    uint32_t firstNoteTick = UINT32_MAX;
    const char16_t* opening = nullptr;
    for (const SongEvent* e = song.eventList; e; e = e->next) {
      if ((e->status() & 0xF0) == 0x90 && e->data2() > 0) {
        firstNoteTick = e->tick;
        break;
      }
      if (e->kind == TEMPO_CHANGE && e->text) opening = e->text;
    }
    bool openingShown = false;
    for (int ch = 0; ch < MEMBER_COUNT; ++ch)
      for (int f = 0; f < FINGERS_PER_MEMBER; ++f) {
        const bool carried = !printed[ch * FINGERS_PER_MEMBER + f];
        int64_t time = 0;
        int depth = 0;
        bool grace = false;  // grace notes take no time
        for (const NotationEvent* n = song.finger(ch, f).notationHead; n; n = n->next) {
          if (n->kind == NOTATION_TEMPO) {
            if (n->value == 0 && time <= firstNoteTick) openingShown = true;
            if (carried) carriedTempos.emplace_back(time, n);
            continue;
          }
          const bool opens = takesTime(*n) && n->kind != NOTATION_REST && n->kind != NOTATION_NOTE &&
                             n->kind != NOTATION_SHORT_CHORD_NOTE;
          if (n->kind == NOTATION_GRACE) grace = n->value == 0;
          if (grace || n->kind == NOTATION_GRACE) continue;
          if (depth == 0 && (n->kind == NOTATION_REST || n->kind == NOTATION_NOTE ||
                             n->kind == NOTATION_SHORT_CHORD_NOTE || (n->kind == NOTATION_TUPLET && opens)))
            time += n->length;
          if (opens) {
            ++depth;
          } else if (n->kind == NOTATION_CHORD || n->kind == NOTATION_SECOND_VOICE || n->kind == NOTATION_TUPLET) {
            depth = std::max(0, depth - 1);
            if (depth == 0 && n->kind != NOTATION_TUPLET) time += n->length;
          }
        }
      }
    if (!openingShown && opening) {
      // "%120", or several merged into one moment: the last one counts.
      std::u16string_view text(opening);
      text.remove_prefix(std::min(text.size(), text.rfind(u'%') + 1));
      uint32_t tempo = 0;
      size_t i = 0;
      while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && tempo < 1000) tempo = tempo * 10 + (text[i++] - u'0');
      if (i > 0 && i == text.size() && tempo >= 1 && tempo <= 999) {  // a ramp (":") leaves the opening to the default
        openingMark.kind = NOTATION_TEMPO;
        openingMark.value = 0;
        openingMark.length = static_cast<int32_t>(tempo);
        carriedTempos.emplace_back(0, &openingMark);
      }
    }
    std::stable_sort(carriedTempos.begin(), carriedTempos.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  bool hasStaffTexts(size_t from) const {
    for (size_t j = from; j < items.size(); ++j) {
      const LayoutItem& item = items[j];
      if (j > from && (item.op == u'=' || item.op == u'-' || !isFingerItem(item.op))) {
        if (item.op != u'!') break;
        continue;
      }
      if (isFingerItem(item.op) && song.finger(item.member, item.finger).staffTextHead) return true;
    }
    return false;
  }

  void staffTexts(size_t from) {
    for (size_t j = from; j < items.size(); ++j) {
      const LayoutItem& item = items[j];
      if (j > from && (item.op == u'=' || item.op == u'-' || !isFingerItem(item.op))) {
        if (item.op != u'!') break;
        continue;
      }
      if (!isFingerItem(item.op)) continue;
      for (const TextNode* t = song.finger(item.member, item.finger).staffTextHead; t; t = t->next)
        body += "\n\t" + toUtf8(t->text ? t->text : u"");
    }
  }

  void names(const LayoutItem& item, const char* kind) {
    if (!item.longName.empty())
      body += std::string(" \\set ") + kind + ".instrumentName = \\markup { " + toUtf8(item.longName) + " }";
    if (!item.shortName.empty())
      body += std::string(" \\set ") + kind + ".shortInstrumentName = \\markup { " + toUtf8(item.shortName) + " }";
  }

  void writeStaves(bool finalBar) {
    bool open = false;
    bool firstVoice = true;
    int depth = 0;
    int8_t clefChoice = 0;
    auto closeStaff = [&] {
      if (open) body += "\n    >> }";
      open = false;
    };
    for (size_t i = 0; i < items.size(); ++i) {
      const LayoutItem& item = items[i];
      if (item.op == u'(' || item.op == u'[' || item.op == u'{') {
        closeStaff();
        const char* kind = STAFF_KINDS[item.op == u'(' ? 2 : item.op == u'[' ? 3 : 4];
        body += std::string("\n\\new ") + kind + " <<";
        names(item, kind);
        ++depth;
        continue;
      }
      if (item.op == u'/') {
        closeStaff();
        if (depth > 0) {
          body += "\n>>";
          --depth;
        }
        continue;
      }
      if (!sounding(item)) continue;
      const bool joins = item.op == u'+' || item.op == u'*' || item.op == u'@';
      if (open && !joins) closeStaff();
      if (open) {
        if (item.op == u'+') body += " \\\\";
        firstVoice = false;
      } else {
        const char* kind = STAFF_KINDS[item.op == u'-' ? 1 : 0];
        body += std::string("\n    \\new ") + kind;
        if (hasStaffTexts(i)) {
          body += "\n    \\with{";
          staffTexts(i);
          body += "\n    }";
        }
        body += "\n    { \\new Voice <<";
        names(item, kind);
        open = true;
        firstVoice = true;
        clefChoice = item.clefChoice;
      }
      body += "\n\t{";
      const bool drum = song.members[item.member].isDrum != 0;
      if (drum || clefChoice < 0) body += "\\clef bass";
      int ottava = clefChoice > 0 ? clefChoice - 1 : clefChoice < 0 ? clefChoice + 1 : 0;
      if (ottava != 0) body += format(" \\ottava #%lld", ottava);
      const Finger& finger = song.finger(item.member, item.finger);
      const LayoutItem* last = longest >= 0 ? &items[longest] : nullptr;
      const bool endsScore = last && notationTotal(finger) >= notationTotal(song.finger(last->member, last->finger));
      LineWriter line(body, bar, endsScore);
      if (static_cast<int>(i) == longest) line.carryTempos(carriedTempos);
      line.writeRecords(song, finger, firstVoice);
      line.finish();
      if (finalBar && static_cast<int>(i) == longest) body += " \\bar \"|.\"";
      body += " }";
    }
    closeStaff();
    for (int d = 0; d < depth; ++d) body += d == 0 ? "\n>>" : " >>";
  }
};

std::vector<LayoutItem> copyStaffList(const Song& song) {
  std::vector<LayoutItem> items;
  for (const StaffItem* s = song.staffList; s; s = s->next) {
    LayoutItem item;
    item.op = s->op;
    item.member = s->member;
    item.finger = s->finger;
    if (s->longName) item.longName = s->longName;
    if (s->shortName) item.shortName = s->shortName;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

std::string lilyPondPitch(int value, int accidental) {
  static const char* const ACCIDENTALS[] = {"eses", "es", "", "is", "isis"};
  std::string s(1, "cdefgab"[(value + 6) % 7]);
  if (accidental >= -2 && accidental <= 2) s += ACCIDENTALS[accidental + 2];
  const int octave = (value + 6) / 7 - 5;
  if (octave > 0) s.append(octave, '\'');
  if (octave < 0) s.append(-octave, ',');
  return s;
}

int clefRange(int highest, int lowest) {
  if (highest == -128) return NO_RANGE;
  if (lowest > 75 && highest > 105) return 3;
  if (lowest > 63 && highest > 93) return 2;
  if (lowest < 19 && highest < 49) return -3;
  if (lowest < 31 && highest < 61) return -2;
  if (lowest > 50 || highest > 72) return 0;
  return -1;
}

std::vector<LayoutItem> defaultStaffLayout(const Song& song) {
  // A..I, J..O, then Z.
  int order[MEMBER_COUNT];
  int k = 0;
  for (int ch = 0; ch < MEMBER_COUNT; ++ch)
    if (ch != DRUM_CHANNEL_Z) order[k++] = ch;
  order[k] = DRUM_CHANNEL_Z;

  std::vector<int> fingers[MEMBER_COUNT];
  int total = 0;
  for (int ch = 0; ch < MEMBER_COUNT; ++ch) {
    for (int f = 0; f < FINGERS_PER_MEMBER; ++f)
      if (song.finger(ch, f).notationHead && isSounding(song, ch, f)) fingers[ch].push_back(f);
    total += static_cast<int>(fingers[ch].size());
  }

  bool merged[MEMBER_COUNT] = {};
  for (int drums = 0; drums < 2 && total > 16; ++drums)
    for (size_t count = 2; count <= FINGERS_PER_MEMBER && total > 16; ++count)
      for (int ch = MEMBER_COUNT - 1; ch >= 0 && total > 16; --ch) {
        if ((song.members[ch].isDrum != 0) != (drums == 1) || fingers[ch].size() != count) continue;
        merged[ch] = true;
        total -= static_cast<int>(count) - 1;
      }

  std::vector<LayoutItem> items;
  for (int ch : order) {
    const char16_t letter = memberLetter(ch);
    for (size_t i = 0; i < fingers[ch].size(); ++i) {
      LayoutItem item;
      item.member = static_cast<uint8_t>(ch);
      item.finger = static_cast<uint8_t>(fingers[ch][i]);
      if (!merged[ch]) {
        item.op = song.members[ch].isDrum ? u'-' : u'=';
        item.longName = u"\"#" + std::u16string(1, letter) + decimal(fingers[ch][i]) + u"\"";
        item.shortName = item.longName;
      } else if (i == 0) {
        item.op = u'=';
        item.longName = u"\"@" + std::u16string(1, letter) + u"(" + decimal(fingers[ch].size()) + u")\"";
        item.shortName = item.longName;
      } else {
        item.op = u'+';
      }
      items.push_back(std::move(item));
    }
  }
  return items;
}

void headerDefaults(Song& song) {
  if (!song.headerFields[0] && !song.songTitle.empty()) {
    std::u16string title = song.songTitle.size() > 2 ? song.songTitle.substr(2) : u"";
    title = trimText(cutToWidth(collapseBlanks(trimText(title)), 64));
    std::u16string quoted = u"\"";
    for (char16_t c : title) {
      if (c == u'"' || c == u'\\') quoted += u'\\';
      quoted += c;
    }
    quoted += u'"';
    song.headerFields[0] = song.songText(quoted);
  }
  if (!song.headerFields[8])
    song.headerFields[8] = song.songText(u"\\italic \\bold \"LilyPond\" \\teeny \": Generated by ZELVO\"");
}

std::string writeLilyPondScore(const Song& song, const ScorePaper& paper) {
  ScoreWriter w(song, song.staffList ? copyStaffList(song) : defaultStaffLayout(song));
  w.computeClefChoices();
  w.findLongestAndLines();
  w.findBar();
  w.collectCarriedTempos();

  std::string out;
  // Without a version line every LilyPond run warns.
  out += std::string("\\version \"") + LILYPOND_SYNTAX_VERSION + "\"\n";
  out += format("#(set-default-paper-size \"a%lld\"", std::clamp(paper.paperSize, 0, 4));
  out += paper.landscape ? " 'landscape)\n" : ")\n";
  out += "\\pointAndClickOff\n";
  out += "\\paper { left-margin = #24";
  if (w.staffLines > 1) out += " system-separator-markup = \\slashSeparator";
  out += " }\n";
  out +=
      "\\layout {\n"
      "\t\\context { \\Staff \\RemoveEmptyStaves }\n"
      "\t\\context { \\RhythmicStaff \\RemoveEmptyStaves }\n"
      "\t\\context { \\Voice \\remove \"Note_heads_engraver\" \\consists \"Completion_heads_engraver\" }\n"
      "\t\\context { \\Voice \\remove \"Rest_engraver\"       \\consists \"Completion_rest_engraver\"  }\n"
      "}\n";
  out += "\\header {\n";
  for (int i = 0; i < HEADER_FIELD_COUNT; ++i) {
    const char16_t* field = song.headerFields[i];
    if (field && *field) out += std::string("\t") + HEADER_NAMES[i] + " = \\markup { " + toUtf8(field) + " }\n";
  }
  out += "}\n";
  for (const TextNode* t = song.globalTextHead; t; t = t->next) out += toUtf8(t->text ? t->text : u"") + "\n";

  if (!w.anySounding) {
    out += song.finalBarline ? "{ s1 \\bar \"|.\" }\n" : "{ s1 }\n";
    return out;
  }
  out += "\\score { << \\set Score.skipBars = ##t";
  for (int ch = 0; ch < MEMBER_COUNT; ++ch)
    for (int f = 0; f < FINGERS_PER_MEMBER; ++f) {
      const Finger& finger = song.finger(ch, f);
      if (!finger.chordSymbolHead || !isSounding(song, ch, f)) continue;
      out += "\n\\chords {";
      LineWriter line(out);
      line.writeChordNames(finger);
      out += " }";
    }
  w.writeStaves(song.finalBarline != 0);
  out += w.body;
  out += "\n>> }\n";
  return out;
}

}  // namespace zelvo
