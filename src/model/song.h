// The compiled song: everything one compile produces, in one object, so that
// a process (or a test) can hold and compile several songs side by side.
//
// Records are plain structs with the field widths the rest of the program
// relies on. Events live in blocks of their own, notation records, chord
// symbols and texts in the song's arena; releaseSong() drops them together.
// The token list and the other compile-time structures live in a second
// arena that freeCompileScratch() drops at the end of every compile.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "model/arena.h"
#include "model/chunked_pieces.h"
#include "model/time_index.h"
#include "model/token_texts.h"

namespace zelvo {

// Time units. Compile time is counted in ticks, playback in 4 ms steps.
constexpr uint32_t TICKS_PER_QUARTER = 960;
constexpr uint32_t TICKS_PER_WHOLE = 3840;
constexpr uint32_t NOTATION_GRANULE = 15;
constexpr int32_t DEFAULT_TEMPO = 125;
constexpr uint32_t MAX_POSITION_TICK = 0x7FFFFFFD;
constexpr uint32_t MAX_LENGTH_TICKS = 0x40000000;
constexpr uint32_t MAX_SONG_END_STEPS = 0x7FFFFFFE;

constexpr int MEMBER_COUNT = 16;
constexpr int FINGERS_PER_MEMBER = 10;
constexpr int FINGER_COUNT = MEMBER_COUNT * FINGERS_PER_MEMBER;
constexpr int DRUM_CHANNEL_Z = 9;
constexpr int SCORE_FLAG_COUNT = 15;
// Score flag 0: the finger is written into the score at all; 14: also what
// it plays inside macro calls.
constexpr int SCORE_FLAG_NOTATION = 0;
constexpr int SCORE_FLAG_IN_MACROS = 14;
constexpr int HEADER_FIELD_COUNT = 9;
constexpr uint8_t NO_FINGER = 0xFF;
constexpr int EFFECT_SLOT_COUNT = 15;
constexpr int EFFECT_SLOT_BYTES = 11;
constexpr int EFFECT_SLOT_DATA = 8;

// The shift that sorts `events` times lying over `spread` ticks into buckets
// of about eight events: spread >> shift stays below max(1, events / 8).
// At most 32.
int timeBucketShift(uint32_t spread, size_t events);

enum SongState : uint8_t { SONG_READY = 0, SONG_LOADING = 1, SONG_FAILED = 0xFF };

// SongEvent kinds. Values -2..2 are note-ons; the value is the accidental shown.
enum EventKind : int8_t {
  NOTE_ON_MAX = 2,
  DYNAMICS_MARK = 3,
  START_GROOVE = 4,
  END_GROOVE = 5,
  LETTER_CONTROL = 6,
  TEMPO_CHANGE = 7,
  TIMING_MARK = 8,
  TEXT_MARK = 9,
  SECTION_MARK = 10,
  STOP_MARK = 11,
  MEDIA_CUE = 12,
  SYSEX_EVENT = 13,
  X_CONTROL = 14,
  CHANNEL_MESSAGE = 15,
  NOTE_OFF = 16,
  TIED_NOTE_OFF = 17,
  FONT_CHANGE = 18,
  TEXT_APPEND = 19,
};

inline bool isNoteOnKind(int8_t kind) { return kind <= NOTE_ON_MAX; }
inline bool isMarkKind(int8_t kind) { return kind == TEXT_MARK || kind == SECTION_MARK || kind == STOP_MARK; }

// Notation record kinds.
enum NotationKind : uint8_t {
  NOTATION_REST = 1,
  NOTATION_NOTE = 2,
  NOTATION_CHORD_NOTE = 3,
  NOTATION_SHORT_CHORD_NOTE = 4,
  NOTATION_CHORD = 5,
  NOTATION_SECOND_VOICE = 6,
  NOTATION_TUPLET = 7,
  NOTATION_GRACE = 8,
  NOTATION_KEY = 9,
  NOTATION_CLEF = 10,
  NOTATION_TEMPO = 11,
  NOTATION_DYNAMICS = 12,
  NOTATION_TEXT = 13,
  NOTATION_TIE = 14,
  NOTATION_SHORTEST = 15,
};

struct SongEvent;

// Events live in blocks of EVENT_BLOCK_BYTES aligned to their size, each
// starting with this header. A link inside an event finds its song's blocks
// from its own address, so links can be event numbers: half a pointer.
inline constexpr size_t EVENT_BLOCK_BYTES = size_t{64} << 10;
inline constexpr size_t EVENT_BLOCK_HEADER_BYTES = 64;
struct EventBlockHeader {
  // The song's table of blocks: the first event of each.
  SongEvent* const* blocks;
  uint32_t block;
};

// A link to another event of the same song, held as its block and its
// place in the block plus one (0 for none), read and written as a
// SongEvent*: a shift, not a division, from link to event. It means
// something only inside an event in its block: copying one out
// (`auto next = e->next`) does not compile; take a SongEvent* instead.
class EventLink {
 public:
  EventLink() = default;
  EventLink(const EventLink&) = delete;
  // Links of one song share their numbering: assigning one copies it.
  EventLink& operator=(const EventLink&) = default;
  inline EventLink& operator=(SongEvent* event);
  inline operator SongEvent*() const;
  SongEvent* operator->() const { return *this; }
  bool operator==(const EventLink& other) const { return number_ == other.number_; }

