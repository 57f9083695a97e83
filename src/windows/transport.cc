// The main window's transport controls: keys, the seek bar, clicks in the
// display area, focus loss, the position label above the thumb, and the
// playback notices the timer posts. The main window's procedure offers
// every message here that it does not handle itself.
#include <algorithm>

#include "windows/app.h"
#include "view/caption.h"
#include "windows/playback.h"
#include "windows/window_links.h"

namespace zelvo {

namespace {

// The client y where the display area begins; presses above it are not handled as display clicks.
constexpr int DISPLAY_TOP = 44;

bool songReady() { return app().song.songState == SONG_READY; }
bool seeking() { return seekState() != SEEK_IDLE; }
// The high bit of GetKeyState is set while the key is down.
bool keyHeld(int key) { return (GetKeyState(key) & 0x8000) != 0; }
// Bit 30 of a key message: the key was already down (auto-repeat).
bool repeated(LPARAM lParam) { return (lParam & (1 << 30)) != 0; }

bool reloading = false;

// lParam 1 marks a show/hide request, so onPositionLabel takes the new state from wParam. lParam 0
// only moves and updates a label that is already shown.
void showPositionLabel(bool show) {
  PostMessageW(app().mainWindow, WM_POSITION_LABEL, show ? 1 : 0, 1);
}

// Only the first call of a gesture records how it ends: SEEK_RESUME (sound silenced) when playing,
// SEEK_STOPPED otherwise. Later calls in the same gesture keep that state, but the note display is
// reset every time.
void enterSeeking() {
  uint8_t& s = seekState();
  if (s == SEEK_IDLE) {
    if (playing()) {
      s = SEEK_RESUME;
      silenceAll();
    } else {
      s = SEEK_STOPPED;
    }
  }
  resetNoteDisplay();
}

void endSeeking() {
  uint8_t& s = seekState();
  // While Shift is held the label stays up; the Shift key-up hides it.
  if (!keyHeld(VK_SHIFT)) hidePositionLabel();
  if (s == SEEK_RESUME) {
    if (sequencer().playPosition < app().song.songEnd)
      startPlayback();
    else
      setStatusMark(STATUS_IDLE);
  } else if (s == SEEK_RESUME_DELAYED) {
    // The delayed state is kept, so seeking() stays true and further presses are still treated as
    // seeking until onResumeTimer clears it.
    SetTimer(app().mainWindow, RESUME_TIMER, REPEAT_RESUME_DELAY_MS, nullptr);
  }
  if (s != SEEK_RESUME_DELAYED) s = SEEK_IDLE;
}

void stepOrJump(int direction, int amount) {
  Sequencer& q = sequencer();
  // The width is clamped to at least 1 before the sequencer uses it.
  q.seekTrackWidth = app().seekTrackWidth > 0 ? app().seekTrackWidth : 1;
  q.stepOrJump(direction, amount);
}

// Ctrl + Left/Right and the seek bar's arrows: mark jumps when the song has
// marks; a backwards jump while playing resumes only after a pause, so
// that repeated presses can go further back.
void markStep(int direction, int pixelsWithoutMarks) {
  // With marks the amount is 0, which gives a mark jump. Without marks, the pixel amount is passed
  // instead: 32 for Ctrl+arrow keys, 16 for the seek bar's arrows.
  if (sequencer().hasMarks()) {
    stepOrJump(direction, 0);
    if (direction < 0 && seekState() == SEEK_RESUME) seekState() = SEEK_RESUME_DELAYED;
  } else {
    stepOrJump(direction, pixelsWithoutMarks);
  }
  // wParam 0 with lParam 0 only moves and updates the label, without changing its shown state.
  PostMessageW(app().mainWindow, WM_POSITION_LABEL, 0, 0);
}

void onKeyDown(WPARAM key, LPARAM lParam) {
  if (!songReady()) return;
  App& a = app();
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT: {
      const int direction = key == VK_LEFT ? -1 : 1;
      enterSeeking();
      if (keyHeld(VK_CONTROL)) {
        markStep(direction, 32);
      } else {
        // Shift steps 8 at a time, a plain arrow 1.
        stepOrJump(direction, keyHeld(VK_SHIFT) ? 8 : 1);
        showPositionLabel(true);
      }
      break;
    }
    case VK_BACK:
      // Ignored during a seek gesture and on auto-repeat. It stops playback and returns to
      // position 0.
      if (seeking() || repeated(lParam)) break;
      stopPlayback();
      hidePositionLabel();
      locate(0);
      resetNoteDisplay();
      break;
    case VK_RETURN: {
      if (seeking() || repeated(lParam)) break;
      enterSeeking();
      hidePositionLabel();
      // Places the position one past the end. For example, songEnd 1000 locates 1001.
      locate(static_cast<int64_t>(a.song.songEnd) + 1);
      resetNoteDisplay();
      // The next period runs the end handling: the next song or repetition.
      if (seekState() == SEEK_RESUME) {
        // With repeat off, playback stays silenced and the status goes idle. Otherwise the state
        // is cleared before playback restarts.
        if (a.repeatMode == REPEAT_OFF)
          setStatusMark(STATUS_IDLE);
        else {
          seekState() = SEEK_IDLE;
          startPlayback();
        }
      }
      // The gesture always ends here, because the key-up handler ignores Enter.
      seekState() = SEEK_IDLE;
      break;
    }
    case VK_SPACE:
      // Space toggles between silencing and starting, except while seeking or on auto-repeat.
      if (seeking() || repeated(lParam)) break;
      if (playing())
        silenceAll();
      else
        startPlayback();
      break;
    default: break;
  }
}

void reloadAndGo(bool back) {
  // Not done while seeking or when no score path is set. The place is restored only when
  // reloadKeepingPlace returns 0.
  if (seeking() || app().scorePath.empty()) return;
  reloading = true;
  if (reloadKeepingPlace() == 0) {
    locate(-1);
    // Up additionally jumps back one mark, just like a Ctrl+Left mark jump.
    if (back) stepOrJump(-1, 0);
    const Sequencer& q = sequencer();
    // Playback restarts when the position is before the end or an event is still pending.
    if (q.playPosition < app().song.songEnd || q.nextEvent) startPlayback();
  }
  reloading = false;
}

void onKeyUp(WPARAM key) {
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
      if (songReady() && seeking()) endSeeking();
      break;
    case VK_UP:
    case VK_DOWN: reloadAndGo(key == VK_UP); break;
    case VK_SHIFT: hidePositionLabel(); break;
    case VK_APPS:
      // Ctrl held while the Apps key is released selects no sound source.
      if (keyHeld(VK_CONTROL)) selectNoSource();
      break;
    default: break;
  }
}

