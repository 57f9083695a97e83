// The BASS, BASSMIDI and BASSenc audio libraries, loaded at run time from
// bass.dll, bassmidi.dll and bassenc.dll beside the program. Every function
// the program calls is looked up when the module loads; a module missing any
// of them is not used at all, so a call can never reach a missing entry.
// Without bass.dll no add-on is loaded.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>

#include "playback/bass_api.h"

namespace zelvo {

// The modules and the table of their functions (bass_api.h).
struct BassLibrary : BassApi {
  HMODULE bass = nullptr;
  HMODULE bassMidi = nullptr;
  HMODULE bassEnc = nullptr;
};

// Loads what is there from `folder` (ending with a separator). Absent or
// incomplete libraries leave their part of `library` empty.
void loadBassLibraries(const std::u16string& folder, BassLibrary& library);
void freeBassLibraries(BassLibrary& library);

}  // namespace zelvo
