// Keys are drawn straight onto the main window's kept device context as
// notes start and end, one key at a time, under the keyboard lock: the
// playback timer thread resets the display at a song's end while the
// user-interface thread paints.
#include "windows/keyboard_display_windows.h"
#include "windows/playback.h"

#include <algorithm>
#include <vector>

#include "windows/app.h"
#include "view/keyboard_display.h"
#include "view/section_strip.h"
#include "windows/gdi_canvas.h"
#include "windows/window_links.h"

namespace zelvo {

namespace {

class KeyboardLock {
 public:
  KeyboardLock() { InitializeCriticalSection(&section_); }
  void lock() { EnterCriticalSection(&section_); }
  void unlock() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

struct KeyboardState {
  KeyboardLock keyboardLock;
  KeyLights lights;
  std::vector<SeekMark> seekMarks;
  bool sectionStrip = false;
  bool exporting = false;
  ExportProgress progress;
};

KeyboardState& state() {
  static KeyboardState* keyboard = new KeyboardState;  // the timer thread may use it up to the end
  return *keyboard;
}

class Held {
 public:
  explicit Held(KeyboardLock& lock) : lock_(lock) { lock_.lock(); }
  ~Held() { lock_.unlock(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  KeyboardLock& lock_;
};

// The member colours keys are lit in; during an export member 0 is the
// progress bar's colour.
void palette(Colour (&colours)[16]) {
  for (int m = 0; m < 16; ++m) colours[m] = app().gdi.memberColours[m];
  if (state().exporting) colours[0] = PROGRESS_KEY;
}

// With the lock held.
void drawKeysOnKeptDc(const int* keys, const uint8_t* members, int count) {
  App& a = app();
  if (!a.mainDc || count == 0) return;
  Colour colours[16];
  palette(colours);
  GdiCanvas canvas(a.mainDc, a.instance);
  for (int i = 0; i < count; ++i) drawKey(canvas, keys[i], members[i], colours);
}

void drawKeyOnKeptDc(int key, uint8_t member) { drawKeysOnKeptDc(&key, &member, 1); }

Colour brushColour(HBRUSH brush) {
  LOGBRUSH info{};
  if (brush && GetObjectW(brush, sizeof info, &info)) return info.lbColor;
  return GetSysColor(COLOR_MENUBAR);
}

// 62 pixels hold the text in the label's font; where the system draws the
// font wider, the label grows so that the text stays on one line.
int labelWidth(const std::u16string& text) {
  App& a = app();
  int width = 62;
  if (HDC dc = GetDC(a.positionLabel)) {
    HGDIOBJ old = SelectObject(dc, a.gdi.timesBold);
    SIZE size{};
    if (GetTextExtentPoint32W(dc, wide(text), static_cast<int>(text.size()), &size))
      width = std::max(width, static_cast<int>(size.cx) + 8);
    SelectObject(dc, old);
    ReleaseDC(a.positionLabel, dc);
  }
  return width;
}

void repaintStrip() {
  App& a = app();
  RECT strip{0, STRIP_TOP, KEYBOARD_WIDTH + 1, STRIP_BOTTOM};
  InvalidateRect(a.mainWindow, &strip, FALSE);
  UpdateWindow(a.mainWindow);
}

}  // namespace

void noteDisplay(const SongEvent* event, bool on) {
  if (!event) return;
  // The score monitor follows every note start, also beyond the keys.
  if (on) followPlayback(event);
  const uint8_t member = event->status() & 0x0F;
  KeyboardState& s = state();
  Held held(s.keyboardLock);
  const KeyRedraw redraw = on ? s.lights.noteStart(event->data1(), member) : s.lights.noteEnd(event->data1(), member);
  if (redraw.needed()) drawKeyOnKeptDc(redraw.key, redraw.member);
}

void resetNoteDisplay() {
  resetMonitorCursor();
  KeyboardState& s = state();
  Held held(s.keyboardLock);
  const std::bitset<KEY_COUNT> wasLit = s.lights.reset();
  int keys[KEY_COUNT];
  uint8_t members[KEY_COUNT];
  int count = 0;
  for (int key = 0; key < KEY_COUNT; ++key)
    if (wasLit[key]) {
      keys[count] = key;
      members[count++] = UNLIT;
    }
  drawKeysOnKeptDc(keys, members, count);
}

void paintKeyboardAndStrip(HDC dc, const RECT& update) {
  App& a = app();
  KeyboardState& s = state();
  Held held(s.keyboardLock);
  Colour colours[16];
  palette(colours);
  StripView strip{s.seekMarks.data(), s.seekMarks.size(), s.sectionStrip, brushColour(a.gdi.menuBarBrush)};
  GdiCanvas canvas(dc, a.instance);
  paintKeyboardAndStrip(canvas, Rect{update.left, update.top, update.right, update.bottom}, s.lights, colours,
                        strip);
}

void rebuildSeekMarks() {
  App& a = app();
  KeyboardState& s = state();
  {
    Held held(s.keyboardLock);
    s.seekMarks.clear();
    if (a.song.songState == SONG_READY)
      s.seekMarks = buildSeekMarks(a.song, SeekMetrics{a.seekArrowWidth, a.seekThumbWidth, a.seekTrackWidth});
    if (s.seekMarks.empty()) s.sectionStrip = false;
  }
  if (a.mainWindow) repaintStrip();
}

bool sectionStripOn() { return state().sectionStrip; }

bool toggleSectionStrip(int x, int y) {
  KeyboardState& s = state();
  if (!inStripBand(x, y) || s.seekMarks.empty()) return false;
  s.sectionStrip = !s.sectionStrip;
  repaintStrip();
  return true;
}

bool showSectionLength(int x, int y) {
  App& a = app();
  KeyboardState& s = state();
  if (!inStripBand(x, y) || !s.sectionStrip || a.song.songState != SONG_READY) return false;
  if (positionLabelState() < 0) return true;
  if (positionLabelState() > 0) ShowWindow(a.positionLabel, SW_HIDE);
  SetCapture(a.mainWindow);
  positionLabelState() = -1;
  const Section section = sectionAt(s.seekMarks, x, a.song.songEnd);
  const std::u16string text = sectionLengthText(section, a.song.songState, a.song.songEnd);
  SetWindowTextW(a.positionLabel, wide(text));
  POINT at{x, y};
  ClientToScreen(a.mainWindow, &at);
  SetWindowPos(a.positionLabel, HWND_TOP, at.x + 9, at.y + 16, labelWidth(text), 20, SWP_NOACTIVATE);
  ShowWindow(a.positionLabel, SW_SHOWNA);
  return true;
}

void endSectionLength() {
  App& a = app();
  if (a.positionLabel) ShowWindow(a.positionLabel, SW_HIDE);
  if (positionLabelState() != 0) {
    positionLabelState() = 0;
    ReleaseCapture();
  }
}

void beginExportProgress() {
  resetNoteDisplay();
  KeyboardState& s = state();
  Held held(s.keyboardLock);
  s.exporting = true;
  s.progress = ExportProgress{};
}

void showExportProgress(uint32_t counter, uint32_t total) {
  KeyboardState& s = state();
  Held held(s.keyboardLock);
  const int first = s.progress.advance(counter, total);
  int keys[WHITE_KEY_COUNT];
  uint8_t members[WHITE_KEY_COUNT];
  int count = 0;
  for (int n = first; n <= s.progress.lastLit; ++n) {
    keys[count] = whiteKey(n);
    members[count++] = 0;
    s.lights.lightForProgress(whiteKey(n));
  }
  drawKeysOnKeptDc(keys, members, count);
}

void endExportProgress() {
  {
    KeyboardState& s = state();
    Held held(s.keyboardLock);
    s.exporting = false;
  }
  resetNoteDisplay();
}

}  // namespace zelvo

// The loaded song's events, for the test driver: it posts the note messages
// the sequencer would post, from inside this process, to look at the keys.
extern "C" __declspec(dllexport) const zelvo::SongEvent* zelvoEventList() { return zelvo::app().song.eventList; }
