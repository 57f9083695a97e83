// The player's keys as a terminal sends them: single characters, and the
// arrows as escape sequences (ESC [ C / D, with "1;2" for Shift and "1;5"
// for Ctrl before the letter).
#pragma once

#include <string_view>
#include <vector>

namespace zelvo {

enum class PlayerKey { SPACE, LEFT, RIGHT, FAR_LEFT, FAR_RIGHT, MARK_LEFT, MARK_RIGHT, QUIT };

// The keys in the bytes read; anything else is skipped.
std::vector<PlayerKey> parsePlayerKeys(std::string_view bytes);

}  // namespace zelvo
