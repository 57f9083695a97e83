// A ReportUi that records what the user would have seen.
#pragma once

#include <string>
#include <vector>

#include "model/report.h"

namespace zelvo::testing {

// One message box the code under test asked for, holding owned copies of its caption and text with
// the icon.
struct Box {
  std::u16string caption;
  std::u16string text;
  MessageKind icon;
};

class CaptureUi : public ReportUi {
 public:
  std::vector<Box> boxes;
  std::vector<std::u16string> clipboard;
  // Counts resetToNoSong calls; the Song passed in is never touched.
  int noSongResets = 0;

  void copyToClipboard(std::u16string_view text) override { clipboard.emplace_back(text); }
  void resetToNoSong(Song&) override { ++noSongResets; }
  void showBox(std::u16string_view caption, std::u16string_view text, MessageKind icon) override {
    boxes.push_back({std::u16string(caption), std::u16string(text), icon});
  }
};

}  // namespace zelvo::testing
