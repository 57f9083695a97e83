// The driver from a shell, for looking at the program by hand:
//   zelvo_driver find CLASS            window handle of the first visible one
//   zelvo_driver text HWND             caption / text
//   zelvo_driver style HWND            style and extended style
//   zelvo_driver client HWND           client width and height
//   zelvo_driver command HWND ID       posts a menu command
//   zelvo_driver move HWND X Y         moves the window
//   zelvo_driver close HWND            posts WM_CLOSE
//   zelvo_driver box CAPTION           text of a message box, then answers it
//   zelvo_driver shot HWND FILE.png    saves the window's image
//   zelvo_driver screen FILE.png       saves the whole screen (open menus too)
//   zelvo_driver menu HWND LETTER      opens the menu bar popup as Alt+LETTER
//   zelvo_driver key HWND VK           posts a key press (an open menu takes it)
//   zelvo_driver notes HWND FROM UNTIL posts the note messages of the loaded song
//                                      from step FROM up to step UNTIL (no sound)
//   zelvo_driver notes-time HWND       handles every note message of the loaded
//                                      song, timed: count, median, p99, max (µs)
//   zelvo_driver keyboard-time HWND    the same for 500 repaints of the whole keyboard
#include <algorithm>
//   zelvo_driver child HWND CLASS      handle of the window's first child of that class
//   zelvo_driver repaint HWND N        repaints the window N times, prints ms each
//   zelvo_driver scroll HWND N         N scroll-bar steps right and back, ms each
#include <cstdio>
#include <cwchar>

#include "driver.h"

using namespace zelvo::driver;

namespace {

HWND handleOf(const wchar_t* text) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(wcstoull(text, nullptr, 0))); }

int usage() {
  std::fputs("usage: zelvo_driver find|text|client|command|move|close|box|shot|screen|menu|key|notes|notes-time|"
             "keyboard-time ...\n",
             stderr);
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return usage();
  std::wstring verb = argv[1];
  if (verb == L"find") {
    HWND w = waitForWindow(argv[2], 0, 10000);
    if (!w) return 1;
    std::printf("0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w)));
  } else if (verb == L"text") {
    std::printf("%s\n", narrow(text(handleOf(argv[2]))).c_str());
  } else if (verb == L"style") {
    HWND w = handleOf(argv[2]);
    std::printf("0x%08lx 0x%08lx\n", GetWindowLongW(w, GWL_STYLE), GetWindowLongW(w, GWL_EXSTYLE));
  } else if (verb == L"client") {
    SIZE s = clientSize(handleOf(argv[2]));
    std::printf("%ld %ld\n", s.cx, s.cy);
  } else if (verb == L"command" && argc > 3) {
    sendCommand(handleOf(argv[2]), static_cast<UINT>(wcstoul(argv[3], nullptr, 0)));
  } else if (verb == L"move" && argc > 4) {
    SetWindowPos(handleOf(argv[2]), nullptr, _wtoi(argv[3]), _wtoi(argv[4]), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  } else if (verb == L"close") {
    PostMessageW(handleOf(argv[2]), WM_CLOSE, 0, 0);
  } else if (verb == L"box") {
    HWND box = waitForBox(argv[2], 0, 10000);
    if (!box) return 1;
    std::printf("%s\n", narrow(boxText(box)).c_str());
    answerBox(box);
  } else if (verb == L"screen") {
    return saveWindowImage(GetDesktopWindow(), argv[2]) ? 0 : 1;
  } else if (verb == L"menu" && argc > 3) {
    PostMessageW(handleOf(argv[2]), WM_SYSCOMMAND, SC_KEYMENU, argv[3][0]);
  } else if (verb == L"key" && argc > 3) {
    const WPARAM key = wcstoul(argv[3], nullptr, 0);
    PostMessageW(handleOf(argv[2]), WM_KEYDOWN, key, 1);
    PostMessageW(handleOf(argv[2]), WM_KEYUP, key, 0xC0000001);
  } else if (verb == L"notes" && argc > 4) {
    postNoteMessages(handleOf(argv[2]), static_cast<uint32_t>(wcstoul(argv[3], nullptr, 10)),
                     static_cast<uint32_t>(wcstoul(argv[4], nullptr, 10)));
  } else if (verb == L"notes-time" || verb == L"keyboard-time") {
    const bool notes = verb == L"notes-time";
    HWND window = handleOf(argv[2]);
    std::vector<double> timings = notes ? timeNoteMessages(window) : timeKeyboardPaints(window, 500);
    if (timings.empty()) return 1;
    std::sort(timings.begin(), timings.end());
    const auto at = [&](double share) { return timings[static_cast<size_t>(share * (timings.size() - 1))]; };
    std::printf("%s %zu median %.1f us p99 %.1f us max %.1f us\n", notes ? "note messages" : "keyboard repaints",
                timings.size(), at(0.5), at(0.99), timings.back());
  } else if (verb == L"child" && argc > 3) {
    HWND w = FindWindowExW(handleOf(argv[2]), nullptr, argv[3], nullptr);
    if (!w) return 1;
    std::printf("0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w)));
  } else if ((verb == L"repaint" || verb == L"scroll") && argc > 3) {
    // Each step waits for the window's own thread to paint.
    HWND window = handleOf(argv[2]);
    const int count = static_cast<int>(wcstol(argv[3], nullptr, 0));
    LARGE_INTEGER frequency, begin, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&begin);
    for (int i = 0; i < count; ++i) {
      if (verb == L"scroll") SendMessageW(window, WM_HSCROLL, i % 2 ? SB_LINELEFT : SB_LINERIGHT, 0);
      else InvalidateRect(window, nullptr, TRUE);
      RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW);
    }
    QueryPerformanceCounter(&end);
    std::printf("%.3f ms\n", 1000.0 * (end.QuadPart - begin.QuadPart) / frequency.QuadPart / (count > 0 ? count : 1));
  } else if (verb == L"shot" && argc > 3) {
    return saveWindowImage(handleOf(argv[2]), argv[3]) ? 0 : 1;
  } else {
    return usage();
  }
  return 0;
}