void onResumeTimer() {
  // The timer is killed at once, so each delayed resume fires only one WM_TIMER.
  KillTimer(app().mainWindow, RESUME_TIMER);
  seekState() = SEEK_IDLE;
  if (sequencer().playPosition < app().song.songEnd)
    startPlayback();
  else
    setStatusMark(STATUS_IDLE);
}

int64_t positionUnderMouse() {
  App& a = app();
  POINT p;
  GetCursorPos(&p);
  // The cursor is taken in the seek bar's client coordinates and mapped to a song position with
  // the bar's arrow, thumb and track widths.
  ScreenToClient(a.seekBar, &p);
  SeekGeometry g;
  g.arrowWidth = a.seekArrowWidth, g.thumbWidth = a.seekThumbWidth, g.trackWidth = a.seekTrackWidth;
  return positionFromSeekX(p.x, g, a.song.songEnd);
}

void onSeekBar(WPARAM wParam) {
  if (!songReady()) return;
  App& a = app();
  const int code = LOWORD(wParam);
  enterSeeking();
  switch (code) {
    case SB_LINELEFT:
    case SB_LINERIGHT: markStep(code == SB_LINELEFT ? -1 : 1, 16); break;
    case SB_PAGELEFT:
    // A page click jumps straight to the position under the cursor instead of moving by a page.
    case SB_PAGERIGHT: locate(positionUnderMouse()); break;
    case SB_THUMBTRACK: {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS;
      GetScrollInfo(a.seekBar, SB_CTL, &info);
      int64_t position = info.nTrackPos;
      // Like Enter, any track position at or past the end becomes songEnd + 1. For example, with
      // end 500, positions 500 and 520 both locate 501.
      if (position >= a.song.songEnd) position = static_cast<int64_t>(a.song.songEnd) + 1;
      locate(position);
      showPositionLabel(true);
      break;
    }
    // The end of every seek bar gesture comes here.
    case SB_ENDSCROLL: endSeeking(); break;
    default: break;
  }
}

bool inDisplay(LPARAM lParam, bool inclusiveBottom) {
  // The coordinates are cast to short so that points left of or above the client area come out
  // negative. Only the right-button release accepts the bottom edge itself.
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  return x <= MAIN_CLIENT_WIDTH && y >= DISPLAY_TOP &&
         (inclusiveBottom ? y <= MAIN_CLIENT_HEIGHT : y < MAIN_CLIENT_HEIGHT);
}

// Focus, capture or Alt gone elsewhere: the seek gesture ends where it is.
void abandonSeeking() {
  hidePositionLabel();
  // No resume takes place: a pending delayed resume is killed and the status goes idle. Playback
  // that was silenced when the seek began stays silenced.
  if (seeking()) {
    KillTimer(app().mainWindow, RESUME_TIMER);
    seekState() = SEEK_IDLE;
    setStatusMark(STATUS_IDLE);
  }
}

