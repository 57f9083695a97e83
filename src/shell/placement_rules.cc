/*
 * Computes window positions from plain rectangles. It widens the work area by the frame margins,
 * snaps a moved window to the area's edges, clamps a saved position and places a dialog beside its
 * owner. besideOwner keeps its result inside the area through the local intoRange.
 */
#include "shell/placement_rules.h"

namespace zelvo {

namespace {

// Clamps value to [low, highEdge - size]; low is tested first, so a window larger than the area
// lands at low. Example: area 0..1280, width 300, value 1100 gives 980.
int32_t intoRange(int32_t value, int32_t low, int32_t highEdge, int32_t size) {
  if (value <= low) return low;
  return value < highEdge - size ? value : highEdge - size;
}

}  // namespace

Rect widenedWorkArea(const Rect& workArea, const FrameMargins& m) {
  return Rect{workArea.left + m.left, workArea.top + m.top, workArea.right + m.right, workArea.bottom + m.bottom};
}

void snapToArea(const Rect& area, int32_t& x, int32_t& y, int32_t width, int32_t height) {
  const int32_t beyondRight = x + width - area.right;
  // Right and bottom are snapped before left and top, so a window within range of both opposite
  // edges ends on the left or top one.
  if (beyondRight >= 0 && beyondRight <= SNAP_DISTANCE) x = area.right - width;
  const int32_t beyondBottom = y + height - area.bottom;
  if (beyondBottom >= 0 && beyondBottom <= SNAP_DISTANCE) y = area.bottom - height;
  const int32_t beyondLeft = area.left - x;
  if (beyondLeft >= 0 && beyondLeft <= SNAP_DISTANCE) x = area.left;
  const int32_t beyondTop = area.top - y;
  if (beyondTop >= 0 && beyondTop <= SNAP_DISTANCE) y = area.top;
}

int32_t clampSaved(int32_t saved, int32_t low, int32_t high) {
  if (saved <= low) return low;
  // Example: 5000 with high 1280 gives 1216, leaving 64 pixels inside.
  return saved < high - KEEP_VISIBLE ? saved : high - KEEP_VISIBLE;
}

void besideOwner(const Rect& owner, bool ownerIsMain, int32_t width, int32_t height, const FrameMargins& m,
                 const Rect& area, int32_t& x, int32_t& y) {
  if (ownerIsMain) {
    x = owner.left;
    // Adding the margins lets the invisible borders overlap: owner bottom 250 with top 0 and
    // bottom 7 gives y 243.
    y = owner.bottom + m.top - m.bottom;
  } else {
    // Owner right 900 with left -7 and right 7 gives x 886.
    x = owner.right + m.left - m.right;
    y = owner.bottom - height;
  }
  x = intoRange(x, area.left, area.right, width);
  y = intoRange(y, area.top, area.bottom, height);
}

}  // namespace zelvo
