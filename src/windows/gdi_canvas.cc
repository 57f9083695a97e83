/*
 * Draws the program's Canvas operations onto one Windows device context with GDI. The constructor
 * saves the context's state and the destructor restores it before deleting anything it made. Pens,
 * brushes and fonts are looked up in small per-canvas vectors by their attributes and created on
 * the first miss, so repeated draws in one paint share handles. Bitmaps come from a function-local
 * map that outlives every canvas. Each drawing call selects the object it needs just before
 * drawing, so calls may come in any order.
 */
#include "windows/gdi_canvas.h"

#include <map>

namespace zelvo {

namespace {

RECT toRect(const Rect& rect) { return RECT{rect.left, rect.top, rect.right, rect.bottom}; }

// Relies on wchar_t and char16_t both being 16-bit on Windows; the view is not null-terminated, so
// every caller passes its size as an explicit count.
const wchar_t* wideOf(std::u16string_view text) { return reinterpret_cast<const wchar_t*>(text.data()); }

// Bitmap resources are loaded once and kept until the program ends.
HBITMAP programBitmap(HINSTANCE instance, int id) {
  // Keyed by resource id. A failed load stores null as well, so a missing resource is not looked
  // up again; the blit calls return early on null.
  static std::map<int, HBITMAP> loaded;
  auto found = loaded.find(id);
  if (found != loaded.end()) return found->second;
  HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(id));
  loaded[id] = bitmap;
  return bitmap;
}

}  // namespace

// SaveDC runs before anything is selected or changed, so the destructor's RestoreDC can return the
// context to its caller's state.
GdiCanvas::GdiCanvas(HDC dc, HINSTANCE instance) : dc_(dc), instance_(instance), savedState_(SaveDC(dc)) {
  SetBkMode(dc_, TRANSPARENT);
}

GdiCanvas::~GdiCanvas() {
  // Restoring first puts the caller's original objects back into the context, so none of the
  // cached pens, brushes or fonts is still selected when it is deleted below.
  RestoreDC(dc_, savedState_);
  for (PenKey& entry : pens_) DeleteObject(entry.pen);
  for (auto& entry : brushes_) DeleteObject(entry.second);
  for (FontEntry& entry : fonts_) DeleteObject(entry.handle);
}

// Linear search on colour, width and style; a miss creates the pen and caches it. For example, a
// DASH pen of width 1 is made once and then reused by every later dashed line of that colour in
// the same paint.
HPEN GdiCanvas::pen(Colour colour, int width, PenStyle style) {
  for (PenKey& entry : pens_)
    if (entry.colour == colour && entry.width == width && entry.style == style) return entry.pen;
  // SOLID and any other style map to PS_SOLID; only DOT and DASH get their own GDI styles.
  const int gdiStyle = style == PenStyle::DOT ? PS_DOT : style == PenStyle::DASH ? PS_DASH : PS_SOLID;
  HPEN made = CreatePen(gdiStyle, width, colour);
  pens_.push_back({colour, width, style, made});
  return made;
}

HBRUSH GdiCanvas::brush(Colour colour) {
  for (auto& entry : brushes_)
    if (entry.first == colour) return entry.second;
  HBRUSH made = CreateSolidBrush(colour);
  brushes_.emplace_back(colour, made);
  return made;
}

// Cached on Font equality, so two Fonts differing in any compared field get separate handles.
HFONT GdiCanvas::font(const Font& wanted) {
  for (FontEntry& entry : fonts_)
    if (entry.font == wanted) return entry.handle;
  LOGFONTW logFont{};
  logFont.lfHeight = wanted.height;
  logFont.lfWeight = wanted.weight;
  logFont.lfItalic = wanted.italic;
  logFont.lfUnderline = wanted.underline;
  logFont.lfCharSet = DEFAULT_CHARSET;
  logFont.lfQuality = DEFAULT_QUALITY;
  // Copies at most LF_FACESIZE - 1 (31) characters, e.g. a 40-character face keeps its first 31,
  // leaving the zero from the value-initialised LOGFONTW as the terminator.
  const size_t length = std::min<size_t>(wanted.face.size(), LF_FACESIZE - 1);
  wanted.face.copy(reinterpret_cast<char16_t*>(logFont.lfFaceName), length);
  HFONT made = CreateFontIndirectW(&logFont);
  fonts_.push_back({wanted, made});
  return made;
}

