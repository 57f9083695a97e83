/*
 * Hands out fixed-size pieces: the first loosePieces_ each get their own aligned allocation, later
 * ones are carved in order from chunks aligned to their own size. No piece is freed singly; clear
 * frees all.
 */
#include "model/chunked_pieces.h"

#include <atomic>
#include <new>

namespace zelvo {

namespace {
std::atomic<ChunkAdvice> chunkAdvice{nullptr};
}

void setChunkAdvice(ChunkAdvice advice) { chunkAdvice.store(advice, std::memory_order_relaxed); }

void ChunkedPieces::FreeAligned::operator()(std::byte* memory) const {
  ::operator delete(memory, std::align_val_t{alignment});
}

void* ChunkedPieces::take() {
  if (loose_.size() < loosePieces_) {
    auto* piece = static_cast<std::byte*>(::operator new(pieceBytes_, std::align_val_t{alignment_}));
    loose_.emplace_back(piece, FreeAligned{alignment_});
    return piece;
  }
  // A piece that would run past the chunk's end starts a new chunk, leaving the old one's tail
  // unused.
  if (chunks_.empty() || usedInChunk_ + pieceBytes_ > LARGE_CHUNK) {
    auto* chunk = static_cast<std::byte*>(::operator new(LARGE_CHUNK, std::align_val_t{LARGE_CHUNK}));
    chunks_.emplace_back(chunk, FreeAligned{LARGE_CHUNK});
    // The hook, if set, sees each new chunk once.
    if (ChunkAdvice advice = chunkAdvice.load(std::memory_order_relaxed)) advice(chunk, LARGE_CHUNK);
    usedInChunk_ = 0;
  }
  void* piece = chunks_.back().get() + usedInChunk_;
  usedInChunk_ += pieceBytes_;
  return piece;
}

void ChunkedPieces::clear() {
  loose_.clear();
  chunks_.clear();
  usedInChunk_ = 0;
}

}  // namespace zelvo
