// The canvas on a window's device context. Pens, brushes and fonts are made
// on first use and kept for the canvas's life (one paint), bitmaps for the
// program's life.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

#include "view/canvas.h"

namespace zelvo {

// Not copyable, because the destructor restores the device context and deletes the handles it
// owns; one canvas is meant to cover one stretch of drawing on one context.
class GdiCanvas : public Canvas {
 public:
  GdiCanvas(HDC dc, HINSTANCE instance);
  ~GdiCanvas() override;
  GdiCanvas(const GdiCanvas&) = delete;
  GdiCanvas& operator=(const GdiCanvas&) = delete;

  void fillRect(const Rect& rect, Colour colour) override;
  void frameRect(const Rect& rect, Colour colour) override;
  void invertRect(const Rect& rect) override;
  void line(int x0, int y0, int x1, int y1, Colour colour, int width, PenStyle style) override;
  void ellipse(const Rect& rect, Colour fill, Colour outline) override;
  void polygon(const Point* points, int count, Colour fill, Colour outline) override;
  void text(int x, int y, std::u16string_view text, const Font& font, Colour colour, int align) override;
  Size textExtent(std::u16string_view text, const Font& font) override;
  void bitmap(int x, int y, int resourceId, const Rect& source) override;
  void clip(const Rect& rect) override;
  void blendBitmap(int x, int y, int resourceId, const Rect& source, Blend blend) override;

  HDC dc() const { return dc_; }

 private:
  // One cached pen with the attributes it was made from; pen() compares all three before reusing
  // it.
  struct PenKey {
    Colour colour;
    int width;
    PenStyle style;
    HPEN pen;
  };
  struct FontEntry {
    Font font;
    HFONT handle;
  };
  HPEN pen(Colour colour, int width, PenStyle style);
  HBRUSH brush(Colour colour);
  HFONT font(const Font& font);

  HDC dc_;
  HINSTANCE instance_;
  // The SaveDC result that the destructor hands to RestoreDC.
  int savedState_;
  std::vector<PenKey> pens_;
  // Colour-to-brush pairs searched in order; fillRect, frameRect, ellipse and polygon all draw
  // with these brushes.
  std::vector<std::pair<Colour, HBRUSH>> brushes_;
  std::vector<FontEntry> fonts_;
};

}  // namespace zelvo
