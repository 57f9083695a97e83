// The handlers the walk hands member and channel commands, star commands and
// chord names to. A command whose handler is not in place yet is not
// recognised, like any other unknown command.
#include "compiler/interpreter.h"

namespace zelvo {

namespace {

int notRecognised(Interpreter&, ScoreToken&) { return COMMAND_SYNTAX; }
int noNotes(Interpreter&, const ScoreToken&) { return 0; }

}  // namespace

CommandHooks defaultCommandHooks() {
  CommandHooks hooks;
  hooks.memberCommand = notRecognised;
  hooks.starCommand = notRecognised;
  hooks.chordName = notRecognised;
  hooks.chordNameNotes = noNotes;
  return hooks;
}

}  // namespace zelvo
