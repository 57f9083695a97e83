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
  std::map<std::u16string, std::string> files;
  LocalTime now{2026, 12, 17, 9, 5, 7};
  // Files that cannot be written (a read-only folder, a locked file).
  std::map<std::u16string, bool> locked;
  // Folders that exist (files exist by being in `files`).
  std::vector<std::u16string> folders;

  std::unique_ptr<ByteReader> openRead(std::u16string_view path) override {
    auto found = files.find(std::u16string(path));
    if (found == files.end()) return nullptr;
    return std::make_unique<Reader>(found->second);
  }
  bool appendBytes(std::u16string_view path, std::string_view bytes) override {
    if (locked.count(std::u16string(path))) return false;
    files[std::u16string(path)].append(bytes);
    return true;
  }
  bool writeFile(std::u16string_view path, std::string_view bytes) override {
    if (locked.count(std::u16string(path))) return false;
    files[std::u16string(path)] = std::string(bytes);
    return true;
  }
  bool replaceFile(std::u16string_view path, std::string_view bytes) override { return writeFile(path, bytes); }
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
  };
  std::vector<Run> runs;
  std::function<bool(const Run&, int* exitCode)> onRun;
  std::set<std::u16string> hidden;
  uint32_t clock = 1000;
  uint32_t pid = 0x1234;

  bool runProgram(std::u16string_view program, const std::vector<std::u16string>& arguments,
                  std::u16string_view folder, int* exitCode) override {
    runs.push_back({std::u16string(program), arguments, std::u16string(folder)});
    return onRun && onRun(runs.back(), exitCode);
  }
  bool copyFile(std::u16string_view from, std::u16string_view to) override {
    auto found = files.find(std::u16string(from));
    if (found == files.end() || locked.count(std::u16string(to))) return false;
    std::string bytes = found->second;
    files[std::u16string(to)] = std::move(bytes);
    return true;
  }
  bool removeFile(std::u16string_view path) override {
    if (locked.count(std::u16string(path))) return false;
    hidden.erase(std::u16string(path));
    return files.erase(std::u16string(path)) > 0;
  }
  void hideFile(std::u16string_view path) override {
    if (files.count(std::u16string(path))) hidden.insert(std::u16string(path));
  }
  uint32_t milliseconds() override { return clock; }
  uint32_t processId() override { return pid; }

  // Installed font families; `fontQueries` records every name asked for.
  std::vector<std::u16string> fontFamilies;
  std::vector<std::u16string> fontQueries;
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
  // Reads in small uneven pieces so that decoders see characters cut apart.
  class Reader : public ByteReader {
   public:
    explicit Reader(std::string data) : data_(std::move(data)) {}
    size_t read(void* buffer, size_t size) override {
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
