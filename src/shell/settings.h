// The settings file zelvo.ini: user choices in [USR], state the program keeps
// for itself in [SYS]. Read once at start-up, rewritten whole at exit, always
// as UTF-16LE with a mark and CR LF. Paths are kept as the user wrote them so
// that writing gives the file back unchanged; the checked, completed paths the
// program uses live apart in `ExternalPrograms`.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/messages.h"
#include "platform/platform.h"

namespace zelvo {

enum PlacementKind : uint8_t { PLACE_MAIN, PLACE_MEMBERS, PLACE_FINGERS, PLACE_MONITOR, PLACE_TEXT, PLACE_COUNT };

// The normal-position rectangle of a window; left and top −32 until known.
struct SavedPlacement {
  int32_t left = -32;
  int32_t top = -32;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct DeviceAlias {
  std::u16string reportedName;
  std::u16string displayName;
};

// The sound source of the last run, by the prefix of its #DV line.
enum class SavedSource : uint8_t { DEVICE, SOUNDFONT, ORCHESTRA, VSTI };

struct Settings {
  // [USR]
  std::u16string manualViewer;
  std::u16string textEditor;
  std::u16string editorOptions;
  std::u16string soundFontFolder;
  std::u16string pluginFolder;
  std::u16string lamePath;
  std::u16string lilyPondPath;
  std::u16string statusLineColour;  // RRGGBB or empty
  // LNG: "JA" or "EN" shows the program in that language whatever the
  // user's language; empty (the default, not written) follows it.
  std::u16string language;
  int32_t historyLimit = 8;
  bool playOnSelect = true;
  bool refreshFingerWindow = false;
  bool resetBeforeLoad = true;
  int32_t bassBufferSteps = 18;
  int32_t waveBufferCount = 18;
  bool preloadSamples = true;
  int32_t showPluginEditor = 2;
  // The user trusts every score: LilyPond texts reach the printed score's
  // source as written, Scheme code included.
  bool trustedScores = false;

  // The most MiB a compiled song may take; 0: a quarter of the machine's memory.
  int32_t songMemoryMiB = 0;
  std::vector<DeviceAlias> deviceAliases;
  // [SYS]
  SavedSource sourceKind = SavedSource::DEVICE;
  std::u16string sourceName;  // empty: no source
  int32_t noteNameSet = 0;
  int32_t fontListOrder = 0;
  bool alwaysOnTop = false;
  bool autoFollow = false;
  int32_t viewerFontChoice = 0;
  int32_t viewerSize = 0;
  bool caseSensitiveSearch = false;
  int32_t viewerTopLine = 0;
  // MTM: MIDI files with a tempo map for other programs (the MIDI export
  // dialog's check box); the line is written only when it is on.
  bool midiTempoMap = false;
  std::array<SavedPlacement, PLACE_COUNT> placements{};
  std::vector<std::u16string> midiInputs;  // newest first

