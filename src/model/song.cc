#include "model/song.h"

#include <algorithm>
#include <cstring>

namespace zelvo {

namespace {

// Display colours of members A..I, Z, J..O (0x00BBGGRR) until `*COLR` says otherwise.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }
constexpr std::array<uint32_t, MEMBER_COUNT> STANDARD_MEMBER_COLOURS = {
    rgb(255, 0, 96),   rgb(255, 128, 96), rgb(255, 192, 64), rgb(255, 255, 128), rgb(192, 255, 192), rgb(32, 255, 64),
    rgb(0, 192, 0),    rgb(0, 128, 96),   rgb(0, 224, 160),  rgb(160, 96, 64),   rgb(0, 224, 255),   rgb(0, 160, 255),
    rgb(32, 96, 255),  rgb(160, 96, 255), rgb(255, 96, 255), rgb(255, 32, 192)};

}  // namespace

int memberChannel(char16_t letter) {
  if (letter >= u'A' && letter <= u'I') return letter - u'A';
  if (letter == u'Z') return DRUM_CHANNEL_Z;
  if (letter >= u'J' && letter <= u'O') return letter - u'J' + 10;
  return -1;
}

char16_t memberLetter(int channel) {
  if (channel >= 0 && channel <= 8) return static_cast<char16_t>(u'A' + channel);
  if (channel == DRUM_CHANNEL_Z) return u'Z';
  if (channel >= 10 && channel <= 15) return static_cast<char16_t>(u'J' + channel - 10);
  return u'?';
}

Song::Song() {
  resetSong();
  forgetAudibility();
}

void Song::forgetAudibility() {
  for (auto& m : members) m.audible = -1;
  for (auto& f : fingers) f.audible = -1;
}

void Song::resetSong() {
  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    Member& m = members[channel];
    int8_t audible = m.audible;
    m = Member{};
    m.audible = audible;
    m.pitchBend = 8192;
    m.waveParams.fill(64);
    m.controllerValues.fill(0xFF);
    m.controllerValues[1] = 0;
    m.controllerValues[10] = 64;
    m.controllerValues[11] = 127;
    m.controllerValues[64] = 0;
    m.controllerValues[91] = 40;
    m.controllerValues[93] = 0;
    m.keySignature = 7;
    m.initialProgram = -1;
    m.shownProgram = 0xFE;
    m.shownBank = 0xFE;
    m.selected = channel == 0;
    m.isDrum = channel == DRUM_CHANNEL_Z;
  }
  for (auto& f : fingers) {
    int8_t audible = f.audible;
    f = Finger{};
    f.audible = audible;
    f.defaultLength = TICKS_PER_QUARTER;
    f.highestNote = -128;
    f.lowestNote = 127;
    f.velocity = 100;
    f.octave = 4;
    f.transpose = 127;
    f.keySignature = 127;
    f.accent = 20;
    f.scoreFlags.fill(lilyPondConfigured ? 1 : 0);
  }
  songEnd = 0;
  songState = SONG_LOADING;
  currentLine = 1;
  rangeLine = 1;
  currentLineText = nullptr;
  songEndTick = 0;
  currentChannel = 0;
  currentFinger = 0;
  drumChannel = -1;
  zNotDrum = 0;
  zAssignMode = -1;
  drumAssignMode = -1;
  tempo = DEFAULT_TEMPO;
  displayTempo = DEFAULT_TEMPO;
  songTitle.clear();
  skipSetup = 0;
  for (int k = 0; k < EFFECT_SLOT_COUNT; ++k) {
    const uint8_t address = static_cast<uint8_t>(k < 6 ? 0x30 + k : 0x31 + k);
    effectSlots[k] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, address, 0xFF, 0x00, 0xF7};
  }
  currentFont = u"1Meiryo UI";
  titleFont.clear();
  poolBytes.clear();
  memberColours = STANDARD_MEMBER_COLOURS;
  lameArguments.clear();
  finalBarline = 0;
  onceSlots.fill(0);
}

