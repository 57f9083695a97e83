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

  // Null when the file cannot be opened, and for anything but a plain file
  // (a device, a pipe, a folder): those could be read without end or never.
  virtual std::unique_ptr<ByteReader> openRead(std::u16string_view path) = 0;
  // Appends bytes to a plain file, creating it when missing. False on failure.
  virtual bool appendBytes(std::u16string_view path, std::string_view bytes) = 0;
  // Appends one record to a file shared with other processes: `bytes` go in
  // one piece at the end while the file is locked against other records,
  // preceded by `head` when the file is new or empty. False on failure.
  virtual bool appendRecord(std::u16string_view path, std::string_view head, std::string_view bytes) = 0;
  // Whether `path` is a file marked read-only (which even an administrator's
  // export must not replace).
  virtual bool readOnly(std::u16string_view path) = 0;
  // Creates the file, or empties an existing one, and writes exactly these
  // bytes. False when it cannot be created or written.
  virtual bool writeFile(std::u16string_view path, std::string_view bytes) = 0;
  // Writes the bytes to a new file beside `path` and puts it in the place of
  // `path` in one step, so a failure at any point leaves the old file whole.
  virtual bool replaceFile(std::u16string_view path, std::string_view bytes) = 0;
  // Creates a file that must not exist yet, never through a link, readable
  // by this user only, and writes the bytes. False when the name is taken or
  // the bytes cannot be written (nothing is left then).
  virtual bool createNewFile(std::u16string_view path, std::string_view bytes) = 0;
  // Creates an empty file of a new, unguessable name in the folder of
  // `path`, exclusively; its path, or empty. Until moveOver or removeFile
  // takes it, an interrupted run removes it.
  virtual std::u16string createFileBeside(std::u16string_view path) = 0;
  // Puts the finished file `fresh` in the place of `path` in one step. False
  // (both files as they were) on failure.
  virtual bool moveOver(std::u16string_view fresh, std::u16string_view path) = 0;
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
  // Makes a folder for this run's temporary files in the temporary folder:
  // an unguessable name, made in one step that fails when the name exists
  // (so no one's link or folder is taken over), open to this user alone.
  // Folders left by runs that no longer exist are removed first. Ends with a
  // separator; empty when none can be made. An interrupted run removes it.
  virtual std::u16string createPrivateFolder() = 0;
  // Removes such a folder with everything in it; links inside are removed,
  // never followed.
  virtual void removePrivateFolder(std::u16string_view folder) = 0;
  // Programs started from now on get `folder` as their temporary folder
  // (TMPDIR, TEMP and TMP in their environment); empty: the inherited one.
  virtual void setProgramTempFolder(std::u16string_view folder) {}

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
  // The machine's physical memory in bytes; 0 when unknown.
  virtual uint64_t physicalMemory() { return 0; }
  // Whether a font family of this name is installed; letters A..Z match
  // either case, as font names do on Windows.
  virtual bool fontFamilyInstalled(std::u16string_view family) = 0;
  // Every installed family once, vertical ("@") ones included.
  virtual std::vector<FontFamilyEntry> fontFamilies() { return {}; }
};

// The platform of the running process.
Platform& hostPlatform();

// Asks the system for large pages on a block of memory a big song fills: a
// hint, which does nothing where the system has none to give.
void adviseLargePages(void* start, size_t bytes);

// This run's private folder for temporary files (createPrivateFolder), made
// when first asked for, handed to the programs the run starts, and removed
// with everything in it when the object goes.
class RunFolder {
 public:
  explicit RunFolder(Platform& platform) : platform_(platform) {}
  ~RunFolder() { remove(); }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // The folder, ending with a separator; empty when it cannot be made.
  const std::u16string& path() {
    if (path_.empty()) {
      path_ = platform_.createPrivateFolder();
      if (!path_.empty()) platform_.setProgramTempFolder(path_);
    }
    return path_;
  }
  void remove() {
    if (path_.empty()) return;
    platform_.setProgramTempFolder({});
    platform_.removePrivateFolder(path_);
    path_.clear();
  }

 private:
  Platform& platform_;
  std::u16string path_;
};

// An export's output: written to a new file beside its path and put in the
// place of the old file only when complete, so that a failure (a full disk,
// a program that quits) leaves the old file whole and nothing partial.
class OutputFile {
 public:
  OutputFile(Platform& platform, std::u16string_view target) : platform_(platform), target_(target) {}
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the new file; false when the folder takes none.
  bool create() {
    fresh_ = platform_.createFileBeside(target_);
    return !fresh_.empty();
  }
  // Where the output is to be written until it is committed.
  const std::u16string& path() const { return fresh_; }
  // Puts the new file in the old one's place.
  bool commit() {
    if (fresh_.empty() || !platform_.moveOver(fresh_, target_)) return false;
    fresh_.clear();
    return true;
  }
  void discard() {
    if (fresh_.empty()) return;
    platform_.removeFile(fresh_);
    fresh_.clear();
  }

 private:
  Platform& platform_;
  std::u16string target_;
  std::u16string fresh_;
};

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
