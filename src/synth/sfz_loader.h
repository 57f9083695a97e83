// Reads an SFZ instrument and its WAV samples into a SoundFont with one
// preset (program 0, bank 0) and one instrument whose zones are the
// regions. The caller supplies the file reader, so this stays free of the
// file system. Supported: <control> (default_path, note_offset,
// octave_offset), <global>, <master>, <group>, <region>, #define and
// #include, and the common opcodes: sample, key ranges and key centre,
// velocity ranges, tune, transpose, pitch_keytrack, volume, amplitude, pan,
// loop modes and points, offset and end, the amplitude envelope, amp_veltrack,
// the low-pass filter (cutoff, resonance), group and off_by. Round-robin and
// random alternatives play their first choice; release-triggered regions
// are skipped. Regions whose sample cannot be read are skipped; a file
// without any playable region is refused.
#pragma once

#include <string>

#include "synth/synth.h"

namespace zelvo::synth {

// Note name ("c4", "f#3", "eb-1") or number to a MIDI key; -1 if neither.
int parseSfzNote(const std::string& text);

}  // namespace zelvo::synth
