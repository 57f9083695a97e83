// The geometry of window placement, apart from the windows: snapping a
// dragged window to the work area's edges and bringing a saved position back
// on screen. Plain rectangles, so the rules are tested without a display.
#pragma once

#include <cstdint>

// Rect: the one plain rectangle of the program, shared with painting.
#include "view/canvas.h"

namespace zelvo {

// Each side of a window's rectangle minus the same side of its visible frame
// (the invisible resize borders of newer systems): left and top are zero or
// negative, right and bottom zero or positive.
struct FrameMargins {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// How close (in pixels) a dragged edge has to come to snap.
constexpr int32_t SNAP_DISTANCE = 32;
// How much of a restored window stays inside the work area at least.
constexpr int32_t KEEP_VISIBLE = 64;

// The work area with each side moved by its frame margin, so that a window's visible
// frame, not its rectangle, meets the screen edge.
Rect widenedWorkArea(const Rect& workArea, const FrameMargins& margins);

// The new top-left of a window being moved to `x`, `y` with size `width` x
// `height`: each edge that lies 0..32 pixels beyond the matching edge of the
// (widened) work area moves onto it.
void snapToArea(const Rect& area, int32_t& x, int32_t& y, int32_t width, int32_t height);

// A saved left or top brought into [low, high - 64]; a value at or before
// the low edge becomes the low edge.
int32_t clampSaved(int32_t saved, int32_t low, int32_t high);

// The top-left of a dialog placed beside its owner: below it, left-aligned,
// when the owner is the main window, else to its right, bottom-aligned; then
// kept inside the area.
void besideOwner(const Rect& owner, bool ownerIsMain, int32_t width, int32_t height, const FrameMargins& margins,
                 const Rect& area, int32_t& x, int32_t& y);

}  // namespace zelvo
