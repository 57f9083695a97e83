// Windows side of the platform layer. Paths go to the wide API as they are;
// the ANSI code page is the system's, decoded with MultiByteToWideChar.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <aclapi.h>
#include <ntsecapi.h>
#include <sddl.h>

#include <algorithm>
#include <climits>
#include <cwctype>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/platform.h"
#include "platform/windows_command_line.h"

namespace zelvo {

namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected");

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// A path as a NUL-terminated wide string. A path with a NUL inside would name
// a different file than the one asked for, so it names none.
bool toWidePath(std::u16string_view path, std::u16string& out) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return false;
  out.assign(path);
  return true;
}

class FileWriter : public ByteWriter {
 public:
  explicit FileWriter(HANDLE file) : file_(file) {}
  ~FileWriter() override { CloseHandle(file_); }
  bool write(const void* bytes, size_t size) override {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
      DWORD done = 0;
      if (!WriteFile(file_, p, static_cast<DWORD>(std::min<size_t>(size, 1u << 30)), &done, nullptr) || done == 0)
        return false;
      p += done, size -= done;
    }
    return true;
  }
  bool writeAt(uint64_t offset, const void* bytes, size_t size) override {
    LARGE_INTEGER here{}, zero{}, target{};
    target.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file_, zero, &here, FILE_CURRENT) || !SetFilePointerEx(file_, target, nullptr, FILE_BEGIN))
      return false;
    bool ok = write(bytes, size);
    return SetFilePointerEx(file_, here, nullptr, FILE_BEGIN) && ok;
  }

 private:
  HANDLE file_;
};

class WindowsChild : public ChildProcess {
 public:
  WindowsChild(HANDLE process, HANDLE input) : process_(process), input_(input) {}
  ~WindowsChild() override {
    finish();
    CloseHandle(process_);
  }
  bool write(const void* bytes, size_t size) override {
    const char* p = static_cast<const char*>(bytes);
    while (input_ && size > 0) {
      DWORD done = 0;
      if (!WriteFile(input_, p, static_cast<DWORD>(std::min<size_t>(size, 1u << 30)), &done, nullptr) || done == 0)
        return false;
      p += done, size -= done;
    }
    return input_ != nullptr;
  }
  bool running() override { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
  int finish() override {
    if (input_) CloseHandle(input_), input_ = nullptr;
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
  }

 private:
  HANDLE process_;
  HANDLE input_;
};

class FileReader : public ByteReader {
 public:
  explicit FileReader(HANDLE file) : file_(file) {}
  ~FileReader() override { CloseHandle(file_); }

  size_t read(void* buffer, size_t size) override {
    DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file_, buffer, want, &got, nullptr)) return 0;
    return got;
  }

 private:
  HANDLE file_;
};

// Writes all bytes; WriteFile takes at most a DWORD's worth at a time.
bool writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written != chunk) return false;
    bytes.remove_prefix(written);
  }
  return true;
}


// Letters and digits from the system's random source.
std::u16string randomName(size_t length) {
  static const char16_t LETTERS[] = u"abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[32] = {};
  length = std::min(length, sizeof bytes);
  RtlGenRandom(bytes, static_cast<ULONG>(length));
  std::u16string name;
  for (size_t i = 0; i < length; ++i) name += LETTERS[bytes[i] % 36];
  return name;
}

// A security descriptor that lets this user alone in: owner-only, and not
// inheriting what the parent folder allows others. Null on failure.
PSECURITY_DESCRIPTOR ownerOnlyDescriptor() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size ? size : 1);
  const bool ok = GetTokenInformation(token, TokenUser, user.data(), size, &size);
  CloseHandle(token);
  if (!ok) return nullptr;
  LPWSTR sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) return nullptr;
  // Protected DACL, one entry: full access for the user, inherited by the
  // files and folders made inside.
  const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  return descriptor;
}

