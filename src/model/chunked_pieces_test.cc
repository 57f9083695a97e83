#include "model/chunked_pieces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace zelvo {
namespace {

std::vector<std::pair<uintptr_t, size_t>> advised;
void recordAdvice(void* start, size_t bytes) { advised.emplace_back(reinterpret_cast<uintptr_t>(start), bytes); }

TEST(ChunkedPieces, LoosePiecesFirstThenChunksAlignedAndAdvisedOnce) {
  advised.clear();
  setChunkAdvice(recordAdvice);
  // 229,376-byte pieces, as a block of 4096 events: nine to a chunk.
  constexpr size_t PIECE = 4096 * 56;
  ChunkedPieces pieces(PIECE, 2);
  std::vector<std::byte*> taken;
  for (int i = 0; i < 2; ++i) taken.push_back(static_cast<std::byte*>(pieces.take()));
  EXPECT_TRUE(advised.empty()) << "a small song takes no chunk";
  EXPECT_EQ(pieces.bytesReserved(), 2 * PIECE);
  for (int i = 0; i < 19; ++i) taken.push_back(static_cast<std::byte*>(pieces.take()));
  setChunkAdvice(nullptr);
  ASSERT_EQ(advised.size(), 3u);  // 9 + 9 + 1
  for (const auto& [start, bytes] : advised) {
    EXPECT_EQ(start % LARGE_CHUNK, 0u);
    EXPECT_EQ(bytes, LARGE_CHUNK);
  }
  EXPECT_EQ(pieces.bytesReserved(), 2 * PIECE + 3 * LARGE_CHUNK);
  // Every chunked piece lies inside its chunk, and no two pieces overlap:
  // each keeps what was written into it.
  for (size_t i = 2; i < taken.size(); ++i) {
    const auto at = reinterpret_cast<uintptr_t>(taken[i]);
    const uintptr_t chunk = advised[(i - 2) / 9].first;
    EXPECT_GE(at, chunk);
    EXPECT_LE(at + PIECE, chunk + LARGE_CHUNK);
  }
  for (size_t i = 0; i < taken.size(); ++i) std::memset(taken[i], static_cast<int>(i + 1), PIECE);
  for (size_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ(static_cast<int>(taken[i][0]), static_cast<int>(i + 1)) << i;
    EXPECT_EQ(static_cast<int>(taken[i][PIECE - 1]), static_cast<int>(i + 1)) << i;
  }
  pieces.clear();
  EXPECT_EQ(pieces.bytesReserved(), 0u);
  // After a clear the loose pieces come first again.
  advised.clear();
  setChunkAdvice(recordAdvice);
  pieces.take();
  setChunkAdvice(nullptr);
  EXPECT_TRUE(advised.empty());
  EXPECT_EQ(pieces.bytesReserved(), PIECE);
}

// Pieces of a power-of-two size can ask to be aligned to it, loose or
// chunked: a piece then finds its start from any address inside it.
TEST(ChunkedPieces, AlignedPiecesLooseAndChunked) {
  constexpr size_t PIECE = size_t{64} << 10;
  ChunkedPieces pieces(PIECE, 3, PIECE);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(reinterpret_cast<uintptr_t>(pieces.take()) % PIECE, 0u) << i;
  EXPECT_EQ(pieces.bytesReserved(), 3 * PIECE + 2 * LARGE_CHUNK);
}

}  // namespace
}  // namespace zelvo
