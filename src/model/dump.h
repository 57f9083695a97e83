// A stable, readable text form of what a load produced, for users checking a
// score and for tests: the token list after preprocessing, and the members'
// drum set-up.
#pragma once

#include <string>

#include "model/song.h"

namespace zelvo {

// One line per token: index, line, repeat count, partner index, text (UTF-8).
std::string dumpTokens(const Song& song);
std::string dumpDrums(const Song& song);

}  // namespace zelvo
