/*
 * Turns spans of 4 ms steps into duration text and builds the main window's caption from the score
 * path and its load state.
 */
#include "view/caption.h"

#include <cstdio>

#include "model/song.h"
#include "base/text.h"

namespace zelvo {

std::u16string formatDuration(uint32_t steps, bool validSong) {
  // Steps are 4 ms; rounded as the system's MulDiv rounds.
  int64_t seconds = (static_cast<int64_t>(steps) * 4 + 500) / 1000;
  if (validSong && seconds < 1) seconds = 1;
  char text[32];
  // 57599 s is 15:59:59. From 16 hours on, the hours are rounded to the nearest, so 73800 s gives
  // 21 h.
  if (seconds > 57599)
    std::snprintf(text, sizeof text, "%d h", static_cast<int>((seconds + 1800) / 3600));
  else
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  return fromUtf8(text);
}

std::u16string formatDuration(uint32_t steps, uint8_t songState, uint32_t songEnd) {
  return formatDuration(steps, songState == SONG_READY && steps >= songEnd);
}

std::u16string mainCaption(CaptionState state, std::u16string_view scorePath, bool fullPath, uint32_t songEnd,
                           bool validSong) {
  if (fullPath) return std::u16string(scorePath);
  // The name starts after the last backslash or slash; with neither, the whole path is the name.
  size_t name = scorePath.find_last_of(u"\\/");
  std::u16string caption(scorePath.substr(name == std::u16string_view::npos ? 0 : name + 1));
  caption += u" → ";
  if (state == CAPTION_LOADED) caption += formatDuration(songEnd, validSong);
  if (state == CAPTION_FAILED) caption += u"×";
  return caption;
}

}  // namespace zelvo
