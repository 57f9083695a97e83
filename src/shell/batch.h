// The unattended run of the command line: load the score, then write each
// requested conversion beside it, always in the order MIDI, WAVE, MP3, PDF,
// LilyPond source, whatever the order of the letters. Each conversion is one
// call through `BatchExports`, so conversions join as their writers land.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "model/report.h"
#include "model/song.h"
#include "platform/platform.h"
#include "playback/audio_export.h"
#include "playback/bass_api.h"
#include "shell/command_line.h"
#include "shell/settings.h"
#include "export/load.h"

namespace zelvo {

// Writes one conversion of the loaded song to `path`; false when it failed
// (the failure has been reported). An empty function: not available yet.
using ExportStep = std::function<bool(const Song& song, std::u16string_view path)>;

struct BatchExports {
  ExportStep midi, wave, mp3, pdf, lilyPond;
};

// What the WAVE and MP3 conversions render with: the audio library table,
// the synthesizer's settings and the sound source saved in the settings.
struct AudioSetup {
  BassApi* bass = nullptr;  // none: no audio library, the conversions fail
  SynthSettings synth;
  SoundSource source = SOURCE_NONE;
  std::u16string sourceName;
  AudioExportUi* ui = nullptr;  // progress; must outlive the exports
};

// The settings' sound source and synthesizer values for a batch run, the
// SoundFont folder as checked in `programs`.
AudioSetup audioSetupFrom(const Settings& settings, const ExternalPrograms& programs, const PathRules& rules);

// The conversions this build has, writing through `platform` and reporting
// through `reporter`.
// The printed score needs `programs` (LilyPond) for the PDF, the MP3 its LAME.
BatchExports availableExports(Platform& platform, Reporter& reporter, const CommandLine& commandLine,
                              const ExternalPrograms* programs = nullptr, const AudioSetup* audio = nullptr);

// The run's private folder for temporary files; when none can be made (an
// unwritable temporary folder), says so naming the temporary folder and
// gives an empty path.
extern const char16_t* const TEMP_FOLDER_FAILED;  // "一時フォルダを作成できません"
std::u16string runFolderOrReport(RunFolder& folder, Platform& platform, Reporter& reporter);

// The output path of a conversion: the score's path with its extension
// (".mid", ".wav", ...) in place of the score's own.
std::u16string outputPathFor(std::u16string_view scorePath, std::u16string_view extension);

// True when every requested conversion was written. `written` hears of each
// file once it is in place.
using WrittenFile = std::function<void(const std::u16string& path)>;
bool runBatch(const CommandLine& commandLine, const ExternalPrograms& programs, Song& song, Reporter& reporter,
              Platform& platform, const BatchExports& exports, LoadUi* loadUi = nullptr,
              const WrittenFile& written = {});

}  // namespace zelvo
