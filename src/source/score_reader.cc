/*
 * Turns a score file's bytes into UTF-16 code units for ScoreReader. open reads up to three head
 * bytes and picks an encoding and decoder from them. It keeps the bytes past any mark in head_.
 * refill then sends head_ and fixed-size pieces of the file through the decoder, folds CR LF and
 * fills buffer_, which nextScoreChar drains. The decoders keep partial characters between calls,
 * so a piece may end anywhere. looksLikeUnmarkedUtf8 is a separate strict UTF-8 check on a file's
 * first bytes.
 */
#include "source/score_reader.h"

#include "base/text.h"

namespace zelvo {

namespace {

// Bytes read per step of refill; the piece buffer that holds them lives on the stack there.
constexpr size_t PIECE_BYTES = 16 * 1024;

class Utf8Decoder : public TextDecoder {
 public:
  void decode(std::string_view bytes, bool atEnd, std::u16string& out) override {
    pending_.append(bytes);
    size_t complete = pending_.size();
    if (!atEnd) {
      // Keep back a sequence cut by the piece's end.
      size_t i = pending_.size();
      size_t back = 0;
      while (i > 0 && back < 3 && (static_cast<unsigned char>(pending_[i - 1]) & 0xC0) == 0x80) --i, ++back;
      if (i > 0) {
        auto lead = static_cast<unsigned char>(pending_[i - 1]);
        // The lead byte gives the sequence length, and the sequence is incomplete when the lead
        // plus back bytes fall short. Example: pending "a E3 83" gives back 1 and lead E3 needs 3;
        // since 2 < 3, complete is 1, so "a" is decoded and "E3 83" waits for the next piece.
        size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (need > 1 && back + 1 < need) complete = i - 1;
      }
    }
    out += fromUtf8(std::string_view(pending_).substr(0, complete));
    // Only held-back bytes remain; with atEnd nothing is held back, so pending_ ends empty.
    pending_.erase(0, complete);
  }

 private:
  std::string pending_;
};

class Utf16Decoder : public TextDecoder {
 public:
  explicit Utf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}
  void decode(std::string_view bytes, bool atEnd, std::u16string& out) override {
    for (char b : bytes) {
      if (!hasHalf_) {
        // half_ carries the first byte of a pair across calls, so pieces of odd length still
        // decode; surrogate pairs pass through as two code units.
        half_ = static_cast<unsigned char>(b);
        hasHalf_ = true;
        continue;
      }
      auto second = static_cast<unsigned char>(b);
      out += bigEndian_ ? static_cast<char16_t>(half_ << 8 | second) : static_cast<char16_t>(second << 8 | half_);
      hasHalf_ = false;
    }
    if (atEnd && hasHalf_) hasHalf_ = false;  // an odd last byte is no character
  }

 private:
  bool bigEndian_;
  bool hasHalf_ = false;
  unsigned char half_ = 0;
};

}  // namespace

bool looksLikeUnmarkedUtf8(std::string_view head, bool whole) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(head[i]); };
  if (head.size() >= 2) {
    const unsigned a = byte(0), b = byte(1);
    // Heads that open reads as Unicode (FE FF, FF FE, EF BB, EF BF) are not ANSI files, so they
    // never count.
    if ((a == 0xFE && b == 0xFF) || (a == 0xFF && b == 0xFE) || (a == 0xEF && (b == 0xBB || b == 0xBF))) return false;
  }
  bool beyondAscii = false;
  for (size_t i = 0; i < head.size();) {
    const unsigned lead = byte(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    // The second-byte bounds reject overlong forms (E0, F0), surrogates (ED) and values past
    // U+10FFFF (F4); C0, C1, F5..FF and stray continuation bytes fail as leads.
    unsigned lowest = 0x80, highest = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) lowest = 0xA0;
      if (lead == 0xED) highest = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) lowest = 0x90;
      if (lead == 0xF4) highest = 0x8F;
    } else {
      return false;
    }
    // A sequence running past the head's end fails only when the head is the whole file; otherwise
    // its available bytes are checked and the scan stops. Example: "E3 81 82 E3 81" gives true
    // with whole false and false with whole true.
    const bool cut = i + length > head.size();  // by the head's end
    if (cut && whole) return false;
    for (size_t k = 1; k < length && i + k < head.size(); ++k) {
      const unsigned c = byte(i + k);
      if (k == 1 ? (c < lowest || c > highest) : (c < 0x80 || c > 0xBF)) return false;
    }
    if (cut) break;
    beyondAscii = true;
    i += length;
  }
  // Pure ASCII gives false, since it reads the same in the code page.
  return beyondAscii;
}

