// The Windows program's entry: the command line, the hand-over to a running
// instance, start-up in its fixed order, the unattended run and the message
// loop; also the shared GDI objects and the window-placement helpers.
#include "windows/app.h"
#include "windows/score_monitor.h"

#include <dbt.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <new>

#include "../../resources/resource_ids.h"
#include "base/text.h"
#include "shell/batch.h"
#include "windows/tool_dialogs.h"
#include "windows/plugin_windows.h"
#include "windows/history_menu.h"
#include "windows/tool_windows.h"
#include "windows/playback.h"
#include "windows/window_links.h"
#include "windows/info_windows.h"
#include "windows/ui_text.h"

namespace zelvo {

namespace {

// Start-up runs in a fixed order. wWinMain records the instance and show command, then
// parseCommand may hand the score to a running instance by WM_COPYDATA and end the process.
// Otherwise initialise reads the settings and runs either the windowless batch run, whose result
// becomes the exit code, or the window set-up before messageLoop takes over. The process-wide App
// from app() carries all shared state between these steps. The placement helpers keep
// windowPlacements in step with settings.placements: restorePlacement reads it, storePlacement
// writes it back. The pens are indexed by status in createSharedObjects.
constexpr COLORREF STATUS_PEN_COLOURS[5] = {0xFF0000, 0x000080, 0x800000, 0x0000FF, 0x008000};

const char16_t DEFAULT_FONT_RECORD[] = u"1Meiryo UI";
const char16_t CREDIT[] = u"  Zelvo score composer ";

// A null pointer gives an empty string; the cast relies on wchar_t being 16 bits wide on Windows.
std::u16string fromWide(const wchar_t* text) { return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : u""; }

// Any failure (no version resource, unreadable block, missing or empty ProductVersion value)
// yields u"?". The first call only sizes the buffer that the second call fills.
std::u16string productVersion(const std::u16string& programPath) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(wide(programPath), &ignored);
  if (!size) return u"?";
  std::string block(size, '\0');
  if (!GetFileVersionInfoW(wide(programPath), 0, size, block.data())) return u"?";
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\StringFileInfo\\041104b0\\ProductVersion", &value, &length) || !length)
    return u"?";
  return fromWide(static_cast<const wchar_t*>(value));
}

void setUpNames(App& a) {
  wchar_t stem[32];
  // The stem is unique per process, e.g. process id 4660 gives zelvo_00001234.
  swprintf(stem, 32, L"zelvo_%08x", static_cast<unsigned>(GetCurrentProcessId()));
  a.tempFileStem = fromWide(stem);
  wchar_t temp[MAX_PATH + 1] = {};
  wchar_t shortTemp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  // Falls back to the long temp path when GetShortPathNameW fails and returns 0.
  a.shortTempPath = GetShortPathNameW(temp, shortTemp, MAX_PATH + 1) ? fromWide(shortTemp) : fromWide(temp);
  a.programPath = hostPlatform().programPath();
  // With no version resource the caption reads "  Zelvo score composer ( Version ? )".
  a.versionCaption = std::u16string(CREDIT) + u"( Version " + productVersion(a.programPath) + u" )";
}

void placementsFromSettings(App& a) {
  for (int kind = 0; kind < PLACE_COUNT; ++kind) {
    WINDOWPLACEMENT& p = a.windowPlacements[kind];
    // Zeroing the struct leaves length 0, which restorePlacement reads as "not yet applied in this
    // run". Only the normal rectangle comes from the settings.
    p = WINDOWPLACEMENT{};
    const SavedPlacement& saved = a.settings.placements[kind];
    p.rcNormalPosition = RECT{saved.left, saved.top, saved.right, saved.bottom};
  }
}

// Closes the running instance's visible popups of other modules (tool
// windows of plug-ins) so the score it is handed gets the stage.
BOOL CALLBACK closeOwnedPopup(HWND window, LPARAM running) {
  // Only visible windows parented to the running main window and created by another module are
  // closed; its own windows are left alone.
  if (IsWindowVisible(window) && GetParent(window) == reinterpret_cast<HWND>(running) &&
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE)) != app().instance) {
    // Hidden first, then asked to close through the system menu command.
    ShowWindow(window, SW_HIDE);
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  // TRUE keeps EnumWindows going through every top-level window.
  return TRUE;
}

