#include "export/pdf_export.h"

#include <cstdio>

#include "model/text.h"

namespace zelvo {

bool ScoreExportUi::overwriteRefused(Platform& platform, Reporter& reporter, std::u16string_view path) {
  const FileKind kind = platform.fileKind(path);
  if (kind == FileKind::MISSING) return false;
  // Appending nothing opens the file for writing without changing it: a
  // read-only or locked file refuses, a folder too.
  if (kind == FileKind::PLAIN_FILE && platform.appendBytes(path, {})) return false;
  reporter.showSystemMessage(MESSAGE_WARNING, u"指定ファイルは上書き禁止状態です", path);
  return true;
}

std::u16string tempFileStemFor(uint32_t processId) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "zelvo_%08x", static_cast<unsigned>(processId));
  return fromUtf8(buffer);
}

std::u16string scoreExportMessage(bool succeeded, uint32_t seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, " (%02u'%02u\")", static_cast<unsigned>(seconds / 60),
                static_cast<unsigned>(seconds % 60));
  return std::u16string(u"楽譜出力に") + (succeeded ? u"成功" : u"失敗") + u"しました" + fromUtf8(buffer);
}

uint32_t elapsedSeconds(uint32_t start, uint32_t end) {
  const uint32_t ms = end >= start ? end - start : 1;
  return static_cast<uint32_t>((static_cast<uint64_t>(ms) + 499) / 1000);
}

bool exportScore(const Song& song, Platform& platform, Reporter& reporter, const ScoreExportJob& job,
                 bool sourceOnly, ScoreExportUi* ui) {
  ScoreExportUi none;
  ScoreExportUi& shell = ui ? *ui : none;
  if (shell.overwriteRefused(platform, reporter, job.outputPath)) return false;
  if (sourceOnly) return platform.writeFile(job.outputPath, writeLilyPondScore(song, job.paper));

  shell.setBusy(true);
  const std::u16string source = job.tempFolder + job.tempFileStem + u".ly";
  const std::u16string pdf = job.tempFolder + job.tempFileStem + u".pdf";
  const std::string text = writeLilyPondScore(song, job.paper);
  // A source that cannot be written leaves LilyPond nothing to read; it then
  // fails and the failure is reported below.
  platform.writeFile(source, text);
  // A PDF left by an earlier run must not pass for this run's.
  platform.removeFile(pdf);
  const bool wasPlaying = shell.stopPlayback();
  shell.beginWait(static_cast<int>((text.size() + 500) / 1000));
  platform.hideFile(source);

  const uint32_t start = platform.milliseconds();
  // LilyPond reads the source by its bare name from the temporary folder, so
  // blanks in that folder's path never reach its command line.
  platform.runProgram(job.lilyPondProgram, {u"-l", u"NONE", job.tempFileStem + u".ly"}, job.tempFolder, nullptr);
  const uint32_t seconds = elapsedSeconds(start, platform.milliseconds());

  platform.removeFile(source);
  const bool copied = platform.copyFile(pdf, job.outputPath);
  platform.removeFile(pdf);
  shell.endWait();
  if (wasPlaying) shell.resumePlayback();

  if (!copied || reporter.batchMode)
    reporter.showSystemMessage(copied ? MESSAGE_INFO : MESSAGE_WARNING, scoreExportMessage(copied, seconds),
                               reporter.reportMode ? std::u16string_view() : std::u16string_view(job.outputPath));
  shell.setBusy(false);
  return copied;
}

}  // namespace zelvo
