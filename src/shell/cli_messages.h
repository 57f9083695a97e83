// What the command-line program says beyond the reporters' texts: compile
// errors in the form compilers use ("FILE:LINE:COLUMN: message"), so editors
// jump to them, and the reasons a command line is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/messages.h"
#include "model/report.h"
#include "platform/platform.h"

namespace zelvo {

// The column (from 1, in characters) where `token` stands in line `line` of
// the score, when it stands there exactly once; 0 when it is not known (the
// token came out of a macro, or the line holds it more than once).
uint32_t tokenColumn(Platform& platform, std::u16string_view scorePath, uint32_t line, std::u16string_view token);

// One line, without its line end: "FILE:LINE[:COLUMN]: message ⇒ token"; a
// two-line error names the other line in parentheses; an error of the whole
// song is "FILE: message".
std::u16string compileErrorLine(std::u16string_view file, const SyntaxErrorShown& error, uint32_t column,
                                Language language);

// Why the score arguments cannot be run, or empty when they can: exactly
// one score is wanted. `sawLetters` tells whether a `*` option was given:
// without one, several names are likely an unquoted `*c` the shell replaced
// by the files whose names end in those letters.
std::string scoreArgumentProblem(const std::vector<std::string>& scores, bool sawLetters);

}  // namespace zelvo
