// The sequencer under the multimedia timer: starting, stopping, silencing,
// the window messages of the timer thread, the end of the song with the
// repeat modes and the album, and the audition channel's preparation.
// rand_s: the system's own random numbers for the album shuffle.
#define _CRT_RAND_S
#include <stdlib.h>

#include "windows/playback.h"

#include "windows/tool_dialogs.h"
#include "windows/score_monitor.h"
#include "view/display_list.h"

#include <mmsystem.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "../../resources/resource_ids.h"
#include "windows/app.h"
#include "windows/history_menu.h"
#include "export/load.h"
#include "windows/window_links.h"

namespace zelvo {

namespace {

// One font object per *FONT record a song's marks use, kept for the run
// (a handful at most). The play timer's thread asks too, to tell whether a
// mark changes what the status line shows.
HFONT statusFontFor(const std::u16string& record) {
  static std::mutex lock;
  static std::vector<std::pair<std::u16string, HFONT>> made;
  const std::lock_guard hold(lock);
  for (const auto& [known, font] : made)
    if (known == record) return font;
  const Font wanted = fontFromRecord(record);
  HFONT font = CreateFontW(wanted.height, 0, 0, 0, wanted.weight, wanted.italic, wanted.underline, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                           reinterpret_cast<const wchar_t*>(wanted.face.c_str()));
  if (!font) return app().gdi.displayFont;
  made.emplace_back(record, font);
  return font;
}

// What the status line shows for a mark (null: the song's title): a mark
// in the font the display preparation found in force for it (*FONT) and in
// its colour; the title in the font in force where it was given.
struct StatusLook {
  HFONT font;
  int kind;
  std::u16string text;
};

StatusLook statusLook(const SongEvent* mark) {
  StatusShown shown = statusShown(displayList(), app().song, mark);
  return {statusFontFor(shown.fontRecord), shown.kind, std::move(shown.text)};
}

// Tells the windows what the sequencer does: posted from the timer thread,
// sent from the window's thread when it repositions.
class WindowSink : public PlaybackSink {
 public:
  void sendShort(uint32_t message) override { sendShortMessage(message); }
  void sendLong(uint32_t length, const uint8_t* bytes) override { sendLongMessage(length, bytes); }
  void pause(uint32_t milliseconds) override { Sleep(milliseconds); }

  void noteDisplay(const SongEvent* event, bool on) override {
    PostMessageW(app().mainWindow, WM_NOTE_DISPLAY, on ? 1 : 0, reinterpret_cast<LPARAM>(event));
  }
  void postStatusMark(const SongEvent* mark) override {
    PostMessageW(app().mainWindow, WM_STATUS_MARK, reinterpret_cast<WPARAM>(mark), 0);
  }
  void mediaCue(const char16_t* path) override {
    PostMessageW(app().mainWindow, WM_MEDIA_CUE, reinterpret_cast<WPARAM>(path), 0);
  }
  void memberProgram(int member) override {
    if (HWND members = app().memberWindow) PostMessageW(members, WM_MEMBER_PROGRAM, member, 0);
  }
  void thumbMoved(uint32_t position) override { PostMessageW(app().seekBar, SBM_SETPOS, position, TRUE); }
  void refreshPositionLabel() override { PostMessageW(app().mainWindow, WM_POSITION_LABEL, 0, 0); }
  void followStop(const SongEvent* mark) override { followPlayback(mark); }

