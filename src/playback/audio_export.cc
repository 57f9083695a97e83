#include "playback/audio_export.h"

#include <cmath>

#include "export/midi_file.h"
#include "export/pdf_export.h"
#include "platform/windows_command_line.h"

namespace zelvo {

namespace {

// Always in quotes, even without blanks, so the path reads as one file name.
std::u16string quotedPath(std::u16string_view path) {
  std::u16string quoted = quoteWindowsArgument(path);
  if (!quoted.empty() && quoted.front() == u'"') return quoted;
  size_t backslashes = 0;
  while (backslashes < path.size() && path[path.size() - 1 - backslashes] == u'\\') ++backslashes;
  // Backslashes before the closing quote are doubled so it stays a quote.
  return u"\"" + std::u16string(path) + std::u16string(backslashes, u'\\') + u"\"";
}

// Progress as the keyboard display shows it: blocks for WAVE, the encoder's
// decode position for MP3 (LAME may lag behind the rendering).
class Progress {
 public:
  Progress(AudioExportUi& ui, BassApi& bass, uint32_t total) : ui_(ui), bass_(bass), total_(total) {
    ui_.showProgress(0, total_);
  }
  void step(bool mp3, BassHandle stream) {
    if (mp3) {
      const double seconds = bass_.channelBytes2Seconds(stream, bass_.channelGetPosition(stream, BASS_POS_DECODE));
      counter_ = seconds > 0 ? static_cast<uint32_t>(std::floor(seconds * 250 + 0.5)) : 0;
    } else {
      ++counter_;
    }
    ui_.showProgress(counter_, total_);
  }

