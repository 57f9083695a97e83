// The core's one door to the operating system: files by UTF-16 path, the
// ANSI code page, the clock, the program's own path and the temporary folder.
// One interface with a Windows side and a Linux side (hostPlatform()); tests
// hand the core a double where they need to control what the OS says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zelvo {

// Reads a file as bytes, front to back.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to `size` bytes; returns how many were read, 0 at the end of the
  // file or after a read error (a read error ends the text like an end).
  virtual size_t read(void* buffer, size_t size) = 0;
};

// Turns bytes of one encoding into UTF-16, a piece at a time. A character cut
// by the end of a piece is kept back until the next piece.
class TextDecoder {
 public:
  virtual ~TextDecoder() = default;
  // Decodes `bytes`, appending to `out`. `atEnd` says no more bytes follow, so
  // that a character left incomplete is decoded as a replacement character.
  virtual void decode(std::string_view bytes, bool atEnd, std::u16string& out) = 0;
};

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Null when the file cannot be opened.
  virtual std::unique_ptr<ByteReader> openRead(std::u16string_view path) = 0;
  // Appends bytes to a file, creating it when missing. False on failure.
  virtual bool appendBytes(std::u16string_view path, std::string_view bytes) = 0;
  // A decoder for the ANSI code page: the system's on Windows; on Linux,
  // Windows-31J unless ZELVO_CODEPAGE names another iconv encoding.
  virtual std::unique_ptr<TextDecoder> ansiDecoder() = 0;
  // Text in the ANSI code page; characters it lacks become '?'.
  virtual std::string encodeAnsi(std::u16string_view text) = 0;
  virtual LocalTime localTime() = 0;
  // The full path of the running program.
  virtual std::u16string programPath() = 0;
  // An absolute form of `path`, relative to the current directory.
  virtual std::u16string fullPath(std::u16string_view path) = 0;
  // The temporary folder, ending with a separator.
  virtual std::u16string tempFolder() = 0;
};

// The platform of the running process.
Platform& hostPlatform();

}  // namespace zelvo
