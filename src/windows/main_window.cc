// The main window: class registration, creation with its children, and the
// window procedure for start-up, loading and shut-down; the transport
// (transport.cc), the keyboard display and the tool windows have their own
// files.
#include "windows/app.h"

#include <commctrl.h>
#include <commdlg.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <new>

#include "../../resources/resource_ids.h"
#include "export/midi_file.h"
#include "export/pdf_export.h"
#include "base/text.h"
#include "platform/windows_command_line.h"
#include "playback/audio_export.h"
#include "windows/plugin_windows.h"
#include "shell/batch.h"
#include "shell/menu_commands.h"
#include "windows/history_menu.h"
#include "shell/source_menu.h"
#include "windows/tool_dialogs.h"
#include "export/load.h"
#include "windows/manual_window.h"
#include "windows/keyboard_display_windows.h"
#include "windows/tool_windows.h"
#include "windows/playback.h"
#include "windows/window_links.h"
#include "windows/score_monitor.h"
#include "windows/info_windows.h"
#include "windows/ui_text.h"

namespace zelvo {

namespace {

constexpr wchar_t MAIN_CLASS[] = L"CN_zelvo";
constexpr int STATUS_TOP = 14;
constexpr int STATUS_HEIGHT = 28;

// Text colours of the status line by kind: default, text mark, section mark,
// stop mark; the fifth (media cue) only makes a pen.
constexpr COLORREF STATUS_COLOURS[5] = {0xFF0000, 0x000080, 0x800000, 0x0000FF, 0x008000};

// What loading does to the windows that exist.
class MainLoadUi : public LoadUi {
 public:
  void beforeLoad(bool reload) override {
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    App& a = app();
    a.fullPathCaption = false;
    setMainCaption(CAPTION_LOADING);
    EnableMenuItem(a.menuBar, CMD_RELOAD, MF_BYCOMMAND | MF_ENABLED);
    EnableMenuItem(a.menuBar, CMD_EDIT, MF_BYCOMMAND | MF_ENABLED);
    PostMessageW(a.mainWindow, WM_POSITION_LABEL, 0, 1);
    if (a.positionLabel) ShowWindow(a.positionLabel, SW_HIDE);
    if (GetCapture()) ReleaseCapture();
    scoreMonitorBeforeLoad(reload);
    if (!reload) {
      noteFreshLoad(a.scorePath);
      SetScrollPos(a.seekBar, SB_CTL, 0, TRUE);
      SetWindowTextW(a.statusLine, L"");
      RedrawWindow(a.mainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      // Another score starts from the sound source's defaults; an open
      // audition keeps what the user set up in it.
      if (a.settings.resetBeforeLoad && !auditionOpen()) sendLongMessage(sizeof GS_RESET, GS_RESET);
    }
  }

  void afterLoad(bool reload, bool succeeded) override {
    App& a = app();
    if (succeeded) {
      scoreMonitorCompiled(a.song);
      // What the display preparation does for the main window.
      EnableMenuItem(a.fileMenu, 5, MF_BYPOSITION | MF_ENABLED);
      DrawMenuBar(a.mainWindow);
      setMainCaption(CAPTION_LOADED);
      rebuildSeekMarks();
    }
    POINT p;
    if (GetCursorPos(&p)) SetCursorPos(p.x, p.y);
  }
};

int loadCurrentScore(bool reload = false) {
  App& a = app();
  a.reporter.scorePath = a.scorePath;
  // The notation records and *LAME options are only kept when the programs
  // that use them are there, as in the batch run.
  a.song.lilyPondConfigured = !a.programs.lilyPond.empty();
  a.song.lameConfigured = !a.programs.lame.empty();
  a.song.trustedScore = a.settings.trustedScores;

  a.song.memoryCeiling = songMemoryCeiling(hostPlatform(), a.settings.songMemoryMiB);
  MainLoadUi ui;
  const int result = loadScore(a.song, a.reporter, hostPlatform(), a.scorePath, reload, &ui);
  if (result == LOAD_OK) takeSongColours();
  refreshInfoWindows();
  refreshVenueButtons();
  if (result == LOAD_OK && a.settings.refreshFingerWindow && a.fingerWindow) {
    if (reload) {
      findFinger(u'P', 0);
    } else {
      const std::u16string caption = windowText(a.fingerWindow);
      SetWindowTextW(a.fingerWindow, wide(caption.substr(0, caption.find(u' '))));
    }
  }
  return result;
}

bool songReady() { return app().song.songState == SONG_READY; }

void setIme(bool on) {
  if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
    using EnableIme = BOOL(WINAPI*)(HWND, BOOL);
    if (auto enable = reinterpret_cast<EnableIme>(reinterpret_cast<void*>(GetProcAddress(user, "WINNLSEnableIME"))))
      enable(app().mainWindow, on ? TRUE : FALSE);
  }
}

// Starts a program of the settings (an editor, a viewer) with one file, not
// waiting for it. The file reaches it as one argument whatever its name;
// `options` are the user's own words from the settings, passed as written.
bool startProgramWith(const std::u16string& program, const std::u16string& file, const std::u16string& options) {
  std::u16string commandLine = windowsCommandLine(program, {file});
  if (!options.empty()) commandLine += u" " + options;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_RESTORE;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, const_cast<wchar_t*>(wide(commandLine)), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

std::u16string readmePath() {
  return folderOf(app().programPath, windowsPathRules()) + std::u16string(manualFileName(app().reporter.language));
}

void editScore() {
  App& a = app();
  if (a.scorePath.empty()) return;
  if (a.programs.textEditor.empty()) {
    a.reporter.showSystemMessage(MESSAGE_WARNING, u"データ編集に使うエディタが設定されていません",
                                 u"zelvo.ini の #ED にエディタのパスを書いてください");
    return;
  }
  if (!startProgramWith(a.programs.textEditor, a.scorePath, a.settings.editorOptions))
    a.reporter.showSystemMessage(MESSAGE_WARNING, u"ファイルをオープンできません", a.programs.textEditor);
}

// The open dialog's choice: loaded without playing. Unlike a drop, a load
// that fails keeps the chosen path, so that a reload reads it again.
void openChosenScore() {
  App& a = app();
  if (a.deviceBusy) return;
  stopPlayback();
  const int result = loadCurrentScore();
  if (result <= 0) markCurrentEntry(true, nullptr);
  if (result == LOAD_OK) songLoaded();
  a.reporter.scorePath = a.scorePath;
}

// Menu L: the score again, playback going on from where it was.
void reloadCommand() {
  if (reloadKeepingPlace() == 0) locate(-1);
}

void setRepeatMode(int mode) {
  App& a = app();
  a.repeatMode = a.repeatMode == mode ? 0 : mode;
  sequencer().repeatMode = static_cast<uint8_t>(a.repeatMode);
  HMENU functions = GetSubMenu(a.menuBar, 1);
  CheckMenuItem(functions, 1, MF_BYPOSITION | (a.repeatMode ? MF_CHECKED : MF_UNCHECKED));
  static const int POSITIONS[] = {-1, 0, 2, 3};
  const int position = POSITIONS[a.repeatMode];
  for (int i : {0, 2, 3}) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE;
    if (!GetMenuItemInfoW(a.repeatMenu, i, TRUE, &info)) continue;
    info.fType |= MFT_RADIOCHECK;
    info.fState = i == position ? (info.fState | MFS_CHECKED) : (info.fState & ~MFS_CHECKED);
    SetMenuItemInfoW(a.repeatMenu, i, TRUE, &info);
  }
}

void toggleAlwaysOnTop() {
  App& a = app();
  a.alwaysOnTop = !a.alwaysOnTop;
  SetWindowPos(a.mainWindow, a.alwaysOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  CheckMenuItem(a.menuBar, CMD_ALWAYS_ON_TOP, MF_BYCOMMAND | (a.alwaysOnTop ? MF_CHECKED : MF_UNCHECKED));
}

// Pending clicks and keys made while the window waited are not meant for
// what comes after.
void dropPendingInput() {
  if (GetCapture()) return;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
  while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
}

// Playback notices still queued refer to the song as it played before the
// export stopped it.
void dropPendingNotifications() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_NOTE_DISPLAY, WM_MEMBER_PROGRAM, PM_REMOVE)) {
  }
}

