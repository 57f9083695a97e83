/*
 * Turns compile errors and other messages into what the user sees, or into report-file lines.
 * reportSyntaxError saves the line text, marks the song failed and releases it, builds a line part
 * from the song's line numbers and hands a SyntaxErrorShown to the UI. showSystemMessage joins
 * text and detail into one box. In report mode both call appendReport instead, which stamps the
 * line, encodes it and asks the platform to append it to reportFilePath(); when that fails,
 * ReportUi::reportFileFailed shows the message with the file named.
 */
#include "model/report.h"

#include <cstdio>

#include "base/text.h"
#include "platform/platform.h"

namespace zelvo {

const char16_t* const SYNTAX_ERROR_CAPTION = u"文法エラー";
const char16_t* const SYSTEM_MESSAGE_CAPTION = u"システム状況";
const char16_t* const REPORT_FILE_FAILED = u"レポートファイルに書き込めません";

namespace {

constexpr size_t MESSAGE_LIMIT = 1024;


// Report lines are one record per line: for "msg\nline part" the first LF becomes a tab, giving
// two tab-separated fields, while any later line feeds stay.
void replaceFirstLineFeed(std::u16string& text) {
  auto at = text.find(u'\n');
  if (at != std::u16string::npos) text[at] = u'\t';
}

}  // namespace

void Reporter::reportSyntaxError(Song& song, ErrorLineForm form, std::u16string_view message) {
  ui_.setArrowCursor();
  // The message is cut before it is localized, so the 1024 limit counts characters of the text as
  // passed in.
  std::u16string text = localizeMessage(message.substr(0, MESSAGE_LIMIT), language);
  // The line text may live in the song being released: keep a copy.
  const bool hasLineText = song.currentLineText != nullptr;
  std::u16string lineText = hasLineText ? std::u16string(song.currentLineText) : std::u16string();

  song.songState = SONG_FAILED;
  song.releaseSong();

  SyntaxErrorShown shown;
  const std::u16string caption = localizeMessage(SYNTAX_ERROR_CAPTION, language);
  shown.caption = caption;
  shown.hasLineText = hasLineText;
  shown.lineText = lineText;
  const std::u16string localized = text;
  shown.message = localized;
  // A negative form (ERROR_LINE_NONE) has no line part: the bare message goes to the clipboard,
  // and its report line keeps the message's own line feeds.
  if (form < 0) {
    ui_.copyToClipboard(text);
    if (reportMode) {
      if (!appendReport(text)) ui_.reportFileFailed(reportFilePath(), caption, text, MESSAGE_WARNING);
      return;
    }
  } else {
    // Taken before the swap below: for a range of 9 and 4 the clipboard still gets 9, the line the
    // compile was on.
    const uint32_t reportedLine = song.currentLine;
    // The swap writes back into the song, so afterwards currentLine <= rangeLine; shown.line is
    // then the later line and otherLine the earlier one.
    if (form == ERROR_LINE_RANGE && song.currentLine > song.rangeLine) std::swap(song.currentLine, song.rangeLine);
    shown.hasLine = true;
    shown.line = form == ERROR_LINE_RANGE ? song.rangeLine : song.currentLine;
    const bool twoLines = form == ERROR_LINE_RANGE && song.currentLine != song.rangeLine;
    if (twoLines) shown.otherLine = song.currentLine;
    std::u16string linePart;
    if (language == Language::JAPANESE) {
      linePart = lineLabel(song.currentLine, language);
      if (twoLines) linePart += u"：" + lineLabel(song.rangeLine, language);
    } else if (twoLines) {
      linePart = u"lines " + decimal(song.currentLine) + u" and " + decimal(song.rangeLine);
    } else {
      linePart = lineLabel(song.currentLine, language);
    }
    if (hasLineText) linePart += u" ⇒ " + lineText;

    if (reloadKeepingPlace)
      ui_.copyToClipboard(text + u"\r\n" + linePart);
    else if (static_cast<int32_t>(reportedLine) > 0)
      ui_.copyToClipboard(decimal(reportedLine));

    text += u'\n';
    text += linePart;
    if (reportMode) {
      // The fallback box gets the text with its line feed, not the tab-joined report line.
      std::u16string line = text;
      replaceFirstLineFeed(line);
      if (!appendReport(line)) ui_.reportFileFailed(reportFilePath(), caption, text, MESSAGE_WARNING);
      return;
    }
  }
  if (!batchMode) {
    // The members' playback state goes with the song; the windows follow.
    for (Member& m : song.members) {
      m.currentProgram = 0xFF;
      m.currentBank = 0;
      m.hasNotes = 0;
    }
    song.songTitle.clear();
    ui_.resetToNoSong(song);
  }
  // The views in shown point into this function's locals, so a ReportUi must copy anything it
  // keeps past showSyntaxError.
  shown.box = text;
  ui_.showSyntaxError(shown);
}

void Reporter::showSystemMessage(MessageKind kind, std::u16string_view text, std::u16string_view detail) {
  ui_.setArrowCursor();
  std::u16string box = localizeMessage(text, language);
  // Kept so that in report mode only the LF joining text and detail becomes a tab.
  const size_t textSize = box.size();
  if (!detail.empty()) {
    box += u'\n';
    box += localizeMessage(detail, language);
  }
  if (reportMode) {
    std::u16string line = box;
    if (!detail.empty()) line[textSize] = u'\t';
    if (!appendReport(line)) ui_.reportFileFailed(reportFilePath(), localizeMessage(SYSTEM_MESSAGE_CAPTION, language), box, kind);
    return;
  }
  ui_.showBox(localizeMessage(SYSTEM_MESSAGE_CAPTION, language), box, kind);
}

std::u16string Reporter::reportFilePath() const {
  // "/app/zelvo" gives "/app/zelvo.rep"; a path with no slash or backslash gives a bare
  // "zelvo.rep".
  size_t cut = programPath.find_last_of(u"/\\");
  std::u16string folder = cut == std::u16string::npos ? std::u16string() : programPath.substr(0, cut + 1);
  return folder + u"zelvo.rep";
}

void ReportUi::reportFileFailed(std::u16string_view reportPath, std::u16string_view caption, std::u16string_view text,
                                MessageKind icon) {
  std::u16string box(text);
  box += u"\n\n";
  box += REPORT_FILE_FAILED;
  box += u'\n';
  box += reportPath;
  showBox(caption, box, icon);
}

bool Reporter::appendReport(std::u16string_view text) {
  LocalTime t = platform_.localTime();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d(%02d:%02d:%02d)", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  std::u16string line = fromUtf8(stamp);
  line += u'\t';
  line += scorePath;
  line += u'\t';
  line += text;
  line += u'\n';

  // UTF-16LE with a byte-order mark on a new file, LF written as CR LF. Runs
  // started together append to the same file: the line goes in one piece,
  // and only the record that finds the file empty brings the mark.
  std::string bytes;
  auto put = [&bytes](char16_t c) {
    // Low byte first, and each LF is preceded by CR: a line end is written as bytes 0D 00 0A 00.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  };
  for (char16_t c : line) {
    if (c == u'\n') put(u'\r');
    put(c);
  }
  return platform_.appendRecord(reportFilePath(), std::string_view("\xFF\xFE", 2), bytes);
}

}  // namespace zelvo
