// Orchestra files (.sfm): UTF-16 text listing fonts of the SoundFont folder,
// each with an optional mapping of its presets onto the programs and banks a
// song uses. One line is a path, optionally "|" and a mapping
// "program[/bank][<program[/bank]]" (destination first, programs counted
// from 1); "*" starts a comment. A path without an extension is a folder of
// SFZ files named by kana, which become banks 50, 51, ... of one program.
//
// Parsing is pure text work; what exists on disk is looked at only when the
// fonts are loaded (synth_source.h).
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/kana.h"

namespace zelvo {

struct OrchestraMapping {
  int sourcePreset = -1, sourceBank = -1, destPreset = -1, destBank = 0;
};

enum class OrchestraEntryKind { SOUNDFONT, SFZ, FOLDER, OTHER };

struct OrchestraLine {
  OrchestraEntryKind kind;
  std::u16string path;  // as written, relative to the SoundFont folder unless absolute
  OrchestraMapping mapping;
};

// Characters per line; a longer line goes on as the next one.
inline constexpr size_t ORCHESTRA_LINE_LIMIT = 260;
// The largest orchestra file read: room for a mapping of every program of
// every bank with long paths; a larger one is refused unread.
inline constexpr size_t ORCHESTRA_FILE_LIMIT = size_t{4} << 20;

// Splits the bytes of a .sfm file (UTF-16 with byte-order mark) into lines of
// at most 260 characters; false when the bytes are not UTF-16 with a mark.
bool splitOrchestraText(std::span<const uint8_t> bytes, std::vector<std::u16string>* lines);

// One line with comments and blanks stripped and the mapping rules applied;
// nullopt for an empty line.
std::optional<OrchestraLine> parseOrchestraLine(std::u16string_view line);

// The SFZ files of a folder line: BANK_KANA[i] + ".sfz" is destination bank
// SFZ_FIRST_BANK + i.
inline constexpr int SFZ_FIRST_BANK = 50;
inline constexpr int SFZ_KANA_COUNT = static_cast<int>(BANK_KANA.size());

// "あ.sfz" for index 0, and so on.
std::u16string sfzFileName(int index);

// Font-map slots a line can fill: one per folder file, else one.
int orchestraSlotCount(const OrchestraLine& line);

}  // namespace zelvo
