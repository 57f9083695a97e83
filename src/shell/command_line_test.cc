/*
 * Checks parseCommandLine on literal command lines: the split between letters and file name,
 * quotes, the order of conversions, the rules applied after the scan, and which letters end up in
 * unknownLetters.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(CommandLine, LettersAndFileName) {
  // The blank inside the path stays, as only a letter run ends at a blank; e makes the run batch,
  // which lets r count.
  CommandLine cl = parseCommandLine(u"*er C:\\My Music\\song.zlv");
  EXPECT_EQ(cl.fileName, u"C:\\My Music\\song.zlv");
  EXPECT_EQ(cl.conversions, (std::vector<Conversion>{Conversion::MIDI}));
  EXPECT_TRUE(cl.batchMode);
  EXPECT_TRUE(cl.reportMode);
}

TEST(CommandLine, QuotesProtectStarsAndAreDropped) {
  // The quoted star is name text, and the quotes themselves are dropped.
  CommandLine cl = parseCommandLine(u"\"a *b.zlv\" *w");
  EXPECT_EQ(cl.fileName, u"a *b.zlv");
  EXPECT_EQ(cl.conversions, (std::vector<Conversion>{Conversion::WAVE}));
}

TEST(CommandLine, LettersEndAtAQuote) {
  CommandLine cl = parseCommandLine(u"*cl\"song.zlv\"");
  EXPECT_EQ(cl.fileName, u"song.zlv");
  EXPECT_EQ(cl.conversions, (std::vector<Conversion>{Conversion::PDF, Conversion::LILYPOND}));
}

TEST(CommandLine, ConversionsKeepTheirOrder) {
  // Conversions from two letter groups join in the order given, duplicates of neither kind
  // removed.
  CommandLine cl = parseCommandLine(u"*bwe *lc s.zlv");
  EXPECT_EQ(cl.conversions, (std::vector<Conversion>{Conversion::MP3, Conversion::WAVE, Conversion::MIDI,
                                                     Conversion::LILYPOND, Conversion::PDF}));
}

TEST(CommandLine, ReportOnlyWithBatch) {
  EXPECT_FALSE(parseCommandLine(u"*r s.zlv").reportMode);
  EXPECT_TRUE(parseCommandLine(u"*r *e s.zlv").reportMode);
}

TEST(CommandLine, WithoutWindowsEveryRunIsBatch) {
  CommandLine cl = parseCommandLine(u"*r s.zlv", true);
  EXPECT_TRUE(cl.batchMode);
  EXPECT_TRUE(cl.reportMode);
  EXPECT_TRUE(cl.conversions.empty());
}

TEST(CommandLine, OtherLetters) {
  // None of these letters is a conversion, so batchMode stays false; Z and ! are outside the table
  // and kept in order.
  CommandLine cl = parseCommandLine(u"*3yfmsituvxqZ! s.zlv");
  EXPECT_EQ(cl.pdfPaperSize, 3);
  EXPECT_TRUE(cl.pdfLandscape && cl.openFingers && cl.openMembers && cl.openMonitor && cl.startMinimized);
  EXPECT_TRUE(cl.suppressTextData && cl.unicodeText && cl.forwardToRunning && cl.quitAfterPlay);
  EXPECT_FALSE(cl.clampPlacements);
  EXPECT_FALSE(cl.batchMode);
  EXPECT_EQ(cl.fileName, u"s.zlv");
  EXPECT_EQ(cl.unknownLetters, u"Z!");
}

TEST(CommandLine, EveryTableLetterIsKnown) {
  CommandLine cl = parseCommandLine(u"*01234bcefilmnpqrstuvwxy s.zlv", true);
  EXPECT_EQ(cl.unknownLetters, u"");
  // The blank after the closing quote is name text, while the blank after A only ends the letters,
  // so the name is "*j s.zlv".
  cl = parseCommandLine(u"*ek \"*j\" *A s.zlv", true);
  EXPECT_EQ(cl.unknownLetters, u"kA") << "letters in quotes are the file name";
  EXPECT_EQ(cl.fileName, u"*j s.zlv");
}

TEST(CommandLine, PlayForcesRestoreSource) {
  // n alone turns restoreSource off; with p it is forced back on.
  EXPECT_FALSE(parseCommandLine(u"*n s").restoreSource);
  EXPECT_TRUE(parseCommandLine(u"*np s").restoreSource);
}

TEST(CommandLine, Empty) {
  CommandLine cl = parseCommandLine(u"");
  EXPECT_TRUE(cl.fileName.empty());
  EXPECT_FALSE(cl.batchMode);
}

}  // namespace
}  // namespace zelvo
