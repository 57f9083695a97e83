/*
 * Tests the menu plan, the restore rules, the command decoding and the settings round trip,
 * comparing item lists in a compact text form. The parameterised restore suite runs every case
 * against one fixed set of devices, aliases, files and plug-in folders. Each case therefore
 * differs only in the saved kind, the saved name and the restore flag.
 */
#include "shell/source_menu.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace zelvo {
namespace {

// "text@id" per item, "-" for a separator.
std::string describe(const std::vector<SourceMenuItem>& items) {
  std::string out;
  for (const SourceMenuItem& item : items) {
    if (!out.empty()) out += ", ";
    // An id of 0 marks a separator, so it prints as "-" without text.
    out += item.id ? toUtf8(item.text) + "@" + std::to_string(item.id) : "-";
  }
  return out;
}

TEST(SourceMenu, SoundFontsThenASeparatorThenOrchestras) {
  SourceMenuInput in;
  // Only names ending in .sf2 or .sfm, in any case, count; notes.txt and x.sf2x are dropped, and
  // both .sfm files follow GM even though the folder lists them around it.
  in.soundFontFolderFiles = {u"a.sfm", u"GM.SF2", u"b.sfm", u"notes.txt", u"x.sf2x"};
  SourceMenuPlan plan = planSourceMenu(in);
  // The orchestra ids 40002 and 40003 count GM and the separator before them.
  EXPECT_EQ(describe(plan.soundFonts), "GM@30000, -, ※ a@40002, ※ b@40003");
  EXPECT_EQ(plan.source, SOURCE_NONE);
  EXPECT_EQ(plan.chosen, -1);
}

TEST(SourceMenu, OrchestrasAloneNeedNoSeparator) {
  SourceMenuInput in;
  in.soundFontFolderFiles = {u"band.sfm"};
  // With no .sf2 items there is no separator, so the lone orchestra sits at position 0.
  EXPECT_EQ(describe(planSourceMenu(in).soundFonts), "※ band@40000");
}

TEST(SourceMenu, PluginFoldersSkipDotNames) {
  SourceMenuInput in;
  in.pluginFolders = {u".git", u"Piano", u"Strings"};
  // ".git" is skipped and takes no position, so Piano gets 50000.
  EXPECT_EQ(describe(planSourceMenu(in).plugins), "Piano@50000, Strings@50001");
}

struct RestoreCase {
  const char* name;
  SoundSource saved;
  const char16_t* savedName;
  bool restore;
  SoundSource source;
  const char* sourceName;
  int chosen;
};
// Lets gtest name each parameterised case by its name field in its output.
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }
class SourceRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(SourceRestore, PicksTheSavedSourceOrFallsBack) {
  const RestoreCase& c = GetParam();
  SourceMenuInput in;
  in.deviceNames = {u"Hidden Synth", u"Port A", u"Port B", u"Port B"};
  // The empty alias hides device 0; the second alias renames both devices 2 and 3.
  in.aliases = {{u"Hidden Synth", u""}, {u"Port B", u"Sampler"}};
  in.soundFontFolderFiles = {u"GM.sf2", u"Piano.sf2", u"band.sfm"};
  in.pluginFolders = {u"Organ"};
  in.savedSource = c.saved;
  in.savedName = c.savedName;
  in.restoreSource = c.restore;
  SourceMenuPlan plan = planSourceMenu(in);
  // The hidden device is not listed; both "Port B" devices take the alias.
  EXPECT_EQ(describe(plan.devices), "Port A@20001, Sampler@20002, Sampler@20003");
  EXPECT_EQ(plan.source, c.source);
  EXPECT_EQ(toUtf8(plan.sourceName), c.sourceName);
  EXPECT_EQ(plan.chosen, c.chosen);
}

