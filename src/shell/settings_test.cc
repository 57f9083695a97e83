/*
 * Tests for the settings file zelvo.ini, the plug-in parameter file, the external-program checks,
 * the choice of settings location and the interface language. Most tests run on `MemoryPlatform`,
 * whose `files` map, `folders` list and `locked` flags each test fills in before calling the code;
 * a few use `hostPlatform()` on a scratch folder to reach real devices, pipes and file
 * replacement. The central path is Settings → formatSettings → writeSettings → bytes →
 * readSettings → parseSettings → Settings. The key property is that this path gives back the same
 * bytes, even after values are clamped or cut.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "support/memory_platform.h"
#include "support/utf16_file.h"

namespace zelvo {
namespace {

using testing::MemoryPlatform;
using testing::utf16File;

// Parses over a default-constructed Settings, so any key the text lacks or rejects keeps its
// default; a single-line case therefore checks one key alone.
Settings parse(std::u16string_view text) {
  Settings s;
  parseSettings(text, s);
  return s;
}

// The exact text that default Settings format to. Keys that are written only when set (LNG, MEM,
// MTM, #DN, #DI) are absent. Numbers are right-aligned in five columns after " =", and true is
// written as 1. The window keys follow the placement kinds in order: main, members, fingers,
// monitor, text. Some kinds carry only their left and top.
const char16_t DEFAULT_FILE[] =
    u"--------[USR]\r\n"
    u"#RM = \r\n#ED = \r\n#EP = \r\n#SF = \r\n#ST = \r\n#LM = \r\n#LP = \r\nTCL = \r\n"
    u"LGM =    8\r\nLGP =    1\r\nOCT =    0\r\nGSR =    1\r\nVLF =   18\r\nVLT =   18\r\nSFL =    1\r\n"
    u"PAL =    2\r\nTRS =    0\r\n"
    u"--------[SYS]\r\n"
    u"#DV = \r\n"
    u"XTP =    0\r\nFTP =    0\r\nONT =    0\r\nONA =    0\r\nDFN =    0\r\nDSP =    0\r\nDUL =    0\r\n"
    u"DNM =    0\r\n"
    u"WX0 =  -32\r\nWY0 =  -32\r\nMX0 =  -32\r\nMY0 =  -32\r\nFX0 =  -32\r\nFY0 =  -32\r\nFY1 =    0\r\n"
    u"SX0 =  -32\r\nSY0 =  -32\r\nSX1 =    0\r\nSY1 =    0\r\nDX0 =  -32\r\nDY0 =  -32\r\nDX1 =    0\r\n"
    u"DY1 =    0\r\n";

// The setting is matched without regard to case. An unknown code such as "fr" is ignored, so the
// user's language decides.
TEST(Language, TheSettingOverridesTheUsersLanguage) {
  const struct {
    const char16_t* setting;
    bool japaneseUser;
    Language expected;
  } cases[] = {
      {u"", true, Language::JAPANESE},  {u"", false, Language::ENGLISH},  {u"EN", true, Language::ENGLISH},
      {u"en", true, Language::ENGLISH}, {u"JA", false, Language::JAPANESE}, {u"ja", false, Language::JAPANESE},
      {u"fr", true, Language::JAPANESE}, {u"fr", false, Language::ENGLISH},  // unknown: the user's language
  };
  // The setting goes into the failure message in UTF-8, so it shows which row failed.
  for (const auto& c : cases) EXPECT_EQ(uiLanguage(c.setting, c.japaneseUser), c.expected) << toUtf8(c.setting);
}

// LNG sits right after TCL, and default settings (an empty language) produce no LNG line at all.
TEST(SettingsFile, TheLanguageIsKeptOnlyWhenSet) {
  Settings s = parse(u"--------[USR]\r\nTCL = \r\nLNG = EN\r\n");
  EXPECT_EQ(s.language, u"EN");
  const std::u16string text = formatSettings(s);
  EXPECT_NE(text.find(u"TCL = \r\nLNG = EN\r\nLGM"), std::u16string::npos);
  EXPECT_EQ(formatSettings(Settings{}).find(u"LNG"), std::u16string::npos);
}

// Writing defaults must give DEFAULT_FILE in its stored form (UTF-16LE with a mark), byte for
// byte.
TEST(SettingsFile, DefaultsWriteTheWholeFileInOrder) {
  MemoryPlatform platform;
  ASSERT_TRUE(writeSettings(platform, u"/app/zelvo.ini", Settings{}));
  EXPECT_EQ(platform.files[u"/app/zelvo.ini"], utf16File(DEFAULT_FILE));
}

// Every field differs from its default. The values probe the format: a non-ASCII path, an alias
// whose reported name holds " > ", an alias with an empty display name, range limits (100, 2, 120,
// 4) and a six-digit placement.
Settings everythingSet() {
  Settings s;
  s.manualViewer = u"C:\\Tools\\viewer.exe";
  s.textEditor = u"エディタ\\edit.exe";
  s.editorOptions = u"-n -e";
  s.soundFontFolder = u"fonts";
  s.pluginFolder = u"D:\\VSTi";
  s.lamePath = u"lame";
  s.lilyPondPath = u"C:\\Program Files\\LilyPond";
  s.statusLineColour = u"C0FFEE";
  s.historyLimit = 100;
  s.playOnSelect = false;
  s.refreshFingerWindow = true;
  s.resetBeforeLoad = false;
  s.bassBufferSteps = 2;
  s.waveBufferCount = 120;
  s.preloadSamples = false;
  s.showPluginEditor = 4;
  s.trustedScores = true;

  s.songMemoryMiB = 2048;
  // "X > Y" has an arrow of its own; splitting at the last arrow keeps it whole in the reported
  // name.
  s.deviceAliases = {{u"Device A", u"Piano"}, {u"X > Y", u"Z"}, {u"Synth", u""}};
  s.sourceKind = SavedSource::SOUNDFONT;
  s.sourceName = u"TimGM6mb.sf2";
  s.noteNameSet = 2;
  s.fontListOrder = 1;
  s.alwaysOnTop = true;
  s.autoFollow = true;
  s.viewerFontChoice = 1;
  s.viewerSize = 2;
  s.caseSensitiveSearch = true;
  s.viewerTopLine = 12345;
  s.midiTempoMap = true;
  s.placements[PLACE_MAIN] = {100, 200, 0, 0};
  s.placements[PLACE_FINGERS] = {-5, 7, 0, 640};
  s.placements[PLACE_MONITOR] = {10, 20, 1210, 820};
  // 123456 is wider than the five columns, so it is written unpadded; top −32 is the "not yet
  // known" default.
  s.placements[PLACE_TEXT] = {123456, -32, 99, 98};
  s.midiInputs = {u"USB MIDI Keyboard", u"Second input"};
  return s;
}

// Write, read, write again and compare bytes: any field lost, clamped differently or reformatted
// would make the two files differ.
TEST(SettingsFile, RoundTripIsByteExact) {
  MemoryPlatform platform;
  Settings written = everythingSet();
  ASSERT_TRUE(writeSettings(platform, u"a.ini", written));
  Settings read;
  ASSERT_TRUE(readSettings(platform, u"a.ini", read));
  ASSERT_TRUE(writeSettings(platform, u"b.ini", read));
  EXPECT_EQ(platform.files[u"a.ini"], platform.files[u"b.ini"]);
  EXPECT_EQ(read.textEditor, written.textEditor);
  EXPECT_EQ(read.deviceAliases[1].reportedName, u"X > Y");
  EXPECT_EQ(read.sourceKind, SavedSource::SOUNDFONT);
  EXPECT_EQ(read.placements[PLACE_TEXT].left, 123456);
  EXPECT_EQ(read.songMemoryMiB, 2048);
  EXPECT_EQ(read.midiInputs, written.midiInputs);
  EXPECT_TRUE(read.trustedScores);
  EXPECT_TRUE(read.midiTempoMap);
}

// "LGM =  100" is the name, " =", then the number padded to five characters. "DNM =12345" fills
// all five with no blank, and "DX0 =123456" overflows them. MEM follows TRS and MTM follows DNM.
// #DN lines close [USR] as "reported > display", keeping the blank when display is empty.
TEST(SettingsFile, NumbersAreRightAlignedInFiveColumns) {
  std::u16string text = formatSettings(everythingSet());
  EXPECT_NE(text.find(u"\r\nLGM =  100\r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"\r\nFX0 =   -5\r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"\r\nDNM =12345\r\nMTM =    1\r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"\r\nPAL =    4\r\nTRS =    1\r\nMEM = 2048\r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"\r\nDX0 =123456\r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"\r\n#DN = Device A > Piano\r\n#DN = X > Y > Z\r\n#DN = Synth > \r\n--------[SYS]\r\n"),
            std::u16string::npos);
  // The SoundFont source is saved with a '>' prefix. The read cases show '<' for an orchestra, '*'
  // for a plug-in and no prefix for a device.
  EXPECT_NE(text.find(u"\r\n#DV = >TimGM6mb.sf2\r\n"), std::u16string::npos);
}

// One parse case: its settings text, a function that returns the field read back as text, and the
// text expected.
struct ReadCase {
  const char* name;
  const char16_t* line;
  // Checks the value read; returns what was found for the message.
  std::u16string (*read)(const Settings&);
  const char16_t* expected;
};
// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Turns numbers and flags into text so every case compares strings.
std::u16string number(int64_t v) { return decimal(v); }

class SettingsRead : public ::testing::TestWithParam<ReadCase> {};

// Each case parses only its own line over defaults, so a rejected line shows the default. For
// example, "lgm = 3" leaves historyLimit at 8, because keys are case-sensitive.
TEST_P(SettingsRead, Line) {
  Settings s = parse(GetParam().line);
  // Both sides are compared in UTF-8, so a failure message is readable.
  EXPECT_EQ(toUtf8(GetParam().read(s)), toUtf8(GetParam().expected));
}

// Read values are clamped: VLF and VLT to 2..120, PAL to at most 4, LGM to 0..100, DNM to at least
// 0, and a negative MEM to 0. A value that is not a number reads as 0 before clamping ("many"
// gives 2), and leading digits are taken ("12th" gives 12). A flag is on for any value above zero.
// Blanks, tabs and U+3000 are trimmed. TCL needs exactly six hex digits and is kept as written.
// #DI is cut to 31 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRead,
    ::testing::Values(
        ReadCase{"BufferBelowRange", u"VLF = 1", [](const Settings& s) { return number(s.bassBufferSteps); }, u"2"},
        ReadCase{"BufferAboveRange", u"VLF = 500", [](const Settings& s) { return number(s.bassBufferSteps); }, u"120"},
        ReadCase{"WaveBuffersBelowRange", u"VLT = -3", [](const Settings& s) { return number(s.waveBufferCount); }, u"2"},
        ReadCase{"EditorCornerAboveRange", u"PAL = 9", [](const Settings& s) { return number(s.showPluginEditor); }, u"4"},
        ReadCase{"SongMemoryInMiB", u"MEM = 512", [](const Settings& s) { return number(s.songMemoryMiB); }, u"512"},
        ReadCase{"NegativeSongMemoryIsAutomatic", u"MEM = -1", [](const Settings& s) { return number(s.songMemoryMiB); }, u"0"},
        ReadCase{"NegativeHistory", u"LGM = -5", [](const Settings& s) { return number(s.historyLimit); }, u"0"},
        ReadCase{"HistoryAboveRange", u"LGM = 101", [](const Settings& s) { return number(s.historyLimit); }, u"100"},
        ReadCase{"NegativeTopLine", u"DNM = -7", [](const Settings& s) { return number(s.viewerTopLine); }, u"0"},
        ReadCase{"NotANumberIsZero", u"VLF = many", [](const Settings& s) { return number(s.bassBufferSteps); }, u"2"},
        ReadCase{"DigitsThenText", u"LGM = 12th", [](const Settings& s) { return number(s.historyLimit); }, u"12"},
        ReadCase{"OnMeansAboveZero", u"LGP = 0", [](const Settings& s) { return number(s.playOnSelect); }, u"0"},
        ReadCase{"OnWithAnyPositive", u"ONT = 7", [](const Settings& s) { return number(s.alwaysOnTop); }, u"1"},
        ReadCase{"TrustedScoresOff", u"", [](const Settings& s) { return number(s.trustedScores); }, u"0"},
        ReadCase{"TrustedScoresOn", u"TRS = 1", [](const Settings& s) { return number(s.trustedScores); }, u"1"},
        ReadCase{"TempoMapOn", u"MTM = 1", [](const Settings& s) { return number(s.midiTempoMap); }, u"1"},
        ReadCase{"TempoMapOff", u"MTM = 0", [](const Settings& s) { return number(s.midiTempoMap); }, u"0"},
        ReadCase{"KeysAreCaseSensitive", u"lgm = 3", [](const Settings& s) { return number(s.historyLimit); }, u"8"},
        ReadCase{"LaterLineWins", u"LGM = 3\r\nLGM = 4", [](const Settings& s) { return number(s.historyLimit); }, u"4"},
        ReadCase{"TrimsIdeographicSpace", u"\u3000#EP\t= \u3000-a b\u3000\r\n",
                 [](const Settings& s) { return s.editorOptions; }, u"-a b"},
        ReadCase{"LineWithoutEqualsIgnored", u"#EP -x\r\n--------[USR]",
                 [](const Settings& s) { return s.editorOptions; }, u""},
        ReadCase{"MalformedColourIgnored", u"TCL = 12345G", [](const Settings& s) { return s.statusLineColour; }, u""},
        ReadCase{"ShortColourIgnored", u"TCL = FFF", [](const Settings& s) { return s.statusLineColour; }, u""},
        ReadCase{"ColourTaken", u"TCL = 00ff80", [](const Settings& s) { return s.statusLineColour; }, u"00ff80"},
        ReadCase{"AliasSplitsAtLastArrow", u"#DN = X > Y > Z",
                 [](const Settings& s) { return s.deviceAliases.at(0).reportedName + u"|" + s.deviceAliases.at(0).displayName; },
                 u"X > Y|Z"},
        ReadCase{"AliasWithoutArrow", u"#DN = Device B",
                 [](const Settings& s) { return s.deviceAliases.at(0).reportedName + u"|" + s.deviceAliases.at(0).displayName; },
                 u"Device B|"},
        ReadCase{"AliasWithEmptyDeviceIgnored", u"#DN =  > Piano",
                 [](const Settings& s) { return number(s.deviceAliases.size()); }, u"0"},
        ReadCase{"InputNameCut", u"#DI = 0123456789012345678901234567890123456789",
                 [](const Settings& s) { return s.midiInputs.at(0); }, u"0123456789012345678901234567890"},
        ReadCase{"InputsKeepFileOrder", u"#DI = new\r\n#DI = old",
                 [](const Settings& s) { return s.midiInputs.at(0) + u"," + s.midiInputs.at(1); }, u"new,old"},
        ReadCase{"PluginSource", u"#DV = *Sovrelle Strings",
                 [](const Settings& s) { return number(int(s.sourceKind)) + u"|" + s.sourceName; }, u"3|Sovrelle Strings"},
        ReadCase{"OrchestraSource", u"#DV = <band.sfm",
                 [](const Settings& s) { return number(int(s.sourceKind)) + u"|" + s.sourceName; }, u"2|band.sfm"},
        ReadCase{"DeviceSource", u"#DV = Microsoft GS Wavetable Synth",
                 [](const Settings& s) { return number(int(s.sourceKind)) + u"|" + s.sourceName; },
                 u"0|Microsoft GS Wavetable Synth"},
        ReadCase{"PlacementSides", u"SX0 = 1\nSY0 = 2\nSX1 = 3\nSY1 = -4",
                 [](const Settings& s) {
                   // The S keys fill PLACE_MONITOR, X0/Y0/X1/Y1 in the order left, top, right,
                   // bottom; LF-only lines are read too.
                   const auto& p = s.placements[PLACE_MONITOR];
                   return number(p.left) + u"," + number(p.top) + u"," + number(p.right) + u"," + number(p.bottom);
                 },
                 u"1,2,3,-4"}));

// A value is cut to 259 characters, so 300 'v's read back as 259.
TEST(SettingsFile, LongValuesAndLinesAreCut) {
  std::u16string value(300, u'v');
  Settings s = parse(u"#EP = " + value);
  EXPECT_EQ(s.editorOptions, std::u16string(259, u'v'));

  // Past 519 characters the rest of a line is read as a line of its own.
  std::u16string line = u"#ED = a" + std::u16string(512, u' ') + u"LGM = 5\r\n";
  // "#ED = a" (7) plus 512 blanks is 519 characters; "LGM = 5\r\n" adds 9. The cut therefore falls
  // exactly where LGM begins.
  ASSERT_EQ(line.size(), 519u + 9);
  s = parse(line);
  // The first piece's trailing blanks are trimmed, leaving "a", while the second piece is parsed
  // as its own line.
  EXPECT_EQ(s.textEditor, u"a");
  EXPECT_EQ(s.historyLimit, 5);
}

// A cut can leave blanks at the end of a value; they go with it, or the
// written file would read back differently and drift from run to run.
TEST(SettingsFile, ValuesCutAtABlankReadBackTheSame) {
  // A pointer to a member lets one loop check fields of any string type.
  struct Case {
    std::u16string line;
    std::u16string Settings::*field;
  };
  // 256 'p's plus the three blanks in the #EP case make 259 characters, so the cut lands right
  // after the blanks and trimming leaves exactly `head`.
  const std::u16string head(256, u'p');
  const Case cases[] = {
      {u"#EP = " + head + u"  \u3000xyz", &Settings::editorOptions},
      {u"#DV = >" + head + u" \u3000 font.sf2", &Settings::sourceName},
  };
  // The alias is written with blanks around its '>', which the value limit
  // counts when the file is read back.
  Settings alias = parse(u"#DN = GS>" + std::u16string(300, u'd'));
  ASSERT_EQ(alias.deviceAliases.size(), 1u);
  // 254 = 259 minus the five characters of "GS > ".
  EXPECT_EQ(alias.deviceAliases[0].displayName, std::u16string(259 - 5, u'd'));
  MemoryPlatform aliasFile;
  ASSERT_TRUE(writeSettings(aliasFile, u"/app/zelvo.ini", alias));
  Settings aliasAgain;
  ASSERT_TRUE(readSettings(aliasFile, u"/app/zelvo.ini", aliasAgain));
  // The formatted text is compared rather than the fields, so anything that would drift on the
  // next write shows up.
  EXPECT_EQ(formatSettings(aliasAgain), formatSettings(alias));
  // A long reported name with '>' of its own and no display name (found by
  // settings_fuzz): written back with its " >", it still splits the same.
  for (const std::u16string& value : {u"a>" + std::u16string(256, u'b') + u">", u"a>" + std::u16string(300, u'b'),
                                      u"a>" + std::u16string(257, u'b')}) {
    Settings long1 = parse(u"#DN = " + value);
    MemoryPlatform file;
    ASSERT_TRUE(writeSettings(file, u"/app/zelvo.ini", long1));
    Settings long2;
    ASSERT_TRUE(readSettings(file, u"/app/zelvo.ini", long2));
    EXPECT_EQ(formatSettings(long2), formatSettings(long1));
  }
  // The first read cuts at blanks and trims them; writing and reading again must format
  // identically.
  for (const Case& c : cases) {
    Settings first = parse(c.line);
    EXPECT_EQ(first.*c.field, head) << toUtf8(c.line);
    MemoryPlatform platform;
    ASSERT_TRUE(writeSettings(platform, u"/app/zelvo.ini", first));
    Settings again;
    ASSERT_TRUE(readSettings(platform, u"/app/zelvo.ini", again));
    EXPECT_EQ(formatSettings(again), formatSettings(first));
  }
  // The 31-character cut keeps the 30 'i's and a blank, which trimming removes.
  Settings inputs = parse(u"#DI = " + std::u16string(30, u'i') + u" x");
  EXPECT_EQ(inputs.midiInputs, std::vector<std::u16string>{std::u16string(30, u'i')});
}

// The UTF-8 mark selects UTF-8, so the three bytes after it must become the single character
// expected below. A file without a mark, with LF-only lines, goes through the ANSI code page.
TEST(SettingsFile, ReadsUtf8AndAnsiFiles) {
  MemoryPlatform platform;
  platform.files[u"u8.ini"] = "\xEF\xBB\xBF#EP = \xE6\xA5\xBD\r\nLGM = 9\r\n";
  platform.files[u"ansi.ini"] = "#EP = plain\nLGM = 7\n";
  Settings a, b;
  ASSERT_TRUE(readSettings(platform, u"u8.ini", a));
  ASSERT_TRUE(readSettings(platform, u"ansi.ini", b));
  EXPECT_EQ(a.editorOptions, u"楽");
  EXPECT_EQ(a.historyLimit, 9);
  EXPECT_EQ(b.editorOptions, u"plain");
  EXPECT_EQ(b.historyLimit, 7);
}

// A missing file returns false and leaves every field at its default.
TEST(SettingsFile, MissingFileKeepsDefaults) {
  MemoryPlatform platform;
  Settings s;
  EXPECT_FALSE(readSettings(platform, u"none.ini", s));
  EXPECT_EQ(formatSettings(s), DEFAULT_FILE);
}

// The mark plus SETTINGS_FILE_LIMIT bytes is two bytes over the limit, so the file is refused and
// its path is kept in refusedFile.
TEST(SettingsFile, AFileFarTooLargeIsRefusedAndNamed) {
  MemoryPlatform platform;
  platform.files[u"big.ini"] = "\xFF\xFE" + std::string(SETTINGS_FILE_LIMIT, 'x');
  Settings s;
  EXPECT_FALSE(readSettings(platform, u"big.ini", s));
  EXPECT_EQ(s.refusedFile, u"big.ini");
  EXPECT_EQ(formatSettings(Settings{}), DEFAULT_FILE);
  // One that fits is read, and a missing one is no refusal.
  platform.files[u"fits.ini"] = "\xFF\xFE" + std::string(SETTINGS_FILE_LIMIT - 2, '\0');
  EXPECT_TRUE(readSettings(platform, u"fits.ini", s));
  EXPECT_TRUE(s.refusedFile.empty());
  // A missing file is not a refusal and leaves refusedFile empty.
  EXPECT_FALSE(readSettings(platform, u"none.ini", s));
  EXPECT_TRUE(s.refusedFile.empty());
  Settings named;
  named.refusedFile = u"big.ini";
  // checkExternalPrograms passes refusedFile on unchanged as refusedSettings.
  EXPECT_EQ(checkExternalPrograms(named, platform, u"/app/zelvo", {}, linuxPathRules()).refusedSettings, u"big.ini");
}

#ifndef _WIN32
// Read forever (/dev/zero) or never (a pipe without a writer): neither is a
// settings file, and neither holds the program up.
TEST(SettingsFile, DevicesAndPipesAreRefusedAtOnce) {
  namespace fs = std::filesystem;
  // The gtest random seed goes into the folder name, so runs with different seeds do not share a
  // folder.
  const fs::path dir = fs::temp_directory_path() /
                       ("zelvo-settings-fifo-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  const fs::path fifo = dir / "zelvo.ini";
  // A FIFO with no writer: if readSettings opened it for a blocking read, this test would hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The link leads to /dev/zero, which never ends, so readSettings must judge the target and not
  // the link.
  fs::create_symlink("/dev/zero", dir / "zero.ini");
  Platform& platform = hostPlatform();
  for (const fs::path& path : {fifo, dir / "zero.ini"}) {
    Settings s;
    EXPECT_FALSE(readSettings(platform, fromUtf8(path.string()), s)) << path;
    EXPECT_EQ(s.refusedFile, fromUtf8(path.string()));
  }
  fs::remove_all(dir);
}
#endif

// The locked flag makes the replacement fail, and the old content must survive unchanged.
TEST(SettingsFile, FailedWriteKeepsTheOldFile) {
  MemoryPlatform platform;
  platform.files[u"z.ini"] = "old";
  platform.locked[u"z.ini"] = true;
  EXPECT_FALSE(writeSettings(platform, u"z.ini", everythingSet()));
  EXPECT_EQ(platform.files[u"z.ini"], "old");
}

// The host's replace on a real disk: the new content arrives whole, and a
// target that cannot be replaced keeps its old content.
TEST(SettingsFile, HostReplaceIsAllOrNothing) {
  namespace fs = std::filesystem;
  // A clock stamp keeps the scratch folder name unique from run to run.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path dir = fs::temp_directory_path() / ("zelvo-settings-" + std::to_string(stamp));
  fs::remove_all(dir);
  fs::create_directories(dir);
  Platform& platform = hostPlatform();
  std::u16string file = fromUtf8((dir / "zelvo.ini").string());
  // The first write creates the file, so the second one exercises replacing an existing file.
  ASSERT_TRUE(writeSettings(platform, file, Settings{}));
  Settings s = everythingSet();
  ASSERT_TRUE(writeSettings(platform, file, s));
  Settings back;
  ASSERT_TRUE(readSettings(platform, file, back));
  EXPECT_EQ(formatSettings(back), formatSettings(s));
  // No "zelvo.ini.new" may be left behind, and the folder must hold only the settings file.
  EXPECT_FALSE(fs::exists(dir / "zelvo.ini.new"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "nothing beside it";

  // A folder in the target's place cannot be replaced by a file.
  fs::create_directories(dir / "taken.ini");
  EXPECT_FALSE(writeSettings(platform, fromUtf8((dir / "taken.ini").string()), s));
  EXPECT_TRUE(fs::is_directory(dir / "taken.ini"));
  EXPECT_FALSE(fs::exists(dir / "taken.ini.new"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "nothing beside them";
  fs::remove_all(dir);
}

// One program lookup: the platform, the raw setting, which program it is for, the run's needs and
// the completed path expected.
struct ProgramCase {
  const char* name;
  bool windows;
  const char16_t* setting;  // #LM or #LP as written
  bool lilyPond;            // which of the two
  ProgramNeeds needs;
  const char16_t* expected;  // the completed program, "" when unavailable
};
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class ExternalProgramCheck : public ::testing::TestWithParam<ProgramCase> {};

// The platform offers LAME beside the Windows program, a LilyPond install, an empty folder, and
// /usr/bin and /opt/ly programs. Relative settings resolve against the program's folder.
TEST_P(ExternalProgramCheck, Finds) {
  const ProgramCase& c = GetParam();
  MemoryPlatform platform;
  platform.files[u"C:\\Zelvo\\lame\\lame.exe"] = "";
  platform.files[u"C:\\LilyPond\\bin\\lilypond.exe"] = "";
  platform.folders.push_back(u"C:\\Empty");
  platform.files[u"/usr/bin/lame"] = "";
  platform.files[u"/usr/bin/lilypond"] = "";
  platform.files[u"/opt/ly/bin/lilypond"] = "";
  Settings s;
  (c.lilyPond ? s.lilyPondPath : s.lamePath) = c.setting;
  PathRules rules = c.windows ? windowsPathRules() : linuxPathRules();
  ExternalPrograms found =
      checkExternalPrograms(s, platform, c.windows ? u"C:\\Zelvo\\zelvo.exe" : u"/opt/zelvo/zelvo", c.needs, rules);
  EXPECT_EQ(toUtf8(c.lilyPond ? found.lilyPond : found.lame), toUtf8(c.expected));
}

// Interactive runs (batchMode false) look for both programs. Batch runs look for LAME only for MP3
// and for LilyPond only for a score.
constexpr ProgramNeeds INTERACTIVE{};
constexpr ProgramNeeds BATCH_MIDI{true, false, false};
constexpr ProgramNeeds BATCH_MP3{true, true, false};
constexpr ProgramNeeds BATCH_PDF{true, false, true};

// A relative "lame" becomes C:\Zelvo\lame\lame.exe, and a trailing separator is not doubled. An
// existing folder without the program gives "". On Linux an empty setting falls back to /usr/bin,
// but a configured folder that is missing gives "" even though /usr/bin/lame exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalProgramCheck,
    ::testing::Values(
        ProgramCase{"LameRelativeToProgram", true, u"lame", false, INTERACTIVE, u"C:\\Zelvo\\lame\\lame.exe"},
        ProgramCase{"LameWithTrailingSeparator", true, u"C:\\Zelvo\\lame\\", false, BATCH_MP3,
                    u"C:\\Zelvo\\lame\\lame.exe"},
        ProgramCase{"LameNotNeededInOtherBatchRuns", true, u"lame", false, BATCH_MIDI, u""},
        ProgramCase{"LameFolderWithoutProgram", true, u"C:\\Empty", false, INTERACTIVE, u""},
        ProgramCase{"NoLameConfiguredOnWindows", true, u"", false, INTERACTIVE, u""},
        ProgramCase{"LilyPondInstallFolder", true, u"C:\\LilyPond", true, BATCH_PDF, u"C:\\LilyPond\\bin\\lilypond.exe"},
        ProgramCase{"LilyPondFolderWithoutProgramDisablesPdf", true, u"C:\\Empty", true, INTERACTIVE, u""},
        ProgramCase{"LilyPondNotNeededForMidi", true, u"C:\\LilyPond", true, BATCH_MIDI, u""},
        ProgramCase{"DebianLameWhenUnset", false, u"", false, BATCH_MP3, u"/usr/bin/lame"},
        ProgramCase{"DebianLilyPondWhenUnset", false, u"", true, INTERACTIVE, u"/usr/bin/lilypond"},
        ProgramCase{"ConfiguredLilyPondOnLinux", false, u"/opt/ly", true, BATCH_PDF, u"/opt/ly/bin/lilypond"},
        ProgramCase{"ConfiguredButMissingOnLinux", false, u"/opt/none", false, BATCH_MP3, u""}));

// "fonts" resolves against the program folder and gains a trailing separator. A missing plug-in
// folder gives "". An existing editor is kept, and a missing viewer yields INVALID_VIEWER_MARK.
TEST(ExternalPrograms, FoldersAndViewers) {
  MemoryPlatform platform;
  platform.folders = {u"C:\\Zelvo\\fonts", u"D:\\VSTi"};
  platform.files[u"C:\\Tools\\edit.exe"] = "";
  Settings s;
  s.soundFontFolder = u"fonts";
  s.pluginFolder = u"D:\\missing";
  s.textEditor = u"C:\\Tools\\edit.exe";
  s.manualViewer = u"C:\\Tools\\gone.exe";
  ExternalPrograms found = checkExternalPrograms(s, platform, u"C:\\Zelvo\\zelvo.exe", {}, windowsPathRules());
  EXPECT_EQ(toUtf8(found.soundFontFolder), "C:\\Zelvo\\fonts\\");
  EXPECT_EQ(found.pluginFolder, u"");
  EXPECT_EQ(toUtf8(found.textEditor), "C:\\Tools\\edit.exe");
  EXPECT_EQ(found.manualViewer, INVALID_VIEWER_MARK);
  // A folder is no editor.
  s.textEditor = u"D:\\VSTi";
  // D:\VSTi exists only as a folder, so as an editor it gives "".
  EXPECT_EQ(checkExternalPrograms(s, platform, u"C:\\Zelvo\\zelvo.exe", {}, windowsPathRules()).textEditor, u"");
}

// An absolute $XDG_CONFIG_HOME is used; an empty or relative one falls back to home/.config. A
// zelvo.ini beside the program wins over both, and on Windows the location is always beside the
// program.
TEST(SettingsLocation, LinuxPrefersAFileBesideTheProgram) {
  MemoryPlatform platform;
  PathRules linux = linuxPathRules();
  EXPECT_EQ(toUtf8(settingsPath(platform, u"/opt/zelvo/zelvo", linux, u"/home/u/.cfg", u"/home/u")),
            "/home/u/.cfg/zelvo/zelvo.ini");
  EXPECT_EQ(toUtf8(settingsPath(platform, u"/opt/zelvo/zelvo", linux, u"", u"/home/u")),
            "/home/u/.config/zelvo/zelvo.ini");
  EXPECT_EQ(toUtf8(settingsPath(platform, u"/opt/zelvo/zelvo", linux, u"relative", u"/home/u")),
            "/home/u/.config/zelvo/zelvo.ini");
  platform.files[u"/opt/zelvo/zelvo.ini"] = "";
  EXPECT_EQ(toUtf8(settingsPath(platform, u"/opt/zelvo/zelvo", linux, u"/home/u/.cfg", u"/home/u")),
            "/opt/zelvo/zelvo.ini");
  EXPECT_EQ(toUtf8(settingsPath(platform, u"C:\\Zelvo\\zelvo.exe", windowsPathRules(), u"/x", u"/y")),
            "C:\\Zelvo\\zelvo.ini");
}

// Parameters are written as p1..pN with six decimals. p0 is written only when programCount > 1,
// and it holds currentProgram + 1 (2 is written as 3).
TEST(ParameterFile, WritesProgramOnlyWhenThereAreSeveral) {
  ParameterFile file{u"Sovrelle Strings", 1, 0, {0.5f, 1.0f, 0.0f}};
  EXPECT_EQ(toUtf8(formatParameterFile(file)), "; Sovrelle Strings\r\np1=0.500000\r\np2=1.000000\r\np3=0.000000\r\n");
  file.programCount = 8;
  file.currentProgram = 2;
  file.parameters = {0.25f};
  EXPECT_EQ(toUtf8(formatParameterFile(file)), "; Sovrelle Strings\r\np0=3\r\np1=0.250000\r\n");

  MemoryPlatform platform;
  ASSERT_TRUE(writeParameterFile(platform, u"zelvo.prm", file));
  // FF FE is the UTF-16LE mark; ';' follows it as two bytes.
  EXPECT_EQ(platform.files[u"zelvo.prm"].substr(0, 4), std::string("\xFF\xFE;\0", 4));
  ParameterValues back;
  ASSERT_TRUE(readParameterFile(platform, u"zelvo.prm", back));
  // p0=3 reads back as program 2, and p1 as index 0.
  EXPECT_EQ(back.program, 2);
  ASSERT_EQ(back.parameters.size(), 1u);
  EXPECT_EQ(back.parameters[0].first, 0);
  EXPECT_DOUBLE_EQ(back.parameters[0].second, 0.25);
}

TEST(ParameterFile, ReadsOnlyParameterLines) {
  // Blanks inside the key are tolerated (" p 2 =" becomes index 1), and p12 becomes index 11. The
  // comment line, the q key and the line without '=' add nothing.
  ParameterValues v = parseParameterFile(u"; name = x\r\np0 = 3\r\n p 2 =\t0.75\r\nq1=0.5\r\np3\r\np12=1\r\n");
  EXPECT_EQ(v.program, 2);
  ASSERT_EQ(v.parameters.size(), 2u);
  EXPECT_EQ(v.parameters[0].first, 1);
  EXPECT_DOUBLE_EQ(v.parameters[0].second, 0.75);
  EXPECT_EQ(v.parameters[1].first, 11);
  EXPECT_DOUBLE_EQ(v.parameters[1].second, 1.0);
  MemoryPlatform platform;
  // A missing parameter file returns false.
  EXPECT_FALSE(readParameterFile(platform, u"none.prm", v));
}

}  // namespace
}  // namespace zelvo