std::unique_ptr<TextDecoder> makeUtf8Decoder() { return std::make_unique<Utf8Decoder>(); }
std::unique_ptr<TextDecoder> makeUtf16Decoder(bool bigEndian) { return std::make_unique<Utf16Decoder>(bigEndian); }

bool ScoreReader::open(Platform& platform, std::u16string_view path) {
  // Releases any earlier file, so a reader can be opened again.
  close();
  file_ = platform.openRead(path);
  if (!file_) return false;
  char head[3];
  size_t n = 0;
  // read may return fewer bytes than asked, and a zero return means the file ended early, so n
  // ends between 0 and 3.
  while (n < 3) {
    size_t got = file_->read(head + n, 3 - n);
    if (got == 0) break;
    n += got;
  }
  // Missing bytes compare as -1, which matches no byte value, so files shorter than a mark fall
  // through to ANSI.
  auto byte = [&](size_t i) { return i < n ? static_cast<unsigned char>(head[i]) : -1; };
  size_t skip = 0;
  if (byte(0) == 0xFE && byte(1) == 0xFF) {
    encoding_ = ScoreEncoding::UTF16_BIG_ENDIAN;
    skip = 2;
  } else if (byte(0) == 0xFF && byte(1) == 0xFE) {
    encoding_ = ScoreEncoding::UTF16_LITTLE_ENDIAN;
    skip = 2;
  } else if (byte(0) == 0xEF && byte(1) == 0xBB) {
    // Unicode text mode: the UTF-8 mark selects UTF-8; without it the text
    // is read as UTF-16 little-endian.
    if (byte(2) == 0xBF) {
      encoding_ = ScoreEncoding::UTF8;
      skip = 3;
    } else {
      // skip stays 0, so EF BB and the bytes after them are decoded as UTF-16 text.
      encoding_ = ScoreEncoding::UTF16_LITTLE_ENDIAN;
    }
  } else if (byte(0) == 0xEF && byte(1) == 0xBF) {
    // There is no mark to skip: the EF BF bytes are decoded as the start of the UTF-8 text.
    encoding_ = ScoreEncoding::UTF8;
  } else {
    encoding_ = ScoreEncoding::ANSI;
  }
  switch (encoding_) {
    case ScoreEncoding::UTF16_BIG_ENDIAN: decoder_ = makeUtf16Decoder(true); break;
    case ScoreEncoding::UTF16_LITTLE_ENDIAN: decoder_ = makeUtf16Decoder(false); break;
    case ScoreEncoding::UTF8: decoder_ = makeUtf8Decoder(); break;
    case ScoreEncoding::ANSI: decoder_ = platform.ansiDecoder(); break;
  }
  // Head bytes not taken by a mark go first into the first piece that refill decodes.
  head_.assign(head + skip, n - skip);
  buffer_.clear();
  cursor_ = 0;
  pendingCr_ = false;
  atEnd_ = false;
  return true;
}

void ScoreReader::close() {
  file_.reset();
  decoder_.reset();
  head_.clear();
}

char16_t ScoreReader::refill() {
  buffer_.clear();
  cursor_ = 0;
  // Fold CR LF into LF, also across pieces; big-endian files are read raw.
  const bool fold = encoding_ != ScoreEncoding::UTF16_BIG_ENDIAN;
  std::u16string decoded;
  while (file_ && !atEnd_) {
    char piece[PIECE_BYTES];
    size_t n = head_.size();
    if (n) {
      std::copy(head_.begin(), head_.end(), piece);
      head_.clear();
    }
    // head_ holds at most three bytes, so the read fills the rest of the piece behind them.
    n += file_->read(piece + n, PIECE_BYTES - n);
    // The end is seen only when a read gives no bytes; that last, empty decode call with atEnd
    // true lets the decoders flush any bytes they hold.
    atEnd_ = n == 0;
    decoded.clear();
    decoder_->decode(std::string_view(piece, n), atEnd_, decoded);
    for (char16_t c : decoded) {
      if (pendingCr_) {
        pendingCr_ = false;
        // A held CR not followed by LF is emitted first; the current character is then handled
        // normally, so it may itself become the next held CR.
        if (c != u'\n') buffer_ += u'\r';
      }
      if (fold && c == u'\r') {
        pendingCr_ = true;
        continue;
      }
      buffer_ += c;
    }
    // A CR as the file's very last character is kept.
    if (atEnd_ && pendingCr_) {
      pendingCr_ = false;
      buffer_ += u'\r';
    }
    // The loop goes on while nothing was produced, as when the decoder held back every byte or the
    // piece held only a trailing CR.
    if (!buffer_.empty()) return buffer_[cursor_++];
  }
  // Closing makes file_ null, so every later call comes here and returns END_OF_SCORE again.
  close();
  return END_OF_SCORE;
}

}  // namespace zelvo
