/*
 * Checks the Windows argument quoting and command-line splitting against tables of expected text,
 * and checks that they invert each other. The quoting table pairs each argument with its quoted
 * form. windowsCommandLine is checked to quote the program and keep the arguments apart. The
 * round-trip test feeds its own output back through splitWindowsCommandLine. The splitting table
 * covers the runtime's rules for blanks, quotes and backslashes on their own.
 */
#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace zelvo {
namespace {

// One row of the quoting table; `name` becomes the generated test name through the lambda at the
// end of the instantiation.
struct QuoteCase {
  const char* name;
  std::u16string argument;
  std::u16string quoted;
};
// Found by argument-dependent lookup, so gtest labels a failing row by its name instead of dumping
// the UTF-16 members.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class WindowsArgumentQuoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(WindowsArgumentQuoting, SurvivesTheRuntimesSplitting) {
  // Compared as UTF-8 so that a mismatch prints readable text rather than char16_t codes.
  EXPECT_EQ(toUtf8(quoteWindowsArgument(GetParam().argument)), toUtf8(GetParam().quoted));
}

// Worked rows: in "backslashes_before_quote", the two backslashes are doubled to four and the
// quote is escaped with a fifth, all inside quotes. A trailing backslash before a closing quote is
// doubled. Backslashes with no quote after them, and shell characters, stay as they are.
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

// The program is quoted even without a blank ("p.exe"), and an empty argument becomes "" so it
// still counts as one item.
TEST(WindowsCommandLine, QuotesTheProgramAndKeepsArgumentsApart) {
  EXPECT_EQ(toUtf8(windowsCommandLine(u"C:\\Program Files\\LilyPond\\bin\\lilypond.exe",
                                      {u"-l", u"NONE", u"zelvo_00001234.ly"})),
            "\"C:\\Program Files\\LilyPond\\bin\\lilypond.exe\" -l NONE zelvo_00001234.ly");
  EXPECT_EQ(toUtf8(windowsCommandLine(u"p.exe", {u"a b", u""})), "\"p.exe\" \"a b\" \"\"");
}

// The list mixes a blank, a non-ASCII name, an empty item, an embedded quote, backslashes before a
// quote and a trailing backslash. The split must give back the program followed by each argument
// unchanged.
TEST(WindowsCommandLine, SplitsBackWhatItQuoted) {
  const std::vector<std::u16string> arguments{u"-",         u"C:\\my music\\曲 1.mp3", u"",     u"a\"b",
                                              u"a\\\\\"b", u"C:\\my dir\\",           u"--tt", u"x\\y"};
  const std::u16string program = u"C:\\Program Files\\lame\\lame.exe";
  std::vector<std::u16string> expected{program};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(splitWindowsCommandLine(windowsCommandLine(program, arguments)), expected);
}

struct SplitCase {
  const char* name;
  std::u16string line;
  std::vector<std::u16string> items;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class WindowsCommandLineSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(WindowsCommandLineSplitting, FollowsTheRuntimesRules) {
  EXPECT_EQ(splitWindowsCommandLine(GetParam().line), GetParam().items);
}

// The program item keeps backslashes literally: "C:\a b\" ends at the quote. A line of blanks
// gives no items, a tab separates like a blank, "" inside quotes yields one quote, and an unclosed
// quote takes the rest of the line.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsCommandLineSplitting,
    ::testing::Values(
        SplitCase{"empty", u"  ", {}},
        SplitCase{"program_keeps_backslashes", u"\"C:\\a b\\\" x", {u"C:\\a b\\", u"x"}},
        SplitCase{"unquoted_program", u"lame -h\t-", {u"lame", u"-h", u"-"}},
        SplitCase{"quote_joins", u"p a\"b c\"d", {u"p", u"ab cd"}},
        SplitCase{"escaped_quote", u"p a\\\"b", {u"p", u"a\"b"}},
        SplitCase{"even_backslashes_then_quote", u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},
        SplitCase{"lone_backslashes", u"p a\\\\b\\", {u"p", u"a\\\\b\\"}},
        SplitCase{"doubled_quote_inside_quotes", u"p \"a\"\"b\"", {u"p", u"a\"b"}},
        SplitCase{"unclosed_quote_runs_to_the_end", u"p \"a b", {u"p", u"a b"}},
        SplitCase{"empty_argument", u"p \"\" x", {u"p", u"", u"x"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo
