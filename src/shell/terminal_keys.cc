/*
 * Turns bytes read from a terminal into player keys: a space and q or Q map directly. ESC followed
 * by [ or O starts an arrow sequence, whose optional "1;" modifier picks Ctrl (5), Shift (2) or a
 * plain step.
 */
#include "shell/terminal_keys.h"

namespace zelvo {

std::vector<PlayerKey> parsePlayerKeys(std::string_view bytes) {
  std::vector<PlayerKey> keys;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == ' ') keys.push_back(PlayerKey::SPACE);
    if (c == 'q' || c == 'Q') keys.push_back(PlayerKey::QUIT);
    // A sequence needs two bytes after ESC; a cut-off one is skipped a byte at a time.
    if (c != '\x1b' || i + 2 >= bytes.size() || (bytes[i + 1] != '[' && bytes[i + 1] != 'O')) continue;
    size_t j = i + 2;
    char modifier = '1';
    if (bytes.substr(j, 2) == "1;" && j + 3 < bytes.size()) {
      modifier = bytes[j + 2];
      j += 3;
    }
    const char letter = bytes[j];
    if (letter == 'C' || letter == 'D') {
      const bool right = letter == 'C';
      if (modifier == '5')
        keys.push_back(right ? PlayerKey::MARK_RIGHT : PlayerKey::MARK_LEFT);
      else if (modifier == '2')
        keys.push_back(right ? PlayerKey::FAR_RIGHT : PlayerKey::FAR_LEFT);
      else
        keys.push_back(right ? PlayerKey::RIGHT : PlayerKey::LEFT);
    }
    // Jumps to the final byte, which the loop's ++i then passes, for up, down and any other letter
    // too.
    i = j;
  }
  return keys;
}

}  // namespace zelvo
