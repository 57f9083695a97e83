/*
 * Reads and writes the program's key = value settings file and its plugin parameter files, and
 * works out where the settings file and helper programs are. Reading decodes the file, splits the
 * text into lines of bounded length, and hands each line to readLine, which tries text, special,
 * flag, number and placement keys in turn. Number keys are clamped to their table's range, and
 * unknown keys are ignored. formatSettings writes the fields in a fixed order under two section
 * lines that readLine skips for having no '=', so parsing its output gives the same settings back.
 * Files are decoded as UTF-16LE or UTF-8 with a byte-order mark, or otherwise by the platform's
 * ANSI decoder, and are always written as UTF-16LE with a mark.
 */
#include "shell/settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "base/text.h"

namespace zelvo {

namespace {

// A line is read with at most this many characters; the rest of a longer
// line is read as the next one.
constexpr size_t LINE_LIMIT = 519;
// After trimming, every value is cut to this many characters, and readAlias keeps "reported >
// display" within it.
constexpr size_t VALUE_LIMIT = 259;
// MIDI input names are cut to this length.
constexpr size_t INPUT_NAME_LIMIT = 31;
// Lines of parameter files are split at this length.
constexpr size_t PARAMETER_LINE_LIMIT = 259;

// Both section lines lack an '=', so readLine skips them when reading.
const char16_t USR_SECTION[] = u"--------[USR]";
const char16_t SYS_SECTION[] = u"--------[SYS]";

// The numeric keys in file order with their range. `low`/`high` are applied
// when reading; values already in range pass through.
struct NumberKey {
  const char16_t* key;
  int32_t low;
  int32_t high;
};

constexpr int32_t NO_LIMIT_LOW = std::numeric_limits<int32_t>::min();
constexpr int32_t NO_LIMIT_HIGH = std::numeric_limits<int32_t>::max();

// Reads like the C library's decimal conversion: optional sign, digits, stop
// at the first other character; nothing readable gives 0.
int32_t readNumber(std::u16string_view text) {
  // Example: "  -12abc" gives -12, "-" gives 0, and a run of twenty nines saturates at 2^32 and is
  // then clamped to 2147483647.
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Saturating inside the loop keeps long digit runs from overflowing int64 before the final
    // clamp.
    if (value > int64_t{1} << 32) value = int64_t{1} << 32;  // saturate; clamped below
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, NO_LIMIT_LOW, NO_LIMIT_HIGH));
}

// Maps a number key to its Settings member and range; low and high are written only when the key
// is found, and null means the key is not a number key.
int32_t* numberField(Settings& s, std::u16string_view key, int32_t& low, int32_t& high) {
  struct Entry {
    const char16_t* key;
    int32_t Settings::*field;
    int32_t low, high;
  };
  static const Entry entries[] = {
      {u"LGM", &Settings::historyLimit, 0, 100},
      {u"VLF", &Settings::bassBufferSteps, 2, 120},
      {u"VLT", &Settings::waveBufferCount, 2, 120},
      {u"PAL", &Settings::showPluginEditor, 0, 4},
      {u"MEM", &Settings::songMemoryMiB, 0, NO_LIMIT_HIGH},
      {u"XTP", &Settings::noteNameSet, 0, 2},
      {u"FTP", &Settings::fontListOrder, 0, 2},
      {u"DFN", &Settings::viewerFontChoice, 0, 1},
      {u"DSP", &Settings::viewerSize, 0, 2},
      {u"DNM", &Settings::viewerTopLine, 0, NO_LIMIT_HIGH},
  };
  // Linear search through the table; each key appears once.
  for (const auto& e : entries)
    if (key == e.key) {
      low = e.low;
      high = e.high;
      return &(s.*e.field);
    }
  return nullptr;
}

// Flags are read as true when their number is above 0 and written by addNumber as 0 or 1.
bool* flagField(Settings& s, std::u16string_view key) {
  struct Entry {
    const char16_t* key;
    bool Settings::*field;
  };
  static const Entry entries[] = {
      {u"LGP", &Settings::playOnSelect},   {u"OCT", &Settings::refreshFingerWindow},
      {u"GSR", &Settings::resetBeforeLoad}, {u"SFL", &Settings::preloadSamples},
      {u"ONT", &Settings::alwaysOnTop},    {u"ONA", &Settings::autoFollow},
      {u"DUL", &Settings::caseSensitiveSearch}, {u"TRS", &Settings::trustedScores},
      {u"MTM", &Settings::midiTempoMap},
  };
  for (const auto& e : entries)
    if (key == e.key) return &(s.*e.field);
  return nullptr;
}