  void showStatusMark(const SongEvent* mark) override;
  void setThumb(uint32_t position) override {
    App& a = app();
    MSG msg;
    while (PeekMessageW(&msg, a.seekBar, SBM_SETPOS, SBM_SETPOS, PM_REMOVE)) {
    }
    SetScrollPos(a.seekBar, SB_CTL, static_cast<int>(position), TRUE);
  }
};

struct PlaybackState {
  WindowSink sink;
  Sequencer sequencer{app().song, sink};
  UINT playTimer = 0;
  // Held by the timer thread for a period and by the window's thread while
  // it kills the timer: after stopTimer no period is half done.
  std::mutex tickLock;
  // Which start a halt message belongs to; older ones are stale.
  uint32_t generation = 0;
  uint8_t seekState = SEEK_IDLE;
  int8_t positionLabelState = 0;
  AuditionSetup audition;
  HFONT statusFont = nullptr;
};

PlaybackState& state() {
  static PlaybackState* instance = new PlaybackState;  // the timer may outlive static destruction
  return *instance;
}

// Unchanged: no repaint (the control's text is compared as shown, at most
// 128 characters).
void WindowSink::showStatusMark(const SongEvent* mark) {
  App& a = app();
  const StatusLook look = statusLook(mark);
  if (look.kind == a.statusKind && look.font == state().statusFont &&
      windowText(a.statusLine).substr(0, 128) == look.text.substr(0, 128))
    return;
  SendMessageW(a.mainWindow, WM_STATUS_MARK, reinterpret_cast<WPARAM>(mark), 0);
}

void CALLBACK onPlayTimer(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  PlaybackState& s = state();
  std::unique_lock lock(s.tickLock, std::try_to_lock);
  if (!lock.owns_lock()) return;  // being stopped
  const TickOutcome outcome = s.sequencer.tick();
  if (outcome == TickOutcome::PLAYING || outcome == TickOutcome::IDLE) return;
  if (outcome == TickOutcome::QUIT)
    PostMessageW(app().mainWindow, WM_CLOSE, 0, 0);
  else
    PostMessageW(app().mainWindow, WM_PLAYBACK_HALT, static_cast<WPARAM>(outcome), static_cast<LPARAM>(user));
}

// Clicks and keys made while a start was sending are not meant for what
// comes after it.
void dropInputDuringStart() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0x0200, 0x020E, PM_REMOVE)) {
  }
  while (PeekMessageW(&msg, nullptr, 0x0100, 0x0109, PM_REMOVE)) {
  }
  POINT p;
  if (GetCursorPos(&p)) SetCursorPos(p.x, p.y);
}

// The queued private messages point into the song: they go before it does.
void dropSongMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_NOTE_DISPLAY, WM_MEMBER_PROGRAM, PM_REMOVE)) {
  }
  while (PeekMessageW(&msg, nullptr, WM_PLAYBACK_HALT, WM_PLAYBACK_HALT, PM_REMOVE)) {
  }
}

void onPlaybackHalt(WPARAM outcome, LPARAM generation) {
  PlaybackState& s = state();
  if (!s.playTimer || static_cast<uint32_t>(generation) != s.generation) return;
  switch (static_cast<TickOutcome>(outcome)) {
    case TickOutcome::STOP_MARK: silenceAll(); break;
    case TickOutcome::END:
      silenceAll();
      resetNoteDisplay();
      monitorSongEnded();
      break;
    case TickOutcome::REPEAT: restartOrNext(); break;
    default: break;
  }
}

}  // namespace

AuditionSetup& audition() { return state().audition; }
int auditionChannel() {
  const AuditionSetup& a = state().audition;
  return a.window ? (a.drum ? 9 : 0) : -1;
}
Sequencer& sequencer() { return state().sequencer; }
bool playing() { return state().playTimer != 0; }
uint8_t& seekState() { return state().seekState; }
int8_t& positionLabelState() { return state().positionLabelState; }

void initialisePlayback() {
  PlaybackState& s = state();
  s.statusFont = app().gdi.displayFont;
  // Whatever refers to the song's events lets go of them before a load
  // releases it: the timer first, then the queued notices.
  app().song.beforeRelease = [] {
    if (playing()) silenceAll();
    stopTimer();
    dropSongMessages();
    sequencer().nextEvent = nullptr;
  };
}