// Removes what a folder holds (links and junctions are removed, never
// entered), sub-folders a few levels deep, then the folder.
void removeTree(const std::u16string& folder, int depth) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(wide(folder + u"\\*"), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::u16string name(reinterpret_cast<const char16_t*>(entry.cFileName));
      if (name == u"." || name == u"..") continue;
      const std::u16string path = folder + u"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(wide(path), entry.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(wide(path));
      } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveDirectoryW(wide(path));
      } else if (depth < 8) {
        removeTree(path, depth + 1);
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(wide(folder));
}

// --- Handles that say a run is alive -------------------------------------------
//
// A run keeps a handle without delete sharing open on each file it is still
// writing beside an export's target and on the lock file of its private
// folder. Windows closes the handles when the process ends, however it ends,
// so a file that can be deleted belongs to no live run. Process ids are no
// such proof.

constexpr const char16_t* FOLDER_LOCK_NAME = u"lock";
// A folder found without its lock file is one being made at this moment or
// one left by a run killed in that instant; only the second is ever old.
constexpr ULONGLONG LOCKLESS_FOLDER_SECONDS = 60 * 60;

SRWLOCK heldGuard = SRWLOCK_INIT;
std::vector<std::pair<std::u16string, HANDLE>> heldHandles;

void holdHandle(const std::u16string& path, HANDLE handle) {
  AcquireSRWLockExclusive(&heldGuard);
  heldHandles.emplace_back(path, handle);
  ReleaseSRWLockExclusive(&heldGuard);
}

void releaseHandle(const std::u16string& path) {
  AcquireSRWLockExclusive(&heldGuard);
  for (auto it = heldHandles.begin(); it != heldHandles.end(); ++it)
    if (it->first == path) {
      CloseHandle(it->second);
      heldHandles.erase(it);
      break;
    }
  ReleaseSRWLockExclusive(&heldGuard);
}

// Removes the files "~zelvo-*.tmp" in `folder` (ending with a separator, or
// empty) that runs killed outright left unfinished: those of live runs
// cannot be deleted.
void removeAbandonedFiles(const std::u16string& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(wide(folder + u"~zelvo-*.tmp"), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    DeleteFileW(wide(folder + reinterpret_cast<const char16_t*>(entry.cFileName)));
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

// Folders of earlier runs ("zelvo-<process id>-...") that no live run holds.
void removeAbandonedFolders(const std::u16string& temp) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(wide(temp + u"zelvo-*"), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  FILETIME nowTime{};
  GetSystemTimeAsFileTime(&nowTime);
  const ULONGLONG now = (static_cast<ULONGLONG>(nowTime.dwHighDateTime) << 32) | nowTime.dwLowDateTime;
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    unsigned long pid = 0;
    wchar_t rest[64];
    if (swscanf(entry.cFileName, L"zelvo-%lu-%63ls", &pid, rest) != 2) continue;
    const std::u16string folder = temp + reinterpret_cast<const char16_t*>(entry.cFileName);
    const std::u16string lock = folder + u"\\" + FOLDER_LOCK_NAME;
    bool abandoned = false;
    if (GetFileAttributesW(wide(lock)) != INVALID_FILE_ATTRIBUTES) {
      // Refused while its run holds it open.
      abandoned = DeleteFileW(wide(lock)) != 0;
    } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
      const ULONGLONG written =
          (static_cast<ULONGLONG>(entry.ftLastWriteTime.dwHighDateTime) << 32) | entry.ftLastWriteTime.dwLowDateTime;
      abandoned = written + LOCKLESS_FOLDER_SECONDS * 10000000ull < now;
    }
    if (abandoned) removeTree(folder, 0);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

// Whether a replace failed only because another program (or another run's
// replace) has the target open for the moment.
bool targetBusy(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_USER_MAPPED_FILE;
}

// Gives the new file `fresh` what the file `target` it replaces has: its
// attributes (hidden, system, archive, not indexed) and its access control
// list. Nothing for a new target.
void takeOverProtection(const std::u16string& target, const std::u16string& fresh) {
  const DWORD attributes = GetFileAttributesW(wide(target));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(wide(target), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                            &descriptor) == ERROR_SUCCESS) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    // A protected list stays protected; an inherited one keeps inheriting.
    const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                                                      ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                      : UNPROTECTED_DACL_SECURITY_INFORMATION);
    std::u16string name = fresh;
    SetNamedSecurityInfoW(reinterpret_cast<wchar_t*>(name.data()), SE_FILE_OBJECT, what, nullptr, nullptr, acl,
                          nullptr);
    LocalFree(descriptor);
  }
  const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (kept) SetFileAttributesW(wide(fresh), kept);
}

