// What every tool window shares, in the running program: a window moved
// up to 32 pixels past an edge of the work area snaps back onto it, one
// moved further stays where it was put.
#include <gtest/gtest.h>

#include "../../resources/resource_ids.h"
#include "driver.h"
#include "program_test.h"

namespace zelvo {
namespace {

struct ToolWindow {
  const char* name;
  UINT command;             // menu command that opens it
  const wchar_t* className;
  const wchar_t* caption;   // the caption's start
};

const ToolWindow TOOL_WINDOWS[] = {
    {"Members", CMD_MEMBERS, L"#32770", L"メンバー情報"},
    {"Fingers", CMD_FINGERS, L"#32770", L"フィンガー情報"},
    {"Monitor", CMD_MONITOR, L"CN_scor", L"譜面モニタ"},
    {"Instruments", CMD_INSTRUMENTS, L"#32770", L"楽器の試聴"},
    {"Drums", CMD_DRUMS, L"#32770", L"ドラムの試聴"},
    {"Venue", CMD_VENUE, L"#32770", L"演奏会場の確認"},
    {"Fonts", CMD_FONTS, L"#32770", L"フォントの確認"},
    {"Colours", CMD_COLOURS, L"CN_chom", L"配色マップ"},
    {"Manual", CMD_MANUAL, L"CN_docs", L"マニュアル表示"},
    // The wave shaping window, opened by the instrument audition's button.
    {"WaveShaping", CMD_INSTRUMENTS, L"#32770", L"波形加工"},
};

class ToolWindowSnap : public ProgramTest, public ::testing::WithParamInterface<ToolWindow> {
 protected:
  static HWND waitForTitled(DWORD processId, const wchar_t* className, const std::wstring& caption) {
    for (int i = 0; i < 200; ++i, Sleep(50))
      for (HWND window : topLevelWindows(className, processId))
        if (IsWindowVisible(window) && text(window).rfind(caption, 0) == 0) return window;
    return nullptr;
  }
  Process process_;
};

TEST_P(ToolWindowSnap, SnapsOntoTheWorkAreaWithinThirtyTwoPixels) {
  const ToolWindow& tool = GetParam();
  // The manual shows the program's own Readme.txt.
  const std::wstring manual = source_.substr(0, source_.find_last_of(L'\\') + 1) + L"Readme.txt";
  CopyFileW(manual.c_str(), file(L"Readme.txt").c_str(), FALSE);
  HWND main = startWith(process_, score(L"song.zlv", VALID_SCORE));
  ASSERT_NE(main, nullptr);
  sendCommand(main, tool.command);
  if (std::wstring(tool.caption) == L"波形加工") {
    HWND audition = waitForTitled(process_.id, L"#32770", L"楽器の試聴");
    ASSERT_NE(audition, nullptr);
    SendMessageW(audition, WM_COMMAND, 300, 0);
  }
  HWND window = waitForTitled(process_.id, tool.className, tool.caption);
  ASSERT_NE(window, nullptr) << tool.name;
  RECT work, r;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(window, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  struct Move {
    int x, y;
    int expectedX, expectedY;
  } moves[] = {
      // Past the left and top edges by 20: onto them.
      {work.left - 20, work.top - 20, work.left, work.top},
      // Past the right and bottom edges by 32: onto them.
      {work.right - width + 32, work.bottom - height + 32, work.right - width, work.bottom - height},
      // 40 past the left edge and 10 inside the top: left where it was put.
      {work.left - 40, work.top + 10, work.left - 40, work.top + 10},
  };
  for (const Move& m : moves) {
    SetWindowPos(window, nullptr, m.x, m.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, m.expectedX) << tool.name << " moved to " << m.x << ", " << m.y;
    EXPECT_EQ(r.top, m.expectedY) << tool.name << " moved to " << m.x << ", " << m.y;
  }
  closeAndWait(process_, main);
}

INSTANTIATE_TEST_SUITE_P(Windows, ToolWindowSnap, ::testing::ValuesIn(TOOL_WINDOWS),
                         [](const ::testing::TestParamInfo<ToolWindow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo
