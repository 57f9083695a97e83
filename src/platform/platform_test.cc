// The host platform, checked against the standard library as the independent
// counterpart. The same tests run natively and, as a Windows program, under
// Wine, where the ANSI code page is the system's.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "base/text.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// Windows-31J bytes of a few characters the cases below use.
constexpr const char* DO_RE_MI = "\x83\x68\x83\x8C\x83\x7E";  // ドレミ
constexpr const char* SO = "\x83\x5C";                        // ソ: trail byte is '\'
constexpr const char* HYOU = "\x95\x5C";                      // 表: trail byte is '\'
constexpr const char* SMALL_YA = "\x83\x83";                  // ャ: trail byte is a lead byte

// Gives the ANSI code page's name as the tests see it: on Windows the number GetACP reports,
// written in decimal; elsewhere the ZELVO_CODEPAGE variable, or "CP932" when it is unset or empty,
// so the Windows-31J cases run unless the environment names another page.
std::string codePageName() {
#ifdef _WIN32
  return std::to_string(GetACP());
#else
  const char* name = std::getenv("ZELVO_CODEPAGE");
  return name && *name ? name : "CP932";
#endif
}

bool ansiIsWindows31J() {
  std::string name = codePageName();
  // Upper-cased first, so "cp932" and "Windows-31J" match the same three spellings checked below.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name == "932" || name == "CP932" || name == "WINDOWS-31J";
}

// The Wine test harness sets ZELVO_EXPECT_ACP: there a code page other than
// Windows-31J is a broken prefix, not a reason to skip.
#define REQUIRE_WINDOWS_31J()                                                                        \
  do {                                                                                               \
    if (!ansiIsWindows31J()) {                                                                       \
      if (const char* expected = std::getenv("ZELVO_EXPECT_ACP"))                                    \
        FAIL() << "ANSI code page is " << codePageName() << ", the harness expected " << expected;   \
      GTEST_SKIP() << "needs the Windows-31J (932) ANSI code page; this system's is " << codePageName(); \
    }                                                                                                \
  } while (0)

// Reads until a call returns zero, so the end of the file and a failed read both end the text; the
// chunk size fixes how many bytes each call may hand back.
std::string readAll(ByteReader& reader, size_t chunk) {
  std::string all;
  std::vector<char> buffer(chunk);
  while (size_t n = reader.read(buffer.data(), buffer.size())) all.append(buffer.data(), n);
  return all;
}

// Reads through the standard library rather than the platform, so what the platform wrote is
// checked by code that shares none of its paths; a file that cannot be opened reads as an empty
// string.
std::string readIndependently(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed assertion here returns only from this helper, not from the test that called it.
void writeIndependently(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Reserves the whole length once: with the 600000 two-byte pieces below, that is 1200000 bytes in
// one allocation.
std::string repeat(std::string_view piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out.append(piece);
  return out;
}

// A fresh folder with a Japanese name under the system's temporary folder.
class PlatformFiles : public ::testing::Test {
 protected:
  // Two random numbers keep concurrent runs apart; create_directories returns false when the
  // folder already exists, so a clash fails the test instead of sharing a folder.
  void SetUp() override {
    std::random_device random;
    // Built as UTF-16 and joined through fs::path so the Japanese part reaches the file system
    // intact on both platforms.
    std::u16string name = u"zelvo_譜面_" + fs::path(std::to_string(random()) + "_" + std::to_string(random())).u16string();
    folder_ = fs::path(hostPlatform().tempFolder()) / fs::path(name);
    ASSERT_TRUE(fs::create_directories(folder_)) << folder_;
  }
  // The error_code overload keeps a folder that cannot be removed from throwing during teardown.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path fileIn(std::u16string_view name) const { return folder_ / fs::path(std::u16string(name)); }
  // The UTF-16 form that the platform calls take.
  std::u16string pathOf(std::u16string_view name) const { return fileIn(name).u16string(); }

  fs::path folder_;
};

TEST_F(PlatformFiles, ReadsEveryByteByJapanesePathInAnyChunkSize) {
  std::string bytes;
  // Every byte value three times, 768 bytes, NUL, CR, LF and high bytes included, so no byte may
  // be translated or taken as an end.
  for (int i = 0; i < 3 * 256; ++i) bytes += static_cast<char>(i & 0xFF);
  writeIndependently(fileIn(u"ドレミの歌.zlv"), bytes);

  // 7 does not divide 768 (109 full reads, then 5 bytes), 256 divides it exactly, and 65536 takes
  // everything in one read.
  for (size_t chunk : {1, 7, 256, 65536}) {
    SCOPED_TRACE(chunk);
    auto reader = hostPlatform().openRead(pathOf(u"ドレミの歌.zlv"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(readAll(*reader, chunk), bytes);
    char after;
    // Once at the end, a further read must keep returning zero.
    EXPECT_EQ(reader->read(&after, 1), 0u);
  }
}

TEST_F(PlatformFiles, OpensNothingThatIsNotThere) {
  EXPECT_EQ(hostPlatform().openRead(pathOf(u"無い.zlv")), nullptr);
  EXPECT_EQ(hostPlatform().openRead(pathOf(u"無い/a.zlv")), nullptr);
  // An empty path names no file; the Windows side refuses it before calling the system.
  EXPECT_EQ(hostPlatform().openRead(u""), nullptr);
}

TEST_F(PlatformFiles, AFolderReadsAsNoBytes) {
  // Windows refuses to open it; elsewhere the first read fails, which ends
  // the text like an end of file.
  auto reader = hostPlatform().openRead(folder_.u16string());
  // Only a reader the platform handed back has anything to check.
  if (reader) {
    char byte;
    EXPECT_EQ(reader->read(&byte, 1), 0u);
  }
}

TEST_F(PlatformFiles, APathWithANulInsideNamesNoFile) {
  // Cut at the NUL, the path would name another file.
  writeIndependently(fileIn(u"a.zlv"), "score");
  // Appending the char16_t keeps the NUL inside the string, so the path really carries it past
  // "a.zlv".
  std::u16string withNul = pathOf(u"a.zlv") + u'\0' + u".txt";
  EXPECT_EQ(hostPlatform().openRead(withNul), nullptr);
  EXPECT_FALSE(hostPlatform().appendBytes(withNul, "x"));
  EXPECT_FALSE(hostPlatform().writeFile(withNul, "x"));
  EXPECT_FALSE(hostPlatform().replaceFile(withNul, "x"));
  EXPECT_EQ(hostPlatform().fileKind(withNul), FileKind::MISSING);
  // Cut at the NUL, the writes above would have landed in this file, so its bytes staying "score"
  // shows none did.
  EXPECT_EQ(readIndependently(fileIn(u"a.zlv")), "score");
}

TEST_F(PlatformFiles, AppendCreatesTheFileThenAddsAtItsEnd) {
  fs::path report = fileIn(u"報告.rep");
  // Appending nothing still creates the file, empty.
  ASSERT_TRUE(hostPlatform().appendBytes(report.u16string(), ""));
  EXPECT_TRUE(fs::is_regular_file(report));
  EXPECT_EQ(fs::file_size(report), 0u);

  // Split into two literals so the 'a' is not read as part of the hex escape, and built with a
  // length so the trailing NUL is kept.
  ASSERT_TRUE(hostPlatform().appendBytes(report.u16string(), std::string("\xFF\xFE" "a\0", 4)));
  ASSERT_TRUE(hostPlatform().appendBytes(report.u16string(), DO_RE_MI));
  EXPECT_EQ(readIndependently(report), std::string("\xFF\xFE" "a\0", 4) + DO_RE_MI);
}

TEST_F(PlatformFiles, AppendIntoAMissingFolderFails) {
  // Besides failing, the append must not create the missing folder.
  EXPECT_FALSE(hostPlatform().appendBytes(pathOf(u"無い/報告.rep"), "x"));
  EXPECT_FALSE(fs::exists(fileIn(u"無い")));
}

TEST_F(PlatformFiles, WriteFileLeavesExactlyTheNewBytes) {
  fs::path settings = fileIn(u"設定.ini");
  // The first content is longer than the second, so any leftover tail would show in the final
  // bytes.
  ASSERT_TRUE(hostPlatform().writeFile(settings.u16string(), "a much longer first content"));
  // Here 's' is no hex digit, so one literal is enough.
  ASSERT_TRUE(hostPlatform().writeFile(settings.u16string(), std::string("\xFF\xFEs\0", 4)));
  EXPECT_EQ(readIndependently(settings), std::string("\xFF\xFEs\0", 4));
  EXPECT_FALSE(hostPlatform().writeFile(pathOf(u"無い/設定.ini"), "x"));
}

TEST_F(PlatformFiles, WriteFileRewritesAHiddenFile) {
  // A LilyPond source is hidden after it is written and written again on the
  // next export.
  fs::path source = fileIn(u"曲.ly");
  ASSERT_TRUE(hostPlatform().writeFile(source.u16string(), "first"));
  // Hiding sets an attribute that, on Windows, makes a plain overwrite with CREATE_ALWAYS fail
  // unless the attribute is asked for again.
  hostPlatform().hideFile(source.u16string());
  ASSERT_TRUE(hostPlatform().writeFile(source.u16string(), "second"));
  EXPECT_EQ(readIndependently(source), "second");
}

TEST_F(PlatformFiles, CopyFileReplacesTheTarget) {
  writeIndependently(fileIn(u"元.mid"), DO_RE_MI);
  // The target is longer than the source, so a copy that did not truncate would leave a tail.
  writeIndependently(fileIn(u"先.mid"), "an older and longer file");
  ASSERT_TRUE(hostPlatform().copyFile(pathOf(u"元.mid"), pathOf(u"先.mid")));
  EXPECT_EQ(readIndependently(fileIn(u"先.mid")), DO_RE_MI);
  EXPECT_EQ(readIndependently(fileIn(u"元.mid")), DO_RE_MI);
  // A missing source fails before the target is opened, so the target keeps the bytes of the last
  // copy.
  EXPECT_FALSE(hostPlatform().copyFile(pathOf(u"無い.mid"), pathOf(u"先.mid")));
  EXPECT_EQ(readIndependently(fileIn(u"先.mid")), DO_RE_MI);
}

TEST_F(PlatformFiles, RemoveFileRemovesOnce) {
  writeIndependently(fileIn(u"一時.mid"), "x");
  EXPECT_TRUE(hostPlatform().removeFile(pathOf(u"一時.mid")));
  EXPECT_FALSE(fs::exists(fileIn(u"一時.mid")));
  // The second removal finds nothing and reports false.
  EXPECT_FALSE(hostPlatform().removeFile(pathOf(u"一時.mid")));
}

TEST_F(PlatformFiles, RunProgramPassesArgumentsAsGivenInTheWorkingFolder) {
  // This test program itself is the child: its JSON report lands under a
  // name with blanks and Japanese, relative to the working folder.
  int exitCode = -1;
  // The filter runs only the temporary-folder test, and the relative JSON name resolves against
  // the working folder, so the report appears in folder_ only if that folder and every argument
  // arrived as given.
  ASSERT_TRUE(hostPlatform().runProgram(
      hostPlatform().programPath(),
      {u"--gtest_filter=TempFolder.*", u"--gtest_brief=1", u"--gtest_output=json:結果 の 報告.json"},
      folder_.u16string(), &exitCode));
  EXPECT_EQ(exitCode, 0);
  std::string report = readIndependently(fileIn(u"結果 の 報告.json"));
  // The report names the test only when the filter argument reached the child whole.
  EXPECT_NE(report.find("IsAnExistingFolderEndingWithASeparator"), std::string::npos) << report;
  // A program that does not exist fails to start; a null exit-code pointer is accepted.
  EXPECT_FALSE(hostPlatform().runProgram(pathOf(u"無い.exe"), {}, folder_.u16string(), nullptr));
}

TEST_F(PlatformFiles, ReplaceFilePutsTheNewBytesInPlaceAndLeavesNothingBeside) {
  fs::path history = fileIn(u"履歴.log");
  writeIndependently(history, "an old history, longer than the new one");
  ASSERT_TRUE(hostPlatform().replaceFile(history.u16string(), DO_RE_MI));
  EXPECT_EQ(readIndependently(history), DO_RE_MI);
  ASSERT_TRUE(hostPlatform().replaceFile(pathOf(u"新しい.log"), "fresh"));
  EXPECT_EQ(readIndependently(fileIn(u"新しい.log")), "fresh");

  std::vector<fs::path> names;
  // Listing the folder shows that no temporary file was left beside either target.
  for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // The sorted order holds on both platforms: 履 (U+5C65) sorts before 新 (U+65B0) in UTF-16, and
  // their UTF-8 lead bytes E5 and E6 give the same order.
  EXPECT_EQ(names, (std::vector<fs::path>{fs::path(u"履歴.log"), fs::path(u"新しい.log")}));
}

TEST_F(PlatformFiles, ReplaceFileFailsWhereNoFileCanStand) {
  fs::create_directory(fileIn(u"譜面"));
  // A folder standing at the target cannot be replaced and must survive the attempt.
  EXPECT_FALSE(hostPlatform().replaceFile(pathOf(u"譜面"), "x"));
  EXPECT_TRUE(fs::is_directory(fileIn(u"譜面")));
  EXPECT_FALSE(hostPlatform().replaceFile(pathOf(u"無い/履歴.log"), "x"));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder_)) left.push_back(entry.path().filename());
  // Only the folder remains, so the failed replaces removed whatever they made beside their
  // targets.
  EXPECT_EQ(left, std::vector<fs::path>{fs::path(u"譜面")});
}

TEST_F(PlatformFiles, FileKindTellsFilesFromFolders) {
  // An empty file still counts as a plain file.
  writeIndependently(fileIn(u"曲.zlv"), "");
  fs::create_directory(fileIn(u"プラグイン"));
  EXPECT_EQ(hostPlatform().fileKind(pathOf(u"曲.zlv")), FileKind::PLAIN_FILE);
  EXPECT_EQ(hostPlatform().fileKind(pathOf(u"プラグイン")), FileKind::FOLDER);
  EXPECT_EQ(hostPlatform().fileKind(folder_.u16string()), FileKind::FOLDER);
  EXPECT_EQ(hostPlatform().fileKind(pathOf(u"無い.zlv")), FileKind::MISSING);
  EXPECT_EQ(hostPlatform().fileKind(pathOf(u"無い/曲.zlv")), FileKind::MISSING);
}

TEST_F(PlatformFiles, DecodesAnAnsiFileReadInSmallChunks) {
  REQUIRE_WINDOWS_31J();
  // Seventeen bytes; with chunks of 3, the first cut falls between the two bytes of レ, and other
  // sizes cut other characters, including those whose trail byte looks like a backslash or a lead
  // byte.
  std::string bytes = std::string(DO_RE_MI) + "\r\n" + SO + HYOU + SMALL_YA + "A\r\n";
  writeIndependently(fileIn(u"ドレミ.txt"), bytes);

  for (size_t chunk : {1, 2, 3, 5, 4096}) {
    SCOPED_TRACE(chunk);
    auto reader = hostPlatform().openRead(pathOf(u"ドレミ.txt"));
    ASSERT_NE(reader, nullptr);
    auto decoder = hostPlatform().ansiDecoder();
    std::u16string text;
    std::vector<char> buffer(chunk);
    while (size_t n = reader->read(buffer.data(), buffer.size())) decoder->decode({buffer.data(), n}, false, text);
    // The final empty call with the end flag turns anything still kept back into text.
    decoder->decode({}, true, text);
    EXPECT_EQ(text, u"ドレミ\r\nソ表ャA\r\n");
  }
}

// One decoding case: a name for the trace, the pieces fed in order, and the text they must give.
struct DecodeCase {
  const char* name;
  std::vector<std::string> pieces;
  std::u16string expected;
};

TEST(AnsiDecoder, DecodesWindows31JAcrossPieces) {
  REQUIRE_WINDOWS_31J();
  const DecodeCase cases[] = {
      {"whole", {DO_RE_MI}, u"ドレミ"},
      {"cut inside the second character", {"\x83\x68\x83", "\x8C\x83\x7E"}, u"ドレミ"},
      {"one byte a piece", {"\x83", "\x68", "\x83", "\x8C", "\x83", "\x7E"}, u"ドレミ"},
      {"empty pieces inside a character", {"\x83", "", "", "\x68"}, u"ド"},
      {"trail bytes that look like a backslash", {std::string(HYOU) + "\x83", "\x5C"}, u"表ソ"},
      {"a whole character whose trail looks like a lead", {SMALL_YA, "A"}, u"ャA"},
      {"the same followed by a cut one", {std::string(SMALL_YA) + "\x83", "\x83"}, u"ャャ"},
      {"single-byte katakana and ASCII", {"\xB1\xB2 do"}, u"ｱｲ do"},
      {"a lead byte before a byte that cannot follow it", {"\x81\x20x"}, u"\uFFFD x"},
      {"a lead byte left at the end", {"A\x83"}, u"A\uFFFD"},
      {"a lead byte left at the end, alone in its piece", {"A", "\x83"}, u"A\uFFFD"},
      {"nothing", {}, u""},
  };
  // Each case runs twice on a fresh decoder, once per way of telling the end; both must give the
  // same text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The end told with an empty last call...
    auto decoder = hostPlatform().ansiDecoder();
    std::u16string text;
    for (const auto& piece : c.pieces) decoder->decode(piece, false, text);
    decoder->decode({}, true, text);
    EXPECT_EQ(text, c.expected);
    // ...and with the last piece itself.
    if (c.pieces.empty()) continue;
    decoder = hostPlatform().ansiDecoder();
    text.clear();
    for (size_t i = 0; i < c.pieces.size(); ++i) decoder->decode(c.pieces[i], i + 1 == c.pieces.size(), text);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(AnsiDecoder, KeepsBackOnlyTheCutCharacter) {
  REQUIRE_WINDOWS_31J();
  auto decoder = hostPlatform().ansiDecoder();
  std::u16string text;
  decoder->decode("\x83\x68\x83", false, text);
  // The complete ド comes out at once; only the lone lead byte waits.
  EXPECT_EQ(text, u"ド");
  decoder->decode("\x8C", false, text);
  // The held lead byte joins the next piece's byte to form レ.
  EXPECT_EQ(text, u"ドレ");
}

TEST(AnsiDecoder, DecodesAPieceOfMegabytes) {
  REQUIRE_WINDOWS_31J();
  // An odd start puts every character across any even-sized split.
  std::string bytes = "A" + repeat("\x83\x68", 600000) + "\x83";
  // The bytes number 1 + 1200000 + 1 = 1200002, more than the 1 MiB slice the Windows decoder
  // converts at a time, so slicing and the cut lead byte at the end are both exercised.
  auto decoder = hostPlatform().ansiDecoder();
  std::u16string text;
  decoder->decode(bytes, false, text);
  decoder->decode("\x8C", true, text);
  // 600002 units: the A, 600000 ド, and the レ that the final byte completes.
  ASSERT_EQ(text.size(), 600002u);
  EXPECT_EQ(text.front(), u'A');
  // The first unit after index 0 that is not ド is the last one, so everything between is ド.
  EXPECT_EQ(text.find_first_not_of(u'ド', 1), text.size() - 1);
  EXPECT_EQ(text.back(), u'レ');
}

TEST(AnsiEncoder, EncodesWindows31JAndMarksWhatItLacks) {
  REQUIRE_WINDOWS_31J();
  const std::pair<std::u16string, std::string> cases[] = {
      {u"ドレミ", DO_RE_MI},
      {u"ソ表", std::string(SO) + HYOU},
      {u"ｱ♪ A", "\xB1\x81\xF4 A"},
      // The JIS forms of a few characters, as other systems write them.
      {u"〜−‖—", "\x81\x60\x81\x7C\x81\x61\x81\x5C"},
      {u"café", "caf?"},
      {u"", ""},
  };
  // toUtf8 makes a failing case's text readable in the message.
  for (const auto& [text, bytes] : cases) EXPECT_EQ(hostPlatform().encodeAnsi(text), bytes) << toUtf8(text);
}

TEST(FullPath, MakesARelativePathAbsoluteFromTheCurrentFolder) {
  // "." is dropped and "下/.." cancels out, leaving the current folder followed by 譜面 and 曲.zlv.
  std::u16string full = hostPlatform().fullPath(u"譜面/./下/../曲.zlv");
  fs::path expected = fs::current_path() / fs::path(u"譜面") / fs::path(u"曲.zlv");
  EXPECT_TRUE(fs::path(full).is_absolute()) << toUtf8(full);
  EXPECT_EQ(fs::path(full), expected) << toUtf8(full);
}

TEST(FullPath, KeepsAnAbsolutePath) {
  std::u16string absolute = (fs::current_path() / fs::path(u"曲.zlv")).u16string();
  // Compared as strings, so an absolute path must come back character for character.
  EXPECT_EQ(hostPlatform().fullPath(absolute), absolute);
}

// This is also the test the child runs in RunProgramPassesArgumentsAsGivenInTheWorkingFolder.
TEST(TempFolder, IsAnExistingFolderEndingWithASeparator) {
  std::u16string folder = hostPlatform().tempFolder();
  ASSERT_FALSE(folder.empty());
#ifdef _WIN32
  EXPECT_EQ(folder.back(), u'\\') << toUtf8(folder);
#else
  EXPECT_EQ(folder.back(), u'/') << toUtf8(folder);
#endif
  EXPECT_TRUE(fs::path(folder).is_absolute()) << toUtf8(folder);
  EXPECT_TRUE(fs::is_directory(fs::path(folder))) << toUtf8(folder);
}

TEST(ProgramPath, NamesThisRunningProgram) {
  fs::path program(hostPlatform().programPath());
  EXPECT_TRUE(program.is_absolute()) << program;
  EXPECT_TRUE(fs::is_regular_file(program)) << program;
  // stem drops the ".exe" on Windows, so one name serves both platforms.
  EXPECT_EQ(program.stem(), fs::path("zelvo_tests"));
}

// As a tuple the fields compare year first, down to the second: hour 10 minute 59 sorts before
// hour 11 minute 0.
std::tuple<int, int, int, int, int, int> fields(const LocalTime& t) {
  return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

LocalTime runtimeLocalTime() {
  std::time_t now = std::time(nullptr);
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1 below; the result is copied
  // out of localtime's static storage at once.
  std::tm tm = *std::localtime(&now);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

TEST(LocalTimeTest, AgreesWithTheRuntimesClock) {
  LocalTime before = runtimeLocalTime();
  LocalTime now = hostPlatform().localTime();
  LocalTime after = runtimeLocalTime();
  // Reading the standard clock before and after brackets the platform's reading, which must fall
  // between the two.
  EXPECT_LE(fields(before), fields(now));
  EXPECT_LE(fields(now), fields(after));
}

}  // namespace
}  // namespace zelvo
