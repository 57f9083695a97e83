/*
 * Tests ScoreReader's choice of encoding and its decoding on in-memory files. It checks that three
 * encodings of one score give the same tokens, and it tests looksLikeUnmarkedUtf8 and the two
 * Unicode decoders directly. The parameterized tables give each case a name, which gtest prints
 * and uses as the test's name.
 */
#include "source/score_reader.h"

#include <gtest/gtest.h>

#include "support/memory_platform.h"
#include "support/score_fixture.h"

namespace zelvo {
namespace {

using testing::MemoryPlatform;
using testing::ScoreRun;
using testing::Stage;

// Reads until END_OF_SCORE, then asks once more to check that the end repeats; the encoding is
// reported only when a pointer is given.
std::u16string readAll(Platform& platform, std::u16string_view path, ScoreEncoding* encoding = nullptr) {
  ScoreReader reader;
  EXPECT_TRUE(reader.open(platform, path));
  if (encoding) *encoding = reader.encoding();
  std::u16string out;
  for (char16_t c = reader.nextScoreChar(); c != END_OF_SCORE; c = reader.nextScoreChar()) out += c;
  EXPECT_EQ(reader.nextScoreChar(), END_OF_SCORE) << "the end stays the end";
  return out;
}

// Writes each code unit as two bytes in the chosen order, led by the mark FEFF unless mark is
// false; characters beyond the BMP are already surrogate pairs in the u16string.
std::string utf16(std::u16string_view text, bool bigEndian, bool mark = true) {
  std::string out;
  auto put = [&](char16_t c) {
    char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  };
  if (mark) put(0xFEFF);
  for (char16_t c : text) put(c);
  return out;
}

struct EncodingCase {
  const char* name;
  std::string bytes;
  ScoreEncoding encoding;
  std::u16string text;
};
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }


class EncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingTest, ChoosesModeAndDecodes) {
  MemoryPlatform platform;
  platform.files[u"/s"] = GetParam().bytes;
  ScoreEncoding encoding;
  EXPECT_EQ(readAll(platform, u"/s", &encoding), GetParam().text);
  EXPECT_EQ(encoding, GetParam().encoding);
}