// While a printed score is made the auditions, which would sound over the
// wait, close; the monitor windows and the plug-in's window hide.
void hideWindowsForPrinting() {
  closeToolWindow(u'P');
  closeToolWindow(u'Z');
  hideOpenToolWindows(u"FMSAJK");
  if (HWND plugin = pluginWindow()) ShowWindow(plugin, SW_HIDE);
}

void showWindowsAfterPrinting() {
  showHiddenToolWindows();
  if (HWND plugin = pluginWindow()) ShowWindow(plugin, SW_SHOWNA);
}

class MainScoreExportUi : public ScoreExportUi {
 public:
  bool overwriteRefused(Platform&, Reporter&, std::u16string_view) override { return checkOverwrite(); }
  void setBusy(bool busy) override {
    app().deviceBusy = busy;
    if (busy) dropPendingNotifications();
  }
  // The song goes on from where it was once LilyPond is done.
  bool stopPlayback() override {
    const bool was = playing();
    zelvo::stopPlayback();
    return was;
  }
  void resumePlayback() override { startPlayback(); }
  void beginWait(int sourceKilobytes) override {
    waiting = true;
    hideWindowsForPrinting();
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    const std::u16string caption = uiText(IDS_ENGRAVING_CAPTION) + fromUtf8(std::to_string(sourceKilobytes));
    SetWindowTextW(app().mainWindow, wide(caption));
  }
  void endWait() override {
    waiting = false;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    showWindowsAfterPrinting();
    SetFocus(app().mainWindow);
    setMainCaption(CAPTION_LOADED);
    dropPendingInput();
  }
  bool waiting = false;
};

// An export whose memory runs short unwinds to here: its new file is gone
// with the writer, the window is given back and the user told.
void reportExportMemoryShort() {
  App& a = app();
  a.deviceBusy = false;
  a.reporter.showSystemMessage(MESSAGE_ERROR, MEMORY_SHORT, a.outputPath);
}

void exportPrintedScore() {
  App& a = app();
  ScoreExportJob job;
  job.outputPath = a.outputPath;
  job.lilyPondProgram = a.programs.lilyPond;
  // LilyPond works in the run's private folder; the source alone needs none.
  if (a.scoreFormat != 1) {
    job.tempFolder = runFolderOrReport(a.runFolder, hostPlatform(), a.reporter);
    if (job.tempFolder.empty()) return;
  }
  job.tempFileStem = a.tempFileStem;
  job.paper.paperSize = a.pdfPaperSize;
  job.paper.landscape = a.pdfLandscape;
  MainScoreExportUi ui;
  try {
    exportScore(a.song, hostPlatform(), a.reporter, job, a.scoreFormat == 1, &ui);
  } catch (const std::bad_alloc&) {
    if (ui.waiting) ui.endWait();
    reportExportMemoryShort();
  }
}

