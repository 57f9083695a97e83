// The installed-font lookup of the real platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/text.h"
#include "platform/platform.h"

namespace zelvo {
namespace {

// Each name must be refused: one no font carries, the empty name, a name with a NUL inside (which,
// cut at the NUL, would read as "Arial"), and a lone asterisk, which must not act as a pattern.
TEST(FontLookup, UnknownAndImpossibleNamesAreNotInstalled) {
  Platform& platform = hostPlatform();
  EXPECT_FALSE(platform.fontFamilyInstalled(u"Zelvo No Such Family 7Q"));
  EXPECT_FALSE(platform.fontFamilyInstalled(u""));
  EXPECT_FALSE(platform.fontFamilyInstalled(std::u16string(u"Arial\0x", 7)));
  EXPECT_FALSE(platform.fontFamilyInstalled(u"*"));
}

TEST(FontLookup, EveryListedFamilyIsInstalledAndListedOnce) {
  Platform& platform = hostPlatform();
  const std::vector<FontFamilyEntry> families = platform.fontFamilies();
  // Skipped rather than failed where the system lists no families, so the check needs installed
  // fonts.
  if (families.empty()) GTEST_SKIP() << "no fonts here";
  std::vector<std::string> names;
  for (const FontFamilyEntry& family : families) {
    EXPECT_TRUE(platform.fontFamilyInstalled(family.name)) << toUtf8(family.name);
    names.push_back(toUtf8(family.name));
  }
  // Sorting puts equal names side by side, so adjacent_find finds any family listed twice; this
  // comparison is exact, unlike the case-folding lookup.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

#ifndef _WIN32
// A family fontconfig lists, read independently of the code under test.
std::string firstListedFamily() {
  FILE* pipe = popen("fc-list --format '%{family[0]}\\n' 2>/dev/null", "r");
  if (!pipe) return {};
  char buffer[512];
  std::string first;
  if (fgets(buffer, sizeof buffer, pipe)) first = buffer;
  // Reads the rest of the output so fc-list does not block writing to a pipe no one reads while
  // pclose waits for it.
  while (fgets(buffer, sizeof buffer, pipe)) {
  }
  pclose(pipe);
  while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
  return first;
}

TEST(FontLookup, ListedFamilyIsInstalledInAnyLetterCase) {
  const std::string family = firstListedFamily();
  if (family.empty()) GTEST_SKIP() << "fontconfig lists no fonts here";
  Platform& platform = hostPlatform();
  EXPECT_TRUE(platform.fontFamilyInstalled(fromUtf8(family))) << family;
  std::string other = family;
  // Swaps the case of ASCII letters only: "Noto Sans" becomes "nOTO sANS"; other bytes, UTF-8 ones
  // included, stay as they are.
  for (char& c : other) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  EXPECT_TRUE(platform.fontFamilyInstalled(fromUtf8(other))) << other;
  // A name one letter longer or shorter must not match, so whole names are compared, not prefixes.
  EXPECT_FALSE(platform.fontFamilyInstalled(fromUtf8(family + "x")));
  EXPECT_FALSE(platform.fontFamilyInstalled(fromUtf8(family.substr(0, family.size() - 1))));
}
#endif

}  // namespace
}  // namespace zelvo
