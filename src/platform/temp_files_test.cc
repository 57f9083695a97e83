// The run's private folder, new files beside an export's target and the
// other file calls that keep temporary and output files safe, through the
// host platform. The same tests run natively and, as a Windows program,
// under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Folders left in the temporary folder, judged by whether a live run holds
// their lock, never by the process id in their name: another PID namespace
// sharing the folder sees other ids.
struct LeftFolderCase {
  const char* name;
  bool lockFile;   // the folder has its lock file, held by no one
  bool old;        // last changed two hours ago
  bool removed;
};
void PrintTo(const LeftFolderCase& c, std::ostream* os) { *os << c.name; }

class LeftFolders : public TempFiles, public ::testing::WithParamInterface<LeftFolderCase> {};

TEST_P(LeftFolders, OnlyThoseNoLiveRunHoldsAreRemoved) {
  const LeftFolderCase& c = GetParam();
  const fs::path temp = pathOf(platform.tempFolder());
  // Named after this very process, which is alive.
  const fs::path left = temp / ("zelvo-" + std::to_string(platform.processId()) + "-left" + c.name);
  fs::remove_all(left);
  fs::create_directories(left / "inner");
  writeAll(left / "inner" / "song.mid", "MThd");
  if (c.lockFile) writeAll(left / "lock", "");
  if (c.old) fs::last_write_time(left, fs::file_time_type::clock::now() - std::chrono::hours(2));
  const std::u16string run = platform.createPrivateFolder();
  ASSERT_FALSE(run.empty());
  EXPECT_EQ(fs::exists(left), !c.removed);
  platform.removePrivateFolder(run);
  fs::remove_all(left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftFolders,
    ::testing::Values(LeftFolderCase{"LockNobodyHolds", true, false, true},
                      LeftFolderCase{"OldLockNobodyHolds", true, true, true},
                      // Being made this instant: the lock comes next.
                      LeftFolderCase{"NewWithoutLock", false, false, false},
                      LeftFolderCase{"OldWithoutLock", false, true, true}),
    [](const ::testing::TestParamInfo<LeftFolderCase>& info) { return std::string(info.param.name); });

TEST_F(TempFiles, AFolderItsRunHoldsSurvivesOtherRunsCleanUp) {
  const std::u16string first = platform.createPrivateFolder();
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(platform.createNewFile(first + u"zelvo_1.ly", "source"));
  // The second run's clean-up sees the first one's folder; it is in use.
  const std::u16string second = platform.createPrivateFolder();
  ASSERT_FALSE(second.empty());
  EXPECT_TRUE(fs::exists(pathOf(first) / "zelvo_1.ly"));
  platform.removePrivateFolder(second);
  platform.removePrivateFolder(first);
  EXPECT_FALSE(fs::exists(pathOf(first)));
}

// Files beside a target that a run killed outright left unfinished go with
// the next export to the same folder; those of a live run stay.
TEST_F(TempFiles, LeftFilesBesideTargetsGoOnlyWhenNoRunHoldsThem) {
  const std::u16string held = platform.createFileBeside(in("song.wav"));
  ASSERT_FALSE(held.empty());
  // A left file of the same pattern that nothing holds.
#ifdef _WIN32
  const fs::path left = folder / "~zelvo-leftbehind1.tmp";
#else
  const fs::path left = folder / ".zelvo-leftbehind1.tmp";
#endif
  writeAll(left, "half a wave");
  writeAll(folder / "zelvo-other.tmp", "not ours");
  ASSERT_TRUE(platform.replaceFile(in("song.mid"), "MThd"));
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(pathOf(held)));
  EXPECT_EQ(readAll(folder / "zelvo-other.tmp"), "not ours");
  // Still usable: written and moved over as usual.
  {
    std::unique_ptr<ByteWriter> writer = platform.openWrite(held);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->write("RIFF", 4));
  }
  ASSERT_TRUE(platform.moveOver(held, in("song.wav")));
  EXPECT_EQ(readAll(folder / "song.wav"), "RIFF");
  EXPECT_EQ(entriesIn(folder), 3u);
}