// Free-text keys, assigned with no check beyond the value cut.
std::u16string* textField(Settings& s, std::u16string_view key) {
  struct Entry {
    const char16_t* key;
    std::u16string Settings::*field;
  };
  static const Entry entries[] = {
      {u"#RM", &Settings::manualViewer},    {u"#ED", &Settings::textEditor}, {u"#EP", &Settings::editorOptions},
      {u"#SF", &Settings::soundFontFolder}, {u"#ST", &Settings::pluginFolder}, {u"#LM", &Settings::lamePath},
      {u"#LP", &Settings::lilyPondPath},
  };
  for (const auto& e : entries)
    if (key == e.key) return &(s.*e.field);
  return nullptr;
}

// Placement keys: which record and which side.
bool placementField(Settings& s, std::u16string_view key, int32_t*& field) {
  // The first letter picks the record by its index here; for example, "FY1" selects
  // placements[2].bottom.
  static const char16_t letters[PLACE_COUNT] = {u'W', u'M', u'F', u'S', u'D'};
  // Only three-character keys whose first letter is in the table and whose rest names a side count
  // as placements.
  if (key.size() != 3) return false;
  const char16_t* at = std::find(letters, letters + PLACE_COUNT, key[0]);
  if (at == letters + PLACE_COUNT) return false;
  SavedPlacement& p = s.placements[at - letters];
  if (key.substr(1) == u"X0") field = &p.left;
  else if (key.substr(1) == u"Y0") field = &p.top;
  else if (key.substr(1) == u"X1") field = &p.right;
  else if (key.substr(1) == u"Y1") field = &p.bottom;
  else return false;
  return true;
}

// Cut values lose the blanks the cut leaves at their end, so that what is
// written reads back the same.
std::u16string cut(std::u16string_view text, size_t limit) {
  // Trims only when the text was actually cut, so an uncut value keeps its spacing; with a limit
  // of 5, "ab   cd" becomes "ab".
  return text.size() > limit ? trimText(text.substr(0, limit)) : std::u16string(text);
}

void readAlias(Settings& s, std::u16string_view value) {
  DeviceAlias alias;
  // The last '>' splits, so a '>' earlier in the text stays in the reported name.
  size_t split = value.rfind(u'>');
  // Written back as "reported > display": the reported name leaves room for
  // the " >", or reading the line again would cut it off and split the name
  // at a '>' of its own (found by settings_fuzz).
  const size_t reportedLimit = VALUE_LIMIT - 3;
  // With no '>', the whole value is the reported name and the display name stays empty.
  if (split == std::u16string_view::npos) {
    alias.reportedName = cut(value, reportedLimit);
  } else {
    alias.reportedName = cut(trimText(value.substr(0, split)), reportedLimit);
    // Written back as "reported > display", which has to fit the value limit
    // again, or each run would cut a little more off.
    const size_t room = VALUE_LIMIT - std::min(VALUE_LIMIT, alias.reportedName.size() + 3);
    alias.displayName = cut(trimText(value.substr(split + 1)), room);
  }
  // An alias with an empty reported name is dropped.
  if (alias.reportedName.empty()) return;
  s.deviceAliases.push_back(std::move(alias));
}

void readSource(Settings& s, std::u16string_view value) {
  // The first character picks the source kind with the same prefixes that formatSettings writes,
  // and is removed; any other start, or an empty value, means a device.
  s.sourceKind = SavedSource::DEVICE;
  if (!value.empty()) {
    switch (value[0]) {
      case u'*': s.sourceKind = SavedSource::VSTI; break;
      case u'<': s.sourceKind = SavedSource::ORCHESTRA; break;
      case u'>': s.sourceKind = SavedSource::SOUNDFONT; break;
      default: break;
    }
    if (s.sourceKind != SavedSource::DEVICE) value.remove_prefix(1);
  }
  s.sourceName.assign(value);
}