// This process's environment with TEMP and TMP set to `temp` (without its
// trailing separator), sorted by name as CreateProcessW expects; empty
// `temp`: none (the child inherits ours).
std::u16string environmentWithTemp(const std::u16string& temp) {
  if (temp.empty()) return {};
  std::vector<std::u16string> entries;
  if (LPWCH block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
      const std::u16string entry(reinterpret_cast<const char16_t*>(e));
      std::u16string name = entry.substr(0, entry.find(u'=', 1));
      for (char16_t& c : name) c = static_cast<char16_t>(std::towupper(c));
      if (name == u"TEMP" || name == u"TMP") continue;
      entries.push_back(entry);
    }
    FreeEnvironmentStringsW(block);
  }
  entries.push_back(u"TEMP=" + temp);
  entries.push_back(u"TMP=" + temp);
  auto key = [](const std::u16string& entry) {
    std::u16string name = entry.substr(0, entry.find(u'=', 1));
    for (char16_t& c : name) c = static_cast<char16_t>(std::towupper(c));
    return name;
  };
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const std::u16string& a, const std::u16string& b) { return key(a) < key(b); });
  std::u16string block;
  for (const auto& entry : entries) {
    block += entry;
    block += u'\0';
  }
  block += u'\0';
  return block;
}

// Opens a plain file for appending, creating it; INVALID_HANDLE_VALUE for
// anything else (a device such as CON or NUL, a pipe).
HANDLE openPlainForAppend(const std::u16string& name, DWORD access) {
  HANDLE file = CreateFileW(wide(name), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// Converts a run of whole characters, refusing any byte the code page does
// not define.
bool convertStrict(UINT codePage, std::string_view bytes, std::u16string& out) {
  if (bytes.empty()) return true;
  int length = static_cast<int>(bytes.size());
  int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (units <= 0) return false;
  size_t at = out.size();
  out.resize(at + units);
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length,
                      reinterpret_cast<wchar_t*>(out.data() + at), units);
  return true;
}

class AnsiDecoder : public TextDecoder {
 public:
  AnsiDecoder() : codePage_(GetACP()) {
    CPINFO info{};
    doubleByte_ = codePage_ != CP_UTF8 && GetCPInfo(codePage_, &info) && info.MaxCharSize == 2;
  }

  void decode(std::string_view bytes, bool atEnd, std::u16string& out) override {
    std::string joined;
    std::string_view data = bytes;
    if (!pending_.empty()) {
      joined = pending_;
      joined.append(bytes);
      data = joined;
    }
    size_t used = codePage_ == CP_UTF8 ? decodeUtf8(data, atEnd, out) : decodeAnsi(data, atEnd, out);
    pending_.assign(data.substr(used));
  }

 private:
  // Large inputs go to the system in slices that end on a character boundary.
  static constexpr size_t SLICE = 1 << 20;

  bool isLead(char c) const { return doubleByte_ && IsDBCSLeadByteEx(codePage_, static_cast<BYTE>(c)); }

  // Returns how many bytes were consumed; the rest is a lead byte cut by the
  // end of the piece. Boundaries are found walking forward from the start of
  // the data, which is always a character boundary: a trail byte can look
  // like a lead byte or like ASCII, so looking back from the end is unsafe.
  size_t decodeAnsi(std::string_view data, bool atEnd, std::u16string& out) {
    size_t i = 0;
    while (i < data.size()) {
      size_t limit = std::min(data.size(), i + SLICE);
      size_t end = i;
      while (end < limit) {
        size_t next = end + (isLead(data[end]) ? 2 : 1);
        if (next > data.size()) break;  // a lead byte cut by the end of the data
        end = next;
      }
      if (end > i && convertStrict(codePage_, data.substr(i, end - i), out)) {
        i = end;
        continue;
      }
      // An undefined byte in this slice, or a cut lead byte: go character by
      // character; each bad byte becomes one replacement.
      size_t stop = std::max(end, i + 1);
      while (i < stop) {
        if (isLead(data[i])) {
          if (i + 1 == data.size()) {
            if (!atEnd) return i;
            out += REPLACEMENT;
            return data.size();
          }
          if (convertStrict(codePage_, data.substr(i, 2), out)) {
            i += 2;
            continue;
          }
        } else if (convertStrict(codePage_, data.substr(i, 1), out)) {
          ++i;
          continue;
        }
        out += REPLACEMENT;
        ++i;
      }
    }
    return data.size();
  }

  // A system set to UTF-8 as its ANSI code page: keep back a sequence cut by
  // the end of the piece.
  size_t decodeUtf8(std::string_view data, bool atEnd, std::u16string& out) {
    size_t keep = 0;
    if (!atEnd) {
      // UTF-8 resynchronises, so here looking back is safe.
      size_t back = 0;
      while (back < 3 && back < data.size() && (static_cast<unsigned char>(data[data.size() - 1 - back]) & 0xC0) == 0x80)
        ++back;
      if (back < data.size()) {
        auto lead = static_cast<unsigned char>(data[data.size() - 1 - back]);
        size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (lead >= 0xC0 && back + 1 < need) keep = back + 1;
      }
    }
    out += fromUtf8(data.substr(0, data.size() - keep));
    return data.size() - keep;
  }

  UINT codePage_;
  bool doubleByte_ = false;
  std::string pending_;
};

char16_t windows31JForm(char16_t c) {
  switch (c) {
    case 0x301C: return 0xFF5E;  // wave dash
    case 0x2016: return 0x2225;  // double vertical line
    case 0x2212: return 0xFF0D;  // minus sign
    case 0x00A2: return 0xFFE0;  // cent sign
    case 0x00A3: return 0xFFE1;  // pound sign
    case 0x00AC: return 0xFFE2;  // not sign
    case 0x2014: return 0x2015;  // em dash
    default: return c;
  }
}

// Under Wine a Linux program (Wine starts any ELF file it is given) runs
// outside the Windows process table: the handle CreateProcessW returns is
// signalled at once, whatever the program does. Its end is seen instead in
// Linux's process list, found by its arguments: up to a few seconds for it
// to appear, then for as long as it runs.
bool runningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool isWindowsProgram(const std::u16string& path) {
  HANDLE file = CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  char magic[2] = {};
  DWORD got = 0;
  ReadFile(file, magic, sizeof magic, &got, nullptr);
  CloseHandle(file);
  return got == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

// Whether a Linux process runs whose arguments after the program are these.
bool linuxProcessRuns(const std::string& argumentTail) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || entry.cFileName[0] < L'0' ||
        entry.cFileName[0] > L'9')
      continue;
    std::wstring name = std::wstring(L"Z:\\proc\\") + entry.cFileName + L"\\cmdline";
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    char buffer[4096];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    std::string_view line(buffer, got);
    size_t first = line.find('\0');
    if (first != std::string_view::npos && line.substr(first) == argumentTail) found = true;
  } while (!found && FindNextFileW(find, &entry));
  FindClose(find);
  return found;
}

