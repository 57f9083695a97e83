#include "export/load.h"

#include <new>

#include "compiler/interpreter.h"
#include "export/lilypond_writer.h"
#include "source/brackets.h"
#include "source/preprocessor.h"
#include "source/score_reader.h"

namespace zelvo {

namespace {

// The stages, stopping at the first that fails.
int runStages(Song& song, Reporter& reporter, ScoreReader& reader, LoadUi* ui) {
  int result = 0;
  {
    Preprocessor preprocessor(song, reporter);
    result = preprocessor.tokenize(reader);
    if (result == 0) result = preprocessor.linkMacrosAndRepeats();
  }
  if (result == 0) {
    BracketChecker checker(song, reporter);
    result = checker.checkBrackets();
    if (result == 0 && ui) ui->tokensReady(song);
  }
  if (result == 0) result = compileTokens(song, reporter) == 0 ? 0 : -1;
  if (result == 0 && song.lilyPondConfigured) headerDefaults(song);
  return result;
}

}  // namespace

uint64_t songMemoryCeiling(Platform& platform, int32_t settingMiB) {
  if (settingMiB > 0) return static_cast<uint64_t>(settingMiB) << 20;
  return platform.physicalMemory() / 4;
}

void reportMemoryShort(Song& song, Reporter& reporter) {
  try {
    reporter.reportSyntaxError(song, song.currentLine > 0 ? ERROR_LINE_SINGLE : ERROR_LINE_NONE, MEMORY_SHORT);
    return;
  } catch (const std::bad_alloc&) {
  }
  // Not even the line fitted: free the song and its scratch, then say it alone.
  song.currentLineText = nullptr;
  song.releaseSong();
  song.freeCompileScratch();
  try {
    reporter.reportSyntaxError(song, ERROR_LINE_NONE, MEMORY_SHORT);
  } catch (const std::bad_alloc&) {
    song.songState = SONG_FAILED;
  }
}

int loadScore(Song& song, Reporter& reporter, Platform& platform, std::u16string_view scorePath, bool reload,
              LoadUi* ui) {
  if (scorePath.empty()) return LOAD_NOTHING;
  ScoreReader reader;
  if (!reader.open(platform, scorePath)) {
    reporter.showSystemMessage(MESSAGE_ERROR, u"ファイルをオープンできません", scorePath);
    return LOAD_NOTHING;
  }
  if (ui) ui->beforeLoad(reload);
  // Silencing belongs to one file: opening another makes everything audible.
  if (!reload) song.forgetAudibility();

  song.releaseSong();
  song.resetSong();
  int result = 0;
  try {
    result = runStages(song, reporter, reader, ui);
  } catch (const std::bad_alloc&) {
    // What the failed allocation would have held was never taken: there is
    // room to say so, and the song goes with the report.
    reportMemoryShort(song, reporter);
    result = -1;
  }
  song.freeCompileScratch();
  if (ui) ui->afterLoad(reload, result == 0);
  return result == 0 ? LOAD_OK : LOAD_FAILED;
}

}  // namespace zelvo
