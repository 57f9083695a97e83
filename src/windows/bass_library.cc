/*
 * Loads bass.dll from one folder and, only when it loads with every entry, bassmidi.dll and
 * bassenc.dll from the same folder, filling the BassApi function table that BassLibrary inherits.
 * loadComplete looks each module's entries up into a copy of the table and writes the copy back
 * only when every lookup succeeded. A partly exporting module is therefore freed, and its entries
 * stay as the reset left them. freeBassLibraries releases the modules in reverse load order, then
 * resets the table, the handles and the flags.
 */
#include "windows/bass_library.h"

namespace zelvo {

namespace {

template <typename F>
bool lookUp(HMODULE module, const char* name, F& function) {
  // Goes through void* so that any function pointer type can take the FARPROC. The entry is
  // written even when the lookup fails, which is why loadComplete looks up into a copy.
  function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

HMODULE loadFrom(const std::u16string& folder, const char16_t* name) {
  // A plain concatenation, so the folder must already end with a separator.
  std::u16string path = folder + name;
  // Only the folder given: a library of the same name elsewhere on the
  // search path is not ours to load.
  return LoadLibraryExW(reinterpret_cast<const wchar_t*>(path.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool lookUpBass(HMODULE m, BassApi& b) {
  // The &= keeps looking up after a miss, so every name is tried. The result is true only when all
  // nine entries were found.
  bool ok = lookUp(m, "BASS_SetConfig", b.setConfig);
  ok &= lookUp(m, "BASS_Init", b.init);
  ok &= lookUp(m, "BASS_Free", b.free);
  ok &= lookUp(m, "BASS_ChannelPlay", b.channelPlay);
  ok &= lookUp(m, "BASS_StreamCreate", b.streamCreate);
  ok &= lookUp(m, "BASS_StreamPutData", b.streamPutData);
  ok &= lookUp(m, "BASS_ChannelGetData", b.channelGetData);
  ok &= lookUp(m, "BASS_ChannelGetPosition", b.channelGetPosition);
  ok &= lookUp(m, "BASS_ChannelBytes2Seconds", b.channelBytes2Seconds);
  return ok;
}

bool lookUpMidi(HMODULE m, BassApi& b) {
  // Seven entries, all of which must be found for the MIDI part to count as present.
  bool ok = lookUp(m, "BASS_MIDI_FontInit", b.midiFontInit);
  ok &= lookUp(m, "BASS_MIDI_FontLoad", b.midiFontLoad);
  ok &= lookUp(m, "BASS_MIDI_FontFree", b.midiFontFree);
  ok &= lookUp(m, "BASS_MIDI_StreamCreate", b.midiStreamCreate);
  ok &= lookUp(m, "BASS_MIDI_StreamSetFonts", b.midiStreamSetFonts);
  ok &= lookUp(m, "BASS_MIDI_StreamEvents", b.midiStreamEvents);
  ok &= lookUp(m, "BASS_MIDI_StreamCreateFile", b.midiStreamCreateFile);
  return ok;
}

bool lookUpEncoder(HMODULE m, BassApi& b) {
  bool ok = lookUp(m, "BASS_Encode_Start", b.encodeStart);
  ok &= lookUp(m, "BASS_Encode_IsActive", b.encodeIsActive);
  ok &= lookUp(m, "BASS_Encode_Stop", b.encodeStop);
  return ok;
}

// Looks a module's entries up into a copy, so that a module missing any of
// them leaves no pointer behind. Null when it is absent or incomplete.
HMODULE loadComplete(const std::u16string& folder, const char16_t* name, BassApi& api,
                     bool (*lookUpAll)(HMODULE, BassApi&)) {
  HMODULE module = loadFrom(folder, name);
  if (!module) return nullptr;
  // The copy starts from the current table, so entries filled earlier for other modules survive
  // when it is written back whole.
  BassApi found = api;
  if (!lookUpAll(module, found)) {
    FreeLibrary(module);
    return nullptr;
  }
  api = found;
  return module;
}

}  // namespace

void loadBassLibraries(const std::u16string& folder, BassLibrary& library) {
  // Starts from an empty table and flags, so the result reflects only what this folder holds.
  library = BassLibrary{};
  library.bass = loadComplete(folder, u"bass.dll", library, lookUpBass);
  library.bassLoaded = library.bass != nullptr;
  // The add-ons are tried only after bass.dll loaded completely.
  if (!library.bassLoaded) return;
  library.bassMidi = loadComplete(folder, u"bassmidi.dll", library, lookUpMidi);
  library.midiLoaded = library.bassMidi != nullptr;
  // The encoder is tried whatever became of the MIDI add-on.
  library.bassEnc = loadComplete(folder, u"bassenc.dll", library, lookUpEncoder);
  library.encoderLoaded = library.bassEnc != nullptr;
}

void freeBassLibraries(BassLibrary& library) {
  if (library.bassEnc) FreeLibrary(library.bassEnc);
  if (library.bassMidi) FreeLibrary(library.bassMidi);
  if (library.bass) FreeLibrary(library.bass);
  // After the reset the flags and entries read as absent again.
  library = BassLibrary{};
}

}  // namespace zelvo