void exportMidi() {
  App& a = app();
  if (checkOverwrite()) return;
  MidiFileOptions options;
  options.textMode = a.suppressTextData ? MIDI_TEXT_HEADER_ONLY : MIDI_TEXT_ALL;
  options.unicodeText = a.unicodeText;
  options.tempoMap = a.settings.midiTempoMap;
  try {
    writeMidiFile(a.song, hostPlatform(), a.outputPath, options, &a.reporter);
  } catch (const std::bad_alloc&) {
    reportExportMemoryShort();
  }
}

class MainAudioExportUi : public AudioExportUi {
 public:
  bool overwriteRefused(Platform&, Reporter&, std::u16string_view) override { return checkOverwrite(); }
  void setBusy(bool busy) override { app().deviceBusy = busy; }
  bool beginExport() override {
    // Notes and program changes queued by the playback would light keys
    // over the progress bar.
    dropPendingNotifications();
    const bool wasPlaying = playing();
    stopPlayback();
    closeForeignWindows(pluginWindow());
    hideOpenToolWindows();
    // The window takes no commands while the blocks are rendered.
    EnableWindow(app().mainWindow, FALSE);
    beginExportProgress();
    exporting = true;
    return wasPlaying;
  }
  int renderPluginAudio(bool mp3, const std::u16string& target) override {
    return zelvo::renderPluginAudio(app().song, mp3, target, *this, false);
  }
  void endExport(bool resumePlayback) override {
    exporting = false;
    App& a = app();
    endExportProgress();
    EnableWindow(a.mainWindow, TRUE);
    showHiddenToolWindows();
    SetFocus(a.mainWindow);
    // From where it stopped: stopping keeps the place.
    if (resumePlayback) startPlayback();
  }
  // The white keys fill from the left as the rendering goes; one pending
  // message is handled per block.
  void showProgress(uint32_t counter, uint32_t total) override {
    showExportProgress(counter, total);
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  bool exporting = false;
};

void exportAudioFile(bool mp3) {
  App& a = app();
  AudioExportJob job;
  job.soundSource = a.source.soundSource;
  job.sourceName = a.source.sourceName;
  job.outputPath = a.outputPath;
  job.lameProgram = a.programs.lame;
  // The SoundFont rendering goes through a temporary MIDI file.
  if (isSynthSource(job.soundSource)) {
    job.tempFolder = runFolderOrReport(a.runFolder, hostPlatform(), a.reporter);
    if (job.tempFolder.empty()) return;
  }
  job.tempFileStem = a.tempFileStem;
  MainAudioExportUi ui;
  try {
    exportAudio(a.song, a.synth, job, mp3, &ui);
  } catch (const std::bad_alloc&) {
    if (ui.exporting) ui.endExport(false);
    reportExportMemoryShort();
  }
}

// Which export panel the running dialog shows (40 + kind).
int dialogKind = 0;

void showWaveEstimate(HWND panel) {
  App& a = app();
  const int64_t bytes = estimateWaveBytes(a.song, a.source.soundSource == SOURCE_VSTI);
  std::u16string size = localizeMessage(u"★サイズ限界", a.reporter.language);
  if (bytes >= 0) {
    wchar_t text[64] = {};
    StrFormatKBSizeW(bytes, text, 64);
    size = reinterpret_cast<const char16_t*>(text);
  }
  const std::u16string line = localizeMessage(u"予想される出力ファイル容量： " + size, a.reporter.language);
  SetDlgItemTextW(panel, IDC_WAVE_SIZE, wide(line));
}

// The PDF dialog's two filters write different files: the proposed name and
// the default extension follow the filter.
void followScoreFilter(HWND panel, int filterIndex) {
  HWND dialog = GetParent(panel);
  const wchar_t* extension = filterIndex == 2 ? L"ly" : L"pdf";
  SendMessageW(dialog, CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>(extension));
  wchar_t name[MAX_PATH] = {};
  if (SendMessageW(dialog, CDM_GETSPEC, MAX_PATH, reinterpret_cast<LPARAM>(name)) <= 0) return;
  std::u16string typed(reinterpret_cast<const char16_t*>(name));
  const size_t dot = typed.rfind(u'.');
  if (dot == std::u16string::npos) return;
  const std::u16string old = typed.substr(dot);
  if (old != u".pdf" && old != u".ly" && old != u".PDF" && old != u".LY") return;
  typed = typed.substr(0, dot) + u"." + reinterpret_cast<const char16_t*>(extension);
  SendMessageW(dialog, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(wide(typed)));
  SendMessageW(dialog, CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(wide(typed)));
}

UINT_PTR CALLBACK exportDialogHook(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  App& a = app();
  switch (message) {
    case WM_INITDIALOG: {
      dialogKind = static_cast<int>(reinterpret_cast<const OPENFILENAMEW*>(lParam)->lCustData);
      for (HWND child = GetWindow(panel, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(a.gdi.meiryo12), FALSE);
      switch (dialogKind) {
        case DIALOG_MIDI:
          CheckDlgButton(panel, IDC_SUPPRESS_TEXT, a.suppressTextData ? BST_CHECKED : BST_UNCHECKED);
          CheckDlgButton(panel, IDC_UNICODE_TEXT, a.unicodeText ? BST_CHECKED : BST_UNCHECKED);
          CheckDlgButton(panel, IDC_TEMPO_MAP, a.settings.midiTempoMap ? BST_CHECKED : BST_UNCHECKED);
          break;
        case DIALOG_WAVE: showWaveEstimate(panel); break;
        case DIALOG_MP3:
          SetDlgItemTextW(panel, IDC_LAME_OPTIONS,
                          a.song.lameOptions ? reinterpret_cast<const wchar_t*>(a.song.lameOptions) : L"");
          break;
        case DIALOG_PDF:
          CheckDlgButton(panel, IDC_LANDSCAPE, a.pdfLandscape ? BST_CHECKED : BST_UNCHECKED);
          CheckRadioButton(panel, IDC_PAPER_A0, IDC_PAPER_A4, IDC_PAPER_A0 + std::clamp(a.pdfPaperSize, 0, 4));
          break;
        default: break;
      }
      return 0;
    }
    case WM_COMMAND: {
      if (HIWORD(wParam) != BN_CLICKED) return 0;
      const int id = LOWORD(wParam);
      const bool checked = IsDlgButtonChecked(panel, id) == BST_CHECKED;
      if (id == IDC_SUPPRESS_TEXT) a.suppressTextData = checked;
      if (id == IDC_UNICODE_TEXT) a.unicodeText = checked;
      if (id == IDC_TEMPO_MAP) a.settings.midiTempoMap = checked;
      if (id == IDC_LANDSCAPE) a.pdfLandscape = checked;
      if (id >= IDC_PAPER_A0 && id <= IDC_PAPER_A4) a.pdfPaperSize = id - IDC_PAPER_A0;
      return 0;
    }
    case WM_SIZE:
      if (HWND edit = GetDlgItem(panel, IDC_LAME_OPTIONS)) {
        RECT r;
        GetWindowRect(edit, &r);
        MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&r), 2);
        MoveWindow(edit, r.left, r.top, std::max(0, static_cast<int>(LOWORD(lParam)) - 231), 21, TRUE);
      }
      return 0;
    case WM_NOTIFY: {
      const auto* notice = reinterpret_cast<const OFNOTIFYW*>(lParam);
      if (dialogKind == DIALOG_PDF && notice->hdr.code == CDN_TYPECHANGE)
        followScoreFilter(panel, static_cast<int>(notice->lpOFN->nFilterIndex));
      return 0;
    }
    default: return 0;
  }
}

