/*
 * Drives another program's windows from tests. It finds top-level windows by class, caption and
 * process by enumerating them and polling every 50 ms, reads captions, the clipboard and menus,
 * posts commands, and starts and waits for processes through the move-only Process handle owner.
 * Requests that must run inside the target process go through askHook: it hooks the window's
 * thread with the DLL beside the driver, exchanges files in the temporary folder named by a
 * ticket, and posts a registered message. menuBar, dropFile, sendMidi and the note timing calls
 * are built on askHook. Screenshots are copied from the screen and written by a small PNG encoder,
 * with file, path and UTF-8/UTF-16 helpers after it.
 */
#include "driver.h"

#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace zelvo::driver {

namespace {

// Filter for one EnumWindows pass. The two string pointers belong to the caller of search and only
// need to live for that call. A null caption matches any caption, and a processId of 0 matches any
// process.
struct Search {
  const std::wstring* className;
  const std::wstring* caption;
  DWORD processId;
  std::vector<HWND> found;
};

// Returns TRUE in every case so that enumeration never stops early and every match is collected. A
// window whose class name can't be read is skipped.
BOOL CALLBACK collect(HWND window, LPARAM data) {
  auto* s = reinterpret_cast<Search*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (s->processId && owner != s->processId) return TRUE;
  wchar_t name[256];
  if (!GetClassNameW(window, name, 256) || *s->className != name) return TRUE;
  if (s->caption && text(window) != *s->caption) return TRUE;
  s->found.push_back(window);
  return TRUE;
}

std::vector<HWND> search(const std::wstring& className, const std::wstring* caption, DWORD processId) {
  Search s{&className, caption, processId, {}};
  EnumWindows(collect, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Calls find at least once, even with 0 ms, so a zero wait is a single check. After that it
// retries every 50 ms until the tick deadline.
template <typename Find>
HWND poll(Find find, DWORD milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  for (;;) {
    if (HWND w = find()) return w;
    if (GetTickCount64() >= end) return nullptr;
    Sleep(50);
  }
}

// Walks the menu by position and recurses into submenus. Item texts are cut to 255 characters, and
// an item whose info can't be read is left out.
void readMenu(HMENU menu, std::vector<MenuItem>& out) {
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    wchar_t buffer[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_SUBMENU;
    info.dwTypeData = buffer;
    info.cch = 255;
    if (!GetMenuItemInfoW(menu, i, TRUE, &info)) continue;
    MenuItem item;
    item.text = buffer;
    item.id = info.wID;
    item.state = info.fState;
    item.type = info.fType;
    if (info.hSubMenu) readMenu(info.hSubMenu, item.items);
    out.push_back(std::move(item));
  }
}

// PNG with stored (uncompressed) deflate blocks: no library needed, and the
// images are small.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  // The table is filled lazily on first use. Entry 1 is never zero once filled, so it serves as
  // the filled mark. The constant is the reflected CRC-32 polynomial that PNG chunk CRCs use.
  static uint32_t table[256];
  if (!table[1]) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
  }
  // Inverting before and after lets a running CRC be continued by passing the previous result back
  // in.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// PNG stores its integers big-endian, most significant byte first.
void put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}

// Writes the length, the type, the data, then a CRC. The CRC covers the type and data but not the
// length.
void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, crc32(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

std::string png(int width, int height, const std::string& rgbRows) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, width);
  put32(header, height);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  chunk(out, "IHDR", header);
  // The zlib stream is two header bytes, then stored blocks, then the Adler-32 of the raw bytes,
  // which is computed just below.
  std::string z = "\x78\x01";
  uint32_t a = 1, b = 0;
  for (unsigned char c : rgbRows) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // The `at == 0` test still emits one final empty block when there is no data. For example,
  // 150000 bytes become blocks of 65535, 65535 and 18930 bytes, and only the third is flagged
  // last.
  for (size_t at = 0; at < rgbRows.size() || at == 0;) {
    size_t n = std::min<size_t>(65535, rgbRows.size() - at);
    const bool last = at + n >= rgbRows.size();
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    // A stored block's length is followed by its one's complement, both little-endian.
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(rgbRows, at, n);
    at += n;
    if (last) break;
  }
  put32(z, b << 16 | a);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", "");
  return out;
}

}  // namespace

Process::~Process() {
  if (handle) CloseHandle(handle);
}

// The moved-from object loses its handle, so only one Process closes it.
Process::Process(Process&& other) noexcept : handle(other.handle), id(other.id) { other.handle = nullptr; }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    if (handle) CloseHandle(handle);
    handle = other.handle;
    id = other.id;
    other.handle = nullptr;
  }
  return *this;
}

