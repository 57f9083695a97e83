/*
 * Runs one parameterised case per arrangement of fake libraries. Each case copies its chosen fakes
 * into a fresh temporary folder under the real file names, loads from that folder, and checks
 * which parts report as present. It then checks that present entries can be called and absent ones
 * are null, and that freeing clears the state. The cases cover no libraries, all of them, add-ons
 * without bass.dll, bass.dll alone, an incomplete MIDI add-on, an incomplete bass.dll, and a
 * different fake placed under the name bass.dll.
 */
#include "windows/bass_library.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvo {
namespace {

// The fake libraries are built beside this test as fake_<name>.dll; each case
// copies a choice of them into a folder of its own under their real names.
struct LibraryCase {
  const char* name;
  const wchar_t* bass;      // fake to use as bass.dll, or nullptr
  const wchar_t* bassMidi;  // ... as bassmidi.dll
  const wchar_t* bassEnc;   // ... as bassenc.dll
  // What the loader is expected to report for the three parts.
  bool hasBass, hasMidi, hasEncoder;
};
// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.name; }

std::wstring testFolder() {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  // Keeps the trailing backslash, so a fake's file name can be appended directly.
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

class BassLoading : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(BassLoading, UsesOnlyCompleteLibraries) {
  const LibraryCase& c = GetParam();
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The process id and case name keep each case in a folder of its own. The case name is widened
  // character by character.
  std::wstring folder = std::wstring(temp) + L"zelvo-bass-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::wstring(c.name, c.name + strlen(c.name)) + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  auto place = [&](const wchar_t* fake, const wchar_t* name) {
    if (fake) {
      // FALSE lets the copy overwrite a file left by an earlier run.
      ASSERT_TRUE(CopyFileW((testFolder() + fake).c_str(), (folder + name).c_str(), FALSE));
    }
  };
  place(c.bass, L"bass.dll");
  place(c.bassMidi, L"bassmidi.dll");
  place(c.bassEnc, L"bassenc.dll");

  BassLibrary library;
  loadBassLibraries(std::u16string(reinterpret_cast<const char16_t*>(folder.c_str())), library);
  EXPECT_EQ(library.hasBass(), c.hasBass);
  EXPECT_EQ(library.hasMidi(), c.hasMidi);
  EXPECT_EQ(library.hasEncoder(), c.hasEncoder);
  // What is there can be called; what is not has no entry at all.
  EXPECT_EQ(library.init != nullptr, c.hasBass);
  if (library.hasBass()) {
    // Calls through the loaded entry into the fake, which is expected to report success.
    EXPECT_TRUE(library.init(-1, 48000, 0, nullptr, nullptr));
  }
  EXPECT_EQ(library.midiStreamCreateFile != nullptr, c.hasMidi);
  if (library.hasMidi()) {
    // The fake MIDI add-on is expected to answer this call with 3.
    EXPECT_EQ(library.midiStreamCreateFile(FALSE, L"x", 0, 0, 0x80210000, 0), 3u);
  }
  EXPECT_EQ(library.encodeIsActive != nullptr, c.hasEncoder);
  freeBassLibraries(library);
  // Freeing must leave the flags reading absent.
  EXPECT_FALSE(library.hasBass());

  // Deletes all three names whether or not they were placed; the modules are already freed, so
  // their files are no longer held by the loader.
  for (const wchar_t* name : {L"bass.dll", L"bassmidi.dll", L"bassenc.dll"}) DeleteFileW((folder + name).c_str());
  RemoveDirectoryW(folder.c_str());
}

// In SomethingElseNamedBass the encoder fake sits under the name bass.dll and is expected to be
// rejected, because acceptance goes by the exported entries and not by the file name.
INSTANTIATE_TEST_SUITE_P(
    Cases, BassLoading,
    ::testing::Values(
        LibraryCase{"None", nullptr, nullptr, nullptr, false, false, false},
        LibraryCase{"All", L"fake_bass.dll", L"fake_bassmidi.dll", L"fake_bassenc.dll", true, true, true},
        LibraryCase{"AddOnsWithoutBass", nullptr, L"fake_bassmidi.dll", L"fake_bassenc.dll", false, false, false},
        LibraryCase{"BassOnly", L"fake_bass.dll", nullptr, nullptr, true, false, false},
        LibraryCase{"IncompleteMidi", L"fake_bass.dll", L"fake_bassmidi_incomplete.dll", L"fake_bassenc.dll", true,
                    false, true},
        LibraryCase{"IncompleteBass", L"fake_bass_incomplete.dll", L"fake_bassmidi.dll", L"fake_bassenc.dll", false,
                    false, false},
        LibraryCase{"SomethingElseNamedBass", L"fake_bassenc.dll", nullptr, nullptr, false, false, false}));

}  // namespace
}  // namespace zelvo