LRESULT onGetMinMaxInfo(HWND window, MINMAXINFO* info) {
  SIZE size = windowSizeForClient(window, MAIN_CLIENT_WIDTH, MAIN_CLIENT_HEIGHT);
  info->ptMinTrackSize = {size.cx, size.cy};
  info->ptMaxTrackSize = {size.cx, size.cy};
  return 0;
}

LRESULT onCopyData(HWND window, const COPYDATASTRUCT* data) {
  if (!data || !data->lpData || data->cbData < sizeof(wchar_t)) return FALSE;
  // Another process wrote this: take no more than it holds, up to its NUL.
  const auto* text = static_cast<const char16_t*>(data->lpData);
  size_t units = std::min<size_t>(data->cbData / sizeof(char16_t), MAX_PATH);
  size_t length = 0;
  while (length < units && text[length]) ++length;
  std::u16string path(text, length);
  if (path.empty()) return TRUE;
  if (data->dwData & 2) {
    app().commandLine.quitAfterPlay = true;
    sequencer().quitAfterPlay = true;
  }
  loadFromShell(path, true, (data->dwData & 1) && !audition().window);
  return TRUE;
}

LRESULT onDropFiles(HWND window, HDROP drop) {
  UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  std::u16string path(length, u'\0');
  if (length) DragQueryFileW(drop, 0, reinterpret_cast<wchar_t*>(path.data()), length + 1);
  DragFinish(drop);
  if (!path.empty()) loadFromShell(path, true, true);
  return 0;
}

LRESULT onCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) != 0 || lParam != 0) return DefWindowProcW(window, WM_COMMAND, wParam, lParam);
  App& a = app();
  const int id = LOWORD(wParam);
  if (id >= FIRST_MENU_COMMAND && id < FIRST_MENU_COMMAND + MENU_COMMAND_COUNT) {
    dispatchCommand(commandLetter(id));
  } else if (id == CMD_STATUS) {
    PlaySoundW(reinterpret_cast<const wchar_t*>(MAKEINTRESOURCEW(IDW_CLICK)), a.instance,
               SND_RESOURCE | SND_ASYNC | SND_NODEFAULT | SND_NOSTOP);
  } else if (id > CMD_STATUS && id < MIDI_OUT_ID_BASE) {
    toggleMidiInput(id);
  } else if (id >= MIDI_OUT_ID_BASE && id < HISTORY_ID_BASE) {
    chooseSoundSource(id);
  } else if (id >= static_cast<int>(FIRST_ENTRY_ID)) {
    openHistoryEntry(a.settings.playOnSelect, id);
  }
  return 0;
}

// A right click on the menu bar: on "音源(&V)" it closes the sound source; on
// "繰返し演奏(&R)" it switches repetition off.
LRESULT onMenuRightButtonUp(HWND window, WPARAM position, HMENU menu) {
  App& a = app();
  if (menu == a.menuBar && position == 3) {
    EndMenu();
    selectNoSource();
  } else if (menu == GetSubMenu(a.menuBar, 1) && position == 1 && a.repeatMode) {
    EndMenu();
    setRepeatMode(a.repeatMode);
  } else {
    albumAction(menu, static_cast<UINT>(position));
  }
  return 0;
}

// Ctrl + a command letter runs the command.
bool onKeyUp(HWND window, WPARAM key) {
  if (!(GetKeyState(VK_CONTROL) & 0x8000)) return false;
  if (key == VK_APPS) {
    selectNoSource();
    return true;
  }
  if (key < 'A' || key > 'Z') return false;
  return dispatchCommand(static_cast<char16_t>(key));
}