void waitForLinuxProgram(const std::vector<std::u16string>& arguments) {
  std::string tail(1, '\0');
  for (const auto& argument : arguments) tail += toUtf8(argument) + '\0';
  const DWORD start = GetTickCount();
  bool seen = false;
  for (;;) {
    const bool runs = linuxProcessRuns(tail);
    if (runs) seen = true;
    if (!runs && (seen || GetTickCount() - start > 5000)) return;
    Sleep(50);
  }
}

class WindowsPlatform : public Platform {
 public:
  std::unique_ptr<ByteReader> openRead(std::u16string_view path) override {
    std::u16string name;
    if (!toWidePath(path, name)) return nullptr;
    HANDLE file = CreateFileW(wide(name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    // A device (CON, NUL, COM1) or a pipe could be read without end or never.
    if (GetFileType(file) != FILE_TYPE_DISK) {
      CloseHandle(file);
      return nullptr;
    }
    return std::make_unique<FileReader>(file);
  }

  bool appendBytes(std::u16string_view path, std::string_view bytes) override {
    std::u16string name;
    if (!toWidePath(path, name)) return false;
    // FILE_APPEND_DATA alone makes every write land at the current end.
    HANDLE file = openPlainForAppend(name, FILE_APPEND_DATA);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = writeAll(file, bytes);
    return CloseHandle(file) && ok;
  }

  bool appendRecord(std::u16string_view path, std::string_view head, std::string_view bytes) override {
    std::u16string name;
    if (!toWidePath(path, name)) return false;
    HANDLE file = openPlainForAppend(name, FILE_APPEND_DATA | GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Other runs append to the same file: the lock makes the test for an
    // empty file and the write one step, and the record one piece.
    OVERLAPPED whole{};
    const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    LARGE_INTEGER size{};
    std::string record;
    if (GetFileSizeEx(file, &size) && size.QuadPart == 0) record.assign(head);
    record.append(bytes);
    bool ok = writeAll(file, record);
    if (locked) UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    return CloseHandle(file) && ok;
  }

  bool readOnly(std::u16string_view path) override {
    std::u16string name;
    if (!toWidePath(path, name)) return false;
    const DWORD attributes = GetFileAttributesW(wide(name));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (attributes & FILE_ATTRIBUTE_READONLY);
  }

  bool writeFile(std::u16string_view path, std::string_view bytes) override {
    std::u16string name;
    if (!toWidePath(path, name)) return false;
    // CREATE_ALWAYS refuses a hidden or system file unless asked to keep
    // those attributes.
    DWORD existing = GetFileAttributesW(wide(name));
    DWORD keep = existing == INVALID_FILE_ATTRIBUTES ? 0 : existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    HANDLE file = CreateFileW(wide(name), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              keep ? keep : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = writeAll(file, bytes);
    return CloseHandle(file) && ok;
  }

  bool replaceFile(std::u16string_view path, std::string_view bytes) override {
    std::u16string name;
    if (!toWidePath(path, name)) return false;
    const std::u16string fresh = createFileBeside(name);
    if (fresh.empty()) return false;
    HANDLE file = CreateFileW(wide(fresh), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE && writeAll(file, bytes);
    if (file != INVALID_HANDLE_VALUE) ok = CloseHandle(file) && ok;
    if (!ok || !moveOver(fresh, name)) {
      removeFile(fresh);
      return false;
    }
    return true;
  }

  bool createNewFile(std::u16string_view path, std::string_view bytes) override {
    std::u16string name;
    if (!toWidePath(path, name)) return false;
    // CREATE_NEW fails on any name that exists, a link included.
    HANDLE file = CreateFileW(wide(name), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = writeAll(file, bytes);
    ok = CloseHandle(file) && ok;
    if (!ok) DeleteFileW(wide(name));
    return ok;
  }

  std::u16string createFileBeside(std::u16string_view path) override {
    std::u16string name;
    if (!toWidePath(path, name)) return {};
    const size_t slash = name.find_last_of(u"\\/");
    const std::u16string folder = slash == std::u16string::npos ? std::u16string() : name.substr(0, slash + 1);
    removeAbandonedFiles(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::u16string fresh = folder + u"~zelvo-" + randomName(10) + u".tmp";
      // Not hidden: programs that write it (LAME) open it with CREATE_ALWAYS,
      // which Windows refuses for a hidden file. The handle stays open,
      // without delete sharing, while this run may still use the file: it
      // tells other runs' clean-up that the file is alive.
      HANDLE file = CreateFileW(wide(fresh), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        holdHandle(fresh, file);
        return fresh;
      }
      if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return {};
  }

  bool moveOver(std::u16string_view fresh, std::u16string_view path) override {
    std::u16string from, to;
    if (!toWidePath(fresh, from) || !toWidePath(path, to)) return false;
    // On disk before the move, or a crash could leave an empty file in place.
    HANDLE file = CreateFileW(wide(from), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(file);
    CloseHandle(file);
    if (!flushed) return false;
    // Moving needs the file without our handle on it.
    releaseHandle(from);
    // Another program reading the target, or another run replacing it at
    // the same moment, holds it for a few milliseconds: try again for
    // about a second, as Windows programs do.
    for (int attempt = 0;; ++attempt) {
      takeOverProtection(to, from);
      if (MoveFileExW(wide(from), wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
      const DWORD error = GetLastError();
      if (!targetBusy(error) || attempt >= 40) {
        SetLastError(error);
        return false;
      }
      Sleep(static_cast<DWORD>(5 + attempt));
    }
  }

  FileKind fileKind(std::u16string_view path) override {
    std::u16string name;
    if (!toWidePath(path, name)) return FileKind::MISSING;
    DWORD attributes = GetFileAttributesW(wide(name));
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::MISSING;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::FOLDER : FileKind::PLAIN_FILE;
  }

  std::unique_ptr<TextDecoder> ansiDecoder() override { return std::make_unique<AnsiDecoder>(); }

  std::string encodeAnsi(std::u16string_view text) override {
    if (text.empty()) return {};
    UINT codePage = GetACP();
    if (codePage == CP_UTF8) return toUtf8(text);
    std::u16string mapped;
    if (codePage == 932) {
      // Japanese text from other systems spells a few characters with the
      // JIS code points; Windows-31J has them under their full-width forms.
      mapped.assign(text);
      for (char16_t& c : mapped) c = windows31JForm(c);
      text = mapped;
    }
    // No best fit beyond that: a look-alike such as U+00A5 becoming a
    // backslash can change what a text means.
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    const auto* in = reinterpret_cast<const wchar_t*>(text.data());
    int length = static_cast<int>(std::min<size_t>(text.size(), INT_MAX / 2));
    int size = WideCharToMultiByte(codePage, flags, in, length, nullptr, 0, "?", nullptr);
    if (size <= 0) return {};
    std::string out(size, '\0');
    WideCharToMultiByte(codePage, flags, in, length, out.data(), size, "?", nullptr);
    return out;
  }

  LocalTime localTime() override {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
  }

  std::u16string programPath() override {
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
      DWORD size = static_cast<DWORD>(path.size());
      DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()), size);
      if (n == 0) return u"zelvo.exe";
      if (n < size) {
        path.resize(n);
        return path;
      }
      path.resize(path.size() * 2);  // truncated: the path is longer than the buffer
    }
  }

  std::u16string fullPath(std::u16string_view path) override {
    std::u16string name;
    if (!toWidePath(path, name)) return std::u16string(path);
    DWORD size = GetFullPathNameW(wide(name), 0, nullptr, nullptr);
    while (size > 0) {
      std::u16string full(size, u'\0');
      DWORD n = GetFullPathNameW(wide(name), size, reinterpret_cast<wchar_t*>(full.data()), nullptr);
      if (n == 0) break;
      if (n < size) {
        full.resize(n);
        return full;
      }
      size = n;  // the current directory changed in between; try again
    }
    return std::u16string(path);
  }

  std::u16string tempFolder() override {
    std::u16string folder(MAX_PATH + 1, u'\0');
    DWORD n = GetTempPathW(static_cast<DWORD>(folder.size()), reinterpret_cast<wchar_t*>(folder.data()));
    if (n > folder.size()) {
      folder.resize(n);
      n = GetTempPathW(n, reinterpret_cast<wchar_t*>(folder.data()));
    }
    if (n == 0 || n > folder.size()) return u"C:\\Windows\\Temp\\";
    folder.resize(n);
    if (folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
    return folder;
  }

  std::u16string createPrivateFolder() override {
    const std::u16string temp = tempFolder();
    removeAbandonedFolders(temp);
    PSECURITY_DESCRIPTOR descriptor = ownerOnlyDescriptor();
    if (!descriptor) return {};
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    std::u16string made;
    for (int attempt = 0; attempt < 100 && made.empty(); ++attempt) {
      const std::u16string folder =
          temp + u"zelvo-" + fromUtf8(std::to_string(GetCurrentProcessId())) + u"-" + randomName(10);
      // Fails when the name exists, whatever it is (a folder, a junction).
      if (CreateDirectoryW(wide(folder), &security)) {
        // Its lock file, open without any sharing while the run lives, says
        // the folder is in use, whatever process ids others see.
        HANDLE lock = CreateFileW(wide(folder + u"\\" + FOLDER_LOCK_NAME), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (lock == INVALID_HANDLE_VALUE) {
          removeTree(folder, 0);
          break;
        }
        holdHandle(folder, lock);
        made = folder + u"\\";
      } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
        break;
      }
    }
    LocalFree(descriptor);
    return made;
  }

  void removePrivateFolder(std::u16string_view folder) override {
    std::u16string name;
    if (!toWidePath(folder, name)) return;
    while (name.size() > 3 && (name.back() == u'\\' || name.back() == u'/')) name.pop_back();
    releaseHandle(name);
    removeTree(name, 0);
  }

  void setProgramTempFolder(std::u16string_view folder) override {
    programTemp_.assign(folder);
    while (programTemp_.size() > 3 && (programTemp_.back() == u'\\' || programTemp_.back() == u'/'))
      programTemp_.pop_back();
  }

  bool runProgram(std::u16string_view program, const std::vector<std::u16string>& arguments,
                  std::u16string_view workingFolder, int* exitCode) override {
    std::u16string application;
    if (!toWidePath(program, application) || workingFolder.find(u'\0') != std::u16string_view::npos) return false;
    for (const auto& argument : arguments)
      if (argument.find(u'\0') != std::u16string::npos) return false;
    // The program is named on its own as well, so the command line's first
    // item can never make another program start.
    std::u16string commandLine = windowsCommandLine(application, arguments);
    std::u16string folder(workingFolder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::u16string environment = environmentWithTemp(programTemp_);
    if (!CreateProcessW(wide(application), reinterpret_cast<wchar_t*>(commandLine.data()), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.empty() ? nullptr : environment.data(),
                        folder.empty() ? nullptr : wide(folder), &startup, &process))
      return false;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    if (runningUnderWine() && !isWindowsProgram(application)) waitForLinuxProgram(arguments);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (exitCode) *exitCode = static_cast<int>(code);
    return true;
  }

  std::unique_ptr<ByteWriter> openWrite(std::u16string_view path) override {
    std::u16string name;
    if (!toWidePath(path, name)) return nullptr;
    // CREATE_ALWAYS refuses a hidden file unless asked to keep the attribute.
    const DWORD existing = GetFileAttributesW(wide(name));
    const DWORD keep = existing == INVALID_FILE_ATTRIBUTES ? 0 : existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    HANDLE file = CreateFileW(wide(name), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              keep ? keep : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<FileWriter>(file);
  }

  std::unique_ptr<ChildProcess> startWithInput(std::u16string_view commandLine) override {
    if (commandLine.find(u'\0') != std::u16string_view::npos) return nullptr;
    // The program named on its own as well, so that an unquoted path with
    // blanks can never start a different program.
    const std::vector<std::u16string> items = splitWindowsCommandLine(commandLine);
    if (items.empty() || items[0].empty()) return nullptr;
    const std::u16string application = items[0];
    std::u16string line(commandLine);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return nullptr;
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = nowhere == INVALID_HANDLE_VALUE ? nullptr : nowhere;
    startup.hStdError = startup.hStdOutput;
    PROCESS_INFORMATION process{};
    std::u16string environment = environmentWithTemp(programTemp_);
    const BOOL started = CreateProcessW(wide(application), reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr,
                                        TRUE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                                        environment.empty() ? nullptr : environment.data(), nullptr, &startup, &process);
    CloseHandle(readEnd);
    if (nowhere != INVALID_HANDLE_VALUE) CloseHandle(nowhere);
    if (!started) {
      CloseHandle(writeEnd);
      return nullptr;
    }
    CloseHandle(process.hThread);
    return std::make_unique<WindowsChild>(process.hProcess, writeEnd);
  }

  bool copyFile(std::u16string_view from, std::u16string_view to) override {
    std::u16string source, target;
    if (!toWidePath(from, source) || !toWidePath(to, target)) return false;
    // Byte by byte rather than CopyFileW, which refuses to replace a hidden
    // file and would give the copy the source's attributes.
    std::unique_ptr<ByteReader> in = openRead(source);
    std::unique_ptr<ByteWriter> out = in ? openWrite(target) : nullptr;
    if (!out) return false;
    std::vector<char> buffer(1 << 16);
    while (size_t n = in->read(buffer.data(), buffer.size()))
      if (!out->write(buffer.data(), n)) return false;
    return true;
  }

  bool removeFile(std::u16string_view path) override {
    std::u16string name;
    if (!toWidePath(path, name)) return false;
    releaseHandle(name);
    return DeleteFileW(wide(name)) != 0;
  }

  void hideFile(std::u16string_view path) override {
    std::u16string name;
    if (!toWidePath(path, name)) return;
    DWORD attributes = GetFileAttributesW(wide(name));
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(wide(name), attributes | FILE_ATTRIBUTE_HIDDEN);
  }

  uint32_t milliseconds() override { return GetTickCount(); }

  uint32_t processId() override { return GetCurrentProcessId(); }

 private:
  std::u16string programTemp_;

 public:

  bool fontFamilyInstalled(std::u16string_view family) override {
    // A face name has room for 31 characters; a longer one names no font.
    if (family.empty() || family.size() >= LF_FACESIZE || family.find(u'\0') != std::u16string_view::npos) return false;
    LOGFONTW font{};
    font.lfCharSet = DEFAULT_CHARSET;
    std::copy(family.begin(), family.end(), font.lfFaceName);
    HDC screen = GetDC(nullptr);
    if (!screen) return false;
    bool found = false;
    EnumFontFamiliesExW(
        screen, &font,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM data) -> int {
          *reinterpret_cast<bool*>(data) = true;
          return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
  }

  std::vector<FontFamilyEntry> fontFamilies() override {
    std::vector<FontFamilyEntry> families;
    HDC screen = GetDC(nullptr);
    if (!screen) return families;
    EnumFontFamiliesW(
        screen, nullptr,
        [](const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD, LPARAM data) -> int {
          auto& list = *reinterpret_cast<std::vector<FontFamilyEntry>*>(data);
          const std::u16string name = reinterpret_cast<const char16_t*>(font->lfFaceName);
          // Some systems list a family once per character set: the first counts.
          for (const FontFamilyEntry& known : list)
            if (CompareStringOrdinal(reinterpret_cast<const wchar_t*>(known.name.c_str()), -1, font->lfFaceName, -1,
                                     TRUE) == CSTR_EQUAL)
              return 1;
          FontFamilyEntry entry;
          entry.name = name;
          entry.charset = font->lfCharSet;
          // The flag is set for a variable-pitch font, against its name.
          entry.variablePitch = (metrics->tmPitchAndFamily & TMPF_FIXED_PITCH) != 0;
          list.push_back(std::move(entry));
          return 1;
        },
        reinterpret_cast<LPARAM>(&families));
    ReleaseDC(nullptr, screen);
    return families;
  }
};

}  // namespace

// Large pages on Windows need a privilege a user rarely has.
void adviseLargePages(void*, size_t) {}

Platform& hostPlatform() {
  static WindowsPlatform platform;
  return platform;
}

}  // namespace zelvo