void Song::releaseSong() {
  if (beforeRelease) beforeRelease();
  eventList = eventTail = nullptr;
  releaseEvents();
  eventCount_ = 0;
  eventTimes_ = 0;
  insertWalk_ = 0;
  lameOptions = nullptr;
  lameArguments.clear();
  staffList = staffListTail = nullptr;
  headerFields.fill(nullptr);
  globalTextHead = globalTextTail = nullptr;
  for (auto& f : fingers) {
    f.lastEvent = f.chordNoteOffs = f.pendingDynamics = nullptr;
    f.notationHead = f.notationTail = nullptr;
    f.chordSymbolHead = f.chordSymbolTail = nullptr;
    f.staffTextHead = f.staffTextTail = nullptr;
    f.grooveText.fill(nullptr);
  }
  currentLineText = nullptr;
  timeIndex_.clear();
  tailUnindexed_ = false;
  // The note index names the events dropped here.
  for (NoteIndex& index : noteIndexes_) index.numbers_.clear();
  songArena_.clear();
}

void Song::freeCompileScratch() {
  tokenList = tokenTail = nullptr;
  tokenCount = 0;
  for (auto& f : fingers) {
    f.lastChord = f.lastTuplet = nullptr;
  }
  dropNoteIndex();
  droppedNoteIndexBytes_ = 0;
  currentLineText = nullptr;  // it points at a token's text
  timeIndex_.clear();
  tailUnindexed_ = false;
  tokenTexts_.clear();
  scratchArena_.clear();
}

ScoreToken* Song::newToken(std::u16string_view text, uint32_t line) {
  ScoreToken* token = scratchArena_.make<ScoreToken>();
  token->text = tokenTexts_.intern(text.substr(0, TOKEN_TEXT_MAX), scratchArena_);
  token->line = line;
  return token;
}

void Song::releaseEvents() {
  eventBlocks_.clear();
  eventPieces_.clear();
  eventsMade_ = 0;
  freeSlot_ = blockEnd_ = nullptr;
  deferring_ = false;
  deferredFrom_ = 0;
  highestTime_ = 0;
  linkBytes_ = 0;
  std::vector<SongEvent*>().swap(movedEvents_);
  deferredTimes_.clear();
}

// The index is kept up to date by every insertion by time; an event moved to
// another time (a tie) leaves an entry whose event no longer has that time,
// and unlinking drops the whole index, so an entry whose event still has the
// time is the last event at that time.
SongEvent* Song::lastAt(uint32_t time) const {
  SongEvent* e = timeIndex_.find(time);
  return e && e->time == time ? e : nullptr;
}

// Inserts after every event whose time is at most `time`. The list is in time
// order, so that place is right after the hint (the finger's last event) when
// the hint is at or before `time` and the event after it is later, else the
// last event at `time` when there is one (the time index knows it);
// otherwise the walk starts at the hint and steps from time to time, jumping
// over all events that share one, so its cost does not grow with the number
// of fingers whose events lie in between.
SongEvent* Song::insertEventNow(SongEvent* hint, uint32_t time, uint32_t midi) {
  SongEvent* e = newEvent(time, midi);
  SongEvent* after = hint;
  if (!after && eventTail && eventTail->time <= time) {
    // No hint: appending at the end gives the same place as walking from the
    // head, without the walk.
    after = eventTail;
  }
  if (!after || after->time > time || (after->next && after->next->time <= time)) {
    if (SongEvent* last = lastAt(time)) {
      after = last;
    } else {
      while (after && after->time > time) {
        after = after->prev;
        ++insertWalk_;
      }
      // A new time: each of the first steps forward is matched by a look-up
      // of the time one tick further back from `time`, so where other
      // fingers' times crowd the stretch the walk would cross, the last
      // event of the time just before is found instead.
      constexpr uint32_t PROBE_TICKS = 8;
      uint32_t probe = time;
      for (;;) {
        SongEvent* next = after ? after->next : eventList;
        if (!next || next->time > time) break;
        SongEvent* last = lastAt(next->time);
        after = last ? last : next;
        ++insertWalk_;
        if (probe + PROBE_TICKS > time && probe > after->time + 1) {
          --probe;
          if (SongEvent* before = lastAt(probe)) after = before;
        }
      }
    }
  }
  if (!after || after->time < time) ++eventTimes_;
  e->prev = after;
  e->next = after ? after->next : eventList;
  if (e->next)
    e->next->prev = e;
  else
    eventTail = e;
  if (after)
    after->next = e;
  else
    eventList = e;
  // An event appended at the end of the list after only earlier events (or
  // after such appended events of its own time) goes unrecorded: a finger
  // writing ahead of all others then costs the index nothing, and no entry
  // can claim a later event at its time. Whoever inserts at that time later
  // walks over these events and records its own.
  if (!e->next && (!after || after->time < time || (after->time == time && tailUnindexed_))) {
    tailUnindexed_ = true;
  } else {
    if (!e->next) tailUnindexed_ = false;
    timeIndex_.set(time, e);
  }
  return e;
}

