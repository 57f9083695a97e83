// What the sound-source menu holds and which source it starts with, worked
// out from what the system reports (output devices, the SoundFont folder's
// files, the plug-in folders) and what the settings remember. Portable: the
// Windows side only turns the plan into menu items, so the rules are tested
// where no MIDI device exists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "playback/sound_source.h"  // SoundSource: a device index + 1, or a kind
#include "shell/settings.h"

namespace zelvo {

// Menu ids: base + device index, or base + position inside the popup.
constexpr int MIDI_IN_ID_BASE = 10000;
constexpr int MIDI_OUT_ID_BASE = 20000;
constexpr int SOUNDFONT_ID_BASE = 30000;
constexpr int ORCHESTRA_ID_BASE = 40000;
constexpr int VSTI_ID_BASE = 50000;
constexpr int HISTORY_ID_BASE = 60000;

// The orchestra items carry this before the file name.
constexpr char16_t ORCHESTRA_PREFIX[] = u"※ ";

struct SourceMenuItem {
  std::u16string text;
  int id = 0;  // 0: a separator
};

struct SourceMenuInput {
  std::vector<std::u16string> deviceNames;  // product names, by device index
  std::vector<DeviceAlias> aliases;
  // File names (with extensions) of the SoundFont folder and sub-folder names
  // of the plug-in folder, in the order the system lists them. Empty when the
  // folder is not set.
  std::vector<std::u16string> soundFontFolderFiles;
  std::vector<std::u16string> pluginFolders;
  // The source of the last run: the kind (0 for a device) and its name.
  SoundSource savedSource = SOURCE_NONE;
  std::u16string savedName;
  bool restoreSource = true;
};

struct SourceMenuPlan {
  std::vector<SourceMenuItem> devices;     // inserted above the separator
  std::vector<SourceMenuItem> soundFonts;  // the Soundfont popup (.sf2, then .sfm)
  std::vector<SourceMenuItem> plugins;     // the VSTi popup
  // The source to open at start-up, SOURCE_NONE when none.
  SoundSource source = SOURCE_NONE;
  std::u16string sourceName;
  // For a device its index; otherwise the item's position in its popup; -1
  // when nothing is chosen.
  int chosen = -1;
};

SourceMenuPlan planSourceMenu(const SourceMenuInput& input);

// The settings' form of a source and back.
SoundSource sourceFromSettings(SavedSource kind);
SavedSource settingsKindOf(SoundSource source);

// What a menu id 20000..59999 selects: the kind (a device as index + 1), the
// position (device index or popup position) and the source name taken from
// the item's text. False for an id outside the sources.
struct SourceChoice {
  SoundSource source = SOURCE_NONE;
  int position = -1;
  std::u16string name;
};
bool decodeSourceCommand(int menuId, std::u16string_view itemText, SourceChoice& choice);

// The file name without its extension.
std::u16string withoutExtension(std::u16string_view fileName);

}  // namespace zelvo
