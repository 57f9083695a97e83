// Linux side of the platform layer. Paths are UTF-8 on disk; there is no
// system ANSI code page, so the one of the Japanese scores this program reads
// (Windows-31J) stands in for it, through iconv.
#include <fcntl.h>
#include <iconv.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "model/text.h"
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
  LinuxChild(pid_t pid, int input) : pid_(pid), input_(input) {}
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
    FILE* f = std::fopen(toUtf8(path).c_str(), "rb");
    if (!f) return nullptr;
    return std::make_unique<FileReader>(f);
  }

  bool appendBytes(std::u16string_view path, std::string_view bytes) override {
    if (path.find(u'\0') != std::u16string_view::npos) return false;
    FILE* f = std::fopen(toUtf8(path).c_str(), "ab");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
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
    if (path.find(u'\0') != std::u16string_view::npos) return false;
    const std::string target = toUtf8(path);
    const std::string fresh = target + ".new";
    FILE* f = std::fopen(fresh.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // On disk before the rename, or a crash could leave an empty file in place.
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(fresh.c_str(), target.c_str()) != 0) {
      std::remove(fresh.c_str());
      return false;
    }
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
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string folder = toUtf8(workingFolder);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    // posix_spawn, not posix_spawnp: the program is a path, never looked up.
    // glibc reports a failed exec here, not as an exit code of the child.
    const int failed = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return false;
    }
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  std::unique_ptr<ByteWriter> openWrite(std::u16string_view path) override {
    if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return nullptr;
    int fd = open(toUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    return std::make_unique<FileWriter>(fd);
  }

  std::unique_ptr<ChildProcess> startWithInput(std::u16string_view commandLine) override {
    if (commandLine.find(u'\0') != std::u16string_view::npos) return nullptr;
    const std::vector<std::u16string> items = splitWindowsCommandLine(commandLine);
    if (items.empty() || items[0].empty()) return nullptr;
    std::vector<std::string> texts;
    for (const auto& item : items) texts.push_back(toUtf8(item));
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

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
    const int failed = posix_spawn(&child, texts[0].c_str(), &actions, &attributes, argv.data(), environ);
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
    std::error_code ec;
    return std::filesystem::copy_file(std::filesystem::path(toUtf8(from)), std::filesystem::path(toUtf8(to)),
                                      std::filesystem::copy_options::overwrite_existing, ec) &&
           !ec;
  }

  bool removeFile(std::u16string_view path) override {
    if (path.find(u'\0') != std::u16string_view::npos) return false;
    std::error_code ec;
    const std::filesystem::path name(toUtf8(path));
    if (std::filesystem::is_directory(name, ec)) return false;
    return std::filesystem::remove(name, ec) && !ec;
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
  bool fontsListed_ = false;
  std::vector<std::u16string> fontFamilies_;
};

}  // namespace

Platform& hostPlatform() {
  static LinuxPlatform platform;
  return platform;
}

}  // namespace zelvo
