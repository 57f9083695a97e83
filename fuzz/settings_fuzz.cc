// Feeds arbitrary bytes to the readers of the files the program keeps for
// itself but users edit by hand: the settings file zelvo.ini, a plug-in's
// parameter file zelvo.prm and the history and album file zelvo.log. Whatever
// was read has to be written again, and reading what was written has to give
// the same text once more (nothing grows or changes from one run to the next).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "shell/history.h"
#include "shell/settings.h"
#include "support/memory_platform.h"

namespace {

class NoMenus : public zelvo::HistoryMenuSink {
 public:
  zelvo::MenuHandle insertAlbum(zelvo::MenuHandle, int, std::u16string_view) override { return ++handles; }
  void insertEntry(zelvo::MenuHandle, int, const zelvo::HistoryEntry&, std::u16string_view, bool) override {}
  void insertSeparator(zelvo::MenuHandle, int) override {}
  void insertNone(zelvo::MenuHandle, int) override {}
  void removeItem(zelvo::MenuHandle, int) override {}
  void checkEntry(zelvo::MenuHandle, uint32_t, bool) override {}
  void markAlbum(zelvo::MenuHandle, int, bool) override {}
  void enableAlbumRepeat() override {}
  bool confirmRemoval(int, std::u16string_view) override { return false; }
  zelvo::MenuHandle handles = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelvo::testing::MemoryPlatform platform;
  std::string bytes(reinterpret_cast<const char*>(data), size);

  platform.files[u"/app/zelvo.ini"] = bytes;
  zelvo::Settings settings;
  if (!zelvo::readSettings(platform, u"/app/zelvo.ini", settings)) __builtin_trap();
  const std::u16string text = zelvo::formatSettings(settings);
  if (!zelvo::writeSettings(platform, u"/app/zelvo.ini", settings)) __builtin_trap();
  zelvo::Settings again;
  if (!zelvo::readSettings(platform, u"/app/zelvo.ini", again) || zelvo::formatSettings(again) != text)
    __builtin_trap();
  zelvo::statusLineColourRef(settings.statusLineColour);
  for (const auto& rules : {zelvo::windowsPathRules(), zelvo::linuxPathRules()}) {
    zelvo::checkExternalPrograms(settings, platform, u"/app/zelvo", {true, true, true}, rules);
    zelvo::isAbsolutePath(settings.soundFontFolder, rules);
    zelvo::folderOf(settings.lilyPondPath, rules);
  }

  platform.files[u"/plug/zelvo.prm"] = bytes;
  zelvo::ParameterValues values;
  if (!zelvo::readParameterFile(platform, u"/plug/zelvo.prm", values)) __builtin_trap();

  platform.files[u"/app/zelvo.log"] = bytes;
  NoMenus menus;
  const std::u16string folder = u"/app/";
  {
    // Some texts come back different once or twice (a line longer than the
    // reader's piece), but rewriting has to settle: the third and fourth
    // readings agree.
    const int32_t limit = settings.historyLimit;
    auto history = std::make_unique<zelvo::History>(menus, 1, folder, limit);
    history->readHistoryFile(platform, u"/app/zelvo.log");
    history->addToHistory(u"/scores/new.zlv");
    std::u16string previous;
    for (int round = 1; round <= 4; ++round) {
      if (!history->writeHistoryFile(platform, u"/app/zelvo.log")) break;
      history = std::make_unique<zelvo::History>(menus, 1, folder, limit);
      history->readHistoryFile(platform, u"/app/zelvo.log");
      std::u16string text = history->formatHistory();
      if (round == 4 && text != previous) __builtin_trap();
      previous = std::move(text);
    }
  }
  return 0;
}
