// Our BASS, BASSMIDI and BASSenc: the calls of the audio library table
// (playback/bass_api.h) over our own synthesizer.
//
// Handles of fonts, streams and encoders come from one counter and are never
// reused; 0 is failure. One mutex guards the tables; each stream has its own
// locks, so MIDI sent from the playback timer never waits for a render: a
// stream's senders take turns among themselves, and rendering (pulls, the
// output thread, font changes, encoder lists) takes turns separately.
//
// Played streams are mixed by one thread into the default output. A system
// without any output device still initialises: played streams then run on
// the clock, silently (so does device 0). A device that is there but cannot
// be opened fails the initialisation. A second BASS_Init while initialised
// succeeds and changes nothing; the output takes the buffer and update
// period in force when the first stream is played. Decode streams need no
// device and no initialisation. BASS_Free ends the output thread, so it
// comes before bass.dll is unloaded.
//
// BASS_MIDI_StreamEvents takes raw MIDI bytes only and answers the number
// of bytes taken, or -1 when the stream's queue was full (the rest dropped).
//
// A MIDI file stream ends exactly at the file's end of track; once it has
// ended its synthesizer is released (the handle and its position stay until
// BASS_Free), so exports that never free their stream do not pile up.
// Rendering and feeding the encoders allocate nothing.
#pragma once

#include "playback/bass_api.h"

namespace zelvo::bass {

// Stream and encoder flags of ours beyond the table's.
inline constexpr uint32_t BASS_SAMPLE_8BITS = 1;
inline constexpr uint32_t BASS_SAMPLE_FLOAT = 0x100;
inline constexpr uint32_t BASS_ENCODE_NOHEAD = 1;
inline constexpr uint32_t BASS_STREAMPROC_END = 0x80000000u;  // PutData: no more data follows
inline constexpr uint32_t STREAM_RATE = 48000;

BassBool setConfig(uint32_t option, uint32_t value);
BassBool init(int32_t device, uint32_t frequency, uint32_t flags, void* window, const void* classId);
BassBool free();
BassBool channelPlay(BassHandle channel, BassBool restart);
BassHandle streamCreate(uint32_t frequency, uint32_t channels, uint32_t flags, BassStreamProc proc, void* user);
uint32_t streamPutData(BassHandle stream, const void* buffer, uint32_t length);
uint32_t channelGetData(BassHandle channel, void* buffer, uint32_t length);
uint64_t channelGetPosition(BassHandle channel, uint32_t mode);
double channelBytes2Seconds(BassHandle channel, uint64_t position);

BassHandle midiFontInit(const void* file, uint32_t flags);
BassBool midiFontLoad(BassHandle font, int32_t preset, int32_t bank);
BassBool midiFontFree(BassHandle font);
BassHandle midiStreamCreate(uint32_t channels, uint32_t flags, uint32_t frequency);
BassBool midiStreamSetFonts(BassHandle stream, const void* fonts, uint32_t count);
uint32_t midiStreamEvents(BassHandle stream, uint32_t mode, const void* events, uint32_t length);
BassHandle midiStreamCreateFile(BassBool memory, const void* file, uint64_t offset, uint64_t length, uint32_t flags,
                                uint32_t frequency);

BassHandle encodeStart(BassHandle channel, const void* command, uint32_t flags, void* proc, void* user);
uint32_t encodeIsActive(BassHandle handle);
BassBool encodeStop(BassHandle handle);

// Every pointer of the table set to the functions above.
void fillApi(BassApi& api);

}  // namespace zelvo::bass
