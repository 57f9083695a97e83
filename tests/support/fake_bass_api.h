// A recording stand-in for the audio library table: every call is logged as
// a line of text, and each result can be set by the test. The table holds
// plain function pointers, so one FakeBass is active at a time (the one
// constructed last).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "playback/bass_api.h"

namespace zelvo::testing {

// Every table entry is a captureless lambda, because the table takes plain function pointers; each
// one reaches its settings and logs through the static active() pointer instead of through this.
class FakeBass {
 public:
  BassApi api;
  std::vector<std::string> calls;

  // Results.
  BassBool initResult = 1;
  // Matched against the exact UTF-16 path given to fontInit; a refused font takes no handle
  // number.
  std::set<std::u16string> unloadableFonts;  // FontInit answers 0
  // Keyed by (preset, bank) alone, so a listed pair fails on every font handle.
  std::set<std::pair<int, int>> missingPresets;  // FontLoad(preset, bank) answers 0
  BassHandle streamResult = 500;
  BassBool setFontsResult = 1;
  BassHandle fileStreamResult = 600;
  BassHandle encoderResult = 700;
  // Counted through blocksGiven, which only createFile resets: with 3, the first three reads
  // answer the full length asked and the fourth answers BASS_DATA_END.
  int dataBlocks = 3;          // ChannelGetData gives this many blocks, then the end
  // IsActive answers 0 once blocksGiven exceeds this value: with 2 the encoder reports dead after
  // the third block has been given.
  int encoderDiesAfter = -1;   // IsActive answers 0 from this block on; -1 never
  // The fake's decode position is blocksGiven times 768 bytes, and bytes2Seconds divides it back
  // into whole blocks: three blocks give 2304 bytes and 3 × 0.004 = 0.012 seconds.
  double secondsPerBlock = 0.004;
  // Runs when the decode stream is created, to look at the temporary file.
  std::function<void(const std::u16string& path)> onCreateFile;

  // What SetFonts received, per call.
  std::vector<std::vector<BassMidiFontEx>> fontSets;
  // Filled before onEncodeStart runs and before the call is logged.
  std::vector<std::u16string> encoderTargets;