SongEvent* Song::insertEventBeside(SongEvent* anchor, uint32_t midi, bool after) {
  if (deferring_) linkDeferredEvents();
  SongEvent* e = newEvent(anchor->time, midi);
  e->tick = anchor->tick;
  e->column = anchor->column;
  // The new event may become the last at its time.
  if (timeIndex_.size() != 0) timeIndex_.clear();
  tailUnindexed_ = false;
  if (after) {
    e->prev = anchor;
    e->next = anchor->next;
    if (anchor->next)
      anchor->next->prev = e;
    else
      eventTail = e;
    anchor->next = e;
  } else {
    e->next = anchor;
    e->prev = anchor->prev;
    if (anchor->prev)
      anchor->prev->next = e;
    else
      eventList = e;
    anchor->prev = e;
  }
  return e;
}

void Song::unlinkEvent(SongEvent* e) {
  if (deferring_) linkDeferredEvents();
  // The index could name the event; the passes that unlink insert nothing
  // by time.
  if (timeIndex_.size() != 0) timeIndex_.clear();
  tailUnindexed_ = false;
  if (e->prev)
    e->prev->next = e->next;
  else
    eventList = e->next;
  if (e->next)
    e->next->prev = e->prev;
  else
    eventTail = e->prev;
  e->next = e->prev = nullptr;
  --eventCount_;
}

namespace {

// The deferred time of an event moved later: it is linked from the moved
// list instead.
constexpr uint32_t MOVED_TIME = 0xFFFFFFFF;

constexpr size_t PREFETCH_AHEAD = 32;
inline void prefetch(const void* at) {
#if defined(__GNUC__)
  __builtin_prefetch(at, 1);
#else
  (void)at;
#endif
}

}  // namespace

void Song::deferInsertions() {
  if (deferring_ || eventList) return;
  deferring_ = true;
  deferredFrom_ = eventsMade_;
  highestTime_ = 0;
  deferredTimes_.clear();
  movedEvents_.clear();
}

size_t Song::eventNumber(const SongEvent* e) const {
  const EventBlockHeader* header = eventBlockOf(e);
  return header->block * EVENTS_PER_BLOCK + eventSlotOf(header, e);
}

void Song::addEventBlock() {
  auto* block = static_cast<std::byte*>(eventPieces_.take());
  const SongEvent* const* table = eventBlocks_.data();
  eventBlocks_.push_back(reinterpret_cast<SongEvent*>(block + EVENT_BLOCK_HEADER_BYTES));
  new (block) EventBlockHeader{eventBlocks_.data(), static_cast<uint32_t>(eventBlocks_.size() - 1)};
  // Every header names the table; when it moved, tell the others.
  if (eventBlocks_.data() != table)
    for (SongEvent* first : eventBlocks_)
      const_cast<EventBlockHeader*>(eventBlockOf(first))->blocks = eventBlocks_.data();
}

void Song::moveEventLater(SongEvent* off, uint32_t end) {
  off->time = end;
  off->column = (end + 15) / 30;
  if (deferring_) {
    const size_t number = eventNumber(off);
    // An event made before insertions were deferred is in no list.
    if (number < deferredFrom_) return;
    uint32_t& time = deferredTimes_[number - deferredFrom_];
    if (time == MOVED_TIME) movedEvents_.erase(std::find(movedEvents_.begin(), movedEvents_.end(), off));
    time = MOVED_TIME;
    movedEvents_.push_back(off);
    return;
  }
  SongEvent* before = off->next;
  while (before && before->time < end) before = before->next;
  if (before == off->next) return;
  // Unlink, then link in front of `before` (at the end when none).
  if (off->prev)
    off->prev->next = off->next;
  else
    eventList = off->next;
  off->next->prev = off->prev;
  off->next = before;
  off->prev = before ? before->prev : eventTail;
  if (off->prev) off->prev->next = off;
  if (before)
    before->prev = off;
  else
    eventTail = off;
}

