// Arena: bump allocation in blocks for records and texts that live and die
// together (one compiled song, or one compile's scratch). Blocks grow by half
// up to a cap; nothing is freed one by one and no destructors run, so only
// trivially destructible records may be placed here. Dropping a whole song is
// then a handful of frees however many events it had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zelvo {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* allocate(size_t size, size_t align) {
    size_t at = (used_ + align - 1) & ~(align - 1);
    if (at + size > capacity_) {
      grow(size + align);
      at = (used_ + align - 1) & ~(align - 1);
    }
    used_ = at + size;
    bytesAllocated_ += size;
    return current_ + at;
  }

  // A value-initialised record.
  template <typename T, typename... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena records are never destroyed");
    return new (allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
  }

  // A zero-terminated copy of a UTF-16 text.
  char16_t* copyText(std::u16string_view text) {
    auto* out = static_cast<char16_t*>(allocate((text.size() + 1) * sizeof(char16_t), alignof(char16_t)));
    if (!text.empty()) std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    out[text.size()] = 0;
    return out;
  }

  // Frees every block at once.
  void clear() {
    blocks_.clear();
    current_ = nullptr;
    used_ = capacity_ = 0;
    nextBlock_ = kFirstBlock;
    bytesAllocated_ = 0;
  }

  size_t bytesAllocated() const { return bytesAllocated_; }
  size_t bytesReserved() const {
    size_t total = 0;
    for (const auto& b : blocks_) total += b.size;
    return total;
  }

 private:
  static constexpr size_t kFirstBlock = 16 * 1024;
  static constexpr size_t kMaxBlock = 4 * 1024 * 1024;

  struct Block {
    std::unique_ptr<std::byte[]> data;
    size_t size;
  };

  void grow(size_t atLeast) {
    size_t size = nextBlock_ > atLeast ? nextBlock_ : atLeast;
    blocks_.push_back(Block{std::unique_ptr<std::byte[]>(new std::byte[size]), size});
    current_ = blocks_.back().data.get();
    used_ = 0;
    capacity_ = size;
    if (nextBlock_ < kMaxBlock) nextBlock_ += nextBlock_ / 2;
  }

  std::vector<Block> blocks_;
  std::byte* current_ = nullptr;
  size_t used_ = 0;
  size_t capacity_ = 0;
  size_t nextBlock_ = kFirstBlock;
  size_t bytesAllocated_ = 0;
};

}  // namespace zelvo