void onPositionLabel(WPARAM wParam, LPARAM lParam) {
  App& a = app();
  int8_t& state = positionLabelState();
  // A negative state keeps the label off entirely.
  if (state < 0) return;
  if (lParam) {
    state = wParam ? 1 : 0;
    sequencer().labelShown = state > 0;
    if (state == 0) {
      ShowWindow(a.positionLabel, SW_HIDE);
      return;
    }
  }
  // The label is only moved or shown while it is on, the main window has focus and Alt is not
  // held.
  if (state <= 0 || GetFocus() != a.mainWindow || keyHeld(VK_MENU)) return;
  const uint32_t position = sequencer().playPosition;
  const uint32_t end = a.song.songEnd;
  // x is the position scaled into the track width, plus the thumb and arrow widths, minus 1. For
  // example, position 250 of 1000 with track 400, thumb 10 and arrow 16 gives 100+10+16−1 = 125.
  // The point sits 21 pixels above the bar. When end is 0, the scaling is skipped to avoid
  // dividing by 0.
  POINT p{(end ? MulDiv(static_cast<int>(position), a.seekTrackWidth, static_cast<int>(end)) : 0) + a.seekThumbWidth +
              a.seekArrowWidth - 1,
          -21};
  ClientToScreen(a.seekBar, &p);
  RECT now;
  GetWindowRect(a.positionLabel, &now);
  // The label is moved only when its place changes, and its text is set only when the text
  // differs.
  if (now.left != p.x || now.top != p.y)
    SetWindowPos(a.positionLabel, nullptr, p.x, p.y, 49, 20, SWP_NOZORDER | SWP_NOACTIVATE);
  // Only the whole song's end reads as at least a second; a position just
  // after the start is 00:00.
  const std::u16string text = formatDuration(position, a.song.songState, end);
  if (windowText(a.positionLabel) != text) SetWindowTextW(a.positionLabel, wide(text));
  ShowWindow(a.positionLabel, SW_SHOWNOACTIVATE);
}

}  // namespace

void hidePositionLabel() {
  App& a = app();
  int8_t& state = positionLabelState();
  // A negative (disabled) state is left as it is. The null check allows a call before the label
  // window exists.
  if (state > 0) state = 0;
  sequencer().labelShown = false;
  if (a.positionLabel) ShowWindow(a.positionLabel, SW_HIDE);
}

// Returns true when the message was handled here. result stays 0 except for WM_DEVICECHANGE, which
// reports TRUE.
bool transportMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  App& a = app();
  result = 0;
  switch (message) {
    case WM_KEYDOWN: onKeyDown(wParam, lParam); return true;
    case WM_KEYUP: onKeyUp(wParam); return true;
    case WM_TIMER:
      if (wParam != RESUME_TIMER) return false;
      onResumeTimer();
      return true;
    case WM_HSCROLL:
      if (reinterpret_cast<HWND>(lParam) != a.seekBar) return false;
      onSeekBar(wParam);
      return true;
    case WM_LBUTTONDOWN:
      // A left press in the display toggles playback when a song is ready and no seek gesture is
      // running.
      if (!inDisplay(lParam, false) || seeking() || !songReady()) return false;
      if (playing())
        silenceAll();
      else
        startPlayback();
      return true;
    case WM_RBUTTONDOWN:
      if (!inDisplay(lParam, false) || seeking() || !playing()) return false;
      silenceAll();
      return true;
    case WM_RBUTTONUP:
      // A right release in the display, with nothing holding the capture and nothing playing,
      // returns to position 0.
      if (!inDisplay(lParam, true) || GetCapture() || !songReady() || seeking() || playing()) return false;
      hidePositionLabel();
      locate(0);
      resetNoteDisplay();
      return true;
    case WM_LBUTTONUP:
      ShowWindow(a.positionLabel, SW_HIDE);
      // Any nonzero label state, negative included, is reset to 0 and the capture is released.
      if (positionLabelState() != 0) {
        ReleaseCapture();
        positionLabelState() = 0;
      }
      return true;
    case WM_KILLFOCUS:
      // Focus loss while media is closing leaves the seek gesture as it is.
      if (mediaClosing()) return false;
      abandonSeeking();
      return false;
    case WM_CAPTURECHANGED:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      abandonSeeking();
      return false;  // Alt still reaches the menu bar
    case WM_POSITION_LABEL: onPositionLabel(wParam, lParam); return true;
    case WM_MEDIA_CUE: playMedia(reinterpret_cast<const char16_t*>(wParam)); return true;
    case WM_NOTE_DISPLAY: noteDisplay(reinterpret_cast<const SongEvent*>(lParam), wParam != 0); return true;
    case WM_DEVICECHANGE:
      onDeviceChange(wParam, lParam);
      result = TRUE;
      return true;
    default: return playbackHaltMessage(message, wParam, lParam);
  }
}

}  // namespace zelvo
