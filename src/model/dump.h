// A stable, readable text form of what a load produced, for users checking a
// score and for tests: the token list after preprocessing, the members'
// drum set-up, and the compiled events and notation records.
#pragma once

#include <string>

#include "model/song.h"

namespace zelvo {

// One line per token: index, line, repeat count, partner index, text (UTF-8).
std::string dumpTokens(const Song& song);
std::string dumpDrums(const Song& song);
// One line per event in list order: time, tick, kind, status and data bytes,
// finger, line, staff step and accidental for note-ons, text.
std::string dumpEvents(const Song& song);
// Each finger's notation list, for the fingers that have one.
std::string dumpNotation(const Song& song);
// Names used by both dumps.
const char* eventKindName(int8_t kind);
const char* notationKindName(uint8_t kind);

}  // namespace zelvo
