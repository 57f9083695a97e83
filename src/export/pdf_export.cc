#include "export/pdf_export.h"

#include <cstdio>

#include "base/text.h"

namespace zelvo {

bool ScoreExportUi::overwriteRefused(Platform& platform, Reporter& reporter, std::u16string_view path) {
  const FileKind kind = platform.fileKind(path);
  if (kind == FileKind::MISSING) return false;
  // Appending nothing opens the file for writing without changing it: a
  // locked file refuses, a folder too. A read-only one is refused whoever
  // runs the export: replacing the file would not need to write it.
  if (kind == FileKind::PLAIN_FILE && !platform.readOnly(path) && platform.appendBytes(path, {})) return false;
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
  if (sourceOnly) {
    // A whole new file or none: the old one stays when this one fails.
    if (platform.replaceFile(job.outputPath, writeLilyPondScore(song, job.paper))) return true;
    reporter.showSystemMessage(MESSAGE_WARNING, u"LilyPondファイルを生成できません", job.outputPath);
    return false;
  }

  shell.setBusy(true);
  const std::u16string source = job.tempFolder + job.tempFileStem + u".ly";
  const std::u16string pdf = job.tempFolder + job.tempFileStem + u".pdf";
  const std::string text = writeLilyPondScore(song, job.paper);
  // A new file in the run's private folder. One that cannot be written
  // leaves LilyPond nothing to read; it then fails and the failure is
  // reported below.
  const bool sourceWritten = !job.tempFolder.empty() && platform.createNewFile(source, text);
  // A PDF left by an earlier export of this run must not pass for this one.
  if (!job.tempFolder.empty()) platform.removeFile(pdf);
  const bool wasPlaying = shell.stopPlayback();
  shell.beginWait(static_cast<int>((text.size() + 500) / 1000));
  platform.hideFile(source);

  const uint32_t start = platform.milliseconds();
  // LilyPond reads the source by its bare name from the private folder, so
  // blanks in that folder's path never reach its command line.
  int exitCode = -1;
  const bool ran = sourceWritten && platform.runProgram(job.lilyPondProgram, {u"-l", u"NONE", job.tempFileStem + u".ly"},
                                                        job.tempFolder, &exitCode);
  const uint32_t seconds = elapsedSeconds(start, platform.milliseconds());

  if (sourceWritten) platform.removeFile(source);
  // Only a PDF of a run that succeeded replaces the old one, and only once
  // it is whole beside it.
  bool copied = false;
  if (ran && exitCode == 0 && platform.fileKind(pdf) == FileKind::PLAIN_FILE) {
    OutputFile output(platform, job.outputPath);
    copied = output.create() && platform.copyFile(pdf, output.path()) && output.commit();
  }
  if (!job.tempFolder.empty()) platform.removeFile(pdf);
  shell.endWait();
  if (wasPlaying) shell.resumePlayback();

  if (!copied || reporter.batchMode)
    reporter.showSystemMessage(copied ? MESSAGE_INFO : MESSAGE_WARNING, scoreExportMessage(copied, seconds),
                               reporter.reportMode ? std::u16string_view() : std::u16string_view(job.outputPath));
  shell.setBusy(false);
  return copied;
}

}  // namespace zelvo
