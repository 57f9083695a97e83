/*
 * Turns written note lengths into ticks, and the text after a slash into a finger's gate.
 * measureLength scans terms joined by `^` and `~`. Each term is a note value with dots, raw `i`
 * ticks or the default, optionally followed by backtick multipliers. It returns a total,
 * LENGTH_SYNTAX, or LENGTH_REPORTED with a message; parseLength shows that message, and parseGate
 * calls parseLength for gate lengths. readDecimal reads every number, and the only state written
 * is the finger's gate fields in parseGate.
 */
#include "compiler/lengths.h"

namespace zelvo {

// Ticks count 960 to a quarter, as in measureLength's switch; a dot adds half and two dots three
// quarters, so "4.." is 960 + 720 = 1680. measureLength rejects 128, so the two 128 entries are
// never produced by parsing.
const std::array<NoteValue, 21> NOTE_VALUES = {{
    {"1", 3840},  {"2..", 3360}, {"2.", 2880},  {"2", 1920},   {"4..", 1680}, {"4.", 1440}, {"4", 960},
    {"8..", 840}, {"8.", 720},   {"8", 480},    {"16..", 420}, {"16.", 360},  {"16", 240},  {"32..", 210},
    {"32.", 180}, {"32", 120},   {"64..", 105}, {"64.", 90},   {"64", 60},    {"128.", 45}, {"128", 30},
}};

namespace {

// Equal to 2^30 − 1. It is checked after each multiplication, so a term stays below it before the
// next multiplier; with at most six digits that product cannot overflow int64.
constexpr int64_t MULTIPLIED_LIMIT = 1073741823;

// Shows the message immediately and returns LENGTH_REPORTED, so the caller must not add its
// general syntax message too.
int32_t fail(Song& song, Reporter& reporter, std::u16string_view message) {
  reporter.reportSyntaxError(song, ERROR_LINE_SINGLE, message);
  return LENGTH_REPORTED;
}

// measureLength has no song or reporter, so it only records which message parseLength should show.
int32_t failWith(const char16_t** message, const char16_t* text) {
  *message = text;
  return LENGTH_REPORTED;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

int32_t readDecimal(std::u16string_view text, size_t& at, int maxDigits) {
  size_t start = at;
  int64_t value = 0;
  while (at < text.size() && isDigit(text[at])) {
    // Digits past maxDigits are still consumed, so `at` ends after the whole run and the caller
    // gets -3 instead of stray digits being read as trailing text.
    if (static_cast<int>(at - start) < maxDigits) value = value * 10 + (text[at] - u'0');
    ++at;
  }
  if (at == start) return -1;
  if (static_cast<int>(at - start) > maxDigits) return -3;
  return static_cast<int32_t>(value);
}

// Worked values: 7 → 15, 320 → 320 − 5 = 315, 960 stays 960; 0 and negatives are returned
// unchanged.
int32_t notationGranule(int32_t length) {
  if (length <= 0) return length;
  if (length < 30) return 15;
  return length - length % 15;
}

int32_t measureLength(int32_t defaultLength, LengthMode mode, std::u16string_view text,
                      const char16_t** message) {
  const char16_t* ignored = nullptr;
  // A null message is pointed at a local so failWith can always write through it.
  if (!message) message = &ignored;
  int64_t total = 0;
  size_t at = 0;
  int sign = 1;
  for (;;) {
    int64_t term;
    if (at < text.size() && text[at] == u'i') {
      ++at;
      // Seven or more digits give -3, which is below 1 and so ends in the range message rather
      // than a syntax result.
      int32_t n = readDecimal(text, at);
      if (n == -1) return LENGTH_SYNTAX;
      if (n < 1 || n > 960) return failWith(message, u"微分音長は(i1～i960)です");
      if (at < text.size() && text[at] == u'.') return failWith(message, u"微分音長に付点は使えません");
      term = n;
    } else if (at < text.size() && isDigit(text[at])) {
      int32_t n = readDecimal(text, at);
      int64_t ticks;
      switch (n) {
        case 0:
          ticks = 0;
          break;
        case 1:
          ticks = 3840;
          break;
        case 2:
          ticks = 1920;
          break;
        case 4:
          ticks = 960;
          break;
        case 8:
          ticks = 480;
          break;
        case 16:
          ticks = 240;
          break;
        case 32:
          ticks = 120;
          break;
        case 64:
          ticks = 60;
          break;
        default:
          return failWith(message, u"音長数値にミスがあります");
      }
      term = ticks;
      // A dotted 0 stays 0. Only two dots are read; a third stays as trailing text and makes the
      // whole length a syntax error.
      if (at < text.size() && text[at] == u'.') {
        ++at;
        if (at < text.size() && text[at] == u'.') {
          ++at;
          term = ticks + ticks * 3 / 4;
        } else {
          term = ticks + ticks / 2;
        }
      }
    } else {
      // An empty term takes the default, so "" gives the default and, with default 960, "^8" gives
      // 1440.
      if (mode == LENGTH_REQUIRED) return LENGTH_SYNTAX;
      term = defaultLength;
    }
    // Multipliers bind to the term just read, before it is added: "4^8`2" is 960 + 480·2 = 1920.
    while (at < text.size() && text[at] == u'`') {
      ++at;
      int32_t n = readDecimal(text, at);
      if (n == -3) return failWith(message, u"乗算数が大きすぎます");
      if (n <= 0) return LENGTH_SYNTAX;
      term *= n;
      if (term > MULTIPLIED_LIMIT) return failWith(message, u"乗算による音長が長すぎます");
    }
    total += sign * term;
    // The operator sets the sign of the next term only; "1~4" is 3840 − 960 = 2880.
    if (at < text.size() && (text[at] == u'^' || text[at] == u'~')) {
      sign = text[at] == u'^' ? 1 : -1;
      ++at;
      continue;
    }
    break;
  }
  // Only the character where the caller continues may remain: a gate slash after a note or
  // bracket, or a colon after a bracket. The caller must find that position itself.
  if (at < text.size()) {
    char16_t c = text[at];
    bool allowed = (c == u'/' && mode != LENGTH_REQUIRED) || (c == u':' && mode == LENGTH_BRACKET);
    if (!allowed) return LENGTH_SYNTAX;
  }
  // Checked on the total, so a running sum may dip below zero: "4~2^1" is 960 − 1920 + 3840 =
  // 2880.
  if (total < 0) return failWith(message, u"音長がマイナス値になりました");
  // Each term is under the multiplier cap, but their sum can still reach MAX_LENGTH_TICKS.
  if (total >= static_cast<int64_t>(MAX_LENGTH_TICKS)) return failWith(message, u"音長が長すぎます");
  return static_cast<int32_t>(total);
}

int32_t parseLength(Song& song, Reporter& reporter, int32_t defaultLength, LengthMode mode,
                    std::u16string_view text) {
  const char16_t* message = nullptr;
  int32_t result = measureLength(defaultLength, mode, text, &message);
  if (result == LENGTH_REPORTED) return fail(song, reporter, message);
  return result;
}

int32_t parseGate(Song& song, Reporter& reporter, Finger& finger, std::u16string_view text) {
  // A note written without anything after it keeps the gate of the note before.
  if (text.empty()) return 0;
  // Only the first slash matters; the length written before it is not parsed here.
  size_t slash = text.find(u'/');
  if (slash == std::u16string_view::npos) {
    finger.gateValue = 0;
    finger.gateMode = GATE_NONE;
    return 0;
  }
  std::u16string_view suffix = text.substr(slash + 1);
  // Percent in thousandths, "+30" → 30000. The digits must end the suffix, so "-", "-3x" and
  // seven-digit numbers are syntax errors.
  if (!suffix.empty() && (suffix[0] == u'+' || suffix[0] == u'-')) {
    size_t at = 1;
    int32_t n = readDecimal(suffix, at);
    if (n < 0 || at != suffix.size()) return LENGTH_SYNTAX;
    if (n > 100) return fail(song, reporter, u"スタッカート値の指定範囲は(-100～+100)です");
    finger.gateMode = GATE_PERCENT;
    finger.gateValue = (suffix[0] == u'+' ? n : -n) * 1000;
    return 0;
  }
  // Must come before the digit branch, which would read "0" as note value 0 and set a fixed gate
  // of 0 ticks.
  if (suffix == u"0") {
    finger.gateMode = GATE_PERCENT;
    finger.gateValue = 0;
    return 0;
  }
  if (suffix == u"=") {
    finger.gateMode = GATE_NONE;
    finger.gateValue = 0;
    return 0;
  }
  if (!suffix.empty() && (suffix[0] == u'^' || suffix[0] == u'~')) {
    // LENGTH_REQUIRED means a length must be written and no further slash or colon may follow;
    // parseLength has already reported any range error.
    int32_t length = parseLength(song, reporter, finger.defaultLength, LENGTH_REQUIRED, suffix.substr(1));
    if (length < 0) return length;
    finger.gateMode = GATE_ADD;
    finger.gateValue = suffix[0] == u'^' ? length : -length;
    return 0;
  }
  if (!suffix.empty() && (suffix[0] == u'i' || isDigit(suffix[0]))) {
    int32_t length = parseLength(song, reporter, finger.defaultLength, LENGTH_REQUIRED, suffix);
    if (length < 0) return length;
    finger.gateMode = GATE_FIXED;
    finger.gateValue = length;
    return 0;
  }
  // Slashes shorten by a quarter, a half, three quarters or seven eighths;
  // dots take part of that back.
  size_t slashes = 1;
  // The slash found above counts as the first, so "4/" (empty suffix) gives −25000 and "//"
  // (suffix "/") gives two slashes.
  size_t at = 0;
  while (at < suffix.size() && suffix[at] == u'/') ++slashes, ++at;
  size_t dots = 0;
  while (at < suffix.size() && suffix[at] == u'.') ++dots, ++at;
  if (at != suffix.size() || slashes > 4) return LENGTH_SYNTAX;
  // Values in GATE_PERCENT units, −25000 being minus 25 percent. Index 0 is never used because
  // slashes starts at 1.
  static constexpr int32_t BASE[5] = {0, -25000, -50000, -75000, -87500};
  static constexpr size_t MAX_DOTS[5] = {0, 3, 1, 1, 0};
  if (dots > MAX_DOTS[slashes]) return LENGTH_SYNTAX;
  int32_t value = BASE[slashes];
  // One dot takes back half a step: "///." is −75000 + 12500 = −62500. Two or three dots, allowed
  // only after one slash, set −6250 or −3125 directly.
  if (dots == 1) value += 12500;
  if (dots == 2) value = -6250;
  if (dots == 3) value = -3125;
  finger.gateMode = GATE_PERCENT;
  finger.gateValue = value;
  return 0;
}

}  // namespace zelvo
