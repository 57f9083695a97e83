// A platform double: files live in memory, the clock is fixed, the ANSI code
// page is the host's. Lets tests feed exact bytes and read back exact bytes.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zelvo::testing {

class MemoryPlatform : public Platform {
 public:
  // Paths are map keys taken verbatim: no case folding or separator changes, and fullPath hands
  // paths back unchanged.
  std::map<std::u16string, std::string> files;
  LocalTime now{2026, 12, 17, 9, 5, 7};
  // Files that cannot be written (a read-only folder, a locked file).
  std::map<std::u16string, bool> locked;
  // Folders that exist (files exist by being in `files`).
  std::vector<std::u16string> folders;

  // A missing path gives nullptr; the Reader holds its own copy of the bytes, so later writes to
  // the file do not change what it reads.
  std::unique_ptr<ByteReader> openRead(std::u16string_view path) override {
    auto found = files.find(std::u16string(path));
    if (found == files.end()) return nullptr;
    return std::make_unique<Reader>(found->second);
  }
  // Bytes the disk still takes; negative: no limit. A write past it stores
  // what fits and fails, as a full disk does.
  int64_t spaceLeft = -1;
  // Files marked read-only.
  std::set<std::u16string> readOnlyFiles;
  // Records appended through appendRecord, in order.
  int records = 0;

  // A missing file is created by the map lookup, and an empty file is left behind even when store
  // fails.
  bool appendBytes(std::u16string_view path, std::string_view bytes) override {
    if (locked.count(std::u16string(path))) return false;
    return store(files[std::u16string(path)], bytes);
  }
  // The head goes in only when the file is empty before this append: the first record to a new
  // file gets head plus bytes, later ones bytes alone. records counts every unlocked attempt,
  // failed ones included.
  bool appendRecord(std::u16string_view path, std::string_view head, std::string_view bytes) override {
    if (locked.count(std::u16string(path))) return false;
    std::string& file = files[std::u16string(path)];
    ++records;
    return store(file, std::string(file.empty() ? head : std::string_view()) + std::string(bytes));
  }
  // Only answers the question; writes check locked, not this set.
  bool readOnly(std::u16string_view path) override { return readOnlyFiles.count(std::u16string(path)) > 0; }
  // Truncates first, so a write that runs out of space leaves just the prefix that fit.
  bool writeFile(std::u16string_view path, std::string_view bytes) override {
    if (locked.count(std::u16string(path))) return false;
    std::string& file = files[std::u16string(path)];
    file.clear();
    return store(file, bytes);
  }
  // Writes a temporary file beside the target and then moves it over; on any failure the temporary
  // is erased and the target keeps its old bytes, since moveOver changes nothing when it fails.
  bool replaceFile(std::u16string_view path, std::string_view bytes) override {
    const std::u16string fresh = createFileBeside(path);
    if (fresh.empty()) return false;
    if (!store(files[fresh], bytes) || !moveOver(fresh, path)) {
      files.erase(fresh);
      return false;
    }
    return true;
  }
  // Refuses an existing or locked name, and a write cut short by spaceLeft removes the partial
  // file.
  bool createNewFile(std::u16string_view path, std::string_view bytes) override {
    const std::u16string name(path);
    if (files.count(name) || locked.count(name)) return false;
    if (!store(files[name], bytes)) {
      files.erase(name);
      return false;
    }
    return true;
  }
  // Folders in which no new file can be made.
  std::set<std::u16string> fullFolders;
  int besideCount = 0;
  // The folder is everything up to and including the last slash or backslash, or empty when there
  // is none. The digit is (++besideCount) % 10: the first call for "/a/b.txt" gives
  // "/a/.zelvo-1.tmp", the eleventh reuses 1 and fails if that file still exists.
  std::u16string createFileBeside(std::u16string_view path) override {
    const size_t slash = path.find_last_of(u"/\\");
    const std::u16string folder(path.substr(0, slash == std::u16string_view::npos ? 0 : slash + 1));
    if (fullFolders.count(folder)) return {};
    const std::u16string name = folder + u".zelvo-" + std::u16string(1, static_cast<char16_t>(u'0' + ++besideCount % 10)) + u".tmp";
    if (files.count(name)) return {};
    // Creates an empty entry so the name counts as taken.
    files[name];
    return name;
  }
  // Fails when the fresh file is missing or the target is locked; otherwise the bytes move, the
  // fresh name disappears and any hidden mark on the target is dropped.
  bool moveOver(std::u16string_view fresh, std::u16string_view path) override {
    auto found = files.find(std::u16string(fresh));
    if (found == files.end() || locked.count(std::u16string(path))) return false;
    std::string bytes = std::move(found->second);
    files.erase(found);
    files[std::u16string(path)] = std::move(bytes);
    hidden.erase(std::u16string(path));
    return true;
  }
  // Private folders made and removed, and the temporary folder programs get.
  std::vector<std::u16string> privateFolders;
  std::vector<std::u16string> removedFolders;
  std::u16string programTemp;
  bool privateFolderFails = false;
  // The digit is the number of folders made before, mod 10, so the first is "/tmp/zelvo-run0/";
  // the form without the trailing slash goes into folders so fileKind reports it.
  std::u16string createPrivateFolder() override {
    if (privateFolderFails) return {};
    const std::u16string folder = u"/tmp/zelvo-run" + std::u16string(1, static_cast<char16_t>(u'0' + privateFolders.size() % 10)) + u"/";
    privateFolders.push_back(folder);
    folders.push_back(folder.substr(0, folder.size() - 1));
    return folder;
  }
  // Erases every file whose path starts with the folder text; the folder stays in folders, so
  // fileKind still answers FOLDER for it.
  void removePrivateFolder(std::u16string_view folder) override {
    removedFolders.emplace_back(folder);
    for (auto it = files.begin(); it != files.end();)
      it = it->first.compare(0, folder.size(), folder) == 0 ? files.erase(it) : std::next(it);
  }
  // Stored and copied into each Run at the time runProgram is called.
  void setProgramTempFolder(std::u16string_view folder) override { programTemp = std::u16string(folder); }
  // Files are checked before folders, and a folder matches with or without a trailing slash or
  // backslash.
  FileKind fileKind(std::u16string_view path) override {
    std::u16string name(path);
    if (files.count(name)) return FileKind::PLAIN_FILE;
    for (const auto& folder : folders)
      if (folder == name || folder + u'/' == name || folder + u'\\' == name) return FileKind::FOLDER;
    return FileKind::MISSING;
  }
  std::unique_ptr<TextDecoder> ansiDecoder() override { return hostPlatform().ansiDecoder(); }
  std::string encodeAnsi(std::u16string_view text) override { return hostPlatform().encodeAnsi(text); }
  LocalTime localTime() override { return now; }
  std::u16string programPath() override { return u"/app/zelvo"; }
  std::u16string fullPath(std::u16string_view path) override { return std::u16string(path); }
  std::u16string tempFolder() override { return u"/tmp/"; }