// Big-endian keeps CR LF while the other modes fold it. The ANSI cases expect the memory
// platform's decoder to give Japanese characters, so unmarked UTF-8 C3 A9 comes out as two
// half-width characters. A lone CR and a final CR survive folding, an empty file is ANSI, and a
// bare mark yields no text.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodingTest,
    ::testing::Values(
        EncodingCase{"Utf16BigEndian", utf16(u"c\r\nド𝄞", true), ScoreEncoding::UTF16_BIG_ENDIAN, u"c\r\nド𝄞"},
        EncodingCase{"Utf16LittleEndian", utf16(u"c\r\nド𝄞", false), ScoreEncoding::UTF16_LITTLE_ENDIAN,
                     u"c\nド𝄞"},
        EncodingCase{"Utf8WithMark", "\xEF\xBB\xBF" "c\r\n\xE3\x83\x89", ScoreEncoding::UTF8, u"c\nド"},
        EncodingCase{"Utf8FromEFBF", "\xEF\xBF\xBD" "c", ScoreEncoding::UTF8, u"\uFFFDc"},
        EncodingCase{"AnsiShiftJis", "c \x83\x68\x83\x8C\r\nd", ScoreEncoding::ANSI, u"c ドレ\nd"},
        EncodingCase{"Utf8WithoutMarkIsAnsi", "c \xC3\xA9", ScoreEncoding::ANSI, u"c \uFF83\uFF69"},
        EncodingCase{"LoneCrKept", "\xEF\xBB\xBF" "a\rb\r", ScoreEncoding::UTF8, u"a\rb\r"},
        EncodingCase{"Empty", "", ScoreEncoding::ANSI, u""},
        EncodingCase{"OneByte", "c", ScoreEncoding::ANSI, u"c"},
        EncodingCase{"MarkOnly", "\xFF\xFE", ScoreEncoding::UTF16_LITTLE_ENDIAN, u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Encodings, BigEndianLittleEndianAndUtf8GiveTheSameTokens) {
  const std::u16string score = u"*TEXT\"ドレミ\" c4 d8\r\n; コメント\r\n[c e g]2 'Cm7' { f }3";
  std::vector<std::string> reference;
  for (std::string bytes : {"\xEF\xBB\xBF" + toUtf8(score), utf16(score, true), utf16(score, false)}) {
    ScoreRun run;
    // The ASSERT ends the whole test on a failed run and prints that run's error.
    ASSERT_EQ(run.runBytes(bytes), 0) << run.error();
    if (reference.empty())
      reference = run.tokens();
    else
      EXPECT_EQ(run.tokens(), reference);
    EXPECT_EQ(run.token(0)->text, std::u16string_view(u"*TEXT\"ドレミ\""));
    EXPECT_EQ(run.token(6)->line, 3u);
  }
  EXPECT_EQ(reference.size(), 12u);
}

TEST(Encodings, LongLinesArriveWhole) {
  // The 5002 code units plus the mark make 10006 bytes in big-endian, where no CR folding changes
  // the text.
  std::u16string line(5000, u'c');
  line += u"\nd";
  MemoryPlatform platform;
  platform.files[u"/s"] = utf16(line, true);
  EXPECT_EQ(readAll(platform, u"/s"), line);
}

TEST(Encodings, MissingFileDoesNotOpen) {
  MemoryPlatform platform;
  ScoreReader reader;
  // The memory platform has no file at this path, so openRead fails.
  EXPECT_FALSE(reader.open(platform, u"/nope"));
}

struct UnmarkedCase {
  const char* name;
  std::string bytes;
  bool whole;
  bool utf8;
};
void PrintTo(const UnmarkedCase& c, std::ostream* os) { *os << c.name; }

class UnmarkedUtf8Test : public ::testing::TestWithParam<UnmarkedCase> {};

TEST_P(UnmarkedUtf8Test, TellsUtf8FromTheCodePage) {
  EXPECT_EQ(looksLikeUnmarkedUtf8(GetParam().bytes, GetParam().whole), GetParam().utf8);
}

// The cases mix valid UTF-8, CP932 bytes that break UTF-8 rules, marked files that never count,
// and a sequence cut at the end, which passes only when the head is not the whole file.
INSTANTIATE_TEST_SUITE_P(
    Table, UnmarkedUtf8Test,
    ::testing::Values(
        UnmarkedCase{"japanese_utf8", "*TEXT\"\xE3\x83\x89\xE3\x83\xAC\xE3\x83\x9F\"\n#A0 c", true, true},
        UnmarkedCase{"accented_latin", "*TEXT\"caf\xC3\xA9\"", true, true},
        UnmarkedCase{"emoji", "\xF0\x9F\x8E\xB5 c", true, true},
        UnmarkedCase{"ascii_reads_the_same_either_way", "#A0 x1 c d e\n", true, false},
        UnmarkedCase{"empty", "", true, false},
        // The same text in CP932: kana begin with 0x83, never a UTF-8 start.
        UnmarkedCase{"japanese_cp932", "*TEXT\"\x83\x68\x83\x8C\x83\x7E\"", true, false},
        UnmarkedCase{"half_width_katakana_cp932", "\xC4\xDE\xDA\xD0 c", true, false},
        UnmarkedCase{"with_a_utf8_mark", "\xEF\xBB\xBF\xE3\x81\x82", true, false},
        UnmarkedCase{"utf16_little_endian", "\xFF\xFE\x42\x30", true, false},
        UnmarkedCase{"utf16_big_endian", "\xFE\xFF\x30\x42", true, false},
        UnmarkedCase{"overlong_form", "\xC0\xAF \xE3\x81\x82", true, false},
        UnmarkedCase{"surrogate_half", "\xED\xA0\x80 \xE3\x81\x82", true, false},
        UnmarkedCase{"cut_by_the_head_end", "\xE3\x81\x82\xE3\x81", false, true},
        UnmarkedCase{"cut_at_the_file_end", "\xE3\x81\x82\xE3\x81", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Feeding one byte per call with atEnd false makes the decoder hold every partial sequence. The
// four-byte character comes out as a surrogate pair, and the final empty call has nothing left to
// flush.
TEST(Decoders, Utf8CharactersCutBetweenPieces) {
  auto decoder = makeUtf8Decoder();
  std::string bytes = "a\xE3\x83\x89\xF0\x9D\x84\x9E" "b";
  std::u16string out;
  for (char b : bytes) decoder->decode(std::string_view(&b, 1), false, out);
  decoder->decode({}, true, out);
  EXPECT_EQ(out, u"aド𝄞b");
}

// At the end, held bytes are decoded as they stand; the test expects one U+FFFD per byte of the
// cut sequence.
TEST(Decoders, Utf8IncompleteAtEndBecomesReplacement) {
  auto decoder = makeUtf8Decoder();
  std::u16string out;
  decoder->decode("a\xE3\x83", true, out);
  EXPECT_EQ(out, u"a\uFFFD\uFFFD");
}

}  // namespace
}  // namespace zelvo