LRESULT onCtlColorStatic(HWND window, HDC dc, HWND control) {
  App& a = app();
  SetBkMode(dc, TRANSPARENT);
  if (control == a.statusLine) {
    SetTextColor(dc, STATUS_COLOURS[a.statusKind & 3]);
    return reinterpret_cast<LRESULT>(a.gdi.menuBarBrush);
  }
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
}

LRESULT onPaint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  paintKeyboardAndStrip(dc, ps.rcPaint);
  EndPaint(window, &ps);
  return 0;
}

LRESULT onClose(HWND window) {
  // A window of the plug-in's own over its editor keeps the program open;
  // that window is flashed instead.
  if (app().source.soundSource == SOURCE_VSTI && pluginWindow() && pluginWindowOpen()) return 0;
  closeSoundSource();
  buildMidiInputMenu(false);
  DestroyWindow(window);
  return 0;
}

LRESULT onDestroy(HWND window) {
  App& a = app();
  storePlacement(PLACE_MAIN, window);
  a.settings.alwaysOnTop = a.alwaysOnTop;
  a.settings.noteNameSet = auditionState().noteNameSet;
  a.settings.sourceKind = settingsKindOf(a.source.soundSource);
  a.settings.sourceName = a.source.sourceName;
  writeHistoryFile();
  writeSettings(hostPlatform(), a.settingsFile, a.settings);
  PostQuitMessage(0);
  return 0;
}

LRESULT onStatusMark(HWND window, WPARAM wParam) {
  showStatusMark(wParam);
  return 0;
}

// Client coordinates of a mouse message; negative beyond the left or top.
int pointX(LPARAM lParam) { return static_cast<short>(LOWORD(lParam)); }
int pointY(LPARAM lParam) { return static_cast<short>(HIWORD(lParam)); }

// A double click on the caption shows the full path or the file name; it
// never maximizes the fixed-size window.
LRESULT onCaptionDoubleClick(HWND window) {
  App& a = app();
  if (a.scorePath.empty()) return 0;
  a.fullPathCaption = !a.fullPathCaption;
  setMainCaption(a.song.songState == SONG_FAILED ? CAPTION_FAILED : CAPTION_LOADED);
  return 0;
}

// The maximize box: a left click opens the monitor windows, a right click
// closes them.
void onMaximizeBox(HWND window, bool open) {
  if (GetFocus() != window) return;
  for (char16_t letter : {u'S', u'F', u'M'}) {
    if (open)
      openToolWindow(letter);
    else
      closeToolWindow(letter);
  }
  if (open) SetFocus(window);
}

// Alt pressed or released: the label above the seek bar goes; the menu
// keys then work as usual.
void onSystemKey() {
  if (app().positionLabel) ShowWindow(app().positionLabel, SW_HIDE);
}

LRESULT onSize(HWND window, WPARAM kind) {
  App& a = app();
  if (kind == SIZE_RESTORED && a.startShowCommand == SW_SHOWMINNOACTIVE) {
    // The windows a minimised start kept hidden: the plug-in's editor and
    // the monitor windows.
    showToolWindowsOnRestore();
    if (HWND editor = pluginWindow()) ShowWindow(editor, SW_SHOWNOACTIVATE);
    a.startShowCommand = SW_RESTORE;
  }
  return 0;
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETMINMAXINFO: return onGetMinMaxInfo(window, reinterpret_cast<MINMAXINFO*>(lParam));
    case WM_WINDOWPOSCHANGING:
      snapToWorkArea(*reinterpret_cast<WINDOWPOS*>(lParam));
      break;  // the default handling applies the fixed track size to every resize
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
      if (wParam == HTMAXBUTTON) return 0;  // the window never maximizes
      break;
    case WM_NCLBUTTONUP:
    case WM_NCRBUTTONUP:
      if (wParam != HTMAXBUTTON) break;
      onMaximizeBox(window, message == WM_NCLBUTTONUP);
      return 0;
    case WM_NCLBUTTONDBLCLK:
      if (wParam == HTCAPTION) return onCaptionDoubleClick(window);
      if (wParam == HTMAXBUTTON) return 0;
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_MAXIMIZE) return 0;
      break;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      onSystemKey();
      break;
    case WM_SIZE: return onSize(window, wParam);
    case WM_NOTE_DISPLAY:
      noteDisplay(reinterpret_cast<const SongEvent*>(lParam), wParam != 0);
      return 0;
    case WM_LBUTTONDOWN:
      if (showSectionLength(pointX(lParam), pointY(lParam))) return 0;
      break;
    case WM_LBUTTONUP:
      endSectionLength();
      break;  // the transport ends a seek on it too
    case WM_RBUTTONDOWN:
      if (toggleSectionStrip(pointX(lParam), pointY(lParam))) return 0;
      break;
    case WM_COPYDATA: return onCopyData(window, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_DROPFILES: return onDropFiles(window, reinterpret_cast<HDROP>(wParam));
    case WM_COMMAND: return onCommand(window, wParam, lParam);
    case WM_MENURBUTTONUP: return onMenuRightButtonUp(window, wParam, reinterpret_cast<HMENU>(lParam));
    case WM_KEYUP:
      if (onKeyUp(window, wParam)) return 0;
      break;
    case WM_CTLCOLORSTATIC: return onCtlColorStatic(window, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_PAINT: return onPaint(window);
    case WM_STATUS_MARK: return onStatusMark(window, wParam);
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
      measureFrameMargins();
      rebuildSeekMarks();
      InvalidateRect(window, nullptr, TRUE);
      break;
    case WM_CLOSE: return onClose(window);
    case WM_QUERYENDSESSION:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY: return onDestroy(window);
    default: break;
  }
  LRESULT transportResult = 0;
  if (transportMessage(window, message, wParam, lParam, transportResult)) return transportResult;
  return DefWindowProcW(window, message, wParam, lParam);
}