 private:
  uint32_t number_;
};

struct SongEvent {
  // Every pass walks forwards: the forward link stays a pointer, the others
  // are numbers.
  SongEvent* next;
  union {
    // Note-offs, during the walk only: the next note-off of the chord whose
    // notes a tie reaches. The walk clears these links when it ends.
    EventLink chordNext;
    // In the song's arena; null for none. Note-offs never carry a text.
    const char16_t* text;
  };
  EventLink prev;
  // Kinds 7 and 13 keep a number where other kinds keep their partner:
  // the ramp length in ticks, or the byte count of the message. Nothing
  // reads a tempo change's or a message's partner.
  union {
    EventLink partner;
    uint32_t partnerNumber;
  };
  uint32_t time;
  uint32_t tick;
  uint32_t midi;  // status | data1 << 8 | data2 << 16 | marker << 24
  uint32_t column;
  uint32_t line;
  uint8_t finger;
  int8_t staffStep;
  int8_t kind;
  uint8_t playFlags;

  uint8_t status() const { return midi & 0xFF; }
  uint8_t data1() const { return (midi >> 8) & 0xFF; }
  uint8_t data2() const { return (midi >> 16) & 0xFF; }
};
static_assert(sizeof(void*) != 8 || sizeof(SongEvent) == 48, "two events per note: keep them small");

inline constexpr size_t EVENTS_PER_BLOCK = (EVENT_BLOCK_BYTES - EVENT_BLOCK_HEADER_BYTES) / sizeof(SongEvent);
static_assert(sizeof(EventBlockHeader) <= EVENT_BLOCK_HEADER_BYTES);
inline constexpr uint32_t EVENT_LINK_INDEX_BITS = 11;
inline constexpr uint32_t EVENT_LINK_INDEX_MASK = (1u << EVENT_LINK_INDEX_BITS) - 1;
static_assert(EVENTS_PER_BLOCK < EVENT_LINK_INDEX_MASK);

inline const EventBlockHeader* eventBlockOf(const void* inBlock) {
  return reinterpret_cast<const EventBlockHeader*>(reinterpret_cast<uintptr_t>(inBlock) & ~(EVENT_BLOCK_BYTES - 1));
}
// An event's place in its block.
inline uint32_t eventSlotOf(const EventBlockHeader* header, const SongEvent* event) {
  const auto* first = reinterpret_cast<const SongEvent*>(reinterpret_cast<const std::byte*>(header) + EVENT_BLOCK_HEADER_BYTES);
  return static_cast<uint32_t>(event - first);
}

inline EventLink::operator SongEvent*() const {
  if (number_ == 0) return nullptr;
  return eventBlockOf(this)->blocks[number_ >> EVENT_LINK_INDEX_BITS] + (number_ & EVENT_LINK_INDEX_MASK) - 1;
}

inline EventLink& EventLink::operator=(SongEvent* event) {
  if (!event) {
    number_ = 0;
    return *this;
  }
  const EventBlockHeader* header = eventBlockOf(event);
  number_ = header->block << EVENT_LINK_INDEX_BITS | (eventSlotOf(header, event) + 1);
  return *this;
}

inline uint32_t packMidi(uint32_t status, uint32_t data1 = 0, uint32_t data2 = 0) {
  return (status & 0xFF) | (data1 & 0xFF) << 8 | (data2 & 0xFF) << 16;
}

struct NotationEvent {
  NotationEvent* next;
  int32_t length;
  int32_t param;
  const char16_t* paramText;  // kind 13: the pass-through text
  int8_t accidental;
  uint8_t staccatoMark;
  uint8_t shortNote;
  uint8_t dynamicsMark;
  int8_t bendMark;
  uint8_t value;
  uint8_t kind;
  uint8_t marks;  // pedal mark in the high nibble, accent mark in the low one
};

struct ChordSymbol {
  ChordSymbol* next;
  int32_t length;
  int32_t offset;
  uint8_t chordKind;
  uint8_t root;
  uint8_t bass;
  int8_t rootAccidental;
  int8_t bassAccidental;
};

// One item of the printed score's staff list: a finger on a staff (with the
// way it joins the staff before it), or the opening or closing of a group of
// staves.
struct StaffItem {
  StaffItem* next;
  char16_t op;  // = - + * @ for fingers; ( [ { open a group; / closes it
  uint8_t member;  // 255 for group items
  uint8_t finger;  // 255 for group items
  int8_t clefChoice;
  const char16_t* longName;
  const char16_t* shortName;
};

// Commands that may stand once per score remember the line of their first
// use in these slots: 1..9 the score header digits, then the others.
enum OnceSlot : uint8_t {
  ONCE_HEAD = 11,
  ONCE_DATA = 14,
  ONCE_ROOM = 15,
  ONCE_COLR = 16,
  ONCE_LAME = 17,
  ONCE_STAFF_GROUPING = 18,
  ONCE_SLOT_COUNT = 19,
};

// A text in a list (staff texts, global texts).
struct TextNode {
  TextNode* next;
  const char16_t* text;
};

struct ScoreToken {
  ScoreToken* next;
  ScoreToken* partner;
  // Shared by every token of the same text (TokenTexts): zero-terminated,
  // with its length in the code unit before it.
  const char16_t* text;
  int32_t repeatCount;
  uint32_t line;