// Returns -1 when there is no handle or the process hasn't ended within the wait. Otherwise it
// returns the exit code.
long Process::waitForExit(DWORD milliseconds) {
  if (!handle || WaitForSingleObject(handle, milliseconds) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(handle, &code);
  return static_cast<long>(code);
}

bool Process::running() const { return handle && WaitForSingleObject(handle, 0) == WAIT_TIMEOUT; }

Process start(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder, WORD show) {
  // CreateProcessW may write into the command line, so it is passed as a writable buffer. The
  // program path is quoted because it can contain spaces.
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = show;
  PROCESS_INFORMATION pi{};
  Process p;
  if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
    // Only the process handle is kept; the thread handle is closed straight away.
    CloseHandle(pi.hThread);
    p.handle = pi.hProcess;
    p.id = pi.dwProcessId;
    // Waits up to 10 s for the new program to become idle, so its first window has a chance to
    // exist before callers search for it. On failure the returned Process has no handle.
    WaitForInputIdle(pi.hProcess, 10000);
  }
  return p;
}

std::vector<HWND> topLevelWindows(const std::wstring& className, DWORD processId) {
  return search(className, nullptr, processId);
}

// Returns the first visible window of the class. Hidden windows of that class are passed over.
HWND waitForWindow(const std::wstring& className, DWORD processId, DWORD milliseconds) {
  return poll(
      [&]() -> HWND {
        auto found = search(className, nullptr, processId);
        for (HWND w : found)
          if (IsWindowVisible(w)) return w;
        return nullptr;
      },
      milliseconds);
}

// Matches the dialog class and the exact caption, without checking visibility. With 0 ms it is a
// single check.
HWND waitForBox(const std::wstring& caption, DWORD processId, DWORD milliseconds) {
  return poll(
      [&]() -> HWND {
        auto found = search(L"#32770", &caption, processId);
        return found.empty() ? nullptr : found[0];
      },
      milliseconds);
}

std::wstring boxText(HWND box) {
  // A message box keeps its text in the static control 0xFFFF.
  HWND label = GetDlgItem(box, 0xFFFF);
  return label ? text(label) : L"";
}

// Posted rather than sent, so it returns before the box has closed.
void answerBox(HWND box, int button) { PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0); }

// Returns empty when the clipboard is busy or holds no Unicode text.
std::wstring clipboardText() {
  std::wstring out;
  if (!OpenClipboard(nullptr)) return out;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      out = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return out;
}

std::wstring text(HWND window) {
  // The buffer starts zeroed, so a hung or timed-out window gives an empty string. Texts longer
  // than 1023 characters are cut.
  wchar_t buffer[1024] = {};
  // WM_GETTEXT reads another process's window text too.
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000, nullptr);
  return buffer;
}

SIZE clientSize(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// On timeout it returns the last caption read, so callers must check it themselves.
std::wstring waitForCaption(HWND window, bool (*done)(const std::wstring&), DWORD milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  std::wstring caption;
  for (;;) {
    caption = text(window);
    if (done(caption) || GetTickCount64() >= end) return caption;
    Sleep(50);
  }
}

// Runs a request inside the window's process through the hook of
// zelvo_driver_hook.dll (beside the driver): writes `request` for it, posts
// the registered message and waits for the answer file (if any). Returns the
// answer file's path.
std::wstring askHook(HWND window, const wchar_t* kind, const wchar_t* message, const std::wstring& request,
                     bool waitForAnswer = true) {
  // Loaded once for the whole run and never freed.
  static HMODULE hookModule = [] {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    path = path.substr(0, path.find_last_of(L'\\') + 1) + L"zelvo_driver_hook.dll";
    return LoadLibraryW(path.c_str());
  }();
  if (!hookModule) return {};
  auto proc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(hookModule, "zelvoDriverHook")));
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  // A message hook on the window's own thread gets the DLL's hook procedure run inside the target
  // process.
  HHOOK hook = proc ? SetWindowsHookExW(WH_GETMESSAGE, proc, hookModule, thread) : nullptr;
  if (!hook) return {};
  static LONG asked = 0;
  // Makes the file name unique across driver processes and calls. For example, process 1234 on its
  // third request gets ticket 123400003.
  const unsigned long long ticket = GetCurrentProcessId() * 100000ull + InterlockedIncrement(&asked);
  wchar_t path[MAX_PATH + 64];
  DWORD n = GetTempPathW(MAX_PATH, path);
  swprintf(path + n, 64, L"zelvo-driver-%ls-%llu.txt", kind, ticket);
  // The request is written as raw UTF-16 code units, two bytes each.
  if (!request.empty()) writeBytes(path, std::string(reinterpret_cast<const char*>(request.data()),
                                                     request.size() * sizeof(wchar_t)));
  PostMessageW(window, RegisterWindowMessageW(message), 0, static_cast<LPARAM>(ticket));
  // The answer file appears, or the request file is taken.
  for (int i = 0; i < 100 && exists(path) != waitForAnswer; ++i) Sleep(50);
  UnhookWindowsHookEx(hook);
  return path;
}