 private:
  AudioExportUi& ui_;
  BassApi& bass_;
  uint32_t total_;
  uint32_t counter_ = 0;
};

}  // namespace

bool AudioExportUi::overwriteRefused(Platform& platform, Reporter& reporter, std::u16string_view path) {
  ScoreExportUi check;
  return check.overwriteRefused(platform, reporter, path);
}

uint32_t exportTotalSteps(const Song& song, bool pluginSource) {
  return song.songEnd + (pluginSource || song.skipSetup ? 1 : SETUP_TAIL_STEPS);
}

std::u16string lameCommandLine(std::u16string_view lameProgram, std::u16string_view outputPath,
                               const std::vector<std::u16string>& options) {
  std::u16string line = u"\"" + std::u16string(lameProgram) + u"\" - " + quotedPath(outputPath);
  for (const std::u16string& option : options) {
    line += u' ';
    line += quoteWindowsArgument(option);
  }
  return line;
}

int renderSynthAudio(const Song& song, SoundFontSynth& synth, const AudioExportJob& job, bool mp3,
                     const std::u16string& target, AudioExportUi& ui) {
  if (synth.batchMode && openSynth(synth, job.soundSource, job.sourceName) != 0) return RENDER_SOURCE_FAILED;
  // Interactive exports borrow the open source's fonts; without them there
  // is nothing to render with.
  if (!synth.isOpen()) return RENDER_FAILED;
  BassApi& bass = synth.bass;
  Platform& platform = synth.platform;

  // In the run's private folder; without one there is nowhere to put it.
  const std::u16string midiPath = job.tempFolder + job.tempFileStem + u".mid";
  MidiFileOptions options;
  options.textMode = MIDI_TEXT_NONE;
  options.releaseAtEnd = true;
  const bool written = !job.tempFolder.empty() && writeMidiFile(song, platform, midiPath, options);
  if (written) platform.hideFile(midiPath);

  int result = RENDER_FAILED;
  if (written && bass.hasEncoder()) {
    const BassHandle stream = bass.midiStreamCreateFile(0, midiPath.c_str(), 0, 0, MIDI_FILE_STREAM_FLAGS | BASS_MIDI_DECAYEND, 0);
    // The stream has read the song: the file goes now, so that even a run
    // killed while rendering leaves none behind. (A library that keeps it
    // open refuses; then it goes at the end.)
    platform.removeFile(midiPath);
    if (stream) {
      bass.midiStreamSetFonts(stream, synth.fontMap.data(), synth.fontCount | BASS_MIDI_FONT_EX);
      const BassHandle encoder =
          bass.encodeStart(stream, target.c_str(), mp3 ? ENCODE_MP3_FLAGS : ENCODE_WAVE_FLAGS, nullptr, nullptr);
      if (encoder) {
        result = RENDER_OK;
        Progress progress(ui, bass, exportTotalSteps(song, false));
        // One buffer for the whole song; nothing is allocated per block.
        uint8_t buffer[EXPORT_BLOCK_BYTES];
        while (bass.channelGetData(stream, buffer, EXPORT_BLOCK_BYTES) != BASS_DATA_END) {
          if (bass.encodeIsActive(encoder) != 1) {
            result = mp3 && song.lameOptions ? RENDER_LAME_OPTIONS : RENDER_FAILED;
            break;
          }
          progress.step(mp3, stream);
        }
      }
      // Stopping writes the last of the audio; a failure there (a full
      // disk) fails the export.
      if (!bass.encodeStop(stream) && result == RENDER_OK) result = RENDER_FAILED;
    }
  }
  if (written) platform.removeFile(midiPath);
  if (synth.batchMode) closeSynth(synth);
  return result;
}

bool exportAudio(const Song& song, SoundFontSynth& synth, const AudioExportJob& job, bool mp3, AudioExportUi* ui) {
  AudioExportUi none;
  AudioExportUi& shell = ui ? *ui : none;
  Reporter& reporter = synth.reporter;
  const char16_t* format = mp3 ? u"MP3" : u"WAVE";

  if (job.sourceName.empty()) {
    reporter.showSystemMessage(MESSAGE_WARNING, u"音源が選択されていません");
    return false;
  }
  const bool plugin = job.soundSource == SOURCE_VSTI;
  if (!plugin && !isSynthSource(job.soundSource)) {
    reporter.showSystemMessage(MESSAGE_WARNING, std::u16string(format) + u"エクスポート可能な音源ではありません",
                               job.sourceName);
    return false;
  }
  if (!mp3 && estimateWaveBytes(song, plugin) < 0) {
    reporter.showSystemMessage(MESSAGE_WARNING, u"出力ファイル容量が大きすぎます");
    return false;
  }
  if (shell.overwriteRefused(synth.platform, reporter, job.outputPath)) return false;

  shell.setBusy(true);
  const bool wasPlaying = synth.batchMode ? false : shell.beginExport();
  // The audio goes to a new file beside the target, which it replaces only
  // after the last block: a failed or interrupted export leaves the old
  // file as it was, and nothing partial.
  OutputFile output(synth.platform, job.outputPath);
  int result = RENDER_FAILED;
  if (output.create()) {
    const std::u16string target = mp3 ? lameCommandLine(job.lameProgram, output.path(), song.lameArguments)
                                      : output.path();
    result = plugin ? shell.renderPluginAudio(mp3, target) : renderSynthAudio(song, synth, job, mp3, target, shell);
    if (result == RENDER_OK && !output.commit()) result = RENDER_FAILED;
  }
  output.discard();
  if (result == RENDER_LAME_OPTIONS)
    reporter.showSystemMessage(MESSAGE_WARNING, u"LAMEオプションに記述ミスの可能性があります",
                               song.lameOptions ? std::u16string_view(song.lameOptions) : std::u16string_view());
  else if (result == RENDER_FAILED)
    reporter.showSystemMessage(MESSAGE_WARNING, u"エクスポートに失敗しました",
                               u"( " + std::u16string(plugin ? u"VSTi" : u"SoundFont") + u" ⇒ " + format +
                                   u"ファイル )");
  if (!synth.batchMode) shell.endExport(wasPlaying);
  shell.setBusy(false);
  return result == RENDER_OK;
}

}  // namespace zelvo
