// TokenTexts: one copy of each distinct token text for a compile. A large
// score repeats a few hundred texts ("c16", "]4", "V100") millions of times,
// so each token points at the shared copy instead of holding its own.
//
// A text is stored as its length in one code unit, the text, and a zero; the
// pointer handed out is to the text, so the length sits just before it
// (tokens are at most 1024 code units long).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "model/arena.h"

namespace zelvo {

constexpr size_t TOKEN_TEXT_MAX = 0xFFFF;

// The length stored before a token text.
inline uint32_t tokenTextLength(const char16_t* text) { return text[-1]; }

class TokenTexts {
 public:
  // The shared copy of `text` (at most TOKEN_TEXT_MAX units), made in `arena`
  // when it is new.
  const char16_t* intern(std::u16string_view text, Arena& arena) {
    if ((used_ + 1) * 2 > capacity_) grow();
    for (size_t at = hash(text) & (capacity_ - 1);; at = (at + 1) & (capacity_ - 1)) {
      const char16_t* slot = slots_[at];
      if (!slot) {
        slots_[at] = copy(text, arena);
        ++used_;
        return slots_[at];
      }
      if (tokenTextLength(slot) == text.size() &&
          (text.empty() || std::memcmp(slot, text.data(), text.size() * sizeof(char16_t)) == 0))
        return slot;
    }
  }

  void clear() {
    slots_.reset();
    capacity_ = used_ = 0;
  }

  // A text of the same form outside the table (`out` holds size + 2 units).
  static const char16_t* format(std::u16string_view text, char16_t* out) {
    out[0] = static_cast<char16_t>(text.size());
    if (!text.empty()) std::memcpy(out + 1, text.data(), text.size() * sizeof(char16_t));
    out[text.size() + 1] = 0;
    return out + 1;
  }

 private:
  static size_t hash(std::u16string_view text) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (char16_t c : text) h = (h ^ c) * 0x100000001B3ull;
    return static_cast<size_t>(h ^ h >> 29);
  }

  static const char16_t* copy(std::u16string_view text, Arena& arena) {
    auto* out = static_cast<char16_t*>(arena.allocate((text.size() + 2) * sizeof(char16_t), alignof(char16_t)));
    return format(text, out);
  }

  void grow() {
    const size_t old = capacity_;
    std::unique_ptr<const char16_t*[]> previous = std::move(slots_);
    capacity_ = old ? old * 2 : 256;
    slots_.reset(new const char16_t*[capacity_]());
    for (size_t i = 0; i < old; ++i) {
      const char16_t* t = previous[i];
      if (!t) continue;
      size_t at = hash({t, tokenTextLength(t)}) & (capacity_ - 1);
      while (slots_[at]) at = (at + 1) & (capacity_ - 1);
      slots_[at] = t;
    }
  }

  std::unique_ptr<const char16_t*[]> slots_;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

}  // namespace zelvo
