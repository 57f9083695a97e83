/*
 * Runs one star command token: it checks the quoted form, reads the four-letter name and
 * dispatches to a handler. The handlers update the Song directly, or append events at the current
 * finger through addEvent. Once-only commands (HEAD, ROOM, COLR, LAME, `0` of LILY and the empty
 * DATA) go through checkOnce, and errors go through the interpreter's report. The free functions
 * that split and screen encoder options, and the media-path check, are shared outside this class.
 * POOL bytes persist in the song and are prefixed to every later DATA message.
 */
#include "compiler/star_commands.h"

#include <algorithm>
#include <array>

#include "compiler/check_once.h"
#include "compiler/score_options.h"
#include "compiler/sysex_data.h"
#include "base/text.h"
#include "platform/platform.h"

namespace zelvo {

namespace {

// Sizes are counted in UTF-16 code units of the token text.
constexpr size_t STAR_COMMAND_LIMIT = 1024;
constexpr size_t EDIT_COMMAND_LIMIT = 150;
constexpr size_t MEDIA_PATH_LIMIT = 260;
constexpr size_t FONT_NAME_LIMIT = 31;
constexpr char16_t ZERO_WIDTH_SPACE = 0x200B;

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Digits only, at most `limit`; -1 for anything else (empty included).
int plainNumber(std::u16string_view text, int limit) {
  if (text.empty()) return -1;
  int value = 0;
  for (char16_t c : text) {
    if (!isDigit(c)) return -1;
    value = value * 10 + (c - u'0');
    if (value > limit) return limit + 1;
  }
  return value;
}

// Replaces the first `%c` with the command letter; every caller passes a pattern that holds `%c`.
std::u16string withLetter(std::u16string_view pattern, char16_t letter) {
  std::u16string out(pattern);
  out.replace(out.find(u"%c"), 2, 1, letter);
  return out;
}

// Built afresh for each token. It keeps references to the interpreter and to its song and
// reporter, so it must not outlive them.
class StarCommands {
 public:
  explicit StarCommands(Interpreter& interpreter)
      : in_(interpreter), song_(interpreter.song), reporter_(interpreter.reporter) {}

  int run(std::u16string_view text);

 private:
  int edit(std::u16string_view text);
  int textEvent(int8_t kind, std::u16string_view parameter);
  int head(std::u16string_view parameter);
  int wave(std::u16string_view parameter);
  int font(std::u16string_view parameter);
  int pool(std::u16string_view parameter);
  int data(std::u16string_view parameter);
  int fing(std::u16string_view parameter);
  int room(std::u16string_view parameter);
  int colr(std::u16string_view parameter);
  int lame(std::u16string_view parameter);

  // A new event at the current finger's place, which becomes its last event.
  SongEvent* addEvent(int8_t kind, std::u16string_view text);
  // Prefixes a zero-width space and a blank to display texts such as TEXT, MARK, STOP, HEAD and
  // WAVE.
  static std::u16string shown(std::u16string_view text) { return std::u16string{ZERO_WIDTH_SPACE, u' '} += text; }

