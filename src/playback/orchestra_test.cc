#include "playback/orchestra.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace zelvo {
namespace {

std::vector<uint8_t> utf16le(std::u16string_view text, bool mark = true) {
  std::vector<uint8_t> bytes;
  if (mark) bytes = {0xFF, 0xFE};
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

struct LineCase {
  const char16_t* line;
  OrchestraEntryKind kind;
  const char16_t* path;
  OrchestraMapping mapping;  // source preset, source bank, destination preset, destination bank
};

class OrchestraLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(OrchestraLineTest, MapsAsTheRulesSay) {
  const LineCase& c = GetParam();
  std::optional<OrchestraLine> line = parseOrchestraLine(c.line);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->kind, c.kind);
  EXPECT_EQ(toUtf8(line->path), toUtf8(c.path));
  EXPECT_EQ(line->mapping.sourcePreset, c.mapping.sourcePreset);
  EXPECT_EQ(line->mapping.sourceBank, c.mapping.sourceBank);
  EXPECT_EQ(line->mapping.destPreset, c.mapping.destPreset);
  EXPECT_EQ(line->mapping.destBank, c.mapping.destBank);
}

using K = OrchestraEntryKind;
INSTANTIATE_TEST_SUITE_P(
    Lines, OrchestraLineTest,
    ::testing::Values(
        // Preset 0 bank 0 of the font plays as program 49.
        LineCase{u"strings.sf2|49<1", K::SOUNDFONT, u"strings.sf2", {0, 0, 48, 0}},
        // The source defaults to the destination.
        LineCase{u"piano.sf2|1/8", K::SOUNDFONT, u"piano.sf2", {0, 8, 0, 8}},
        // The destination defaults to the source.
        LineCase{u"piano.sf2|<3/2", K::SOUNDFONT, u"piano.sf2", {2, 2, 2, 2}},
        // The whole font with its own numbering.
        LineCase{u"all.sf2", K::SOUNDFONT, u"all.sf2", {-1, -1, -1, 0}},
        LineCase{u"\tall.sf2 * every preset | 3", K::SOUNDFONT, u"all.sf2", {-1, -1, -1, 0}},
        LineCase{u"all.sf2|", K::SOUNDFONT, u"all.sf2", {-1, -1, -1, 0}},
        LineCase{u"all.sf2|0/5", K::SOUNDFONT, u"all.sf2", {-1, -1, -1, 0}},
        // Limits: programs 1..128, banks 0..128.
        LineCase{u"big.sf2|200/300", K::SOUNDFONT, u"big.sf2", {127, 128, 127, 128}},
        LineCase{u"big.sf2|5/-4<7/-9", K::SOUNDFONT, u"big.sf2", {6, 0, 4, 0}},
        LineCase{u"big.sf2|99999999999<3", K::SOUNDFONT, u"big.sf2", {2, 0, 127, 0}},
        // Blanks inside the mapping and around the path do not count;
        // non-numeric fields read as 0, digits up to the first other character.
        LineCase{u"\u3000my strings.SF2 |  4 9 < 1 / 2 ", K::SOUNDFONT, u"my strings.SF2", {0, 2, 48, 0}},
        LineCase{u"x.sf2|12abc/x", K::SOUNDFONT, u"x.sf2", {11, 0, 11, 0}},
        // An SFZ file takes no source preset and at least preset 0.
        LineCase{u"lead.sfz", K::SFZ, u"lead.sfz", {-1, -1, 0, 0}},
        LineCase{u"lead.SFZ|81/3", K::SFZ, u"lead.SFZ", {-1, -1, 80, 3}},
        // A folder of kana-named SFZ files for one program.
        LineCase{u"drums|26", K::FOLDER, u"drums", {-1, -1, 25, SFZ_FIRST_BANK}},
        LineCase{u"kits\\drums", K::FOLDER, u"kits\\drums", {-1, -1, 0, SFZ_FIRST_BANK}},
        // A dot in a folder name or a blank after the dot is no extension.
        LineCase{u"v1.2/drums|26", K::FOLDER, u"v1.2/drums", {-1, -1, 25, SFZ_FIRST_BANK}},
        LineCase{u"name. x|2", K::FOLDER, u"name. x", {-1, -1, 1, SFZ_FIRST_BANK}},
        // Any other extension keeps the mapping.
        LineCase{u"odd.dls|5", K::OTHER, u"odd.dls", {4, 0, 4, 0}},
        LineCase{u"C:\\fonts\\abs.sf2|1", K::SOUNDFONT, u"C:\\fonts\\abs.sf2", {0, 0, 0, 0}}));

TEST(OrchestraLine, EmptyAndCommentLinesAreSkipped) {
  for (const char16_t* text : {u"", u"   \t", u"* a comment", u"  \u3000 *x.sf2", u"\r"})
    EXPECT_FALSE(parseOrchestraLine(text).has_value()) << toUtf8(text);
}

TEST(OrchestraLine, TheLineEndsAtANul) {
  std::u16string text = u"a.sf2";
  text += u'\0';
  text += u"|5";
  std::optional<OrchestraLine> line = parseOrchestraLine(text);
  ASSERT_TRUE(line);
  EXPECT_EQ(toUtf8(line->path), "a.sf2");
  EXPECT_EQ(line->mapping.destPreset, -1);
}

TEST(OrchestraText, SplitsLinesOfEitherByteOrder) {
  std::vector<std::u16string> lines;
  ASSERT_TRUE(splitOrchestraText(utf16le(u"a.sf2|1\r\nb.sf2\n\r\nc\rd"), &lines));
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"a.sf2|1", u"b.sf2", u"", u"c\rd"}));

  std::vector<uint8_t> big = {0xFE, 0xFF, 0x30, 0x42, 0x00, u'\n', 0x00, u'x'};
  ASSERT_TRUE(splitOrchestraText(big, &lines));
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"あ", u"x"}));
}