void readLine(Settings& s, std::u16string_view line) {
  // Splits at the first '=', so a value may itself contain '='.
  size_t equals = line.find(u'=');
  if (equals == std::u16string_view::npos) return;
  std::u16string key = trimText(line.substr(0, equals));
  // The key and the value are trimmed, and the value is cut to VALUE_LIMIT before any handler sees
  // it.
  std::u16string value = cut(trimText(line.substr(equals + 1)), VALUE_LIMIT);

  if (std::u16string* text = textField(s, key)) {
    *text = value;
  } else if (key == u"TCL") {
    // A malformed colour is not taken: the status line keeps the system colour.
    s.statusLineColour = statusLineColourRef(value) >= 0 ? value : std::u16string();
  } else if (key == u"LNG") {
    s.language = value;
  } else if (key == u"#DN") {
    readAlias(s, value);
  } else if (key == u"#DV") {
    readSource(s, value);
  } else if (key == u"#DI") {
    // Kept in file order, so that writing gives the same file back.
    s.midiInputs.push_back(cut(value, INPUT_NAME_LIMIT));
  } else if (bool* flag = flagField(s, key)) {
    *flag = readNumber(value) > 0;
  } else {
    int32_t low = 0, high = 0;
    int32_t* field = nullptr;
    // Number keys are clamped to their range, so "VLF = 500" is stored as 120; placement values
    // are taken unclamped.
    if ((field = numberField(s, key, low, high))) {
      *field = std::clamp(readNumber(value), low, high);
    } else if (placementField(s, key, field)) {
      *field = readNumber(value);
    }
  }
}

// Every written line ends in CR LF; splitLines folds that pair back into one line end when
// reading.
void addLine(std::u16string& out, std::u16string_view line) {
  out += line;
  out += u"\r\n";
}

void addText(std::u16string& out, const char16_t* key, std::u16string_view value) {
  std::u16string line(key);
  line += u" = ";
  line += value;
  addLine(out, line);
}

// "KEY =%5d"
void addNumber(std::u16string& out, const char16_t* key, int32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%5d", static_cast<int>(value));
  std::u16string line(key);
  line += u" =";
  line += fromUtf8(digits);
  addLine(out, line);
}

std::u16string joinPath(std::u16string_view folder, std::u16string_view name, const PathRules& rules) {
  return joinPathText(folder, name, rules.separator);
}

std::u16string withSeparator(std::u16string path, const PathRules& rules) {
  // Adds the separator unless the path already ends with it or with '/'; an empty path stays
  // empty, so it never turns into a root folder.
  if (!path.empty() && path.back() != rules.separator && path.back() != u'/') path += rules.separator;
  return path;
}

}  // namespace

