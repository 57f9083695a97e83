// The Standard MIDI File writer: the compiled song as one format 0 track.
// A set-up section first resets a GS sound module and applies the song's
// drum, venue and pitch-bend-range settings over 300 ms; after it one file
// tick is one 4 ms step, so event times are copied without scaling. The file
// is built in memory and written in one piece through the platform layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/report.h"
#include "model/song.h"
#include "platform/platform.h"

namespace zelvo {

enum MidiTextMode : int8_t {
  MIDI_TEXT_ALL = 0,
  MIDI_TEXT_HEADER_ONLY = 1,  // what "テキスト系データの抑止" asks for
  MIDI_TEXT_NONE = -1,        // no meta texts at all (the audio export's temporary file)
};

// Texts longer than this once converted are cut at a character boundary.
constexpr size_t MIDI_TEXT_BYTE_LIMIT = 511;

struct MidiFileOptions {
  MidiTextMode textMode = MIDI_TEXT_ALL;
  // "文字列のユニコード出力": texts in UTF-8 instead of the ANSI code page.
  bool unicodeText = false;
  // For rendering audio: the song's end releases the notes that still sound
  // (all notes off) instead of silencing them (all sound off), so they ring out.
  bool releaseAtEnd = false;
  // For other programs: 480 ticks a quarter note, the score's tempo changes
  // as Set Tempo events at their musical positions, the set-up section one
  // bar before the song (which starts at the second bar).
  bool tempoMap = false;
};

// The bytes of the file.
std::string buildMidiFile(const Song& song, Platform& platform, const MidiFileOptions& options);

// Writes the file: a new file beside `path` put in its place once complete,
// so a failure leaves an existing file as it was. When it cannot be written:
// with a reporter (the user's own export target) "MIDIファイルを生成できません"
// is shown with the path; without one (a temporary file) the failure is
// silent. True on success.
bool writeMidiFile(const Song& song, Platform& platform, std::u16string_view path, const MidiFileOptions& options,
                   Reporter* reporter = nullptr);

// Expected size in bytes of a WAVE export (48 kHz, stereo, 16 bits), or -1
// when it would not fit a WAVE file. `pluginSource` is set when the sound
// source is a VST instrument, which plays no set-up section.
int64_t estimateWaveBytes(const Song& song, bool pluginSource);

// Roland checksum over address and data bytes.
uint8_t rolandChecksum(std::initializer_list<uint8_t> bytes);

}  // namespace zelvo
