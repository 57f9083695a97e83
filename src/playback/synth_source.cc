#include "playback/synth_source.h"

#include "base/text.h"

#include <map>
#include <new>
#include <set>
#include <tuple>

#include "playback/orchestra.h"

namespace zelvo {

namespace {

constexpr uint32_t CONFIG_BEFORE_INIT = 30;
constexpr uint32_t CONFIG_MIDI_OPTION_A = 0x10402;
constexpr uint32_t CONFIG_MIDI_OPTION_B = 0x10400;
constexpr uint32_t UPDATE_PERIOD_MS = 5;
constexpr uint32_t MIDI_VOICES = 1024;
constexpr uint32_t MIDI_CHANNELS = 16;
constexpr uint32_t OUTPUT_RATE = 48000;

BassHandle initFont(SoundFontSynth& synth, const std::u16string& path) {
  const BassHandle font = synth.bass.midiFontInit(path.c_str(), BASS_UNICODE);
  if (font) synth.loadedFonts.push_back(font);
  return font;
}

// Reads the file when it holds at most `limit` bytes; false when it cannot
// be read or is larger, having read no more than one byte past the limit.
bool readAtMost(Platform& platform, std::u16string_view path, size_t limit, std::vector<uint8_t>* bytes) {
  bytes->clear();
  std::unique_ptr<ByteReader> reader = platform.openRead(path);
  if (!reader) return false;
  uint8_t buffer[1 << 16];
  while (bytes->size() <= limit) {
    const size_t n = reader->read(buffer, std::min(sizeof buffer, limit + 1 - bytes->size()));
    if (n == 0) return true;
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  return false;
}

// What an orchestra load keeps between its lines: the fonts loaded so far
// by file, the folders looked at, and the entries made, so that a file
// named on many lines is loaded once and a line repeated adds nothing.
class OrchestraLoad {
 public:
  explicit OrchestraLoad(SoundFontSynth& synth) : synth_(synth) {}

  int line(const OrchestraLine& line) {
    const std::u16string path = combineFontPath(synth_.settings.soundFontFolder, line.path, synth_.settings.separator);
    synth_.fontErrorPath = path;
    if (line.kind == OrchestraEntryKind::FOLDER) return folder(path, line.mapping);
    const BassHandle font = fontFor(path);
    if (!font) return FONTS_LOAD_FAILED;
    if (!addEntry(font, line.mapping, line.mapping.destBank)) return FONTS_LOADED;
    if (synth_.settings.preloadSamples &&
        !synth_.bass.midiFontLoad(font, line.mapping.sourcePreset, line.mapping.sourceBank))
      return FONTS_PRESET_MISSING;
    return FONTS_LOADED;
  }

 private:
  using Entry = std::tuple<BassHandle, int, int, int, int>;

  BassHandle fontFor(const std::u16string& path) {
    const std::u16string key = fontFileKey(synth_.platform.fullPath(path), synth_.settings.separator);
    if (auto found = fonts_.find(key); found != fonts_.end()) return found->second;
    const BassHandle font = initFont(synth_, path);
    if (font) fonts_.emplace(key, font);
    return font;
  }

  // False when the same entry is already in the map.
  bool addEntry(BassHandle font, const OrchestraMapping& m, int destBank) {
    if (!entries_.emplace(font, m.sourcePreset, m.sourceBank, m.destPreset, destBank).second) return false;
    synth_.fontMap.push_back({font, m.sourcePreset, m.sourceBank, m.destPreset, destBank, 0});
    synth_.fontCount = static_cast<uint32_t>(synth_.fontMap.size());
    return true;
  }

  int folder(const std::u16string& folder, const OrchestraMapping& mapping) {
    const std::u16string key = fontFileKey(synth_.platform.fullPath(folder), synth_.settings.separator);
    auto found = folders_.find(key);
    if (found == folders_.end()) {
      std::vector<int> present;
      if (synth_.platform.fileKind(folder) != FileKind::FOLDER) {
        present.push_back(-1);
      } else {
        for (int i = 0; i < SFZ_KANA_COUNT; ++i)
          if (synth_.platform.fileKind(joinPathText(folder, sfzFileName(i), synth_.settings.separator)) ==
              FileKind::PLAIN_FILE)
            present.push_back(i);
      }
      found = folders_.emplace(key, std::move(present)).first;
    }
    for (int i : found->second) {
      if (i < 0) return FONTS_LOAD_FAILED;
      const std::u16string file = joinPathText(folder, sfzFileName(i), synth_.settings.separator);
      const BassHandle font = fontFor(file);
      if (!font) {
        synth_.fontErrorPath = file;
        return FONTS_LOAD_FAILED;
      }
      if (addEntry(font, mapping, SFZ_FIRST_BANK + i) && synth_.settings.preloadSamples)
        synth_.bass.midiFontLoad(font, -1, -1);
    }
    return FONTS_LOADED;
  }

  SoundFontSynth& synth_;
  std::map<std::u16string, BassHandle> fonts_;
  std::map<std::u16string, std::vector<int>> folders_;  // -1: no folder
  std::set<Entry> entries_;
};

int loadSoundFont(SoundFontSynth& synth, std::u16string_view name) {
  synth.fontErrorPath = synth.settings.soundFontFolder + std::u16string(name) + u".sf2";
  const BassHandle font = initFont(synth, synth.fontErrorPath);
  if (!font) return FONTS_LOAD_FAILED;
  synth.fontMap.push_back({font, -1, -1, -1, 0, 0});
  synth.fontCount = 1;
  if (synth.settings.preloadSamples) synth.bass.midiFontLoad(font, -1, -1);
  return FONTS_LOADED;
}

int loadOrchestra(SoundFontSynth& synth, std::u16string_view name) {
  synth.fontErrorPath = synth.settings.soundFontFolder + std::u16string(name) + u".sfm";
  std::vector<uint8_t> bytes;
  std::vector<std::u16string> lines;
  if (!readAtMost(synth.platform, synth.fontErrorPath, ORCHESTRA_FILE_LIMIT, &bytes) ||
      !splitOrchestraText(bytes, &lines))
    return FONTS_NO_ORCHESTRA;
  bytes = {};

  OrchestraLoad load(synth);
  for (const std::u16string& text : lines)
    if (std::optional<OrchestraLine> line = parseOrchestraLine(text))
      if (int result = load.line(*line); result != FONTS_LOADED) return result;
  return FONTS_LOADED;
}

}  // namespace

std::u16string combineFontPath(std::u16string_view folder, std::u16string_view path, char16_t separator) {
  std::u16string own(path);
  if (separator == u'/')
    for (char16_t& c : own)
      if (c == u'\\') c = u'/';
  if (isAbsolutePathText(own, separator != u'/')) return own;
  return joinPathText(folder, own, separator);
}

std::u16string fontFileKey(std::u16string_view fullPath, char16_t separator) {
  const bool windows = separator != u'/';
  auto isSeparator = [&](char16_t c) { return c == u'/' || (windows && c == u'\\'); };
  // A UNC path keeps its two leading separators.
  size_t lead = 0;
  while (lead < fullPath.size() && lead < 2 && isSeparator(fullPath[lead])) ++lead;
  if (lead == 2 && !windows) lead = 1;
  std::vector<std::u16string_view> parts;
  size_t at = lead;
  while (at <= fullPath.size()) {
    size_t end = at;
    while (end < fullPath.size() && !isSeparator(fullPath[end])) ++end;
    const std::u16string_view part = fullPath.substr(at, end - at);
    if (part == u"..") {
      if (!parts.empty() && parts.back() != u"..") parts.pop_back();
      else if (lead == 0) parts.push_back(part);
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::u16string key(lead, separator);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) key += separator;
    key += parts[i];
  }
  if (windows)
    for (char16_t& c : key)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return key;
}

int loadFonts(SoundFontSynth& synth, SoundSource source, std::u16string_view sourceName) {
  synth.fontMap.clear();
  synth.fontCount = 0;
  // The caller frees what was loaded before a failure.
  try {
    if (source == SOURCE_ORCHESTRA) return loadOrchestra(synth, sourceName);
    return loadSoundFont(synth, sourceName);
  } catch (const std::bad_alloc&) {
    return FONTS_LOAD_FAILED;
  }
}

int openSynth(SoundFontSynth& synth, SoundSource source, std::u16string_view sourceName) {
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
  synth.bassInitialised = true;
  bass.setConfig(BASS_CONFIG_BUFFER, static_cast<uint32_t>(synth.settings.bassBufferSteps) * 4);
  bass.setConfig(BASS_CONFIG_UPDATEPERIOD, UPDATE_PERIOD_MS);
  bass.setConfig(BASS_CONFIG_MIDI_VOICES, MIDI_VOICES);
  bass.setConfig(CONFIG_MIDI_OPTION_A, 0);
  bass.setConfig(CONFIG_MIDI_OPTION_B, 0);

  if (int result = loadFonts(synth, source, sourceName); result != FONTS_LOADED) {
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
  for (size_t i = synth.loadedFonts.size(); i-- > 0;) synth.bass.midiFontFree(synth.loadedFonts[i]);
  synth.loadedFonts.clear();
  synth.loadedFonts.shrink_to_fit();
  synth.fontMap.clear();
  synth.fontMap.shrink_to_fit();
  synth.fontCount = 0;
  if (synth.bassInitialised) synth.bass.free();
  synth.bassInitialised = false;
  synth.midiStream = 0;
}

}  // namespace zelvo