size_t Song::countEventTimes() {
  if (!deferring_) return eventTimes_;
  std::vector<uint32_t> times;
  times.reserve(deferredTimes_.size());
  for (size_t n = 0; n < deferredTimes_.size(); ++n)
    if (const uint32_t t = deferredTimes_[n]; t != MOVED_TIME) times.push_back(t);
  for (const SongEvent* e : movedEvents_) times.push_back(e->time);
  std::sort(times.begin(), times.end());
  const size_t count = static_cast<size_t>(std::unique(times.begin(), times.end()) - times.begin());
  eventTimes_ = std::max(eventTimes_, count);
  return count;
}

// Copies events into blocks in the order they are handed over (see
// linkDeferredEvents), then points every partner, note index entry and
// finger at the copies. Until finish() each deferred event's slot of the
// time array holds its new number once the event is placed.
class Song::Relocation {
 public:
  Relocation(Song& song, bool enabled) : song_(song), enabled_(enabled), copying_(enabled) {
    if (!enabled_) return;
    const size_t blocks = song.eventBlocks_.size();
    left_.assign(blocks, static_cast<uint32_t>(EVENTS_PER_BLOCK));
    if (blocks) left_.back() = static_cast<uint32_t>(song.eventsMade_ - (blocks - 1) * EVENTS_PER_BLOCK);
    // Room for the blocks still partly in use: about one per finger, 16 MiB
    // at most in a small song, an eighth more in a large one.
    newBlocksLeft_ = std::max<size_t>(256, blocks / 8);
  }

  // Where `e` now lives: its copy, or itself once copying has stopped.
  SongEvent* place(SongEvent* e) {
    if (!enabled_) return e;
    const size_t old = song_.eventNumber(e);
    size_t now = old;
    if (copying_ && (slot_ < EVENTS_PER_BLOCK || openBlock())) {
      SongEvent* to = song_.eventBlocks_[block_] + slot_;
      now = block_ * EVENTS_PER_BLOCK + slot_++;
      std::memcpy(static_cast<void*>(to), e, sizeof(SongEvent));
      if (--left_[old / EVENTS_PER_BLOCK] == 0) emptied_.push_back(old / EVENTS_PER_BLOCK);
      e = to;
    } else {
      copying_ = false;
    }
    song_.deferredTimes_[old] = static_cast<uint32_t>(now);
    return e;
  }

  void finish() {
    if (!enabled_) return;
    Song& song = song_;
    auto moved = [&song](SongEvent* old) { return old ? song.eventAt(song.deferredTimes_[song.eventNumber(old)]) : nullptr; };
    // Tempo changes and messages keep a number where the partner would be.
    for (SongEvent* e = song.eventList; e; e = e->next)
      if (e->kind != TEMPO_CHANGE && e->kind != SYSEX_EVENT)
        if (SongEvent* partner = e->partner) e->partner = moved(partner);
    for (Finger& f : song.fingers) {
      f.lastEvent = moved(f.lastEvent);
      f.chordNoteOffs = moved(f.chordNoteOffs);
      f.pendingDynamics = moved(f.pendingDynamics);
    }
    for (NoteIndex& index : song.noteIndexes_)
      for (uint32_t& n : index.numbers_) n = song.deferredTimes_[n];
    // New events start a block of their own: the numbers below may name
    // copies.
    song.eventsMade_ = song.eventBlocks_.size() * EVENTS_PER_BLOCK;
    song.freeSlot_ = song.blockEnd_;
  }

 private:
  bool openBlock() {
    if (!emptied_.empty()) {
      // The block emptied last is the likeliest still in the cache.
      block_ = emptied_.back();
      emptied_.pop_back();
    } else if (newBlocksLeft_ > 0) {
      --newBlocksLeft_;
      song_.addEventBlock();
      block_ = song_.eventBlocks_.size() - 1;
      left_.push_back(0);
    } else {
      return false;
    }
    slot_ = 0;
    return true;
  }

  Song& song_;
  bool enabled_;
  bool copying_;
  // Events not yet copied out of each block.
  std::vector<uint32_t> left_;
  std::vector<size_t> emptied_;
  size_t newBlocksLeft_ = 0;
  size_t block_ = 0;
  size_t slot_ = EVENTS_PER_BLOCK;
};

