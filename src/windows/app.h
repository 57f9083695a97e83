// The Windows program's process-wide state: what start-up sets up and the
// main window and reporters share. One instance, reached through app().
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "model/report.h"
#include "model/song.h"
#include "windows/bass_library.h"
#include "playback/plugin_queue.h"
#include "windows/sound_source_windows.h"
#include "playback/synth_source.h"
#include "platform/platform.h"
#include "view/caption.h"
#include "shell/command_line.h"
#include "shell/placement_rules.h"
#include "shell/settings.h"

namespace zelvo {

enum StatusMark : uint8_t { STATUS_IDLE = 0, STATUS_PLAYING = 1, STATUS_NO_SOURCE = 2 };

constexpr int MAIN_CLIENT_WIDTH = 785;
constexpr int MAIN_CLIENT_HEIGHT = 135;

// Private messages the playback side posts to the main window.
constexpr UINT WM_NOTE_DISPLAY = 0x8000;
constexpr UINT WM_STATUS_MARK = 0x8001;
constexpr UINT WM_MEDIA_CUE = 0x8002;
constexpr UINT WM_POSITION_LABEL = 0x8003;
// Posted to the member information window: a member's program or bank
// changed (wParam = channel).
constexpr UINT WM_MEMBER_PROGRAM = 0x8004;

// Shows the boxes, the clipboard and the no-song state of the windows.
class WindowsReportUi : public ReportUi {
 public:
  void setArrowCursor() override;
  void copyToClipboard(std::u16string_view text) override;
  void resetToNoSong(Song& song) override;
  void showBox(std::u16string_view caption, std::u16string_view text, MessageKind icon) override;
};

struct SharedGdi {
  HPEN statusPens[5] = {};
  HPEN dottedPen = nullptr;
  COLORREF memberColours[16] = {};
  HBRUSH memberBrushes[16] = {};
  HBRUSH menuBarBrush = nullptr;
  bool ownMenuBarBrush = false;  // made from the settings' colour, not the system's
  HBRUSH greyBrushes[5] = {};    // 0xA0A0A0, 0xC8D0D4, 0xE0E0FF, 0xE0FFE0, 0xFFE0E0
  HFONT displayFont = nullptr;
  HFONT timesLarge = nullptr;    // Times New Roman -27 bold
  HFONT timesBold = nullptr;     // -14 bold (the position label)
  HFONT timesRegular = nullptr;  // -14
  HFONT courier = nullptr;       // Courier New -13
  HFONT meiryo12 = nullptr;
  HFONT meiryo11 = nullptr;
  HFONT mincho16 = nullptr;
  HBITMAP bitmaps[3] = {};  // resources 20, 21, 22
  HCURSOR cursors[11] = {};  // resources 100..110
};

struct App {
  HINSTANCE instance = nullptr;
  int startShowCommand = SW_SHOWNORMAL;
  CommandLine commandLine;
  std::u16string scorePath;
  std::u16string programPath;
  std::u16string tempFileStem;
  std::u16string shortTempPath;
  // The private folder of this run's temporary files, made at the first
  // export that needs one and removed when the program ends.
  RunFolder runFolder{hostPlatform()};
  // Menu item 2021: two blanks, a credit phrase and "( Version x )".
  std::u16string versionCaption;

  Settings settings;
  ExternalPrograms programs;
  std::u16string settingsFile;
  WINDOWPLACEMENT windowPlacements[PLACE_COUNT] = {};

  FrameMargins frameMargins;
  int seekArrowWidth = 0;
  int seekThumbWidth = 0;
  int seekTrackWidth = 0;
  SharedGdi gdi;
  BassLibrary bass;

  HWND mainWindow = nullptr;
  HDC mainDc = nullptr;
  HWND seekBar = nullptr;
  HWND statusLine = nullptr;
  HWND positionLabel = nullptr;
  HWND mediaWindow = nullptr;
  // The member and finger information windows while open.
  HWND memberWindow = nullptr;
  HWND fingerWindow = nullptr;
  HMENU menuBar = nullptr;
  HMENU fileMenu = nullptr;
  HMENU sourceMenu = nullptr;
  HMENU importMenu = nullptr;
  HMENU repeatMenu = nullptr;
  HMENU soundFontMenu = nullptr;
  HMENU vstiMenu = nullptr;
  HMENU historyMenu = nullptr;

  // Export choices: kept for the session, also after a cancelled dialog.
  std::u16string outputPath;
  int scoreFormat = 0;  // the PDF dialog's filter: 0 PDF, 1 LilyPond source
  bool suppressTextData = false;
  bool unicodeText = false;
  int pdfPaperSize = 4;
  bool pdfLandscape = false;
  int repeatMode = 0;  // 0 off, 1 song, 2 album in order, 3 album shuffled

  // The modeless tool dialog that has the activation; it sets itself here.
  HWND activeToolDialog = nullptr;
  bool deviceBusy = false;
  bool fullPathCaption = false;
  bool alwaysOnTop = false;
  int statusKind = 0;

  Song song;
  WindowsReportUi reportUi;
  Reporter reporter{hostPlatform(), reportUi};
  SoundSourceState source;
  SoundFontSynth synth{bass, hostPlatform(), reporter};
  // The VST instrument's event queue; its lock is the audio lock.
  PluginEventQueue pluginQueue;
};

App& app();

const wchar_t* wide(const std::u16string& text);
std::u16string windowText(HWND window);

// Placement helpers used by every window of the program.
RECT getWorkArea();
void snapToWorkArea(WINDOWPOS& position);
void restorePlacement(PlacementKind kind, HWND window);
void placeBesideOwner(HWND dialog);
SIZE windowSizeForClient(HWND window, int width, int height);
void measureFrameMargins();
void storePlacement(PlacementKind kind, HWND window);
HFONT createFontFromRecord(std::u16string_view record);

// The 16 member colours back to their defaults, brushes remade.
void resetMemberColours();
// The song's *COLR colours (or the defaults) as the member colours, brushes
// remade.
void takeSongColours();
// Loads the command line's score at start-up; a failure empties scorePath.
int loadStartScore();

// Menu item 2021 shows the version caption with the sound-source mark.
void setStatusMark(StatusMark mark);
// The modal bracket around message boxes.
void enableToolWindows(bool enable);

// The main window (main_window.cc).
bool registerWindowClasses();
bool createMainWindow();
void setMainCaption(CaptionState state);
// A menu command letter (also the Ctrl accelerators); true when it is one.
bool dispatchCommand(char16_t letter);
// The open (0) and save (1..4) dialogs; true when a path was chosen.
bool fileDialog(int kind);
// False when outputPath may be written; true when refused (reported).
bool checkOverwrite();
// The Load sequence of a drop, a second instance or the history: stops
// playback, loads, and on success positions at the start and with `play`
// starts playing. The load result (LOAD_NOTHING when a sound source is
// being switched).
int loadFromShell(const std::u16string& path, bool restoreOnFailure, bool play = false);

}  // namespace zelvo
