// The two reporters every user-visible failure goes through: compile errors
// with their line (reportSyntaxError) and everything else
// (showSystemMessage). What a report does to the screen (message box,
// clipboard, windows back to their no-song state) is the program's business,
// behind ReportUi; in batch mode with the report option both append a line to
// the report file instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/messages.h"
#include "model/song.h"

namespace zelvo {

class Platform;

enum ErrorLineForm : int8_t { ERROR_LINE_SINGLE = 0, ERROR_LINE_RANGE = 1, ERROR_LINE_NONE = -1 };
enum MessageKind : uint8_t { MESSAGE_INFO = 0, MESSAGE_WARNING = 1, MESSAGE_ERROR = 2 };

// An allocation failed, or the song would outgrow its memory ceiling.
inline constexpr std::u16string_view MEMORY_SHORT = u"メモリが不足しています";

extern const char16_t* const SYNTAX_ERROR_CAPTION;  // "文法エラー"
extern const char16_t* const SYSTEM_MESSAGE_CAPTION;  // "システム状況"
extern const char16_t* const REPORT_FILE_FAILED;  // "レポートファイルに書き込めません"

// A compile error as the reporter shaped it, for a program that shows it in
// its own form (the command line's FILE:LINE: lines).
struct SyntaxErrorShown {
  std::u16string_view caption;
  std::u16string_view message;  // in the reporter's language
  std::u16string_view box;      // the message and its line part, as a box shows them
  bool hasLine = false;         // false for an error of the whole song
  uint32_t line = 0;            // the line of the statement being compiled
  uint32_t otherLine = 0;       // the other line of a two-line error, else 0
  bool hasLineText = false;
  std::u16string_view lineText;
};

class ReportUi {
 public:
  virtual ~ReportUi() = default;
  virtual void setArrowCursor() {}
  virtual void copyToClipboard(std::u16string_view text) {}
  // Windows back to their no-song state after a failed compile.
  virtual void resetToNoSong(Song& song) {}
  // A system-modal box; the tool windows are disabled while it is open.
  virtual void showBox(std::u16string_view caption, std::u16string_view text, MessageKind icon) = 0;
  // A compile error; shown as a box unless the program has its own form.
  virtual void showSyntaxError(const SyntaxErrorShown& error) {
    showBox(error.caption, error.box, MESSAGE_WARNING);
  }
  // The report file took no line: the message is shown as it would be
  // without the report option, and the file is named, so nothing is lost
  // unseen.
  virtual void reportFileFailed(std::u16string_view reportPath, std::u16string_view caption, std::u16string_view text,
                                MessageKind icon);
};

class Reporter {
 public:
  Reporter(Platform& platform, ReportUi& ui) : platform_(platform), ui_(ui) {}

  bool batchMode = false;
  bool reportMode = false;  // only ever set together with batchMode
  // The compile was started by the reload gestures that keep the place.
  bool reloadKeepingPlace = false;
  std::u16string scorePath;
  // The program's own path; the report file is zelvo.rep beside it.
  std::u16string programPath;
  // The language of the messages, boxes and report lines.
  Language language = Language::JAPANESE;

  // Reports a compile error with its line part, abandons the song and sets
  // SONG_FAILED. `message` is cut at 1024 characters.
  void reportSyntaxError(Song& song, ErrorLineForm form, std::u16string_view message);
  void showSystemMessage(MessageKind kind, std::u16string_view text, std::u16string_view detail = {});
  // Appends one line to the report file; false when the file cannot take it.
  bool appendReport(std::u16string_view text);

  std::u16string reportFilePath() const;
  // The system the compile runs on (installed fonts for `*FONT`).
  Platform& platform() const { return platform_; }

 private:
  Platform& platform_;
  ReportUi& ui_;
};

}  // namespace zelvo