  uint32_t length() const { return tokenTextLength(text); }
  std::u16string_view view() const { return {text, tokenTextLength(text)}; }
};

struct Member {
  uint32_t startTick;
  uint32_t pedalReleaseLead;
  uint32_t pedalPressDelay;
  int32_t pitchBend;
  int16_t bendTenths;
  int8_t stereoValue;
  std::array<uint8_t, 8> waveParams;
  std::array<uint8_t, 128> controllerValues;
  int8_t transpose;
  uint8_t keySignature;
  int8_t initialProgram;
  uint8_t currentProgram;
  uint8_t shownProgram;
  uint8_t initialBank;
  uint8_t currentBank;
  uint8_t shownBank;
  uint8_t hasNotes;
  int8_t audible;
  uint8_t selected;
  uint8_t bendRange24;
  uint8_t isDrum;
};

struct Finger {
  SongEvent* lastEvent;
  SongEvent* chordNoteOffs;
  SongEvent* pendingDynamics;
  ScoreToken* lastChord;
  ScoreToken* lastTuplet;
  NotationEvent* notationHead;
  NotationEvent* notationTail;
  ChordSymbol* chordSymbolHead;
  ChordSymbol* chordSymbolTail;
  TextNode* staffTextHead;
  TextNode* staffTextTail;
  int32_t defaultLength;
  int32_t gateValue;
  int32_t savedArpeggioStep;
  std::array<int32_t, 2> grooveValue;
  std::array<const char16_t*, 2> grooveText;
  double velocitySlope;
  uint32_t positionTick;
  uint32_t slopeEndTick;
  int32_t pendingRest;
  int32_t unwrittenTime;
  uint32_t hairpinEndTick;
  int32_t notationTime;
  int32_t chordSymbolTime;
  int32_t unwrittenTime2;
  int32_t notationOffset;
  int8_t highestNote;
  int8_t lowestNote;
  int8_t bendMark;
  uint8_t dynamicsMark;
  uint8_t pedalMark;
  uint8_t inChord;
  uint8_t hasNotes;
  int8_t audible;
  uint8_t noteNames;
  uint8_t clef;
  uint8_t velocity;
  uint8_t gateMode;
  int8_t octave;
  int8_t transpose;
  uint8_t keySignature;
  int8_t accent;
  std::array<uint8_t, SCORE_FLAG_COUNT> scoreFlags;
};

// What appendNotation needs to know of the innermost nesting context of the
// interpreter.
struct NotationContext {
  enum Where : uint8_t { TOP_LEVEL, TUPLET, CHORD };
  Where where = TOP_LEVEL;
  // A macro call is being expanded and the finger's score flag 14 is clear.
  bool suppressed = false;
  double notationScale = 1.0;
  int32_t fixedNotationLength = 0;
  // Staccato, accent, pedal and dynamics marks collected for the open chord.
  std::array<uint8_t, 4>* chordMarks = nullptr;
};

enum ChordMark { CHORD_MARK_STACCATO, CHORD_MARK_ACCENT, CHORD_MARK_PEDAL, CHORD_MARK_DYNAMICS };

// Member letters: A..I are channels 0..8, Z is 9, J..O are 10..15.
int memberChannel(char16_t letter);  // -1 for a letter that is no member
char16_t memberLetter(int channel);

class Song {
 public:
  Song();
  Song(const Song&) = delete;
  Song& operator=(const Song&) = delete;