// True when a running instance took the request.
bool forwardToRunning(App& a) {
  // Without a window of this class no instance is running, so the caller goes on to start
  // normally.
  HWND running = FindWindowW(L"CN_zelvo", nullptr);
  if (!running) return false;
  // Popups are closed only when a score is being handed over.
  if (!a.scorePath.empty()) EnumWindows(closeOwnedPopup, reinterpret_cast<LPARAM>(running));
  char16_t path[MAX_PATH] = {};
  // At most MAX_PATH - 1 characters are copied, so the zero-filled buffer always keeps its
  // terminator.
  std::copy_n(a.scorePath.begin(), std::min<size_t>(a.scorePath.size(), MAX_PATH - 1), path);
  COPYDATASTRUCT data{};
  // Bit value 2 asks to quit after playing and 1 to play on load, e.g. both options give 3.
  data.dwData = (a.commandLine.quitAfterPlay ? 2 : 0) + (a.commandLine.playOnLoad ? 1 : 0);
  data.cbData = sizeof path;  // 520 bytes
  data.lpData = path;
  // SendMessageW waits until the running instance has handled the copy, so the stack buffer is
  // still valid while it is read.
  SendMessageW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  return true;
}

// Returns true when the request was handed to a running instance.
bool parseCommand(App& a, const wchar_t* commandLine) {
  a.commandLine = parseCommandLine(fromWide(commandLine));
  // A relative file name on the command line is turned into a full path here.
  if (!a.commandLine.fileName.empty()) a.scorePath = hostPlatform().fullPath(a.commandLine.fileName);
  // Keeps the path within the MAX_PATH buffer that forwardToRunning sends.
  if (a.scorePath.size() >= MAX_PATH) a.scorePath.resize(MAX_PATH - 1);
  // Forwarding is tried only when the command line asks for it, and this process ends only when a
  // running window was found.
  return a.commandLine.forwardToRunning && forwardToRunning(a);
}

bool wants(const CommandLine& cl, Conversion c) {
  return std::find(cl.conversions.begin(), cl.conversions.end(), c) != cl.conversions.end();
}

void readSettingsFile(App& a) {
  PathRules rules = windowsPathRules();
  a.settingsFile = settingsPath(hostPlatform(), a.programPath, rules, u"", u"");
  readSettings(hostPlatform(), a.settingsFile, a.settings);
  ProgramNeeds needs;
  // Tells the external-program check which programs this run actually needs: MP3 output, and PDF
  // or LilyPond output.
  needs.batchMode = a.commandLine.batchMode;
  needs.mp3 = wants(a.commandLine, Conversion::MP3);
  needs.score = wants(a.commandLine, Conversion::PDF) || wants(a.commandLine, Conversion::LILYPOND);
  a.programs = checkExternalPrograms(a.settings, hostPlatform(), a.programPath, needs, rules);
  a.alwaysOnTop = a.settings.alwaysOnTop;
  // The audition windows' note names as they were last chosen.
  auditionState().noteNameSet = static_cast<uint8_t>(std::clamp(a.settings.noteNameSet, 0, 2));
  placementsFromSettings(a);
}

HFONT makeFont(int height, int weight, const wchar_t* face, BYTE charset = DEFAULT_CHARSET, BYTE pitch = 0) {
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, pitch, face);
}

