// The calls the program makes into the BASS, BASSMIDI and BASSenc audio
// libraries, as a table of function pointers. zelvo.exe fills the table from
// bass.dll, bassmidi.dll and bassenc.dll found beside it (bass_library.h);
// the Linux program fills it with our own synthesizer's functions, linked in
// (bass/bass_link.h). Everything above this table is the same on both.
//
// The types are those of the libraries' 64-bit interface spelled portably:
// DWORD = uint32_t, BOOL = int32_t, QWORD = uint64_t, HWND = void*. Paths
// passed with BASS_UNICODE are UTF-16 (char16_t) on every platform.
#pragma once

#include <cstdint>

namespace zelvo {

using BassHandle = uint32_t;  // streams, fonts, encoders
using BassBool = int32_t;

// One font of a stream's font list (BASS_MIDI_FONTEX).
struct BassMidiFontEx {
  BassHandle font;
  int32_t sourcePreset;
  int32_t sourceBank;
  int32_t destinationPreset;
  int32_t destinationBank;
  int32_t destinationBankLsb;
};

// A push stream's procedure; the program passes the "push" value.
using BassStreamProc = uint32_t (*)(BassHandle, void*, uint32_t, void*);
inline BassStreamProc const BASS_STREAMPROC_PUSH = reinterpret_cast<BassStreamProc>(static_cast<intptr_t>(-1));

// Constants the program passes or relies on. Flag bits beyond these are the
// facade's own business.
inline constexpr uint32_t BASS_CONFIG_BUFFER = 0;         // output buffer, ms
inline constexpr uint32_t BASS_CONFIG_UPDATEPERIOD = 1;   // ms
inline constexpr uint32_t BASS_CONFIG_MIDI_VOICES = 0x10401;
inline constexpr uint32_t BASS_UNICODE = 0x80000000u;     // paths are UTF-16
inline constexpr uint32_t BASS_STREAM_DECODE = 0x200000;  // no device; pulled with ChannelGetData
inline constexpr uint32_t BASS_MIDI_FONT_EX = 0x1000000;  // SetFonts count flag: BassMidiFontEx entries
inline constexpr uint32_t BASS_MIDI_EVENTS_RAW = 0x10000; // StreamEvents: raw MIDI bytes
inline constexpr uint32_t BASS_POS_DECODE = 0x10000000;   // GetPosition: decoded so far
inline constexpr uint32_t BASS_ENCODE_PCM = 0x40;         // Encode_Start: write a WAVE file, not a command
// The exact flag words of the program's calls.
inline constexpr uint32_t MIDI_STREAM_FLAGS = 0x10000u;
inline constexpr uint32_t MIDI_FILE_STREAM_FLAGS = 0x80210000u;  // Unicode, decode only, 0x10000
// StreamCreateFile: after the file's end, render on until the sound has died
// away (voices and reverb) instead of stopping at the last event.
inline constexpr uint32_t BASS_MIDI_DECAYEND = 0x1000;
inline constexpr uint32_t ENCODE_WAVE_FLAGS = 0x80040040u;
inline constexpr uint32_t ENCODE_MP3_FLAGS = 0x80044000u;
inline constexpr uint32_t BASS_DATA_END = 0xFFFFFFFFu;  // ChannelGetData: end or error

struct BassApi {
  // bass.dll
  BassBool (*setConfig)(uint32_t option, uint32_t value) = nullptr;
  BassBool (*init)(int32_t device, uint32_t frequency, uint32_t flags, void* window, const void* classId) = nullptr;
  BassBool (*free)() = nullptr;
  BassBool (*channelPlay)(BassHandle channel, BassBool restart) = nullptr;
  BassHandle (*streamCreate)(uint32_t frequency, uint32_t channels, uint32_t flags, BassStreamProc proc,
                             void* user) = nullptr;
  uint32_t (*streamPutData)(BassHandle stream, const void* buffer, uint32_t length) = nullptr;
  uint32_t (*channelGetData)(BassHandle channel, void* buffer, uint32_t length) = nullptr;
  uint64_t (*channelGetPosition)(BassHandle channel, uint32_t mode) = nullptr;
  double (*channelBytes2Seconds)(BassHandle channel, uint64_t position) = nullptr;
  // bassmidi.dll
  BassHandle (*midiFontInit)(const void* file, uint32_t flags) = nullptr;
  BassBool (*midiFontLoad)(BassHandle font, int32_t preset, int32_t bank) = nullptr;
  BassBool (*midiFontFree)(BassHandle font) = nullptr;
  BassHandle (*midiStreamCreate)(uint32_t channels, uint32_t flags, uint32_t frequency) = nullptr;
  BassBool (*midiStreamSetFonts)(BassHandle stream, const void* fonts, uint32_t count) = nullptr;
  uint32_t (*midiStreamEvents)(BassHandle stream, uint32_t mode, const void* events, uint32_t length) = nullptr;
  BassHandle (*midiStreamCreateFile)(BassBool memory, const void* file, uint64_t offset, uint64_t length,
                                     uint32_t flags, uint32_t frequency) = nullptr;
  // bassenc.dll
  BassHandle (*encodeStart)(BassHandle channel, const void* command, uint32_t flags, void* proc,
                            void* user) = nullptr;
  uint32_t (*encodeIsActive)(BassHandle handle) = nullptr;
  BassBool (*encodeStop)(BassHandle handle) = nullptr;

  // Which modules are there; a module counts only when it is complete.
  bool bassLoaded = false;
  bool midiLoaded = false;
  bool encoderLoaded = false;

  bool hasBass() const { return bassLoaded; }
  bool hasMidi() const { return midiLoaded; }
  bool hasEncoder() const { return encoderLoaded; }
};

}  // namespace zelvo
