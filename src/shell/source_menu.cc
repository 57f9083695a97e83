/*
 * Builds the sound-source menu plan. Device items come first, then the SoundFont popup (.sf2
 * files, a separator, then .sfm orchestras), then the plug-in popup. Each item's menu id is its
 * kind's base plus its device index or popup position. While the items are built, the saved source
 * from the last run is matched by kind and name, and the first match wins; if none matches and
 * restoring is on, the first listed device is chosen. decodeSourceCommand turns a clicked id and
 * item text back into the same kind, position and name.
 */
#include "shell/source_menu.h"

#include <algorithm>
#include <iterator>

namespace zelvo {

namespace {

// Lowering is ASCII-only: any character outside A–Z passes through unchanged.
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Whether the name ends in this extension (dot included), in either case as
// the file system compares.
bool hasExtension(std::u16string_view name, std::u16string_view extension) {
  // A name no longer than the extension is rejected, so a bare ".sf2" with nothing before the dot
  // does not count.
  if (name.size() <= extension.size()) return false;
  std::u16string_view tail = name.substr(name.size() - extension.size());
  // Compares the tail character by character: "GM.SF2" matches ".sf2", but the tail "sf2x" of
  // "x.sf2x" fails at its first character.
  for (size_t i = 0; i < tail.size(); ++i)
    if (lower(tail[i]) != lower(extension[i])) return false;
  return true;
}

}  // namespace

std::u16string withoutExtension(std::u16string_view fileName) {
  // The last dot splits off the extension, so "a.b.sf2" gives "a.b"; with no dot, or only a
  // leading dot as in ".hidden", the whole name is kept.
  const size_t dot = fileName.rfind(u'.');
  return std::u16string(dot == std::u16string_view::npos || dot == 0 ? fileName : fileName.substr(0, dot));
}

SourceMenuPlan planSourceMenu(const SourceMenuInput& input) {
  SourceMenuPlan plan;
  // With restoring off the saved name is cleared so nothing matches it, and the fallback at the
  // end also needs restoring, so the plan chooses nothing.
  const std::u16string saved = input.restoreSource ? input.savedName : std::u16string();
  bool chosen = false;

  for (size_t i = 0; i < input.deviceNames.size(); ++i) {
    const std::u16string& product = input.deviceNames[i];
    std::u16string display = product;
    // Every alias is checked and the last matching one wins; a product name that repeats gets the
    // same alias each time.
    for (const DeviceAlias& alias : input.aliases)
      if (alias.reportedName == product) display = alias.displayName;
    // The skipped device still uses up its index, so later devices keep the system's numbering
    // (device 1 stays at 20001).
    if (display.empty()) continue;  // an alias with no name hides the device
    plan.devices.push_back({display, MIDI_OUT_ID_BASE + static_cast<int>(i)});
    // The settings keep the name the menu showed; a device saved before it
    // got its alias is still found by its own name.
    if (!chosen && input.savedSource == SOURCE_NONE && !saved.empty() && (saved == product || saved == display)) {
      chosen = true;
      // A device source is its index plus one: device 2 becomes source 3.
      plan.source = static_cast<SoundSource>(i) + 1;
      plan.sourceName = display;
      plan.chosen = static_cast<int>(i);
    }
  }

  // Matches a popup item only when the saved kind is this one and the name equals the saved name
  // exactly; once anything is chosen, later items are ignored.
  auto consider = [&](SoundSource kind, const std::u16string& name, int position) {
    if (chosen || input.savedSource != kind || name != saved) return;
    chosen = true;
    plan.source = kind;
    plan.sourceName = name;
    plan.chosen = position;
  };

  for (const std::u16string& file : input.soundFontFolderFiles) {
    if (!hasExtension(file, u".sf2")) continue;
    // Positions count from 0 in the popup, in folder order.
    const int position = static_cast<int>(plan.soundFonts.size());
    plan.soundFonts.push_back({withoutExtension(file), SOUNDFONT_ID_BASE + position});
    consider(SOURCE_SOUNDFONT, plan.soundFonts.back().text, position);
  }
  // A separator is only needed when .sf2 items precede the orchestras; with none, no separator is
  // added.
  bool separated = plan.soundFonts.empty();
  for (const std::u16string& file : input.soundFontFolderFiles) {
    // A second pass over the same files puts every .sfm after every .sf2, whatever order the
    // folder lists them in.
    if (!hasExtension(file, u".sfm")) continue;
    if (!separated) {
      plan.soundFonts.push_back({u"", 0});
      separated = true;
    }
    // The position counts the .sf2 items and the separator too: after one .sf2 and the separator,
    // the first orchestra sits at 2 with id 40002.
    const int position = static_cast<int>(plan.soundFonts.size());
    const std::u16string name = withoutExtension(file);
    plan.soundFonts.push_back({ORCHESTRA_PREFIX + name, ORCHESTRA_ID_BASE + position});
    // The orchestra is matched by its bare file name, without the prefix its item shows.
    consider(SOURCE_ORCHESTRA, name, position);
  }

  for (const std::u16string& folder : input.pluginFolders) {
    // Empty names and names starting with a dot, such as ".git", are skipped without taking a
    // position.
    if (folder.empty() || folder[0] == u'.') continue;
    const int position = static_cast<int>(plan.plugins.size());
    plan.plugins.push_back({folder, VSTI_ID_BASE + position});
    consider(SOURCE_VSTI, folder, position);
  }

  // The fallback takes the first listed device, not device 0, which may be hidden, and works its
  // index back from its id.
  if (!chosen && input.restoreSource && !plan.devices.empty()) {
    const int index = plan.devices.front().id - MIDI_OUT_ID_BASE;
    plan.source = index + 1;
    plan.sourceName = plan.devices.front().text;
    plan.chosen = index;
  }
  return plan;
}

SoundSource sourceFromSettings(SavedSource kind) {
  switch (kind) {
    case SavedSource::SOUNDFONT: return SOURCE_SOUNDFONT;
    case SavedSource::ORCHESTRA: return SOURCE_ORCHESTRA;
    case SavedSource::VSTI: return SOURCE_VSTI;
    // Every other settings kind, the device one included, gives SOURCE_NONE, which planSourceMenu
    // matches against devices.
    default: return SOURCE_NONE;
  }
}

SavedSource settingsKindOf(SoundSource source) {
  switch (source) {
    case SOURCE_SOUNDFONT: return SavedSource::SOUNDFONT;
    case SOURCE_ORCHESTRA: return SavedSource::ORCHESTRA;
    case SOURCE_VSTI: return SavedSource::VSTI;
    // Any source that is not one of the three kinds, such as a device index plus one, is saved as
    // a device.
    default: return SavedSource::DEVICE;
  }
}

bool decodeSourceCommand(int menuId, std::u16string_view itemText, SourceChoice& choice) {
  // Only ids from 20000 to 59999 are sources; MIDI-in ids below and history ids from 60000 up are
  // refused.
  if (menuId < MIDI_OUT_ID_BASE || menuId >= HISTORY_ID_BASE) return false;
  // Integer division rounds down to the kind's base: 40002 gives base 40000 and position 2.
  const int base = menuId / 10000 * 10000;
  choice.position = menuId - base;
  choice.name = std::u16string(itemText);
  switch (base) {
    case MIDI_OUT_ID_BASE: choice.source = choice.position + 1; break;
    case SOUNDFONT_ID_BASE: choice.source = SOURCE_SOUNDFONT; break;
    case ORCHESTRA_ID_BASE:
      choice.source = SOURCE_ORCHESTRA;
      // Drops as many characters as the prefix holds (the array size minus its terminator); min
      // keeps substr in range if the text is shorter than the prefix.
      choice.name = std::u16string(itemText.substr(std::min(std::size(ORCHESTRA_PREFIX) - 1, itemText.size())));
      break;
    // The only base left in range is 50000, a plug-in.
    default: choice.source = SOURCE_VSTI; break;
  }
  return true;
}

}  // namespace zelvo