void GdiCanvas::fillRect(const Rect& rect, Colour colour) {
  RECT r = toRect(rect);
  FillRect(dc_, &r, brush(colour));
}

void GdiCanvas::frameRect(const Rect& rect, Colour colour) {
  RECT r = toRect(rect);
  FrameRect(dc_, &r, brush(colour));
}

void GdiCanvas::invertRect(const Rect& rect) {
  RECT r = toRect(rect);
  InvertRect(dc_, &r);
}

void GdiCanvas::line(int x0, int y0, int x1, int y1, Colour colour, int width, PenStyle style) {
  SelectObject(dc_, pen(colour, width, style));
  MoveToEx(dc_, x0, y0, nullptr);
  LineTo(dc_, x1, y1);
}

void GdiCanvas::ellipse(const Rect& rect, Colour fill, Colour outline) {
  SelectObject(dc_, pen(outline, 1, PenStyle::SOLID));
  SelectObject(dc_, brush(fill));
  Ellipse(dc_, rect.left, rect.top, rect.right, rect.bottom);
}

void GdiCanvas::polygon(const Point* points, int count, Colour fill, Colour outline) {
  SelectObject(dc_, pen(outline, 1, PenStyle::SOLID));
  SelectObject(dc_, brush(fill));
  static_assert(sizeof(Point) == sizeof(POINT), "a Point is laid out as the system's POINT");
  Polygon(dc_, reinterpret_cast<const POINT*>(points), count);
}

void GdiCanvas::text(int x, int y, std::u16string_view text, const Font& wanted, Colour colour, int align) {
  SelectObject(dc_, font(wanted));
  SetTextColor(dc_, colour);
  // Flags with no bit set leave TA_LEFT and TA_TOP, both zero. Centre wins over right, and
  // baseline wins over bottom, when both are passed.
  UINT mode = 0;
  if (align & ALIGN_CENTER)
    mode |= TA_CENTER;
  else if (align & ALIGN_RIGHT)
    mode |= TA_RIGHT;
  if (align & ALIGN_BASELINE)
    mode |= TA_BASELINE;
  else if (align & ALIGN_BOTTOM)
    mode |= TA_BOTTOM;
  SetTextAlign(dc_, mode);
  TextOutW(dc_, x, y, wideOf(text), static_cast<int>(text.size()));
}

Size GdiCanvas::textExtent(std::u16string_view text, const Font& wanted) {
  SelectObject(dc_, font(wanted));
  SIZE size{};
  GetTextExtentPoint32W(dc_, wideOf(text), static_cast<int>(text.size()), &size);
  return {size.cx, size.cy};
}

void GdiCanvas::bitmap(int x, int y, int resourceId, const Rect& source) {
  HBITMAP bitmap = programBitmap(instance_, resourceId);
  if (!bitmap) return;
  HDC memory = CreateCompatibleDC(dc_);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(dc_, x, y, source.width(), source.height(), memory, source.left, source.top, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
}

void GdiCanvas::blendBitmap(int x, int y, int resourceId, const Rect& source, Blend blend) {
  HBITMAP bitmap = programBitmap(instance_, resourceId);
  if (!bitmap) return;
  HDC memory = CreateCompatibleDC(dc_);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // AND combines the bitmap with what is already drawn; every other Blend copies it with pure red
  // pixels left out as transparent.
  if (blend == Blend::AND)
    BitBlt(dc_, x, y, source.width(), source.height(), memory, source.left, source.top, SRCAND);
  else
    TransparentBlt(dc_, x, y, source.width(), source.height(), memory, source.left, source.top, source.width(),
                   source.height(), RGB(255, 0, 0));
  SelectObject(memory, old);
  DeleteDC(memory);
}

void GdiCanvas::clip(const Rect& rect) {
  // An empty rectangle removes clipping altogether rather than clipping everything away.
  if (rect.empty()) {
    SelectClipRgn(dc_, nullptr);
    return;
  }
  HRGN region = CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom);
  SelectClipRgn(dc_, region);
  // SelectClipRgn takes a copy of the region, so the region can be deleted as soon as it is
  // selected.
  DeleteObject(region);
}

}  // namespace zelvo
