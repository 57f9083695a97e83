// The run's private folder, new files beside an export's target and the
// other file calls that keep temporary and output files safe, through the
// host platform. The same tests run natively and, as a Windows program,
// under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <aclapi.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "base/text.h"
#include "platform/platform.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

size_t entriesIn(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

fs::path pathOf(const std::u16string& text) {
  std::u16string trimmed = text;
  while (trimmed.size() > 1 && (trimmed.back() == u'/' || trimmed.back() == u'\\')) trimmed.pop_back();
  return fs::path(trimmed);
}

struct TempFiles : ::testing::Test {
  Platform& platform = hostPlatform();
  fs::path folder;

  void SetUp() override {
    folder = fs::temp_directory_path() / ("zelvo_temp_files_" + std::to_string(platform.processId()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  std::u16string in(const char* name) const { return (folder / name).u16string(); }
};

TEST_F(TempFiles, APrivateFolderIsNewUnguessableAndOwnedByThisUserAlone) {
  const std::u16string first = platform.createPrivateFolder();
  const std::u16string second = platform.createPrivateFolder();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.back() == u'/' || first.back() == u'\\');
  EXPECT_EQ(first.rfind(platform.tempFolder(), 0), 0u) << toUtf8(first);
  const std::string name = pathOf(first).filename().string();
  const std::string prefix = "zelvo-" + std::to_string(platform.processId()) + "-";
  EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
  EXPECT_GE(name.size(), prefix.size() + 6) << "a random part";
  EXPECT_TRUE(fs::is_directory(pathOf(first)));
#ifndef _WIN32
  struct stat status {};
  ASSERT_EQ(lstat(pathOf(first).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_EQ(status.st_uid, geteuid());
#else
  // One entry, for this user, not inherited from the temporary folder. Wine
  // keeps no security descriptors of files (its folders get the Unix mode
  // its umask gives), so only Windows itself can show them.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(pathOf(first).wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &acl, nullptr, &descriptor),
              ERROR_SUCCESS);
    ASSERT_NE(acl, nullptr);
    EXPECT_EQ(acl->AceCount, 1);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    LocalFree(descriptor);
  }
#endif
  platform.removePrivateFolder(first);
  platform.removePrivateFolder(second);
  EXPECT_FALSE(fs::exists(pathOf(first)));
  EXPECT_FALSE(fs::exists(pathOf(second)));
}

TEST_F(TempFiles, RemovingTheFolderTakesItsFilesButNeverFollowsALink) {
  const std::u16string run = platform.createPrivateFolder();
  ASSERT_FALSE(run.empty());
  writeAll(folder / "precious.txt", "keep me");
  ASSERT_TRUE(platform.createNewFile(run + u"zelvo_1.ly", "source"));
  fs::create_directories(pathOf(run) / "sub" / "deeper");
  writeAll(pathOf(run) / "sub" / "deeper" / "x.ps", "x");
#ifndef _WIN32
  fs::create_symlink(folder / "precious.txt", pathOf(run) / "link.txt");
  fs::create_directory_symlink(folder, pathOf(run) / "linked-folder");
#endif
  platform.removePrivateFolder(run);
  EXPECT_FALSE(fs::exists(pathOf(run)));
  EXPECT_EQ(readAll(folder / "precious.txt"), "keep me");
  EXPECT_EQ(entriesIn(folder), 1u);
}

TEST_F(TempFiles, FoldersOfRunsThatAreGoneAreRemovedFirst) {
  const fs::path temp = pathOf(platform.tempFolder());
  // A process id no system hands out, and this process's own.
  const fs::path gone = temp / "zelvo-2147483000-abcdef";
  const fs::path living = temp / ("zelvo-" + std::to_string(platform.processId()) + "-living");
  fs::create_directories(gone / "inner");
  writeAll(gone / "inner" / "song.mid", "MThd");
  fs::create_directories(living);
  const std::u16string run = platform.createPrivateFolder();
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(living));
  platform.removePrivateFolder(run);
  fs::remove_all(living);
}

TEST_F(TempFiles, ANewFileNeverTakesANameThatExists) {
  writeAll(folder / "taken.ly", "someone's");
  EXPECT_FALSE(platform.createNewFile(in("taken.ly"), "ours"));
  EXPECT_EQ(readAll(folder / "taken.ly"), "someone's");
#ifndef _WIN32
  // Nor through a link someone left there.
  fs::create_symlink(folder / "target.txt", folder / "trap.ly");
  EXPECT_FALSE(platform.createNewFile(in("trap.ly"), "ours"));
  EXPECT_FALSE(fs::exists(folder / "target.txt"));
#endif
  EXPECT_TRUE(platform.createNewFile(in("fresh.ly"), "ours"));
  EXPECT_EQ(readAll(folder / "fresh.ly"), "ours");
}

TEST_F(TempFiles, AFileBesideTakesTheTargetsPlaceOnlyWhenMovedOver) {
  writeAll(folder / "song.wav", "old");
  const std::u16string fresh = platform.createFileBeside(in("song.wav"));
  ASSERT_FALSE(fresh.empty());
  EXPECT_EQ(pathOf(fresh).parent_path(), folder);
  EXPECT_NE(pathOf(fresh).filename(), "song.wav");
  EXPECT_NE(platform.createFileBeside(in("song.wav")), fresh);
  std::unique_ptr<ByteWriter> writer = platform.openWrite(fresh);
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(writer->write("new", 3));
  writer.reset();
  EXPECT_EQ(readAll(folder / "song.wav"), "old");
  ASSERT_TRUE(platform.moveOver(fresh, in("song.wav")));
  EXPECT_EQ(readAll(folder / "song.wav"), "new");
  EXPECT_FALSE(fs::exists(pathOf(fresh)));
  // The second file beside was never used: removing it leaves the target.
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != "song.wav") {
      EXPECT_TRUE(platform.removeFile(entry.path().u16string()));
    }
  }
  EXPECT_EQ(entriesIn(folder), 1u);
#ifndef _WIN32
  // Moved into place, the output replaces a link instead of writing through it.
  writeAll(folder / "elsewhere.txt", "not to be written");
  fs::remove(folder / "song.wav");
  fs::create_symlink(folder / "elsewhere.txt", folder / "song.wav");
  EXPECT_TRUE(platform.replaceFile(in("song.wav"), "newer"));
  EXPECT_EQ(readAll(folder / "elsewhere.txt"), "not to be written");
  EXPECT_EQ(readAll(folder / "song.wav"), "newer");
#endif
}