  Interpreter& in_;
  Song& song_;
  Reporter& reporter_;
};

// Each new event is inserted after the finger's last event at its current tick and then becomes
// that last event. Successive commands at one place therefore keep their written order.
SongEvent* StarCommands::addEvent(int8_t kind, std::u16string_view text) {
  Finger& f = in_.finger();
  SongEvent* e = song_.insertEvent(f.lastEvent, f.positionTick, 0);
  e->kind = kind;
  e->text = song_.songText(text);
  e->line = song_.currentLine;
  f.lastEvent = e;
  return e;
}

int StarCommands::run(std::u16string_view text) {
  // A `(` or `"` straight after the first character marks the append form, which has its own
  // grammar and length limit.
  if (text.size() >= 2 && (text[1] == u'(' || text[1] == u'"')) return edit(text);
  // The other form is one character, a four-letter name, then a quoted parameter. For example
  // `*TEXT"hi"` has name TEXT and parameter `hi`; a missing quote at index 5 is not a star
  // command.
  if (text.size() < 6 || text[5] != u'"') return COMMAND_SYNTAX;
  if (text.size() > STAR_COMMAND_LIMIT) return in_.report(u"コマンドのパラメータが長すぎます");
  if (text.size() < 7 || text.back() != u'"') return in_.report(u"パラメータが完結していません");
  const std::u16string_view name = text.substr(1, 4);
  const std::u16string_view parameter = text.substr(6, text.size() - 7);
  if (name == u"DRUM") return COMMAND_DONE;  // the bracket pass applied it
  if (name == u"FING") return fing(parameter);
  if (name == u"ROOM") return room(parameter);
  if (name == u"COLR") return colr(parameter);
  // Notation is withheld inside any macro call depth above zero.
  if (name == u"LILY") return applyScoreOption(song_, reporter_, parameter, in_.macroCallDepth > 0);
  if (name == u"LAME") return lame(parameter);
  if (name == u"TEXT") return textEvent(TEXT_MARK, parameter);
  if (name == u"MARK") return textEvent(SECTION_MARK, parameter);
  // A bare `*STOP""` stops the interpreter; with text it becomes a stop mark event.
  if (name == u"STOP") return parameter.empty() ? COMMAND_STOP : textEvent(STOP_MARK, parameter);
  if (name == u"HEAD") return head(parameter);
  if (name == u"WAVE") return wave(parameter);
  if (name == u"FONT") return font(parameter);
  if (name == u"POOL") return pool(parameter);
  if (name == u"DATA") return data(parameter);
  return COMMAND_SYNTAX;
}

int StarCommands::textEvent(int8_t kind, std::u16string_view parameter) {
  std::u16string text(parameter);
  if (checkTextLength(song_, reporter_, text)) return COMMAND_REPORTED;
  addEvent(kind, shown(text));
  return COMMAND_DONE;
}

int StarCommands::head(std::u16string_view parameter) {
  if (checkOnce(song_, reporter_, ONCE_HEAD)) return COMMAND_REPORTED;
  std::u16string text(parameter);
  if (checkTextLength(song_, reporter_, text)) return COMMAND_REPORTED;
  // The title font is taken from currentFont at this point, so only a FONT command before HEAD
  // affects it.
  song_.songTitle = shown(text);
  song_.titleFont = song_.currentFont;
  return COMMAND_DONE;
}

int StarCommands::wave(std::u16string_view parameter) {
  if (parameter.size() > MEDIA_PATH_LIMIT) return in_.report(u"WAVEファイルのパス名が長すぎます");
  // The path is opened by the media player when playback reaches it: only a
  // plain local file may get that far.
  if (!isPlainMediaPath(parameter)) return in_.report(u"WAVEファイルのパス名にミスがあります");
  addEvent(MEDIA_CUE, shown(parameter));
  return COMMAND_DONE;
}

int StarCommands::font(std::u16string_view parameter) {
  char16_t style = u'0';
  std::u16string_view namePart = parameter;
  // The last comma separates the style digit, so font names may contain commas. `Name, 2` gives
  // style `2` and name `Name`, while `Name,12` is refused.
  if (const size_t comma = parameter.rfind(u','); comma != std::u16string_view::npos) {
    const std::u16string digit = removeBlanks(parameter.substr(comma + 1));
    if (digit.size() != 1 || digit[0] < u'0' || digit[0] > u'3')
      return in_.report(u"フォント修飾は(0,1,2,3)のいずれかです");
    style = digit[0];
    namePart = parameter.substr(0, comma);
  }
  std::u16string name = trimText(namePart);
  if (name.size() > FONT_NAME_LIMIT) return in_.report(u"フォント名は31文字までです");
  // Batch runs check the syntax but never query installed fonts or emit font events.
  if (reporter_.batchMode) return COMMAND_DONE;
  // An empty name reuses the current font name without its leading style character, so `,1`
  // changes only the style.
  if (name.empty()) name = song_.currentFont.substr(1);
  // A font that is not installed is skipped without an error.
  if (!reporter_.platform().fontFamilyInstalled(name)) return COMMAND_DONE;
  std::u16string text(1, style);
  text += name;
  addEvent(FONT_CHANGE, text);
  song_.currentFont = text;
  return COMMAND_DONE;
}

int StarCommands::pool(std::u16string_view parameter) {
  std::vector<uint8_t> bytes;
  // A later POOL replaces the whole pool rather than adding to it.
  if (parseHexData(song_, reporter_, removeBlanks(parameter), bytes) < 0) return COMMAND_REPORTED;
  song_.poolBytes = std::move(bytes);
  return COMMAND_DONE;
}

int StarCommands::data(std::u16string_view parameter) {
  // The empty form is once-only and sets skipSetup instead of emitting data.
  if (parameter.empty()) {
    if (checkOnce(song_, reporter_, ONCE_DATA)) return COMMAND_REPORTED;
    song_.skipSetup = 1;
    return COMMAND_DONE;
  }
  std::vector<uint8_t> bytes;
  const int count = parseHexData(song_, reporter_, removeBlanks(parameter), bytes);
  if (count < 0) return COMMAND_REPORTED;
  if (count == 0) return in_.report(u"処理すべきデータがありません");
  // One text unit per byte, F0 and F7 included; the count says how many,
  // since data bytes may be zero.
  std::u16string message(1, char16_t{0xF0});
  for (uint8_t b : song_.poolBytes) message += static_cast<char16_t>(b);
  for (uint8_t b : bytes) message += static_cast<char16_t>(b);
  message += char16_t{0xF7};
  SongEvent* e = addEvent(SYSEX_EVENT, message);
  // The length is kept alongside the text because zero bytes are legal. A two-byte pool and three
  // data bytes give 2 + 3 + 2 = 7.
  e->partnerNumber = static_cast<uint32_t>(message.size());
  return COMMAND_DONE;
}

bool isFingCommandCharacter(char16_t c) { return std::u16string_view(u"?opqvwxy").find(c) != std::u16string_view::npos; }

// The selection starts as every member. Letters before `(` narrow it to those members until `)`
// restores all of them. Each command character opens a command that runs up to the next command
// character, member letter or `)`. The selection is written to the interpreter's fingSelection
// before each fingerCommand call that follows it, and the first nonzero result ends the parse.
int StarCommands::fing(std::u16string_view parameter) {
  const std::u16string text = removeBlanks(parameter);
  auto& selection = in_.fingSelection;
  selection.fill(1);
  bool inGroup = false;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (memberChannel(c) >= 0) {
      if (inGroup) return COMMAND_SYNTAX;
      selection.fill(0);
      while (i < text.size() && memberChannel(text[i]) >= 0) selection[memberChannel(text[i++])] = 1;
      if (i == text.size() || text[i] != u'(') return COMMAND_SYNTAX;
      continue;
    }
    if (c == u'(') {
      if (inGroup) return COMMAND_SYNTAX;
      inGroup = true;
      ++i;
      continue;
    }
    if (c == u')') {
      if (!inGroup) return COMMAND_SYNTAX;
      inGroup = false;
      selection.fill(1);
      ++i;
      continue;
    }
    if (!isFingCommandCharacter(c)) return COMMAND_SYNTAX;
    // The command text includes its trailing characters, such as digits, up to the next stop
    // character.
    size_t end = i + 1;
    while (end < text.size() && !isFingCommandCharacter(text[end]) && memberChannel(text[end]) < 0 &&
           text[end] != u')')
      ++end;
    if (int result = in_.fingerCommand(true, std::u16string_view(text).substr(i, end - i))) return result;
    i = end;
  }
  return inGroup ? COMMAND_SYNTAX : COMMAND_DONE;
}

struct VenuePart {
  char16_t letter;
  int macroSlot;
  int defaultMacro;
  int parameterCount;
};

// Largest value of each effect slot.
constexpr std::array<int, EFFECT_SLOT_COUNT> EFFECT_SLOT_MAXIMUM = {7, 7, 7, 127, 127, 127, 127, 7,
                                                                     7, 127, 127, 127, 127, 127, 127};

// R and Q may each appear once, in either order, as a letter, an optional pattern digit and an
// optional bracketed list. For example `R3(5,,100)Q` stores 3 in slot 0, 5 in slot 1 and 100 in
// slot 3, leaves slot 2 as it was, and gives Q its default 2 in slot 7.
int StarCommands::room(std::u16string_view parameter) {
  if (checkOnce(song_, reporter_, ONCE_ROOM)) return COMMAND_REPORTED;
  const std::u16string text = removeBlanks(parameter);
  // Reverb starts at slot 0 with default 4 and up to six values. Chorus starts at slot 7 with
  // default 2 and up to seven values. A part's values fill the slots after its pattern slot.
  constexpr VenuePart REVERB{u'R', 0, 4, 6}, CHORUS{u'Q', 7, 2, 7};
  bool seen[2] = {false, false};
  auto setSlot = [&](int slot, int value) { song_.effectSlots[slot][EFFECT_SLOT_DATA] = static_cast<uint8_t>(value); };
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c != u'R' && c != u'Q') return in_.report(u"演奏会場の記述にミスがあります");
    const VenuePart& part = c == u'R' ? REVERB : CHORUS;
    // Index 0 tracks R and index 1 tracks Q.
    if (seen[c == u'Q']) return in_.report(withLetter(u"%c指定が重複しています", c));
    seen[c == u'Q'] = true;
    size_t end = ++i;
    while (end < text.size() && isDigit(text[end])) ++end;
    int macro = part.defaultMacro;
    // Without digits the default pattern is stored, so a bare `Q` still writes slot 7.
    if (end > i) {
      macro = plainNumber(text.substr(i, end - i), 7);
      if (macro > 7) return in_.report(withLetter(u"%cのパターン値が不正です", c));
    }
    setSlot(part.macroSlot, macro);
    i = end;
    if (i == text.size() || text[i] != u'(') continue;
    ++i;
    // Values are split on commas up to `)`, and an empty value leaves its slot unchanged. The
    // count is checked before the value, so `R(,,,,,,)` with seven empty places is refused as too
    // many.
    for (int position = 0;; ++position) {
      end = i;
      while (end < text.size() && text[end] != u',' && text[end] != u')') ++end;
      if (position >= part.parameterCount) return in_.report(withLetter(u"%cのパラメータが多すぎます", c));
      const std::u16string_view item = std::u16string_view(text).substr(i, end - i);
      if (!item.empty()) {
        const int slot = part.macroSlot + 1 + position;
        const int value = plainNumber(item, EFFECT_SLOT_MAXIMUM[slot]);
        // Each value has its own maximum from EFFECT_SLOT_MAXIMUM, for example 7 for slot 1 and
        // 127 for slot 3.
        if (value < 0 || value > EFFECT_SLOT_MAXIMUM[slot]) return in_.report(withLetter(u"%cのパラメータ値が不正です", c));
        setSlot(slot, value);
      }
      if (end == text.size()) return in_.report(withLetter(u"%cパラメータの閉じ括弧がありません", c));
      i = end + 1;
      if (text[end] == u')') break;
    }
  }
  for (auto& slot : song_.effectSlots) {
    const uint8_t data = slot[EFFECT_SLOT_DATA];
    if (data == 0xFF) continue;
    // For each slot whose data byte is not 0xFF, the following byte is set so that 0x40 + 0x01 +
    // byte 7 + data + that byte is a multiple of 128. A sum of 71 gives 57, and a sum of 128 gives
    // 0 through the outer modulo.
    slot[EFFECT_SLOT_DATA + 1] = static_cast<uint8_t>((128 - (0x40 + 0x01 + slot[7] + data) % 128) % 128);
  }
  return COMMAND_DONE;
}

