/*
 * Records each Canvas call as a CanvasOp appended to ops, in call order, so tests can ask what was
 * painted without a window. Each drawing method builds one op through makeOp and fills in the
 * fields its kind uses, while textExtent records nothing. ofKind and findText return pointers into
 * ops, which stay valid only until ops grows or clear() is called.
 */
#include "view/canvas.h"

#include <algorithm>
#include <cstdlib>

namespace zelvo {

namespace {

// Fields not set here keep the CanvasOp defaults, such as width 1, a solid pen, align 0 and blend
// 0.
CanvasOp makeOp(CanvasOp::Kind kind, const Rect& rect, Colour colour = 0) {
  CanvasOp op;
  op.kind = kind;
  op.rect = rect;
  op.colour = colour;
  return op;
}

}  // namespace

Size RecordingCanvas::textExtent(std::u16string_view text, const Font& font) {
  // abs because font heights are normally negative. Each ASCII character adds height / 2 (integer
  // division) and any other character the full height, so height -13 and u"ab小" give 6 + 6 + 13 =
  // 25. Empty text gives width 0.
  const int height = std::abs(font.height);
  Size size{0, height};
  for (char16_t c : text) size.width += c < 0x80 ? height / 2 : height;
  return size;
}

void RecordingCanvas::fillRect(const Rect& rect, Colour colour) {
  ops.push_back(makeOp(CanvasOp::FILL, rect, colour));
}

void RecordingCanvas::frameRect(const Rect& rect, Colour colour) {
  ops.push_back(makeOp(CanvasOp::FRAME, rect, colour));
}

void RecordingCanvas::invertRect(const Rect& rect) { ops.push_back(makeOp(CanvasOp::INVERT, rect)); }

void RecordingCanvas::line(int x0, int y0, int x1, int y1, Colour colour, int width, PenStyle style) {
  // The rect holds the two end points as given, not a normalised box, so right may be less than
  // left.
  CanvasOp op = makeOp(CanvasOp::LINE, {x0, y0, x1, y1}, colour);
  op.width = width;
  op.style = style;
  ops.push_back(std::move(op));
}

void RecordingCanvas::ellipse(const Rect& rect, Colour fill, Colour outline) {
  CanvasOp op = makeOp(CanvasOp::ELLIPSE, rect, fill);
  op.outline = outline;
  ops.push_back(std::move(op));
}

void RecordingCanvas::polygon(const Point* points, int count, Colour fill, Colour outline) {
  CanvasOp op = makeOp(CanvasOp::POLYGON, {}, fill);
  op.outline = outline;
  op.points.assign(points, points + count);
  // right and bottom take +1 so the half-open box still covers each point's pixel; points spanning
  // x 100..117 give left 100 and right 118. With no points the rect stays empty.
  if (count > 0) {
    op.rect = {points[0].x, points[0].y, points[0].x + 1, points[0].y + 1};
    for (int i = 1; i < count; ++i) {
      op.rect.left = std::min(op.rect.left, points[i].x);
      op.rect.top = std::min(op.rect.top, points[i].y);
      op.rect.right = std::max(op.rect.right, points[i].x + 1);
      op.rect.bottom = std::max(op.rect.bottom, points[i].y + 1);
    }
  }
  ops.push_back(std::move(op));
}

void RecordingCanvas::text(int x, int y, std::u16string_view text, const Font& font, Colour colour, int align) {
  CanvasOp op = makeOp(CanvasOp::TEXT, {x, y, x, y}, colour);
  op.align = align;
  op.text = text;
  op.font = font;
  ops.push_back(std::move(op));
}

void RecordingCanvas::bitmap(int x, int y, int resourceId, const Rect& source) {
  CanvasOp op = makeOp(CanvasOp::BITMAP, {x, y, x + source.width(), y + source.height()});
  op.resourceId = resourceId;
  op.source = source;
  ops.push_back(std::move(op));
}

void RecordingCanvas::blendBitmap(int x, int y, int resourceId, const Rect& source, Blend blend) {
  bitmap(x, y, resourceId, source);
  // Relies on bitmap having pushed exactly one op. 1 + Blend keeps 0 for a plain copy, so AND
  // records 1 and RED_TRANSPARENT records 2.
  ops.back().blend = 1 + static_cast<int>(blend);
}

void RecordingCanvas::clip(const Rect& rect) { ops.push_back(makeOp(CanvasOp::CLIP, rect)); }

std::vector<const CanvasOp*> RecordingCanvas::ofKind(CanvasOp::Kind kind) const {
  std::vector<const CanvasOp*> found;
  for (const CanvasOp& op : ops)
    if (op.kind == kind) found.push_back(&op);
  return found;
}

const CanvasOp* RecordingCanvas::findText(std::u16string_view text) const {
  for (const CanvasOp& op : ops)
    if (op.kind == CanvasOp::TEXT && op.text == text) return &op;
  return nullptr;
}

}  // namespace zelvo
