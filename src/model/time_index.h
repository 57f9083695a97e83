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
#include <memory>

namespace zelvo {

struct SongEvent;

class TimeIndex {
 public:
  // The event recorded for `time`, or null.
  SongEvent* find(uint32_t time) const {
    if (!slots_) return nullptr;
    for (size_t at = home(time);; at = nextSlot(at)) {
      const Slot& s = slots_[at];
      if (!s.event) return nullptr;
      if (s.time == time) return s.event;
    }
  }

  // Records `event` as the last event at `time`.
  void set(uint32_t time, SongEvent* event) {
    if ((used_ + 1) * 2 > capacity_) grow();
    for (size_t at = home(time);; at = nextSlot(at)) {
      Slot& s = slots_[at];
      if (!s.event) {
        s.time = time;
        s.event = event;
        ++used_;
        return;
      }
      if (s.time == time) {
        s.event = event;
        return;
      }
    }
  }

  void clear() {
    slots_.reset();
    capacity_ = 0;
    used_ = 0;
  }

  // Times recorded.
  size_t size() const { return used_; }
  size_t bytesReserved() const { return capacity_ * sizeof(Slot); }

 private:
  struct Slot {
    uint32_t time;
    SongEvent* event;  // null: free
  };

  // Nearby times go to nearby slots: a finger inserts at times that rise
  // steadily, so it sweeps the table instead of jumping about in it. Dropping
  // two bits keeps times that are multiples of small lengths from sharing
  // home slots with their neighbours while a raw tick count (`i1`) puts at
  // most four times on one home slot. The table size is prime: a song much
  // longer than the table wraps round it, and times on a grid of 2^k ticks
  // would then land on only every 2^k-th slot of a power-of-two table, piling
  // into long probe runs.
  size_t home(uint32_t time) const { return (time >> 2) % static_cast<uint32_t>(capacity_); }
  size_t nextSlot(size_t at) const { return at + 1 == capacity_ ? 0 : at + 1; }

  // The largest prime below each power of two from 2^10 on.
  static constexpr uint32_t PRIME_SIZES[] = {
      1021,     2039,     4093,      8191,      16381,     32749,     65521,      131071,
      262139,   524287,   1048573,   2097143,   4194301,   8388593,   16777213,   33554393,
      67108859, 134217689, 268435399, 536870909, 1073741789, 2147483647};

  void grow() {
    const size_t old = capacity_;
    size_t size = PRIME_SIZES[0];
    for (uint32_t prime : PRIME_SIZES)
      if (prime > old) {
        size = prime;
        break;
      }
    std::unique_ptr<Slot[]> previous = std::move(slots_);
    slots_.reset(new Slot[size]());
    capacity_ = size;
    used_ = 0;
    for (size_t i = 0; i < old; ++i)
      if (previous[i].event) set(previous[i].time, previous[i].event);
  }

  std::unique_ptr<Slot[]> slots_;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

}  // namespace zelvo