HHOOK hookAllThreads() {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  path = path.substr(0, path.find_last_of(L'\\') + 1) + L"zelvo_driver_hook.dll";
  // Unlike askHook, this loads the module on every call. The returned system-wide hook is for the
  // caller to unhook.
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return nullptr;
  auto proc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "zelvoRecorderHook")));
  return proc ? SetWindowsHookExW(WH_CBT, proc, module, 0) : nullptr;
}

void playIntoInput(HWND window, uint32_t message) {
  wchar_t text[16];
  // The message is written as six hex digits, e.g. 0x7F3C90 becomes "7F3C90".
  swprintf(text, 16, L"%06X", message);
  askHook(window, L"input", L"ZelvoDriverInput", text, false);
}

void dropFile(HWND window, const std::wstring& path) { askHook(window, L"drop", L"ZelvoDriverDrop", path, false); }

void sendMidi(HWND window, const std::vector<uint8_t>& bytes) {
  // Each byte becomes one UTF-16 unit, so {0x90, 0x3C, 0x7F} is sent as three characters.
  std::wstring request(bytes.begin(), bytes.end());
  askHook(window, L"send", L"ZelvoDriverSend", request, false);
}

void postNoteMessages(HWND window, uint32_t from, uint32_t until) {
  askHook(window, L"notes", L"ZelvoDriverNotes", L"p" + std::to_wstring(from) + L" " + std::to_wstring(until), false);
}

namespace {

// Declared ahead so that the public timing functions above its definition can call it.
std::vector<double> timedByHook(HWND window, const std::wstring& request);

}  // namespace

std::vector<double> timeNoteMessages(HWND window) { return timedByHook(window, L"m0 4294967295"); }

std::vector<double> timeKeyboardPaints(HWND window, int count) {
  return timedByHook(window, L"k" + std::to_wstring(count) + L" 0");
}

namespace {

std::vector<double> timedByHook(HWND window, const std::wstring& what) {
  std::wstring request = askHook(window, L"notes", L"ZelvoDriverNotes", what, false);
  std::wstring answer = request;
  // The answer sits beside the request file, e.g. zelvo-driver-notes-123400003.txt is answered by
  // zelvo-driver-notes-answer-123400003.txt.
  answer.replace(answer.rfind(L"-notes-"), 7, L"-notes-answer-");
  // Allows up to 30 s for the timings. If no answer comes, the result is empty.
  for (int i = 0; i < 600 && !exists(answer); ++i) Sleep(50);
  std::string bytes = readBytes(answer);
  DeleteFileW(answer.c_str());
  std::vector<double> timings;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    // One number per line. A trailing newline adds no entry, but an empty line in the middle reads
    // as 0.
    timings.push_back(std::strtod(bytes.substr(at, end - at).c_str(), nullptr));
    at = end + 1;
  }
  return timings;
}

}  // namespace

