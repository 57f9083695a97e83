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
#include <vector>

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

// Writes a file from the front; the header of a file whose length is known
// only at the end is patched in place afterwards.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // Appends; false on a write error.
  virtual bool write(const void* bytes, size_t size) = 0;
  // Overwrites bytes already written, at `offset` from the start.
  virtual bool writeAt(uint64_t offset, const void* bytes, size_t size) = 0;
};

// A program started with its standard input a pipe from us; its standard
// output and error go nowhere. Destroying it finishes it.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Writes to the program's standard input; false once it cannot take more
  // (it has ended or closed its input). Never raises a signal.
  virtual bool write(const void* bytes, size_t size) = 0;
  virtual bool running() = 0;
  // Closes the pipe and waits for the program to end; its exit code, which
  // under Wine is not reliable for a Linux program. Repeated calls return
  // the same code.
  virtual int finish() = 0;
};

enum class FileKind : uint8_t { MISSING, PLAIN_FILE, FOLDER };

// One installed font family as the system lists it.
struct FontFamilyEntry {
  std::u16string name;
  int charset = 0;  // the system's character-set number: 0 ANSI, 2 symbol, 128 Shift-JIS, 255 OEM
  bool variablePitch = false;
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
  // Creates the file, or empties an existing one, and writes exactly these
  // bytes. False when it cannot be created or written.
  virtual bool writeFile(std::u16string_view path, std::string_view bytes) = 0;
  // Writes the bytes to a new file beside `path` and puts it in the place of
  // `path` in one step, so a failure at any point leaves the old file whole.
  virtual bool replaceFile(std::u16string_view path, std::string_view bytes) = 0;
  // What `path` names: nothing, a file or a folder.
  virtual FileKind fileKind(std::u16string_view path) = 0;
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

  // Starts `program` with `arguments` in the folder `workingFolder`, without
  // a console window, and waits for it to end, however long that takes. The
  // program and each argument reach it exactly as given: no shell or command
  // interpreter ever sees them. False when it could not be started;
  // `exitCode` (may be null) gets its exit code, which under Wine is not
  // reliable for a Linux program.
  virtual bool runProgram(std::u16string_view program, const std::vector<std::u16string>& arguments,
                          std::u16string_view workingFolder, int* exitCode) = 0;
  // Creates the file (or empties an existing one) for writing; null when it
  // cannot.
  virtual std::unique_ptr<ByteWriter> openWrite(std::u16string_view path) { return nullptr; }
  // Starts a program from a Windows command line, without a console window,
  // with a pipe to its standard input. On Windows the program parses the line
  // itself; elsewhere it is split by the Windows rules and run without a
  // shell. The first item names the program and is never looked up on the
  // search path. Null when it cannot be started.
  virtual std::unique_ptr<ChildProcess> startWithInput(std::u16string_view commandLine) { return nullptr; }
  // Copies a file, replacing an existing target. False on failure.
  virtual bool copyFile(std::u16string_view from, std::u16string_view to) = 0;
  // Removes a file; false when there was none or it could not be removed.
  virtual bool removeFile(std::u16string_view path) = 0;
  // Gives a file the hidden attribute where the system has one.
  virtual void hideFile(std::u16string_view path) = 0;
  // A millisecond clock for measuring durations; it wraps around.
  virtual uint32_t milliseconds() = 0;
  virtual uint32_t processId() = 0;
  // Whether a font family of this name is installed; letters A..Z match
  // either case, as font names do on Windows.
  virtual bool fontFamilyInstalled(std::u16string_view family) = 0;
  // Every installed family once, vertical ("@") ones included.
  virtual std::vector<FontFamilyEntry> fontFamilies() { return {}; }
};

// The platform of the running process.
Platform& hostPlatform();

// Reads a whole file into `bytes` (replacing what was there); false when it
// cannot be opened.
inline bool readWholeFile(Platform& platform, std::u16string_view path, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (path.empty()) return false;
  std::unique_ptr<ByteReader> reader = platform.openRead(path);
  if (!reader) return false;
  uint8_t buffer[1 << 16];
  while (size_t n = reader->read(buffer, sizeof buffer)) bytes->insert(bytes->end(), buffer, buffer + n);
  return true;
}

}  // namespace zelvo
