// The SoundFont synthesizer as a sound source: BASS output, the font set of
// one .sf2 file or of an orchestra file (orchestra.h), and the realtime MIDI
// stream that playback sends to. The audio export reuses the loaded font set
// for its own offline stream; in batch mode it opens the synthesizer without
// a realtime stream and closes it again afterwards.
//
// Everything goes through the BassApi table, so the Windows program (DLLs)
// and the Linux program (our linked-in synthesizer) share this code. Every
// failure is reported here; callers only deselect the source.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/report.h"
#include "platform/platform.h"
#include "playback/bass_api.h"
#include "playback/sound_source.h"

namespace zelvo {

struct SynthSettings {
  // The folder of the .sf2 and .sfm files, ending with the separator.
  std::u16string soundFontFolder;
  int32_t bassBufferSteps = 18;  // output buffer in 4 ms steps
  bool preloadSamples = true;
  // '\\' on Windows, '/' on Linux; orchestra paths are combined with the
  // folder by the rules of that system.
  char16_t separator = u'\\';
};

struct SoundFontSynth {
  SoundFontSynth(BassApi& bassApi, Platform& platformRef, Reporter& reporterRef)
      : bass(bassApi), platform(platformRef), reporter(reporterRef) {}
  SoundFontSynth(const SoundFontSynth&) = delete;
  SoundFontSynth& operator=(const SoundFontSynth&) = delete;

  BassApi& bass;
  Platform& platform;
  Reporter& reporter;
  SynthSettings settings;
  bool batchMode = false;
  void* window = nullptr;  // the main window, handed to BASS_Init

  // In file order; earlier entries win. Entries past fontCount are not valid.
  // Lines that name the same file share one font handle.
  std::vector<BassMidiFontEx> fontMap;
  uint32_t fontCount = 0;
  // Each loaded font once, in the order loaded.
  std::vector<BassHandle> loadedFonts;
  BassHandle midiStream = 0;  // 0 when closed, and always in batch mode
  std::u16string fontErrorPath;
  bool bassInitialised = false;

  bool isOpen() const { return bassInitialised; }
};

// Results of loadFonts.
enum : int { FONTS_LOADED = 0, FONTS_LOAD_FAILED = -1, FONTS_PRESET_MISSING = -2, FONTS_NO_ORCHESTRA = -3 };

// Opens the synthesizer for `source` (SOURCE_SOUNDFONT or SOURCE_ORCHESTRA)
// named `sourceName` (the file name without its extension). 0 on success;
// non-zero after the failure has been reported and everything is closed.
int openSynth(SoundFontSynth& synth, SoundSource source, std::u16string_view sourceName);

// Fills the font map; one of the FONTS_ results. `fontErrorPath` names the
// file or folder a failure is about.
int loadFonts(SoundFontSynth& synth, SoundSource source, std::u16string_view sourceName);

// Frees the fonts (the last loaded first) and BASS with the realtime
// stream. Harmless when already closed.
void closeSynth(SoundFontSynth& synth);

// An orchestra path against the SoundFont folder: absolute paths stay, others
// are appended to the folder. With '/' as the separator, backslashes of a
// file written on Windows count as separators too.
std::u16string combineFontPath(std::u16string_view folder, std::u16string_view path, char16_t separator);

// One spelling of a font's full path, by which lines naming the same file
// find the font already loaded: "." and doubled separators go, ".." takes
// back the folder before it, and with '\\' letters compare without case.
std::u16string fontFileKey(std::u16string_view fullPath, char16_t separator);

}  // namespace zelvo