// Reads from the screen, so a window covering that point gives the covering pixel.
COLORREF clientPixel(HWND window, int x, int y) {
  POINT p{x, y};
  ClientToScreen(window, &p);
  HDC screen = GetDC(nullptr);
  const COLORREF colour = GetPixel(screen, p.x, p.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

// Only dialogs whose direct owner is `owner` count, and they must be visible and in the owner's
// process.
HWND waitForOwnedDialog(HWND owner, DWORD milliseconds) {
  DWORD processId = 0;
  GetWindowThreadProcessId(owner, &processId);
  return poll(
      [&]() -> HWND {
        for (HWND w : search(L"#32770", nullptr, processId))
          if (GetWindow(w, GW_OWNER) == owner && IsWindowVisible(w)) return w;
        return nullptr;
      },
      milliseconds);
}

std::vector<MenuItem> menuBar(HWND window) {
  std::vector<MenuItem> items;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  // The driver's own windows are read directly. Other processes' menus need the hook, because a
  // menu handle can't be read from outside its process.
  if (processId == GetCurrentProcessId()) {
    if (HMENU menu = GetMenu(window)) readMenu(menu, items);
    return items;
  }
  std::wstring path = askHook(window, L"menu", L"ZelvoDriverMenu", {});
  std::string bytes = readBytes(path);
  DeleteFileW(path.c_str());
  // Lines of depth, id, state, type and text, parents before their items.
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  // levels[d] is the list that items of depth d are added to. An item may be at most one level
  // deeper than the item before it; a line that skips a level is dropped.
  std::vector<std::vector<MenuItem>*> levels{&items};
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(L'\n', at);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(at, end - at);
    at = end + 1;
    int depth = 0;
    unsigned id = 0, state = 0, type = 0;
    int used = 0;
    // %n records where the fields end, so the rest of the line is the item text. Lines with fewer
    // than four fields are skipped.
    if (swscanf(line.c_str(), L"%d\t%u\t%u\t%u\t%n", &depth, &id, &state, &type, &used) < 4) continue;
    if (depth < 0 || static_cast<size_t>(depth) >= levels.size()) continue;
    // Drops the deeper levels before adding the item. Adding can reallocate this list, which would
    // leave a pointer to a sibling's sub-items stale.
    levels.resize(depth + 1);
    MenuItem item;
    item.id = id;
    item.state = state;
    item.type = type;
    item.text = line.substr(used);
    levels[depth]->push_back(std::move(item));
    levels.push_back(&levels[depth]->back().items);
  }
  return items;
}

std::vector<MenuItem> menuResource(const std::wstring& program, UINT id) {
  std::vector<MenuItem> items;
  // Loaded only as data, so none of the program's code runs while its menu resource is read.
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return items;
  if (HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(id))) {
    readMenu(menu, items);
    DestroyMenu(menu);
  }
  FreeLibrary(module);
  return items;
}

const MenuItem* findItem(const std::vector<MenuItem>& items, UINT id) {
  for (const MenuItem& item : items) {
    // Depth-first. Only leaf items match, so a submenu holder with the same id is passed over
    // while its children are still searched.
    if (item.id == id && item.items.empty()) return &item;
    if (const MenuItem* inner = findItem(item.items, id)) return inner;
  }
  return nullptr;
}

// Posted with notification code 0, the same as a menu choice, and it returns without waiting for
// the command to run.
void sendCommand(HWND window, UINT id) { PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

bool saveWindowImage(HWND window, const std::wstring& path) {
  RECT r{};
  if (!GetWindowRect(window, &r)) return false;
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height gives a top-down bitmap, so row y in memory is row y on screen.
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // Copies whatever the screen shows in the window's rectangle, including anything overlapping the
  // window.
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  std::string rows;
  // Each row is one filter byte plus three bytes a pixel. A 200×80 window needs 80 × 601 = 48080
  // bytes.
  rows.reserve(static_cast<size_t>(height) * (width * 3 + 1));
  const auto* pixels = static_cast<const uint8_t*>(bits);
  for (int y = 0; y < height; ++y) {
    rows += '\0';  // no filter
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
      // The DIB stores pixels as blue, green, red and one unused byte; PNG wants red, green, blue.
      rows += static_cast<char>(p[2]);
      rows += static_cast<char>(p[1]);
      rows += static_cast<char>(p[0]);
    }
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return writeBytes(path, png(width, height, rows));
}

std::wstring uniqueFolder(const std::wstring& stem) {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  wchar_t name[64];
  // The name carries the process id and the millisecond tick, so separate runs and calls get
  // separate folders.
  swprintf(name, 64, L"%ls-%lu-%llu", stem.c_str(), GetCurrentProcessId(), GetTickCount64());
  std::wstring folder = std::wstring(temp) + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

bool writeBytes(const std::wstring& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates an existing file. The result is true only when every byte was written.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(f);
  return ok;
}

std::string readBytes(const std::wstring& path) {
  // Shares reading and writing, so a file another process still holds open can be read. A missing
  // file reads as empty, the same as an empty file.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
  CloseHandle(f);
  return bytes;
}

// True for folders as well as files.
bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void removeFolder(const std::wstring& path) {
  std::wstring from = path + L'\0';  // double NUL ends the list
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  // Deletes the folder and its contents without asking or showing progress.
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

// For example, "/tmp/a.zlv" becomes "Z:\tmp\a.zlv".
std::wstring fromUnixPath(const std::string& path) {
  std::wstring out = L"Z:" + widen(path);
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  return out;
}

std::wstring environment(const wchar_t* name) {
  wchar_t buffer[4096];
  DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  // When the value doesn't fit, GetEnvironmentVariableW returns the size it needs, which is at
  // least 4096. So an unset, empty or too-long variable all give an empty string.
  return n && n < 4096 ? std::wstring(buffer, n) : std::wstring();
}

std::wstring widen(const std::string& utf8) {
  // The first call only measures; the second fills. With an explicit length no terminating NUL is
  // counted or added, and empty input gives empty output.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace zelvo::driver
