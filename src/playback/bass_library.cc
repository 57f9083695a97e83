/*
 * Loads bass.dll and then the MIDI and encoder add-ons from one folder, filling a BassLibrary's
 * function pointers by name. A module whose lookups do not all succeed is freed and its handle
 * left null; if bass.dll fails, loading stops before any add-on is tried. The pointers are then
 * cleared and looked up again for the kept modules only. freeBassLibraries releases the add-ons
 * before bass.dll and empties the struct.
 */
#include "playback/bass_library.h"

namespace zelvo {

namespace {

template <typename F>
bool lookUp(HMODULE module, const char* name, F& function) {
  // Casting through void* turns the FARPROC into the field's own pointer type; a name the module
  // lacks leaves the field null and gives false.
  function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

HMODULE loadFrom(const std::u16string& folder, const char16_t* name) {
  // The folder must end with a separator, because the file name is appended as is.
  std::u16string path = folder + name;
  // Only the folder given: a library of the same name elsewhere on the
  // search path is not ours to load.
  return LoadLibraryExW(reinterpret_cast<const wchar_t*>(path.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool lookUpBass(BassLibrary& b) {
  HMODULE m = b.bass;
  // Using &= rather than && keeps every lookup running after a miss; only the combined result
  // decides whether the module is kept.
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

bool lookUpMidi(BassLibrary& b) {
  HMODULE m = b.bassMidi;
  bool ok = lookUp(m, "BASS_MIDI_FontInit", b.midiFontInit);
  ok &= lookUp(m, "BASS_MIDI_FontLoad", b.midiFontLoad);
  ok &= lookUp(m, "BASS_MIDI_FontFree", b.midiFontFree);
  ok &= lookUp(m, "BASS_MIDI_StreamCreate", b.midiStreamCreate);
  ok &= lookUp(m, "BASS_MIDI_StreamSetFonts", b.midiStreamSetFonts);
  ok &= lookUp(m, "BASS_MIDI_StreamEvents", b.midiStreamEvents);
  ok &= lookUp(m, "BASS_MIDI_StreamCreateFile", b.midiStreamCreateFile);
  return ok;
}

bool lookUpEncoder(BassLibrary& b) {
  HMODULE m = b.bassEnc;
  bool ok = lookUp(m, "BASS_Encode_Start", b.encodeStart);
  ok &= lookUp(m, "BASS_Encode_IsActive", b.encodeIsActive);
  ok &= lookUp(m, "BASS_Encode_Stop", b.encodeStop);
  return ok;
}

}  // namespace

void loadBassLibraries(const std::u16string& folder, BassLibrary& library) {
  library = BassLibrary{};
  library.bass = loadFrom(folder, u"bass.dll");
  if (!library.bass) return;
  if (!lookUpBass(library)) {
    freeBassLibraries(library);
    return;
  }
  library.bassMidi = loadFrom(folder, u"bassmidi.dll");
  if (library.bassMidi && !lookUpMidi(library)) {
    FreeLibrary(library.bassMidi);
    library.bassMidi = nullptr;
  }
  library.bassEnc = loadFrom(folder, u"bassenc.dll");
  if (library.bassEnc && !lookUpEncoder(library)) {
    FreeLibrary(library.bassEnc);
    library.bassEnc = nullptr;
  }
  // The lookups of a dropped module leave stale pointers; clear them all.
  BassLibrary loaded = library;
  // Rebuilding from an empty struct and looking up only the kept handles drops any pointers a
  // freed add-on had filled in.
  library = BassLibrary{};
  library.bass = loaded.bass;
  library.bassLoaded = lookUpBass(library);
  if ((library.bassMidi = loaded.bassMidi)) library.midiLoaded = lookUpMidi(library);
  if ((library.bassEnc = loaded.bassEnc)) library.encoderLoaded = lookUpEncoder(library);
}

void freeBassLibraries(BassLibrary& library) {
  // The add-ons are freed first, the reverse of load order; the reset then leaves the handles
  // null, so a second call frees nothing.
  if (library.bassEnc) FreeLibrary(library.bassEnc);
  if (library.bassMidi) FreeLibrary(library.bassMidi);
  if (library.bass) FreeLibrary(library.bass);
  library = BassLibrary{};
}

}  // namespace zelvo