namespace {

// Whether the list, in `order` (event numbers in list order), draws on many
// blocks at once: the median count of distinct blocks in sampled windows of
// consecutive events. Each finger writing its part adds one such stretch;
// the processor's prefetching follows a few dozen.
bool manyStreams(const std::vector<uint32_t>& order) {
  constexpr size_t WINDOW = 256, SAMPLES = 64, STREAMS_FOLLOWED = 32;
  if (order.size() < WINDOW * SAMPLES) return false;
  std::vector<size_t> counts;
  std::array<uint32_t, WINDOW> blocks;
  for (size_t k = 0; k < SAMPLES; ++k) {
    const size_t from = (order.size() - WINDOW) / (SAMPLES - 1) * k;
    for (size_t i = 0; i < WINDOW; ++i) blocks[i] = static_cast<uint32_t>(order[from + i] / EVENTS_PER_BLOCK);
    std::sort(blocks.begin(), blocks.end());
    counts.push_back(static_cast<size_t>(std::unique(blocks.begin(), blocks.end()) - blocks.begin()));
  }
  std::nth_element(counts.begin(), counts.begin() + SAMPLES / 2, counts.end());
  return counts[SAMPLES / 2] > STREAMS_FOLLOWED;
}

}  // namespace

// The shift is counted in 64 bits: a spread of 2^31 or more needs a shift of
// 32, which a 32-bit value does not take.
int timeBucketShift(uint32_t spread, size_t events) {
  const uint64_t wanted = std::max<size_t>(1, events / 8);
  int shift = 0;
  while ((uint64_t{spread} >> shift) >= wanted) ++shift;
  return shift;
}

