// The checks against bass.dll, bassmidi.dll and bassenc.dll beside the test
// program, loaded as zelvo.exe loads them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "bass/bass_checks.h"
#include "windows/bass_library.h"

namespace zelvo::bass::testing {

namespace {

std::u16string programFolder() {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string path(reinterpret_cast<const char16_t*>(self), n);
  return path.substr(0, path.find_last_of(u'\\') + 1);
}

}  // namespace

BassApi& testBassApi() {
  static BassLibrary library;
  static const bool loaded = (loadBassLibraries(programFolder(), library), true);
  (void)loaded;
  return library;
}

std::u16string probeProgram(const std::u16string& folder) {
  // Copied to a name with a blank and a non-ASCII letter.
  const std::u16string from = programFolder() + u"zelvo_pipe_probe.exe";
  const std::u16string to = folder + u"probe 探.exe";
  if (!CopyFileW(reinterpret_cast<const wchar_t*>(from.c_str()), reinterpret_cast<const wchar_t*>(to.c_str()), FALSE))
    return {};
  return to;
}

std::u16string quittingEncoderCommand(const std::u16string& folder) {
  const std::u16string probe = probeProgram(folder);
  if (probe.empty()) return {};
  return u"\"" + probe + u"\" - \"" + folder + u"quit.mp3\" --exit";
}

}  // namespace zelvo::bass::testing
