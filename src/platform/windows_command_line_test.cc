#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#include "model/text.h"

namespace zelvo {
namespace {

struct QuoteCase {
  const char* name;
  std::u16string argument;
  std::u16string quoted;
};
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class WindowsArgumentQuoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(WindowsArgumentQuoting, SurvivesTheRuntimesSplitting) {
  EXPECT_EQ(toUtf8(quoteWindowsArgument(GetParam().argument)), toUtf8(GetParam().quoted));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsArgumentQuoting,
    ::testing::Values(QuoteCase{"plain", u"NONE", u"NONE"},
                      QuoteCase{"path_backslashes_stay", u"C:\\a\\b.ly", u"C:\\a\\b.ly"},
                      QuoteCase{"empty", u"", u"\"\""},
                      QuoteCase{"blank", u"my song.ly", u"\"my song.ly\""},
                      QuoteCase{"quote_inside", u"a\"b", u"\"a\\\"b\""},
                      QuoteCase{"backslashes_before_quote", u"a\\\\\"b", u"\"a\\\\\\\\\\\"b\""},
                      QuoteCase{"trailing_backslash_with_blank", u"C:\\my dir\\", u"\"C:\\my dir\\\\\""},
                      QuoteCase{"shell_characters_are_plain", u"a&b|c>d", u"a&b|c>d"},
                      QuoteCase{"japanese_with_blank", u"楽譜 1.ly", u"\"楽譜 1.ly\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsCommandLine, QuotesTheProgramAndKeepsArgumentsApart) {
  EXPECT_EQ(toUtf8(windowsCommandLine(u"C:\\Program Files\\LilyPond\\bin\\lilypond.exe",
                                      {u"-l", u"NONE", u"zelvo_00001234.ly"})),
            "\"C:\\Program Files\\LilyPond\\bin\\lilypond.exe\" -l NONE zelvo_00001234.ly");
  EXPECT_EQ(toUtf8(windowsCommandLine(u"p.exe", {u"a b", u""})), "\"p.exe\" \"a b\" \"\"");
}

}  // namespace
}  // namespace zelvo
