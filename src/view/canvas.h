// What windows paint on. Painting code decides where every line, box and
// text goes and says it to a Canvas; the window's GDI canvas draws it, the
// recording canvas keeps it for tests. Colours are 0x00BBGGRR like the
// system's, so settings and *COLR values pass through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "view/geometry.h"

namespace zelvo {

using Colour = uint32_t;

constexpr Colour rgb(int red, int green, int blue) {
  return static_cast<Colour>(red & 0xFF) | static_cast<Colour>(green & 0xFF) << 8 |
         static_cast<Colour>(blue & 0xFF) << 16;
}

// A font by its description; the GDI side keeps one font object per
// description it has seen.
struct Font {
  std::u16string face;
  int height = -12;  // negative: character height in pixels, as the system's
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool operator==(const Font&) const = default;
};

enum class PenStyle : uint8_t { SOLID, DOT, DASH };

enum TextAlign : uint8_t {
  ALIGN_LEFT = 0,
  ALIGN_CENTER = 1,
  ALIGN_RIGHT = 2,
  ALIGN_TOP = 0,
  ALIGN_BASELINE = 4,
  ALIGN_BOTTOM = 8,
};

class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void fillRect(const Rect& rect, Colour colour) = 0;
  virtual void frameRect(const Rect& rect, Colour colour) = 0;
  // Inverts every pixel of the rectangle; painting it twice restores it.
  virtual void invertRect(const Rect& rect) = 0;
  // From (x0, y0) to (x1, y1), the last pixel excluded as the system draws.
  virtual void line(int x0, int y0, int x1, int y1, Colour colour, int width = 1,
                    PenStyle style = PenStyle::SOLID) = 0;
  virtual void ellipse(const Rect& rect, Colour fill, Colour outline) = 0;
  // A closed shape through the points, filled and outlined with a 1-pixel
  // pen on the points themselves.
  virtual void polygon(const Point* points, int count, Colour fill, Colour outline) = 0;
  // Text on a transparent background; `align` combines one horizontal and
  // one vertical TextAlign value.
  virtual void text(int x, int y, std::u16string_view text, const Font& font, Colour colour,
                    int align = ALIGN_LEFT | ALIGN_TOP) = 0;
  virtual Size textExtent(std::u16string_view text, const Font& font) = 0;
  // A bitmap resource of the program (its id), or part of it.
  virtual void bitmap(int x, int y, int resourceId, const Rect& source) = 0;
  // Painting outside this rectangle is cut off; an empty clip clears it.
  virtual void clip(const Rect& rect) = 0;
  // A bitmap combined with what is there: AND-ed onto it, or copied with
  // its pure red pixels left out.
  enum class Blend : uint8_t { AND, RED_TRANSPARENT };
  virtual void blendBitmap(int x, int y, int resourceId, const Rect& source, Blend blend) {
    bitmap(x, y, resourceId, source);
  }
};

// Keeps every call, for tests to ask what was painted where.
struct CanvasOp {
  enum Kind : uint8_t { FILL, FRAME, INVERT, LINE, ELLIPSE, TEXT, BITMAP, CLIP, POLYGON } kind = FILL;
  // LINE: left/top = from, right/bottom = to; TEXT, BITMAP: left/top = origin;
  // POLYGON: the pixels it covers, outline included.
  Rect rect;
  Colour colour = 0;
  Colour outline = 0;
  int width = 1;
  PenStyle style = PenStyle::SOLID;
  int align = 0;
  int resourceId = 0;
  // BITMAP: the part of the bitmap; 0 copied, 1 + Canvas::Blend blended.
  Rect source;
  int blend = 0;
  std::u16string text;
  Font font;
  std::vector<Point> points;  // POLYGON
};

class RecordingCanvas : public Canvas {
 public:
  std::vector<CanvasOp> ops;
  // Text extents: every character this wide in pixels (half the font height
  // for ASCII, the full height for others), as a plain stand-in metric.
  Size textExtent(std::u16string_view text, const Font& font) override;

  void fillRect(const Rect& rect, Colour colour) override;
  void frameRect(const Rect& rect, Colour colour) override;
  void invertRect(const Rect& rect) override;
  void line(int x0, int y0, int x1, int y1, Colour colour, int width, PenStyle style) override;
  void ellipse(const Rect& rect, Colour fill, Colour outline) override;
  void polygon(const Point* points, int count, Colour fill, Colour outline) override;
  void text(int x, int y, std::u16string_view text, const Font& font, Colour colour, int align) override;
  void bitmap(int x, int y, int resourceId, const Rect& source) override;
  void clip(const Rect& rect) override;
  void blendBitmap(int x, int y, int resourceId, const Rect& source, Blend blend) override;

  // Queries for tests.
  std::vector<const CanvasOp*> ofKind(CanvasOp::Kind kind) const;
  const CanvasOp* findText(std::u16string_view text) const;
  void clear() { ops.clear(); }
};

}  // namespace zelvo
