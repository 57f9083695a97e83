// Bracket checks: walks the token list the way the interpreter will, checks
// that chord and tuplet brackets pair up without crossing each other or a
// group or macro region, that repeat counts are valid and that macros neither
// stay incomplete nor call themselves. Links each chord and tuplet opening to
// its closing for the interpreter, and applies `*DRUM` ahead of compiling,
// since which members play drums must be known before the first note.
#pragma once

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "model/report.h"
#include "model/song.h"

namespace zelvo {

// How deep chords, tuplets, groups, macro calls and replays may nest, all
// counted together. Real scores stay within a dozen levels; the walks of the
// check, the interpreter and its pre-scans recurse once per level, and this
// many levels keep every build well inside its stack (zelvo.exe has 2 MB).
inline constexpr int32_t NESTING_LIMIT = 500;
inline constexpr std::u16string_view NESTING_TOO_DEEP = u"括弧や繰返しの入れ子が深すぎます";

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
  // One level deeper; 0, or REPORTED past NESTING_LIMIT.
  int enter();
  // Reports a bracket opened in a called or replayed body and left open at
  // its end: it would close outside the body.
  int bodyLeftOpen();
  void touch(size_t index) { lowestTouched_ = std::min(lowestTouched_, index); }

  Song& song_;
  Reporter& reporter_;
  std::vector<Open> stack_;
  uint32_t drumLine_ = 0;
  int32_t groupDepth_ = 0;
  // Levels open now (brackets, groups, bodies being checked), and the most
  // reached since the body being checked began.
  int32_t depth_ = 0;
  int32_t deepest_ = 0;
  // Brackets below this index of the stack were opened outside the body
  // being checked: closing one of them from inside it crosses its edge.
  size_t bodyBase_ = 0;
  // Bodies whose check passed on its own: it neither left brackets open nor
  // reached brackets opened outside it nor met `*DRUM`, so checking it again
  // anywhere gives the same answer, given the levels it nests (kept with
  // it). Without this, replays of replays would take time exponential in
  // their nesting.
  std::unordered_map<const ScoreToken*, int32_t> selfContained_;
  size_t lowestTouched_ = std::numeric_limits<size_t>::max();
};

}  // namespace zelvo