int StarCommands::colr(std::u16string_view parameter) {
  if (checkOnce(song_, reporter_, ONCE_COLR)) return COMMAND_REPORTED;
  const std::u16string text = removeBlanks(parameter);
  size_t i = 0;
  while (i < text.size()) {
    // Each group is one or more member letters and six hex digits in brackets, repeated without
    // separators once blanks are removed.
    const size_t open = text.find(u'(', i);
    if (open == std::u16string::npos) return in_.report(u"色コードの開き括弧がありません");
    if (open == i) return in_.report(u"メンバーIDにミスがあります");
    for (size_t k = i; k < open; ++k)
      if (memberChannel(text[k]) < 0) return in_.report(u"メンバーIDにミスがあります");
    const size_t close = text.find(u')', open);
    if (close == std::u16string::npos) return in_.report(u"色コードの閉じ括弧がありません");
    if (close - open - 1 != 6) return in_.report(u"色コードの記述は６桁です");
    uint32_t rgb = 0;
    for (size_t k = open + 1; k < close; ++k) {
      const int d = hexDigit(text[k]);
      if (d < 0) return in_.report(u"色コードの記述にミスがあります");
      rgb = rgb << 4 | static_cast<uint32_t>(d);
    }
    // The digits are read as RRGGBB and stored with red and blue swapped: `FF8000` becomes
    // 0x0080FF.
    const uint32_t colour = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
    for (size_t k = i; k < open; ++k) song_.memberColours[memberChannel(text[k])] = colour;
    i = close + 1;
  }
  return COMMAND_DONE;
}

