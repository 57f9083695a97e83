// The main window's caption and the duration text it carries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo {

// A duration of 4 ms steps: "%02d:%02d" minutes and seconds, or "%d h" from
// 16 hours on. `validSong` makes anything under a second read 00:01.
std::u16string formatDuration(uint32_t steps, bool validSong = false);
// The same for a span of the loaded song: a ready song's whole length
// (steps >= songEnd) never reads 00:00, any shorter span may.
std::u16string formatDuration(uint32_t steps, uint8_t songState, uint32_t songEnd);

enum CaptionState : uint8_t { CAPTION_LOADING = 0, CAPTION_LOADED = 1, CAPTION_FAILED = 2 };

// The full path when the window shows full paths; otherwise the file name,
// " → " and the song's duration (loaded), "×" (failed) or nothing (loading).
std::u16string mainCaption(CaptionState state, std::u16string_view scorePath, bool fullPath, uint32_t songEnd,
                           bool validSong);

}  // namespace zelvo