  // Whether a LilyPond program is configured: fingers then start with every
  // score flag set and the notation passes run.
  bool lilyPondConfigured = false;
  // Whether an MP3 encoder is configured: only then does `*LAME` keep options.
  bool lameConfigured = false;
  // Whether the user trusts the score's LilyPond texts: they then reach the
  // source as written, Scheme and all; otherwise the compile refuses what
  // LilyPond would run as code and writes titles and staff names as strings.
  bool trustedScore = false;

  // The most bytes a compile may give the song and its scratch (bytesHeld());
  // 0 for no bound.
  uint64_t memoryCeiling = 0;

  // The compiled song.
  SongEvent* eventList = nullptr;  // head of the time-ordered list
  SongEvent* eventTail = nullptr;
  std::array<Member, MEMBER_COUNT> members{};
  std::array<Finger, FINGER_COUNT> fingers{};

  uint32_t songEnd = 0;
  // The song end in ticks, kept when songEnd becomes steps: the monitor's
  // width.
  uint32_t songEndTick = 0;
  uint8_t songState = SONG_LOADING;
  uint32_t currentLine = 1;
  uint32_t rangeLine = 1;
  const char16_t* currentLineText = nullptr;
  int currentChannel = 0;
  int currentFinger = 0;
  int8_t drumChannel = -1;
  uint8_t zNotDrum = 0;
  int8_t zAssignMode = -1;
  int8_t drumAssignMode = -1;
  int32_t tempo = DEFAULT_TEMPO;
  int32_t displayTempo = DEFAULT_TEMPO;
  std::array<const char16_t*, HEADER_FIELD_COUNT> headerFields{};
  TextNode* globalTextHead = nullptr;
  TextNode* globalTextTail = nullptr;
  const char16_t* lameOptions = nullptr;
  StaffItem* staffList = nullptr;
  StaffItem* staffListTail = nullptr;
  uint8_t finalBarline = 0;
  std::array<uint32_t, ONCE_SLOT_COUNT> onceSlots{};
  std::u16string songTitle;
  // *DATA"": files get no GS set-up section.
  uint8_t skipSetup = 0;
  // *ROOM: one GS message per venue parameter, F0 .. F7; data byte 0xFF
  // (EFFECT_SLOT_DATA) marks a slot that was not set.
  std::array<std::array<uint8_t, EFFECT_SLOT_BYTES>, EFFECT_SLOT_COUNT> effectSlots{};
  std::u16string currentFont = u"1Meiryo UI";
  // *HEAD: the display font in force when the title was given.
  std::u16string titleFont;
  // *POOL: bytes put between F0 and the data of every later *DATA message.
  std::vector<uint8_t> poolBytes;
  // *COLR: display colour per member, 0x00BBGGRR.
  std::array<uint32_t, MEMBER_COUNT> memberColours{};
  // *LAME: lameOptions as separate encoder arguments, never through a shell.
  std::vector<std::u16string> lameArguments;