// Many runs replacing one target at once all succeed (a replace that finds
// the target busy tries again), and the target is one whole output.
TEST_F(TempFiles, ConcurrentReplacesOfOneTargetAllSucceed) {
  constexpr int THREADS = 30;
  writeAll(folder / "song.mid", "old");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      const std::string bytes(4096 + t, static_cast<char>('A' + t % 26));
      if (t % 2 == 0) {
        if (!platform.replaceFile(in("song.mid"), bytes)) ++failures;
      } else {
        OutputFile output(platform, in("song.mid"));
        std::unique_ptr<ByteWriter> writer = output.create() ? platform.openWrite(output.path()) : nullptr;
        const bool written = writer && writer->write(bytes.data(), bytes.size());
        writer.reset();
        if (!written || !output.commit()) ++failures;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string result = readAll(folder / "song.mid");
  ASSERT_GE(result.size(), 4096u);
  EXPECT_EQ(result, std::string(result.size(), result[0]));
  EXPECT_EQ(entriesIn(folder), 1u) << "nothing left beside";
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
// A replaced output keeps the permissions of the file it replaces; a new one
// gets what the umask gives. Until it is moved over, the new file is this
// user's alone.
struct ModeCase {
  const char* name;
  mode_t mask;
  int oldMode;  // -1: no old file
  mode_t expected;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class KeptModes : public TempFiles, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(KeptModes, ReplacedOutputsKeepTheOldFilesPermissions) {
  const ModeCase& c = GetParam();
  const mode_t savedMask = umask(c.mask);
  const auto modeOf = [](const fs::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
  };
  const auto prepare = [&](const char* name) {
    if (c.oldMode < 0) return;
    writeAll(folder / name, "old");
    ASSERT_EQ(chmod((folder / name).c_str(), static_cast<mode_t>(c.oldMode)), 0);
  };
  // Whole outputs (MIDI, LilyPond source, settings).
  prepare("whole.mid");
  EXPECT_TRUE(platform.replaceFile(in("whole.mid"), "new"));
  EXPECT_EQ(readAll(folder / "whole.mid"), "new");
  EXPECT_EQ(modeOf(folder / "whole.mid"), static_cast<int>(c.expected)) << "whole";
  // Outputs written through a file beside them (WAVE, MP3, PDF).
  prepare("beside.wav");
  {
    OutputFile output(platform, in("beside.wav"));
    ASSERT_TRUE(output.create());
    EXPECT_EQ(modeOf(pathOf(output.path())), 0600) << "private while unfinished";
    std::unique_ptr<ByteWriter> writer = platform.openWrite(output.path());
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->write("new", 3));
    writer.reset();
    ASSERT_TRUE(output.commit());
  }
  EXPECT_EQ(readAll(folder / "beside.wav"), "new");
  EXPECT_EQ(modeOf(folder / "beside.wav"), static_cast<int>(c.expected)) << "beside";
  umask(savedMask);
  EXPECT_EQ(entriesIn(folder), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptModes,
                         ::testing::Values(ModeCase{"OwnerOnly", 022, 0600, 0600},
                                           ModeCase{"GroupReadable", 022, 0640, 0640},
                                           ModeCase{"WiderThanTheMask", 077, 0666, 0666},
                                           ModeCase{"Executable", 022, 0755, 0755},
                                           ModeCase{"NewFileUsualMask", 022, -1, 0644},
                                           ModeCase{"NewFileStrictMask", 077, -1, 0600}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// Runs a child that makes what `make` makes with the production code, sends
// back the path it made, then waits until `hold` is closed (when `killed` is
// false) or kills itself outright. Returns the path; `*child` the process.
std::string inChild(const std::function<std::string()>& make, bool killed, int* hold, pid_t* child) {
  int report[2], wait[2];
  if (pipe(report) != 0 || pipe(wait) != 0) return {};
  *child = fork();
  if (*child == 0) {
    close(report[0]);
    close(wait[1]);
    const std::string path = make() + "\n";
    if (write(report[1], path.data(), path.size()) < 0) _exit(3);
    close(report[1]);
    if (killed) kill(getpid(), SIGKILL);
    char byte;
    while (read(wait[0], &byte, 1) > 0) {
    }
    _exit(0);  // no clean-up of any kind, as a crash
  }
  close(report[1]);
  close(wait[0]);
  *hold = wait[1];
  std::string path;
  char buffer[512];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) path.append(buffer, static_cast<size_t>(n));
  close(report[0]);
  if (!path.empty()) path.pop_back();
  return path;
}

TEST_F(TempFiles, AnUnfinishedOutputOfAKilledRunGoesWithTheNextExport) {
  const std::u16string target = in("song.wav");
  auto half = [&] {
    Platform& p = hostPlatform();
    const std::u16string beside = p.createFileBeside(target);
    std::unique_ptr<ByteWriter> writer = p.openWrite(beside);
    if (writer) writer->write("RIFF half a wave", 16);
    return toUtf8(beside);
  };
  // The next export of either kind, to another target in the same folder.
  const std::vector<std::function<void()>> nextExports = {
      [&] { ASSERT_TRUE(platform.replaceFile(in("song.mid"), "MThd")); },
      [&] {
        OutputFile output(platform, in("song.pdf"));
        ASSERT_TRUE(output.create());
        ASSERT_TRUE(platform.copyFile(in("song.mid"), output.path()));
        ASSERT_TRUE(output.commit());
      }};
  for (size_t i = 0; i < nextExports.size(); ++i) {
    int hold = -1;
    pid_t child = 0;
    const fs::path left = inChild(half, true, &hold, &child);
    close(hold);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_TRUE(fs::exists(left)) << "what SIGKILL leaves";
    nextExports[i]();
    EXPECT_FALSE(fs::exists(left)) << i;
  }
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_NE(entry.path().filename().string().rfind(".zelvo-", 0), 0u) << entry.path();
}

TEST_F(TempFiles, AnotherProcesssFolderGoesOnlyOnceItHasEnded) {
  int hold = -1;
  pid_t child = 0;
  const fs::path theirs = pathOf(fromUtf8(inChild([] { return toUtf8(hostPlatform().createPrivateFolder()); }, false,
                                                  &hold, &child)));
  ASSERT_FALSE(theirs.empty());
  const std::u16string ours = platform.createPrivateFolder();
  EXPECT_TRUE(fs::exists(theirs)) << "its run lives";
  platform.removePrivateFolder(ours);
  close(hold);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(fs::exists(theirs)) << "left by a run that ended without cleaning up";
  const std::u16string next = platform.createPrivateFolder();
  EXPECT_FALSE(fs::exists(theirs));
  platform.removePrivateFolder(next);
}

#endif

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