int StarCommands::lame(std::u16string_view parameter) {
  if (checkOnce(song_, reporter_, ONCE_LAME)) return COMMAND_REPORTED;
  std::u16string text = trimText(parameter);
  unescapeText(text);
  // Checked whether or not an encoder is configured here, so that a score
  // fails the same way on every machine.
  std::vector<std::u16string> arguments = splitLameOptions(text);
  if (unsafeLameArgument(arguments) >= 0)
    return in_.report(u"*LAMEコマンドではファイルやフォルダーを指定するオプションは使えません");
  // The option screening above has already run, so a score with an unsafe option fails even where
  // no encoder is configured. Only then are the options dropped when unconfigured or empty.
  if (!song_.lameConfigured || text.empty()) return COMMAND_DONE;
  song_.lameOptions = song_.songText(text);
  song_.lameArguments = std::move(arguments);
  return COMMAND_DONE;
}

// `*"text"` appends with position -1 and count 0. `*(p,n)"text"` sets the position, with a leading
// `-` counting from the end, and an optional count of characters to delete.
int StarCommands::edit(std::u16string_view text) {
  if (text.size() > EDIT_COMMAND_LIMIT) return in_.report(u"追記指定が長すぎます");
  size_t quote = 1;
  int position = -1;
  int count = 0;
  if (text[1] == u'(') {
    const size_t close = text.find(u')', 2);
    const size_t comma = text.find(u',', 2);
    const size_t positionEnd = std::min({close, comma, text.size()});
    std::u16string_view positionText = text.substr(2, positionEnd - 2);
    const bool fromEnd = !positionText.empty() && positionText[0] == u'-';
    if (fromEnd) positionText.remove_prefix(1);
    const int value = plainNumber(positionText, 127);
    if (value < 0) return in_.report(u"挿入位置にミスがあります");
    if (value > 127) return in_.report(u"挿入位置の指定範囲は(-127～127)です");
    // Counting from the end is shifted by one: `-0` becomes -1 and `-3` becomes -4. Positions from
    // the start run 0 to 127.
    position = fromEnd ? -1 - value : value;
    if (positionEnd == comma && comma < close) {
      // A comma with no closing bracket gives -1 here, which the range check reports.
      count = close == std::u16string_view::npos ? -1 : plainNumber(text.substr(comma + 1, close - comma - 1), 127);
      if (count < 1 || count > 127) return in_.report(u"削除字数の指定範囲は(1～127)です");
    }
    if (close == std::u16string_view::npos || close + 1 >= text.size() || text[close + 1] != u'"')
      return COMMAND_SYNTAX;
    quote = close + 1;
  }
  if (text.size() < quote + 2 || text.back() != u'"') return in_.report(u"追記指定が完結していません");
  std::u16string inserted(text.substr(quote + 1, text.size() - quote - 2));
  unescapeText(inserted);
  SongEvent* e = addEvent(TEXT_APPEND, inserted);
  // Negative positions are kept as their two's-complement byte: -4 is stored as 252.
  e->finger = static_cast<uint8_t>(static_cast<int8_t>(position));
  e->staffStep = static_cast<int8_t>(count);
  return COMMAND_DONE;
}