// The device sources 2 and 3 are indices 1 and 2 plus one. The orchestra's position 3 follows two
// .sf2 items and the separator. KindMustMatchToo finds Piano only as a SoundFont, so it falls back
// to Port A, the first listed device. HiddenDeviceIsNotRestored falls back the same way.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceRestore,
    ::testing::Values(RestoreCase{"SoundFontByName", SOURCE_SOUNDFONT, u"Piano", true, SOURCE_SOUNDFONT, "Piano", 1},
                      RestoreCase{"OrchestraAfterTheSeparator", SOURCE_ORCHESTRA, u"band", true, SOURCE_ORCHESTRA,
                                  "band", 3},
                      RestoreCase{"PluginByFolder", SOURCE_VSTI, u"Organ", true, SOURCE_VSTI, "Organ", 0},
                      RestoreCase{"DeviceByProductName", SOURCE_NONE, u"Port A", true, 2, "Port A", 1},
                      RestoreCase{"AliasedDeviceByShownName", SOURCE_NONE, u"Sampler", true, 3, "Sampler", 2},
                      RestoreCase{"KindMustMatchToo", SOURCE_ORCHESTRA, u"Piano", true, 2, "Port A", 1},
                      RestoreCase{"GoneSourceFallsBackToFirstDevice", SOURCE_SOUNDFONT, u"Gone", true, 2, "Port A", 1},
                      RestoreCase{"NoRestoreMeansNoSource", SOURCE_SOUNDFONT, u"Piano", false, SOURCE_NONE, "", -1},
                      RestoreCase{"HiddenDeviceIsNotRestored", SOURCE_NONE, u"Hidden Synth", true, 2, "Port A", 1}));

// The fallback needs a listed device, so with none and no match nothing is chosen.
TEST(SourceMenu, NoDevicesAndNothingSavedMeansNoSource) {
  SourceMenuInput in;
  in.savedSource = SOURCE_SOUNDFONT;
  in.savedName = u"Gone";
  in.soundFontFolderFiles = {u"GM.sf2"};
  SourceMenuPlan plan = planSourceMenu(in);
  EXPECT_EQ(plan.source, SOURCE_NONE);
  EXPECT_TRUE(plan.sourceName.empty());
}

struct DecodeCase {
  int id;
  const char16_t* text;
  SoundSource source;
  int position;
  const char* name;
};
TEST(SourceMenu, DecodesMenuIds) {
  // Device id 20003 decodes to index 3 and source 4; the orchestra's text loses its prefix in the
  // decoded name.
  const DecodeCase cases[] = {{20003, u"Sampler", 4, 3, "Sampler"},
                              {30001, u"Piano", SOURCE_SOUNDFONT, 1, "Piano"},
                              {40002, u"※ band", SOURCE_ORCHESTRA, 2, "band"},
                              {50000, u"Organ", SOURCE_VSTI, 0, "Organ"}};
  for (const DecodeCase& c : cases) {
    SourceChoice choice;
    ASSERT_TRUE(decodeSourceCommand(c.id, c.text, choice)) << c.id;
    EXPECT_EQ(choice.source, c.source) << c.id;
    EXPECT_EQ(choice.position, c.position) << c.id;
    EXPECT_EQ(toUtf8(choice.name), c.name) << c.id;
  }
  SourceChoice none;
  // 19999 and 60000 sit just outside the source range, one on each side.
  EXPECT_FALSE(decodeSourceCommand(19999, u"", none));
  EXPECT_FALSE(decodeSourceCommand(60000, u"", none));
}

TEST(SourceMenu, SettingsKindsRoundTrip) {
  for (SoundSource s : {SOURCE_SOUNDFONT, SOURCE_ORCHESTRA, SOURCE_VSTI})
    EXPECT_EQ(sourceFromSettings(settingsKindOf(s)), s);
  // A device source (index 2 plus one) saves as a device and reads back as SOURCE_NONE, so the
  // round trip holds only for the three kinds.
  EXPECT_EQ(settingsKindOf(3), SavedSource::DEVICE);
  EXPECT_EQ(sourceFromSettings(SavedSource::DEVICE), SOURCE_NONE);
}

}  // namespace
}  // namespace zelvo
