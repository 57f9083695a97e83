// The menu bar's commands as the dispatcher sees them: one command letter per
// menu id (also the Ctrl accelerator), and the open and save dialogs' table.
// Portable, so the tables are tested on every build.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo {

constexpr int FIRST_MENU_COMMAND = 2000;
// Indexed by menu id - 2000, for ids 2000..2020.
constexpr char16_t COMMAND_LETTERS[] = u"OLDEWBCHXTRUVMFSPZAJK";
constexpr int MENU_COMMAND_COUNT = sizeof(COMMAND_LETTERS) / sizeof(char16_t) - 1;

// The letter of a menu id, or 0 when the id has none.
char16_t commandLetter(int menuId);
// The menu id of a letter (either case), or 0 when it is no command.
int commandForLetter(char16_t letter);

// The dialogs of fileDialog: 0 open, 1 MIDI, 2 WAVE, 3 MP3, 4 PDF. The batch
// runs use the negative kinds -1..-4 for the same files without a dialog.
enum DialogKind : int8_t { DIALOG_OPEN = 0, DIALOG_MIDI = 1, DIALOG_WAVE = 2, DIALOG_MP3 = 3, DIALOG_PDF = 4 };

struct DialogForm {
  const char16_t* extension;  // with its dot
  // Pairs of text and pattern, each ended by a NUL, the whole by a second
  // NUL: the form the common dialogs read.
  std::u16string_view filter;
  const char16_t* title;
  int templateId;
};

// The table row of a kind (0..4); the score format (0 PDF, 1 LilyPond
// source) picks the PDF dialog's extension.
DialogForm dialogForm(int kind, int scoreFormat = 0);

// The file name a dialog proposes: the score's file name, with the kind's
// extension in place of its own for the save kinds.
std::u16string proposedFileName(std::u16string_view scorePath, int kind, int scoreFormat = 0);

}  // namespace zelvo
