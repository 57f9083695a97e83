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
    for (size_t at = hash(time);; at = (at + 1) & mask_) {
      const Slot& s = slots_[at];
      if (!s.event) return nullptr;
      if (s.time == time) return s.event;
    }
  }

  // Records `event` as the last event at `time`.
  void set(uint32_t time, SongEvent* event) {
    if ((used_ + 1) * 2 > capacity()) grow();
    for (size_t at = hash(time);; at = (at + 1) & mask_) {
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
    mask_ = 0;
    used_ = 0;
  }

  // Times recorded.
  size_t size() const { return used_; }
  size_t bytesReserved() const { return slots_ ? capacity() * sizeof(Slot) : 0; }

 private:
  struct Slot {
    uint32_t time;
    SongEvent* event;  // null: free
  };

  // Nearby times go to nearby slots: a finger inserts at times that rise
  // steadily, so it sweeps the table instead of jumping about in it. Times
  // are mostly multiples of small lengths; dropping two bits keeps those from
  // sharing home slots with their neighbours while a raw tick count (`i1`)
  // puts at most four times on one home slot.
  size_t hash(uint32_t time) const { return (time >> 2) & mask_; }
  size_t capacity() const { return slots_ ? mask_ + 1 : 0; }

  void grow() {
    const size_t old = capacity();
    const size_t size = old ? old * 2 : 1024;
    std::unique_ptr<Slot[]> previous = std::move(slots_);
    slots_.reset(new Slot[size]());
    mask_ = size - 1;
    used_ = 0;
    for (size_t i = 0; i < old; ++i)
      if (previous[i].event) set(previous[i].time, previous[i].event);
  }

  std::unique_ptr<Slot[]> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
};

}  // namespace zelvo
