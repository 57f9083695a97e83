// Starting programs and handling files through the host platform. The
// programs are the host's own tools; in the Windows build under Wine they are
// reached by their Z: paths, which also checks that the wait covers a Linux
// program there.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.h"
#include "platform/platform.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

std::u16string tool(const char* name) {
#ifdef _WIN32
  return u"Z:\\usr\\bin\\" + fromUtf8(name);
#else
  return u"/usr/bin/" + fromUtf8(name);
#endif
}

struct RunProgramTest : ::testing::Test {
  Platform& platform = hostPlatform();
  fs::path folder;

  void SetUp() override {
    if (platform.fileKind(tool("touch")) != FileKind::PLAIN_FILE) GTEST_SKIP() << "no host tools here";
    folder = fs::temp_directory_path() /
             ("zelvo_run_" + std::to_string(platform.processId()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
  std::u16string where() const { return folder.u16string(); }
};

TEST_F(RunProgramTest, ArgumentsArriveExactlyAndTheFolderIsUsed) {
  // Characters a shell would act on stay part of the one argument (no
  // double quote: Windows file names cannot hold one).
  const std::u16string name = u"a b;$(echo x)&'q' `y` %PATH% 楽譜.txt";
  ASSERT_TRUE(platform.runProgram(tool("touch"), {u"--", name}, where(), nullptr));
  EXPECT_TRUE(fs::exists(folder / fs::path(name))) << toUtf8(name);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(RunProgramTest, WaitsForTheProgramToEnd) {
  const uint32_t start = platform.milliseconds();
  ASSERT_TRUE(platform.runProgram(tool("sleep"), {u"0.6"}, where(), nullptr));
  EXPECT_GE(platform.milliseconds() - start, 550u);
}

#ifndef _WIN32
// Under Wine the exit code of a Linux program does not come back.
TEST_F(RunProgramTest, GivesTheExitCode) {
  int code = -1;
  ASSERT_TRUE(platform.runProgram(tool("false"), {}, where(), &code));
  EXPECT_EQ(code, 1);
  ASSERT_TRUE(platform.runProgram(tool("true"), {}, where(), &code));
  EXPECT_EQ(code, 0);
}
#endif

TEST_F(RunProgramTest, AMissingProgramDoesNotStart) {
  EXPECT_FALSE(platform.runProgram(where() + u"/no-such-program", {}, where(), nullptr));
  EXPECT_FALSE(platform.runProgram(tool("true") + u'\0' + u"x", {}, where(), nullptr));
}

TEST_F(RunProgramTest, CopyReplacesAndRemoveDeletes) {
  const std::u16string from = (folder / "from.pdf").u16string();
  const std::u16string to = (folder / "出力 to.pdf").u16string();
  ASSERT_TRUE(platform.writeFile(from, "%PDF new"));
  ASSERT_TRUE(platform.writeFile(to, "old and longer"));
  EXPECT_TRUE(platform.copyFile(from, to));
  std::string copied(64, '\0');
  auto reader = platform.openRead(to);
  ASSERT_NE(reader, nullptr);
  copied.resize(reader->read(copied.data(), copied.size()));
  EXPECT_EQ(copied, "%PDF new");
  platform.hideFile(from);
  EXPECT_TRUE(platform.removeFile(from));
  EXPECT_EQ(platform.fileKind(from), FileKind::MISSING);
  EXPECT_FALSE(platform.removeFile(from));
  EXPECT_FALSE(platform.copyFile(from, to));
  EXPECT_FALSE(platform.removeFile(where()));  // a folder is no file
}

}  // namespace
}  // namespace zelvo
