// TimeIndex: for each time that events sit at, the last event at that time.
// insertEvent asks it where an event of a given time goes, so an insertion
// does not step past every other finger's events at or before that time.
//
// Entries are only hints: an entry is trusted only after checking that its
// event still is in the list, still has that time and is still the last of
// it, so events moved, retimed or unlinked elsewhere never mislead it; the
// caller then walks as if the entry were missing.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>

namespace zelvo {

struct SongEvent;

class TimeIndex {
 public:
  // The event recorded for `time`, or null.
  SongEvent* find(uint32_t time) const {
    if (!slots_) return nullptr;
    // No time lies further than `farthest_` slots from its home, however
    // long the run of full slots there is.
    size_t at = home(time);
    for (size_t run = 0; run <= farthest_; ++run, at = nextSlot(at)) {
      const Slot& s = slots_[at];
      if (!s.event) return nullptr;
      if (s.time == time) return s.event;
    }
    return nullptr;
  }

  // Records `event` as the last event at `time`.
  void set(uint32_t time, SongEvent* event) {
    if ((used_ + 1) * 2 > capacity_) rebuild(capacity_ + 1);
    size_t limit = MAX_RUN;
    while (!place(time, event, limit)) {
      if (shift_ > 0) {
        // Times lie closer together than one home slot spans: one slot a
        // tick breaks the run up.
        shift_ = 0;
        rebuild(capacity_);
      } else if (capacity_ < PRIME_SIZES[std::size(PRIME_SIZES) - 1]) {
        // Times that wrap round the table onto one run.
        rebuild(capacity_ + 1);
      } else {
        limit = SIZE_MAX;
      }
    }
  }

  void clear() {
    slots_.reset();
    capacity_ = 0;
    used_ = 0;
    farthest_ = 0;
    shift_ = COARSEST_SHIFT;
  }

  // Times recorded.
  size_t size() const { return used_; }
  size_t bytesReserved() const { return capacity_ * sizeof(Slot); }
  // Ticks per home slot, as a power of two.
  int shift() const { return shift_; }

 private:
  struct Slot {
    uint32_t time;
    SongEvent* event;  // null: free
  };

  // Nearby times go to nearby slots: a finger inserts at times that rise
  // steadily, so it sweeps the table instead of jumping about in it.
  // Dropping two bits keeps times that are multiples of small lengths from
  // sharing home slots with their neighbours. Where times lie closer than
  // that (many fingers a tick apart, rolls with tiny steps), a time would
  // land more than MAX_RUN slots from its home and the slots become one
  // tick wide. The table size is prime: a song much longer than the table
  // wraps round it, and times on a grid of 2^k ticks would then land on only
  // every 2^k-th slot of a power-of-two table, piling into long probe runs.
  static constexpr int COARSEST_SHIFT = 2;
  static constexpr size_t MAX_RUN = 16;
  size_t home(uint32_t time) const { return (time >> shift_) % static_cast<uint32_t>(capacity_); }
  size_t nextSlot(size_t at) const { return at + 1 == capacity_ ? 0 : at + 1; }

  // The largest prime below each power of two from 2^10 on.
  static constexpr uint32_t PRIME_SIZES[] = {
      1021,     2039,     4093,      8191,      16381,     32749,     65521,      131071,
      262139,   524287,   1048573,   2097143,   4194301,   8388593,   16777213,   33554393,
      67108859, 134217689, 268435399, 536870909, 1073741789, 2147483647};

  // Puts the entry at the first free slot or the slot of its time within
  // `limit` probes of its home; false when the run is longer.
  bool place(uint32_t time, SongEvent* event, size_t limit) {
    size_t at = home(time);
    for (size_t run = 0; run <= limit; ++run, at = nextSlot(at)) {
      Slot& s = slots_[at];
      if (!s.event) {
        s.time = time;
        s.event = event;
        ++used_;
        if (run > farthest_) farthest_ = run;
        return true;
      }
      if (s.time == time) {
        s.event = event;
        return true;
      }
    }
    return false;
  }

  // Rebuilds the table with the smallest size in the list of at least
  // `atLeast` slots (the largest when none is that large).
  void rebuild(size_t atLeast) {
    const size_t old = capacity_;
    size_t size = PRIME_SIZES[std::size(PRIME_SIZES) - 1];
    for (uint32_t prime : PRIME_SIZES)
      if (prime >= atLeast) {
        size = prime;
        break;
      }
    std::unique_ptr<Slot[]> previous = std::move(slots_);
    slots_.reset(new Slot[size]());
    capacity_ = size;
    used_ = 0;
    farthest_ = 0;
    for (size_t i = 0; i < old; ++i)
      if (previous[i].event) set(previous[i].time, previous[i].event);
  }

  std::unique_ptr<Slot[]> slots_;
  size_t capacity_ = 0;
  size_t used_ = 0;
  size_t farthest_ = 0;  // the largest distance of a time's slot from its home
  int shift_ = COARSEST_SHIFT;
};

}  // namespace zelvo
