// The fixture of the tests that run zelvo.exe: each test runs a private copy
// of the program in a fresh folder, so its zelvo.ini and zelvo.rep land there
// and nowhere else.
#pragma once

#include <gtest/gtest.h>

#include "driver.h"

namespace zelvo {
namespace {

using namespace driver;

constexpr DWORD WAIT = 15000;
const char VALID_SCORE[] = "\xEF\xBB\xBF; 短い曲\r\nd4 r m2\r\n";
const char OTHER_SCORE[] = "\xEF\xBB\xBF" "s4 l c2\r\n";
const char BROKEN_SCORE[] = "\xEF\xBB\xBF" "d4 r\r\n[d m\r\n";

inline bool hasArrow(const std::wstring& caption) { return caption.find(L" → ") != std::wstring::npos; }
// Loaded: the caption shows the song's length.
inline bool loaded(const std::wstring& caption) { return caption.find(L" → 00:") != std::wstring::npos; }
// Done loading, loaded or failed: while a score loads the caption ends in
// " → " with nothing after it.
inline bool settled(const std::wstring& caption) {
  return hasArrow(caption) && caption.compare(caption.size() - 3, 3, L" → ") != 0;
}
// Polls `done` every 20 ms until it holds or the time is up; the checks
// that follow then tell what did not happen.
template <class Done>
bool waitUntil(Done done, DWORD milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  while (!done()) {
    if (GetTickCount64() >= end) return false;
    Sleep(20);
  }
  return true;
}
inline bool startsWith(const std::wstring& text, const std::wstring& head) { return text.rfind(head, 0) == 0; }

constexpr int FILE_NAME_BOX = 0x47C;  // cmb13, the file name of the explorer-style dialogs

inline std::wstring dialogFileName(HWND dialog) { return text(GetDlgItem(dialog, FILE_NAME_BOX)); }

// A control on the option panel of our file dialogs: the panel is a child
// dialog of the dialog.
inline HWND panelControl(HWND dialog, int id) {
  HWND control = nullptr;
  for (HWND child = GetWindow(dialog, GW_CHILD); child && !control; child = GetWindow(child, GW_HWNDNEXT))
    control = GetDlgItem(child, id);
  return control;
}

// Reads the file every 50 ms until `done` takes its bytes or `tries` reads
// are over; the last bytes read. Files the program writes appear in pieces.
template <typename Done>
std::string waitForBytes(const std::wstring& path, Done done, int tries = 100) {
  std::string bytes;
  for (int i = 0; i < tries && !done(bytes); ++i, Sleep(50)) bytes = readBytes(path);
  return bytes;
}

inline std::string waitForBytes(const std::wstring& path) {
  return waitForBytes(path, [](const std::string& bytes) { return !bytes.empty(); });
}

// UTF-16LE bytes of a piece of a file (no mark).
inline std::string utf16le(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = environment(L"ZELVO_EXE");
    ASSERT_FALSE(source_.empty()) << "ZELVO_EXE names the program under test";
    folder_ = newFolder();
    ASSERT_FALSE(folder_.empty());
    program_ = folder_ + L"\\zelvo.exe";
    ASSERT_TRUE(CopyFileW(source_.c_str(), program_.c_str(), FALSE));
  }

  void TearDown() override {
    for (Process* p : started_)
      if (p->running()) TerminateProcess(p->handle, 9);
    removeFolder(folder_);
  }

  // Where this test's program and files go.
  virtual std::wstring newFolder() { return uniqueFolder(L"zelvo-gui"); }

  std::wstring file(const std::wstring& name) const { return folder_ + L"\\" + name; }

  // A zelvo.ini beside the program: UTF-16LE with its mark, CR LF lines.
  void writeSettings(const std::wstring& lines) {
    ASSERT_TRUE(writeBytes(file(L"zelvo.ini"), "\xFF\xFE" + utf16le(lines)));
  }

  std::wstring score(const std::wstring& name, const std::string& bytes) {
    std::wstring path = file(name);
    EXPECT_TRUE(writeBytes(path, bytes));
    return path;
  }

  Process run(const std::wstring& arguments) {
    Process p = start(program_, arguments, folder_);
    EXPECT_NE(p.handle, nullptr);
    return p;
  }

  // Starts the program and waits for its main window.
  HWND startWindow(Process& p, const std::wstring& arguments) {
    p = run(arguments);
    started_.push_back(&p);
    return waitForWindow(L"CN_zelvo", p.id, WAIT);
  }

  // Starts the program with a score and waits until it is loaded.
  HWND startWith(Process& p, const std::wstring& scorePath) {
    HWND window = startWindow(p, L"\"" + scorePath + L"\"");
    if (window) waitForCaption(window, loaded, WAIT);
    return window;
  }

  void closeAndWait(Process& p, HWND window) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(p.waitForExit(WAIT), 0);
  }

  std::wstring source_, folder_, program_;
  std::vector<Process*> started_;
};

}  // namespace
}  // namespace zelvo
