#include "export/midi_file.h"

#include <algorithm>

#include "model/text.h"

namespace zelvo {

namespace {

constexpr uint32_t SETUP_TICKS = 480;
constexpr uint32_t LARGEST_DELTA = 0x0FFFFFFF;  // four bytes of a variable-length quantity
constexpr size_t TRACK_LENGTH_AT = 18;
constexpr size_t HEADER_BYTES = 22;

// GS part address of a channel: parts 1..9 on channels 0..8, the drum part
// (0x10) on channel 9, parts 11..16 on channels 10..15.
uint8_t partAddress(int channel) { return static_cast<uint8_t>(channel < 9 ? 0x11 + channel : 0x10 + channel); }

class TrackWriter {
 public:
  TrackWriter(Platform& platform, bool unicodeText) : platform_(platform), unicode_(unicodeText) {}

  std::string bytes;

  void byte(uint32_t b) { bytes += static_cast<char>(b & 0xFF); }
  void raw(std::string_view s) { bytes += s; }

  void quantity(uint32_t value) {
    char buffer[4];
    int n = 0;
    buffer[n++] = static_cast<char>(value & 0x7F);
    while ((value >>= 7) != 0 && n < 4) buffer[n++] = static_cast<char>((value & 0x7F) | 0x80);
    while (n > 0) bytes += buffer[--n];
  }

  // A delta too large for four bytes is carried by empty text events.
  void delta(uint32_t value) {
    while (value > LARGEST_DELTA) {
      quantity(LARGEST_DELTA);
      raw(std::string_view("\xFF\x01\x00", 3));
      value -= LARGEST_DELTA;
    }
    quantity(value);
  }

  void meta(uint8_t type, std::string_view data) {
    byte(0xFF);
    byte(type);
    quantity(static_cast<uint32_t>(data.size()));
    raw(data);
  }

  // A GS message as stored: F0, ten bytes.
  void gs(std::initializer_list<uint8_t> afterF0) {
    byte(0xF0);
    byte(0x0A);
    for (uint8_t b : afterF0) byte(b);
  }

  std::string ansi(std::u16string_view text) { return limited(text, false); }
  std::string text(std::u16string_view text) { return limited(text, unicode_); }

 private:
  std::string encode(std::u16string_view text, bool utf8) {
    return utf8 ? toUtf8(text) : platform_.encodeAnsi(text);
  }

  // Cut to the byte limit without splitting a character.
  std::string limited(std::u16string_view text, bool utf8) {
    std::string out = encode(text, utf8);
    if (out.size() <= MIDI_TEXT_BYTE_LIMIT) return out;
    if (utf8) {
      size_t cut = MIDI_TEXT_BYTE_LIMIT;
      while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
      out.resize(cut);
      return out;
    }
    // Code-page bytes give no character boundaries: find the longest prefix
    // of characters whose encoding fits.
    const int characters = static_cast<int>(countCharacters(text));
    int low = 0, high = characters;
    while (low < high) {
      int mid = (low + high + 1) / 2;
      if (encode(text.substr(0, charsForCodePoints(text, mid)), false).size() <= MIDI_TEXT_BYTE_LIMIT)
        low = mid;
      else
        high = mid - 1;
    }
    return encode(text.substr(0, charsForCodePoints(text, low)), false);
  }

  static size_t countCharacters(std::u16string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i)
      if (!(text[i] >= 0xDC00 && text[i] <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF)) ++n;
    return n;
  }

  Platform& platform_;
  bool unicode_;
};

// Texts of text marks and the title carry a zero-width space and a blank in
// front for the displays; files get the text behind them.
std::u16string_view withoutPrefix(std::u16string_view text) {
  return text.size() >= 2 && text[0] == 0x200B ? text.substr(2) : text;
}

void writeSetup(const Song& song, TrackWriter& w) {
  w.byte(0);
  w.raw(std::string_view("\xFF\x58\x04\x04\x02\x18\x08", 7));
  w.byte(0);
  w.raw(std::string_view("\xFF\x51\x03\x01\x24\xF8", 6));  // 75000 µs per quarter: a tick is 0.625 ms
  w.byte(0);
  w.gs({0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});

  // next delta + remaining + elapsed stays 480, so the song starts at 300 ms.
  int64_t next = 24, remaining = SETUP_TICKS - 24;
  auto step = [&](std::initializer_list<uint8_t> afterF0) {
    w.quantity(static_cast<uint32_t>(next));
    w.gs(afterF0);
    next = 20;
    remaining -= 20;
  };
  if (song.drumChannel >= 0 && song.drumChannel < MEMBER_COUNT) {
    const uint8_t p = partAddress(song.drumChannel);
    step({0x41, 0x10, 0x42, 0x12, 0x40, p, 0x15, 0x02, rolandChecksum({0x40, p, 0x15, 0x02}), 0xF7});
    w.byte(0);
    w.byte(0xC0 | song.drumChannel);
    w.byte(0);
  }
  if (song.zNotDrum) {
    step({0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x15, 0x00, 0x1B, 0xF7});
    w.byte(0);
    w.byte(0xC9);
    w.byte(0);
  }
  if (song.zAssignMode >= 0) {
    const uint8_t d = static_cast<uint8_t>(song.zAssignMode);
    step({0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x14, d, rolandChecksum({0x40, 0x10, 0x14, d}), 0xF7});
  }
  if (song.drumAssignMode >= 0 && song.drumChannel >= 0 && song.drumChannel < MEMBER_COUNT) {
    const uint8_t p = partAddress(song.drumChannel);
    const uint8_t d = static_cast<uint8_t>(song.drumAssignMode);
    step({0x41, 0x10, 0x42, 0x12, 0x40, p, 0x14, d, rolandChecksum({0x40, p, 0x14, d}), 0xF7});
  }
  for (const auto& slot : song.effectSlots) {
    if (slot[EFFECT_SLOT_DATA] == 0xFF) continue;
    w.quantity(static_cast<uint32_t>(next));
    w.byte(0xF0);
    w.byte(0x0A);
    for (int i = 1; i < EFFECT_SLOT_BYTES; ++i) w.byte(slot[i]);
    next = 20;
    remaining -= 20;
  }
  for (int n = 0; n < MEMBER_COUNT; ++n) {
    if (!song.members[n].bendRange24) continue;
    const uint8_t control = static_cast<uint8_t>(0xB0 | n);
    w.quantity(static_cast<uint32_t>(next));
    w.byte(control), w.byte(0x65), w.byte(0x00);
    w.byte(2), w.byte(control), w.byte(0x64), w.byte(0x00);
    w.byte(2), w.byte(control), w.byte(0x06), w.byte(24);
    next = 2;
    remaining -= 6;
  }
  // With every slot and every member's range set the messages need more than
  // 480 ticks; the song then starts a little later instead of in the past.
  w.quantity(static_cast<uint32_t>(std::max<int64_t>(next + remaining, 0)));
}

}  // namespace