void startPlayback() {
  PlaybackState& s = state();
  App& a = app();
  if (s.playTimer || a.song.songState != SONG_READY || s.audition.window || a.source.soundSource == SOURCE_NONE)
    return;
  Sequencer& q = s.sequencer;
  q.seekTrackWidth = a.seekTrackWidth > 0 ? a.seekTrackWidth : 1;
  q.repeatMode = static_cast<uint8_t>(a.repeatMode);
  q.quitAfterPlay = a.commandLine.quitAfterPlay;
  q.labelShown = s.positionLabelState > 0;
  resetNoteDisplay();
  if (!q.start()) return;
  setStatusMark(STATUS_PLAYING);
  refreshVenueButtons();
  if (!GetCapture() && s.seekState == SEEK_IDLE) dropInputDuringStart();
  const uint32_t generation = ++s.generation;
  s.playTimer = timeSetEvent(PLAY_TIMER_PERIOD_MS, 0, onPlayTimer, generation,
                             TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
  if (!s.playTimer) {
    silenceAll();
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    a.reporter.showSystemMessage(MESSAGE_ERROR, u"タイマーを起動できません");
  }
}

void stopTimer() {
  PlaybackState& s = state();
  App& a = app();
  s.sequencer.halt();
  {
    std::lock_guard guard(s.tickLock);
    if (s.playTimer) timeKillEvent(s.playTimer);
    s.playTimer = 0;
  }
  if (a.mainWindow) SendMessageW(a.mainWindow, WM_MEDIA_CUE, 0, 0);
  // No source: its mark stays.
  if (s.seekState == SEEK_IDLE && !s.audition.window && a.source.soundSource != SOURCE_NONE && a.mainWindow)
    setStatusMark(STATUS_IDLE);
  auditionState().noteSounding = false;
  refreshVenueButtons();
}

void silenceAll() {
  stopTimer();
  if (app().source.soundSource == SOURCE_NONE) return;
  sequencer().silenceChannels(auditionChannel());
  Sleep(128);
}

void stopPlayback() {
  if (playing()) silenceAll();
}

bool playbackRunning() { return playing(); }

void locate(int64_t position) {
  Sequencer& q = sequencer();
  q.seekTrackWidth = app().seekTrackWidth > 0 ? app().seekTrackWidth : 1;
  q.locate(position);
}

void songLoaded() {
  App& a = app();
  SetScrollRange(a.seekBar, SB_CTL, 0, static_cast<int>(a.song.songEnd > 0 ? a.song.songEnd : 1), FALSE);
  locate(0);
}

int reloadKeepingPlace() {
  App& a = app();
  if (a.scorePath.empty() || a.deviceBusy) return LOAD_NOTHING;
  if (playing()) silenceAll();
  sequencer().rememberPlace();
  const int skip = sequencer().skipAtPosition;
  const uint32_t position = sequencer().playPosition;
  // A compile error met here puts its message and line on the clipboard.
  a.reporter.reloadKeepingPlace = true;
  const int result = reloadScore();
  a.reporter.reloadKeepingPlace = false;
  // The reload's release left the place alone: put it back for locate(-1).
  sequencer().skipAtPosition = skip;
  sequencer().playPosition = position;
  if (result == 0) SetScrollRange(a.seekBar, SB_CTL, 0, static_cast<int>(a.song.songEnd > 0 ? a.song.songEnd : 1), TRUE);
  return result;
}

bool advanceAlbum() {
  App& a = app();
  if (a.repeatMode < REPEAT_ALBUM_ORDER) return false;
  History* history = historyTree();
  HistoryEntry* current = history ? history->currentEntry() : nullptr;
  if (!current || !history->isAlbumEntry(*current) || !current->owner) return false;
  std::vector<HistoryEntry*>& entries = current->owner->entries;
  const int count = static_cast<int>(entries.size());
  const int at = static_cast<int>(std::find(entries.begin(), entries.end(), current) - entries.begin());
  int next = 0;
  if (a.repeatMode == REPEAT_ALBUM_ORDER) {
    next = nextInOrder(at, count);
  } else {
    std::vector<bool> played(count);
    for (int i = 0; i < count; ++i) played[i] = entries[i]->played;
    unsigned int random = 0;
    if (rand_s(&random) != 0) random = GetTickCount();
    next = nextShuffled(played, at, random);
    for (int i = 0; i < count; ++i) entries[i]->played = played[i];
  }
  if (next < 0 || next >= count) return false;
  HistoryEntry* chosen = entries[next];
  const std::u16string path = history->resolvedPath(*chosen);
  if (hostPlatform().fileKind(path) != FileKind::PLAIN_FILE) {
    chosen->played = true;
    silenceAll();
    openHistoryEntry(true, chosen->id);  // the broken-link question
    return true;
  }
  openHistoryEntry(true, chosen->id);
  return true;
}

void restartOrNext() {
  PlaybackState& s = state();
  if (advanceAlbum()) return;
  s.seekState = SEEK_RESUME;
  silenceAll();
  resetNoteDisplay();
  s.sequencer.repeatMode = static_cast<uint8_t>(app().repeatMode);
  s.sequencer.rewindForRepeat();
  PostMessageW(app().mainWindow, WM_POSITION_LABEL, 0, 0);
  startPlayback();
  if (s.audition.window) {
    silenceAll();
    prepareAudition(false);
  }
  s.seekState = SEEK_IDLE;
}

void playFromMouse() {
  PlaybackState& s = state();
  App& a = app();
  if (s.seekState != SEEK_IDLE || a.scorePath.empty() || a.song.songState != SONG_READY) return;
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(a.seekBar, &p);
  SeekGeometry g;
  g.arrowWidth = a.seekArrowWidth, g.thumbWidth = a.seekThumbWidth, g.trackWidth = a.seekTrackWidth;
  const int64_t position = positionFromSeekX(p.x, g, a.song.songEnd);
  if (position >= 0)
    SetScrollPos(a.seekBar, SB_CTL, static_cast<int>(std::min<int64_t>(position, a.song.songEnd)), TRUE);
  if (reloadKeepingPlace() != 0) {
    stopPlayback();
    return;
  }
  locate(position);
  if (position >= 0 && position + 1 <= a.song.songEnd) startPlayback();
}

void playFromColumn(int x) {
  App& a = app();
  if (a.scorePath.empty() || a.song.songState != SONG_READY) return;
  if (x >= 0) {
    if (reloadKeepingPlace() != 0) {
      stopPlayback();
      return;
    }
  } else {
    stopPlayback();
    x = 0;
  }
  // The first displayed event at or after the clicked column of the view;
  // a click in the empty tail plays nothing.
  const int64_t column = static_cast<int64_t>(x) + monitorScrollColumn();
  const DisplayList& shown = displayList();
  uint32_t target = a.song.songEnd;
  if (column >= shown.songColumns - SONG_TAIL_COLUMNS) {
    target = a.song.songEnd + 1;
  } else {
    for (const DisplayEntry& entry : shown.entries)
      if (entry.event && entry.event->column >= column) {
        target = entry.event->time;
        break;
      }
    if (target > 0) --target;
  }
  locate(target);
  if (target < a.song.songEnd) startPlayback();
}

void setFingerSwitches(int member, int finger, int mode) {
  switchFingers(app().song, member, finger, mode);
}

void silenceMember(int member) {
  if (member < 0 || member >= MEMBER_COUNT) return;
  // All notes off, all sound off: the member's held notes end at once.
  sendShortMessage(packMidi(0xB0 | member, 123, 0));
  sendShortMessage(packMidi(0xB0 | member, 120, 0));
}

void prepareAudition(bool keepSettings) {
  App& a = app();
  AuditionSetup& au = audition();
  if (au.setCaptionSuffix) {
    const std::u16string suffix = u" : " + a.source.sourceName;
    au.setCaptionSuffix(wide(suffix));
  }
  if (!a.source.sourceName.empty()) setStatusMark(STATUS_IDLE);
  // The audition windows keep their program, kit, bend and effect values
  // in the audition state; with no source the messages go nowhere.
  prepareAuditionChannel(auditionState(), sourceSink(), keepSettings, au.drum);
  refreshVenueButtons();
}

// Called by the main window's transport handler.
bool playbackHaltMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PLAYBACK_HALT) return false;
  onPlaybackHalt(wParam, lParam);
  return true;
}

void showStatusMark(WPARAM wParam) {
  App& a = app();
  PlaybackState& s = state();
  const StatusLook look = statusLook(reinterpret_cast<const SongEvent*>(wParam));
  if (look.font != s.statusFont) {
    SendMessageW(a.statusLine, WM_SETFONT, reinterpret_cast<WPARAM>(look.font), FALSE);
    s.statusFont = look.font;
  }
  a.statusKind = look.kind;
  SetWindowTextW(a.statusLine, wide(look.text));
  InvalidateRect(a.statusLine, nullptr, TRUE);
}

}  // namespace zelvo
