/*
 * Maps menu ids to their command letters and back, builds the table of the open and export
 * dialogs, and proposes a file name for each dialog. commandLetter and commandForLetter read the
 * same COMMAND_LETTERS table, so a change there changes both directions. proposedFileName takes
 * the extension from dialogForm and the name from the batch run's outputPathFor, so a dialog
 * proposes the same name a batch run writes.
 */
#include "shell/menu_commands.h"

#include "shell/batch.h"

namespace zelvo {

namespace {

using namespace std::string_view_literals;

// The sv suffix keeps the embedded NULs and the closing double NUL inside the view's length; a
// plain pointer literal would be read only up to its first NUL.
constexpr std::u16string_view OPEN_FILTER = u"Zelvoデータ (*.zlv *.txt)\0*.zlv;*.txt\0すべてのファイル (*.*)\0*.*\0\0"sv;
constexpr std::u16string_view MIDI_FILTER = u"MIDファイル (*.mid)\0*.mid\0すべてのファイル (*.*)\0*.*\0\0"sv;
constexpr std::u16string_view WAVE_FILTER = u"WAVファイル (*.wav)\0*.wav\0すべてのファイル (*.*)\0*.*\0\0"sv;
constexpr std::u16string_view MP3_FILTER = u"MP3ファイル (*.mp3)\0*.mp3\0すべてのファイル (*.*)\0*.*\0\0"sv;
constexpr std::u16string_view PDF_FILTER = u"PDFファイル (*.pdf)\0*.pdf\0LYファイル (*.ly)\0*.ly\0\0"sv;

}  // namespace

char16_t commandLetter(int menuId) {
  // Example: id 2004 gives index 4 and the letter W; ids outside 2000..2020 give 0.
  const int index = menuId - FIRST_MENU_COMMAND;
  return index >= 0 && index < MENU_COMMAND_COUNT ? COMMAND_LETTERS[index] : 0;
}

int commandForLetter(char16_t letter) {
  // Lower case is folded to upper, so w finds 2004; the search returns the first match in the
  // table.
  if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
  for (int i = 0; i < MENU_COMMAND_COUNT; ++i)
    if (COMMAND_LETTERS[i] == letter) return FIRST_MENU_COMMAND + i;
  return 0;
}

DialogForm dialogForm(int kind, int scoreFormat) {
  switch (kind) {
    case DIALOG_MIDI: return {u".mid", MIDI_FILTER, u"MIDIエクスポート", 41};
    case DIALOG_WAVE: return {u".wav", WAVE_FILTER, u"WAVEエクスポート", 42};
    case DIALOG_MP3: return {u".mp3", MP3_FILTER, u"MP3エクスポート", 43};
    case DIALOG_PDF: return {scoreFormat == 1 ? u".ly" : u".pdf", PDF_FILTER, u"PDFエクスポート", 44};
    // Open and any other kind, the negative batch kinds included, get the open row.
    default: return {u".zlv", OPEN_FILTER, u"開く", 40};
  }
}

std::u16string proposedFileName(std::u16string_view scorePath, int kind, int scoreFormat) {
  // Only the part after the last backslash or slash is kept, so C:\曲\my.song.zlv gives
  // my.song.zlv.
  const size_t slash = scorePath.find_last_of(u"\\/");
  const std::u16string_view name = scorePath.substr(slash == std::u16string_view::npos ? 0 : slash + 1);
  if (kind == DIALOG_OPEN || name.empty()) return std::u16string(name);
  // The name the batch run writes beside the score.
  return outputPathFor(name, dialogForm(kind, scoreFormat).extension);
}

}  // namespace zelvo
