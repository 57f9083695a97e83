// Runs a score text through the source stages in memory and keeps the token
// list for inspection (a real load frees it at the end).
#pragma once

#include <string>
#include <vector>

#include "model/report.h"
#include "model/song.h"
#include "base/text.h"
#include "source/brackets.h"
#include "source/preprocessor.h"
#include "source/score_reader.h"
#include "support/capture_ui.h"
#include "support/memory_platform.h"

namespace zelvo::testing {

enum class Stage { TOKENIZE, LINK, BRACKETS };

struct ScoreRun {
  MemoryPlatform platform;
  CaptureUi ui;
  Reporter reporter{platform, ui};
  Song song;

  ScoreRun() { reporter.batchMode = true; }

  // `text` is UTF-8; it is stored with a UTF-8 mark so no code page is involved.
  int run(const std::string& text, Stage upTo = Stage::BRACKETS) {
    return runBytes("\xEF\xBB\xBF" + text, upTo);
  }

  int runBytes(const std::string& bytes, Stage upTo = Stage::BRACKETS) {
    platform.files[u"/score.zlv"] = bytes;
    song.releaseSong();
    song.freeCompileScratch();
    song.resetSong();
    ScoreReader reader;
    if (!reader.open(platform, u"/score.zlv")) return 1;
    Preprocessor pre(song, reporter);
    int r = pre.tokenize(reader);
    if (r || upTo == Stage::TOKENIZE) return r;
    r = pre.linkMacrosAndRepeats();
    if (r || upTo == Stage::LINK) return r;
    BracketChecker checker(song, reporter);
    return checker.checkBrackets();
  }

  std::vector<std::string> tokens() const {
    std::vector<std::string> out;
    for (const ScoreToken* t = song.tokenList; t; t = t->next) out.push_back(toUtf8(t->view()));
    return out;
  }

  const ScoreToken* token(size_t index) const {
    const ScoreToken* t = song.tokenList;
    while (t && index--) t = t->next;
    return t;
  }

  // The text of the last box shown, or "" when none.
  std::string error() const { return ui.boxes.empty() ? std::string() : toUtf8(ui.boxes.back().text); }
};

}  // namespace zelvo::testing
