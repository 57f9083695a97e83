/*
 * Parses the program's command line in one pass: an unquoted `*` starts a run of option letters,
 * each applied to a CommandLine by applyLetter, and every other character goes to the file name,
 * trimmed at the end. Rules that tie options together run after the scan.
 */
#include "shell/command_line.h"

#include <algorithm>

#include "base/text.h"

namespace zelvo {

namespace {

void applyLetter(CommandLine& cl, char16_t letter) {
  switch (letter) {
    // The digit itself is the paper size, so '3' gives 3; a later digit overwrites an earlier one.
    case u'0': case u'1': case u'2': case u'3': case u'4': cl.pdfPaperSize = letter - u'0'; break;
    case u'b': case u'c': case u'e': case u'l': case u'w':
      // The enum's values are the letters, so the cast maps 'e' to MIDI; any conversion makes the
      // run a batch run.
      cl.conversions.push_back(static_cast<Conversion>(letter));
      cl.batchMode = true;
      break;
    case u'f': cl.openFingers = true; break;
    case u'i': cl.startMinimized = true; break;
    case u'm': cl.openMembers = true; break;
    case u'n': cl.restoreSource = false; break;
    case u'p': cl.playOnLoad = true; break;
    case u'q': cl.quitAfterPlay = true; break;
    case u'r': cl.reportMode = true; break;
    case u's': cl.openMonitor = true; break;
    case u't': cl.suppressTextData = true; break;
    case u'u': cl.unicodeText = true; break;
    case u'v': cl.clampPlacements = false; break;
    case u'x': cl.forwardToRunning = true; break;
    case u'y': cl.pdfLandscape = true; break;
    default: cl.unknownLetters += letter; break;
  }
}

}  // namespace

CommandLine parseCommandLine(std::u16string_view text, bool batchOnly) {
  CommandLine cl;
  cl.batchMode = batchOnly;
  bool quoted = false;
  bool letters = false;
  for (char16_t c : text) {
    if (c == u'"') {
      quoted = !quoted;
      // A quote also ends a letter run, so `*cl"song.zlv"` gives the letters c and l and the name
      // song.zlv.
      letters = false;
      continue;
    }
    if (letters) {
      if (c == u' ' || c == u'\t') {
        letters = false;
        continue;
      }
      applyLetter(cl, c);
      continue;
    }
    if (c == u'*' && !quoted) {
      letters = true;
      continue;
    }
    cl.fileName += c;
  }
  cl.fileName = trimText(cl.fileName);
  // Applied after the scan so letter order does not matter: p overrides n, and r counts only in
  // batch mode.
  if (cl.playOnLoad) cl.restoreSource = true;
  if (!cl.batchMode) cl.reportMode = false;
  return cl;
}

}  // namespace zelvo
