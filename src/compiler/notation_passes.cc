// The notation passes: the raw records of every note are simplified for the
// score writer. Each finger's list is taken into a vector, records that a
// pass drops get kind 0 and stay until the closing step relinks the list.
#include <array>
#include <cstdint>
#include <vector>

#include "compiler/timeline.h"

namespace zelvo {

namespace {

// Kind given to a record that a pass drops; it stays in the vector, later passes skip or ignore
// it, and closeList leaves it out when relinking.
constexpr uint8_t REMOVED = 0;
// Grace threshold used until the list's first NOTATION_SHORTEST record replaces it with that
// record's length.
constexpr int32_t INITIAL_GRACE_THRESHOLD = 120;
// Only the first 16 notes of a chord are read, so two chords that differ only after their
// sixteenth note compare as equal.
constexpr size_t CHORD_COMPARE_LIMIT = 16;

using Records = std::vector<NotationEvent*>;

// Bracket kinds use value 0 for the opening record and any non-zero value for the closing one.
bool isOpening(const NotationEvent* n, uint8_t kind) { return n->kind == kind && n->value == 0; }
bool isClosing(const NotationEvent* n, uint8_t kind) { return n->kind == kind && n->value != 0; }
bool isInvisibleRest(const NotationEvent* n) { return n->kind == NOTATION_REST && n->value == 1; }
// Records a repeated-note or repeated-chord run steps over without ending the run.
bool passedOver(const NotationEvent* n) {
  return n->kind == REMOVED || n->kind == NOTATION_TEMPO || n->kind == NOTATION_TEXT || n->kind == NOTATION_SHORTEST;
}

// The semitone a note is written at: its staff step (value - 1) and accidental.
int notatedSemitone(const NotationEvent* n) {
  static constexpr int DEGREE[7] = {0, 2, 4, 5, 7, 9, 11};
  // Example: value 10 gives step 9, which is octave 1 (12) plus DEGREE[2] (4), so 16 plus the
  // accidental.
  const int step = n->value - 1;
  return step / 7 * 12 + DEGREE[step % 7] + n->accidental;
}

// A later non-zero mark replaces an earlier one.
void mergeMarks(NotationEvent* into, const NotationEvent* from) {
  if (from->staccatoMark) into->staccatoMark = from->staccatoMark;
  if (from->dynamicsMark) into->dynamicsMark = from->dynamicsMark;
  // The low and high nibbles of marks are replaced independently: into 0x21 and from 0x30 give
  // 0x31.
  if (from->marks & 0x0F) into->marks = static_cast<uint8_t>((into->marks & 0xF0) | (from->marks & 0x0F));
  if (from->marks & 0xF0) into->marks = static_cast<uint8_t>((into->marks & 0x0F) | (from->marks & 0xF0));
}

// Index of the closing bracket of the same kind that matches `open`, or -1.
int closingOf(const Records& r, size_t open) {
  // Nested openings of the same kind raise depth, and a closing matches only when depth is 0. With
  // opens at 0 and 1 and closes at 2 and 3, the closing at 2 drops depth from 1 to 0 and the one
  // at 3 matches 0.
  const uint8_t kind = r[open]->kind;
  int depth = 0;
  for (size_t k = open + 1; k < r.size(); ++k) {
    if (isOpening(r[k], kind)) ++depth;
    if (isClosing(r[k], kind) && depth-- == 0) return static_cast<int>(k);
  }
  return -1;
}

// The closing record carries the chord's length and its closing value, where 1 or 3 marks a plain
// chord. An empty plain chord of non-zero length becomes an invisible rest; other empty chords
// vanish. A one-note chord keeps only its note, which takes the closing's length and the opening's
// shortNote.
void unwrapSmallChords(Records& r) {
  for (size_t i = 0; i < r.size(); ++i) {
    if (!isOpening(r[i], NOTATION_CHORD)) continue;
    const int close = closingOf(r, i);
    if (close < 0) continue;
    NotationEvent* closing = r[close];
    NotationEvent* only = nullptr;
    int notes = 0;
    for (int k = static_cast<int>(i) + 1; k < close; ++k)
      if (r[k]->kind == NOTATION_CHORD_NOTE) ++notes, only = r[k];
    // Chords with two or more notes are left as they are.
    if (notes > 1) continue;
    const bool plain = closing->value == 1 || closing->value == 3;
    if (notes == 0) {
      r[i]->kind = REMOVED;
      if (plain && closing->length != 0) {
        closing->kind = NOTATION_REST;
        closing->value = 1;
      } else {
        closing->kind = REMOVED;
      }
      continue;
    }
    only->kind = plain ? NOTATION_NOTE : NOTATION_SHORT_CHORD_NOTE;
    only->length = closing->length;
    only->shortNote = r[i]->shortNote;
    r[i]->kind = REMOVED;
    closing->kind = REMOVED;
  }
}

// Adjacent invisible rests, ignoring removed records, are summed into the first of them. Any other
// record, a visible rest included, ends the run. The pass runs twice because unwrapping tuplets
// can leave rests side by side that brackets kept apart.
void mergeRests(Records& r) {
  NotationEvent* first = nullptr;
  for (NotationEvent* n : r) {
    if (n->kind == REMOVED) continue;
    if (isInvisibleRest(n)) {
      if (first) {
        first->length += n->length;
        n->kind = REMOVED;
      } else {
        first = n;
      }
      continue;
    }
    first = nullptr;
  }
}

// More than four short notes alternating between two pitches at most three
// semitones apart (or repeating one) are written as one tremolo.
void collapseRepeatedNotes(Records& r) {
  for (size_t i = 0; i < r.size(); ++i) {
    NotationEvent* head = r[i];
    // A run may start only at a plain note whose shortNote is 1.
    if (head->kind != NOTATION_NOTE || head->shortNote != 1) continue;
    const int first = notatedSemitone(head);
    int second = 0;
    std::vector<size_t> run{i};
    size_t k = i + 1;
    for (; k < r.size(); ++k) {
      NotationEvent* n = r[k];
      if (passedOver(n)) continue;
      if (n->kind != NOTATION_NOTE || n->length != head->length) break;
      const int pitch = notatedSemitone(n);
      if (run.size() == 1) {
        // The second note fixes the other pitch, which must lie 0 to 3 semitones above the first.
        // After that, notes alternate: when the run already holds an even count, the next must be
        // the first pitch, otherwise the second.
        if (pitch < first || pitch > first + 3) break;
        second = pitch;
      } else if (pitch != (run.size() % 2 == 0 ? first : second)) {
        break;
      }
      run.push_back(k);
    }
    // Five or more notes are needed. Example: six notes of length 30 become one note of length 180
    // with shortNote 2, or 3 when every note had the same pitch.
    if (run.size() <= 4) continue;
    head->length = static_cast<int32_t>(run.size()) * head->length;
    head->shortNote = first == second ? 3 : 2;
    for (size_t j = 1; j < run.size(); ++j) {
      mergeMarks(head, r[run[j]]);
      r[run[j]]->kind = REMOVED;
    }
    // The outer loop resumes after the last absorbed note.
    i = run.back();
  }
}

// Bracket indices of a plain chord plus its (value, accidental) pairs in record order, compared as
// a whole.
struct Chord {
  size_t open = 0, close = 0;
  std::vector<std::pair<uint8_t, int8_t>> notes;
};

// The plain chord opening at `i`, or none.
bool readChord(const Records& r, size_t i, Chord& chord) {
  if (!isOpening(r[i], NOTATION_CHORD)) return false;
  const int close = closingOf(r, i);
  // Only a chord whose closing value is 1 or 3 qualifies.
  if (close < 0 || (r[close]->value != 1 && r[close]->value != 3)) return false;
  chord.open = i;
  chord.close = static_cast<size_t>(close);
  chord.notes.clear();
  for (int k = static_cast<int>(i) + 1; k < close; ++k)
    if (r[k]->kind == NOTATION_CHORD_NOTE && chord.notes.size() < CHORD_COMPARE_LIMIT)
      chord.notes.emplace_back(r[k]->value, r[k]->accidental);
  return true;
}

void collapseRepeatedChords(Records& r) {
  Chord head, next;
  for (size_t i = 0; i < r.size(); ++i) {
    if (!readChord(r, i, head) || r[i]->shortNote != 1) continue;
    std::vector<Chord> run{head};
    size_t k = head.close + 1;
    while (k < r.size()) {
      if (passedOver(r[k])) {
        ++k;
        continue;
      }
      // Each following chord must be plain, must have an opening length equal to the head's, and
      // must list the same notes in the same order.
      if (!readChord(r, k, next) || r[k]->length != r[i]->length || next.notes != head.notes) break;
      run.push_back(next);
      k = next.close + 1;
    }
    if (run.size() <= 4) continue;
    NotationEvent* closing = r[head.close];
    // The total goes into both bracket records. The closing takes shortNote 3 and the marks of
    // each later closing, and every record of the later chords is removed. Passed-over records
    // between the chords stay.
    const int32_t total = static_cast<int32_t>(run.size()) * r[i]->length;
    r[i]->length = total;
    closing->length = total;
    closing->shortNote = 3;
    for (size_t c = 1; c < run.size(); ++c) {
      mergeMarks(closing, r[run[c].close]);
      for (size_t j = run[c].open; j <= run[c].close; ++j) r[j]->kind = REMOVED;
    }
    i = run.back().close;
  }
}

// Tuplets of no element vanish; tuplets of one element leave it alone with
// the tuplet's length. Innermost first.
void unwrapSmallTuplets(Records& r) {
  // Frames is a stack of open tuplets. Each frame counts the elements directly inside it and keeps
  // the last one, and chordOpens pairs chord brackets so that a whole chord counts once.
  enum ElementKind { REST, NOTE, CHORD, TUPLET };
  struct Element {
    ElementKind kind;
    size_t open, close;  // for a rest or note both are the record
  };
  struct Frame {
    size_t open;
    int count = 0;
    Element single{};
  };
  std::vector<Frame> frames;
  std::vector<size_t> chordOpens;
  auto count = [&](const Element& e) {
    if (frames.empty()) return;
    ++frames.back().count;
    frames.back().single = e;
  };
  for (size_t i = 0; i < r.size(); ++i) {
    NotationEvent* n = r[i];
    switch (n->kind) {
      case NOTATION_REST:
        count({REST, i, i});
        break;
      case NOTATION_NOTE:
        count({NOTE, i, i});
        break;
      case NOTATION_CHORD:
        if (n->value == 0) {
          chordOpens.push_back(i);
        } else if (!chordOpens.empty()) {
          count({CHORD, chordOpens.back(), i});
          chordOpens.pop_back();
        }
        break;
      case NOTATION_SECOND_VOICE:
        // A second voice adds two, so a tuplet holding one can never be unwrapped.
        if (!frames.empty()) frames.back().count += 2;
        break;
      case NOTATION_TUPLET:
        if (n->value == 0) {
          frames.push_back({i});
          break;
        }
        if (frames.empty()) break;
        {
          Frame f = frames.back();
          frames.pop_back();
          NotationEvent* open = r[f.open];
          if (f.count == 0) {
            open->kind = REMOVED;
            n->kind = REMOVED;
          } else if (f.count == 1) {
            // Closing value 2 selects the short form. A lone rest is dropped, a lone note becomes
            // a short chord note, and a lone chord's closing value rises by one (1 to 2, 3 to 4).
            const bool shortForm = n->value == 2;
            const int32_t length = open->length;
            open->kind = REMOVED;
            n->kind = REMOVED;
            const Element& e = f.single;
            // Both records of the element take the tuplet's length; for a rest or note they are
            // the same record.
            r[e.open]->length = length;
            r[e.close]->length = length;
            bool gone = false;
            if (shortForm) {
              if (e.kind == REST) r[e.open]->kind = REMOVED, gone = true;
              if (e.kind == NOTE) r[e.open]->kind = NOTATION_SHORT_CHORD_NOTE;
              if (e.kind == CHORD) ++r[e.close]->value;
            }
            // The surviving element counts in the enclosing frame, so nested one-element tuplets
            // unwrap outward one after another.
            if (!gone) count(e);
          } else {
            // A tuplet with two or more elements counts as a single element of its parent.
            count({TUPLET, f.open, i});
          }
        }
        break;
      default:
        break;
    }
  }
}

// Runs of notes shorter than the shortest notated length become grace-note
// groups.
void markLengthClasses(Song& song, Records& r) {
  // A new vector is built because grace markers are inserted between records.
  Records out;
  out.reserve(r.size() + 8);
  bool longState = true;
  int32_t threshold = INITIAL_GRACE_THRESHOLD;
  int depth = 0;
  auto mark = [&](uint8_t value) {
    NotationEvent* g = song.songArena().make<NotationEvent>();
    g->kind = NOTATION_GRACE;
    g->value = value;
    out.push_back(g);
  };
  for (NotationEvent* n : r) {
    const bool bracket = n->kind == NOTATION_CHORD || n->kind == NOTATION_SECOND_VOICE || n->kind == NOTATION_TUPLET;
    // Closings lower depth before the test and openings raise it after, so a bracket opened at
    // depth 0 is itself tested by its length, while everything inside it is not.
    if (bracket && n->value != 0) {
      --depth;
    } else if (n->kind == NOTATION_SHORTEST) {
      // Example: with threshold 120, a note of 60 emits marker 0 before it, and a later note of
      // 120 emits marker 1.
      threshold = n->length;
      n->kind = REMOVED;
    } else if (depth == 0 && (bracket || n->kind == NOTATION_REST || n->kind == NOTATION_NOTE)) {
      if (longState && n->length < threshold) {
        mark(0);
        longState = false;
      } else if (!longState && n->length >= threshold) {
        mark(1);
        longState = true;
      }
    }
    if (bracket && n->value == 0) ++depth;
    out.push_back(n);
  }
  r.swap(out);
}

void closeList(Song& song, Finger& finger, Records& r) {
  auto append = [&](uint8_t kind, uint8_t value, int32_t length) {
    NotationEvent* n = song.songArena().make<NotationEvent>();
    n->kind = kind;
    n->value = value;
    n->length = length;
    n->shortNote = 1;
    r.push_back(n);
  };
  if (finger.hairpinEndTick != 0) {
    append(NOTATION_DYNAMICS, 0, 0);
    finger.hairpinEndTick = 0;
  }
  // The pending rest becomes an invisible rest at the end of the list.
  if (finger.pendingRest != 0) {
    append(NOTATION_REST, 1, finger.pendingRest);
    // Written now: the finger's notation total stays the same.
    finger.notationTime += finger.pendingRest;
    finger.pendingRest = 0;
  }
  NotationEvent* key = nullptr;
  NotationEvent* clef = nullptr;
  NotationEvent* tempo = nullptr;
  // Of consecutive key, clef or tempo records with no rest or note between them, only the last of
  // each kind survives.
  auto keepLast = [](NotationEvent*& last, NotationEvent* n) {
    if (last) last->kind = REMOVED;
    last = n;
  };
  for (NotationEvent* n : r) {
    switch (n->kind) {
      case NOTATION_REST:
      case NOTATION_NOTE:
      case NOTATION_CHORD_NOTE:
      case NOTATION_SHORT_CHORD_NOTE: key = clef = tempo = nullptr; break;
      case NOTATION_KEY: keepLast(key, n); break;
      case NOTATION_CLEF: keepLast(clef, n); break;
      case NOTATION_TEMPO: keepLast(tempo, n); break;
      default: break;
    }
  }
  // Key and clef records after the final note are dropped completely; a trailing tempo is kept.
  if (key) key->kind = REMOVED;
  if (clef) clef->kind = REMOVED;

  NotationEvent* tail = nullptr;
  finger.notationHead = nullptr;
  // Surviving records are relinked in vector order. If none survive, head and tail are both null.
  for (NotationEvent* n : r) {
    if (n->kind == REMOVED) continue;
    if (tail)
      tail->next = n;
    else
      finger.notationHead = n;
    tail = n;
  }
  if (tail) tail->next = nullptr;
  finger.notationTail = tail;
}

bool isEmptyStaffFinger(const Song& song, const StaffItem* item) {
  const Finger& f = song.finger(item->member, item->finger);
  // A finger counts as empty when it has no notation list or hasNotes is false.
  return !f.notationHead || !f.hasNotes;
}

// Fingers with nothing to print drop out of the staff layout; a staff they
// would have opened is opened by the next finger that has content.
void settleStaffList(Song& song) {
  const StaffItem* previous = nullptr;
  for (StaffItem* item = song.staffList; item; previous = item, item = item->next) {
    if (item->op != u'@') continue;
    const bool afterEmptyVoice = previous && previous->op == u'+' && previous->member < MEMBER_COUNT &&
                                 previous->finger < FINGERS_PER_MEMBER && isEmptyStaffFinger(song, previous);
    // Each '@' item becomes '+' when the item before it is a '+' for a real but empty finger, and
    // '*' otherwise.
    item->op = afterEmptyVoice ? u'+' : u'*';
  }
  char16_t carried = 0;
  StaffItem* opener = nullptr;
  for (StaffItem* item = song.staffList; item; item = item->next) {
    // Member or finger indices out of range mark a group item, which neither carries nor receives
    // an opening.
    if (item->member >= MEMBER_COUNT || item->finger >= FINGERS_PER_MEMBER) continue;  // a group item
    if (isEmptyStaffFinger(song, item)) {
      // Every empty finger is set to '!'. If it held an opening ('=' or '-'), that opening and its
      // names pass to the next non-empty finger marked '*' or '+'.
      if (item->op == u'=' || item->op == u'-') {
        carried = item->op;
        opener = item;
      }
      item->op = u'!';
      continue;
    }
    if (carried && (item->op == u'*' || item->op == u'+')) {
      item->op = carried;
      item->longName = opener->longName;
      item->shortName = opener->shortName;
      opener->longName = opener->shortName = nullptr;
    }
    // Any non-empty finger ends the carry, so only the first one after the empty opener can take
    // it.
    carried = 0;
  }
}

}  // namespace

void simplifyNotation(Song& song) {
  // The staff list is settled before the passes run, so each finger's emptiness is judged on its
  // list as built.
  if (song.staffList) settleStaffList(song);
  Records r;
  for (Finger& finger : song.fingers) {
    if (!finger.notationHead) continue;
    r.clear();
    // The linked list is copied into a vector that is reused across fingers, so passes can index
    // and look ahead; closeList rebuilds the links.
    for (NotationEvent* n = finger.notationHead; n; n = n->next) r.push_back(n);
    unwrapSmallChords(r);
    mergeRests(r);
    collapseRepeatedNotes(r);
    collapseRepeatedChords(r);
    unwrapSmallTuplets(r);
    mergeRests(r);
    // Length classes are marked after every pass that changes lengths, so grace groups see the
    // final lengths.
    markLengthClasses(song, r);
    closeList(song, finger, r);
  }
}

}  // namespace zelvo