void createSharedObjects(App& a) {
  SharedGdi& g = a.gdi;
  // Each pen takes the colour at the same index in STATUS_PEN_COLOURS.
  for (int i = 0; i < 5; ++i) g.statusPens[i] = CreatePen(PS_SOLID, 1, STATUS_PEN_COLOURS[i]);
  g.dottedPen = CreatePen(PS_DOT, 1, 0xB4B4B4);
  resetMemberColours();
  int colour = statusLineColourRef(a.settings.statusLineColour);
  // ownMenuBarBrush records that the brush was created here rather than taken from the system
  // colour brushes. A negative colour reference means the setting gave no usable colour.
  g.ownMenuBarBrush = colour >= 0;
  g.menuBarBrush = colour >= 0 ? CreateSolidBrush(static_cast<COLORREF>(colour)) : GetSysColorBrush(COLOR_MENUBAR);
  const COLORREF greys[5] = {0xA0A0A0, 0xC8D0D4, 0xE0E0FF, 0xE0FFE0, 0xFFE0E0};
  for (int i = 0; i < 5; ++i) g.greyBrushes[i] = CreateSolidBrush(greys[i]);
  // The record's first character holds flags: '1' has bit 1 set (bold) and bit 2 clear (not
  // italic), so the display font is bold Meiryo UI.
  g.displayFont = createFontFromRecord(DEFAULT_FONT_RECORD);
  g.timesLarge = makeFont(-27, FW_BOLD, L"Times New Roman");
  g.timesBold = makeFont(-14, FW_BOLD, L"Times New Roman");
  g.timesRegular = makeFont(-14, FW_NORMAL, L"Times New Roman");
  g.courier = makeFont(-13, FW_NORMAL, L"Courier New");
  g.meiryo12 = makeFont(-12, FW_NORMAL, L"Meiryo UI", SHIFTJIS_CHARSET);
  g.meiryo11 = makeFont(-11, FW_NORMAL, L"Meiryo UI", SHIFTJIS_CHARSET);
  g.mincho16 = makeFont(-16, FW_NORMAL, L"BIZ UD明朝 Medium", SHIFTJIS_CHARSET, FIXED_PITCH | FF_ROMAN);
  const int bitmaps[3] = {IDB_ENTRY_UNCHECKED, IDB_ENTRY_CHECKED, IDB_MONITOR_GLYPHS};
  for (int i = 0; i < 3; ++i) g.bitmaps[i] = LoadBitmapW(a.instance, MAKEINTRESOURCEW(bitmaps[i]));
  // The bound is inclusive, so IDC_LAST_CURSOR - IDC_FIRST_CURSOR + 1 cursors are loaded, in
  // resource-id order.
  for (int i = 0; i <= IDC_LAST_CURSOR - IDC_FIRST_CURSOR; ++i)
    g.cursors[i] = LoadCursorW(a.instance, MAKEINTRESOURCEW(IDC_FIRST_CURSOR + i));
}

