// Star commands: `*NAME"parameter"` tokens for what is neither a note nor a
// channel setting (texts and marks shown during playback, the title, fonts,
// media cues, raw SysEx data, the venue and colours, encoder and score
// options) and the edit commands `*"..."` and `*(pos,count)"..."` that change
// the preceding text. Parameters come from score files people share, so media
// paths and encoder options are checked here to name nothing but a plain file
// and to carry no file or folder for the encoder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compiler/interpreter.h"

namespace zelvo {

// Runs one star-command token (starting with `*`). Returns a CommandResult.
int runStarCommand(Interpreter& interpreter, ScoreToken& token);

// Splits encoder options into separate arguments. Blanks, tabs and
// ideographic spaces separate arguments; a double quote opens or closes a
// quoted stretch in which they do not, and is itself dropped (`""` gives an
// empty argument); an unclosed quote runs to the end. Nothing else is
// special: a backslash is an ordinary character, so Windows paths and texts
// pass unchanged. In the score, a backquote stands for the double quote:
// `*LAME"--tt `Night Song`"`.
std::vector<std::u16string> splitLameOptions(std::u16string_view options);

// The first argument that makes the encoder read or write a file or folder
// other than the ones the export names, or -1 when there is none. The export
// puts its input and output paths before the options, so an extra plain
// argument is refused by the encoder as an excess argument and cannot
// replace either path.
int unsafeLameArgument(const std::vector<std::u16string>& arguments);

// Whether a `*WAVE` path names a plain local file: no URL, no UNC or device
// path, no alternate stream, no device name, no wildcard or control
// character.
bool isPlainMediaPath(std::u16string_view path);

}  // namespace zelvo
