// A platform double: files live in memory, the clock is fixed, the ANSI code
// page is the host's. Lets tests feed exact bytes and read back exact bytes.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace zelvo::testing {

class MemoryPlatform : public Platform {
 public:
  std::map<std::u16string, std::string> files;
  LocalTime now{2026, 12, 17, 9, 5, 7};
  // Files that cannot be written (a read-only folder, a locked file).
  std::map<std::u16string, bool> locked;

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
  std::unique_ptr<TextDecoder> ansiDecoder() override { return hostPlatform().ansiDecoder(); }
  std::string encodeAnsi(std::u16string_view text) override { return hostPlatform().encodeAnsi(text); }
  LocalTime localTime() override { return now; }
  std::u16string programPath() override { return u"/app/zelvo"; }
  std::u16string fullPath(std::u16string_view path) override { return std::u16string(path); }
  std::u16string tempFolder() override { return u"/tmp/"; }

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
