// The native program's player: `--play` plays the score through the
// system's sound device with our synthesizer, on the audio stream's clock;
// `--from` starts at a source line or a *MARK; `--watch` recompiles on each
// save, redoes the exports and plays on from the same place.
#pragma once

#include <functional>
#include <string>

#include "model/report.h"
#include "model/song.h"
#include "platform/platform.h"
#include "shell/batch.h"

namespace zelvo {

struct PlayOptions {
  bool play = false;
  bool watch = false;
  std::u16string soundFont;  // --soundfont FILE: a .sf2 file instead of the settings' source
  std::u16string from;       // --from LINE or a *MARK text; empty: the start
};

// Takes argv[i] (and the value after it) when it is one of the player's
// options. 1 taken, 0 not the player's, -1 its value is missing (reported).
int takePlayOption(int argc, char** argv, int& i, PlayOptions& options);

extern const char PLAY_USAGE[];

// --soundfont in place of the settings' sound source, for playing and for
// the WAVE and MP3 exports.
void applySoundFontOption(const PlayOptions& options, AudioSetup& audio);

// Loads the score into the given song and runs the requested exports; true
// when everything asked for was done.
using LoadAndExport = std::function<bool(Song& song)>;

// Loads (with the exports), then plays and/or watches. The exit status:
// 0 done, 1 the score, an export, the sound font or the sound device
// failed (a song that compiled is played even when an export failed).
int runPlayer(const PlayOptions& options, const AudioSetup& audio, Reporter& reporter, Platform& platform,
              const std::u16string& scorePath, const LoadAndExport& load);

}  // namespace zelvo
