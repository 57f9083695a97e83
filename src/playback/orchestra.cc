#include "playback/orchestra.h"

#include <algorithm>
#include <limits>

#include "base/text.h"

namespace zelvo {

namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void addLine(std::u16string& line, std::vector<std::u16string>* lines) {
  lines->push_back(std::move(line));
  line.clear();
}

// A decimal field the way the C runtime's _wtoi reads it: an optional sign,
// then digits up to the first other character; nothing readable is 0, and
// values too large for an int stay at its limits.
int readField(std::u16string_view text) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    value = value * 10 + (text[at] - u'0');
    if (value > std::numeric_limits<int>::max()) {
      value = negative ? -static_cast<int64_t>(std::numeric_limits<int>::min()) : std::numeric_limits<int>::max();
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

// A program and an optional bank, "49" or "1/8".
struct Part {
  bool hasProgram = false;
  bool hasBank = false;
  int program = 0;
  int bank = 0;
};

Part readPart(std::u16string_view text) {
  Part part;
  part.hasProgram = true;
  size_t slash = text.find(u'/');
  part.program = readField(text.substr(0, slash));
  if (slash != std::u16string_view::npos) {
    part.hasBank = true;
    part.bank = readField(text.substr(slash + 1));
  }
  return part;
}

int clampTo(int64_t value, int low, int high) { return static_cast<int>(std::clamp<int64_t>(value, low, high)); }

OrchestraMapping readMapping(std::u16string_view text, bool present) {
  Part dest, source;
  if (present) {
    size_t less = text.find(u'<');
    dest = readPart(text.substr(0, less));
    if (less != std::u16string_view::npos) source = readPart(text.substr(less + 1));
  }
  OrchestraMapping m;
  m.destPreset = dest.hasProgram ? clampTo(int64_t{dest.program} - 1, -1, 127) : -1;
  m.destBank = dest.hasBank ? clampTo(dest.bank, 0, 128) : 0;
  m.sourcePreset = source.hasProgram ? clampTo(int64_t{source.program} - 1, -1, 127) : -1;
  m.sourceBank = source.hasBank ? clampTo(source.bank, -1, 128) : -1;

  if (m.sourcePreset == -1)
    m.sourceBank = -1;
  else if (m.sourceBank == -1)
    m.sourceBank = 0;
  if (m.destPreset == -1) m.destBank = 0;

  if (m.sourcePreset == -1 && m.destPreset != -1) {
    m.sourcePreset = m.destPreset;
    m.sourceBank = m.destBank;
  } else if (m.destPreset == -1 && m.sourcePreset != -1) {
    m.destPreset = m.sourcePreset;
    m.destBank = m.sourceBank;
  }
  return m;
}

char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// The extension as the Windows shell finds it: from the last dot of the last
// path component, unless a blank follows that dot; empty when there is none.
std::u16string_view extensionOf(std::u16string_view path) {
  size_t name = path.find_last_of(u"\\/");
  name = name == std::u16string_view::npos ? 0 : name + 1;
  size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos || dot < name) return {};
  std::u16string_view extension = path.substr(dot);
  if (extension.find(u' ') != std::u16string_view::npos) return {};
  return extension;
}

bool sameExtension(std::u16string_view extension, std::u16string_view lower) {
  return extension.size() == lower.size() &&
         std::equal(extension.begin(), extension.end(), lower.begin(),
                    [](char16_t a, char16_t b) { return foldAscii(a) == b; });
}

}  // namespace

bool splitOrchestraText(std::span<const uint8_t> bytes, std::vector<std::u16string>* lines) {
  lines->clear();
  if (bytes.size() < 2) return false;
  bool bigEndian;
  if (bytes[0] == 0xFF && bytes[1] == 0xFE)
    bigEndian = false;
  else if (bytes[0] == 0xFE && bytes[1] == 0xFF)
    bigEndian = true;
  else
    return false;

  std::u16string line;
  // A full line goes out when one more character comes, so a line of exactly
  // the limit and its line break stay one line; a surrogate pair cut by the
  // limit moves to the next line whole.
  auto put = [&](char16_t c) {
    if (line.size() == ORCHESTRA_LINE_LIMIT) {
      const bool carry = isHighSurrogate(line.back()) && isLowSurrogate(c);
      const char16_t high = line.back();
      if (carry) line.pop_back();
      addLine(line, lines);
      if (carry) line += high;
    }
    line += c;
  };
  bool carriageReturn = false;  // a CR waiting to see whether LF follows
  // A dangling odd byte at the end is no character.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const char16_t c = bigEndian ? static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1])
                                 : static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (carriageReturn) {
      carriageReturn = false;
      if (c == u'\n') {
        addLine(line, lines);
        continue;
      }
      // A lone CR is an ordinary character, as in the runtime's text mode.
      put(u'\r');
    }
    if (c == u'\r') {
      carriageReturn = true;
    } else if (c == u'\n') {
      addLine(line, lines);
    } else {
      put(c);
    }
  }
  if (carriageReturn) put(u'\r');
  if (!line.empty()) addLine(line, lines);
  return true;
}

std::optional<OrchestraLine> parseOrchestraLine(std::u16string_view line) {
  // The runtime's strings ended at a NUL, and so did the line.
  line = line.substr(0, line.find(u'\0'));
  line = line.substr(0, line.find(u'*'));
  std::u16string text = trimText(line);
  if (text.empty()) return std::nullopt;

  const size_t bar = text.find(u'|');
  OrchestraLine out;
  out.path = trimText(std::u16string_view(text).substr(0, bar));
  const std::u16string mapping = bar == std::u16string::npos ? std::u16string() : removeBlanks(text.substr(bar + 1));
  out.mapping = readMapping(mapping, bar != std::u16string::npos);

  const std::u16string_view extension = extensionOf(out.path);
  if (sameExtension(extension, u".sf2")) {
    out.kind = OrchestraEntryKind::SOUNDFONT;
  } else if (sameExtension(extension, u".sfz")) {
    out.kind = OrchestraEntryKind::SFZ;
    out.mapping.sourcePreset = out.mapping.sourceBank = -1;
    out.mapping.destPreset = std::max(out.mapping.destPreset, 0);
  } else if (extension.empty()) {
    out.kind = OrchestraEntryKind::FOLDER;
    out.mapping.sourcePreset = out.mapping.sourceBank = -1;
    out.mapping.destPreset = std::max(out.mapping.destPreset, 0);
    out.mapping.destBank = SFZ_FIRST_BANK;
  } else {
    out.kind = OrchestraEntryKind::OTHER;
  }
  return out;
}

std::u16string sfzFileName(int index) { return std::u16string(1, BANK_KANA[static_cast<size_t>(index)]) + u".sfz"; }

int orchestraSlotCount(const OrchestraLine& line) {
  return line.kind == OrchestraEntryKind::FOLDER ? SFZ_KANA_COUNT : 1;
}

}  // namespace zelvo
