// Feeds arbitrary bytes to the orchestra file (.sfm) reader: splitting into
// lines, then each line's path and mapping, and the key of its file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "playback/orchestra.h"
#include "playback/synth_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::u16string> lines;
  if (!zelvo::splitOrchestraText(std::span<const uint8_t>(data, size), &lines)) return 0;
  for (const std::u16string& line : lines) {
    if (line.size() > zelvo::ORCHESTRA_LINE_LIMIT) __builtin_trap();
    std::optional<zelvo::OrchestraLine> parsed = zelvo::parseOrchestraLine(line);
    if (!parsed) continue;
    if (parsed->path.size() > line.size()) __builtin_trap();
    int slots = zelvo::orchestraSlotCount(*parsed);
    if (slots < 0 || slots > zelvo::SFZ_KANA_COUNT) __builtin_trap();
    // The key that shares fonts between lines is one spelling: keying it
    // again changes nothing.
    for (char16_t separator : {u'/', u'\\'}) {
      const std::u16string key =
          zelvo::fontFileKey(zelvo::combineFontPath(u"/sf/", parsed->path, separator), separator);
      if (zelvo::fontFileKey(key, separator) != key) __builtin_trap();
    }
  }
  return 0;
}
