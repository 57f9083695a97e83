#include "export/midi_file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/text.h"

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

  // Bytes are written through a pointer into a buffer grown ahead of need,
  // which keeps the per-event cost to one capacity check.
  void reserve(size_t size) { bytes_.resize(size); }

  // Room for `count` more bytes; `commit` then says where the writing ended.
  char* room(size_t count) {
    if (used_ + count > bytes_.size()) bytes_.resize(std::max(used_ + count, bytes_.size() + bytes_.size() / 2));
    return bytes_.data() + used_;
  }
  void commit(const char* end) { used_ = static_cast<size_t>(end - bytes_.data()); }
  // The end of the room `room` gave: a loop may write up to it through its
  // own pointer, which stays in a register while the bytes it writes could
  // alias the writer's fields.
  char* roomEnd() { return bytes_.data() + bytes_.size(); }

  void byte(uint32_t b) {
    char* p = room(1);
    *p = static_cast<char>(b & 0xFF);
    commit(p + 1);
  }
  void raw(std::string_view s) {
    char* p = room(s.size());
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    commit(p + s.size());
  }

  // Writes up to four bytes; values above LARGEST_DELTA keep their low 28 bits.
  static char* putQuantity(char* p, uint32_t value) {
    if (value < 0x80) {
      *p = static_cast<char>(value);
      return p + 1;
    }
    if (value < 0x4000) {
      p[0] = static_cast<char>(0x80 | value >> 7);
      p[1] = static_cast<char>(value & 0x7F);
      return p + 2;
    }
    if (value < 0x200000) {
      p[0] = static_cast<char>(0x80 | value >> 14);
      p[1] = static_cast<char>(0x80 | ((value >> 7) & 0x7F));
      p[2] = static_cast<char>(value & 0x7F);
      return p + 3;
    }
    p[0] = static_cast<char>(0x80 | ((value >> 21) & 0x7F));
    p[1] = static_cast<char>(0x80 | ((value >> 14) & 0x7F));
    p[2] = static_cast<char>(0x80 | ((value >> 7) & 0x7F));
    p[3] = static_cast<char>(value & 0x7F);
    return p + 4;
  }

  void quantity(uint32_t value) { commit(putQuantity(room(4), value)); }

  // A delta too large for four bytes is carried by empty text events.
  void delta(uint32_t value) { quantity(carry(value)); }

  // A channel message after its delta: two bytes, or three when it has a
  // second data byte.
  void channelMessage(uint32_t deltaTime, uint32_t midi, bool threeBytes) {
    const uint32_t rest = carry(deltaTime);  // before taking room: it writes
    char* p = putQuantity(room(7), rest);
    p[0] = static_cast<char>(midi);
    p[1] = static_cast<char>(midi >> 8);
    p[2] = static_cast<char>(midi >> 16);
    commit(p + (threeBytes ? 3 : 2));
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

  size_t size() const { return used_; }
  void patch(size_t at, char value) { bytes_[at] = value; }
  std::string take() {
    bytes_.resize(used_);
    return std::move(bytes_);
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

  // Writes the empty text events that carry all but the last part of a
  // delta, and returns that part.
  uint32_t carry(uint32_t value) {
    while (value > LARGEST_DELTA) [[unlikely]] {
      quantity(LARGEST_DELTA);
      raw(std::string_view("\xFF\x01\x00", 3));
      value -= LARGEST_DELTA;
    }
    return value;
  }

  Platform& platform_;
  bool unicode_;
  std::string bytes_;
  size_t used_ = 0;
};

// Texts of text marks and the title carry a zero-width space and a blank in
// front for the displays; files get the text behind them.
std::u16string_view withoutPrefix(std::u16string_view text) {
  return text.size() >= 2 && text[0] == 0x200B ? text.substr(2) : text;
}

// `scale`: file ticks per step of the set-up section (4 with a tempo map,
// whose quarter note has four times the ticks at the same set-up tempo).
void writeSetup(const Song& song, TrackWriter& w, uint32_t scale) {
  w.byte(0);
  w.raw(std::string_view("\xFF\x58\x04\x04\x02\x18\x08", 7));
  w.byte(0);
  w.raw(std::string_view("\xFF\x51\x03\x01\x24\xF8", 6));  // 75000 µs per quarter: a tick is 0.625 ms
  w.byte(0);
  w.gs({0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});

  // next delta + remaining + elapsed stays 480, so the song starts at 300 ms.
  int64_t next = 24, remaining = SETUP_TICKS - 24;
  auto step = [&](std::initializer_list<uint8_t> afterF0) {
    w.quantity(static_cast<uint32_t>(next) * scale);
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
    w.quantity(static_cast<uint32_t>(next) * scale);
    w.byte(0xF0);
    w.byte(0x0A);
    for (int i = 1; i < EFFECT_SLOT_BYTES; ++i) w.byte(slot[i]);
    next = 20;
    remaining -= 20;
  }
  for (int n = 0; n < MEMBER_COUNT; ++n) {
    if (!song.members[n].bendRange24) continue;
    const uint8_t control = static_cast<uint8_t>(0xB0 | n);
    w.quantity(static_cast<uint32_t>(next) * scale);
    w.byte(control), w.byte(0x65), w.byte(0x00);
    w.byte(2 * scale), w.byte(control), w.byte(0x64), w.byte(0x00);
    w.byte(2 * scale), w.byte(control), w.byte(0x06), w.byte(24);
    next = 2;
    remaining -= 6;
  }
  // With every slot and every member's range set the messages need more than
  // 480 ticks; the song then starts a little later instead of in the past.
  w.quantity(static_cast<uint32_t>(std::max<int64_t>(next + remaining, 0)) * scale);
}

// A Set Tempo event: microseconds per quarter note at a file tick.
struct TempoPoint {
  uint32_t tick;
  uint32_t micros;
};

constexpr uint32_t TEMPO_MAP_DIVISION = 480;
constexpr uint32_t TICKS_PER_FILE_TICK = TICKS_PER_QUARTER / TEMPO_MAP_DIVISION;
// A gradual tempo change becomes a Set Tempo event every 32nd note.
constexpr uint32_t RAMP_STEP_TICKS = TICKS_PER_QUARTER / 8;

uint32_t microsPerQuarter(double tempo) {
  return static_cast<uint32_t>(std::clamp(60000000.0 / tempo + 0.5, 1.0, double{0xFFFFFF}));
}

// The tempo a tempo command's text sets ("%120", "%90:2", or an earlier
// command's text in front of a gradual one's at the same time), and the
// tempo in front of it when there is one; 0 when unreadable.
double tempoAt(std::u16string_view text, size_t from) {
  double value = 0, scale = 0;
  for (size_t i = from; i < text.size() && text[i] != u':' && text[i] != u'%'; ++i) {
    if (text[i] >= u'0' && text[i] <= u'9') {
      if (scale == 0) {
        value = value * 10 + (text[i] - u'0');
      } else {
        value += (text[i] - u'0') * scale;
        scale /= 10;
      }
    } else if (text[i] == u'.' && scale == 0) {
      scale = 0.1;
    }
  }
  return value;
}

// The song's tempo changes in file ticks, a gradual one as steps whose
// lengths match the compiled timing (the tempo moves linearly in ticks).
std::vector<TempoPoint> tempoPoints(const Song& song) {
  std::vector<TempoPoint> points;
  double current = DEFAULT_TEMPO;
  for (const SongEvent* e = song.eventList; e; e = e->next) {
    if (e->kind != TEMPO_CHANGE || !e->text) continue;
    const std::u16string_view text(e->text);
    const size_t own = text.rfind(u'%');
    const double tempo = tempoAt(text, own == std::u16string_view::npos ? 1 : own + 1);
    if (tempo <= 0) continue;
    const uint32_t tick = e->tick / TICKS_PER_FILE_TICK;
    // A change cuts short the steps of a gradual one before it.
    while (!points.empty() && points.back().tick >= tick) points.pop_back();
    const uint32_t ramp = e->partnerNumber;
    if (ramp > 0) {
      const double from = own != std::u16string_view::npos && own > 0 ? tempoAt(text, 1) : current;
      const double r0 = 1 / (from > 0 ? from : current), r1 = 1 / tempo;
      for (uint32_t d = 0; d < ramp; d += RAMP_STEP_TICKS) {
        const double middle = (d + std::min(d + RAMP_STEP_TICKS, ramp)) / 2.0;
        points.push_back({(e->tick + d) / TICKS_PER_FILE_TICK, microsPerQuarter(1 / (r0 + (r1 - r0) * middle / ramp))});
      }
      points.push_back({(e->tick + ramp) / TICKS_PER_FILE_TICK, microsPerQuarter(tempo)});
    } else {
      points.push_back({tick, microsPerQuarter(tempo)});
    }
    current = tempo;
  }
  return points;
}

}  // namespace