bool registerClass(const wchar_t* name, WNDPROC procedure, HBRUSH background, UINT style = 0, HICON icon = nullptr,
                   HCURSOR cursor = nullptr, const wchar_t* menu = nullptr) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = procedure;
  wc.hInstance = app().instance;
  wc.hIcon = icon;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.lpszMenuName = menu;
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}

HMENU subMenuWithText(HMENU menu, const wchar_t* text) {
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    wchar_t buffer[64];
    if (GetMenuStringW(menu, i, buffer, 64, MF_BYPOSITION) && wcscmp(buffer, text) == 0) return GetSubMenu(menu, i);
  }
  return nullptr;
}

}  // namespace

bool registerWindowClasses() {
  App& a = app();
  HICON icon = LoadIconW(a.instance, MAKEINTRESOURCEW(IDI_ZELVO));
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  bool ok = registerClass(MAIN_CLASS, mainWindowProc, nullptr, 0, icon, arrow, MAKEINTRESOURCEW(IDR_MAIN_MENU));
  // The tool windows' own procedures come with those windows; the classes
  // are registered now so that the class table is complete from the start.
  const BYTE grey = 8 * 16 - 8;
  ok &= registerClass(L"CN_base", pluginWindowProc, nullptr, 0, icon, arrow);
  ok &= registerClass(L"CN_docs", DefWindowProcW, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)), 0, icon, arrow);
  ok &= registerClass(L"CN_view", DefWindowProcW, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), CS_DBLCLKS, nullptr,
                      arrow);
  ok &= registerClass(L"CN_chom", colourMapWindowProc, CreateSolidBrush(RGB(grey, grey, grey)), 0,
                      LoadIconW(nullptr, IDI_INFORMATION), arrow);
  ok &= registerClass(L"CN_scor", scoreMonitorProc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), 0, icon, nullptr);
  ok &= registerClass(L"CN_disp", monitorPaneProc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), 0, nullptr,
                      nullptr);
  // The seek bar: the system scroll bar with the hand cursor.
  WNDCLASSEXW seek{};
  seek.cbSize = sizeof seek;
  if (GetClassInfoExW(nullptr, L"SCROLLBAR", &seek)) {
    seek.hInstance = a.instance;
    seek.hCursor = LoadCursorW(nullptr, IDC_HAND);
    seek.lpszClassName = L"CN_seek";
    ok &= RegisterClassExW(&seek) != 0;
  } else {
    ok = false;
  }
  return ok;
}

bool createMainWindow() {
  App& a = app();
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  RECT r{0, 0, MAIN_CLIENT_WIDTH, MAIN_CLIENT_HEIGHT};
  AdjustWindowRectEx(&r, style, TRUE, 0);
  a.mainWindow = CreateWindowExW(0, MAIN_CLASS, reinterpret_cast<const wchar_t*>(uiText(IDS_STARTING_CAPTION).c_str()), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                 r.right - r.left, r.bottom - r.top, nullptr, nullptr, a.instance, nullptr);
  if (!a.mainWindow) return false;
  a.mainDc = GetDC(a.mainWindow);
  HMENU system = GetSystemMenu(a.mainWindow, FALSE);
  DeleteMenu(system, SC_SIZE, MF_BYCOMMAND);
  DeleteMenu(system, SC_MAXIMIZE, MF_BYCOMMAND);
  DeleteMenu(system, SC_RESTORE, MF_BYCOMMAND);
  DragAcceptFiles(a.mainWindow, TRUE);
  // The IME stays off in the main window: its keys are commands.
  if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
    using EnableIme = BOOL(WINAPI*)(HWND, BOOL);
    if (auto enable = reinterpret_cast<EnableIme>(reinterpret_cast<void*>(GetProcAddress(user, "WINNLSEnableIME"))))
      enable(a.mainWindow, FALSE);
  }

  a.seekBar = CreateWindowExW(0, L"CN_seek", nullptr, WS_CHILD | WS_VISIBLE | SBS_HORZ, 0, 0, MAIN_CLIENT_WIDTH, 9,
                              a.mainWindow, nullptr, a.instance, nullptr);
  SetScrollRange(a.seekBar, SB_CTL, 0, 1, FALSE);
  a.statusLine = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_CENTERIMAGE, 0, STATUS_TOP,
                                 MAIN_CLIENT_WIDTH, STATUS_HEIGHT, a.mainWindow, nullptr, a.instance, nullptr);
  SendMessageW(a.statusLine, WM_SETFONT, reinterpret_cast<WPARAM>(a.gdi.displayFont), FALSE);
  a.positionLabel = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_BORDER | SS_CENTER, 0, 0, 49, 20, a.mainWindow,
                                    nullptr, a.instance, nullptr);
  SendMessageW(a.positionLabel, WM_SETFONT, reinterpret_cast<WPARAM>(a.gdi.timesBold), FALSE);

  createMediaWindow();

  a.menuBar = GetMenu(a.mainWindow);
  a.fileMenu = GetSubMenu(a.menuBar, 0);
  a.importMenu = GetSubMenu(a.fileMenu, 4);
  a.repeatMenu = GetSubMenu(GetSubMenu(a.menuBar, 1), 1);
  a.historyMenu = GetSubMenu(a.menuBar, 2);
  a.sourceMenu = GetSubMenu(a.menuBar, 3);
  a.soundFontMenu = subMenuWithText(a.sourceMenu, L"Soundfont");
  a.vstiMenu = subMenuWithText(a.sourceMenu, L"VSTi");
  return true;
}