  // Programs "run" by calling this; unset, nothing can be started.
  struct Run {
    std::u16string program;
    std::vector<std::u16string> arguments;
    std::u16string folder;
    std::u16string temp;  // the temporary folder it was given
  };
  std::vector<Run> runs;
  std::function<bool(const Run&, int* exitCode)> onRun;
  std::set<std::u16string> hidden;
  uint32_t clock = 1000;
  uint32_t pid = 0x1234;

  // Every attempt is recorded even when onRun is unset; the exit code is preset to 0 and the call
  // answers false unless onRun returns true.
  bool runProgram(std::u16string_view program, const std::vector<std::u16string>& arguments,
                  std::u16string_view folder, int* exitCode) override {
    runs.push_back({std::u16string(program), arguments, std::u16string(folder), programTemp});
    // A stand-in that says nothing of its exit code succeeded.
    if (exitCode) *exitCode = 0;
    return onRun && onRun(runs.back(), exitCode);
  }
  // Overwrites the target completely; a missing source or locked target fails with nothing
  // changed.
  bool copyFile(std::u16string_view from, std::u16string_view to) override {
    auto found = files.find(std::u16string(from));
    if (found == files.end() || locked.count(std::u16string(to))) return false;
    std::string bytes = found->second;
    std::string& target = files[std::u16string(to)];
    target.clear();
    return store(target, bytes);
  }
  // Answers whether a file was actually there; its hidden mark goes either way.
  bool removeFile(std::u16string_view path) override {
    if (locked.count(std::u16string(path))) return false;
    hidden.erase(std::u16string(path));
    return files.erase(std::u16string(path)) > 0;
  }
  // Paths with no file are not marked.
  void hideFile(std::u16string_view path) override {
    if (files.count(std::u16string(path))) hidden.insert(std::u16string(path));
  }
  // Never advances unless the test changes clock.
  uint32_t milliseconds() override { return clock; }
  uint32_t processId() override { return pid; }

  // Installed font families; `fontQueries` records every name asked for.
  std::vector<std::u16string> fontFamilies;
  std::vector<std::u16string> fontQueries;
  // Every query is recorded first. Folding only raises a–z, so "arial" matches "ARIAL" but letters
  // outside ASCII must match exactly.
  bool fontFamilyInstalled(std::u16string_view family) override {
    fontQueries.emplace_back(family);
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    for (const auto& name : fontFamilies)
      if (name.size() == family.size() && std::equal(name.begin(), name.end(), family.begin(),
                                                     [&](char16_t a, char16_t b) { return fold(a) == fold(b); }))
        return true;
    return false;
  }

 private:
  // With spaceLeft 5 and 8 bytes, the first 5 are appended, spaceLeft drops to 0 and the write
  // fails; after that any non-empty write stores nothing and fails, while an empty one succeeds.
  bool store(std::string& file, std::string_view bytes) {
    if (spaceLeft >= 0 && static_cast<int64_t>(bytes.size()) > spaceLeft) {
      file.append(bytes.substr(0, static_cast<size_t>(spaceLeft)));
      spaceLeft = 0;
      return false;
    }
    if (spaceLeft >= 0) spaceLeft -= static_cast<int64_t>(bytes.size());
    file.append(bytes);
    return true;
  }

  // Reads in small uneven pieces so that decoders see characters cut apart.
  class Reader : public ByteReader {
   public:
    explicit Reader(std::string data) : data_(std::move(data)) {}
    size_t read(void* buffer, size_t size) override {
      // Pieces alternate 7 and 4093 bytes whatever is asked: a 10000-byte file read with a large
      // buffer comes back as 7, 4093, 7, 4093, 7, 1793, then 0. The piece size flips on every
      // call, including the ones that return 0.
      size_t n = std::min({size, data_.size() - at_, piece_});
      std::copy(data_.data() + at_, data_.data() + at_ + n, static_cast<char*>(buffer));
      at_ += n;
      piece_ = piece_ == 7 ? 4093 : 7;
      return n;
    }

   private:
    std::string data_;
    size_t at_ = 0;
    size_t piece_ = 7;
  };
};

}  // namespace zelvo::testing
