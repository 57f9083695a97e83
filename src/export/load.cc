/*
 * Runs one score load from start to finish. It opens the file, tokenizes it and links macros and
 * repeats, checks brackets, compiles, then fills in the LilyPond header defaults. Each stage runs
 * only while every earlier one returned zero, and the optional UI is told before the load, once
 * the tokens are checked, and after.
 */
#include "export/load.h"

#include "compiler/interpreter.h"
#include "export/lilypond_writer.h"
#include "source/brackets.h"
#include "source/preprocessor.h"
#include "source/score_reader.h"

namespace zelvo {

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

  // The previous song is released before any stage runs, so even a failing load leaves nothing of
  // the old one.
  song.releaseSong();
  song.resetSong();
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
  // Compile scratch is freed on every path past the open, whether the stages succeeded or not.
  song.freeCompileScratch();
  if (ui) ui->afterLoad(reload, result == 0);
  return result == 0 ? LOAD_OK : LOAD_FAILED;
}

}  // namespace zelvo