  // Called before a song is released, so that whatever still refers to its
  // events (queued window messages) can let go of them first.
  std::function<void()> beforeRelease;

  // Compile scratch.
  ScoreToken* tokenList = nullptr;
  ScoreToken* tokenTail = nullptr;
  size_t tokenCount = 0;

  Finger& finger(int channel, int index) { return fingers[channel * FINGERS_PER_MEMBER + index]; }
  const Finger& finger(int channel, int index) const { return fingers[channel * FINGERS_PER_MEMBER + index]; }

  // Puts every table and song-level value to its initial value. Frees
  // nothing: releaseSong() comes first. Member and finger `audible` survive;
  // a fresh load resets them with forgetAudibility().
  void resetSong();
  // Drops everything the previous compile built.
  void releaseSong();
  // A fresh load forgets the user's silencing of members and fingers.
  void forgetAudibility();
  // Frees the tokens and every other compile-time structure.
  void freeCompileScratch();

  // Links a new event into eventList after every event with time <= `time`,
  // walking from the hint and skipping held notes (see insertEvent in song.cc).
  SongEvent* insertEvent(SongEvent* hint, uint32_t time, uint32_t midi) {
    if (!deferring_) return insertEventNow(hint, time, midi);
    SongEvent* e = newEvent(time, midi);
    deferredTimes_.push_back(time);
    // A new highest time is a new time: the count stays a lower bound.
    if (time > highestTime_ || eventsMade_ == deferredFrom_ + 1) {
      highestTime_ = std::max(highestTime_, time);
      ++eventTimes_;
    }
    return e;
  }
  // The last event of the list at `time`, or null when none is known.
  SongEvent* lastAt(uint32_t time) const;
  // Drops the index of event times once no more events are inserted by time.
  void forgetEventTimes() {
    timeIndex_.clear();
    tailUnindexed_ = false;
  }
  // From here on insertEvent only collects events; linkDeferredEvents() puts
  // them into the list at once, in the order insertEvent would have given.
  // A walk inserts millions of events among other fingers' events, and
  // finding each one's place in the list costs cache misses that one sort at
  // the end does not. Until then the list does not show them and hints are
  // not needed. Only starts on an empty list.
  void deferInsertions();
  void linkDeferredEvents() { linkDeferredEvents(false); }
  // The walk is over: links what it deferred, and may move the events so
  // that memory follows the list.
  void linkWalkedEvents() { linkDeferredEvents(true); }
  bool insertionsDeferred() const { return deferring_; }
  // Moves an event to the later time `time`, in front of every event already
  // at that time or later (a tied note-off that now sounds to its written
  // end).
  void moveEventLater(SongEvent* event, uint32_t time);
  // Links a new event with the anchor's times directly before the anchor, or
  // directly after it when `after` is set.
  SongEvent* insertEventBeside(SongEvent* anchor, uint32_t midi, bool after);
  // Takes an event out of eventList (its memory stays with the song).
  void unlinkEvent(SongEvent* event);

