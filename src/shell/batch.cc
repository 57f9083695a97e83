#include "shell/batch.h"

#include <algorithm>
#include <memory>
#include <new>

#include "export/midi_file.h"
#include "export/pdf_export.h"
#include "shell/source_menu.h"

namespace zelvo {

namespace {

bool wants(const CommandLine& cl, Conversion c) {
  return std::find(cl.conversions.begin(), cl.conversions.end(), c) != cl.conversions.end();
}

// A conversion whose memory runs short is reported like any failed one; its
// new file is discarded as the writer unwinds, so the old one stays.
bool writeConversion(const ExportStep& write, const Song& song, const std::u16string& output, Reporter& reporter) {
  try {
    return write(song, output);
  } catch (const std::bad_alloc&) {
    reporter.showSystemMessage(MESSAGE_ERROR, MEMORY_SHORT, output);
    return false;
  }
}

}  // namespace

const char16_t* const TEMP_FOLDER_FAILED = u"一時フォルダを作成できません";

std::u16string runFolderOrReport(RunFolder& folder, Platform& platform, Reporter& reporter) {
  const std::u16string& path = folder.path();
  if (path.empty()) reporter.showSystemMessage(MESSAGE_WARNING, TEMP_FOLDER_FAILED, platform.tempFolder());
  return path;
}

AudioSetup audioSetupFrom(const Settings& settings, const ExternalPrograms& programs, const PathRules& rules) {
  AudioSetup audio;
  audio.synth.soundFontFolder = programs.soundFontFolder;
  audio.synth.bassBufferSteps = settings.bassBufferSteps;
  audio.synth.preloadSamples = settings.preloadSamples;
  audio.synth.separator = rules.separator;
  audio.source = sourceFromSettings(settings.sourceKind);
  audio.sourceName = settings.sourceName;
  return audio;
}

BatchExports availableExports(Platform& platform, Reporter& reporter, const CommandLine& cl,
                              const ExternalPrograms* programs, const AudioSetup* audio) {
  BatchExports exports;
  MidiFileOptions options;
  options.textMode = cl.suppressTextData ? MIDI_TEXT_HEADER_ONLY : MIDI_TEXT_ALL;
  options.unicodeText = cl.unicodeText;
  options.tempoMap = cl.tempoMap;
  exports.midi = [&platform, &reporter, options](const Song& song, std::u16string_view path) {
    ScoreExportUi check;
    if (check.overwriteRefused(platform, reporter, path)) return false;
    return writeMidiFile(song, platform, path, options, &reporter);
  };
  // The run's temporary files go to a private folder, made at the first
  // conversion that needs one and removed with the last copy of these
  // conversions.
  auto folder = std::make_shared<RunFolder>(platform);
  ScoreExportJob job;
  job.paper.paperSize = cl.pdfPaperSize >= 0 ? cl.pdfPaperSize : 4;
  job.paper.landscape = cl.pdfLandscape;
  job.tempFileStem = tempFileStemFor(platform.processId());
  if (programs) job.lilyPondProgram = programs->lilyPond;
  exports.lilyPond = [&platform, &reporter, job](const Song& song, std::u16string_view path) {
    ScoreExportJob source = job;
    source.outputPath = path;
    return exportScore(song, platform, reporter, source, true);
  };
  // Without a library table the audio conversions still run, and say that
  // the library is missing.
  static BassApi noLibrary;
  AudioSetup setup = audio ? *audio : AudioSetup{};
  if (!setup.bass) setup.bass = &noLibrary;
  AudioExportJob audioJob;
  audioJob.soundSource = setup.source;
  audioJob.sourceName = setup.sourceName;
  audioJob.tempFileStem = job.tempFileStem;
  if (programs) audioJob.lameProgram = programs->lame;
  auto audioStep = [&platform, &reporter, setup, audioJob, folder](bool mp3) {
    return [&platform, &reporter, setup, audioJob, folder, mp3](const Song& song, std::u16string_view path) {
      SoundFontSynth synth(*setup.bass, platform, reporter);
      synth.settings = setup.synth;
      synth.batchMode = true;
      AudioExportJob target = audioJob;
      target.outputPath = path;
      // The SoundFont rendering goes through a temporary MIDI file.
      if (isSynthSource(target.soundSource)) {
        target.tempFolder = runFolderOrReport(*folder, platform, reporter);
        if (target.tempFolder.empty()) return false;
      }
      return exportAudio(song, synth, target, mp3, setup.ui);
    };
  };
  exports.wave = audioStep(false);
  exports.mp3 = audioStep(true);
  if (!job.lilyPondProgram.empty())
    exports.pdf = [&platform, &reporter, job, folder](const Song& song, std::u16string_view path) {
      ScoreExportJob pdf = job;
      pdf.outputPath = path;
      pdf.tempFolder = runFolderOrReport(*folder, platform, reporter);
      if (pdf.tempFolder.empty()) return false;
      return exportScore(song, platform, reporter, pdf, false);
    };
  return exports;
}

std::u16string outputPathFor(std::u16string_view scorePath, std::u16string_view extension) {
  size_t name = scorePath.find_last_of(u"\\/");
  name = name == std::u16string_view::npos ? 0 : name + 1;
  size_t dot = scorePath.rfind(u'.');
  std::u16string path(scorePath.substr(0, dot != std::u16string_view::npos && dot > name ? dot : scorePath.size()));
  path += extension;
  return path;
}

bool runBatch(const CommandLine& cl, const ExternalPrograms& programs, Song& song, Reporter& reporter,
              Platform& platform, const BatchExports& exports, LoadUi* loadUi, const WrittenFile& written) {
  // A settings file that could not be read (a device, a pipe, far too
  // large) is said once; the run goes on with the defaults.
  if (!programs.refusedSettings.empty())
    reporter.showSystemMessage(MESSAGE_WARNING, u"設定ファイルを読み込めません", programs.refusedSettings);
  // Missing programs are found before anything is loaded or written.
  if (wants(cl, Conversion::MP3) && programs.lame.empty()) {
    reporter.showSystemMessage(MESSAGE_WARNING, u"LAMEを検出できません");
    return false;
  }
  if (wants(cl, Conversion::PDF) && programs.lilyPond.empty()) {
    reporter.showSystemMessage(MESSAGE_WARNING, u"LilyPondを検出できません");
    return false;
  }
  // The printed score is made from notation records, which are only kept
  // when it is wanted: with LilyPond found, or for the source alone.
  song.lilyPondConfigured = !programs.lilyPond.empty() || wants(cl, Conversion::LILYPOND);
  song.lameConfigured = !programs.lame.empty();
  if (loadScore(song, reporter, platform, reporter.scorePath, false, loadUi) != LOAD_OK) return false;

  struct Step {
    Conversion conversion;
    const ExportStep* write;
    const char16_t* extension;
  };
  const Step steps[] = {
      {Conversion::MIDI, &exports.midi, u".mid"},    {Conversion::WAVE, &exports.wave, u".wav"},
      {Conversion::MP3, &exports.mp3, u".mp3"},      {Conversion::PDF, &exports.pdf, u".pdf"},
      {Conversion::LILYPOND, &exports.lilyPond, u".ly"},
  };
  bool allWritten = true;
  for (const Step& step : steps) {
    if (!wants(cl, step.conversion)) continue;
    std::u16string output = outputPathFor(reporter.scorePath, step.extension);
    if (!*step.write) {
      reporter.showSystemMessage(MESSAGE_ERROR, u"この変換はまだ使えません", output);
      allWritten = false;
      continue;
    }
    if (!writeConversion(*step.write, song, output, reporter))
      allWritten = false;
    else if (written)
      written(output);
  }
  return allWritten;
}

}  // namespace zelvo
