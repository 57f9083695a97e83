/*
 * Checks three things: hexadecimal parsing with checksums through a table of named cases,
 * backquote unescaping, and the text length limit. Each check compares the first line of any
 * reported message box with the expected text.
 */
#include "compiler/sysex_data.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/capture_ui.h"
#include "support/memory_platform.h"

namespace zelvo {
namespace {

// Each test gets a fresh reporter whose message boxes land in ui. firstLineOfError gives the first
// line of the newest box, or an empty string when none was shown.
struct Fixture {
  testing::MemoryPlatform platform;
  testing::CaptureUi ui;
  Reporter reporter{platform, ui};
  Song song;
  std::string firstLineOfError() const {
    if (ui.boxes.empty()) return "";
    std::string text = toUtf8(ui.boxes.back().text);
    return text.substr(0, text.find('\n'));
  }
};

struct HexCase {
  const char* name;
  std::u16string text;
  std::vector<uint8_t> bytes;
  const char* message;  // "" when accepted
};

void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

class HexDataTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexDataTest, Parses) {
  const HexCase& c = GetParam();
  Fixture f;
  std::vector<uint8_t> bytes;
  int n = parseHexData(f.song, f.reporter, c.text, bytes);
  // A non-empty expected message means the case must fail with -2 and that message, and the output
  // bytes are then not compared.
  if (*c.message) {
    EXPECT_EQ(n, -2);
    EXPECT_EQ(f.firstLineOfError(), c.message);
  } else {
    EXPECT_EQ(n, static_cast<int>(c.bytes.size())) << f.firstLineOfError();
    EXPECT_EQ(bytes, c.bytes);
  }
}

// In ItemBeforeParenIsOutside, 10 is flushed by the ( before the region opens, so only 20 counts
// and 128 - 32 gives 0x60. In TwoRegions, (01) gives 0x7F, and (02,03) with sum 5 gives 0x7B.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexDataTest,
    ::testing::Values(
        HexCase{"RolandChecksum", u"41,10,42,12,(40,00,7F,00)", {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41}, ""},
        HexCase{"EmptyRegion", u"41,()", {0x41, 0x00}, ""},
        HexCase{"SingleDigits", u"4,5", {0x04, 0x05}, ""},
        HexCase{"EmptyItems", u"1,,2,", {0x01, 0x02}, ""},
        HexCase{"EitherCase", u"7f,0A", {0x7F, 0x0A}, ""},
        HexCase{"ItemBeforeParenIsOutside", u"10(20)", {0x10, 0x20, 0x60}, ""},
        HexCase{"TwoRegions", u"(01),(02,03)", {0x01, 0x7F, 0x02, 0x03, 0x7B}, ""},
        HexCase{"SumWrapsPastOneTwentyEight", u"(7F,7F)", {0x7F, 0x7F, 0x02}, ""},
        HexCase{"Empty", u"", {}, ""},
        HexCase{"ThreeDigits", u"123", {}, "FFを越える数値が指定されています"},
        HexCase{"AboveSevenF", u"80", {}, "7Fを越えるパラメータがあります"},
        HexCase{"NotHex", u"G1", {}, "16進文字以外が指定されています"},
        HexCase{"UnclosedRegion", u"(40,00", {}, "チェックサムの閉じ括弧がありません"},
        HexCase{"CloseWithoutOpen", u"40)", {}, "チェックサムの開き括弧がありません"},
        HexCase{"NestedOpen", u"((40))", {}, "チェックサムの開き括弧が連続しています"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnescapeText, Backquotes) {
  struct {
    std::u16string in, out;
  } cases[] = {{u"a`@b", u"a`b"}, {u"``x``", u"\"x\""}, {u"say `hi`", u"say \"hi\""}, {u"```", u"\"\""},
               {u"`", u"\""}, {u"ド`@", u"ド`"}, {u"plain", u"plain"}};
  for (auto c : cases) {
    std::u16string text = c.in;
    EXPECT_EQ(unescapeText(text), c.out.size());
    EXPECT_EQ(text, c.out) << toUtf8(c.in);
  }
}

// 126 letters plus two backquotes unescape to 127 characters, exactly the limit. The 200 kana
// count as 200 characters, which the message reports.
TEST(CheckTextLength, LimitIs127AfterUnescaping) {
  Fixture f;
  std::u16string ok(127, u'a');
  EXPECT_EQ(checkTextLength(f.song, f.reporter, ok), 0);
  std::u16string escaped = std::u16string(126, u'a') + u"``";
  EXPECT_EQ(checkTextLength(f.song, f.reporter, escaped), 0) << "two backquotes count as one character";
  std::u16string tooLong(200, u'あ');
  EXPECT_EQ(checkTextLength(f.song, f.reporter, tooLong), 254);
  EXPECT_EQ(f.firstLineOfError(), "パラメータ文字数制限を越えました ( 200 ＞127文字 )");
}

}  // namespace
}  // namespace zelvo