void setMainCaption(CaptionState captionState) {
  App& a = app();
  std::u16string caption =
      mainCaption(captionState, a.scorePath, a.fullPathCaption, a.song.songEnd, a.song.songState == SONG_READY);
  SetWindowTextW(a.mainWindow, wide(caption));
}

int loadFromShell(const std::u16string& path, bool restoreOnFailure, bool play) {
  App& a = app();
  if (a.deviceBusy) return LOAD_NOTHING;
  stopPlayback();
  std::u16string previous = a.scorePath;
  a.scorePath = path;
  int result = loadCurrentScore();
  if (result > 0) {
    if (restoreOnFailure) a.scorePath = previous;
    a.reporter.scorePath = a.scorePath;
    return result;
  }
  markCurrentEntry(true, nullptr);
  if (result == LOAD_OK) {
    songLoaded();
    if (play) startPlayback();
  }
  return result;
}

bool dispatchCommand(char16_t letter) {
  App& a = app();
  switch (letter) {
    case u'O':
      if (fileDialog(DIALOG_OPEN)) openChosenScore();
      return true;
    case u'L': reloadCommand(); return true;
    case u'D': editScore(); return true;
    case u'E':
      if (fileDialog(DIALOG_MIDI)) exportMidi();
      return true;
    case u'W':
      if (fileDialog(DIALOG_WAVE)) exportAudioFile(false);
      return true;
    case u'B':
      if (fileDialog(DIALOG_MP3)) exportAudioFile(true);
      return true;
    case u'C':
      if (fileDialog(DIALOG_PDF)) exportPrintedScore();
      return true;
    case u'H':
      // Without a viewer the manual window shows it.
      if (a.programs.manualViewer.empty()) return toggleToolWindow(u'H');
      if (!startProgramWith(a.programs.manualViewer, readmePath(), u""))
        a.reporter.showSystemMessage(MESSAGE_WARNING, u"ファイルをオープンできません", a.programs.manualViewer);
      return true;
    case u'X':
      if (GetFocus() == a.mainWindow) PostMessageW(a.mainWindow, WM_CLOSE, 0, 0);
      return false;
    case u'T': toggleAlwaysOnTop(); return true;
    case u'R': setRepeatMode(1); return true;
    case u'U': setRepeatMode(2); return true;
    case u'V': setRepeatMode(3); return true;
    case u'M':
    case u'F':
    case u'S':
    case u'P':
    case u'Z':
    case u'A':
    case u'J':
    case u'K': return toggleToolWindow(letter);
    default: return false;
  }
}

bool fileDialog(int kind) {
  App& a = app();
  const PathRules rules = windowsPathRules();
  if (kind < 0) {
    // Batch: beside the score, in the current folder the load made its own.
    a.outputPath = proposedFileName(a.scorePath, -kind, a.scoreFormat);
    return false;
  }
  if (kind > DIALOG_OPEN) {
    // Ctrl accelerators reach grayed items too.
    if (GetMenuState(a.fileMenu, 5, MF_BYPOSITION) & MF_GRAYED) return false;
    if (GetMenuState(a.menuBar, CMD_EDIT + kind, MF_BYCOMMAND) & MF_GRAYED) return false;
    if (!songReady()) return false;
  }
  const DialogForm form = dialogForm(kind, a.scoreFormat);
  std::u16string file = proposedFileName(a.scorePath, kind, a.scoreFormat);
  file.resize(MAX_PATH, u'\0');
  std::u16string folder;
  if (kind == DIALOG_OPEN) {
    folder = folderOf(a.scorePath, rules);
    if (folder.empty()) {
      wchar_t current[MAX_PATH] = {};
      if (GetCurrentDirectoryW(MAX_PATH, current)) folder = reinterpret_cast<const char16_t*>(current);
    }
  } else
    folder = folderOf(a.outputPath.empty() ? a.scorePath : a.outputPath, rules);

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = a.mainWindow;
  ofn.hInstance = a.instance;
  // The filter's names in the program's language, their patterns as they are.
  std::u16string filter;
  for (std::u16string_view rest = form.filter; !rest.empty() && rest[0] != 0;) {
    const size_t end = rest.find(u'\0');
    filter += localizeMessage(rest.substr(0, end), a.reporter.language);
    filter += u'\0';
    rest.remove_prefix(end == std::u16string_view::npos ? rest.size() : end + 1);
  }
  filter += u'\0';
  const std::u16string title = localizeMessage(form.title, a.reporter.language);
  ofn.lpstrFilter = reinterpret_cast<const wchar_t*>(filter.data());
  ofn.nFilterIndex = kind == DIALOG_PDF ? a.scoreFormat + 1 : 1;
  ofn.lpstrFile = reinterpret_cast<wchar_t*>(file.data());
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = folder.empty() ? nullptr : wide(folder);
  ofn.lpstrTitle = reinterpret_cast<const wchar_t*>(title.c_str());
  // A save dialog must accept names that do not exist yet, so it goes
  // without OFN_FILEMUSTEXIST.
  ofn.Flags = kind == DIALOG_OPEN ? 0x0088186E : (0x0088186E & ~OFN_FILEMUSTEXIST);
  ofn.lpstrDefExt = reinterpret_cast<const wchar_t*>(form.extension + 1);
  ofn.lCustData = kind;
  ofn.lpfnHook = exportDialogHook;
  ofn.lpTemplateName = MAKEINTRESOURCEW(form.templateId);
  ofn.FlagsEx = OFN_EX_NOPLACESBAR;

  setIme(true);
  const BOOL chosen = kind == DIALOG_OPEN ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
  setIme(false);
  if (kind == DIALOG_PDF) a.scoreFormat = ofn.nFilterIndex == 2 ? 1 : 0;
  if (!chosen) return false;
  file.resize(file.find(u'\0'));
  (kind == DIALOG_OPEN ? a.scorePath : a.outputPath) = file;
  return true;
}

