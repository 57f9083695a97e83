/*
 * Builds the command line's diagnostics. `tokenColumn` reads the score again through `ScoreReader`
 * to find a token's column on a given line. `compileErrorLine` formats a syntax error as file,
 * line, column and message, adding the other line and the line's text when present.
 * `scoreArgumentProblem` explains a wrong number of score arguments and guesses the letters of an
 * unquoted `*LETTERS` pattern that the shell expanded into file names. A column of 0, which
 * `tokenColumn` returns whenever it cannot place the token, is left out by `compileErrorLine`.
 */
#include "shell/cli_messages.h"

#include <algorithm>

#include "base/text.h"
#include "source/score_reader.h"

namespace zelvo {
namespace {

// Code points, not UTF-16 units, as editors count columns.
uint32_t characterCount(std::u16string_view text) {
  uint32_t n = 0;
  for (char16_t c : text)
    if (c < 0xDC00 || c > 0xDFFF) ++n;
  return n;
}

// These are the letters accepted when working out the expanded pattern's shared tail.
constexpr std::string_view OPTION_LETTERS = "01234bcefilmnpqrstuvwxy";

}  // namespace

uint32_t tokenColumn(Platform& platform, std::u16string_view scorePath, uint32_t line, std::u16string_view token) {
  // Lines are counted from 1. A line of 0 or an empty token means the column is unknown.
  if (line == 0 || token.empty()) return 0;
  ScoreReader reader;
  if (!reader.open(platform, scorePath)) return 0;
  std::u16string text;
  uint32_t at = 1;
  // Only the characters of the wanted line are kept, with '\r' dropped so CRLF lines match.
  // Reading stops at the newline that ends that line.
  for (char16_t c = reader.nextScoreChar(); c != END_OF_SCORE; c = reader.nextScoreChar()) {
    if (c == u'\n') {
      if (at == line) break;
      ++at;
      continue;
    }
    if (at == line && c != u'\r') text += c;
  }
  // The score has fewer lines than asked for.
  if (at != line) return 0;
  const size_t first = text.find(token);
  // The token must occur exactly once on the line. In "c d c", the token "c" is ambiguous and
  // gives 0.
  if (first == std::u16string::npos || text.find(token, first + 1) != std::u16string::npos) return 0;
  // The column is 1-based and counted in characters. In "ab c", the token "c" is at index 3,
  // giving column 4.
  return characterCount(std::u16string_view(text).substr(0, first)) + 1;
}

std::u16string compileErrorLine(std::u16string_view file, const SyntaxErrorShown& error, uint32_t column,
                                Language language) {
  std::u16string message(error.message);
  // Newlines in the message become spaces, so the error stays on one output line.
  std::replace(message.begin(), message.end(), u'\n', u' ');
  std::u16string out(file);
  if (error.hasLine) {
    out += u':' + decimal(error.line);
    if (column > 0) out += u':' + decimal(column);
  }
  out += u": " + message;
  // Japanese shows both lines in ascending order. Other languages name only the other line.
  if (error.otherLine != 0) {
    const uint32_t first = std::min(error.line, error.otherLine), second = std::max(error.line, error.otherLine);
    out += language == Language::JAPANESE
               ? u" (" + lineLabel(first, language) + u"：" + lineLabel(second, language) + u")"
               : u" (also line " + decimal(error.otherLine) + u")";
  }
  // The line's text is added only when a line number is known.
  if (error.hasLine && error.hasLineText) out += u" ⇒ " + std::u16string(error.lineText);
  return out;
}

std::string scoreArgumentProblem(const std::vector<std::string>& scores, bool sawLetters) {
  if (scores.empty()) return "no score given";
  // A single named score is no problem, shown by the empty result. Only an empty name is reported.
  if (scores.size() == 1) return scores[0].empty() ? "the score's name is empty" : "";
  std::string names;
  for (const std::string& s : scores) names += (names.empty() ? "" : ", ") + s;
  std::string problem = std::to_string(scores.size()) + " scores given (" + names + "); give one";
  // When the letters were seen, the shell-expansion hint is not added.
  if (sawLetters) return problem;
  // The letters that the names other than scores all end in, as far as they
  // are option letters: what an unquoted `*LETTERS` matched.
  std::vector<std::string_view> others;
  // Names ending in ".zlv" or ".txt" are taken as scores. The rest are taken as files the expanded
  // pattern matched.
  for (const std::string& s : scores)
    if (!s.ends_with(".zlv") && !s.ends_with(".txt")) others.push_back(s);
  std::string tail;
  // Walks back from the end of the names while every other name has the same option letter at that
  // position, which needs at least two names. For "x.ec" and "y.ec": 'c' matches, then 'e', then
  // '.' is not an option letter, so the tail is "ec".
  for (size_t n = 1; others.size() >= 2; ++n) {
    if (others[0].size() < n) break;
    const char c = others[0][others[0].size() - n];
    if (OPTION_LETTERS.find(c) == std::string_view::npos) break;
    const bool same = std::all_of(others.begin(), others.end(), [n, c](std::string_view s) {
      return s.size() >= n && s[s.size() - n] == c;
    });
    if (!same) break;
    tail.insert(tail.begin(), c);
  }
  // When no shared tail is found, the example falls back to "*c".
  const std::string example = "*" + (tail.empty() ? std::string("c") : tail);
  problem += "\nzelvo: an unquoted option such as " + example +
             " is replaced by the shell with the names of the files that end in those letters; quote it: '" +
             example + "'";
  return problem;
}

}  // namespace zelvo
