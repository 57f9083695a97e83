// Linux side of the platform layer. Paths are UTF-8 on disk; there is no
// system ANSI code page, so the one of the Japanese scores this program reads
// (Windows-31J) stands in for it, through iconv.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "base/text.h"
#include "platform/platform.h"
#include "platform/windows_command_line.h"

extern "C" char** environ;

namespace zelvo {

namespace {

class FileReader : public ByteReader {
 public:
  explicit FileReader(FILE* file) : file_(file) {}
  ~FileReader() override { std::fclose(file_); }
  size_t read(void* buffer, size_t size) override { return std::fread(buffer, 1, size, file_); }

 private:
  FILE* file_;
};

class FileWriter : public ByteWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd) {}
  ~FileWriter() override { close(fd_); }
  bool write(const void* bytes, size_t size) override {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
      ssize_t n = ::write(fd_, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n, size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool writeAt(uint64_t offset, const void* bytes, size_t size) override {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
      ssize_t n = pwrite(fd_, p, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n, size -= static_cast<size_t>(n), offset += static_cast<uint64_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

// --- Temporary files and interruption ---------------------------------------
//
// Paths that an interrupted run (SIGINT, SIGTERM, SIGHUP, SIGQUIT) removes
// before it ends: the run's private folder and the new files beside exports
// not yet moved over their targets. The handler only reads these slots and
// calls system calls that are safe in a signal handler.

constexpr int CLEANUP_SLOTS = 16;
constexpr size_t CLEANUP_PATH_BYTES = 4096 + 2;
// A path kept for the handler: 'D' (a folder) or 'F' (a file), then the path.
// The texts live in fixed storage that is never freed, so a handler running
// on another thread never reads memory given back meanwhile.
std::atomic<const char*> cleanupSlots[CLEANUP_SLOTS];
char cleanupStore[CLEANUP_SLOTS][CLEANUP_PATH_BYTES];
std::mutex cleanupMutex;
// The program started by runProgram or startWithInput and still running.
std::atomic<pid_t> runningChild{0};

// Removes what the folder open as `fd` holds, without following links;
// sub-folders a few levels deep. Only system calls, so a signal handler can
// call it.
void removeEntries(int fd, int depth) {
  alignas(8) char buffer[4096];
  for (int pass = 0; pass < 64; ++pass) {
    if (lseek(fd, 0, SEEK_SET) < 0) return;
    bool removed = false, listed = false;
    for (;;) {
      const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        struct Entry {
          uint64_t inode;
          int64_t offset;
          unsigned short length;
          unsigned char type;
          char name[1];
        };
        const Entry* entry = reinterpret_cast<const Entry*>(buffer + at);
        at += entry->length;
        const char* name = entry->name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        listed = true;
        if (unlinkat(fd, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (depth < 8) {
          const int inner = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (inner >= 0) {
            removeEntries(inner, depth + 1);
            close(inner);
            if (unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
          }
        }
      }
    }
    if (!listed || !removed) return;
  }
}

void removeTree(const char* folder) {
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    removeEntries(fd, 0);
    close(fd);
  }
  rmdir(folder);
}

void onInterrupt(int signal) {
  const int savedErrno = errno;
  if (const pid_t child = runningChild.load(); child > 0) kill(child, SIGTERM);
  for (auto& slot : cleanupSlots) {
    const char* entry = slot.load();
    if (!entry) continue;
    if (entry[0] == 'D')
      removeTree(entry + 1);
    else
      unlink(entry + 1);
  }
  errno = savedErrno;
  // The handler was reset to the default as it ran (SA_RESETHAND): raised
  // again, the signal ends the process as it would have without us.
  raise(signal);
}

void installInterruptHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      struct sigaction old {};
      // A signal someone chose to ignore (nohup) stays ignored.
      if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = onInterrupt;
      sigfillset(&action.sa_mask);
      action.sa_flags = SA_RESETHAND;
      sigaction(signal, &action, nullptr);
    }
  });
}

void keepForCleanup(char kind, const std::string& path) {
  installInterruptHandlers();
  if (path.size() + 2 > CLEANUP_PATH_BYTES) return;
  std::lock_guard<std::mutex> lock(cleanupMutex);
  for (int i = 0; i < CLEANUP_SLOTS; ++i) {
    if (cleanupSlots[i].load()) continue;
    cleanupStore[i][0] = kind;
    std::memcpy(cleanupStore[i] + 1, path.c_str(), path.size() + 1);
    cleanupSlots[i].store(cleanupStore[i]);
    return;
  }
}

void dropFromCleanup(const std::string& path) {
  std::lock_guard<std::mutex> lock(cleanupMutex);
  for (int i = 0; i < CLEANUP_SLOTS; ++i) {
    const char* entry = cleanupSlots[i].load();
    if (entry && path == entry + 1) cleanupSlots[i].store(nullptr);
  }
}

// Letters and digits from the system's random source.
std::string randomName(size_t length) {
  static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[32];
  length = std::min(length, sizeof bytes);
  size_t got = 0;
  while (got < length) {
    const ssize_t n = getrandom(bytes + got, length - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  std::string name;
  for (size_t i = 0; i < length; ++i) name += LETTERS[bytes[i] % 62];
  return name;
}

bool writeAllTo(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, size -= static_cast<size_t>(n);
  }
  return true;
}

// Opens a plain file for appending (creating it); -1 for anything else, and
// never waits on a pipe or a device.
int openPlainForAppend(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, O_APPEND);
  return fd;
}

// --- Locks that say a run is alive ---------------------------------------------
//
// A run holds an advisory lock (flock) on each file it is still writing
// beside an export's target and on the lock file of its private folder, for
// as long as it needs them. The system drops the lock when the process ends,
// however it ends, so a file or folder whose lock anyone can take belongs to
// no live run. Process ids are no such proof: another PID namespace sharing
// the folder sees other ids.

constexpr const char* FOLDER_LOCK_NAME = "lock";
// A folder found without its lock file is one being made at this moment or
// one left by a run killed in that instant; only the second is ever old.
constexpr time_t LOCKLESS_FOLDER_SECONDS = 60 * 60;

// Files and folders this process holds the lock of: path -> open descriptor.
std::mutex heldMutex;
std::vector<std::pair<std::string, int>> heldLocks;

void holdLock(const std::string& path, int fd) {
  std::lock_guard<std::mutex> lock(heldMutex);
  heldLocks.emplace_back(path, fd);
}

void releaseLock(const std::string& path) {
  std::lock_guard<std::mutex> lock(heldMutex);
  for (auto it = heldLocks.begin(); it != heldLocks.end(); ++it)
    if (it->first == path) {
      close(it->second);
      heldLocks.erase(it);
      return;
    }
}

enum class Lock { TAKEN, HELD, UNSUPPORTED };

Lock tryLock(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::TAKEN;
    if (errno == EWOULDBLOCK) return Lock::HELD;
    // A file system without locks: nothing there can be judged by them.
    if (errno != EINTR) return Lock::UNSUPPORTED;
  }
}

// Whether `name` in the folder `dirFd` is still the file open as `fd`.
bool stillNamed(int fd, int dirFd, const char* name) {
  struct stat open {}, named {};
  return fstat(fd, &open) == 0 && fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Gives the unnamed file `fd` the name `name` in the folder; false when the
// name is taken or the system cannot link it.
bool nameUnnamed(int fd, int dirFd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  // Without /proc: the same link through the descriptor, for those allowed.
  return linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0;
}

// A new file of this user alone in the folder `dirFd`, named `name`, whose
// lock this process holds from before anyone could see the name: made
// unnamed and locked, then linked, where the file system allows; else made
// by name and locked, and given up when a cleaner took it first. -1 when the
// name is taken (or gone) and on failure; `errno` EEXIST asks for another
// name.
int createLocked(int dirFd, const std::string& name) {
  int fd = openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (tryLock(fd) != Lock::HELD && nameUnnamed(fd, dirFd, name)) return fd;
    const int saved = errno == EEXIST ? EEXIST : 0;
    close(fd);
    if (saved == EEXIST) {
      errno = EEXIST;
      return -1;
    }
    // Linking refused (no /proc, a file system that cannot): by name below.
  }
  fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // A cleaner that opened the name before we locked it may hold the lock or
  // have removed the name: then the file is not ours to use.
  if (tryLock(fd) == Lock::HELD || !stillNamed(fd, dirFd, name.c_str())) {
    close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

// Takes the file `name` of the folder `dirFd` from a run that is gone: true
// when this user's plain file there has no live holder, with its lock now
// held on `*fd` (to be closed by the caller).
bool takeAbandoned(int dirFd, const char* name, int* fd) {
  *fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return false;
  struct stat status {};
  if (fstat(*fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() && tryLock(*fd) == Lock::TAKEN &&
      stillNamed(*fd, dirFd, name))
    return true;
  close(*fd);
  *fd = -1;
  return false;
}

// Removes the files ".zelvo-*.tmp" in the folder `dirFd` that runs killed
// outright left unfinished beside their targets.
void removeAbandonedFiles(int dirFd) {
  const int listFd = dup(dirFd);
  if (listFd < 0) return;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    close(listFd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const size_t length = std::strlen(entry->d_name);
    if (length < 11 || std::strncmp(entry->d_name, ".zelvo-", 7) != 0 ||
        std::strcmp(entry->d_name + length - 4, ".tmp") != 0)
      continue;
    int fd = -1;
    if (!takeAbandoned(dirFd, entry->d_name, &fd)) continue;
    unlinkat(dirFd, entry->d_name, 0);
    close(fd);
  }
  closedir(dir);
}

// Removes folders of earlier runs ("zelvo-<process id>-...") of this user
// that no live run holds: a run killed outright had no chance to.
void removeAbandonedFolders(const std::string& temp) {
  DIR* dir = opendir(temp.c_str());
  if (!dir) return;
  const int tempFd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    unsigned long pid = 0;
    char rest[64];
    if (std::strncmp(entry->d_name, "zelvo-", 6) != 0 || std::sscanf(entry->d_name, "zelvo-%lu-%63s", &pid, rest) != 2)
      continue;
    const int folderFd = openat(tempFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) continue;
    struct stat status {};
    if (fstat(folderFd, &status) != 0 || status.st_uid != geteuid()) {
      close(folderFd);
      continue;
    }
    int lockFd = -1;
    bool abandoned = takeAbandoned(folderFd, FOLDER_LOCK_NAME, &lockFd);
    if (lockFd < 0 && !abandoned) {
      struct stat lockStatus {};
      abandoned = fstatat(folderFd, FOLDER_LOCK_NAME, &lockStatus, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
                  status.st_mtime + LOCKLESS_FOLDER_SECONDS < std::time(nullptr);
    }
    close(folderFd);
    if (abandoned) removeTree((temp + entry->d_name).c_str());
    if (lockFd >= 0) close(lockFd);
  }
  closedir(dir);
}

// The folder part of a path (with its separator), or "" for the current one.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int openFolder(const std::string& folder) {
  return open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The permissions a new file gets from this process's umask.
mode_t defaultFileMode() {
  mode_t mask = 022;
  bool known = false;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned int value = 0;
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        known = true;
        break;
      }
    std::fclose(status);
  }
  if (!known) {
    // Older systems tell the mask only by setting it.
    static std::mutex maskMutex;
    std::lock_guard<std::mutex> lock(maskMutex);
    mask = umask(022);
    umask(mask);
  }
  return 0666 & ~mask;
}

// The permissions the file replacing `target` takes: those of the file it
// replaces, or a new file's.
mode_t replacementMode(const std::string& target) {
  struct stat status {};
  if (lstat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return status.st_mode & 0777;
  return defaultFileMode();
}

// The environment for a program we start, with `temp` as its temporary
// folder when given.
std::vector<std::string> childEnvironment(const std::string& temp) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (!temp.empty() && (entry.substr(0, 7) == "TMPDIR=" || entry.substr(0, 5) == "TEMP=" || entry.substr(0, 4) == "TMP="))
      continue;
    entries.emplace_back(entry);
  }
  if (!temp.empty())
    for (const char* name : {"TMPDIR=", "TEMP=", "TMP="}) entries.push_back(name + temp);
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// SIGPIPE is held back only around our own writes, and one raised by them is
// taken off again, so a program that quits early shows as a failed write
// while the rest of the process keeps its usual signal handling.
bool writeWithoutSigpipe(int fd, const char* p, size_t size) {
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  bool ok = true;
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n, size -= static_cast<size_t>(n);
  }
  if (!ok && errno == EPIPE && !wasPending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

class LinuxChild : public ChildProcess {
 public:
  LinuxChild(pid_t pid, int input) : pid_(pid), input_(input) { runningChild.store(pid); }
  ~LinuxChild() override { finish(); }
  bool write(const void* bytes, size_t size) override {
    return input_ >= 0 && writeWithoutSigpipe(input_, static_cast<const char*>(bytes), size);
  }
  bool running() override {
    if (ended_) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      ended_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return !ended_;
  }
  int finish() override {
    if (input_ >= 0) close(input_), input_ = -1;
    if (!ended_) {
      int status = 0;
      pid_t r;
      while ((r = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
      }
      ended_ = true;
      code_ = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      runningChild.store(0);
    }
    return code_;
  }

 private:
  pid_t pid_;
  int input_;
  bool ended_ = false;
  int code_ = -1;
};


const char* ansiCodePageName() {
  const char* name = std::getenv("ZELVO_CODEPAGE");
  return name && *name ? name : "CP932";
}

class IconvDecoder : public TextDecoder {
 public:
  explicit IconvDecoder(iconv_t cd) : cd_(cd) {}
  ~IconvDecoder() override { iconv_close(cd_); }

  void decode(std::string_view bytes, bool atEnd, std::u16string& out) override {
    pending_.append(bytes);
    char* in = pending_.data();
    size_t inLeft = pending_.size();
    char16_t buffer[2048];
    while (inLeft > 0) {
      char* outPtr = reinterpret_cast<char*>(buffer);
      size_t outLeft = sizeof buffer;
      size_t r = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
      out.append(buffer, (sizeof buffer - outLeft) / sizeof(char16_t));
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) continue;
      if (errno == EINVAL && !atEnd) break;  // a character cut by the piece's end
      // An invalid or (at the end) incomplete byte: one replacement, move on.
      out += char16_t{0xFFFD};
      ++in;
      --inLeft;
    }
    pending_.erase(0, pending_.size() - inLeft);
  }

 private:
  iconv_t cd_;
  std::string pending_;
};

// The family names fontconfig knows, one per line; a font with several
// names (localised ones) lists them separated by commas. The names the score
// asks for never reach fc-list: it lists everything and we compare here.
std::vector<std::u16string> installedFontFamilies() {
  std::vector<std::u16string> families;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return families;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  char program[] = "fc-list";
  char option[] = "--format";
  char format[] = "%{family}\n";
  char* argv[] = {program, option, format, nullptr};
  pid_t child = 0;
  const int failed = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string out;
  if (!failed) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(pipeEnds[0]);
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find_first_of(",\n", start);
    if (end == std::string::npos) end = out.size();
    if (end > start) families.push_back(fromUtf8(std::string_view(out).substr(start, end - start)));
    start = end + 1;
  }
  return families;
}

bool sameFontName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

class LinuxPlatform : public Platform {
 public:
  bool fontFamilyInstalled(std::u16string_view family) override {
    // Listed once per process: a score may change fonts many times.
    if (!fontsListed_) {
      fontFamilies_ = installedFontFamilies();
      fontsListed_ = true;
    }
    for (const auto& name : fontFamilies_)
      if (sameFontName(name, family)) return true;
    return false;
  }

  std::vector<FontFamilyEntry> fontFamilies() override {
    if (!fontsListed_) {
      fontFamilies_ = installedFontFamilies();
      fontsListed_ = true;
    }
    // One entry per family, however many font files carry it.
    std::vector<FontFamilyEntry> families;
    for (const auto& name : fontFamilies_) {
      bool known = false;
      for (const FontFamilyEntry& entry : families) known = known || sameFontName(entry.name, name);
      if (!known) families.push_back(FontFamilyEntry{name, 0, true});
    }
    return families;
  }

  std::unique_ptr<ByteReader> openRead(std::u16string_view path) override {
    // Cut at a NUL the path would name another file.
    if (path.find(u'\0') != std::u16string_view::npos) return nullptr;
    // Not waiting at the open for a pipe's writer; only a plain file is read.
    const int fd = open(toUtf8(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      close(fd);
      return nullptr;
    }
    fcntl(fd, F_SETFL, 0);
    FILE* f = fdopen(fd, "rb");
    if (!f) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<FileReader>(f);
  }

  bool appendBytes(std::u16string_view path, std::string_view bytes) override {
    if (path.find(u'\0') != std::u16string_view::npos) return false;
    const int fd = openPlainForAppend(toUtf8(path));
    if (fd < 0) return false;
    const bool ok = writeAllTo(fd, bytes);
    return close(fd) == 0 && ok;
  }

  bool appendRecord(std::u16string_view path, std::string_view head, std::string_view bytes) override {
    if (path.find(u'\0') != std::u16string_view::npos) return false;
    const int fd = openPlainForAppend(toUtf8(path));
    if (fd < 0) return false;
    // Other runs append to the same file: the lock makes the test for an
    // empty file and the write one step, and the record one piece.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat status {};
    std::string record;
    if (fstat(fd, &status) == 0 && status.st_size == 0) record.assign(head);
    record.append(bytes);
    const bool ok = writeAllTo(fd, record);
    flock(fd, LOCK_UN);
    return close(fd) == 0 && ok;
  }

  bool readOnly(std::u16string_view path) override {
    if (path.find(u'\0') != std::u16string_view::npos) return false;
    struct stat status {};
    // No write permission for anyone: what the read-only attribute is on
    // Windows. Root could still write it; the export must not.
    return stat(toUtf8(path).c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 0222) == 0;
  }

  bool writeFile(std::u16string_view path, std::string_view bytes) override {
    // Cut at a NUL the path would name another file.
    if (path.find(u'\0') != std::u16string_view::npos) return false;
    FILE* f = std::fopen(toUtf8(path).c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
  }

  bool replaceFile(std::u16string_view path, std::string_view bytes) override {
    if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return false;
    const std::string target = toUtf8(path);
    const int dirFd = openFolder(folderOf(target));
    if (dirFd < 0) return false;
    removeAbandonedFiles(dirFd);
    // Unnamed until whole: a run killed while writing leaves nothing. Named
    // only for the rename, and locked, so a run killed in between leaves a
    // file the next export here removes.
    const int fd = openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const bool written =
          writeAllTo(fd, bytes) && fchmod(fd, replacementMode(target)) == 0 && fsync(fd) == 0;
      tryLock(fd);
      std::string name;
      bool linked = false;
      for (int attempt = 0; written && attempt < 100 && !linked; ++attempt) {
        name = ".zelvo-" + randomName(12) + ".tmp";
        linked = nameUnnamed(fd, dirFd, name);
        if (!linked && errno != EEXIST) break;
      }
      bool ok = false;
      if (linked) {
        ok = renameat(dirFd, name.c_str(), AT_FDCWD, target.c_str()) == 0;
        if (!ok) unlinkat(dirFd, name.c_str(), 0);
      }
      close(fd);
      if (linked || !written) {
        close(dirFd);
        return ok;
      }
      // The system cannot name an unnamed file here: by name below.
    }
    close(dirFd);
    const std::u16string fresh = createFileBeside(path);
    if (fresh.empty()) return false;
    const int out = open(toUtf8(fresh).c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    bool ok = out >= 0 && writeAllTo(out, bytes);
    if (out >= 0) ok = close(out) == 0 && ok;
    if (!ok || !moveOver(fresh, path)) {
      removeFile(fresh);
      return false;
    }
    return true;
  }

  bool createNewFile(std::u16string_view path, std::string_view bytes) override {
    if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return false;
    const std::string name = toUtf8(path);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = writeAllTo(fd, bytes);
    ok = close(fd) == 0 && ok;
    if (!ok) unlink(name.c_str());
    return ok;
  }

  std::u16string createFileBeside(std::u16string_view path) override {
    if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return {};
    const std::string folder = folderOf(toUtf8(path));
    const int dirFd = openFolder(folder);
    if (dirFd < 0) return {};
    removeAbandonedFiles(dirFd);
    std::u16string made;
    for (int attempt = 0; attempt < 100; ++attempt) {
      // Hidden, never a name someone could have made ready for us, this
      // user's alone until it is moved over, and locked while this run
      // lives.
      const std::string base = ".zelvo-" + randomName(12) + ".tmp";
      const int fd = createLocked(dirFd, base);
      if (fd >= 0) {
        const std::string name = folder + base;
        holdLock(name, fd);
        keepForCleanup('F', name);
        made = fromUtf8(name);
        break;
      }
      if (errno != EEXIST) break;
    }
    close(dirFd);
    return made;
  }

  bool moveOver(std::u16string_view fresh, std::u16string_view path) override {
    if (fresh.find(u'\0') != std::u16string_view::npos || path.find(u'\0') != std::u16string_view::npos) return false;
    const std::string from = toUtf8(fresh);
    const std::string to = toUtf8(path);
    const int fd = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // The permissions of the file it replaces (or a new file's); on disk
    // before the rename, or a crash could leave an empty file in place.
    const bool ready = fchmod(fd, replacementMode(to)) == 0 && fsync(fd) == 0;
    close(fd);
    if (!ready || std::rename(from.c_str(), to.c_str()) != 0) return false;
    dropFromCleanup(from);
    releaseLock(from);
    return true;
  }

  FileKind fileKind(std::u16string_view path) override {
    if (path.find(u'\0') != std::u16string_view::npos) return FileKind::MISSING;
    std::error_code ec;
    auto status = std::filesystem::status(std::filesystem::path(toUtf8(path)), ec);
    if (ec) return FileKind::MISSING;
    if (std::filesystem::is_directory(status)) return FileKind::FOLDER;
    if (std::filesystem::exists(status)) return FileKind::PLAIN_FILE;
    return FileKind::MISSING;
  }

  std::unique_ptr<TextDecoder> ansiDecoder() override {
    iconv_t cd = iconv_open("UTF-16LE", ansiCodePageName());
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-16LE", "CP932");
    return std::make_unique<IconvDecoder>(cd);
  }

  std::string encodeAnsi(std::u16string_view text) override {
    std::string out;
    iconv_t cd = iconv_open(ansiCodePageName(), "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return toUtf8(text);
    for (char16_t c : text) {
      char16_t unit[1] = {c};
      char* in = reinterpret_cast<char*>(unit);
      size_t inLeft = sizeof unit;
      char buffer[8];
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out += '?';
      } else {
        out.append(buffer, sizeof buffer - outLeft);
      }
    }
    iconv_close(cd);
    return out;
  }

  LocalTime localTime() override {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }

  std::u16string programPath() override {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return fromUtf8(ec ? std::string("zelvo") : path.string());
  }

  std::u16string fullPath(std::u16string_view path) override {
    std::error_code ec;
    auto full = std::filesystem::absolute(std::filesystem::path(toUtf8(path)), ec);
    return ec ? std::u16string(path) : fromUtf8(full.lexically_normal().string());
  }

  std::u16string tempFolder() override {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    std::string s = ec ? std::string("/tmp") : dir.string();
    if (s.empty() || s.back() != '/') s += '/';
    return fromUtf8(s);
  }

  std::u16string createPrivateFolder() override {
    const std::string temp = toUtf8(tempFolder());
    removeAbandonedFolders(temp);
    // mkdtemp: a random name, made with mkdir (which fails on anything that
    // exists, a link included), mode 0700.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = temp + "zelvo-" + std::to_string(getpid()) + "-XXXXXX";
      if (!mkdtemp(name.data())) return {};
      keepForCleanup('D', name);
      // Its lock file says the run lives, whatever process ids others see.
      const int dirFd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const int lockFd = dirFd >= 0 ? createLocked(dirFd, FOLDER_LOCK_NAME) : -1;
      const int failure = errno;
      if (dirFd >= 0) close(dirFd);
      if (lockFd >= 0) {
        holdLock(name, lockFd);
        return fromUtf8(name + "/");
      }
      // Taken by another run's clean-up in the instant before the lock, or
      // no file can be made in it.
      removeTree(name.c_str());
      dropFromCleanup(name);
      if (failure != EEXIST) break;
    }
    return {};
  }

  void removePrivateFolder(std::u16string_view folder) override {
    if (folder.empty() || folder.find(u'\0') != std::u16string_view::npos) return;
    std::string name = toUtf8(folder);
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    removeTree(name.c_str());
    dropFromCleanup(name);
    releaseLock(name);
  }

  void setProgramTempFolder(std::u16string_view folder) override {
    std::string name = toUtf8(folder);
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    programTemp_ = name;
  }

  bool runProgram(std::u16string_view program, const std::vector<std::u16string>& arguments,
                  std::u16string_view workingFolder, int* exitCode) override {
    // A NUL would cut the program, an argument or the folder short.
    if (program.find(u'\0') != std::u16string_view::npos || workingFolder.find(u'\0') != std::u16string_view::npos)
      return false;
    for (const auto& argument : arguments)
      if (argument.find(u'\0') != std::u16string::npos) return false;
    const std::string path = toUtf8(program);
    std::vector<std::string> texts{path};
    for (const auto& argument : arguments) texts.push_back(toUtf8(argument));
    std::vector<char*> argv = pointersTo(texts);
    std::vector<std::string> environment = childEnvironment(programTemp_);
    std::vector<char*> envp = pointersTo(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string folder = toUtf8(workingFolder);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The program's own messages are not ours to print: our standard output
    // carries what the user asked for (a dump), and errors are reported.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // posix_spawn, not posix_spawnp: the program is a path, never looked up.
    // glibc reports a failed exec here, not as an exit code of the child.
    const int failed = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return false;
    runningChild.store(child);
    int status = 0;
    pid_t r;
    while ((r = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    runningChild.store(0);
    if (r != child) return false;
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  std::unique_ptr<ByteWriter> openWrite(std::u16string_view path) override {
    if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return nullptr;
    // Never through a link: the file is ours, made by createFileBeside.
    int fd = open(toUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    return std::make_unique<FileWriter>(fd);
  }

  std::unique_ptr<ChildProcess> startWithInput(std::u16string_view commandLine) override {
    if (commandLine.find(u'\0') != std::u16string_view::npos) return nullptr;
    const std::vector<std::u16string> items = splitWindowsCommandLine(commandLine);
    if (items.empty() || items[0].empty()) return nullptr;
    std::vector<std::string> texts;
    for (const auto& item : items) texts.push_back(toUtf8(item));
    std::vector<char*> argv = pointersTo(texts);
    std::vector<std::string> environment = childEnvironment(programTemp_);
    std::vector<char*> envp = pointersTo(environment);

    // Close-on-exec, so that no other child started meanwhile holds the
    // pipe open and keeps this one from seeing the end of its input.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, pipeOnly;
    sigemptyset(&none);
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipeOnly);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    // A path, never looked up on the search path.
    const int failed = posix_spawn(&child, texts[0].c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (failed) {
      close(fds[1]);
      return nullptr;
    }
    return std::make_unique<LinuxChild>(child, fds[1]);
  }

  bool copyFile(std::u16string_view from, std::u16string_view to) override {
    if (from.find(u'\0') != std::u16string_view::npos || to.find(u'\0') != std::u16string_view::npos) return false;
    std::unique_ptr<ByteReader> in = openRead(from);
    std::unique_ptr<ByteWriter> out = in ? openWrite(to) : nullptr;
    if (!out) return false;
    char buffer[1 << 16];
    while (size_t n = in->read(buffer, sizeof buffer))
      if (!out->write(buffer, n)) return false;
    return true;
  }

  bool removeFile(std::u16string_view path) override {
    if (path.find(u'\0') != std::u16string_view::npos) return false;
    std::error_code ec;
    const std::string name = toUtf8(path);
    if (std::filesystem::is_directory(std::filesystem::symlink_status(name, ec))) return false;
    dropFromCleanup(name);
    const bool removed = unlink(name.c_str()) == 0;
    releaseLock(name);
    return removed;
  }

  // Linux has no hidden attribute; the temporary folder keeps the files out
  // of sight.
  void hideFile(std::u16string_view) override {}

  uint32_t milliseconds() override {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count());
  }

  uint32_t processId() override { return static_cast<uint32_t>(getpid()); }

 private:
  std::string programTemp_;
  bool fontsListed_ = false;
  std::vector<std::u16string> fontFamilies_;
};

}  // namespace

void adviseLargePages(void* start, size_t bytes) { madvise(start, bytes, MADV_HUGEPAGE); }

Platform& hostPlatform() {
  static LinuxPlatform platform;
  return platform;
}

}  // namespace zelvo
