// Memory for a big song's records in chunks of 2 MiB aligned to their size.
// The system side may ask for large pages on each chunk: a song of millions
// of notes then costs a page fault per chunk instead of one per 4 KiB page.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace zelvo {

inline constexpr size_t LARGE_CHUNK = size_t{2} << 20;

// Called on every chunk made from then on; null for none.
using ChunkAdvice = void (*)(void* start, size_t bytes);
void setChunkAdvice(ChunkAdvice advice);

// Hands out pieces of one size (at most a chunk): the first `loosePieces`
// one by one from the heap, so that a small song takes no chunk at all, the
// rest carved from chunks. Pieces are uninitialised and live until clear().
// A piece size that is a power of two may ask for pieces aligned to it.
class ChunkedPieces {
 public:
  ChunkedPieces(size_t pieceBytes, size_t loosePieces, size_t alignment = alignof(std::max_align_t))
      : pieceBytes_(pieceBytes), loosePieces_(loosePieces), alignment_(alignment) {}

  void* take();
  void clear();
  size_t bytesReserved() const { return loose_.size() * pieceBytes_ + chunks_.size() * LARGE_CHUNK; }

 private:
  struct FreeAligned {
    size_t alignment;
    void operator()(std::byte* memory) const;
  };
  size_t pieceBytes_;
  size_t loosePieces_;
  size_t alignment_;
  std::vector<std::unique_ptr<std::byte, FreeAligned>> loose_;
  std::vector<std::unique_ptr<std::byte, FreeAligned>> chunks_;
  size_t usedInChunk_ = 0;
};

}  // namespace zelvo
