/*
 * Checks the LilyPond text rules at three levels: unsafeLilyPondPiece on single texts,
 * markupAsStrings on title-like texts, and whole scores compiled through CompileRun along each
 * route a text takes into the LilyPond source. Each parameterized suite pairs a case name with an
 * input and the expected result. The name lambda turns that case name into the gtest test name, so
 * case names must stay valid identifiers. The route tests compile every score three ways,
 * untrusted with LilyPond, trusted, and without LilyPond, and expect an error only in the first.
 */
#include "compiler/lilypond_text.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/compile_fixture.h"

namespace zelvo {
namespace {

// One text and the part of it expected from the refused offset on; comparing suffixes rather than
// offsets makes a failure show the refused piece itself.
struct TextCase {
  const char* name;
  std::u16string text;
  std::u16string refused;  // the text from the refused piece on; empty: passes
};
// Found by gtest through argument-dependent lookup, so failure messages print only the case name
// instead of the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class LilyPondTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(LilyPondTextTest, RefusesCodeAndPassesNotation) {
  const TextCase& c = GetParam();
  const size_t at = unsafeLilyPondPiece(c.text);
  if (c.refused.empty()) {
    // The streamed message is built only when the expectation fails, when at is a real offset, so
    // substr never sees npos here.
    EXPECT_EQ(at, std::u16string::npos) << "refused from " << toUtf8(c.text.substr(at));
  } else {
    // An assertion rather than an expectation, because the substr below would throw on npos.
    ASSERT_NE(at, std::u16string::npos) << "passed";
    EXPECT_EQ(toUtf8(c.text.substr(at)), toUtf8(c.refused));
  }
}

// Texts that must pass whole. StringHidesCode shows that Scheme, $, % and \include inside a closed
// LilyPond string are not read. IncludeInAWord shows that a command is judged by the whole word
// after its backslash. VoiceSeparatorBeforeAWord shows that a doubled backslash uses up both
// characters, so the word after it is a plain word.
INSTANTIATE_TEST_SUITE_P(
    Notation, LilyPondTextTest,
    ::testing::Values(
        TextCase{"Empty", u"", u""},
        TextCase{"TimeSignature", u"\\time 3/4", u""},
        TextCase{"PartialAndMark", u"\\partial 4 \\mark \\default", u""},
        TextCase{"OverrideToFalse", u"\\override Staff.TimeSignature.stencil = ##f", u""},
        TextCase{"OverrideToTrue", u"\\override Score.BarNumber.break-visibility = ##t", u""},
        TextCase{"LongBooleans", u"\\set Score.skipBars = ##true", u""},
        TextCase{"OldPropertyName", u"\\once \\override TupletNumber #'stencil = ##f", u""},
        TextCase{"QuotedSymbolValue", u"\\override Stem.direction = #'up", u""},
        TextCase{"Numbers", u"\\override NoteHead.font-size = #-2.5 \\override Beam.gap = #1/2 #+3 #.5 #1e3", u""},
        TextCase{"SchemeString", u"\\set Staff.instrumentName = #\"Fl. \\\"1\\\"\"", u""},
        TextCase{"QuotedListOfValues", u"\\override TextScript.extra-offset = #'(0 . 2.5)", u""},
        TextCase{"NestedQuotedList", u"\\override Beam.positions = #'((1 . 2) (\"a\" #t sym))", u""},
        TextCase{"Markup", u"c'4^\\markup { \\bold \"Allegro\" \\italic x }", u""},
        TextCase{"VoicesAndSlurs", u"<< { c4( d) } \\\\ { e4\\( f\\) } >> \\! \\< \\> \\[ \\]", u""},
        TextCase{"WithBlock", u"\\with { \\remove \"Time_signature_engraver\" }", u""},
        TextCase{"StringHidesCode", u"c^\"#(system \\\"x\\\") $y % \\\\include\"", u""},
        TextCase{"NonAsciiCommand", u"\\système", u""},
        TextCase{"IncludeInAWord", u"\\includeFoo \\loads", u""},
        // A voice separator and the word "include", which LilyPond refuses.
        TextCase{"VoiceSeparatorBeforeAWord", u"\\\\include", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts that must be refused, each with its expected suffix. The REFUSED_NAMES entries are found
// anywhere, so OutputNameCommand is refused from the name itself, one character after its
// backslash. StringClosedEarly ends its first string at the escaped backslash, which leaves #(b)
// outside it. Nul builds its text with an explicit length of 5 so that the literal constructor
// does not stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Code, LilyPondTextTest,
    ::testing::Values(
        TextCase{"SchemeExpression", u"c #(system \"touch /tmp/x\") d", u"#(system \"touch /tmp/x\") d"},
        TextCase{"SchemeAfterBlank", u"# (system \"x\")", u"# (system \"x\")"},
        TextCase{"SchemeVariable", u"\\override NoteHead.stencil = #ly:text-interface::print",
                 u"#ly:text-interface::print"},
        TextCase{"ProcedureName", u"#system", u"#system"},
        TextCase{"NumberRunningIntoAWord", u"#3x", u"#3x"},
        TextCase{"LoneSign", u"#-", u"#-"},
        TextCase{"Quasiquote", u"#`(a ,(system \"x\"))", u"#`(a ,(system \"x\"))"},
        TextCase{"UnquoteInQuotedList", u"#'(a ,(b))", u"#'(a ,(b))"},
        TextCase{"SharpInQuotedList", u"#'(a #.(system \"x\"))", u"#'(a #.(system \"x\"))"},
        TextCase{"CommentInQuotedList", u"#'(a ; )", u"#'(a ; )"},
        TextCase{"UnclosedQuotedList", u"#'(a b", u"#'(a b"},
        TextCase{"CommentAfterValue", u"#1;", u"#1;"},
        TextCase{"QuotedVector", u"#'#(1 2)", u"#'#(1 2)"},
        TextCase{"EmbeddedLilyPond", u"#{ c4 #}", u"#{ c4 #}"},
        TextCase{"ReaderBlockComment", u"#! x !#", u"#! x !#"},
        TextCase{"GuileBlockComment", u"#| x |#", u"#| x |#"},
        TextCase{"Keyword", u"#:key", u"#:key"},
        TextCase{"Character", u"#\\a", u"#\\a"},
        TextCase{"SharpAt", u"#@(list)", u"#@(list)"},
        TextCase{"DollarExpression", u"$(system \"x\")", u"$(system \"x\")"},
        TextCase{"DollarVariable", u"c $music", u"$music"},
        TextCase{"DollarAfterBackslash", u"\\$x", u"\\$x"},
        TextCase{"Include", u"\\include \"evil.ly\"", u"\\include \"evil.ly\""},
        TextCase{"MainInput", u"\\maininput", u"\\maininput"},
        TextCase{"VerbatimFile", u"c^\\markup \\verbatim-file #\"/etc/passwd\"", u"\\verbatim-file #\"/etc/passwd\""},
        TextCase{"EpsFile", u"\\markup \\epsfile #X #10 #\"a.eps\"", u"\\epsfile #X #10 #\"a.eps\""},
        TextCase{"PostScript", u"\\markup \\postscript #\"0 0 moveto\"", u"\\postscript #\"0 0 moveto\""},
        TextCase{"OnTheFly", u"\\markup \\on-the-fly #'x y", u"\\on-the-fly #'x y"},
        TextCase{"GuileProcedureByName", u"\\applyContext \\system", u"\\system"},
        TextCase{"EvalString", u"\\eval-string", u"\\eval-string"},
        TextCase{"LineComment", u"c % d", u"% d"},
        TextCase{"BlockCommentHidingQuotes", u"%{ \" %} #(system \"x\") %{ \" %}",
                 u"%{ \" %} #(system \"x\") %{ \" %}"},
        TextCase{"UnclosedString", u"c^\"open", u"\"open"},
        TextCase{"StringClosedEarly", u"\"a\\\\\" #(b) \"", u"#(b) \""},
        TextCase{"EscapedQuoteOutsideAString", u"\\\" #(b)", u"\\\" #(b)"},
        TextCase{"TrailingBackslash", u"c \\", u"\\"},
        TextCase{"Backquote", u"`x", u"`x"},
        TextCase{"OutputNameCommand", u"\\bookOutputName \"/home/u/x\"", u"bookOutputName \"/home/u/x\""},
        TextCase{"OutputFileSetting", u"\\paper { output-filename = \"/x\" }", u"output-filename = \"/x\" }"},
        TextCase{"OutputSuffixAsAString", u"\"output-suffix\" = \"x\"", u"output-suffix\" = \"x\""},
        TextCase{"HexEscapeInSchemeString", u"#\"\\x6f;\"", u"#\"\\x6f;\""},
        TextCase{"Nul", std::u16string(u"c \0 d", 5), std::u16string(u"\0 d", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

// One title-like text and the exact markupAsStrings output expected for it.
struct MarkupCase {
  const char* name;
  std::u16string text;
  std::u16string markup;
};
void PrintTo(const MarkupCase& c, std::ostream* os) { *os << c.name; }

class MarkupAsStringsTest : public ::testing::TestWithParam<MarkupCase> {};

// Compared as UTF-8 so that a failure prints readable text.
TEST_P(MarkupAsStringsTest, ShowsTheTextAsWritten) {
  EXPECT_EQ(toUtf8(markupAsStrings(GetParam().text)), toUtf8(GetParam().markup));
}

// In WordsAroundAString the runs around the complete string are trimmed and quoted separately, and
// all pieces are joined by single spaces. In OpenQuoteIsText an unclosed quote counts as plain
// text and gets a backslash.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkupAsStringsTest,
    ::testing::Values(MarkupCase{"Empty", u"  ", u""},
                      MarkupCase{"Words", u"My Song", u"\"My Song\""},
                      MarkupCase{"AStringStays", u"\"Quartet study\"", u"\"Quartet study\""},
                      MarkupCase{"WordsAroundAString", u" Op. \"12\" no. 3 ", u"\"Op.\" \"12\" \"no. 3\""},
                      MarkupCase{"StringWithEscapes", u"\"a \\\"b\\\"\"", u"\"a \\\"b\\\"\""},
                      MarkupCase{"SchemeBecomesText", u"#(system \"touch /tmp/x\")",
                                 u"\"#(system\" \"touch /tmp/x\" \")\""},
                      MarkupCase{"CommandsBecomeText", u"\\bold X", u"\"\\\\bold X\""},
                      MarkupCase{"OpenQuoteIsText", u"a \"b", u"\"a \\\"b\""},
                      MarkupCase{"Japanese", u"夜想曲", u"\"夜想曲\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Every route by which a score's text reaches the LilyPond source, compiled
// with LilyPond configured: refused with its line unless the score is
// trusted; titles and staff names are made strings instead.
struct RouteCase {
  // A score in the program's own notation; the expected messages show each backquote of a score
  // text as a double quote.
  const char* name;
  const char* score;
  // The whole message of the untrusted compile, with the line report after a newline.
  const char* error;  // untrusted; empty: compiles
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class LilyPondRouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(LilyPondRouteTest, RefusedUnlessTrusted) {
  const RouteCase& c = GetParam();
  {
    // The block ends this run before the trusted one is built.
    testing::CompileRun run(true);
    const int result = run.compile(c.score);
    EXPECT_EQ(run.error(), c.error);
    // *c.error != 0 holds for a non-empty message, so the result must be non-zero exactly when an
    // error is expected.
    EXPECT_EQ(result != 0, *c.error != 0);
  }
  testing::CompileRun trusted(true);
  // Trusting the score lets every case compile, the refused texts included.
  trusted.song.trustedScore = true;
  EXPECT_EQ(trusted.compile(c.score), 0) << trusted.error();
  // Without LilyPond the texts are never written, and nothing is checked.
  testing::CompileRun plain(false);
  EXPECT_EQ(plain.compile(c.score), 0) << plain.error();
}

// The cut pieces in StaffText and GlobalTextLongPieceIsCut are 24 characters each, for example
// #ly:text-interface::prin, followed by an ellipsis because more text follows. TitleIsMadeAString
// and NameIsMadeAString compile even untrusted, because their texts become strings instead of
// being refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, LilyPondRouteTest,
    ::testing::Values(
        RouteCase{"FingerText", "x1\n\"#(system `touch /tmp/x`)\" c d e f",
                  "LilyPond記述に許可されない命令があります ( #(system \"touch /tmp/x\") )\n"
                  "2行目 ⇒ \"#(system `touch /tmp/x`)\""},
        RouteCase{"StaffText", "*LILY\"#\\override Staff.Clef.stencil = #ly:text-interface::print\"",
                  "LilyPond記述に許可されない命令があります ( #ly:text-interface::prin… )\n"
                  "1行目 ⇒ *LILY\"#\\override Staff.Clef.stencil = #ly:text-interface::print\""},
        RouteCase{"GlobalText", "x1 c\n*LILY\"|\\include `/tmp/evil.ly`\"",
                  "LilyPond記述に許可されない命令があります ( \\include \"/tmp/evil.ly\" )\n"
                  "2行目 ⇒ *LILY\"|\\include `/tmp/evil.ly`\""},
        RouteCase{"GlobalTextLongPieceIsCut", "*LILY\"|$(system `echo 0123456789abcdef`)\"",
                  "LilyPond記述に許可されない命令があります ( $(system \"echo 012345678… )\n"
                  "1行目 ⇒ *LILY\"|$(system `echo 0123456789abcdef`)\""},
        RouteCase{"AllowedFingerText", "x1 \"\\time 3/4 \\once \\override TupletNumber #'stencil = ##f\" c", ""},
        RouteCase{"AllowedStaffText", "*LILY\"#\\override Staff.TimeSignature.stencil = ##f\"", ""},
        RouteCase{"TitleIsMadeAString", "*LILY\"1#(system `touch /tmp/x`)\"", ""},
        RouteCase{"NameIsMadeAString", "*LILY\"0{<#(system `touch /tmp/x`)/x>#A0/\" x1 c", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the same score untrusted and trusted. Trusted texts reach the song unchanged; untrusted
// ones come out as markupAsStrings output, with the backslash of \bold doubled inside its string.
TEST(LilyPondRoute, TitlesAndNamesAreStringsUnlessTrusted) {
  for (bool trusted : {false, true}) {
    testing::CompileRun run(true);
    run.song.trustedScore = trusted;
    ASSERT_EQ(run.compile("*LILY\"1#(system `touch x`)\"\n*LILY\"3\\bold `Piano`\"\n"
                          "*LILY\"0<#(system `y`)/`Pno.`>#A0\" x1 c"),
              0)
        << run.error();
    // Asserted so that the dereference below cannot run on null.
    ASSERT_NE(run.song.staffList, nullptr);
    const StaffItem* staff = run.song.staffList;
    if (trusted) {
      // The title lines led by 1 and 3 land in headerFields[0] and [2].
      EXPECT_EQ(toUtf8(run.song.headerFields[0]), "#(system \"touch x\")");
      EXPECT_EQ(toUtf8(run.song.headerFields[2]), "\\bold \"Piano\"");
      EXPECT_EQ(toUtf8(staff->longName), "#(system \"y\")");
    } else {
      EXPECT_EQ(toUtf8(run.song.headerFields[0]), "\"#(system\" \"touch x\" \")\"");
      EXPECT_EQ(toUtf8(run.song.headerFields[2]), "\"\\\\bold\" \"Piano\"");
      EXPECT_EQ(toUtf8(staff->longName), "\"#(system\" \"y\" \")\"");
    }
    // A short name that is already a single string comes out the same both ways.
    EXPECT_EQ(toUtf8(staff->shortName), "\"Pno.\"");
  }
}


// The longest finger text a token holds is judged to its last character.
TEST(LilyPondRoute, LongestFingerTextJudgedToItsEnd) {
  // 1015 letters and the five characters " #(x)" make 1020. The refused piece is the last four, so
  // any check stopping short of the end would pass the text.
  const std::string text = std::string(1015, 'a') + " #(x)";  // 1020 characters, 1022 with the quotes
  testing::CompileRun run(true);
  EXPECT_NE(run.compile("x1 \"" + text + "\""), 0);
  // Only the first line is compared, leaving out the line report.
  EXPECT_EQ(run.error().substr(0, run.error().find('\n')), "LilyPond記述に許可されない命令があります ( #(x) )");
}

}  // namespace
}  // namespace zelvo
