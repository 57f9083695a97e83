/*
 * Checks the star-command handlers end to end by compiling small scores through the CompileRun
 * fixture and reading the song state, events and error box it leaves behind, and tests the three
 * helpers that splitLameOptions, unsafeLameArgument and isPlainMediaPath declare. Table-driven
 * suites cover the error messages, text events, SysEx messages, venue slots, colours, fonts and
 * edit commands. A second compile on the same fixture shows which state each compile resets. The
 * StarCommandsInMidiFile suite writes a real MIDI file and reads it back with Python and mido, so
 * it runs only where that interpreter is present.
 */
#include "compiler/star_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "export/midi_file.h"
#include "support/run_command.h"
#include "support/compile_fixture.h"

namespace zelvo {
namespace {

using testing::CompileRun;

// A text as the displays get it: zero-width space, blank, text.
std::u16string shown(std::u16string_view text) { return std::u16string{0x200B, u' '} += text; }

// ------------------------------------------------------------ errors

struct ErrorCase {
  // Doubles as the test's name through the name generator passed to INSTANTIATE_TEST_SUITE_P, so
  // every name in the table must be unique and a valid identifier.
  const char* name;
  const char* score;
  // The expected box text is compared whole, so a change to the message wording or to the line
  // part format breaks these cases.
  const char* error;  // the whole box text: message, line part
};
// Lets gtest print a failing parameter by its name alone instead of dumping the struct's bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class StarCommandErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(StarCommandErrorTest, Reports) {
  const ErrorCase& c = GetParam();
  CompileRun run;
  // A failing compile must return non-zero, show exactly the expected box text and leave the song
  // marked as failed.
  EXPECT_NE(run.compile(c.score), 0);
  EXPECT_EQ(run.error(), c.error);
  EXPECT_EQ(run.song.songState, SONG_FAILED);
}

const std::string LONG_PARAMETER(1019, 'a');  // *TEXT" + 1019 + " = 1026 characters
// One character over the 127-character limit on texts and titles.
const std::string TEXT_128(128, 'x');
const std::string TEXT_200(200, 'y');
// One character over the 260-character limit that WavePathOf260Passes261Fails shows for media
// paths.
const std::string WAVE_261(261, 'w');
// Two characters of opening, 148 of text and one closing quote make a 151-character token, one
// over the edit limit.
const std::string EDIT_151 = "*\"" + std::string(148, 'e') + "\"";

// For a once-only command given twice, the line part names the first line, a full-width colon and
// then the line of the repeat, as in "1行目：3行目".
INSTANTIATE_TEST_SUITE_P(
    Cases, StarCommandErrorTest,
    ::testing::Values(
        // Dispatch.
        ErrorCase{"UnknownName", "c\n*ABCD\"x\"", "記述ミスがあります\n2行目 ⇒ *ABCD\"x\""},
        ErrorCase{"NamesAreCaseSensitive", "*text\"x\"", "記述ミスがあります\n1行目 ⇒ *text\"x\""},
        ErrorCase{"ShortName", "*TXT\"x\"", "記述ミスがあります\n1行目 ⇒ *TXT\"x\""},
        // Texts.
        ErrorCase{"HeadTwice", "*HEAD\"a\"\nc\n*HEAD\"b\"", "コマンドが重複しています\n1行目：3行目 ⇒ *HEAD\"b\""},
        ErrorCase{"WaveUrl", "*WAVE\"http://example.com/a.wav\"",
                  "WAVEファイルのパス名にミスがあります\n1行目 ⇒ *WAVE\"http://example.com/a.wav\""},
        ErrorCase{"WaveShare", "*WAVE\"\\\\server\\share\\a.wav\"",
                  "WAVEファイルのパス名にミスがあります\n1行目 ⇒ *WAVE\"\\\\server\\share\\a.wav\""},
        // Data.
        ErrorCase{"DataTwice", "*DATA\"\"\n\n*DATA\"\"", "コマンドが重複しています\n1行目：3行目 ⇒ *DATA\"\""},
        ErrorCase{"DataNothing", "*DATA\",,\"", "処理すべきデータがありません\n1行目 ⇒ *DATA\",,\""},
        ErrorCase{"DataAbove7F", "*DATA\"41,80\"", "7Fを越えるパラメータがあります\n1行目 ⇒ *DATA\"41,80\""},
        ErrorCase{"DataOpenRegion", "*DATA\"(40,00\"", "チェックサムの閉じ括弧がありません\n1行目 ⇒ *DATA\"(40,00\""},
        ErrorCase{"PoolNotHex", "*POOL\"G1\"", "16進文字以外が指定されています\n1行目 ⇒ *POOL\"G1\""},
        // Venue.
        ErrorCase{"RoomTwice", "*ROOM\"R\"\n*ROOM\"Q\"", "コマンドが重複しています\n1行目：2行目 ⇒ *ROOM\"Q\""},
        ErrorCase{"ReverbTwice", "*ROOM\"RR\"", "R指定が重複しています\n1行目 ⇒ *ROOM\"RR\""},
        ErrorCase{"ChorusTwice", "*ROOM\"Q1 R Q2\"", "Q指定が重複しています\n1行目 ⇒ *ROOM\"Q1 R Q2\""},
        ErrorCase{"ReverbPattern8", "*ROOM\"R8\"", "Rのパターン値が不正です\n1行目 ⇒ *ROOM\"R8\""},
        ErrorCase{"ReverbSevenValues", "*ROOM\"R(1,1,1,1,1,1,1)\"",
                  "Rのパラメータが多すぎます\n1行目 ⇒ *ROOM\"R(1,1,1,1,1,1,1)\""},
        ErrorCase{"ChorusEightValues", "*ROOM\"Q(,,,,,,,)\"", "Qのパラメータが多すぎます\n1行目 ⇒ *ROOM\"Q(,,,,,,,)\""},
        ErrorCase{"CharacterAbove7", "*ROOM\"R(8)\"", "Rのパラメータ値が不正です\n1行目 ⇒ *ROOM\"R(8)\""},
        ErrorCase{"LevelAbove127", "*ROOM\"Q(,,128)\"", "Qのパラメータ値が不正です\n1行目 ⇒ *ROOM\"Q(,,128)\""},
        ErrorCase{"ValueNotANumber", "*ROOM\"R(,x)\"", "Rのパラメータ値が不正です\n1行目 ⇒ *ROOM\"R(,x)\""},
        ErrorCase{"NoClosing", "*ROOM\"R(1,2\"", "Rパラメータの閉じ括弧がありません\n1行目 ⇒ *ROOM\"R(1,2\""},
        ErrorCase{"OtherLetter", "*ROOM\"X\"", "演奏会場の記述にミスがあります\n1行目 ⇒ *ROOM\"X\""},
        ErrorCase{"ParenthesisAlone", "*ROOM\"R(1)(2)\"", "演奏会場の記述にミスがあります\n1行目 ⇒ *ROOM\"R(1)(2)\""},
        // Colours.
        ErrorCase{"ColourThreeDigits", "*COLR\"A(F00)\"", "色コードの記述は６桁です\n1行目 ⇒ *COLR\"A(F00)\""},
        ErrorCase{"ColourNotHex", "*COLR\"A(FF00G0)\"", "色コードの記述にミスがあります\n1行目 ⇒ *COLR\"A(FF00G0)\""},
        ErrorCase{"ColourNoOpening", "*COLR\"AB\"", "色コードの開き括弧がありません\n1行目 ⇒ *COLR\"AB\""},
        ErrorCase{"ColourNoClosing", "*COLR\"A(FF0000\"", "色コードの閉じ括弧がありません\n1行目 ⇒ *COLR\"A(FF0000\""},
        ErrorCase{"ColourNoMember", "*COLR\"AX(FF0000)\"", "メンバーIDにミスがあります\n1行目 ⇒ *COLR\"AX(FF0000)\""},
        ErrorCase{"ColourTwice", "*COLR\"A(FF0000)\"\n*COLR\"B(FF0000)\"",
                  "コマンドが重複しています\n1行目：2行目 ⇒ *COLR\"B(FF0000)\""},
        // Encoder options.
        ErrorCase{"LameTwice", "*LAME\"-b 128\"\n*LAME\"-b 192\"", "コマンドが重複しています\n1行目：2行目 ⇒ *LAME\"-b 192\""},
        ErrorCase{"LameAlbumArt", "*LAME\"--ti C:\\secret.jpg\"",
                  "*LAMEコマンドではファイルやフォルダーを指定するオプションは使えません\n1行目 ⇒ *LAME\"--ti "
                  "C:\\secret.jpg\""},
        ErrorCase{"LameAlbumArtInCapitals", "*LAME\"--TI /etc/secret.jpg\"",
                  "*LAMEコマンドではファイルやフォルダーを指定するオプションは使えません\n1行目 ⇒ *LAME\"--TI "
                  "/etc/secret.jpg\""},
        // Fonts.
        ErrorCase{"FontStyle4", "*FONT\",4\"", "フォント修飾は(0,1,2,3)のいずれかです\n1行目 ⇒ *FONT\",4\""},
        ErrorCase{"FontStyleTwoDigits", "*FONT\"Arial,12\"", "フォント修飾は(0,1,2,3)のいずれかです\n1行目 ⇒ *FONT\"Arial,12\""},
        ErrorCase{"FontName32", "*FONT\"abcdefghijklmnopqrstuvwxyzabcdef\"",
                  "フォント名は31文字までです\n1行目 ⇒ *FONT\"abcdefghijklmnopqrstuvwxyzabcdef\""},
        // Member defaults.
        ErrorCase{"FingAccentWithoutValue", "*FING\"w\"", "*FINGコマンド内のアクセントは値の省略ができません\n1行目 ⇒ *FING\"w\""},
        ErrorCase{"FingOctaveTen", "*FING\"AB(o10)\"", "オクターブ指定は(o9)までです\n1行目 ⇒ *FING\"AB(o10)\""},
        ErrorCase{"FingLettersWithoutGroup", "*FING\"Ao5\"", "記述ミスがあります\n1行目 ⇒ *FING\"Ao5\""},
        ErrorCase{"FingLetterInGroup", "*FING\"A(o5B)\"", "記述ミスがあります\n1行目 ⇒ *FING\"A(o5B)\""},
        ErrorCase{"FingNestedGroup", "*FING\"A((o5))\"", "記述ミスがあります\n1行目 ⇒ *FING\"A((o5))\""},
        ErrorCase{"FingUnclosed", "*FING\"A(o5\"", "記述ミスがあります\n1行目 ⇒ *FING\"A(o5\""},
        ErrorCase{"FingOtherCharacter", "*FING\"z5\"", "記述ミスがあります\n1行目 ⇒ *FING\"z5\""},
        // Score options go to their own handler.
        ErrorCase{"LilyFirstCharacter", "*LILY\"k\"", "LILYパラメータの１文字目が不正です\n1行目 ⇒ *LILY\"k\""},
        // Edit commands.
        ErrorCase{"EditPositionNotANumber", "*(x)\"a\"", "挿入位置にミスがあります\n1行目 ⇒ *(x)\"a\""},
        ErrorCase{"EditPosition128", "*(128)\"a\"", "挿入位置の指定範囲は(-127～127)です\n1行目 ⇒ *(128)\"a\""},
        ErrorCase{"EditPositionMinus128", "*(-128)\"a\"", "挿入位置の指定範囲は(-127～127)です\n1行目 ⇒ *(-128)\"a\""},
        ErrorCase{"EditCountZero", "*(1,0)\"a\"", "削除字数の指定範囲は(1～127)です\n1行目 ⇒ *(1,0)\"a\""},
        ErrorCase{"EditCountNotANumber", "*(1,x)\"a\"", "削除字数の指定範囲は(1～127)です\n1行目 ⇒ *(1,x)\"a\""},
        ErrorCase{"EditCount128", "*(1,128)\"a\"", "削除字数の指定範囲は(1～127)です\n1行目 ⇒ *(1,128)\"a\""},
        ErrorCase{"EditNoQuoteAfterPosition", "*(1)a\"b\"", "記述ミスがあります\n1行目 ⇒ *(1)a\"b\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Errors whose texts are too long to spell out in the table.
// The tokenizer already refuses longer tokens; the dispatcher does not rely on it.
TEST(StarCommandLimits, ParameterTooLong) {
  // 1024 is the longest token the dispatcher lets through, so it reaches the text check; 1025 is
  // refused before any handler runs.
  for (size_t length : {1024u, 1025u}) {
    CompileRun run;
    ASSERT_EQ(run.compile(""), 0);
    // Seven characters go to *TEXT, its opening quote and its closing quote, so 1024 leaves a
    // 1017-character parameter, which the message reports.
    const std::u16string token = u"*TEXT\"" + std::u16string(length - 7, u'a') + u"\"";
    // The token is built by hand and run directly, because the tokenizer would refuse it before
    // the dispatcher sees it.
    ScoreToken* t = run.song.newToken(token, 1);
    const int result = runStarCommand(*run.interpreter, *t);
    if (length == 1024) {
      EXPECT_EQ(result, COMMAND_REPORTED) << "127 characters at most";
      EXPECT_EQ(run.error().substr(0, run.error().find('\n')), "パラメータ文字数制限を越えました ( 1017 ＞127文字 )");
    } else {
      EXPECT_EQ(result, COMMAND_REPORTED);
      EXPECT_EQ(run.error().substr(0, run.error().find('\n')), "コマンドのパラメータが長すぎます");
    }
  }
}

TEST(StarCommandLimits, TextLengthCountsAfterUnescaping) {
  const std::pair<std::string, int> cases[] = {
      {TEXT_128, 128}, {TEXT_200, 200}, {std::string(126, 'x') + "```@", 128}};
  // Unescaping happens before the length check. The last case has 126 x's plus "```@", where the
  // two backquotes become one double quote and "`@" becomes one backquote, so it counts as 128.
  for (const auto& [parameter, length] : cases) {
    CompileRun run;
    const std::string token = "*TEXT\"" + parameter + "\"";
    EXPECT_NE(run.compile("c\n" + token), 0);
    EXPECT_EQ(run.error(), "パラメータ文字数制限を越えました ( " + std::to_string(length) + " ＞127文字 )\n2行目 ⇒ " + token);
  }
  CompileRun escaped;
  // 125 x's plus the same four characters unescape to 127, exactly the limit, so this compile
  // succeeds.
  ASSERT_EQ(escaped.compile("*TEXT\"" + std::string(125, 'x') + "```@\""), 0) << escaped.error();
  CompileRun run;
  ASSERT_EQ(run.compile("*MARK\"" + std::string(127, 'x') + "\""), 0) << run.error();
  ASSERT_EQ(run.events(SECTION_MARK).size(), 1u);
  // 127 characters plus the zero-width space and blank that shown() puts in front give 129, so the
  // limit is checked before that prefix is added.
  EXPECT_EQ(std::u16string(run.events(SECTION_MARK)[0]->text).size(), 129u);
}

TEST(StarCommandLimits, WavePathOf260Passes261Fails) {
  CompileRun ok;
  // A 260-character path is the longest accepted.
  ASSERT_EQ(ok.compile("*WAVE\"" + std::string(260, 'w') + "\""), 0) << ok.error();
  CompileRun run;
  const std::string token = "*WAVE\"" + WAVE_261 + "\"";
  EXPECT_NE(run.compile(token), 0);
  EXPECT_EQ(run.error(), "WAVEファイルのパス名が長すぎます\n1行目 ⇒ " + token);
}

TEST(StarCommandLimits, EditOf150Passes151Fails) {
  CompileRun ok;
  // After the two-character opening and the closing quote, 147 characters make a 150-character
  // token, the longest that passes. It follows a *TEXT so that the edit has a text to change.
  ASSERT_EQ(ok.compile("*TEXT\"a\" *\"" + std::string(147, 'e') + "\""), 0) << ok.error();
  CompileRun run;
  EXPECT_NE(run.compile(EDIT_151), 0);
  EXPECT_EQ(run.error(), "追記指定が長すぎます\n1行目 ⇒ " + EDIT_151);
}

// ------------------------------------------------------------ texts

struct TextCase {
  const char* name;
  const char* score;
  // The event kind to collect: TEXT_MARK, SECTION_MARK, STOP_MARK or MEDIA_CUE.
  int8_t kind;
  std::u16string shownText;
  // With a quarter at 960 ticks, "c4" ends at 960 and "c4 c" ends at 1920, because the length
  // carries over to the next note.
  uint32_t tick;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextEventTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextEventTest, StoresShownTextAtTheFingersPlace) {
  const TextCase& c = GetParam();
  CompileRun run;
  ASSERT_EQ(run.compile(c.score), 0) << run.error();
  const auto events = run.events(c.kind);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::u16string(events[0]->text), c.shownText);
  EXPECT_EQ(events[0]->tick, c.tick);
  // Text events carry no MIDI message of their own.
  EXPECT_EQ(events[0]->midi, 0u);
  // The new event becomes the finger's last event. This is the link that lets later edit commands
  // find the text they change.
  EXPECT_EQ(run.song.finger(run.song.currentChannel, run.song.currentFinger).lastEvent, events[0]);
}

// OtherFinger switches with #B1 after "c4", yet its text lands at tick 0, so each finger keeps its
// own position. Wave paths are kept as written, backquotes included, because *WAVE does not
// unescape.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextEventTest,
    ::testing::Values(TextCase{"Text", "c4 *TEXT\"Hello\"", TEXT_MARK, shown(u"Hello"), 960},
                      TextCase{"Mark", "c4 c *MARK\"B\"", SECTION_MARK, shown(u"B"), 1920},
                      TextCase{"StopWithText", "c *STOP\"x\"", STOP_MARK, shown(u"x"), 960},
                      TextCase{"EmptyText", "*TEXT\"\"", TEXT_MARK, shown(u""), 0},
                      TextCase{"Unescaped", "*TEXT\"say `hi`` and `@\"", TEXT_MARK, shown(u"say \"hi\" and `"), 0},
                      TextCase{"BlanksKept", "*TEXT\" a  b \"", TEXT_MARK, shown(u" a  b "), 0},
                      TextCase{"OtherFinger", "c4 #B1 *TEXT\"b\"", TEXT_MARK, shown(u"b"), 0},
                      TextCase{"Japanese", "*TEXT\"歌詞\"", TEXT_MARK, shown(u"歌詞"), 0},
                      TextCase{"Wave", "c2 *WAVE\"sounds\\a b.wav\"", MEDIA_CUE, shown(u"sounds\\a b.wav"), 1920},
                      TextCase{"WaveNotUnescaped", "*WAVE\"a`b.wav\"", MEDIA_CUE, shown(u"a`b.wav"), 0},
                      TextCase{"WaveDrivePath", "*WAVE\"C:\\Music\\x.wav\"", MEDIA_CUE, shown(u"C:\\Music\\x.wav"), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Repeats, TextsRepeatWithTheirPassage) {
  CompileRun run;
  // The braced passage repeats twice and puts its text at 0 and 960. The $m passage with count 0
  // adds nothing where it stands, so its only mark comes from the later ${m} call at 1920.
  ASSERT_EQ(run.compile("{*TEXT\"a\" c}2 $m{*MARK\"m\" c}0 ${m}"), 0) << run.error();
  std::vector<uint32_t> ticks;
  for (const SongEvent* e : run.events(TEXT_MARK)) ticks.push_back(e->tick);
  EXPECT_EQ(ticks, (std::vector<uint32_t>{0, 960}));
  ASSERT_EQ(run.events(SECTION_MARK).size(), 1u);
  EXPECT_EQ(run.events(SECTION_MARK)[0]->tick, 1920u);
}

TEST(Repeats, OnceOnlyCommandInARepeatIsADuplicate) {
  CompileRun run;
  // A once-only command repeated by a brace counts as a duplicate of itself. Both uses are on one
  // line, so the line part names a single line.
  EXPECT_NE(run.compile("c\n{*HEAD\"a\"}2"), 0);
  EXPECT_EQ(run.error(), "コマンドが重複しています\n2行目 ⇒ *HEAD\"a\"");
}

TEST(Stop, EmptyStopEndsTheSong) {
  CompileRun run;
  // Only c and d sound. An empty *STOP ends the song and leaves no STOP_MARK, and the unknown
  // *ABCD after it would be an error if it were read.
  ASSERT_EQ(run.compile("x1 c d *STOP\"\" e f *ABCD\"not even read\""), 0) << run.error();
  EXPECT_EQ(run.keys(), (std::vector<int>{60, 62}));
  EXPECT_TRUE(run.events(STOP_MARK).empty());
}

TEST(Stop, StopWithTextOnlyMarks) {
  CompileRun run;
  // A *STOP with a text only places a mark, so the d after it still plays.
  ASSERT_EQ(run.compile("x1 c *STOP\"x\" d"), 0) << run.error();
  EXPECT_EQ(run.keys(), (std::vector<int>{60, 62}));
  ASSERT_EQ(run.events(STOP_MARK).size(), 1u);
}

TEST(Head, SetsTitleAndTitleFont) {
  CompileRun run;
  ASSERT_EQ(run.compile("*HEAD\"Night `Song`\" c"), 0) << run.error();
  EXPECT_EQ(run.song.songTitle, shown(u"Night \"Song\""));
  // The title font is the style digit followed by the family; "1Meiryo UI" is the font in force
  // when nothing has set one.
  EXPECT_EQ(run.song.titleFont, u"1Meiryo UI");
  // *HEAD sets the title only and adds no text event.
  EXPECT_TRUE(run.events(TEXT_MARK).empty());
}

TEST(Head, TitleTooLong) {
  CompileRun run;
  EXPECT_NE(run.compile("*HEAD\"" + TEXT_128 + "\""), 0);
  EXPECT_EQ(run.error(), "パラメータ文字数制限を越えました ( 128 ＞127文字 )\n1行目 ⇒ *HEAD\"" + TEXT_128 + "\"");
}

// Title and title font belong to one compile, so the next compile clears them.
TEST(Head, ResetByTheNextCompile) {
  CompileRun run;
  ASSERT_EQ(run.compile("*HEAD\"a\""), 0) << run.error();
  ASSERT_EQ(run.compile("c"), 0) << run.error();
  EXPECT_TRUE(run.song.songTitle.empty());
  EXPECT_TRUE(run.song.titleFont.empty());
}

// ------------------------------------------------------------ SysEx data

std::vector<int> messageBytes(const SongEvent* e) {
  std::vector<int> out;
  // A SysEx event keeps its bytes in text and their count in partnerNumber.
  for (uint32_t i = 0; i < e->partnerNumber; ++i) out.push_back(e->text[i]);
  return out;
}

struct DataCase {
  const char* name;
  const char* score;
  // Each inner vector is one whole message, with F0 and F7 included.
  std::vector<std::vector<int>> messages;
};
void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }

class DataTest : public ::testing::TestWithParam<DataCase> {};

TEST_P(DataTest, BuildsMessages) {
  const DataCase& c = GetParam();
  CompileRun run;
  ASSERT_EQ(run.compile(c.score), 0) << run.error();
  std::vector<std::vector<int>> messages;
  for (const SongEvent* e : run.events(SYSEX_EVENT)) {
    // The bytes go out only as SysEx, with no channel status.
    EXPECT_EQ(e->status(), 0) << "never sent as a channel message";
    messages.push_back(messageBytes(e));
  }
  EXPECT_EQ(messages, c.messages);
  // Only an empty *DATA sets skipSetup, so every case here keeps the set-up section.
  EXPECT_EQ(run.song.skipSetup, 0);
}

// Bytes in brackets are followed by a checksum that brings their sum to a multiple of 128: in
// PoolWithChecksum, 0x01 + 0x02 + 0x7D = 128. A *POOL prefix is put before each later *DATA until
// an empty *POOL clears it, so the first *DATA"1" stays bare.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataTest,
    ::testing::Values(
        DataCase{"GsWithChecksum", "*DATA\"41,10,42,12,(40,00,7F,00)\"",
                 {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}}},
        DataCase{"BlanksRemoved", "*DATA\" 7E , 7F ,9,1 \"", {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}},
        DataCase{"ZeroBytesKept", "*DATA\"0,0,()\"", {{0xF0, 0x00, 0x00, 0x00, 0xF7}}},
        DataCase{"PoolPrefixesLaterData",
                 "*DATA\"1\" *POOL\"41,10,42,12\" *DATA\"(40,00,7F,00)\" *POOL\"\" *DATA\"2\"",
                 {{0xF0, 0x01, 0xF7},
                  {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
                  {0xF0, 0x02, 0xF7}}},
        DataCase{"PoolWithChecksum", "*POOL\"(1,2)\" *DATA\"3\"", {{0xF0, 0x01, 0x02, 0x7D, 0x03, 0xF7}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Data, PlacedAtTheFingersPosition) {
  CompileRun run;
  // The second *DATA runs on finger B0 after "c2", so it lands at 1920 while the first lands at
  // 960 after "c4".
  ASSERT_EQ(run.compile("c4 *DATA\"7F\" #B0 c2 *DATA\"7E\""), 0) << run.error();
  const auto events = run.events(SYSEX_EVENT);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]->tick, 960u);
  EXPECT_EQ(events[1]->tick, 1920u);
}

TEST(Data, PoolAndSetupBelongToOneCompile) {
  CompileRun run;
  ASSERT_EQ(run.compile("*POOL\"41\" *DATA\"\""), 0) << run.error();
  // The pool and the skip flag from the first compile must not carry over: the second message has
  // no prefix and skipSetup is back to 0.
  ASSERT_EQ(run.compile("*DATA\"2\""), 0) << run.error();
  ASSERT_EQ(run.events(SYSEX_EVENT).size(), 1u);
  EXPECT_EQ(messageBytes(run.events(SYSEX_EVENT)[0]), (std::vector<int>{0xF0, 0x02, 0xF7}));
  EXPECT_EQ(run.song.skipSetup, 0);
}

TEST(Data, EmptyDataSkipsTheSetup) {
  CompileRun run;
  ASSERT_EQ(run.compile("*DATA\"\" c"), 0) << run.error();
  // An empty *DATA sets the skip flag and adds no message. Two of them are reported as a
  // duplicate, as DataTwice shows.
  EXPECT_EQ(run.song.skipSetup, 1);
  EXPECT_TRUE(run.events(SYSEX_EVENT).empty());
}

// ------------------------------------------------------------ venue

struct RoomCase {
  const char* name;
  const char* parameter;
  // Unset slots hold 0xFF in the data byte.
  std::vector<std::pair<int, int>> slots;  // slot, value; every other slot unset
};
void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

class RoomTest : public ::testing::TestWithParam<RoomCase> {};

TEST_P(RoomTest, SetsSlotsWithChecksums) {
  const RoomCase& c = GetParam();
  CompileRun run;
  ASSERT_EQ(run.compile(std::string("*ROOM\"") + c.parameter + "\""), 0) << run.error();
  // std::array is used without including <array>, so this relies on some other header bringing it
  // in.
  std::array<int, EFFECT_SLOT_COUNT> expected;
  expected.fill(0xFF);
  for (auto [slot, value] : c.slots) expected[slot] = value;
  for (int k = 0; k < EFFECT_SLOT_COUNT; ++k) {
    const auto& slot = run.song.effectSlots[k];
    // Each slot carries its own address: slots 0 to 5 get 0x30 to 0x35 and slot 6 onward skips
    // one, so slot 6 gets 0x37 and slot 7 gets 0x38.
    const uint8_t address = static_cast<uint8_t>(k < 6 ? 0x30 + k : 0x31 + k);
    EXPECT_EQ(slot[7], address) << k;
    // EFFECT_SLOT_DATA indexes the value byte inside the slot's message.
    EXPECT_EQ(slot[EFFECT_SLOT_DATA], expected[k]) << "slot " << k;
    if (expected[k] != 0xFF) {
      // Only set slots are checked for a checksum, taken over the two address bytes before the
      // slot address and the value.
      EXPECT_EQ(slot[9], rolandChecksum({0x40, 0x01, address, static_cast<uint8_t>(expected[k])})) << k;
    }
    EXPECT_EQ(slot[0], 0xF0);
    EXPECT_EQ(slot[10], 0xF7);
  }
}

// Slot 0 holds the reverb macro, which defaults to 4 when R has no digit, and slots 1 to 6 hold
// its bracketed values. Slot 7 holds the chorus macro, which defaults to 2, and slots 8 to 14 hold
// its values. An empty value in brackets leaves its slot unset, blanks are ignored anywhere, and
// an empty parameter sets nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomTest,
    ::testing::Values(RoomCase{"ReverbDefault", "R", {{0, 4}}}, RoomCase{"ChorusDefault", "Q", {{7, 2}}},
                      RoomCase{"ReverbLevel", "R(,,90)", {{0, 4}, {3, 90}}},
                      RoomCase{"MacroZero", "R0Q7", {{0, 0}, {7, 7}}},
                      RoomCase{"AllReverbValues", "R1(7,7,127,127,127,127)",
                               {{0, 1}, {1, 7}, {2, 7}, {3, 127}, {4, 127}, {5, 127}, {6, 127}}},
                      RoomCase{"AllChorusValues", " Q 3 ( 1 , 2 , 3 , 4 , 5 , 6 , 7 ) ",
                               {{7, 3}, {8, 1}, {9, 2}, {10, 3}, {11, 4}, {12, 5}, {13, 6}, {14, 7}}},
                      RoomCase{"BothInAnyOrder", "Q(,,64)R2()", {{7, 2}, {10, 64}, {0, 2}}},
                      RoomCase{"Nothing", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ colours

TEST(Colours, StoredAsBlueGreenRed) {
  CompileRun run;
  // Several member letters may share one colour group, and blanks between groups are allowed.
  ASSERT_EQ(run.compile("*COLR\"AB(FF0000) Z(00ff00)O(123456)\""), 0) << run.error();
  // The code is given as red, green, blue and stored with the byte order reversed: FF0000 becomes
  // 0x0000FF, and 123456 becomes 0x563412 for O, the member at index 15.
  EXPECT_EQ(run.song.memberColours[0], 0x0000FFu);
  EXPECT_EQ(run.song.memberColours[1], 0x0000FFu);
  EXPECT_EQ(run.song.memberColours[DRUM_CHANNEL_Z], 0x00FF00u);
  EXPECT_EQ(run.song.memberColours[15], 0x563412u);
  EXPECT_EQ(run.song.memberColours[2], 0x40C0FFu) << "untouched: the default of member C";
}

TEST(Colours, EarlierGroupsStayAfterAnErrorAndResetOnTheNextLoad) {
  CompileRun run;
  // The first group is stored before the malformed "B(00)" fails, and the compile does not undo
  // it.
  EXPECT_NE(run.compile("*COLR\"A(0000FF)B(00)\""), 0);
  EXPECT_EQ(run.song.memberColours[0], 0xFF0000u);
  ASSERT_EQ(run.compile("c"), 0) << run.error();
  // The next compile restores the default colour of member A.
  EXPECT_EQ(run.song.memberColours[0], 0x6000FFu);
}

// ------------------------------------------------------------ member defaults

TEST(Fing, EveryFingerOfEveryMember) {
  CompileRun run;
  ASSERT_EQ(run.compile("*FING\"o5\" x1 c"), 0) << run.error();
  for (const Finger& f : run.song.fingers) EXPECT_EQ(f.octave, 5);
  // With octave 5 set for everyone, "c" sounds at key 72 rather than the default 60.
  EXPECT_EQ(run.keys(), (std::vector<int>{72}));
}

TEST(Fing, GroupsThenEveryoneAgain) {
  CompileRun run;
  // A later part without a group applies to everyone and overrides the earlier A and B group, so
  // even B9 ends at octave 3.
  ASSERT_EQ(run.compile("*FING\"AB(o5)o3\" c #B9 c #C0 c"), 0) << run.error();
  for (int channel = 0; channel < MEMBER_COUNT; ++channel)
    for (int index = 0; index < FINGERS_PER_MEMBER; ++index) EXPECT_EQ(run.song.finger(channel, index).octave, 3);
  // On the second compile, blanks inside the parameter are ignored and Z gets its own group. The
  // keys show A0 and B0 at octave 5 and Z0 at octave 2, while member C keeps the default octave 4.
  ASSERT_EQ(run.compile("*FING\"A B ( o5 ) Z(o2) x1\" c #B0 c #Z0 c"), 0) << run.error();
  EXPECT_EQ(run.song.finger(0, 9).octave, 5);
  EXPECT_EQ(run.song.finger(DRUM_CHANNEL_Z, 0).octave, 2);
  EXPECT_EQ(run.song.finger(2, 0).octave, 4);
  EXPECT_EQ(run.keys(), (std::vector<int>{72, 72, 36}));
  // x1 outside any group reaches every finger's noteNames.
  for (const Finger& f : run.song.fingers) EXPECT_EQ(f.noteNames, 1);
}

TEST(Fing, SeveralCommandsInOneGroup) {
  CompileRun run;
  // One group can hold several settings. Finger C4 gets them even though the score plays C0, so
  // every finger of the member is set, not just the current one.
  ASSERT_EQ(run.compile("*FING\"C(v90o6x1)\" #C0 c"), 0) << run.error();
  EXPECT_EQ(run.song.finger(2, 4).octave, 6);
  EXPECT_EQ(run.song.finger(2, 4).velocity, 90);
  EXPECT_EQ(run.song.finger(0, 0).octave, 4);
  ASSERT_EQ(run.notes().size(), 1u);
  EXPECT_EQ(run.notes()[0].key, 84);
}

TEST(Fing, EmptyDoesNothing) {
  CompileRun run;
  // An empty *FING changes nothing, so "c" stays at key 60.
  ASSERT_EQ(run.compile("*FING\"\" x1 c"), 0) << run.error();
  EXPECT_EQ(run.keys(), (std::vector<int>{60}));
}

// ------------------------------------------------------------ score options

TEST(Lily, HandedToTheScoreOptions) {
  CompileRun run(true);
  // Header digit 1 puts its text, quoted, in the first header field. "-x" sets the notation flag
  // on finger A1 but not on A0.
  ASSERT_EQ(run.compile("*LILY\"1 Title\" *LILY\"-x\" c"), 0) << run.error();
  ASSERT_NE(run.song.headerFields[0], nullptr);
  EXPECT_EQ(std::u16string(run.song.headerFields[0]), u"\"Title\"");
  EXPECT_EQ(run.song.finger(0, 0).scoreFlags[SCORE_FLAG_NOTATION], 0);
  EXPECT_EQ(run.song.finger(0, 1).scoreFlags[SCORE_FLAG_NOTATION], 1);
}

TEST(Lily, HeaderDigitOnce) {
  CompileRun run(true);
  // Each header digit may be given once per score.
  EXPECT_NE(run.compile("*LILY\"2a\"\n*LILY\"2b\""), 0);
  EXPECT_EQ(run.error(), "コマンドが重複しています\n1行目：2行目 ⇒ *LILY\"2b\"");
}

// ------------------------------------------------------------ encoder options

TEST(Lame, KeptWhenAnEncoderIsConfigured) {
  CompileRun run;
  run.song.lameConfigured = true;
  // The stored options are trimmed at both ends and have backquotes turned into double quotes. The
  // split arguments lose the quotes, and backslashes are kept.
  ASSERT_EQ(run.compile("*LAME\"  -b 192 --tt `Night Song` --tc C:\\x\\y  \""), 0) << run.error();
  ASSERT_NE(run.song.lameOptions, nullptr);
  EXPECT_EQ(std::u16string(run.song.lameOptions), u"-b 192 --tt \"Night Song\" --tc C:\\x\\y");
  EXPECT_EQ(run.song.lameArguments,
            (std::vector<std::u16string>{u"-b", u"192", u"--tt", u"Night Song", u"--tc", u"C:\\x\\y"}));
}

TEST(Lame, ForgottenByTheNextCompile) {
  CompileRun run;
  run.song.lameConfigured = true;
  // The options last for one compile only.
  ASSERT_EQ(run.compile("*LAME\"-V2\""), 0) << run.error();
  ASSERT_EQ(run.song.lameArguments.size(), 1u);
  ASSERT_EQ(run.compile("c"), 0) << run.error();
  EXPECT_EQ(run.song.lameOptions, nullptr);
  EXPECT_TRUE(run.song.lameArguments.empty());
}

TEST(Lame, IgnoredWithoutAnEncoderOrWhenEmpty) {
  CompileRun run;
  // Options are dropped when no encoder is configured, and options that are only blanks are
  // dropped even when one is.
  ASSERT_EQ(run.compile("*LAME\"-b 192\""), 0) << run.error();
  EXPECT_EQ(run.song.lameOptions, nullptr);
  EXPECT_TRUE(run.song.lameArguments.empty());
  CompileRun empty;
  empty.song.lameConfigured = true;
  ASSERT_EQ(empty.compile("*LAME\"   \""), 0) << empty.error();
  EXPECT_EQ(empty.song.lameOptions, nullptr);
}

struct SplitCase {
  const char* name;
  std::u16string options;
  std::vector<std::u16string> arguments;
  // The index unsafeLameArgument returns, or -1.
  int unsafe;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class LameSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LameSplitTest, Splits) {
  const SplitCase& c = GetParam();
  const auto arguments = splitLameOptions(c.options);
  EXPECT_EQ(arguments, c.arguments);
  EXPECT_EQ(unsafeLameArgument(arguments), c.unsafe);
}

// The flagged index is the option itself, not the path after it. "--tt --ti" is flagged at 1
// because an option name is refused even in a value's place. Option names are matched regardless
// of case, while other options in capitals pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, LameSplitTest,
    ::testing::Values(SplitCase{"Empty", u"", {}, -1}, SplitCase{"Blanks", u" \t\u3000 ", {}, -1},
                      SplitCase{"Plain", u"-V2  -q 0", {u"-V2", u"-q", u"0"}, -1},
                      SplitCase{"Quoted", u"--ta \"A  B\" x", {u"--ta", u"A  B", u"x"}, -1},
                      SplitCase{"QuoteInsideWord", u"--tt=\"a b\"c", {u"--tt=a bc"}, -1},
                      SplitCase{"EmptyQuoted", u"--tc \"\"", {u"--tc", u""}, -1},
                      SplitCase{"Unclosed", u"--tt \"a b", {u"--tt", u"a b"}, -1},
                      SplitCase{"BackslashLiteral", u"--tc a\\\"b\"", {u"--tc", u"a\\b"}, -1},
                      SplitCase{"ShellCharactersAreText", u"--tt $(rm) ;|&", {u"--tt", u"$(rm)", u";|&"}, -1},
                      SplitCase{"AlbumArt", u"-b 128 --ti cover.jpg", {u"-b", u"128", u"--ti", u"cover.jpg"}, 2},
                      SplitCase{"NoGap", u"--nogap a.wav", {u"--nogap", u"a.wav"}, 0},
                      SplitCase{"NoGapOut", u"--nogapout dir", {u"--nogapout", u"dir"}, 0},
                      SplitCase{"OutDir", u"-h --out-dir x", {u"-h", u"--out-dir", u"x"}, 1},
                      SplitCase{"TitleMayNameTheOption", u"--tt --ti", {u"--tt", u"--ti"}, 1},
                      // The encoder matches option names ignoring case.
                      SplitCase{"AlbumArtInCapitals", u"--TI cover.jpg", {u"--TI", u"cover.jpg"}, 0},
                      SplitCase{"AlbumArtMixedCase", u"-b 128 --Ti cover.jpg", {u"-b", u"128", u"--Ti", u"cover.jpg"}, 2},
                      SplitCase{"OutDirMixedCase", u"--OUT-Dir x", {u"--OUT-Dir", u"x"}, 0},
                      SplitCase{"NoGapInCapitals", u"--NOGAP a.wav", {u"--NOGAP", u"a.wav"}, 0},
                      SplitCase{"OtherCapitalsPass", u"--TT Title -V2", {u"--TT", u"Title", u"-V2"}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ media paths

struct PathCase {
  const char* name;
  std::u16string path;
  bool plain;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class MediaPathTest : public ::testing::TestWithParam<PathCase> {};

// Each case gives a path and whether isPlainMediaPath accepts it.
TEST_P(MediaPathTest, OnlyPlainFiles) { EXPECT_EQ(isPlainMediaPath(GetParam().path), GetParam().plain); }

// An empty path counts as plain. Device names are refused even with an extension, a trailing blank
// or a folder in front, while names that only begin like them, such as console or com10, pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaPathTest,
    ::testing::Values(PathCase{"Relative", u"a.wav", true}, PathCase{"Folder", u"sounds/intro one.mp3", true},
                      PathCase{"Parent", u"..\\shared\\a.wav", true}, PathCase{"Drive", u"D:\\m\\a.wav", true},
                      PathCase{"Rooted", u"\\m\\a.wav", true}, PathCase{"Japanese", u"音/歌.wav", true},
                      PathCase{"Empty", u"", true}, PathCase{"ConsoleLike", u"console.wav", true},
                      PathCase{"Com10", u"com10.wav", true},
                      PathCase{"Url", u"http://host/a.wav", false}, PathCase{"FileUrl", u"file:///C:/a.wav", false},
                      PathCase{"Unc", u"\\\\host\\share\\a.wav", false},
                      PathCase{"UncForward", u"//host/share/a.wav", false},
                      PathCase{"Device", u"\\\\.\\PhysicalDrive0", false},
                      PathCase{"LongPrefix", u"\\\\?\\C:\\a.wav", false},
                      PathCase{"Stream", u"a.wav:hidden", false}, PathCase{"DriveStream", u"C:a.wav:x", false},
                      PathCase{"Con", u"CON", false}, PathCase{"NulExtension", u"sub\\nul.wav", false},
                      PathCase{"Com1", u"COM1.wav", false}, PathCase{"Lpt9", u"x/lpt9", false},
                      PathCase{"AuxWithBlank", u"aux .wav", false}, PathCase{"Wildcard", u"*.wav", false},
                      PathCase{"Pipe", u"a|b.wav", false}, PathCase{"LineFeed", u"a\nb.wav", false},
                      PathCase{"Nul", std::u16string(u"a\0b.wav", 7), false}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ fonts

struct FontRun : CompileRun {
  FontRun() {
    // Fonts are changed only outside batch mode, so this fixture turns it off and lists the
    // families the platform reports as installed.
    reporter.batchMode = false;
    platform.fontFamilies = {u"Meiryo UI", u"Arial", u"ＭＳ ゴシック"};
  }
};

struct FontCase {
  const char* name;
  const char* score;
  std::vector<std::u16string> events;
  // The font in force after the score, style digit first.
  std::u16string currentFont;
};
void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

class FontTest : public ::testing::TestWithParam<FontCase> {};

TEST_P(FontTest, ChangesFontWhenInstalled) {
  const FontCase& c = GetParam();
  FontRun run;
  ASSERT_EQ(run.compile(c.score), 0) << run.error();
  std::vector<std::u16string> texts;
  for (const SongEvent* e : run.events(FONT_CHANGE)) texts.emplace_back(e->text);
  EXPECT_EQ(texts, c.events);
  EXPECT_EQ(run.song.currentFont, c.currentFont);
}

// Only the last comma separates the style, so "Arial,x,1" looks for a family named "Arial,x",
// finds none and leaves the default. Family names match regardless of case but keep the spelling
// given. An empty name keeps the current family and changes only the style.
INSTANTIATE_TEST_SUITE_P(
    Cases, FontTest,
    ::testing::Values(FontCase{"PlainStyle", "*FONT\"Arial\"", {u"0Arial"}, u"0Arial"},
                      FontCase{"BoldItalic", "*FONT\" Arial , 3 \"", {u"3Arial"}, u"3Arial"},
                      FontCase{"LastCommaSeparates", "*FONT\"Arial,x,1\"", {}, u"1Meiryo UI"},
                      FontCase{"CaseOfLettersIgnored", "*FONT\"arial,2\"", {u"2arial"}, u"2arial"},
                      FontCase{"Japanese", "*FONT\"ＭＳ ゴシック,1\"", {u"1ＭＳ ゴシック"}, u"1ＭＳ ゴシック"},
                      FontCase{"NotInstalled", "*FONT\"NoSuchFont\"", {}, u"1Meiryo UI"},
                      FontCase{"EmptyNameKeepsFamily", "*FONT\"Arial\" *FONT\",2\"", {u"0Arial", u"2Arial"}, u"2Arial"},
                      FontCase{"EmptyNameAtStart", "*FONT\"\"", {u"0Meiryo UI"}, u"0Meiryo UI"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Font, UninstalledNameReachesOnlyTheLookup) {
  FontRun run;
  ASSERT_EQ(run.compile("c4 *FONT\"Arial\" c *FONT\"Gone;rm -rf\""), 0) << run.error();
  // Each name is only passed to the font lookup, and nothing is run through the platform.
  EXPECT_EQ(run.platform.fontQueries, (std::vector<std::u16string>{u"Arial", u"Gone;rm -rf"}));
  EXPECT_TRUE(run.platform.runs.empty());
  ASSERT_EQ(run.events(FONT_CHANGE).size(), 1u);
  // The one change, for Arial, is placed at 960 after the quarter note; the uninstalled name
  // produces no event.
  EXPECT_EQ(run.events(FONT_CHANGE)[0]->tick, 960u);
}

TEST(Font, NothingInBatchMode) {
  // The plain fixture is in batch mode, so no lookup happens and no event is made.
  CompileRun run;  // batch mode
  run.platform.fontFamilies = {u"Arial"};
  ASSERT_EQ(run.compile("*FONT\"Arial\""), 0) << run.error();
  EXPECT_TRUE(run.events(FONT_CHANGE).empty());
  EXPECT_TRUE(run.platform.fontQueries.empty());
  // The checks of the parameter still apply.
  CompileRun bad;
  // Style 9 is still refused in batch mode.
  EXPECT_NE(bad.compile("*FONT\"Arial,9\""), 0);
}

TEST(Font, HeadTakesTheFontInForce) {
  FontRun run;
  ASSERT_EQ(run.compile("*FONT\"Arial,1\" *HEAD\"t\" *FONT\"Meiryo UI\""), 0) << run.error();
  // The title takes the font in force when *HEAD runs, so the *FONT after it changes only the
  // current font.
  EXPECT_EQ(run.song.titleFont, u"1Arial");
  EXPECT_EQ(run.song.currentFont, u"0Meiryo UI");
}

// ------------------------------------------------------------ edit commands

struct EditCase {
  const char* name;
  const char* score;
  int position;
  int count;
  std::u16string inserted;
  // The expected result appears only when the score is compiled with its finishing pass.
  std::u16string merged;  // the preceding text after the timeline passes
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditTest, RecordsThenMerges) {
  const EditCase& c = GetParam();
  CompileRun run;
  ASSERT_EQ(run.compile(c.score), 0) << run.error();
  const auto edits = run.events(TEXT_APPEND);
  ASSERT_EQ(edits.size(), 1u);
  // The position is kept in the finger field as a signed byte. Negative positions are stored one
  // lower, so -0 and -2 become -1 and -3, and an edit without brackets is -1, appending at the
  // end.
  EXPECT_EQ(static_cast<int8_t>(edits[0]->finger), c.position);
  // The deletion count is kept in staffStep, with 0 for none.
  EXPECT_EQ(edits[0]->staffStep, c.count);
  EXPECT_EQ(std::u16string(edits[0]->text), c.inserted);
  // Every edit in the table is on the score's second line.
  EXPECT_EQ(edits[0]->line, 2u);

  CompileRun finished;
  // The second argument asks for the finished song, where edits are merged into the preceding text
  // and no TEXT_APPEND events remain.
  ASSERT_EQ(finished.compile(c.score, true), 0) << finished.error();
  EXPECT_TRUE(finished.events(TEXT_APPEND).empty());
  std::vector<std::u16string> texts;
  for (const SongEvent* e : finished.events(TEXT_MARK))
    if (e->text) texts.emplace_back(e->text);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), shown(c.merged));
}

// Positions count from the start, or from the end when negative: -2 on "Hello" inserts before
// "lo". A count of 127 deletes whatever is left. Position 127 on a five-letter text lands at the
// end, where there is nothing to delete.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditTest,
    ::testing::Values(EditCase{"Append", "*TEXT\"Hello\" c\n*\" world\" c", -1, 0, u" world", u"Hello world"},
                      EditCase{"Insert", "*TEXT\"Hello\" c\n*(1)\"-\" c", 1, 0, u"-", u"H-ello"},
                      EditCase{"FromEnd", "*TEXT\"Hello\" c\n*(-2)\"-\" c", -3, 0, u"-", u"Hel-lo"},
                      EditCase{"MinusZeroIsTheEnd", "*TEXT\"Hello\" c\n*(-0)\"!\" c", -1, 0, u"!", u"Hello!"},
                      EditCase{"Replace", "*TEXT\"Hello\" c\n*(0,1)\"J\" c", 0, 1, u"J", u"Jello"},
                      EditCase{"DeleteOnly", "*TEXT\"Hello\" c\n*(1,127)\"\" c", 1, 127, u"", u"H"},
                      EditCase{"Limits", "*TEXT\"Hello\" c\n*(127,127)\"`\" c", 127, 127, u"\"", u"Hello\""},
                      EditCase{"Unescaped", "*TEXT\"a\" c\n*\"`b`` `@\" c", -1, 0, u"\"b\" `", u"a\"b\" `"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Edit, NotClosed) {
  CompileRun run;
  // An opening with no closing quote is its own error.
  EXPECT_NE(run.compile("*\""), 0);
  EXPECT_EQ(run.error(), "追記指定が完結していません\n1行目 ⇒ *\"");
}

// ------------------------------------------------------------ the MIDI file

#ifndef _WIN32
using testing::runCommand;

// Absolute time, message type and its data, one line per message.
const char* READ_BACK = R"(import sys, mido
t = 0
for msg in mido.MidiFile(sys.argv[1]).tracks[0]:
    t += msg.time
    d = msg.dict()
    d.pop('time')
    kind = d.pop('type')
    if 'text' in d:
        d['text'] = d['text'].encode('latin1').decode('utf-8')
    if 'name' in d:
        d['name'] = d['name'].encode('latin1').decode('utf-8')
    if 'data' in d:
        d['data'] = bytes(d['data']).hex()
    print(t, kind, ' '.join('%s=%s' % (k, d[k]) for k in sorted(d)))
)";
#endif

// Runs Python with the mido package to read the written file back, so these tests check the bytes
// that reach the file rather than only the song events.
class StarCommandsInMidiFile : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // Windows builds skip every test in this fixture.
    GTEST_SKIP() << "the Linux python is not run under Wine";
#else
    bool ok = false;
    // The tests are skipped, not failed, when /usr/bin/python3 cannot import mido.
    runCommand("/usr/bin/python3 -c 'import mido' 2>/dev/null", ok);
    if (!ok) GTEST_SKIP() << "/usr/bin/python3 with mido is not installed";
    // The process id and the test name give each test its own folder, so parallel runs do not
    // share files.
    dir_ = std::filesystem::temp_directory_path() /
           ("zelvo_star_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // The script turns each message in the first track into one line: absolute tick, type and
    // sorted fields. It decodes texts as UTF-8 because mido reads them as Latin-1, and prints data
    // bytes as hexadecimal without F0 and F7.
    std::ofstream(dir_ / "read_back.py") << READ_BACK;
#endif
  }
  void TearDown() override {
    // dir_ stays empty when SetUp skipped, so nothing is removed then.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Compiles and finishes the score, writes it with UTF-8 texts through the
  // real platform and reads it back.
  std::vector<std::string> fileOf(const std::string& score) {
    std::vector<std::string> lines;
#ifndef _WIN32
    CompileRun run;
    EXPECT_EQ(run.compile(score, true), 0) << run.error();
    const auto path = dir_ / "song.mid";
    // MIDI_TEXT_ALL with true asks the writer for every kind of text, written as UTF-8.
    EXPECT_TRUE(writeMidiFile(run.song, hostPlatform(), fromUtf8(path.string()), {MIDI_TEXT_ALL, true}));
    bool ok = false;
    // An empty line vector together with a failed expectation means the write or the script
    // failed; ok carries the script's exit result.
    std::string out = runCommand("/usr/bin/python3 " + (dir_ / "read_back.py").string() + " " + path.string(), ok);
    EXPECT_TRUE(ok) << out;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
#else
    (void)score;
#endif
    return lines;
  }

  // The per-test folder holding the script and the song.
  std::filesystem::path dir_;
};

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(StarCommandsInMidiFile, TextsCuesTitleAndData) {
  // At tempo 125 a quarter (960 ticks) lasts 480 ms: 120 steps. The song
  // starts 480 file ticks in, after the set-up section.
  const auto lines = fileOf("*HEAD\"夜の歌\" *TEXT\"あ\" c4 *MARK\"B\" *WAVE\"a b.wav\" c *STOP\"end\" "
                            "*DATA\"41,10,42,12,(40,00,7F,00)\" c");
  ASSERT_FALSE(lines.empty());
  // The title goes to the track name at tick 0, ahead of the set-up section.
  EXPECT_THAT(lines, Contains("0 track_name name=夜の歌"));
  EXPECT_THAT(lines, Contains("480 lyrics text=あ"));
  EXPECT_THAT(lines, Contains("600 lyrics text=B"));
  // The media cue and the mark share tick 600: 480 for the set-up section plus 120 for one
  // quarter.
  EXPECT_THAT(lines, Contains("600 cue_marker text=a b.wav"));
  EXPECT_THAT(lines, Contains("720 lyrics text=end"));
  EXPECT_THAT(lines, Contains("720 sysex data=4110421240007f0041"));
  // The GS reset of the set-up section is there.
  EXPECT_THAT(lines, Contains("0 sysex data=4110421240007f0041"));
}

TEST_F(StarCommandsInMidiFile, EditedTextIsWrittenMerged) {
  // Both edits follow "Hello" and merge into one text at 600. The replacement comes first, then
  // the append.
  const auto lines = fileOf("*TEXT\"Hello\" c *(0,1)\"J\" *\"!\" c");
  EXPECT_THAT(lines, Contains("480 lyrics text=Hello"));
  EXPECT_THAT(lines, Contains("600 lyrics text=Jello!"));
}

TEST_F(StarCommandsInMidiFile, SetupWithDrumPartAssignModesAndVenue) {
  const auto lines = fileOf("*DRUM\"Z-A1\" *ROOM\"R(,,90)Q0\" #A0 c #Z0 c");
  ASSERT_FALSE(lines.empty());
  std::vector<std::string> sysex;
  // Only the SysEx lines are kept, in file order; after the first, they are 20 file ticks apart.
  for (const std::string& line : lines)
    if (line.find("sysex") != std::string::npos) sysex.push_back(line);
  // A (part 1, address 0x11) becomes a drum part with assign mode 1; Z turns
  // back to an ordinary part; reverb macro 4, reverb level 90, chorus macro 0.
  EXPECT_THAT(sysex, ::testing::ElementsAre("0 sysex data=4110421240007f0041", "24 sysex data=411042124011150218",
                                            "44 sysex data=41104212401015001b", "64 sysex data=41104212401114011a",
                                            "84 sysex data=41104212400130040b", "104 sysex data=411042124001335a32",
                                            "124 sysex data=411042124001380007"));
}

TEST_F(StarCommandsInMidiFile, EmptyDataLeavesOutTheSetup) {
  const auto lines = fileOf("*DATA\"\" *ROOM\"R\" *TEXT\"x\" c");
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("sysex")));
  // With the set-up section left out, the song starts at file tick 0 rather than 480, and the
  // *ROOM settings are not written either.
  EXPECT_THAT(lines, Contains("0 lyrics text=x"));
}

}  // namespace
}  // namespace zelvo