uint8_t rolandChecksum(std::initializer_list<uint8_t> bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint8_t>((128 - sum % 128) % 128);
}

std::string buildMidiFile(const Song& song, Platform& platform, const MidiFileOptions& options) {
  TrackWriter w(platform, options.unicodeText);
  w.bytes.reserve(HEADER_BYTES + 256 + song.eventCount() * 4);
  w.raw(std::string_view("MThd\0\0\0\x06\0\0\0\x01\0\x78MTrk\0\0\0\0", HEADER_BYTES));

  if (options.textMode != MIDI_TEXT_NONE) {
    const std::string credit = w.ansi(u"Generated by ZELVO");
    w.byte(0);
    w.byte(0xFF);
    w.byte(0x04);
    w.byte(static_cast<uint8_t>(credit.size()));
    w.raw(credit);
    if (options.unicodeText) {
      w.byte(0);
      w.meta(0x06, "UTF-8");
    }
    if (!song.songTitle.empty()) {
      w.byte(0);
      w.meta(0x03, w.text(withoutPrefix(song.songTitle)));
    }
  }

  if (song.skipSetup)
    w.byte(0);
  else
    writeSetup(song, w);
  w.raw(std::string_view("\xFF\x51\x03\x07\x53\x00", 6));  // 480000 µs per quarter: a tick is one step

  uint32_t written = 0;
  for (const SongEvent* e = song.eventList; e; e = e->next) {
    if (e->time > song.songEnd) break;
    if (e->kind >= TEXT_MARK && e->kind <= MEDIA_CUE) {
      if (options.textMode != MIDI_TEXT_ALL || !e->text) continue;
      w.delta(e->time - written);
      w.meta(e->kind == MEDIA_CUE ? 0x07 : 0x05, w.text(withoutPrefix(e->text)));
      written = e->time;
      continue;
    }
    const uint8_t status = e->status();
    const int channel = status & 0x0F;
    if (status < 0x10) {
      if (e->kind != SYSEX_EVENT || !e->text || e->partnerNumber < 2) continue;
      // The stored message holds one byte per text unit, F0 and F7 included.
      w.delta(e->time - written);
      w.byte(0xF0);
      w.quantity(e->partnerNumber - 1);
      for (uint32_t i = 1; i < e->partnerNumber; ++i) w.byte(e->text[i]);
      written = e->time;
      continue;
    }
    if (status < 0x90 || status >= 0xF0) continue;  // silent notes; system bytes are never channel messages
    if (song.members[channel].audible <= 0) continue;
    if (status < 0xA0 && e->finger < FINGERS_PER_MEMBER && song.finger(channel, e->finger).audible <= 0) continue;
    w.delta(e->time - written);
    w.byte(status);
    w.byte(e->data1());
    if (status < 0xC0 || status >= 0xE0) w.byte(e->data2());
    written = e->time;
  }

  uint32_t pending = song.songEnd > written ? song.songEnd - written : 0;
  bool closed = false;
  for (int n = MEMBER_COUNT - 1; n >= 0; --n) {
    if (song.members[n].initialProgram < 0) continue;
    w.delta(closed ? 0 : pending);
    w.byte(0xB0 | n);
    w.byte(0x78);
    w.byte(0x00);
    closed = true;
  }
  if (!closed && pending > 0) {
    w.delta(pending);
    w.raw(std::string_view("\xB0\x78\x00", 3));
  }
  w.raw(std::string_view("\x00\xFF\x2F\x00", 4));

  const uint32_t length = static_cast<uint32_t>(w.bytes.size() - HEADER_BYTES);
  for (int i = 0; i < 4; ++i) w.bytes[TRACK_LENGTH_AT + i] = static_cast<char>(length >> (24 - 8 * i));
  return std::move(w.bytes);
}

bool writeMidiFile(const Song& song, Platform& platform, std::u16string_view path, const MidiFileOptions& options,
                   Reporter* reporter) {
  // A whole new file or none: the old one stays when this one fails.
  if (platform.replaceFile(path, buildMidiFile(song, platform, options))) return true;
  if (reporter) reporter->showSystemMessage(MESSAGE_WARNING, u"MIDIファイルを生成できません", path);
  return false;
}

int64_t estimateWaveBytes(const Song& song, bool pluginSource) {
  const int64_t steps = static_cast<int64_t>(song.songEnd) + (pluginSource || song.skipSetup ? 1 : 75);
  if (steps > 0x555555) return -1;
  return steps * 768 + 44;
}

}  // namespace zelvo