TEST_F(TempFiles, ReadOnlyFilesAreToldApart) {
  writeAll(folder / "song.mid", "old");
  EXPECT_FALSE(platform.readOnly(in("song.mid")));
  fs::permissions(folder / "song.mid", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_TRUE(platform.readOnly(in("song.mid")));
  EXPECT_FALSE(platform.readOnly(in("missing.mid")));
  fs::permissions(folder / "song.mid", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(TempFiles, DevicesAndPipesAreNotOpenedAsFiles) {
#ifdef _WIN32
  EXPECT_EQ(platform.openRead(u"NUL"), nullptr);
  EXPECT_EQ(platform.openRead(u"CONIN$"), nullptr);
  EXPECT_FALSE(platform.appendBytes(u"NUL", "x"));
#else
  EXPECT_EQ(platform.openRead(u"/dev/zero"), nullptr);
  EXPECT_EQ(platform.openRead(u"/dev/null"), nullptr);
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
  // Without the refusal the open would wait for a writer for ever.
  EXPECT_EQ(platform.openRead(in("pipe")), nullptr);
  EXPECT_FALSE(platform.appendBytes(in("pipe"), "x"));
  EXPECT_FALSE(platform.appendRecord(in("pipe"), "", "x"));
#endif
  writeAll(folder / "plain.txt", "text");
  EXPECT_NE(platform.openRead(in("plain.txt")), nullptr);
}

TEST_F(TempFiles, RecordsAppendedTogetherStayWholeWithOneHead) {
  const std::u16string path = in("zelvo.rep");
  constexpr int THREADS = 8, EACH = 50;
  // Records longer than a pipe's or a page's worth, each of one letter.
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      const std::string record = std::string(9000, static_cast<char>('a' + t)) + "\n";
      for (int i = 0; i < EACH; ++i) ASSERT_TRUE(platform.appendRecord(path, "HEAD\n", record));
    });
  for (auto& thread : threads) thread.join();
  const std::string all = readAll(folder / "zelvo.rep");
  ASSERT_EQ(all.rfind("HEAD\n", 0), 0u);
  EXPECT_EQ(all.find("HEAD", 1), std::string::npos);
  size_t at = 5, records = 0;
  while (at < all.size()) {
    const size_t end = all.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(end - at, 9000u);
    EXPECT_EQ(all.find_first_not_of(all[at], at), end) << "a record torn at " << at;
    at = end + 1;
    ++records;
  }
  EXPECT_EQ(records, static_cast<size_t>(THREADS * EACH));
}

TEST_F(TempFiles, ProgramsGetTheRunsFolderAsTheirTemporaryFolder) {
#ifdef _WIN32
  const std::u16string shell = u"C:\\windows\\system32\\cmd.exe";
  const std::vector<std::u16string> print = {u"/c", u"echo %TEMP%>temp.txt& echo %TMP%>>temp.txt"};
#else
  const std::u16string shell = u"/bin/sh";
  const std::vector<std::u16string> print = {u"-c", u"printf '%s\\n%s\\n%s\\n' \"$TMPDIR\" \"$TEMP\" \"$TMP\" > temp.txt"};
#endif
  if (platform.fileKind(shell) != FileKind::PLAIN_FILE) GTEST_SKIP() << "no shell here";
  RunFolder run(platform);
  const std::u16string folderPath = run.path();
  ASSERT_FALSE(folderPath.empty());
  int code = -1;
  ASSERT_TRUE(platform.runProgram(shell, print, folder.u16string(), &code));
  std::string seen = readAll(folder / "temp.txt");
  std::string expected = pathOf(folderPath).string();
#ifdef _WIN32
  std::erase(seen, '\r');
  std::erase(seen, ' ');
  expected = expected + "\n" + expected + "\n";
#else
  expected = expected + "\n" + expected + "\n" + expected + "\n";
#endif
  EXPECT_EQ(seen, expected);
  const fs::path made = pathOf(folderPath);
  run.remove();
  EXPECT_FALSE(fs::exists(made));
  // Afterwards programs inherit the temporary folder again.
  ASSERT_TRUE(platform.runProgram(shell, print, folder.u16string(), &code));
  EXPECT_EQ(readAll(folder / "temp.txt").find(made.filename().string()), std::string::npos);
}

#ifndef _WIN32
// A run ended by a signal (Ctrl+C, kill) removes its private folder and the
// unfinished file beside an export's target before it goes.
TEST_F(TempFiles, AnInterruptedRunLeavesNothingBehind) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    Platform& p = hostPlatform();
    const std::u16string run = p.createPrivateFolder();
    p.createNewFile(run + u"zelvo_1.mid", "MThd");
    const std::u16string beside = p.createFileBeside(in("song.wav"));
    const std::string paths = toUtf8(run) + "\n" + toUtf8(beside) + "\n";
    if (write(report[1], paths.data(), paths.size()) < 0) _exit(3);
    close(report[1]);
    kill(getpid(), SIGTERM);
    pause();
    _exit(2);
  }
  close(report[1]);
  std::string paths;
  char buffer[512];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) paths.append(buffer, static_cast<size_t>(n));
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "ended as the signal says";
  const size_t cut = paths.find('\n');
  ASSERT_NE(cut, std::string::npos);
  const fs::path run = pathOf(fromUtf8(paths.substr(0, cut)));
  const fs::path beside = paths.substr(cut + 1, paths.size() - cut - 2);
  EXPECT_FALSE(run.empty());
  EXPECT_FALSE(fs::exists(run)) << run;
  EXPECT_FALSE(beside.empty());
  EXPECT_FALSE(fs::exists(beside)) << beside;
}
#endif

}  // namespace
}  // namespace zelvo