  // A finger's compile-time note index: every note-on and note-off of the
  // finger ordered by tick, note-offs before note-ons at equal ticks, equal
  // note-ons in the order added and equal note-offs in the reverse order.
  // Entries are event numbers, half the size of pointers: the index is the
  // largest structure of the walk after the events themselves.
  class NoteIndex {
   public:
    class Iterator {
     public:
      using iterator_category = std::random_access_iterator_tag;
      using value_type = SongEvent*;
      using difference_type = std::ptrdiff_t;
      using pointer = SongEvent* const*;
      using reference = SongEvent*;
      Iterator() = default;
      Iterator(const Song* song, const uint32_t* at) : song_(song), at_(at) {}
      SongEvent* operator*() const { return song_->eventAt(*at_); }
      SongEvent* operator[](difference_type n) const { return song_->eventAt(at_[n]); }
      Iterator& operator++() { ++at_; return *this; }
      Iterator& operator--() { --at_; return *this; }
      Iterator operator++(int) { Iterator old = *this; ++at_; return old; }
      Iterator operator--(int) { Iterator old = *this; --at_; return old; }
      Iterator& operator+=(difference_type n) { at_ += n; return *this; }
      Iterator& operator-=(difference_type n) { at_ -= n; return *this; }
      Iterator operator+(difference_type n) const { return {song_, at_ + n}; }
      Iterator operator-(difference_type n) const { return {song_, at_ - n}; }
      difference_type operator-(const Iterator& other) const { return at_ - other.at_; }
      bool operator==(const Iterator& other) const { return at_ == other.at_; }
      bool operator!=(const Iterator& other) const { return at_ != other.at_; }
      bool operator<(const Iterator& other) const { return at_ < other.at_; }

     private:
      const Song* song_ = nullptr;
      const uint32_t* at_ = nullptr;
    };
    Iterator begin() const { return {song_, numbers_.data()}; }
    Iterator end() const { return {song_, numbers_.data() + numbers_.size()}; }
    size_t size() const { return numbers_.size(); }
    bool empty() const { return numbers_.empty(); }

   private:
    friend class Song;
    const Song* song_ = nullptr;
    std::vector<uint32_t> numbers_;
  };
  const NoteIndex& noteIndex(const Finger& finger) const { return noteIndexes_[fingerNumber(finger)]; }
  // Adds a note-on or note-off (by its kind) to the finger's note index.
  void addToNoteIndex(Finger& finger, SongEvent* event);
  // Frees every finger's note index (noteIndexBytes() still counts what it
  // held, until the compile scratch is freed).
  void dropNoteIndex();
  size_t noteIndexBytes() const;

  // Appends one notation record unchanged.
  NotationEvent* appendNotationRaw(uint8_t kind, uint8_t value, int32_t length, Finger& finger);
  // The full append: granule rounding, collected invisible rests, hairpin
  // ends and the marks the finger carries over. Returns null when nothing was
  // appended.
  NotationEvent* appendNotation(uint8_t kind, uint8_t value, int32_t length, Finger& finger,
                                const NotationContext& context);

  // Texts owned by the song and by the compile scratch.
  const char16_t* songText(std::u16string_view text) { return songArena_.copyText(text); }
  ScoreToken* newToken(std::u16string_view text, uint32_t line);

  Arena& songArena() { return songArena_; }
  Arena& scratchArena() { return scratchArena_; }
  size_t eventCount() const { return eventCount_; }
  // Events stepped over by insertEvent since the song was released: the
  // compile's measure of work that no token count shows (gradual changes
  // piled onto one stretch of time make each insertion walk them all).
  // Deferred insertions step over nothing.
  uint64_t insertWalk() const { return insertWalk_; }
  // Distinct times that events have been inserted at since the song was
  // released (events moved by ties aside).
  // While insertions are deferred this is a lower bound; countEventTimes()
  // counts exactly (a sort of every event's time, so not on every call).
  size_t eventTimeCount() const { return eventTimes_; }
  size_t countEventTimes();
  // The events' own storage, and the bytes it takes.
  size_t eventBytesAllocated() const { return eventsMade_ * sizeof(SongEvent); }
  // Events are numbered by their place in the blocks: the order made, until
  // the walk's end copies them into list order.
  SongEvent* eventAt(size_t number) const { return eventBlocks_[number / EVENTS_PER_BLOCK] + number % EVENTS_PER_BLOCK; }
  size_t eventBytesReserved() const { return eventPieces_.bytesReserved(); }
  // What putting events in time order took: the time index, or the most the
  // last deferred link held at once.
  size_t eventTimeBytes() const { return timeIndex_.bytesReserved() + linkBytes_; }
  // What the song and the compile's scratch hold: events, texts, notation
  // records, tokens and note indexes.
  size_t bytesHeld() const {
    return eventBytesAllocated() + songArena_.bytesAllocated() + scratchArena_.bytesAllocated() + noteIndexBytes();
  }

