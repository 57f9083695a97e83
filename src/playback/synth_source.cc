/*
 * Turns a sound source name into a loaded BASS synthesizer: openSynth starts BASS, has loadFonts
 * fill fontMap from one .sf2 file or from the lines of an .sfm orchestra file, then creates the
 * realtime MIDI stream and plays it. Each loader writes fontErrorPath before each attempt, so a
 * failure message names the path that failed. closeSynth undoes everything and runs at the start
 * of openSynth and on every failure after BASS starts.
 */
#include "playback/synth_source.h"

#include "base/text.h"
#include "playback/orchestra.h"

namespace zelvo {

namespace {

// Set to 0 before BASS is initialised; the remaining settings follow a successful init.
constexpr uint32_t CONFIG_BEFORE_INIT = 30;
constexpr uint32_t CONFIG_MIDI_OPTION_A = 0x10402;
constexpr uint32_t CONFIG_MIDI_OPTION_B = 0x10400;
constexpr uint32_t UPDATE_PERIOD_MS = 5;
constexpr uint32_t MIDI_VOICES = 1024;
constexpr uint32_t MIDI_CHANNELS = 16;
constexpr uint32_t OUTPUT_RATE = 48000;

// BASS_UNICODE makes BASS read the path as UTF-16; a zero handle means the font could not be
// opened.
BassHandle initFont(SoundFontSynth& synth, const std::u16string& path) {
  return synth.bass.midiFontInit(path.c_str(), BASS_UNICODE);
}

// fontCount is kept equal to the map size, so it always counts only complete entries; the last
// field of each entry is always 0.
void addEntry(SoundFontSynth& synth, BassHandle font, const OrchestraMapping& m, int destBank) {
  synth.fontMap.push_back({font, m.sourcePreset, m.sourceBank, m.destPreset, destBank, 0});
  synth.fontCount = static_cast<uint32_t>(synth.fontMap.size());
}

// The name gets the folder and ".sf2", e.g. "/sf/" + "TimGM6mb" gives "/sf/TimGM6mb.sf2"; the
// failure of this preload is ignored, unlike an orchestra preload.
int loadSoundFont(SoundFontSynth& synth, std::u16string_view name) {
  synth.fontErrorPath = synth.settings.soundFontFolder + std::u16string(name) + u".sf2";
  const BassHandle font = initFont(synth, synth.fontErrorPath);
  if (!font) return FONTS_LOAD_FAILED;
  addEntry(synth, font, OrchestraMapping{}, 0);
  if (synth.settings.preloadSamples) synth.bass.midiFontLoad(font, -1, -1);
  return FONTS_LOADED;
}

// A missing folder fails with the path the caller already stored. Absent numbered files are
// skipped, and file i goes to bank SFZ_FIRST_BANK + i, so a gap leaves a bank unused. Loading
// stops at the first file that fails, leaving earlier entries for closeSynth to free.
int loadFolder(SoundFontSynth& synth, const std::u16string& folder, const OrchestraMapping& mapping) {
  if (synth.platform.fileKind(folder) != FileKind::FOLDER) return FONTS_LOAD_FAILED;
  for (int i = 0; i < SFZ_KANA_COUNT; ++i) {
    const std::u16string file = joinPathText(folder, sfzFileName(i), synth.settings.separator);
    if (synth.platform.fileKind(file) != FileKind::PLAIN_FILE) continue;
    const BassHandle font = initFont(synth, file);
    if (!font) {
      synth.fontErrorPath = file;
      return FONTS_LOAD_FAILED;
    }
    addEntry(synth, font, mapping, SFZ_FIRST_BANK + i);
    if (synth.settings.preloadSamples) synth.bass.midiFontLoad(font, -1, -1);
  }
  return FONTS_LOADED;
}

// Both an unreadable file and text that splitOrchestraText rejects give FONTS_NO_ORCHESTRA. Lines
// that parseOrchestraLine rejects add nothing.
int loadOrchestra(SoundFontSynth& synth, std::u16string_view name) {
  synth.fontErrorPath = synth.settings.soundFontFolder + std::u16string(name) + u".sfm";
  std::vector<uint8_t> bytes;
  std::vector<std::u16string> lines;
  if (!readWholeFile(synth.platform, synth.fontErrorPath, &bytes) || !splitOrchestraText(bytes, &lines))
    return FONTS_NO_ORCHESTRA;

  std::vector<OrchestraLine> entries;
  size_t slots = 0;
  for (const std::u16string& text : lines)
    if (std::optional<OrchestraLine> line = parseOrchestraLine(text)) {
      slots += orchestraSlotCount(*line);
      entries.push_back(std::move(*line));
    }
  // The first pass totals the slots of every entry so that all of them fit without reallocation.
  synth.fontMap.reserve(slots);

  for (const OrchestraLine& line : entries) {
    const std::u16string path = combineFontPath(synth.settings.soundFontFolder, line.path, synth.settings.separator);
    synth.fontErrorPath = path;
    if (line.kind == OrchestraEntryKind::FOLDER) {
      // A folder line uses the line's mapping for every file in it, and its failure ends the whole
      // load.
      if (int result = loadFolder(synth, path, line.mapping); result != FONTS_LOADED) return result;
      continue;
    }
    const BassHandle font = initFont(synth, path);
    if (!font) return FONTS_LOAD_FAILED;
    addEntry(synth, font, line.mapping, line.mapping.destBank);
    // Only the mapped source preset and bank are preloaded, and only here does a failed preload
    // end the load.
    if (synth.settings.preloadSamples &&
        !synth.bass.midiFontLoad(font, line.mapping.sourcePreset, line.mapping.sourceBank))
      return FONTS_PRESET_MISSING;
  }
  return FONTS_LOADED;
}

}  // namespace

// Works on a copy; with '/' every backslash becomes '/' first, and the absolute test uses Windows
// rules only when the separator is not '/'.
std::u16string combineFontPath(std::u16string_view folder, std::u16string_view path, char16_t separator) {
  std::u16string own(path);
  if (separator == u'/')
    for (char16_t& c : own)
      if (c == u'\\') c = u'/';
  if (isAbsolutePathText(own, separator != u'/')) return own;
  return joinPathText(folder, own, separator);
}

// Any source other than SOURCE_ORCHESTRA is loaded as a single .sf2 file.
int loadFonts(SoundFontSynth& synth, SoundSource source, std::u16string_view sourceName) {
  synth.fontMap.clear();
  synth.fontCount = 0;
  if (source == SOURCE_ORCHESTRA) return loadOrchestra(synth, sourceName);
  return loadSoundFont(synth, sourceName);
}

int openSynth(SoundFontSynth& synth, SoundSource source, std::u16string_view sourceName) {
  // Closing first releases any fonts and BASS left from an earlier open.
  closeSynth(synth);
  BassApi& bass = synth.bass;
  if (!bass.hasBass() || !bass.hasMidi()) {
    synth.reporter.showSystemMessage(MESSAGE_WARNING, u"必要なBASSライブラリがありません");
    return 1;
  }
  bass.setConfig(CONFIG_BEFORE_INIT, 0);
  if (!bass.init(-1, OUTPUT_RATE, 0, synth.window, nullptr)) {
    synth.reporter.showSystemMessage(MESSAGE_ERROR, u"BASSデバイスをオープンできません");
    return 1;
  }
  // Set immediately after init so that each later failure's closeSynth also frees BASS.
  synth.bassInitialised = true;
  // The setting counts 4 ms steps, so the default 18 steps becomes 72.
  bass.setConfig(BASS_CONFIG_BUFFER, static_cast<uint32_t>(synth.settings.bassBufferSteps) * 4);
  bass.setConfig(BASS_CONFIG_UPDATEPERIOD, UPDATE_PERIOD_MS);
  bass.setConfig(BASS_CONFIG_MIDI_VOICES, MIDI_VOICES);
  bass.setConfig(CONFIG_MIDI_OPTION_A, 0);
  bass.setConfig(CONFIG_MIDI_OPTION_B, 0);

  if (int result = loadFonts(synth, source, sourceName); result != FONTS_LOADED) {
    // Closing before the report frees fonts loaded before the failure, while fontErrorPath still
    // holds the failing path.
    closeSynth(synth);
    const char16_t* message = result == FONTS_PRESET_MISSING ? u"サウンドフォントに指定の音色がありません"
                              : result == FONTS_NO_ORCHESTRA ? u"楽団編成ファイルをオープンできません"
                                                             : u"サウンドフォントをロードできません";
    synth.reporter.showSystemMessage(MESSAGE_WARNING, message, synth.fontErrorPath);
    return 1;
  }
  // The export makes its own stream.
  if (synth.batchMode) return 0;

  synth.midiStream = bass.midiStreamCreate(MIDI_CHANNELS, MIDI_STREAM_FLAGS, 0);
  const bool ready =
      synth.midiStream && bass.midiStreamSetFonts(synth.midiStream, synth.fontMap.data(), synth.fontCount | BASS_MIDI_FONT_EX);
  if (!ready) {
    closeSynth(synth);
    synth.reporter.showSystemMessage(MESSAGE_ERROR, u"サウンドフォント演奏準備に失敗しました");
    return 1;
  }
  bass.channelPlay(synth.midiStream, 0);
  return 0;
}

void closeSynth(SoundFontSynth& synth) {
  // Frees the first fontCount handles from the last to the first; with a count of 0 nothing is
  // freed, so a second close does nothing.
  for (uint32_t i = synth.fontCount; i-- > 0;) synth.bass.midiFontFree(synth.fontMap[i].font);
  synth.fontMap.clear();
  synth.fontMap.shrink_to_fit();
  synth.fontCount = 0;
  if (synth.bassInitialised) synth.bass.free();
  synth.bassInitialised = false;
  // The stream handle is only zeroed here; it is not freed separately.
  synth.midiStream = 0;
}

}  // namespace zelvo
