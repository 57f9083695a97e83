// Loaded into zelvo.exe by the driver's message hook, for what only the
// program's own process can do: Wine keeps a menu's items in the process that
// made it, and a dropped-files handle must be memory of the receiving process.
// Asked by a registered message, the hook writes the menu bar to a file the
// driver reads, or drops the file named in the driver's request file.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <mmsystem.h>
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

// Plays one short message (its number in the request file) into the input
// callback the program gave the keyboard, as the system's input thread would.
void playInput(LPARAM ticket);

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK zelvoDriverHook(int code, WPARAM wParam, LPARAM lParam) {
  static const UINT ask = RegisterWindowMessageW(L"ZelvoDriverMenu");
  static const UINT drop = RegisterWindowMessageW(L"ZelvoDriverDrop");
  static const UINT send = RegisterWindowMessageW(L"ZelvoDriverSend");
  static const UINT notes = RegisterWindowMessageW(L"ZelvoDriverNotes");
  static const UINT input = RegisterWindowMessageW(L"ZelvoDriverInput");
  auto* msg = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && msg && msg->message == notes) noteMessages(msg->hwnd, msg->lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && msg && msg->message == input) playInput(msg->lParam);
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

// A MIDI output device for the program under test. Wine lists no MIDI output
// device here and loads no third-party MIDI driver, so when the driver asks
// for one (ZELVO_MIDI_RECORD names the file to write), the program's own
// midiOut* imports are pointed at a recorder as the hook loads: the program
// lists it, opens it and sends to it through its normal calls. Every message
// is written down with the time it arrived; the file is written when the
// program closes the device.
namespace {

constexpr size_t RECORD_CAPACITY = 1 << 20;
struct Recorded {
  LONGLONG at;
  uint32_t message;  // short message; 0xFFFFFFFF for a long one
  uint32_t longIndex;
};
Recorded* records = nullptr;
volatile LONG recordCount = 0;
CRITICAL_SECTION longLock;
std::string* longBytes = nullptr;  // each long message as hex, one line per message
std::wstring* recordPath = nullptr;
const HMIDIOUT RECORDER = reinterpret_cast<HMIDIOUT>(static_cast<intptr_t>(0x5A170));

LONGLONG now() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

void record(uint32_t message, const uint8_t* bytes, uint32_t length) {
  const LONG at = InterlockedIncrement(&recordCount) - 1;
  if (at >= static_cast<LONG>(RECORD_CAPACITY)) return;
  records[at].at = now();
  records[at].message = message;
  if (bytes) {
    EnterCriticalSection(&longLock);
    char hex[4];
    for (uint32_t i = 0; i < length; ++i) {
      snprintf(hex, sizeof hex, "%02X ", bytes[i]);
      *longBytes += hex;
    }
    *longBytes += '\n';
    LeaveCriticalSection(&longLock);
  }
}

void writeRecord() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::string out;
  const LONG count = recordCount < static_cast<LONG>(RECORD_CAPACITY) ? recordCount : RECORD_CAPACITY;
  EnterCriticalSection(&longLock);
  size_t longAt = 0;
  char line[64];
  for (LONG i = 0; i < count; ++i) {
    const long long micros = records[i].at * 1000000 / frequency.QuadPart;
    if (records[i].message != 0xFFFFFFFF) {
      snprintf(line, sizeof line, "S %lld %06X\n", micros, static_cast<unsigned>(records[i].message & 0xFFFFFF));
      out += line;
    } else {
      const size_t end = longBytes->find('\n', longAt);
      snprintf(line, sizeof line, "L %lld ", micros);
      out += line;
      out += longBytes->substr(longAt, end - longAt) + "\n";
      longAt = end + 1;
    }
  }
  LeaveCriticalSection(&longLock);
  HANDLE f = CreateFileW(recordPath->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  CloseHandle(f);
}

UINT WINAPI recorderGetNumDevs() { return 1; }
MMRESULT WINAPI recorderGetDevCaps(UINT_PTR id, MIDIOUTCAPSW* caps, UINT size) {
  if (id != 0 || !caps || size < sizeof(MIDIOUTCAPSW)) return MMSYSERR_BADDEVICEID;
  *caps = MIDIOUTCAPSW{};
  wcscpy(caps->szPname, L"Zelvo Recorder");
  caps->wTechnology = MOD_MIDIPORT;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI recorderOpen(HMIDIOUT* out, UINT id, DWORD_PTR, DWORD_PTR, DWORD) {
  if (id != 0) return MMSYSERR_BADDEVICEID;
  *out = RECORDER;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI recorderShort(HMIDIOUT, DWORD message) {
  record(message, nullptr, 0);
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI recorderPrepare(HMIDIOUT, MIDIHDR* header, UINT) {
  header->dwFlags |= MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI recorderUnprepare(HMIDIOUT, MIDIHDR* header, UINT) {
  header->dwFlags &= ~MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI recorderLong(HMIDIOUT, MIDIHDR* header, UINT) {
  record(0xFFFFFFFF, reinterpret_cast<const uint8_t*>(header->lpData), header->dwBufferLength);
  header->dwFlags |= MHDR_DONE;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI recorderReset(HMIDIOUT) { return MMSYSERR_NOERROR; }
MMRESULT WINAPI recorderClose(HMIDIOUT) {
  writeRecord();
  return MMSYSERR_NOERROR;
}

// A MIDI input device beside it: the driver plays into the program's input
// callback through its own message (see zelvoDriverHook).
const HMIDIIN KEYBOARD = reinterpret_cast<HMIDIIN>(static_cast<intptr_t>(0x5A171));
DWORD_PTR inputCallback = 0;
DWORD_PTR inputInstance = 0;

UINT WINAPI keyboardGetNumDevs() { return 1; }
MMRESULT WINAPI keyboardGetDevCaps(UINT_PTR id, MIDIINCAPSW* caps, UINT size) {
  if (id != 0 || !caps || size < sizeof(MIDIINCAPSW)) return MMSYSERR_BADDEVICEID;
  *caps = MIDIINCAPSW{};
  wcscpy(caps->szPname, L"Zelvo Keyboard");
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI keyboardOpen(HMIDIIN* in, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  if (id != 0) return MMSYSERR_BADDEVICEID;
  if ((flags & CALLBACK_TYPEMASK) != CALLBACK_FUNCTION) return MMSYSERR_INVALFLAG;
  inputCallback = callback;
  inputInstance = instance;
  *in = KEYBOARD;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI keyboardStart(HMIDIIN) { return MMSYSERR_NOERROR; }
MMRESULT WINAPI keyboardReset(HMIDIIN) { return MMSYSERR_NOERROR; }
MMRESULT WINAPI keyboardClose(HMIDIIN) {
  inputCallback = 0;
  return MMSYSERR_NOERROR;
}

void* replacementFor(const char* name) {
  struct Pair {
    const char* name;
    void* function;
  };
  static const Pair pairs[] = {
      {"midiOutGetNumDevs", reinterpret_cast<void*>(recorderGetNumDevs)},
      {"midiOutGetDevCapsW", reinterpret_cast<void*>(recorderGetDevCaps)},
      {"midiOutOpen", reinterpret_cast<void*>(recorderOpen)},
      {"midiOutShortMsg", reinterpret_cast<void*>(recorderShort)},
      {"midiOutLongMsg", reinterpret_cast<void*>(recorderLong)},
      {"midiOutPrepareHeader", reinterpret_cast<void*>(recorderPrepare)},
      {"midiOutUnprepareHeader", reinterpret_cast<void*>(recorderUnprepare)},
      {"midiOutReset", reinterpret_cast<void*>(recorderReset)},
      {"midiOutClose", reinterpret_cast<void*>(recorderClose)},
      {"midiInGetNumDevs", reinterpret_cast<void*>(keyboardGetNumDevs)},
      {"midiInGetDevCapsW", reinterpret_cast<void*>(keyboardGetDevCaps)},
      {"midiInOpen", reinterpret_cast<void*>(keyboardOpen)},
      {"midiInStart", reinterpret_cast<void*>(keyboardStart)},
      {"midiInReset", reinterpret_cast<void*>(keyboardReset)},
      {"midiInClose", reinterpret_cast<void*>(keyboardClose)},
  };
  for (const Pair& p : pairs)
    if (strcmp(p.name, name) == 0) return p.function;
  return nullptr;
}

void redirectMidiOut(HMODULE module) {
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!directory.VirtualAddress) return;
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); import->Name;
       ++import) {
    if (_stricmp(reinterpret_cast<const char*>(base + import->Name), "winmm.dll") != 0) continue;
    auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
        base + (import->OriginalFirstThunk ? import->OriginalFirstThunk : import->FirstThunk));
    for (; names->u1.AddressOfData; ++names, ++thunk) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      void* replacement = replacementFor(reinterpret_cast<const char*>(byName->Name));
      if (!replacement) continue;
      DWORD old = 0;
      VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE, &old);
      thunk->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, old, &old);
    }
  }
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  HMODULE program = GetModuleHandleW(nullptr);
  // Only the program under test, and only when asked.
  if (!GetProcAddress(program, "zelvoSendShortMessage")) return TRUE;
  wchar_t path[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"ZELVO_MIDI_RECORD", path, MAX_PATH)) return TRUE;
  records = new Recorded[RECORD_CAPACITY];
  longBytes = new std::string;
  recordPath = new std::wstring(path);
  InitializeCriticalSection(&longLock);
  redirectMidiOut(program);
  return TRUE;
}

// Installed for every thread before the program starts, so that the hook
// (and the redirection above) is in place when its first window is made.
extern "C" __declspec(dllexport) LRESULT CALLBACK zelvoRecorderHook(int code, WPARAM wParam, LPARAM lParam) {
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

namespace {

void playInput(LPARAM ticket) {
  std::wstring request = requestFile(L"input", ticket);
  HANDLE f = CreateFileW(request.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  wchar_t text[32] = {};
  DWORD got = 0;
  ReadFile(f, text, sizeof text - sizeof(wchar_t), &got, nullptr);
  CloseHandle(f);
  const DWORD_PTR message = wcstoul(text, nullptr, 16);
  if (inputCallback)
    reinterpret_cast<void(CALLBACK*)(HMIDIIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)>(inputCallback)(
        KEYBOARD, MIM_DATA, inputInstance, message, 0);
  DeleteFileW(request.c_str());
}

}  // namespace
