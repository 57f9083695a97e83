// A small driver for the Windows program's tests: starts zelvo.exe, finds
// its windows, reads their texts, menus and sizes, sends messages and menu
// commands, finds and answers message boxes, and saves a window's image as a
// PNG file for a person to look at.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::driver {

struct Process {
  HANDLE handle = nullptr;
  DWORD id = 0;
  ~Process();
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  // Waits for the end; the exit code, or -1 when it did not end in time.
  long waitForExit(DWORD milliseconds);
  bool running() const;
};

// Starts `program` with `arguments` (the text after the program name) in
// `folder`. `show` is the show command the program receives.
Process start(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
              WORD show = SW_SHOWNORMAL);

// Polls until `find` gives a window or the time is up.
HWND waitForWindow(const std::wstring& className, DWORD processId, DWORD milliseconds);
std::vector<HWND> topLevelWindows(const std::wstring& className, DWORD processId);
// A message box (class #32770) of the process with this caption.
HWND waitForBox(const std::wstring& caption, DWORD processId, DWORD milliseconds);
std::wstring boxText(HWND box);
void answerBox(HWND box, int button = IDOK);

std::wstring text(HWND window);
// The clipboard's Unicode text; empty when it holds none or is busy.
std::wstring clipboardText();
SIZE clientSize(HWND window);
// Polls until the window's caption satisfies `done` or the time is up; the
// last caption seen.
std::wstring waitForCaption(HWND window, bool (*done)(const std::wstring&), DWORD milliseconds);

struct MenuItem {
  std::wstring text;
  UINT id = 0;
  UINT state = 0;  // MFS_GRAYED, MFS_CHECKED, ...
  UINT type = 0;   // MFT_SEPARATOR, MFT_RIGHTJUSTIFY, ...
  std::vector<MenuItem> items;  // a popup's items
};
// The whole menu bar of a window, read through the window's own thread.
std::vector<MenuItem> menuBar(HWND window);
// A menu resource of a program file, as it was built.
std::vector<MenuItem> menuResource(const std::wstring& program, UINT id);
const MenuItem* findItem(const std::vector<MenuItem>& items, UINT id);

void sendCommand(HWND window, UINT id);
// Drops a file on the window as the shell would.
void dropFile(HWND window, const std::wstring& path);
// Plays MIDI bytes through the program's selected sound source: up to three
// bytes of a channel message, or a whole F0 .. F7 message.
void sendMidi(HWND window, const std::vector<uint8_t>& bytes);
// Posts the note messages (WM_NOTE_DISPLAY) that the sequencer would post
// while the loaded song plays from step `from` up to (not including) step
// `until`, made from the program's own events; nothing sounds.
void postNoteMessages(HWND window, uint32_t from, uint32_t until);
// Sends every note message of the loaded song one at a time from inside the
// program; how long each took to handle and paint, in microseconds.
std::vector<double> timeNoteMessages(HWND window);
// Repaints the whole keyboard `count` times from inside the program; the
// microseconds each took.
std::vector<double> timeKeyboardPaints(HWND window, int count);
// The colour the screen shows at a client point of the window.
COLORREF clientPixel(HWND window, int x, int y);

// Hooks every thread of the desktop with zelvo_driver_hook.dll, so that a
// program started afterwards loads it with its first window (see the MIDI
// recorder there). Null on failure; UnhookWindowsHookEx ends it.
HHOOK hookAllThreads();
// Plays a short MIDI message into the program's input callback of the
// recorder's keyboard (see driver_hook.cc).
void playIntoInput(HWND window, uint32_t message);
// A visible dialog (class #32770) owned by `owner`: a box a dialog shows.
HWND waitForOwnedDialog(HWND owner, DWORD milliseconds);

// Saves what the screen shows of the window (frame included) as a PNG.
bool saveWindowImage(HWND window, const std::wstring& path);

// Files.
std::wstring uniqueFolder(const std::wstring& stem);
bool writeBytes(const std::wstring& path, const std::string& bytes);
std::string readBytes(const std::wstring& path);
bool exists(const std::wstring& path);
void removeFolder(const std::wstring& path);
// A Unix path as Wine's Z: drive sees it.
std::wstring fromUnixPath(const std::string& path);
std::wstring environment(const wchar_t* name);
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& text);

}  // namespace zelvo::driver
