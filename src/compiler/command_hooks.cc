// The handlers the walk hands member and channel commands, star commands and
// chord names to.
#include <algorithm>

#include "compiler/chord_names.h"
#include "compiler/interpreter.h"
#include "compiler/star_commands.h"
#include "compiler/member_commands.h"

namespace zelvo {

namespace {

int playChordName(Interpreter& interpreter, ScoreToken& token) { return interpreter.playChordName(token); }

int chordNameNotes(Interpreter& interpreter, const ScoreToken& token) {
  const ChordNameNotes notes = parseChordName(interpreter.song, nullptr, interpreter.song.currentChannel,
                                              interpreter.finger(), token.view().substr(1));
  return std::max(notes.count, 0);
}

}  // namespace

CommandHooks defaultCommandHooks() {
  CommandHooks hooks;
  hooks.memberCommand = memberCommand;
  hooks.starCommand = runStarCommand;
  hooks.chordName = playChordName;
  hooks.chordNameNotes = chordNameNotes;
  return hooks;
}

}  // namespace zelvo
