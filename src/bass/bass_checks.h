// The audio library calls as the program makes them, checked against the
// table a build provides: natively our engine linked in, on Windows the
// DLLs loaded the way zelvo.exe loads them. Both run the same checks, so the
// bytes each produces can be compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "playback/bass_api.h"

namespace zelvo::bass::testing {

// The table under test; set up once per process.
BassApi& testBassApi();

// A program that takes the encoder's command line: it writes its arguments,
// one a line, to "<second argument>.args" and copies its standard input to
// the second argument; with an argument "--exit" it ends at once. Empty
// where no such program can be made.
std::u16string probeProgram(const std::u16string& folder);
// An encoder program that quits at once on the options given.
std::u16string quittingEncoderCommand(const std::u16string& folder);

}  // namespace zelvo::bass::testing
