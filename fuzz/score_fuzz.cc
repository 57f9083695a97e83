// Feeds arbitrary bytes to the load driver as a score file: every encoding
// (the first bytes choose it), then tokenizing, linking and bracket checks.
// Whatever the bytes, a load must end in success or a reported error, and
// the next good score must still load.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/report.h"
#include "model/song.h"
#include "source/load.h"
#include "support/memory_platform.h"

namespace {

class QuietUi : public zelvo::ReportUi {
 public:
  void showBox(std::u16string_view, std::u16string_view, zelvo::MessageKind) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zelvo::testing::MemoryPlatform platform;
  static QuietUi ui;
  static zelvo::Reporter reporter(platform, ui);
  static zelvo::Song song;
  reporter.batchMode = true;
  platform.files[u"/fuzz.zlv"].assign(reinterpret_cast<const char*>(data), size);
  zelvo::loadScore(song, reporter, platform, u"/fuzz.zlv", false);
  platform.files[u"/good.zlv"] = "[d m s] { d r }2 $m{ c }0 ${m}";
  if (zelvo::loadScore(song, reporter, platform, u"/good.zlv", false) != zelvo::LOAD_OK) __builtin_trap();
  return 0;
}
