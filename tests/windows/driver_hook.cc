// Loaded into zelvo.exe by the driver's message hook, for what only the
// program's own process can do: Wine keeps a menu's items in the process that
// made it, and a dropped-files handle must be memory of the receiving process.
// Asked by a registered message, the hook writes the menu bar to a file the
// driver reads, or drops the file named in the driver's request file.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/song.h"

namespace {

void dump(HMENU menu, int depth, std::wstring& out) {
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_SUBMENU;
    info.dwTypeData = text;
    info.cch = 255;
    if (!GetMenuItemInfoW(menu, i, TRUE, &info)) continue;
    wchar_t head[96];
    swprintf(head, 96, L"%d\t%u\t%u\t%u\t", depth, info.wID, info.fState, info.fType);
    out += head;
    out += text;
    out += L'\n';
    if (info.hSubMenu) dump(info.hSubMenu, depth + 1, out);
  }
}

std::wstring requestFile(const wchar_t* kind, LPARAM ticket) {
  wchar_t path[MAX_PATH + 64];
  DWORD n = GetTempPathW(MAX_PATH, path);
  swprintf(path + n, 64, L"zelvo-driver-%ls-%llu.txt", kind, static_cast<unsigned long long>(ticket));
  return path;
}

void dropFile(HWND window, LPARAM ticket) {
  std::wstring request = requestFile(L"drop", ticket);
  HANDLE f = CreateFileW(request.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  wchar_t name[MAX_PATH] = {};
  DWORD got = 0;
  ReadFile(f, name, sizeof name - sizeof(wchar_t), &got, nullptr);
  CloseHandle(f);
  DeleteFileW(request.c_str());
  const size_t length = got / sizeof(wchar_t);
  // DROPFILES, then the names, each ending in NUL, and a final NUL.
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + (length + 2) * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* names = reinterpret_cast<wchar_t*>(drop + 1);
  memcpy(names, name, length * sizeof(wchar_t));
  GlobalUnlock(memory);
  PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

// Plays MIDI bytes (one wide character each) through the program's own
// send calls, which zelvo.exe exports by name.
void sendMidi(LPARAM ticket) {
  std::wstring request = requestFile(L"send", ticket);
  HANDLE f = CreateFileW(request.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  wchar_t text[1024] = {};
  DWORD got = 0;
  ReadFile(f, text, sizeof text, &got, nullptr);
  CloseHandle(f);
  DeleteFileW(request.c_str());
  unsigned char bytes[1024];
  const size_t length = got / sizeof(wchar_t);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(text[i]);
  HMODULE program = GetModuleHandleW(nullptr);
  using Short = void (*)(uint32_t);
  using Long = void (*)(uint32_t, const uint8_t*);
  if (length && bytes[0] == 0xF0) {
    if (auto send = reinterpret_cast<Long>(reinterpret_cast<void*>(GetProcAddress(program, "zelvoSendLongMessage"))))
      send(static_cast<uint32_t>(length), bytes);
  } else if (length) {
    uint32_t message = 0;
    for (size_t i = 0; i < length && i < 3; ++i) message |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    if (auto send = reinterpret_cast<Short>(reinterpret_cast<void*>(GetProcAddress(program, "zelvoSendShortMessage"))))
      send(message);
  }
}

// The note messages the sequencer posts while the loaded song plays from one
// step up to (not including) another, from the program's own event list (which zelvo.exe
// exports by name): a note start for every note-on, an end for every
// note-off. No sound is played. Mode 'p' posts them; mode 'm' sends them one
// by one, times each with the paint flushed, and writes the timings (µs, one
// per line) to the answer file. Mode 'k' times whole repaints of the
// keyboard instead, as many as FROM says, for comparison.
void noteMessages(HWND window, LPARAM ticket) {
  std::wstring request = requestFile(L"notes", ticket);
  HANDLE f = CreateFileW(request.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  wchar_t text[64] = {};
  DWORD got = 0;
  ReadFile(f, text, sizeof text - sizeof(wchar_t), &got, nullptr);
  CloseHandle(f);
  DeleteFileW(request.c_str());
  const wchar_t mode = text[0];
  wchar_t* rest = nullptr;
  const unsigned long from = wcstoul(text + 1, &rest, 10);
  const unsigned long until = wcstoul(rest, nullptr, 10);
  using EventList = const zelvo::SongEvent* (*)();
  auto first = reinterpret_cast<EventList>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "zelvoEventList")));
  if (!first) return;
  constexpr UINT NOTE_DISPLAY = 0x8000;
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  std::string timings;
  const auto record = [&] {
    char line[32];
    std::snprintf(line, sizeof line, "%.2f\n", (end.QuadPart - start.QuadPart) * 1e6 / frequency.QuadPart);
    timings += line;
  };
  for (unsigned long i = 0; mode == L'k' && i < from; ++i) {
    RECT keyboard{0, 44, 785, 135};
    QueryPerformanceCounter(&start);
    RedrawWindow(window, &keyboard, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    GdiFlush();
    QueryPerformanceCounter(&end);
    record();
  }
  for (const zelvo::SongEvent* e = mode == L'k' ? nullptr : first(); e && e->time < until; e = e->next) {
    const uint8_t status = e->status() & 0xF0;
    if (e->time < from || (status != 0x80 && status != 0x90)) continue;
    const WPARAM on = e->data2() != 0 ? 1 : 0;
    if (mode == L'p') {
      PostMessageW(window, NOTE_DISPLAY, on, reinterpret_cast<LPARAM>(e));
      continue;
    }
    QueryPerformanceCounter(&start);
    SendMessageW(window, NOTE_DISPLAY, on, reinterpret_cast<LPARAM>(e));
    GdiFlush();
    QueryPerformanceCounter(&end);
    record();
  }
  if (mode == L'p') return;
  std::wstring path = requestFile(L"notes-answer", ticket);
  std::wstring fresh = path + L".new";
  HANDLE out = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, timings.data(), static_cast<DWORD>(timings.size()), &written, nullptr);
  CloseHandle(out);
  MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK zelvoDriverHook(int code, WPARAM wParam, LPARAM lParam) {
  static const UINT ask = RegisterWindowMessageW(L"ZelvoDriverMenu");
  static const UINT drop = RegisterWindowMessageW(L"ZelvoDriverDrop");
  static const UINT send = RegisterWindowMessageW(L"ZelvoDriverSend");
  static const UINT notes = RegisterWindowMessageW(L"ZelvoDriverNotes");
  auto* msg = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && msg && msg->message == notes) noteMessages(msg->hwnd, msg->lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && msg && msg->message == send) sendMidi(msg->lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && msg && msg->message == drop) dropFile(msg->hwnd, msg->lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && msg && msg->message == ask) {
    std::wstring out;
    if (HMENU bar = GetMenu(msg->hwnd)) dump(bar, 0, out);
    std::wstring path = requestFile(L"menu", msg->lParam);
    std::wstring fresh = path + L".new";
    HANDLE f = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(f, out.data(), static_cast<DWORD>(out.size() * sizeof(wchar_t)), &written, nullptr);
      CloseHandle(f);
      MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
