// Opens a score file, decides its encoding from the first bytes and hands the
// tokenizer one UTF-16 code unit at a time. Reading streams in fixed-size
// pieces, so memory does not grow with the file.
//
// The encodings, by the first two bytes:
//   FE FF  UTF-16 big-endian (after the mark)
//   FF FE  UTF-16 little-endian (after the mark)
//   EF BB  UTF-8 after its three-byte mark (no mark: UTF-16 little-endian)
//   EF BF  UTF-8 from the first byte
//   else   the ANSI code page
// In every mode but big-endian, CR LF is folded into LF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zelvo {

enum class ScoreEncoding : uint8_t { UTF16_BIG_ENDIAN, UTF16_LITTLE_ENDIAN, UTF8, ANSI };

constexpr char16_t END_OF_SCORE = 0xFFFF;

class ScoreReader {
 public:
  // Opens the file; false when it cannot be opened.
  bool open(Platform& platform, std::u16string_view path);
  void close();
  bool isOpen() const { return file_ != nullptr; }
  ScoreEncoding encoding() const { return encoding_; }

  // The next code unit, or END_OF_SCORE at the end of the file.
  char16_t nextScoreChar() {
    if (cursor_ < buffer_.size()) return buffer_[cursor_++];
    return refill();
  }

 private:
  char16_t refill();

  std::unique_ptr<ByteReader> file_;
  std::unique_ptr<TextDecoder> decoder_;
  ScoreEncoding encoding_ = ScoreEncoding::ANSI;
  std::string head_;  // bytes read while choosing the encoding, not yet decoded
  std::u16string buffer_;
  size_t cursor_ = 0;
  bool pendingCr_ = false;
  bool atEnd_ = false;
};

// True when `head`, the first bytes of a score file (`whole`: all of it),
// would be read in the ANSI code page (no mark) yet is UTF-8 with characters
// beyond ASCII: Japanese CP932 text is practically never valid UTF-8, since
// its kana and common kanji begin with bytes 0x81..0x9F, which never start a
// UTF-8 character, and its half-width katakana seldom pair up the way UTF-8
// does.
bool looksLikeUnmarkedUtf8(std::string_view head, bool whole);

// Decoders for the Unicode modes; portable, so tests use them directly.
std::unique_ptr<TextDecoder> makeUtf8Decoder();
std::unique_ptr<TextDecoder> makeUtf16Decoder(bool bigEndian);

}  // namespace zelvo
