// The program's command line: a score file name and option letters after `*`.
// Letters run until the next blank, tab or double quote; double quotes toggle
// quoting and are dropped; everything else, blanks included, is the file name.
// Shared by the Windows program and the native command-line program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

enum class Conversion : uint8_t { MIDI = 'e', WAVE = 'w', MP3 = 'b', PDF = 'c', LILYPOND = 'l' };

struct CommandLine {
  std::u16string fileName;
  std::vector<Conversion> conversions;  // in the order given
  bool batchMode = false;
  bool reportMode = false;
  int pdfPaperSize = -1;
  bool pdfLandscape = false;
  bool openFingers = false;
  bool openMembers = false;
  bool openMonitor = false;
  bool startMinimized = false;
  bool restoreSource = true;
  bool playOnLoad = false;
  bool quitAfterPlay = false;
  bool suppressTextData = false;
  bool unicodeText = false;
  // The MIDI file for other programs: a tempo map at 480 ticks a quarter
  // (the native program's --tempo-map; no letter).
  bool tempoMap = false;
  bool clampPlacements = true;
  bool forwardToRunning = false;
  // Option letters outside the table, in the order given. The Windows
  // program ignores them; the native one refuses them.
  std::u16string unknownLetters;
};

// `batchOnly`: the program has no windows, so every run is a batch run (the
// report letter then always counts).
CommandLine parseCommandLine(std::u16string_view text, bool batchOnly = false);

}  // namespace zelvo
