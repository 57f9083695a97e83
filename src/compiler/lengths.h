// Note lengths and gates as the score writes them: `4.`, `2^8`, `8`3`, `i7`,
// and the gate suffixes after `/`. Parsing is kept apart from the
// interpreter so that every form can be checked on its own; the functions
// report their own range errors and leave plain syntax errors to the caller,
// which reports them as one general message.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "model/report.h"
#include "model/song.h"

namespace zelvo {

// Negative results of parseLength and parseGate.
constexpr int32_t LENGTH_SYNTAX = -1;    // not reported: the caller's general message
constexpr int32_t LENGTH_REPORTED = -2;  // the message has been shown

enum LengthMode : uint8_t {
  LENGTH_REQUIRED = 0,  // a length has to be written
  LENGTH_NOTE = 1,      // empty means the default length; `/` may follow
  LENGTH_BRACKET = 2,   // as LENGTH_NOTE, and `:` may follow too
};

enum GateMode : uint8_t {
  GATE_NONE = 0,
  GATE_PERCENT = 1,  // gateValue in thousandths of a percent of the length
  GATE_ADD = 2,      // gateValue ticks added to the written end
  GATE_FIXED = 3,    // gateValue is the sounding length
};

struct NoteValue {
  const char* name;
  int32_t ticks;
};
// The note values the printed score knows, longest first; shared with the
// score writer, which names notation lengths by index.
extern const std::array<NoteValue, 21> NOTE_VALUES;

// Ticks of `text`, or LENGTH_SYNTAX / LENGTH_REPORTED.
// measureLength reports nothing: for a range error it returns LENGTH_REPORTED
// and points `message` (when given) at the text parseLength would show.
int32_t measureLength(int32_t defaultLength, LengthMode mode, std::u16string_view text,
                      const char16_t** message = nullptr);
int32_t parseLength(Song& song, Reporter& reporter, int32_t defaultLength, LengthMode mode,
                    std::u16string_view text);

// Sets the finger's gateValue and gateMode from the text after a note letter
// (or a closing bracket). 0, or LENGTH_SYNTAX / LENGTH_REPORTED.
int32_t parseGate(Song& song, Reporter& reporter, Finger& finger, std::u16string_view text);

// A notation length: rounded down to the 15-tick granule, and never below one
// granule unless it is 0.
int32_t notationGranule(int32_t length);

// Reads an unsigned decimal of at most `maxDigits` digits at `at`, moving
// `at` past it. -1 when there is no digit, -3 when there are more digits.
int32_t readDecimal(std::u16string_view text, size_t& at, int maxDigits = 6);

}  // namespace zelvo
