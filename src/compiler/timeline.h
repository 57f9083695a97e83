// The passes that finish the timeline once the interpreter has walked the
// whole score: ties joined, ticks turned into 4 ms steps, text edits merged,
// members finalised, controllers cleaned up, bank, parameter and program
// changes expanded, display texts merged, events ordered at equal times and,
// when a LilyPond program is configured, the notation passes.
//
// Each pass is exposed on its own so that it can be checked on a small
// hand-built song; finishTimeline runs them in the compile driver's order,
// several of them in one walk of the event list (timeline_steps.h).
#pragma once

#include <cstdint>

#include "model/report.h"
#include "model/song.h"

namespace zelvo {

// Runs the passes in the compile driver's order, after interpretation.
// 0 on success; non-zero after an error was reported.
int finishTimeline(Song& song, Reporter& reporter);

// Removes every event whose message is 0 and that has no text.
void pruneDeadEvents(Song& song);
// Joins each tied note-off with the next note of the same key in its finger.
void joinTies(Song& song);
// Converts every event time and songEnd from ticks to 4 ms steps. Returns
// the song end in steps before it is capped to fit songEnd.
int64_t convertTempo(Song& song);
// Merges the text edit events into the text marks before them. Non-zero
// after reporting a text that grew past the limit.
int mergeTextAppends(Song& song, Reporter& reporter);
// Sets the audible states and drops drum settings of members without notes.
void finalizeMembers(Song& song);
// Removes controller traffic that cannot be heard or repeats itself.
void cleanUpControllers(Song& song);
// Expands variation program changes and parameter messages into plain
// controller traffic and thins out selections that change nothing.
void expandBanksAndPrograms(Song& song);
// Lets pedal, pitch-bend and volume labels at one time share one event.
void mergeDisplayTexts(Song& song);
// Within one time: note-offs, then everything else, then note-ons.
void orderEqualTimes(Song& song);
// Simplifies the notation lists for the score writer.
void simplifyNotation(Song& song);

// Controller slot of a channel message (the chase uses the same slots):
// 0..15 tracked, SLOT_PROGRAM for program changes, SLOT_UNTRACKED otherwise.
constexpr int SLOT_PROGRAM = -1;
constexpr int SLOT_UNTRACKED = -2;
int controllerSlot(uint32_t midi);

}  // namespace zelvo