// Every event at a time follows every event at an earlier time; at one time,
// the events moved there come first, the last moved first (each was put in
// front of those there before it), then the others in the order inserted.
// A counting sort into buckets of about eight events keeps the made order within a
// bucket; each bucket then sorts its few events by time.
void Song::linkDeferredEvents(bool walkOver) {
  if (!deferring_) return;
  deferring_ = false;
  uint32_t lowest = UINT32_MAX, highest = 0;
  for (size_t n = 0; n < deferredTimes_.size(); ++n)
    if (const uint32_t t = deferredTimes_[n]; t != MOVED_TIME) {
      lowest = std::min(lowest, t);
      highest = std::max(highest, t);
    }
  std::vector<uint32_t> order;
  std::vector<uint32_t> bucketEnd;
  if (lowest <= highest) {
    const int shift = timeBucketShift(highest - lowest, deferredTimes_.size());
    const auto bucket = [&](uint32_t t) { return static_cast<size_t>(uint64_t{t - lowest} >> shift); };
    bucketEnd.assign(bucket(highest) + 2, 0);
    for (size_t n = 0; n < deferredTimes_.size(); ++n)
      if (const uint32_t t = deferredTimes_[n]; t != MOVED_TIME) ++bucketEnd[bucket(t) + 1];
    for (size_t b = 1; b < bucketEnd.size(); ++b) bucketEnd[b] += bucketEnd[b - 1];
    order.resize(bucketEnd.back());
    for (size_t n = 0; n < deferredTimes_.size(); ++n)
      if (const uint32_t t = deferredTimes_[n]; t != MOVED_TIME) order[bucketEnd[bucket(t)]++] = static_cast<uint32_t>(n);
    // Each entry is now the end of its own bucket.
    bucketEnd.pop_back();
  }
  linkBytes_ = deferredTimes_.bytesReserved() + (order.capacity() + bucketEnd.capacity()) * sizeof(uint32_t);
  std::vector<SongEvent*> moved(movedEvents_.rbegin(), movedEvents_.rend());
  std::vector<SongEvent*>().swap(movedEvents_);
  std::stable_sort(moved.begin(), moved.end(), [](const SongEvent* a, const SongEvent* b) { return a->time < b->time; });

  SongEvent* last = nullptr;
  uint32_t lastTime = 0;
  size_t times = 0;
  // At the walk's end every event is copied, in list order, into blocks of
  // its own: the passes, the writers and playback then walk memory in order
  // instead of jumping between the stretches each finger made. A block whose
  // events have all been copied takes the next ones, so only the blocks
  // still partly in use (about one per finger) are extra; past a budget of
  // new blocks the rest stay where they are. Worth it only where the list
  // draws on more stretches at once than the processor follows on its own.
  Relocation moving(*this, walkOver && deferredFrom_ == 0 && manyStreams(order));
  auto append = [&](SongEvent* e, uint32_t time) {
    if (!last || lastTime < time) ++times;
    lastTime = time;
    e = moving.place(e);
    e->prev = last;
    e->next = nullptr;
    if (last)
      last->next = e;
    else
      eventList = e;
    last = e;
  };

  auto m = moved.begin();
  std::vector<uint64_t> keys;
  size_t from = 0;
  for (uint32_t end : bucketEnd) {
    uint32_t* first = order.data() + from;
    uint32_t* stop = order.data() + end;
    from = end;
    if (stop - first > 1) {
      auto time = [&](uint32_t n) { return deferredTimes_[n]; };
      if (stop - first <= 32) {
        for (uint32_t* i = first + 1; i < stop; ++i)
          for (uint32_t* j = i; j > first && time(j[0]) < time(j[-1]); --j) std::swap(j[0], j[-1]);
      } else {
        keys.clear();
        for (uint32_t* i = first; i < stop; ++i) keys.push_back(uint64_t{time(*i)} << 32 | *i);
        std::sort(keys.begin(), keys.end());
        for (uint32_t* i = first; i < stop; ++i) *i = static_cast<uint32_t>(keys[static_cast<size_t>(i - first)]);
      }
    }
    for (uint32_t* i = first; i < stop; ++i) {
      SongEvent* e = eventAt(deferredFrom_ + *i);
      const uint32_t time = deferredTimes_[*i];
      // The list order jumps between fingers' stretches of the blocks: ask
      // for the events a little ahead so that their misses overlap.
      // An event may span two cache lines: ask for both.
      if (const uint32_t* ahead = i + PREFETCH_AHEAD; ahead < order.data() + order.size()) {
        const SongEvent* soon = eventAt(deferredFrom_ + *ahead);
        prefetch(soon);
        prefetch(reinterpret_cast<const std::byte*>(soon + 1) - 1);
      }
      // And for the times that the buckets further on sort by.
      if (const uint32_t* ahead = i + 4 * PREFETCH_AHEAD; ahead < order.data() + order.size())
        prefetch(&deferredTimes_[*ahead]);
      for (; m != moved.end() && (*m)->time <= time; ++m) append(*m, (*m)->time);
      append(e, time);
    }
  }
  for (; m != moved.end(); ++m) append(*m, (*m)->time);
  eventTail = last;
  eventTimes_ = times;
  moving.finish();
  deferredTimes_.clear();
}

void Song::dropNoteIndex() {
  const size_t held = noteIndexBytes();
  for (NoteIndex& index : noteIndexes_) std::vector<uint32_t>().swap(index.numbers_);
  droppedNoteIndexBytes_ = held;
}

// The index stays sorted, so the place is where entries that must precede
// end: after every entry with tick <= t for a note-on, tick < t for a
// note-off. A finger's notes come in tick order but for chords and tuplets,
// which step back only to their own start: the place is almost always at or
// near the end.
void Song::addToNoteIndex(Finger& finger, SongEvent* event) {
  NoteIndex& index = noteIndexes_[fingerNumber(finger)];
  index.song_ = this;
  std::vector<uint32_t>& numbers = index.numbers_;
  const uint32_t t = event->tick;
  const bool noteOff = event->kind == NOTE_OFF || event->kind == TIED_NOTE_OFF;
  auto precedes = [&](uint32_t n) {
    const SongEvent* e = eventAt(n);
    return noteOff ? e->tick < t : e->tick <= t;
  };
  // Near the end a step back is cheaper than a binary search's far jumps.
  auto at = numbers.end();
  for (int steps = 0; at != numbers.begin() && !precedes(at[-1]); --at) {
    if (++steps == 16) {
      at = std::partition_point(numbers.begin(), at, precedes);
      break;
    }
  }
  numbers.insert(at, static_cast<uint32_t>(eventNumber(event)));
}

size_t Song::noteIndexBytes() const {
  size_t bytes = droppedNoteIndexBytes_;
  for (const NoteIndex& index : noteIndexes_) bytes += index.numbers_.capacity() * sizeof(uint32_t);
  return bytes;
}

