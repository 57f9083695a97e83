/*
 * Rejects a second use of a once-only command by remembering, per slot, the line where it first
 * appeared.
 */
#include "compiler/check_once.h"

namespace zelvo {

int checkOnce(Song& song, Reporter& reporter, int slot) {
  uint32_t& first = song.onceSlots[slot];
  if (first != 0) {
    song.currentLine = first;
    reporter.reportSyntaxError(song, ERROR_LINE_RANGE, u"コマンドが重複しています");
    return 254;
  }
  first = song.rangeLine;
  return 0;
}

}  // namespace zelvo
