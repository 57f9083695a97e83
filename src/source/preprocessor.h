// The preprocessor: turns the score's characters into the token list,
// dropping blanks, non-ASCII characters outside quotes, line comments, block
// comments (eight overlapping levels) and named conditional sections, and
// records macro definitions; then links every macro call to its definition,
// every replay to the group it replays and every group opening to its
// closing. One Preprocessor serves one load.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/report.h"
#include "model/song.h"
#include "source/score_reader.h"

namespace zelvo {

// Repeat counts: -1 empty, -2 a non-digit, -3 more than six digits.
int32_t parseCount(std::u16string_view text);

// The 49 characters that begin a new token in plain state.
bool isTokenStart(char16_t c);

class Preprocessor {
 public:
  Preprocessor(Song& song, Reporter& reporter) : song_(song), reporter_(reporter) {}

  // Reads the whole file into song.tokenList. 0, or negative after reporting.
  int tokenize(ScoreReader& reader);
  // Links calls, replays and groups. 0, or negative after reporting.
  int linkMacrosAndRepeats();

  // Appends a token to the list, records a macro definition and sets the
  // repeat count. True when the token redefines a macro.
  bool appendToken(std::u16string_view text);

 private:
  enum State : uint8_t { PLAIN, LEADING, QUOTED, COMMENT_NAME, BRACE, PAREN };

  int fail(std::u16string_view message, uint32_t line, const char16_t* shown);
  bool store(char16_t c);
  void beginToken(char16_t c);
  int finishToken();
  int handleCommentName();

  Song& song_;
  Reporter& reporter_;

  // Tokenizer state.
  std::u16string token_;
  State state_ = PLAIN;
  uint32_t lineNumber_ = 1;
  uint32_t tokenLine_ = 1;
  uint32_t quoteLine_ = 0;
  bool lineComment_ = false;
  uint8_t blockComments_ = 0;
  int bangRun_ = 0;
  int bangTotal_ = 0;
  bool nameMatched_ = false;
  bool overflow_ = false;
  std::set<std::u16string> commentNames_;
  std::u16string errorText_;  // what an error shows; outlives the token buffer

  // Macro definitions by the text after `$` (name and `{`).
  std::map<std::u16string_view, ScoreToken*> macros_;
};

}  // namespace zelvo
