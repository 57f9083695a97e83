// The printed score as a file: the LilyPond source itself, or a PDF made by
// running the LilyPond program on a temporary copy of that source. LilyPond
// runs as a separate process with its arguments kept apart (no shell), in
// the run's private folder (its temporary folder too), and the program waits
// for it without a time-out. Either output replaces an existing file only
// once it is complete; a failure leaves the old file as it was.
//
// LilyPond 2.24 has no safe mode: a score's pass-through texts, header
// fields and staff names go into the source unchanged (that is what they are
// for), and LilyPond runs any Scheme code in them with the user's rights.
// Engraving a score from someone else is as trusting as running their
// program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/lilypond_writer.h"
#include "model/report.h"
#include "model/song.h"
#include "platform/platform.h"

namespace zelvo {

struct ScoreExportJob {
  std::u16string outputPath;
  std::u16string lilyPondProgram;  // the program itself, not its folder
  std::u16string tempFolder;       // the run's private folder, ends with a separator
  std::u16string tempFileStem;     // "zelvo_%08x" of the process id
  ScorePaper paper;
};

// What the program around an export does while LilyPond runs. Batch runs
// pass none; the defaults do nothing except the overwrite check.
class ScoreExportUi {
 public:
  virtual ~ScoreExportUi() = default;
  // True when `path` must not be written; the refusal has been reported.
  virtual bool overwriteRefused(Platform& platform, Reporter& reporter, std::u16string_view path);
  virtual void setBusy(bool busy) {}
  // Stops playback; true when something was playing.
  virtual bool stopPlayback() { return false; }
  virtual void resumePlayback() {}
  // Tool windows hidden, wait cursor, the title shows the source's size.
  virtual void beginWait(int sourceKilobytes) {}
  virtual void endWait() {}
};

// "zelvo_%08x" with the process id in hexadecimal.
std::u16string tempFileStemFor(uint32_t processId);

// "楽譜出力に成功しました (01'15")" and the like.
std::u16string scoreExportMessage(bool succeeded, uint32_t seconds);

// Seconds, rounded, between two readings of the millisecond clock; a clock
// that wrapped in between counts as 1 ms.
uint32_t elapsedSeconds(uint32_t start, uint32_t end);

// Writes the LilyPond source (`sourceOnly`) or the PDF at the job's output
// path. True when the file was written. The PDF's outcome is reported as the
// program does: a warning on failure, an information in batch mode on
// success, nothing for an interactive success.
bool exportScore(const Song& song, Platform& platform, Reporter& reporter, const ScoreExportJob& job,
                 bool sourceOnly, ScoreExportUi* ui = nullptr);

}  // namespace zelvo
