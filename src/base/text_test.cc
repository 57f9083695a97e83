/*
 * Unit tests for the UTF-16 text helpers: a UTF-8 round trip, replacement of invalid bytes, blank
 * trimming and collapsing, menu ampersand escaping, width cutting and code-point counting.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(Utf8, RoundTrip) {
  // Mixes one-, two-, three- and four-byte UTF-8 characters, so every branch of both converters
  // runs.
  std::u16string text = u"c ドレミ 𝄞 é";
  EXPECT_EQ(fromUtf8(toUtf8(text)), text);
  EXPECT_EQ(toUtf8(u"ド"), "\xE3\x83\x89");
}

// C0 is never a lead byte and AF alone is a stray continuation, giving two replacements. ED A0 80
// decodes to a surrogate, is refused, and then each of its three bytes fails alone.
TEST(Utf8, InvalidBytesBecomeReplacements) {
  struct {
    std::string in;
    std::u16string out;
  } cases[] = {{"a\xFF" "b", u"a\uFFFDb"},
               {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong
               {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // surrogate
               {"\xE3\x83", u"\uFFFD\uFFFD"}};
  for (const auto& c : cases) EXPECT_EQ(fromUtf8(c.in), c.out);
  EXPECT_EQ(toUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD") << "a lone surrogate";
}

TEST(TextHelpers, Blanks) {
  EXPECT_EQ(removeBlanks(u" a\tb　c "), u"abc");
  EXPECT_EQ(trimText(u"\r\n　 a b \t\n"), u"a b");
  EXPECT_EQ(trimText(u" \t"), u"");
  EXPECT_EQ(collapseBlanks(u"a  　b c"), u"a b c");
}

TEST(TextHelpers, MenuItemTextKeepsAmpersandsAsCharacters) {
  const struct {
    const char16_t* name;
    const char16_t* item;
  } cases[] = {{u"Piano", u"Piano"}, {u"R&B", u"R&&B"}, {u"&&", u"&&&&"}, {u"a&", u"a&&"}, {u"", u""}};
  for (const auto& c : cases) {
    EXPECT_EQ(menuItemText(c.name), c.item);
    EXPECT_EQ(nameFromMenuItem(c.item), c.name);
  }
}

// "あ" counts 2, so width 5 holds two of them. Half-width "ｱ" counts 1. "é" lies in U+00C0..U+017F
// and counts 1.
TEST(TextHelpers, CutToWidth) {
  struct {
    std::u16string in;
    int width;
    std::u16string out;
  } cases[] = {{u"abcdef", 4, u"abcd"},
               {u"あいう", 5, u"あい"},
               {u"ｱｲｳ", 2, u"ｱｲ"},
               {u"a𝄞b", 2, u"a"},  // a pair is never split
               {u"a𝄞b", 3, u"a𝄞"},
               {u"éx", 1, u"é"}};
  for (const auto& c : cases) EXPECT_EQ(cutToWidth(c.in, c.width), c.out);
}

TEST(TextHelpers, CharsForCodePoints) {
  // Five units: "a", the two halves of the pair, "b" and "c".
  std::u16string text = u"a𝄞bc";
  EXPECT_EQ(charsForCodePoints(text, 2), 3u);
  EXPECT_EQ(charsForCodePoints(text, 10), 5u);
  EXPECT_EQ(charsForCodePoints(text, -3), 4u);
  EXPECT_EQ(charsForCodePoints(text, 0), 0u);
}

}  // namespace
}  // namespace zelvo