void registerDeviceNotifications(App& a) {
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  // Arrivals and removals of devices of every interface class are then reported to the main window
  // as WM_DEVICECHANGE.
  RegisterDeviceNotificationW(a.mainWindow, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
}

void setUpMenus(App& a) {
  std::u16string readme =
      folderOf(a.programPath, windowsPathRules()) + std::u16string(manualFileName(a.reporter.language));
  // The manual is looked for in the program's folder under the name for the current UI language;
  // without it, the Manual command is greyed.
  const bool haveManual = hostPlatform().fileKind(readme) == FileKind::PLAIN_FILE;
  if (!haveManual) EnableMenuItem(a.menuBar, CMD_MANUAL, MF_BYCOMMAND | MF_GRAYED);
  if (haveManual && (a.programs.manualViewer == INVALID_VIEWER_MARK || a.programs.textEditor.empty())) {
    wchar_t associated[MAX_PATH] = {};
    // FindExecutableW signals success with a value above 32.
    const bool found = reinterpret_cast<INT_PTR>(FindExecutableW(wide(readme), nullptr, associated)) > 32;
    // An invalid viewer setting is replaced by the program associated with the manual, or cleared
    // when there is none.
    if (a.programs.manualViewer == INVALID_VIEWER_MARK) a.programs.manualViewer = found ? fromWide(associated) : u"";
    if (a.programs.textEditor.empty() && found) a.programs.textEditor = fromWide(associated);
  }
  if (!a.programs.lilyPond.empty()) EnableMenuItem(a.menuBar, CMD_EXPORT_PDF, MF_BYCOMMAND | MF_ENABLED);
  if (a.alwaysOnTop) {
    // The flag is cleared and the menu command sent, so the setting takes effect through the same
    // path as a menu choice.
    a.alwaysOnTop = false;
    SendMessageW(a.mainWindow, WM_COMMAND, CMD_ALWAYS_ON_TOP, 0);
  }
  readHistoryFile();
}

class BatchPluginUi : public AudioExportUi {
 public:
  int renderPluginAudio(bool mp3, const std::u16string& target) override {
    // Renders through the song of the process-wide App.
    return zelvo::renderPluginAudio(app().song, mp3, target, *this, true);
  }
};

// The batch run: no window; the result only decides the exit code.
int runBatchMode(App& a) {
  a.reporter.batchMode = true;
  a.reporter.reportMode = a.commandLine.reportMode;
  a.reporter.scorePath = a.scorePath;
  // The song's memory limit comes from the configured MiB figure.
  a.song.memoryCeiling = songMemoryCeiling(hostPlatform(), a.settings.songMemoryMiB);
  // WAVE and MP3 render with the sound source of the last run, through the
  // libraries loaded beside the program.
  AudioSetup audio = audioSetupFrom(a.settings, a.programs, windowsPathRules());
  audio.bass = &a.bass;
  // A plug-in source renders through the instrument, loaded for the export
  // alone.
  static BatchPluginUi pluginUi;
  // Static so the pointer held in audio remains valid for the whole batch run.
  audio.ui = &pluginUi;
  a.source.soundSource = audio.source;
  a.source.sourceName = audio.sourceName;
  BatchExports exports = availableExports(hostPlatform(), a.reporter, a.commandLine, &a.programs, &audio);
  a.song.trustedScore = a.settings.trustedScores;
  // A successful batch gives exit code 0, any failure 1.
  return runBatch(a.commandLine, a.programs, a.song, a.reporter, hostPlatform(), exports) ? 0 : 1;
}

// Returns true when the process is to end.
bool initialise(App& a, int& exitCode) {
  _wsetlocale(LC_ALL, L"");
  // Must come first: the settings path below is derived from programPath.
  setUpNames(a);
  a.reporter.programPath = a.programPath;
  placementsFromSettings(a);
  readSettingsFile(a);
  // Japanese or English, for windows and messages alike.
  a.reporter.language = uiLanguage(a.settings.language, userLanguageIsJapanese());
  // Set before any window or message is created, so all of them use the chosen language.
  chooseUiLanguage(a.reporter.language);

  // Every dialog shows the program's icon: the dialog class takes it from
  // this hidden one.
  if (HWND startup = CreateDialogParamW(a.instance, MAKEINTRESOURCEW(IDD_STARTUP), nullptr, nullptr, 0)) {
    SetClassLongPtrW(startup, GCLP_HICON,
                     reinterpret_cast<LONG_PTR>(LoadIconW(a.instance, MAKEINTRESOURCEW(IDI_ZELVO))));
    DestroyWindow(startup);
  }
  // Raises timer resolution to 1 ms; wWinMain ends it with timeEndPeriod on every path that gets
  // this far, batch included.
  timeBeginPeriod(1);

  const CommandLine& cl = a.commandLine;
  a.suppressTextData = cl.suppressTextData;
  a.unicodeText = cl.unicodeText;
  if (cl.pdfPaperSize >= 0) a.pdfPaperSize = cl.pdfPaperSize;
  a.pdfLandscape = cl.pdfLandscape;
  // The audio libraries are skipped only for a batch run that makes neither WAVE nor MP3.
  if (!cl.batchMode || wants(cl, Conversion::WAVE) || wants(cl, Conversion::MP3))
    loadBassLibraries(folderOf(a.programPath, windowsPathRules()), a.bass);

  if (cl.batchMode) {
    // The load and each conversion report a failed allocation themselves;
    // whatever else runs short still ends the run with a report.
    try {
      exitCode = runBatchMode(a);
    } catch (const std::bad_alloc&) {
      a.reporter.showSystemMessage(MESSAGE_ERROR, MEMORY_SHORT);
      exitCode = 1;
    }
    // Batch mode never reaches the window set-up or the message loop.
    return true;
  }
  if (!a.settings.refusedFile.empty())
    a.reporter.showSystemMessage(MESSAGE_WARNING, u"設定ファイルを読み込めません", a.settings.refusedFile);

  // Must precede window creation: getWorkArea and the placement helpers use the margins it
  // measures.
  measureFrameMargins();
  createSharedObjects(a);
  for (Member& m : a.song.members) {
    m.currentProgram = 0xFF;
    m.currentBank = 0;
  }
  // If class registration or main-window creation fails, the process ends with exit code 1.
  if (!registerWindowClasses() || !createMainWindow()) {
    exitCode = 1;
    return true;
  }
  registerDeviceNotifications(a);
  initialisePlayback();
  setUpMenus(a);
  grayUnroutedCommands(a.menuBar, !a.programs.manualViewer.empty());
  buildSoundSourceMenu();
  buildMidiInputMenu(true);
  resetNoteDisplay();
  // The main window is placed from the settings before its first paint.
  restorePlacement(PLACE_MAIN, a.mainWindow);
  UpdateWindow(a.mainWindow);

  // The caption says the source is being opened until it is.
  openSoundSource();
  a.deviceBusy = false;
  std::u16string caption = windowText(a.mainWindow);
  // Keeps the caption up to its first space; with no space find gives npos and the whole caption
  // stays.
  SetWindowTextW(a.mainWindow, wide(caption.substr(0, caption.find(u' '))));
  // The windows the command line asks for, as their menu commands open them.
  if (cl.openMonitor) dispatchCommand(u'S');
  if (cl.openFingers) dispatchCommand(u'F');
  if (cl.openMembers) dispatchCommand(u'M');
  SetFocus(a.mainWindow);

  if (!a.scorePath.empty()) {
    int result = loadStartScore();
    // A score that loads but does not reach SONG_READY closes the window when quitting after play
    // was asked for. Playback starts only after a successful load.
    if (result == LOAD_OK && cl.quitAfterPlay && a.song.songState != SONG_READY)
      PostMessageW(a.mainWindow, WM_CLOSE, 0, 0);
    if (result == LOAD_OK && cl.playOnLoad) startPlayback();
  }
  // False sends wWinMain on to the message loop.
  return false;
}

bool isDataOne(HWND window) { return window && GetWindowLongPtrW(window, GWLP_USERDATA) == 1; }

int messageLoop(App& a) {
  MSG msg;
  // The loop ends on WM_QUIT (0) and also when GetMessageW fails (-1).
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_RBUTTONUP) {
      // The seek bar plays from the pointer; windows that keep user data
      // handle the button themselves.
      if (msg.hwnd == a.seekBar) {
        playFromMouse();
        continue;
      }
      // A right-button release on any window with nonzero user data is dropped before dispatch.
      if (GetWindowLongPtrW(msg.hwnd, GWLP_USERDATA) != 0) continue;
    }
    if (msg.message == WM_MOUSEWHEEL && isDataOne(msg.hwnd)) {
      const short delta = GET_WHEEL_DELTA_WPARAM(msg.wParam);
      // Wheel turns become arrow keys: a turn toward the user (e.g. delta -120) posts VK_RIGHT,
      // one away posts VK_LEFT.
      PostMessageW(msg.hwnd, WM_KEYDOWN, delta <= 0 ? VK_RIGHT : VK_LEFT, 0);
      continue;
    }
    if (auditionKeyMessage(msg)) continue;
    if (routeInfoWindowMessage(msg)) continue;
    // Only the active tool dialog gets keyboard navigation; the checks above take their messages
    // first.
    if (a.activeToolDialog && IsDialogMessageW(a.activeToolDialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The WM_QUIT wParam becomes the process exit code.
  return static_cast<int>(msg.wParam);
}

}  // namespace

App& app() {
  static App* instance = new App;  // lives to the end of the process
  return *instance;
}

// The pointer stays valid only while text lives unchanged.
const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

std::u16string windowText(HWND window) {
  int length = GetWindowTextLengthW(window);
  // One extra character for the terminator that GetWindowTextW writes.
  std::u16string text(length + 1, u'\0');
  length = GetWindowTextW(window, reinterpret_cast<wchar_t*>(text.data()), length + 1);
  // A failed read or empty title gives an empty string.
  text.resize(length > 0 ? length : 0);
  return text;
}

HFONT createFontFromRecord(std::u16string_view record) {
  // An empty record gives a regular 16-pixel font with no face name.
  if (record.empty()) return makeFont(-16, FW_NORMAL, L"");
  const char16_t flags = record[0];
  std::u16string face(record.substr(1));
  return CreateFontW(-16, 0, 0, 0, (flags & 1) ? FW_BOLD : FW_NORMAL, (flags & 2) ? TRUE : FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, wide(face));
}

RECT getWorkArea() {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The work area is adjusted by the measured frame margins, so coordinates can reach past the
  // visible edges of the desktop.
  Rect r = widenedWorkArea(Rect{work.left, work.top, work.right, work.bottom}, app().frameMargins);
  return RECT{r.left, r.top, r.right, r.bottom};
}

void snapToWorkArea(WINDOWPOS& position) {
  // Nothing to adjust when the move leaves the position unchanged.
  if (position.flags & SWP_NOMOVE) return;
  int width = position.cx, height = position.cy;
  // With SWP_NOSIZE, cx and cy carry no size, so the window's current size is measured instead.
  if (position.flags & SWP_NOSIZE) {
    RECT now;
    if (!GetWindowRect(position.hwnd, &now)) return;
    width = now.right - now.left;
    height = now.bottom - now.top;
  }
  RECT work = getWorkArea();
  int32_t x = position.x, y = position.y;
  // Only the position is adjusted; the size is used for the check and left unchanged.
  snapToArea(Rect{work.left, work.top, work.right, work.bottom}, x, y, width, height);
  position.x = x;
  position.y = y;
}

void restorePlacement(PlacementKind kind, HWND window) {
  App& a = app();
  WINDOWPLACEMENT& saved = a.windowPlacements[kind];
  // A nonzero length means the placement was already applied or stored in this run, so it is
  // replayed as is.
  if (saved.length != 0) {
    SetWindowPlacement(window, &saved);
    return;
  }
  saved.length = sizeof(WINDOWPLACEMENT);
  // Only the top-left corner is clamped to the work area; the size is handled below.
  if (a.commandLine.clampPlacements) {
    RECT work = getWorkArea();
    saved.rcNormalPosition.left = clampSaved(saved.rcNormalPosition.left, work.left, work.right);
    saved.rcNormalPosition.top = clampSaved(saved.rcNormalPosition.top, work.top, work.bottom);
  }
  WINDOWPLACEMENT current{};
  current.length = sizeof current;
  GetWindowPlacement(window, &current);
  const RECT& now = current.rcNormalPosition;
  RECT& r = saved.rcNormalPosition;
  // Main and member windows keep their current height, and these two plus the finger window keep
  // their current width. Only the saved position is used for them.
  if (kind == PLACE_MAIN || kind == PLACE_MEMBERS) r.bottom = r.top + (now.bottom - now.top);
  if (kind == PLACE_MAIN || kind == PLACE_MEMBERS || kind == PLACE_FINGERS) r.right = r.left + (now.right - now.left);
  current.rcNormalPosition = r;
  // The main window takes the start-up show command. When starting minimized, every other kind
  // except PLACE_TEXT starts hidden.
  if (kind == PLACE_MAIN)
    current.showCmd = a.startShowCommand;
  else if (kind != PLACE_TEXT && a.startShowCommand == SW_SHOWMINNOACTIVE)
    current.showCmd = SW_HIDE;
  current.flags = 0;
  SetWindowPlacement(window, &current);
}

void storePlacement(PlacementKind kind, HWND window) {
  App& a = app();
  WINDOWPLACEMENT& p = a.windowPlacements[kind];
  // GetWindowPlacement needs length set first; it also marks the entry as in use for
  // restorePlacement.
  p.length = sizeof p;
  if (!GetWindowPlacement(window, &p)) return;
  const RECT& r = p.rcNormalPosition;
  // Writes the normal rectangle back into the settings.
  a.settings.placements[kind] = SavedPlacement{r.left, r.top, r.right, r.bottom};
}

void placeBesideOwner(HWND dialog) {
  App& a = app();
  HWND owner = GetWindow(dialog, GW_OWNER);
  RECT ownerRect{}, dialogRect{};
  GetWindowRect(owner, &ownerRect);
  GetWindowRect(dialog, &dialogRect);
  RECT work = getWorkArea();
  int32_t x = 0, y = 0;
  // The position is worked out by besideOwner, which is told whether the owner is the main window.
  besideOwner(Rect{ownerRect.left, ownerRect.top, ownerRect.right, ownerRect.bottom}, owner == a.mainWindow,
              dialogRect.right - dialogRect.left, dialogRect.bottom - dialogRect.top, a.frameMargins,
              Rect{work.left, work.top, work.right, work.bottom}, x, y);
  WINDOWPLACEMENT p{};
  p.length = sizeof p;
  GetWindowPlacement(dialog, &p);
  // The dialog keeps its size and moves to the computed x and y.
  p.rcNormalPosition = RECT{x, y, x + dialogRect.right - dialogRect.left, y + dialogRect.bottom - dialogRect.top};
  SetWindowPlacement(dialog, &p);
}

SIZE windowSizeForClient(HWND window, int width, int height) {
  RECT r{0, 0, width, height};
  // Adds the frame, caption and, when the window has a menu, the menu bar to the client size,
  // giving the outer size needed for that client area.
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), GetMenu(window) != nullptr,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void measureFrameMargins() {
  App& a = app();
  a.frameMargins = FrameMargins{};
  // The probe is created far off-screen so it never shows on the desktop, then shown without
  // activation before it is measured.
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED | WS_CAPTION | WS_BORDER, 0x7FFF, 0x7FFF, 0, 0,
                               nullptr, nullptr, a.instance, nullptr);
  if (probe) {
    ShowWindow(probe, SW_SHOWNA);
    using GetAttribute = HRESULT(WINAPI*)(HWND, DWORD, void*, DWORD);
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    auto get = dwm ? reinterpret_cast<GetAttribute>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmGetWindowAttribute")))
                   : nullptr;
    RECT frame{}, window{};
    constexpr DWORD EXTENDED_FRAME_BOUNDS = 9;
    // The DWM frame bounds are queried and compared with GetWindowRect. Without dwmapi or on
    // failure the margins stay zero.
    if (get && SUCCEEDED(get(probe, EXTENDED_FRAME_BOUNDS, &frame, sizeof frame)) && GetWindowRect(probe, &window)) {
      HDC screen = GetDC(nullptr);
      const int logical = GetDeviceCaps(screen, HORZRES), physical = GetDeviceCaps(screen, DESKTOPHORZRES);
      ReleaseDC(nullptr, screen);
      // Converts physical pixels to logical ones, e.g. logical 1536 and physical 1920 turn 100
      // into 80. A zero physical width leaves values unscaled.
      auto scale = [&](LONG v) { return MulDiv(v, logical, physical ? physical : logical); };
      // Each margin is the distance between the window rectangle and its visible frame.
      a.frameMargins = FrameMargins{window.left - scale(frame.left), window.top - scale(frame.top),
                                    window.right - scale(frame.right), window.bottom - scale(frame.bottom)};
    }
    if (dwm) FreeLibrary(dwm);
    DestroyWindow(probe);
  }
  a.seekArrowWidth = GetSystemMetrics(SM_CXHSCROLL);
  a.seekThumbWidth = GetSystemMetrics(SM_CXHTHUMB);
  // The track is the client width less the two arrow buttons and the thumb. With 17-pixel arrows
  // and thumb, 51 pixels are taken off.
  a.seekTrackWidth = MAIN_CLIENT_WIDTH - 2 * a.seekArrowWidth - a.seekThumbWidth;
  // A missing or invalid status-line colour falls back to the system menu-bar brush.
  if (a.settings.statusLineColour.empty() || statusLineColourRef(a.settings.statusLineColour) < 0) {
    a.gdi.ownMenuBarBrush = false;
    a.gdi.menuBarBrush = GetSysColorBrush(COLOR_MENUBAR);
  }
}

}  // namespace zelvo

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int showCommand) {
  zelvo::App& a = zelvo::app();
  a.instance = instance;
  // A maximized start is turned into a normal restore.
  a.startShowCommand = showCommand == SW_SHOWMAXIMIZED ? SW_RESTORE : showCommand;
  // The request was handed to a running instance, so this process ends at once.
  if (zelvo::parseCommand(a, commandLine)) return 0;
  // Applied after the forwarding check so that it affects only this process's own start.
  if (a.commandLine.startMinimized) a.startShowCommand = SW_SHOWMINNOACTIVE;
  int exitCode = 0;
  const bool end = zelvo::initialise(a, exitCode);
  // Whether the run ended in initialise or the loop, the run folder is removed, the timer
  // resolution is ended and the audio libraries are freed before exit.
  int result = end ? exitCode : zelvo::messageLoop(a);
  a.runFolder.remove();
  timeEndPeriod(1);
  zelvo::freeBassLibraries(a.bass);
  return result;
}