std::u16string formatSettings(const Settings& s) {
  std::u16string out;
  addLine(out, USR_SECTION);
  addText(out, u"#RM", s.manualViewer);
  addText(out, u"#ED", s.textEditor);
  addText(out, u"#EP", s.editorOptions);
  addText(out, u"#SF", s.soundFontFolder);
  addText(out, u"#ST", s.pluginFolder);
  addText(out, u"#LM", s.lamePath);
  addText(out, u"#LP", s.lilyPondPath);
  addText(out, u"TCL", s.statusLineColour);
  // The language line is written only when one is set.
  if (!s.language.empty()) addText(out, u"LNG", s.language);
  addNumber(out, u"LGM", s.historyLimit);
  addNumber(out, u"LGP", s.playOnSelect);
  addNumber(out, u"OCT", s.refreshFingerWindow);
  addNumber(out, u"GSR", s.resetBeforeLoad);
  addNumber(out, u"VLF", s.bassBufferSteps);
  addNumber(out, u"VLT", s.waveBufferCount);
  addNumber(out, u"SFL", s.preloadSamples);
  addNumber(out, u"PAL", s.showPluginEditor);
  addNumber(out, u"TRS", s.trustedScores);
  // Written only when set, as files without it were.
  if (s.songMemoryMiB) addNumber(out, u"MEM", s.songMemoryMiB);
  // Each alias is written as "reported > display", which readAlias splits at the last '>'.
  for (const DeviceAlias& alias : s.deviceAliases) addText(out, u"#DN", alias.reportedName + u" > " + alias.displayName);

  addLine(out, SYS_SECTION);
  std::u16string source;
  // An empty source name writes an empty #DV value, which reads back as a device with no name.
  if (!s.sourceName.empty()) {
    switch (s.sourceKind) {
      case SavedSource::VSTI: source = u"*"; break;
      case SavedSource::ORCHESTRA: source = u"<"; break;
      case SavedSource::SOUNDFONT: source = u">"; break;
      case SavedSource::DEVICE: break;
    }
    source += s.sourceName;
  }
  addText(out, u"#DV", source);
  addNumber(out, u"XTP", s.noteNameSet);
  addNumber(out, u"FTP", s.fontListOrder);
  addNumber(out, u"ONT", s.alwaysOnTop);
  addNumber(out, u"ONA", s.autoFollow);
  addNumber(out, u"DFN", s.viewerFontChoice);
  addNumber(out, u"DSP", s.viewerSize);
  addNumber(out, u"DUL", s.caseSensitiveSearch);
  addNumber(out, u"DNM", s.viewerTopLine);
  if (s.midiTempoMap) addNumber(out, u"MTM", s.midiTempoMap);
  const auto& p = s.placements;
  // Only these sides of each placement are written.
  addNumber(out, u"WX0", p[PLACE_MAIN].left);
  addNumber(out, u"WY0", p[PLACE_MAIN].top);
  addNumber(out, u"MX0", p[PLACE_MEMBERS].left);
  addNumber(out, u"MY0", p[PLACE_MEMBERS].top);
  addNumber(out, u"FX0", p[PLACE_FINGERS].left);
  addNumber(out, u"FY0", p[PLACE_FINGERS].top);
  addNumber(out, u"FY1", p[PLACE_FINGERS].bottom);
  addNumber(out, u"SX0", p[PLACE_MONITOR].left);
  addNumber(out, u"SY0", p[PLACE_MONITOR].top);
  addNumber(out, u"SX1", p[PLACE_MONITOR].right);
  addNumber(out, u"SY1", p[PLACE_MONITOR].bottom);
  addNumber(out, u"DX0", p[PLACE_TEXT].left);
  addNumber(out, u"DY0", p[PLACE_TEXT].top);
  addNumber(out, u"DX1", p[PLACE_TEXT].right);
  addNumber(out, u"DY1", p[PLACE_TEXT].bottom);
  // MIDI inputs come last, in the order they were read.
  for (const std::u16string& input : s.midiInputs) addText(out, u"#DI", input);
  return out;
}

void parseSettings(std::u16string_view text, Settings& settings) {
  // Keys absent from the text leave the existing values as they are, and aliases and MIDI inputs
  // are appended to the lists already held.
  for (const std::u16string& line : splitLines(text, LINE_LIMIT)) readLine(settings, line);
}

std::u16string decodeTextFile(Platform& platform, std::string_view bytes) {
  std::u16string text;
  // UTF-16LE after an FF FE mark, with the low byte first; an odd trailing byte is dropped.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                    static_cast<unsigned char>(bytes[i + 1]) << 8);
  } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    text = fromUtf8(bytes.substr(3));
  } else {
    platform.ansiDecoder()->decode(bytes, true, text);
  }
  return text;
}