TEST(OrchestraText, RefusesTextWithoutAMark) {
  std::vector<std::u16string> lines{u"old"};
  EXPECT_FALSE(splitOrchestraText(utf16le(u"a.sf2", false), &lines));
  EXPECT_TRUE(lines.empty());
  const uint8_t utf8[] = {0xEF, 0xBB, 0xBF, 'a'};
  EXPECT_FALSE(splitOrchestraText(utf8, &lines));
  EXPECT_FALSE(splitOrchestraText({}, &lines));
  // A mark alone is an empty orchestra, and a dangling byte is dropped.
  EXPECT_TRUE(splitOrchestraText(utf16le(u""), &lines));
  EXPECT_TRUE(lines.empty());
  std::vector<uint8_t> odd = utf16le(u"a");
  odd.push_back('b');
  ASSERT_TRUE(splitOrchestraText(odd, &lines));
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"a"}));
}

TEST(OrchestraText, LongLinesGoOnAsTheNextLine) {
  std::vector<std::u16string> lines;
  std::u16string exact(ORCHESTRA_LINE_LIMIT, u'x');
  ASSERT_TRUE(splitOrchestraText(utf16le(exact + u"\r\n" + exact + u"yz"), &lines));
  EXPECT_EQ(lines, (std::vector<std::u16string>{exact, exact, u"yz"}));

  // A surrogate pair at the limit moves to the next line whole.
  std::u16string pair = std::u16string(ORCHESTRA_LINE_LIMIT - 1, u'x') + u"\U0001F3B5";
  ASSERT_TRUE(splitOrchestraText(utf16le(pair), &lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), ORCHESTRA_LINE_LIMIT - 1);
  EXPECT_EQ(lines[1], u"\U0001F3B5");
}

TEST(OrchestraFolder, KanaFileNamesGiveSeventyFiveBanks) {
  EXPECT_EQ(toUtf8(sfzFileName(0)), "あ.sfz");
  EXPECT_EQ(toUtf8(sfzFileName(1)), "い.sfz");
  EXPECT_EQ(toUtf8(sfzFileName(36)), "ヰ.sfz");
  EXPECT_EQ(toUtf8(sfzFileName(74)), "ぽ.sfz");
  OrchestraLine folder{OrchestraEntryKind::FOLDER, u"drums", {}};
  OrchestraLine font{OrchestraEntryKind::SOUNDFONT, u"a.sf2", {}};
  EXPECT_EQ(orchestraSlotCount(folder), 75);
  EXPECT_EQ(orchestraSlotCount(font), 1);
}

}  // namespace
}  // namespace zelvo
