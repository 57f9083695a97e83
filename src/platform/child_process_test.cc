// A program fed through a pipe to its standard input (the MP3 encoder's
// way in). Native only: under Wine the pipe does not reach a Linux program,
// and the Windows side is checked by the audio library tests with a Windows
// program of our own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/text.h"
#include "platform/platform.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

TEST(ChildProcess, CopiesWhatIsWrittenAndReportsTheExitCode) {
  const fs::path file = fs::temp_directory_path() / ("zelvo_child_" + std::to_string(hostPlatform().processId()));
  std::unique_ptr<ChildProcess> child = hostPlatform().startWithInput(
      u"\"/bin/sh\" -c \"cat > '" + fromUtf8(file.string()) + u"'; exit 5\"");
  ASSERT_TRUE(child);
  std::string sent;
  for (int i = 0; i < 1000; ++i) sent += "block " + std::to_string(i) + "\n";
  EXPECT_TRUE(child->write(sent.data(), sent.size()));
  EXPECT_EQ(child->finish(), 5);
  EXPECT_EQ(child->finish(), 5);
  EXPECT_FALSE(child->running());
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), sent);
  fs::remove(file);
}

TEST(ChildProcess, WritingToAProgramThatEndedFailsWithoutASignal) {
  std::unique_ptr<ChildProcess> child = hostPlatform().startWithInput(u"\"/bin/sh\" -c \"exit 3\"");
  ASSERT_TRUE(child);
  while (child->running()) {
  }
  // The pipe's reader is gone: the write fails instead of killing us.
  std::string block(1 << 16, 'x');
  EXPECT_FALSE(child->write(block.data(), block.size()));
  EXPECT_FALSE(child->write(block.data(), block.size()));
  EXPECT_EQ(child->finish(), 3);
}

TEST(ChildProcess, StartsOnlyWhatTheFirstItemNames) {
  // Never looked up on the search path, never given to a shell.
  EXPECT_FALSE(hostPlatform().startWithInput(u"sh -c \"exit 0\""));
  EXPECT_FALSE(hostPlatform().startWithInput(u"\"/no/such/program\" -"));
  EXPECT_FALSE(hostPlatform().startWithInput(u""));
  EXPECT_FALSE(hostPlatform().startWithInput(std::u16string(u"\"/bin/sh\"\0x", 10)));
}

}  // namespace
}  // namespace zelvo
