#include "shell/terminal_keys.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using K = PlayerKey;

TEST(PlayerKeys, FromTerminalBytes) {
  const struct {
    std::string_view bytes;
    std::vector<PlayerKey> keys;
  } cases[] = {
      {" ", {K::SPACE}},
      {"q", {K::QUIT}},
      {"Q", {K::QUIT}},
      {"\x1b[C", {K::RIGHT}},
      {"\x1b[D", {K::LEFT}},
      {"\x1bOC", {K::RIGHT}},  // application cursor mode
      {"\x1b[1;2C", {K::FAR_RIGHT}},
      {"\x1b[1;2D", {K::FAR_LEFT}},
      {"\x1b[1;5C", {K::MARK_RIGHT}},
      {"\x1b[1;5D", {K::MARK_LEFT}},
      {"\x1b[A\x1b[B", {}},  // up and down mean nothing here
      {"\x1b[C \x1b[1;5D q", {K::RIGHT, K::SPACE, K::MARK_LEFT, K::SPACE, K::QUIT}},
      {"x\x1b", {}},           // a sequence cut off by the read
      {"\x1b[1;", {}},
      {"\x1b[1;2", {}},
      {"\x1b[1;3C", {K::RIGHT}},  // Alt: a plain step
  };
  for (const auto& c : cases) EXPECT_EQ(parsePlayerKeys(c.bytes), c.keys) << ::testing::PrintToString(std::string(c.bytes));
}

}  // namespace
}  // namespace zelvo