bool checkOverwrite() {
  App& a = app();
  const wchar_t* target = wide(a.outputPath);
  const DWORD attributes = GetFileAttributesW(target);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  bool allowed = false;
  if (!(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
    // Deleting a copy is how to learn that no other program holds the file;
    // the copy then goes back in its place until the export replaces it.
    // The copy goes to the run's private folder, out of other users' reach.
    wchar_t temp[MAX_PATH] = {};
    const std::u16string& folder = a.runFolder.path();
    if (!GetTempFileNameW(wide(folder.empty() ? a.shortTempPath : folder), L"___", 0, temp)) {
      allowed = true;
    } else if (!CopyFileW(target, temp, FALSE)) {
      allowed = true;
    } else if (DeleteFileW(target)) {
      allowed = true;
      if (!CopyFileW(temp, target, TRUE)) MoveFileExW(temp, target, MOVEFILE_COPY_ALLOWED);
    }
    DeleteFileW(temp);
  }
  if (allowed) return false;
  a.reporter.showSystemMessage(MESSAGE_WARNING, u"指定ファイルは上書き禁止状態です", a.outputPath);
  return true;
}

int loadStartScore() {
  App& a = app();
  int result = loadCurrentScore();
  if (result > 0) a.scorePath.clear();
  else markCurrentEntry(true, nullptr);
  if (result == LOAD_OK) songLoaded();
  return result;
}

int reloadScore() {
  App& a = app();
  if (a.scorePath.empty() || a.deviceBusy) return LOAD_NOTHING;
  return loadCurrentScore(true);
}

void WindowsReportUi::setArrowCursor() { SetCursor(LoadCursorW(nullptr, IDC_ARROW)); }

void WindowsReportUi::copyToClipboard(std::u16string_view text) {
  if (!OpenClipboard(app().mainWindow)) return;  // busy elsewhere: skip the copy, still show the box
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  if (memory) {
    auto* out = static_cast<char16_t*>(GlobalLock(memory));
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    GlobalUnlock(memory);
    if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
  }
  CloseClipboard();
}

void WindowsReportUi::resetToNoSong(Song& song) {
  App& a = app();
  if (!a.mainWindow) return;
  scoreMonitorFailed();
  setMainCaption(CAPTION_FAILED);
  SetScrollPos(a.seekBar, SB_CTL, 0, TRUE);
  SetWindowTextW(a.statusLine, L"");
  rebuildSeekMarks();
  RedrawWindow(a.mainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  resetMemberColours();
  refreshInfoWindows();
  if (a.fingerWindow) {
    // The finger found for the playing position went with the song.
    const std::u16string caption = windowText(a.fingerWindow);
    SetWindowTextW(a.fingerWindow, wide(caption.substr(0, caption.find(u' '))));
  }
  refreshVenueButtons();
  EnableMenuItem(a.fileMenu, 5, MF_BYPOSITION | MF_GRAYED);
  DrawMenuBar(a.mainWindow);
}

void WindowsReportUi::showBox(std::u16string_view caption, std::u16string_view text, MessageKind icon) {
  static const UINT ICONS[] = {MB_ICONINFORMATION, MB_ICONWARNING, MB_ICONERROR};
  std::u16string boxCaption(caption), boxText(text);
  enableToolWindows(false);
  MessageBoxW(app().mainWindow, wide(boxText), wide(boxCaption), MB_OK | MB_SYSTEMMODAL | ICONS[icon <= 2 ? icon : 2]);
  enableToolWindows(true);
}

void enableToolWindows(bool enable) {
  App& a = app();
  if (a.alwaysOnTop && a.mainWindow)
    SetWindowPos(a.mainWindow, enable ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  enableOpenToolWindows(enable);
  // The plug-in's editor takes no input while a box waits for an answer.
  if (HWND editor = pluginWindow()) EnableWindow(editor, enable ? TRUE : FALSE);
}

void setStatusMark(StatusMark mark) {
  App& a = app();
  std::u16string caption = a.versionCaption;
  UINT state = MF_ENABLED;
  if (mark == STATUS_IDLE) {
    caption = caption.size() > 2 ? caption.substr(2) : std::u16string();
  } else if (!caption.empty()) {
    caption[0] = mark == STATUS_PLAYING ? u'♪' : u'●';
    if (mark == STATUS_PLAYING) state = MF_GRAYED;
  }
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  // The resource's empty item may have been read as a separator: make it
  // a right-justified text item.
  info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_STATE;
  info.fType = MFT_STRING | MFT_RIGHTJUSTIFY;
  info.dwTypeData = const_cast<wchar_t*>(wide(caption));
  info.fState = state;
  SetMenuItemInfoW(a.menuBar, CMD_STATUS, FALSE, &info);
  DrawMenuBar(a.mainWindow);
}

}  // namespace zelvo