std::string utf16leWithMark(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + text.size() * 2);
  for (char16_t c : text) {
    // The low byte goes first, after the FF FE mark, matching what decodeTextFile reads.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

bool readTextFile(Platform& platform, std::u16string_view path, std::u16string& text, size_t limit) {
  auto reader = platform.openRead(path);
  if (!reader) return false;
  std::string bytes;
  char buffer[4096];
  while (size_t n = reader->read(buffer, sizeof buffer)) {
    // Fails as soon as the total would pass limit; since bytes.size() never exceeds limit, the
    // subtraction cannot wrap. On any failure, text is left unchanged.
    if (n > limit - bytes.size()) return false;
    bytes.append(buffer, n);
  }
  text = decodeTextFile(platform, bytes);
  return true;
}

std::vector<std::u16string> splitLines(std::u16string_view text, size_t limit) {
  std::vector<std::u16string> lines;
  std::u16string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // CR before LF is dropped, so a CR LF line ends in a single '\n'; a lone CR stays in the line.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    line += c;
    // Lines keep their '\n', and a line reaching limit characters is cut there; with a limit of
    // 519, a 600-character line becomes 519 characters and then 81.
    if (c == u'\n' || line.size() == limit) {
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  // A last line without a line end is kept; empty text gives no lines.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

bool readSettings(Platform& platform, std::u16string_view path, Settings& settings) {
  std::u16string text;
  // refusedFile is set only when a file exists but cannot be read or is too large; a missing file
  // fails with it left empty, and settings stay untouched on any failure.
  settings.refusedFile.clear();
  if (!readTextFile(platform, path, text, SETTINGS_FILE_LIMIT)) {
    if (!path.empty() && platform.fileKind(path) != FileKind::MISSING) settings.refusedFile = path;
    return false;
  }
  parseSettings(text, settings);
  return true;
}

bool writeSettings(Platform& platform, std::u16string_view path, const Settings& settings) {
  return platform.replaceFile(path, utf16leWithMark(formatSettings(settings)));
}

// Takes exactly six hex digits in either case, RRGGBB, and returns them with red in the low byte;
// "FF8000" gives 0x0080FF, and anything else gives -1.
int32_t statusLineColourRef(std::u16string_view text) {
  if (text.size() != 6) return -1;
  int32_t rgb = 0;
  for (char16_t c : text) {
    int digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else return -1;
    rgb = rgb << 4 | digit;
  }
  return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

// The default PathRules serve Windows.
PathRules windowsPathRules() { return PathRules{}; }

PathRules linuxPathRules() {
  PathRules rules;
  rules.separator = u'/';
  rules.driveLetters = false;
  rules.lameProgram = u"lame";
  // Relative to the LilyPond folder taken from the settings.
  rules.lilyPondProgram = u"bin/lilypond";
  rules.defaultLame = u"/usr/bin/lame";
  rules.defaultLilyPond = u"/usr/bin/lilypond";
  return rules;
}

PathRules hostPathRules() {
#ifdef _WIN32
  return windowsPathRules();
#else
  return linuxPathRules();
#endif
}

std::u16string folderOf(std::u16string_view path, const PathRules& rules) {
  // With drive letters, '\\', '/' or ':' all end the folder part; the result keeps that character,
  // and a path with none gives an empty folder.
  size_t at = path.find_last_of(rules.driveLetters ? std::u16string_view(u"\\/:") : std::u16string_view(u"/"));
  return at == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, at + 1));
}

bool isAbsolutePath(std::u16string_view path, const PathRules& rules) {
  return isAbsolutePathText(path, rules.driveLetters);
}

ExternalPrograms checkExternalPrograms(const Settings& s, Platform& platform, std::u16string_view programPath,
                                       const ProgramNeeds& needs, const PathRules& rules) {
  const std::u16string programFolder = folderOf(programPath, rules);
  // Relative paths are taken from the program's folder; an empty path stays empty, so isFile and
  // isFolder reject it.
  auto complete = [&](const std::u16string& path) {
    if (path.empty() || isAbsolutePath(path, rules)) return path;
    return programFolder + path;
  };
  auto isFile = [&](const std::u16string& path) {
    return !path.empty() && platform.fileKind(path) == FileKind::PLAIN_FILE;
  };
  auto isFolder = [&](const std::u16string& path) {
    return !path.empty() && platform.fileKind(path) == FileKind::FOLDER;
  };

  ExternalPrograms out;
  out.refusedSettings = s.refusedFile;
  if (!s.manualViewer.empty()) {
    std::u16string viewer = complete(s.manualViewer);
    // A viewer that is set but not found is reported with INVALID_VIEWER_MARK, while a missing
    // editor or folder just stays unset.
    out.manualViewer = isFile(viewer) ? viewer : std::u16string(INVALID_VIEWER_MARK);
  }
  if (std::u16string editor = complete(s.textEditor); isFile(editor)) out.textEditor = editor;
  if (std::u16string folder = withSeparator(complete(s.soundFontFolder), rules); isFolder(folder))
    out.soundFontFolder = folder;
  if (std::u16string folder = withSeparator(complete(s.pluginFolder), rules); isFolder(folder))
    out.pluginFolder = folder;

  // LAME is looked for unless batch mode runs without an MP3 export, and LilyPond unless batch
  // mode runs without a score export.
  if (!needs.batchMode || needs.mp3) {
    // An empty setting uses the default path; otherwise the setting is a folder that gets the
    // program's name, so "tools" on Linux becomes the program folder plus "tools/lame".
    std::u16string lame = s.lamePath.empty() ? rules.defaultLame
                                             : joinPath(withSeparator(complete(s.lamePath), rules), rules.lameProgram, rules);
    if (isFile(lame)) out.lame = lame;
  }
  if (!needs.batchMode || needs.score) {
    std::u16string lily = s.lilyPondPath.empty()
                              ? rules.defaultLilyPond
                              : joinPath(withSeparator(complete(s.lilyPondPath), rules), rules.lilyPondProgram, rules);
    if (isFile(lily)) out.lilyPond = lily;
  }
  return out;
}

std::u16string settingsPath(Platform& platform, std::u16string_view programPath, const PathRules& rules,
                            std::u16string_view configHome, std::u16string_view home) {
  std::u16string beside = folderOf(programPath, rules) + u"zelvo.ini";
  // With drive letters, the file is always beside the program; elsewhere it is used there when it
  // exists.
  if (rules.driveLetters || platform.fileKind(beside) == FileKind::PLAIN_FILE) return beside;
  // Only absolute configuration folders count, as the XDG rules say.
  if (!configHome.empty() && configHome[0] == u'/') return joinPath(joinPath(configHome, u"zelvo", rules), u"zelvo.ini", rules);
  // Then home/.config, and if there is no home either, beside the program.
  if (!home.empty()) return joinPath(home, u".config/zelvo/zelvo.ini", rules);
  return beside;
}

std::u16string formatParameterFile(const ParameterFile& file) {
  // The first line is a ';' remark with the plugin name, which parseParameterFile skips.
  std::u16string out = u"; " + file.pluginName + u"\r\n";
  // The current program is written 1-based as p0, and only when the plugin has more than one
  // program.
  if (file.programCount > 1) out += u"p0=" + decimal(file.currentProgram + 1) + u"\r\n";
  for (size_t i = 0; i < file.parameters.size(); ++i) {
    // Six decimals with a point whatever the user's locale says.
    char digits[64];
    // to_chars ignores the locale; 0.5 is written as "p1=0.500000".
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<double>(file.parameters[i]),
                                   std::chars_format::fixed, 6);
    out += u"p" + decimal(static_cast<int64_t>(i) + 1) + u"=" + fromUtf8(std::string_view(digits, end - digits)) +
           u"\r\n";
  }
  return out;
}

ParameterValues parseParameterFile(std::u16string_view text) {
  ParameterValues values;
  for (const std::u16string& piece : splitLines(text, PARAMETER_LINE_LIMIT)) {
    // Blanks and line ends are removed, so "p3 = 0.25" reads as index 3.
    std::u16string line = removeBlanks(piece);
    while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.pop_back();
    size_t equals = line.find(u'=');
    // Remark lines and lines without '=' are skipped, as is the tail of a line longer than
    // PARAMETER_LINE_LIMIT unless it starts with 'p'.
    if (line.empty() || line[0] != u'p' || equals == std::u16string::npos) continue;
    int32_t index = readNumber(std::u16string_view(line).substr(1, equals - 1));
    std::string value = toUtf8(std::u16string_view(line).substr(equals + 1));
    // "p3=0.25" gives the pair (2, 0.25); a number that from_chars cannot read stays 0, and
    // negative indexes are ignored.
    if (index >= 1) {
      double number = 0;
      std::from_chars(value.data(), value.data() + value.size(), number);
      values.parameters.emplace_back(index - 1, number);
    } else if (index == 0) {
      // p0 gives the program back 0-based.
      values.program = readNumber(std::u16string_view(line).substr(equals + 1)) - 1;
    }
  }
  return values;
}

bool writeParameterFile(Platform& platform, std::u16string_view path, const ParameterFile& file) {
  return platform.replaceFile(path, utf16leWithMark(formatParameterFile(file)));
}

bool readParameterFile(Platform& platform, std::u16string_view path, ParameterValues& values) {
  std::u16string text;
  if (!readTextFile(platform, path, text)) return false;
  // On success, the whole values structure is replaced with what the file held.
  values = parseParameterFile(text);
  return true;
}

Language uiLanguage(std::u16string_view setting, bool userLanguageIsJapanese) {
  // "ja" and "en" count in any letter case; any other setting, including an empty one, follows the
  // user's language.
  std::u16string upper(setting);
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  if (upper == u"JA") return Language::JAPANESE;
  if (upper == u"EN") return Language::ENGLISH;
  return userLanguageIsJapanese ? Language::JAPANESE : Language::ENGLISH;
}

}  // namespace zelvo