uint8_t rolandChecksum(std::initializer_list<uint8_t> bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint8_t>((128 - sum % 128) % 128);
}

std::string buildMidiFile(const Song& song, Platform& platform, const MidiFileOptions& options) {
  TrackWriter w(platform, options.unicodeText);
  // Most events are notes of three or four bytes with their delta.
  w.reserve(HEADER_BYTES + 512 + song.eventCount() * 4);
  w.raw(std::string_view("MThd\0\0\0\x06\0\0\0\x01\0\x78MTrk\0\0\0\0", HEADER_BYTES));
  const bool tempoMap = options.tempoMap;
  if (tempoMap) {
    w.patch(12, static_cast<char>(TEMPO_MAP_DIVISION >> 8));
    w.patch(13, static_cast<char>(TEMPO_MAP_DIVISION & 0xFF));
  }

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
    writeSetup(song, w, tempoMap ? TEMPO_MAP_DIVISION / 120 : 1);
  // 480000 µs per quarter: a tick is one step; with a tempo map, the
  // default tempo 125 unless the song sets its own at the start.
  const std::vector<TempoPoint> tempos = tempoMap ? tempoPoints(song) : std::vector<TempoPoint>();
  size_t nextTempo = 0;
  auto setTempo = [&w](uint32_t us) {
    const char tempo[] = {'\xFF', '\x51', '\x03', static_cast<char>(us >> 16), static_cast<char>(us >> 8),
                          static_cast<char>(us)};
    w.raw(std::string_view(tempo, sizeof tempo));
  };
  if (!tempos.empty() && tempos[0].tick == 0)
    setTempo(tempos[nextTempo++].micros);
  else
    w.raw(std::string_view("\xFF\x51\x03\x07\x53\x00", 6));
  uint32_t written = 0;
  // Set Tempo events up to a file tick.
  auto temposUpTo = [&](uint32_t time) {
    for (; nextTempo < tempos.size() && tempos[nextTempo].tick <= time; ++nextTempo) {
      const uint32_t at = std::max(tempos[nextTempo].tick, written);
      w.delta(at - written);
      written = at;
      setTempo(tempos[nextTempo].micros);
    }
  };

  // Which channel messages are heard: per member, and for notes per finger
  // too (an event of no finger, or of a finger past the member's ten, is
  // the member's).
  bool memberHeard[MEMBER_COUNT];
  bool noteHeard[MEMBER_COUNT][256];
  for (int n = 0; n < MEMBER_COUNT; ++n) {
    memberHeard[n] = song.members[n].audible > 0;
    for (int f = 0; f < 256; ++f)
      noteHeard[n][f] = memberHeard[n] && (f >= FINGERS_PER_MEMBER || song.finger(n, f).audible > 0);
  }

  const uint32_t songEnd = song.songEnd;
  const uint32_t songEndTick = song.songEndTick / TICKS_PER_FILE_TICK;
  // Channel messages, nearly all of a song, are written through `out`; the
  // rare texts and system messages go through the writer's own calls.
  constexpr size_t MESSAGE_ROOM = 7;  // a four-byte delta and three bytes
  char* out = nullptr;
  char* outEnd = nullptr;
  auto reopen = [&] {
    out = w.room(MESSAGE_ROOM);
    outEnd = w.roomEnd();
  };
  reopen();
  for (const SongEvent* e = song.eventList; e; e = e->next) {
    if (e->time > songEnd) break;
    uint32_t time = e->time;
    if (tempoMap) [[unlikely]] {
      // Notes on their beats: the compiled tick, never before what is written.
      time = std::max(e->tick / TICKS_PER_FILE_TICK, written);
      if (nextTempo < tempos.size() && tempos[nextTempo].tick <= time) {
        w.commit(out);
        temposUpTo(time);
        reopen();
      }
    }
    const uint32_t midi = e->midi;
    const uint8_t status = midi & 0xFF;
    if (status >= 0x90 && status < 0xF0 && (e->kind < TEXT_MARK || e->kind > MEDIA_CUE)) [[likely]] {
      const int channel = status & 0x0F;
      if (!(status < 0xA0 ? noteHeard[channel][e->finger] : memberHeard[channel])) continue;
      const uint32_t delta = time - written;
      const bool threeBytes = status < 0xC0 || status >= 0xE0;
      written = time;
      if (delta > LARGEST_DELTA || outEnd - out < static_cast<ptrdiff_t>(MESSAGE_ROOM)) [[unlikely]] {
        w.commit(out);
        w.channelMessage(delta, midi, threeBytes);
        reopen();
        continue;
      }
      out = TrackWriter::putQuantity(out, delta);
      out[0] = static_cast<char>(midi);
      out[1] = static_cast<char>(midi >> 8);
      out[2] = static_cast<char>(midi >> 16);
      out += threeBytes ? 3 : 2;
      continue;
    }
    if (e->kind >= TEXT_MARK && e->kind <= MEDIA_CUE) {
      if (options.textMode != MIDI_TEXT_ALL || !e->text) continue;
      w.commit(out);
      w.delta(time - written);
      w.meta(e->kind == MEDIA_CUE ? 0x07 : 0x05, w.text(withoutPrefix(e->text)));
      written = time;
      reopen();
      continue;
    }
    // Silent notes (below 0x90) and system bytes are never sent as channel
    // messages; a status below 0x10 is a stored system exclusive message.
    if (status >= 0x10 || e->kind != SYSEX_EVENT || !e->text || e->partnerNumber < 2) continue;
    // The stored message holds one byte per text unit, F0 and F7 included.
    w.commit(out);
    w.delta(time - written);
    w.byte(0xF0);
    w.quantity(e->partnerNumber - 1);
    for (uint32_t i = 1; i < e->partnerNumber; ++i) w.byte(e->text[i]);
    written = time;
    reopen();
  }
  w.commit(out);

  const uint32_t end = tempoMap ? songEndTick : song.songEnd;
  temposUpTo(end);
  uint32_t pending = end > written ? end - written : 0;
  bool closed = false;
  for (int n = MEMBER_COUNT - 1; n >= 0; --n) {
    if (song.members[n].initialProgram < 0) continue;
    w.delta(closed ? 0 : pending);
    w.byte(0xB0 | n);
    w.byte(options.releaseAtEnd ? 0x7B : 0x78);
    w.byte(0x00);
    closed = true;
  }
  if (!closed && pending > 0) {
    w.delta(pending);
    w.raw(options.releaseAtEnd ? std::string_view("\xB0\x7B\x00", 3) : std::string_view("\xB0\x78\x00", 3));
  }
  w.raw(std::string_view("\x00\xFF\x2F\x00", 4));

  const uint32_t length = static_cast<uint32_t>(w.size() - HEADER_BYTES);
  for (int i = 0; i < 4; ++i) w.patch(TRACK_LENGTH_AT + i, static_cast<char>(length >> (24 - 8 * i)));
  return w.take();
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
