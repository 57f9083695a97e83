// Bracket checks: walks the token list the way the interpreter will, checks
// that chord and tuplet brackets pair up without crossing each other or a
// group or macro region, that repeat counts are valid and that macros neither
// stay incomplete nor call themselves. Links each chord and tuplet opening to
// its closing for the interpreter, and applies `*DRUM` ahead of compiling,
// since which members play drums must be known before the first note.
#pragma once

#include <cstdint>
#include <limits>
#include <unordered_set>
#include <string_view>
#include <vector>

#include "model/report.h"
#include "model/song.h"

namespace zelvo {

class BracketChecker {
 public:
  BracketChecker(Song& song, Reporter& reporter) : song_(song), reporter_(reporter) {}

  // 0 on success, negative after an error was shown.
  int checkBrackets();
  // 0 (1 when `*STOP""` was reached) on success; 0xFC after reporting an
  // error itself; 0xFD, 0xFE, 0xFF for errors checkBrackets reports.
  int checkRange(ScoreToken* first, ScoreToken* stop);
  // Applies the parameter text of `*DRUM`. 0, or 0xFC after reporting.
  int parseDrumMembers(std::u16string_view text);

 private:
  struct Open {
    ScoreToken* token;
    int32_t regionCount;
  };

  int fail(ErrorLineForm form, std::u16string_view message);
  int checkBody(ScoreToken* opening);
  void touch(size_t index) { lowestTouched_ = std::min(lowestTouched_, index); }

  Song& song_;
  Reporter& reporter_;
  std::vector<Open> stack_;
  uint32_t drumLine_ = 0;
  int32_t groupDepth_ = 0;
  // Bodies whose check passed on its own: it neither left brackets open nor
  // reached brackets opened outside it nor met `*DRUM`, so checking it again
  // anywhere gives the same answer. Without this, replays of replays would
  // take time exponential in their nesting.
  std::unordered_set<const ScoreToken*> selfContained_;
  size_t lowestTouched_ = std::numeric_limits<size_t>::max();
};

}  // namespace zelvo
