// The song as a WAVE or MP3 file, rendered offline by the sound source the
// program synthesizes itself. The SoundFont path writes the song to a
// temporary MIDI file in the run's private folder (hidden, removed as soon
// as the stream has read it), decodes it through the loaded font set and
// lets the encoder write a PCM WAVE file or feed LAME through a pipe, into a
// new file beside the target that replaces it only when complete (a failed
// export leaves the old file, where the original left a partial one). A
// song's set-up section is rendered too, so the audio is 75 steps longer
// than the song unless the song skips it. Rendering is not paced: blocks of
// 768 bytes (4 ms) come as fast as the synthesizer runs.
//
// LAME's command line keeps the program and the output file ahead of the
// song's `*LAME` options, each option quoted on its own, so no option text
// can replace or add a file name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/report.h"
#include "model/song.h"
#include "platform/platform.h"
#include "playback/sound_source.h"
#include "playback/synth_source.h"

namespace zelvo {

inline constexpr uint32_t EXPORT_BLOCK_BYTES = 768;
inline constexpr uint32_t SETUP_TAIL_STEPS = 75;

// Results of the renderers.
enum : int { RENDER_OK = 0, RENDER_FAILED = -1, RENDER_LAME_OPTIONS = -2, RENDER_SOURCE_FAILED = -3 };

struct AudioExportJob {
  SoundSource soundSource = SOURCE_NONE;
  std::u16string sourceName;
  std::u16string outputPath;
  std::u16string lameProgram;   // the LAME program itself; MP3 only
  std::u16string tempFolder;    // the run's private folder, ends with a separator
  std::u16string tempFileStem;  // "zelvo_%08x" of the process id
};

// What the program around an export does. Batch runs pass none (or one that
// only shows progress); the defaults do nothing except the overwrite check.
class AudioExportUi {
 public:
  virtual ~AudioExportUi() = default;
  // True when `path` must not be written; the refusal has been reported.
  virtual bool overwriteRefused(Platform& platform, Reporter& reporter, std::u16string_view path);
  virtual void setBusy(bool busy) {}
  // Interactive only: stop playback, hide the tool windows, disable the main
  // window, prepare the progress keys. True when playback was running.
  virtual bool beginExport() { return false; }
  // Interactive only: everything back; playback resumes when it had run.
  virtual void endExport(bool resumePlayback) {}
  // `counter` of `total` steps rendered; called once with 0 before the first
  // block, then after each block.
  virtual void showProgress(uint32_t counter, uint32_t total) {}
  // The plug-in renderer (renderPluginAudio); none yet, so a failure.
  virtual int renderPluginAudio(bool mp3, const std::u16string& target) { return RENDER_FAILED; }
};

// Steps a render produces: the song plus the set-up section, or plus one
// step for a plug-in or a song that skips the set-up.
uint32_t exportTotalSteps(const Song& song, bool pluginSource);

// "\"lame\" - \"out.mp3\"" followed by each option, quoted by the Windows
// argument rules.
std::u16string lameCommandLine(std::u16string_view lameProgram, std::u16string_view outputPath,
                               const std::vector<std::u16string>& options);

// Writes the song as WAVE (`mp3` false) or MP3. Reports every failure itself;
// true when the file was written. `synth` is the open synthesizer of an
// interactive program, or a closed one that a batch run opens and closes.
bool exportAudio(const Song& song, SoundFontSynth& synth, const AudioExportJob& job, bool mp3,
                 AudioExportUi* ui = nullptr);

// The SoundFont renderer: `target` is the WAVE path or LAME's command line.
// One of the RENDER_ results; reports only what opening the synthesizer
// reports.
int renderSynthAudio(const Song& song, SoundFontSynth& synth, const AudioExportJob& job, bool mp3,
                     const std::u16string& target, AudioExportUi& ui);

}  // namespace zelvo