NotationEvent* Song::appendNotationRaw(uint8_t kind, uint8_t value, int32_t length, Finger& finger) {
  NotationEvent* n = songArena_.make<NotationEvent>();
  n->kind = kind;
  n->value = value;
  n->length = length;
  if (finger.notationTail)
    finger.notationTail->next = n;
  else
    finger.notationHead = n;
  finger.notationTail = n;
  return n;
}

namespace {

int32_t roundToGranule(int32_t length) {
  if (length <= 0) return length;
  if (length < 30) return 15;
  return length - length % 15;
}

}  // namespace

NotationEvent* Song::appendNotation(uint8_t kind, uint8_t value, int32_t length, Finger& finger,
                                    const NotationContext& context) {
  if (context.suppressed) return nullptr;
  if (kind >= NOTATION_REST && kind <= NOTATION_TUPLET) length = roundToGranule(length);

  if (kind == NOTATION_REST && value == 1) {
    if (context.where == NotationContext::TOP_LEVEL) {
      finger.pendingRest += length;
      return nullptr;
    }
    if (context.where == NotationContext::CHORD) return nullptr;
  }

  uint8_t shortNote = 1;
  if ((kind >= NOTATION_NOTE && kind <= NOTATION_SHORT_CHORD_NOTE) ||
      ((kind == NOTATION_CHORD || kind == NOTATION_SECOND_VOICE) && value == 0)) {
    shortNote = length * context.notationScale < 240.0 ? 1 : 0;
  }
  if (context.fixedNotationLength != 0) length = context.fixedNotationLength;

  if (finger.pendingRest != 0) {
    int32_t rest = finger.pendingRest;
    if (finger.hairpinEndTick != 0 && finger.hairpinEndTick <= finger.positionTick) {
      int32_t before = static_cast<int32_t>(finger.hairpinEndTick) - finger.notationTime;
      if (before > 0) appendNotationRaw(NOTATION_REST, 1, before, finger)->shortNote = 1;
      appendNotationRaw(NOTATION_DYNAMICS, 0, 0, finger)->shortNote = 1;
      int32_t remainder = before > 0 ? rest - before : rest;
      if (remainder > 0) appendNotationRaw(NOTATION_REST, 1, remainder, finger)->shortNote = 1;
      finger.hairpinEndTick = 0;
    } else {
      appendNotationRaw(NOTATION_REST, 1, rest, finger)->shortNote = 1;
    }
    finger.notationTime += rest;
    finger.pendingRest = 0;
  }

  NotationEvent* n = appendNotationRaw(kind, value, length, finger);
  if (kind < NOTATION_GRACE) n->shortNote = shortNote;
  // Only rests, notes and brackets take time; a metronome mark's or a shortest-length
  // record's length is a tempo or a threshold.
  if (kind < NOTATION_GRACE && context.where == NotationContext::TOP_LEVEL) finger.notationTime += length;

  if (kind == NOTATION_CHORD && context.chordMarks) {
    auto& marks = *context.chordMarks;
    if (value == 0) {
      marks.fill(0);
    } else {
      n->staccatoMark = marks[CHORD_MARK_STACCATO];
      n->marks = static_cast<uint8_t>(marks[CHORD_MARK_PEDAL] << 4 | (marks[CHORD_MARK_ACCENT] & 0x0F));
      n->dynamicsMark = marks[CHORD_MARK_DYNAMICS];
    }
  } else if (kind >= NOTATION_REST && kind <= NOTATION_SHORT_CHORD_NOTE) {
    if (finger.pedalMark != 0) {
      n->marks = static_cast<uint8_t>(finger.pedalMark << 4);
      finger.pedalMark = 0;
    }
    if (kind >= NOTATION_NOTE) {
      n->bendMark = finger.bendMark;
      n->dynamicsMark = finger.dynamicsMark;
      finger.bendMark = 0;
      finger.dynamicsMark = 0;
    }
  }

  if (finger.hairpinEndTick != 0 && context.where != NotationContext::CHORD &&
      finger.positionTick >= finger.hairpinEndTick) {
    appendNotationRaw(NOTATION_DYNAMICS, 0, 0, finger)->shortNote = 1;
    finger.hairpinEndTick = 0;
  }
  return n;
}

}  // namespace zelvo