  // Not a setting: the path of a settings file that is there but was not
  // read (a device, a pipe, or larger than SETTINGS_FILE_LIMIT); empty when
  // there was none or it was read.
  std::u16string refusedFile;
};

// The most bytes a settings file is read with: a real one has a few
// kilobytes; anything larger is not the program's file.
inline constexpr size_t SETTINGS_FILE_LIMIT = 1 << 20;

// The text of the file without its mark: lines ending in CR LF.
std::u16string formatSettings(const Settings& settings);
// Reads settings text (CR LF or LF lines) over the values already in
// `settings`; unknown keys and lines without '=' are skipped.
void parseSettings(std::u16string_view text, Settings& settings);
// File bytes in the system's Unicode text form: a UTF-16LE mark selects
// UTF-16LE, a UTF-8 mark UTF-8, anything else the ANSI code page.
std::u16string decodeTextFile(Platform& platform, std::string_view bytes);
// The program's own text files are written as UTF-16LE with a mark.
std::string utf16leWithMark(std::u16string_view text);
// The whole file through decodeTextFile; false when it cannot be opened
// (only plain files are) or holds more than `limit` bytes.
bool readTextFile(Platform& platform, std::u16string_view path, std::u16string& text, size_t limit = SIZE_MAX);
// Lines as a text-mode reader with a fixed buffer sees them: CR LF is LF, and
// a longer line comes in pieces of `limit` characters.
std::vector<std::u16string> splitLines(std::u16string_view text, size_t limit);

// False when the file cannot be opened; the settings keep their defaults.
// A file that is there but cannot be read as settings (not a plain file, or
// over SETTINGS_FILE_LIMIT) is named in `settings.refusedFile`.
bool readSettings(Platform& platform, std::u16string_view path, Settings& settings);
// Replaces the file in one step; false (and the old file untouched) when the
// new one cannot be written.
bool writeSettings(Platform& platform, std::u16string_view path, const Settings& settings);

// The status-line colour as 0x00BBGGRR, or -1 when unset or malformed.
int32_t statusLineColourRef(std::u16string_view text);

// How paths are spelled where the program runs, and where the external
// programs sit inside their configured folders.
struct PathRules {
  char16_t separator = u'\\';
  bool driveLetters = true;  // "C:\..." and "\\server\..." are absolute
  std::u16string lameProgram = u"lame.exe";
  std::u16string lilyPondProgram = u"bin\\lilypond.exe";
  // Used when the folder setting is empty (the distribution's programs).
  std::u16string defaultLame;
  std::u16string defaultLilyPond;
};
PathRules windowsPathRules();
PathRules linuxPathRules();
PathRules hostPathRules();

// The folder of a path, separator included ("" when it has none).
std::u16string folderOf(std::u16string_view path, const PathRules& rules);
bool isAbsolutePath(std::u16string_view path, const PathRules& rules);

// What the batch run asks for, which decides whether LAME and LilyPond are
// looked for at all.
struct ProgramNeeds {
  bool batchMode = false;
  bool mp3 = false;
  bool score = false;  // PDF or LilyPond source
};

// The path settings after the checks, ready to use; empty when unavailable.
struct ExternalPrograms {
  // A single CR: a viewer was configured but does not exist; the program
  // associated with Readme.txt takes its place.
  std::u16string manualViewer;
  std::u16string textEditor;
  std::u16string soundFontFolder;  // with a trailing separator
  std::u16string pluginFolder;     // with a trailing separator
  std::u16string lame;             // the LAME program
  std::u16string lilyPond;         // the LilyPond program
  // The settings file that was there but not read (Settings::refusedFile).
  std::u16string refusedSettings;
};

constexpr char16_t INVALID_VIEWER_MARK[] = u"\r";

ExternalPrograms checkExternalPrograms(const Settings& settings, Platform& platform,
                                       std::u16string_view programPath, const ProgramNeeds& needs,
                                       const PathRules& rules);

// Where the settings file is: beside the program on Windows. On Linux beside
// the program only when one is there, else under the user's configuration
// folder ($XDG_CONFIG_HOME, else ~/.config) in zelvo/.
std::u16string settingsPath(Platform& platform, std::u16string_view programPath, const PathRules& rules,
                            std::u16string_view configHome, std::u16string_view home);

// The plug-in parameter file zelvo.prm.
struct ParameterFile {
  std::u16string pluginName;
  int32_t programCount = 1;
  int32_t currentProgram = 0;  // written as p0 = +1 when programCount > 1
  std::vector<float> parameters;
};
// Parameter settings read back: a program to select (−1: none) and values by
// index.
struct ParameterValues {
  int32_t program = -1;
  std::vector<std::pair<int32_t, double>> parameters;
};
std::u16string formatParameterFile(const ParameterFile& file);
ParameterValues parseParameterFile(std::u16string_view text);
bool writeParameterFile(Platform& platform, std::u16string_view path, const ParameterFile& file);
// False when there is no such file.
bool readParameterFile(Platform& platform, std::u16string_view path, ParameterValues& values);

// The language of the program's windows and messages: the LNG setting when
// it names one, else Japanese exactly when the user's language is.
Language uiLanguage(std::u16string_view setting, bool userLanguageIsJapanese);

}  // namespace zelvo
