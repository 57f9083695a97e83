// Feeds arbitrary bytes to the load driver as a score file and, when the
// score compiles, to everything that reads a compiled song: the dump, the
// MIDI file in both text encodings, and the LilyPond source. The file's own
// first bytes choose its encoding; an input that is valid UTF-8 with a mark
// is also loaded as UTF-16 in both byte orders and has to compile the same.
// Whatever the bytes, a load ends in success or a reported error, and the
// same Song then compiles a good score to exactly what a fresh Song gives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/interpreter.h"
#include "export/lilypond_writer.h"
#include "export/midi_file.h"
#include "model/dump.h"
#include "model/report.h"
#include "model/song.h"
#include "base/text.h"
#include "export/load.h"
#include "support/memory_platform.h"

namespace {

using zelvo::testing::MemoryPlatform;

class QuietUi : public zelvo::ReportUi {
 public:
  void showBox(std::u16string_view, std::u16string_view, zelvo::MessageKind) override {}
};

// Keeps the token dump, which the load frees before it returns.
class TokenCatcher : public zelvo::LoadUi {
 public:
  std::string tokens;
  void tokensReady(const zelvo::Song& song) override { tokens = zelvo::dumpTokens(song); }
};

// Uses members, drums, chords, tuplets, macros, repeats, comment names and
// the printed-score header.
constexpr char GOOD_SCORE[] =
    "\xEF\xBB\xBF*+\"FULL\" *LILY\"1`Good`\"\n"
    "$phrase{ d4 d s s l l s2 }0\n"
    "{ ${phrase} }2\n"
    "*FULL! [d m s]2 (d r m)4 < d2 > &d4 _4 *FULL!\n"
    "#A0 x1 o4 v30 c4 d e f | v110:1 g a b < c | [c e g]4 (c d e f g)2\n"
    "#Z0 x1 o3 c8 f+ d f+ c c f+ d\n"
    "#B0 x1 o3 *{ c2 a }2 *{}\n";

struct Result {
  int status = 0;
  std::string tokens, dump, midi, midiUnicode, lilyPond;
  bool operator==(const Result&) const = default;
};

Result load(zelvo::Song& song, zelvo::Reporter& reporter, MemoryPlatform& platform, std::u16string_view path) {
  TokenCatcher catcher;
  Result r;
  r.status = zelvo::loadScore(song, reporter, platform, path, false, &catcher);
  if (r.status != zelvo::LOAD_OK) return r;
  r.tokens = std::move(catcher.tokens);
  r.dump = zelvo::dumpDrums(song) + zelvo::dumpEvents(song) + zelvo::dumpNotation(song);
  r.midi = zelvo::buildMidiFile(song, platform, {});
  r.midiUnicode = zelvo::buildMidiFile(song, platform, {zelvo::MIDI_TEXT_HEADER_ONLY, true});
  if (!zelvo::writeMidiFile(song, platform, u"/out.mid", {}) || platform.files[u"/out.mid"] != r.midi)
    __builtin_trap();
  if (song.lilyPondConfigured) r.lilyPond = zelvo::writeLilyPondScore(song, {});
  zelvo::estimateWaveBytes(song, false);
  return r;
}

std::string utf16(std::u16string_view text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryPlatform platform;
  static QuietUi ui;
  static zelvo::Reporter reporter(platform, ui);
  static zelvo::Song song;
  static const Result good = [] {
    zelvo::Song fresh;
    fresh.lilyPondConfigured = true;
    platform.files[u"/good.zlv"] = GOOD_SCORE;
    Result r = load(fresh, reporter, platform, u"/good.zlv");
    if (r.status != zelvo::LOAD_OK || r.dump.empty()) __builtin_trap();
    return r;
  }();
  reporter.batchMode = true;
  // A score of short notes in deep repeats is honest but would outgrow the
  // fuzzer's memory before the song-length limit stops it.
  zelvo::defaultWalkBudget().eventCeiling = 2'000'000;

  // Odd sizes also run the notation passes and the LilyPond writer.
  song.lilyPondConfigured = size % 2 == 1;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  platform.files[u"/fuzz.zlv"] = bytes;
  Result first = load(song, reporter, platform, u"/fuzz.zlv");

  if (bytes.starts_with("\xEF\xBB\xBF")) {
    std::string_view body = std::string_view(bytes).substr(3);
    std::u16string text = zelvo::fromUtf8(body);
    if (zelvo::toUtf8(text) == body) {
      for (bool bigEndian : {false, true}) {
        platform.files[u"/fuzz16.zlv"] = utf16(text, bigEndian);
        if (load(song, reporter, platform, u"/fuzz16.zlv") != first) __builtin_trap();
      }
    }
  }

  song.lilyPondConfigured = true;
  if (load(song, reporter, platform, u"/good.zlv") != good) __builtin_trap();
  return 0;
}