  FakeBass() {
    // The newest fake takes the static slot; an earlier one still alive keeps its logs but gets no
    // more calls.
    active() = this;
    api.setConfig = [](uint32_t option, uint32_t value) -> BassBool {
      log("setConfig(" + hex(option) + "," + std::to_string(value) + ")");
      return 1;
    };
    api.init = [](int32_t device, uint32_t rate, uint32_t flags, void* window, const void* classId) -> BassBool {
      log("init(" + std::to_string(device) + "," + std::to_string(rate) + "," + std::to_string(flags) + "," +
          (window ? "window" : "none") + "," + (classId ? "class" : "none") + ")");
      return active()->initResult;
    };
    api.free = []() -> BassBool {
      log("free()");
      return 1;
    };
    api.channelPlay = [](BassHandle channel, BassBool restart) -> BassBool {
      log("channelPlay(" + std::to_string(channel) + "," + std::to_string(restart) + ")");
      return 1;
    };
    // The plain stream creator logs no arguments and answers handle 0 whatever it is given.
    api.streamCreate = [](uint32_t, uint32_t, uint32_t, BassStreamProc, void*) -> BassHandle {
      log("streamCreate()");
      return 0;
    };
    // Takes every byte offered and logs nothing.
    api.streamPutData = [](BassHandle, const void*, uint32_t length) -> uint32_t { return length; };
    api.channelGetData = [](BassHandle channel, void*, uint32_t length) -> uint32_t {
      FakeBass& f = *active();
      if (f.blocksGiven >= f.dataBlocks) return BASS_DATA_END;
      ++f.blocksGiven;
      return length;
    };
    // Only BASS_POS_DECODE gives a position; every other mode answers 0.
    api.channelGetPosition = [](BassHandle, uint32_t mode) -> uint64_t {
      return mode == BASS_POS_DECODE ? static_cast<uint64_t>(active()->blocksGiven) * 768 : 0;
    };
    api.channelBytes2Seconds = [](BassHandle, uint64_t position) -> double {
      return static_cast<double>(position / 768) * active()->secondsPerBlock;
    };
    api.midiFontInit = [](const void* file, uint32_t flags) -> BassHandle {
      FakeBass& f = *active();
      std::u16string path(static_cast<const char16_t*>(file));
      log("fontInit(" + toUtf8(path) + "," + hex(flags) + ")");
      if (f.unloadableFonts.count(path)) return 0;
      // Handles run 1, 2, 3… per fake, in the order fonts load successfully.
      return ++f.lastFont;
    };
    api.midiFontLoad = [](BassHandle font, int32_t preset, int32_t bank) -> BassBool {
      log("fontLoad(" + std::to_string(font) + "," + std::to_string(preset) + "," + std::to_string(bank) + ")");
      return active()->missingPresets.count({preset, bank}) ? 0 : 1;
    };
    api.midiFontFree = [](BassHandle font) -> BassBool {
      log("fontFree(" + std::to_string(font) + ")");
      return 1;
    };
    api.midiStreamCreate = [](uint32_t channels, uint32_t flags, uint32_t rate) -> BassHandle {
      log("streamCreate(" + std::to_string(channels) + "," + hex(flags) + "," + std::to_string(rate) + ")");
      return active()->streamResult;
    };
    api.midiStreamSetFonts = [](BassHandle stream, const void* fonts, uint32_t count) -> BassBool {
      FakeBass& f = *active();
      // The count is logged in hex because only its low 24 bits are taken as the number of entries
      // copied into fontSets.
      log("setFonts(" + std::to_string(stream) + "," + hex(count) + ")");
      const auto* first = static_cast<const BassMidiFontEx*>(fonts);
      f.fontSets.emplace_back(first, first + (count & 0xFFFFFF));
      return f.setFontsResult;
    };
    // Logs nothing and reports 0 events.
    api.midiStreamEvents = [](BassHandle, uint32_t, const void*, uint32_t) -> uint32_t { return 0; };
    api.midiStreamCreateFile = [](BassBool memory, const void* file, uint64_t offset, uint64_t length, uint32_t flags,
                                  uint32_t rate) -> BassHandle {
      FakeBass& f = *active();
      std::u16string path(static_cast<const char16_t*>(file));
      log("createFile(" + std::to_string(memory) + "," + toUtf8(path) + "," + std::to_string(offset) + "," +
          std::to_string(length) + "," + hex(flags) + "," + std::to_string(rate) + ")");
      if (f.onCreateFile) f.onCreateFile(path);
      // Each new file stream starts decoding from block zero, so every file yields dataBlocks
      // blocks.
      f.blocksGiven = 0;
      return f.fileStreamResult;
    };
    api.encodeStart = [](BassHandle channel, const void* command, uint32_t flags, void* proc, void* user) -> BassHandle {
      FakeBass& f = *active();
      std::u16string target(static_cast<const char16_t*>(command));
      f.encoderTargets.push_back(target);
      // The hook runs before this call is logged, so at that moment calls does not yet hold the
      // encodeStart line.
      if (f.onEncodeStart) f.onEncodeStart(target);
      log("encodeStart(" + std::to_string(channel) + "," + toUtf8(target) + "," + hex(flags) + "," +
          (proc ? "proc" : "none") + ")");
      return f.encoderResult;
    };
    api.encodeIsActive = [](BassHandle) -> uint32_t {
      FakeBass& f = *active();
      return f.encoderDiesAfter >= 0 && f.blocksGiven > f.encoderDiesAfter ? 0 : 1;
    };
    api.encodeStop = [](BassHandle handle) -> BassBool {
      log("encodeStop(" + std::to_string(handle) + ")");
      return active()->stopResult;
    };
    // Marks all three libraries as loaded so callers take the working paths.
    api.bassLoaded = api.midiLoaded = api.encoderLoaded = true;
  }
  // Clears the slot only if it still points here; an earlier fake is not made active again.
  ~FakeBass() {
    if (active() == this) active() = nullptr;
  }
  // Copying is refused because the lambdas find the fake by the address stored in active().
  FakeBass(const FakeBass&) = delete;
  FakeBass& operator=(const FakeBass&) = delete;

  // Public so a test can rewind or preset the shared block counter.
  int blocksGiven = 0;
  std::function<void(const std::u16string& target)> onEncodeStart;
  // What encodeStop says: 0 when the last of the output was lost.
  BassBool stopResult = 1;

  // Calls whose text starts with `prefix`.
  std::vector<std::string> callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& call : calls)
      if (call.compare(0, prefix.size(), prefix) == 0) out.push_back(call);
    return out;
  }

 private:
  BassHandle lastFont = 0;

  // One slot shared by all fakes, kept as a function-local static so the header needs no
  // out-of-line definition.
  static FakeBass*& active() {
    static FakeBass* current = nullptr;
    return current;
  }
  static void log(std::string call) { active()->calls.push_back(std::move(call)); }
  // Lower-case and unpadded, e.g. 31 becomes "0x1f".
  static std::string hex(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(value));
    return buffer;
  }
};

}  // namespace zelvo::testing