 private:
  class Relocation;
  SongEvent* insertEventNow(SongEvent* hint, uint32_t time, uint32_t midi);
  SongEvent* newEvent(uint32_t time, uint32_t midi) {
    if (freeSlot_ == blockEnd_) {
      addEventBlock();
      freeSlot_ = eventBlocks_.back();
      blockEnd_ = freeSlot_ + EVENTS_PER_BLOCK;
    }
    SongEvent* e = new (freeSlot_++) SongEvent{};
    ++eventsMade_;
    e->time = time;
    e->tick = time;
    e->midi = midi;
    e->column = (time + 15) / 30;
    e->finger = NO_FINGER;
    e->kind = CHANNEL_MESSAGE;
    ++eventCount_;
    return e;
  }
  void linkDeferredEvents(bool walkOver);
  void releaseEvents();
  void addEventBlock();
  size_t eventNumber(const SongEvent* event) const;
  size_t fingerNumber(const Finger& finger) const { return static_cast<size_t>(&finger - fingers.data()); }

  Arena songArena_;
  Arena scratchArena_;
  TokenTexts tokenTexts_;
  size_t eventCount_ = 0;
  size_t eventTimes_ = 0;
  uint64_t insertWalk_ = 0;
  TimeIndex timeIndex_;
  // Events in blocks of their own, numbered in the order made: the number
  // is the insertion order that deferred insertion sorts by.
  // The first blocks (songs of up to about 16,000 notes) come from the heap,
  // the rest from large chunks.
  static constexpr size_t LOOSE_EVENT_BLOCKS = 22;
  std::vector<SongEvent*> eventBlocks_;
  ChunkedPieces eventPieces_{EVENT_BLOCK_BYTES, LOOSE_EVENT_BLOCKS, EVENT_BLOCK_BYTES};
  size_t eventsMade_ = 0;
  // Where the next event goes, and the end of its block.
  SongEvent* freeSlot_ = nullptr;
  SongEvent* blockEnd_ = nullptr;
  bool deferring_ = false;
  // The first event made while deferring, the highest time inserted, and
  // the events moved later while deferring, in the order moved.
  size_t deferredFrom_ = 0;
  uint32_t highestTime_ = 0;
  std::vector<SongEvent*> movedEvents_;
  // Each deferred event's time, in the made order, in blocks: a growing
  // array would briefly need its old and new copies at once.
  class BlockedTimes {
   public:
    static constexpr size_t TIME_BLOCK = 4096;
    void push_back(uint32_t time) {
      if (count_ % TIME_BLOCK == 0) blocks_.emplace_back(new uint32_t[TIME_BLOCK]);
      (*this)[count_++] = time;
    }
    uint32_t& operator[](size_t n) { return blocks_[n / TIME_BLOCK][n % TIME_BLOCK]; }
    size_t size() const { return count_; }
    size_t bytesReserved() const { return blocks_.size() * TIME_BLOCK * sizeof(uint32_t); }
    void clear() {
      blocks_.clear();
      count_ = 0;
    }

   private:
    std::vector<std::unique_ptr<uint32_t[]>> blocks_;
    size_t count_ = 0;
  };
  BlockedTimes deferredTimes_;
  size_t linkBytes_ = 0;
  // One array of event numbers per finger: 8 bytes a note, where linked
  // entries cost six times that.
  std::array<NoteIndex, FINGER_COUNT> noteIndexes_;
  size_t droppedNoteIndexBytes_ = 0;
  // The events at the list's last time were all appended unrecorded.
  bool tailUnindexed_ = false;
};

}  // namespace zelvo