bool isSeparator(char16_t c) { return c == u' ' || c == u'\t' || c == IDEOGRAPHIC_SPACE; }

}  // namespace

int runStarCommand(Interpreter& interpreter, ScoreToken& token) {
  return StarCommands(interpreter).run(token.view());
}

// Splits on unquoted blanks, tabs and ideographic spaces. Double quotes toggle quoting and are
// dropped, and they join the text around them: `-b 128 x"a b"` gives `-b`, `128` and `xa b`. A
// lone `""` yields one empty argument.
std::vector<std::u16string> splitLameOptions(std::u16string_view options) {
  std::vector<std::u16string> arguments;
  std::u16string current;
  bool inArgument = false;
  bool quoted = false;
  for (char16_t c : options) {
    if (c == u'"') {
      quoted = !quoted;
      inArgument = true;
    } else if (!quoted && isSeparator(c)) {
      if (inArgument) arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

int unsafeLameArgument(const std::vector<std::u16string>& arguments) {
  // The encoder's options that read a file (album art), take further input
  // files or send the output to another folder. Its option names are never
  // abbreviated, but it compares them ignoring case: `--TI` is `--ti`.
  static constexpr std::u16string_view FILE_OPTIONS[] = {u"--ti", u"--nogap", u"--nogapout", u"--nogapdir",
                                                         u"--out-dir"};
  auto sameName = [](std::u16string_view argument, std::u16string_view option) {
    if (argument.size() != option.size()) return false;
    for (size_t k = 0; k < option.size(); ++k) {
      char16_t c = argument[k];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      if (c != option[k]) return false;
    }
    return true;
  };
  // Returns the index of the first argument that matches a listed option, or -1. Every argument is
  // compared against the whole list.
  for (size_t i = 0; i < arguments.size(); ++i) {
    for (std::u16string_view option : FILE_OPTIONS)
      if (sameName(arguments[i], option)) return static_cast<int>(i);
  }
  return -1;
}

bool isPlainMediaPath(std::u16string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t c = path[i];
    // Control characters and the characters `<>"|?*` refuse the path outright.
    if (c < 0x20 || c == 0x7F) return false;
    if (std::u16string_view(u"<>\"|?*").find(c) != std::u16string_view::npos) return false;
    // A colon only as the drive's: anything else is a URL, a stream or a device.
    if (c == u':' && !(i == 1 && upper(path[0]) >= u'A' && upper(path[0]) <= u'Z')) return false;
  }
  auto isSlash = [](char16_t c) { return c == u'\\' || c == u'/'; };
  // Network shares and \\.\ or \\?\ device paths.
  if (path.size() >= 2 && isSlash(path[0]) && isSlash(path[1])) return false;
  // Device names stay devices in any folder and with any extension.
  static constexpr std::u16string_view DEVICES[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
  // Each component between slashes is checked with the drive prefix removed, everything from its
  // first dot cut off, trailing blanks removed and letters upper-cased. So `C:\music\aux.wav` and
  // `C:NUL` are both refused. The loop runs while start is at most the length, so a trailing slash
  // also checks one empty component.
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !isSlash(path[end])) ++end;
    std::u16string_view part = path.substr(start, end - start);
    if (start == 0 && part.size() >= 2 && part[1] == u':') part.remove_prefix(2);
    part = part.substr(0, part.find(u'.'));
    while (!part.empty() && part.back() == u' ') part.remove_suffix(1);
    std::u16string name;
    for (char16_t c : part) name += upper(c);
    for (std::u16string_view device : DEVICES)
      if (name == device) return false;
    // `COM` or `LPT` followed by one digit is refused, such as `com1.mp3`; longer names such as
    // `COM10` pass.
    if (name.size() == 4 && (name.starts_with(u"COM") || name.starts_with(u"LPT")) && name[3] >= u'0' &&
        name[3] <= u'9')
      return false;
    start = end + 1;
  }
  return true;
}

}  // namespace zelvo
