// bassmidi.dll: the BASS_MIDI_* calls, handed to the engine in bass.dll.
#include "playback/bass_api.h"

#define EXPORT extern "C" __declspec(dllexport)

using namespace zelvo;

// Imported from bass.dll, so fonts and MIDI streams share handles with the channels and encoders
// made there.
extern "C" __declspec(dllimport) const BassApi* zelvoBassEngine();

// A zero result means the font could not be read or recognised.
EXPORT BassHandle BASS_MIDI_FontInit(const void* file, uint32_t flags) {
  return zelvoBassEngine()->midiFontInit(file, flags);
}
EXPORT BassBool BASS_MIDI_FontLoad(BassHandle font, int32_t preset, int32_t bank) {
  return zelvoBassEngine()->midiFontLoad(font, preset, bank);
}
EXPORT BassBool BASS_MIDI_FontFree(BassHandle font) { return zelvoBassEngine()->midiFontFree(font); }
EXPORT BassHandle BASS_MIDI_StreamCreate(uint32_t channels, uint32_t flags, uint32_t frequency) {
  return zelvoBassEngine()->midiStreamCreate(channels, flags, frequency);
}
// The count may carry BASS_MIDI_FONT_EX. It is passed through unchanged, and the engine strips it
// to choose the entry layout.
EXPORT BassBool BASS_MIDI_StreamSetFonts(BassHandle stream, const void* fonts, uint32_t count) {
  return zelvoBassEngine()->midiStreamSetFonts(stream, fonts, count);
}
// Only raw MIDI bytes are taken; the result is the count accepted or BASS_DATA_END.
EXPORT uint32_t BASS_MIDI_StreamEvents(BassHandle stream, uint32_t mode, const void* events, uint32_t length) {
  return zelvoBassEngine()->midiStreamEvents(stream, mode, events, length);
}
// With memory nonzero, file points at bytes rather than a path.
EXPORT BassHandle BASS_MIDI_StreamCreateFile(BassBool memory, const void* file, uint64_t offset, uint64_t length,
                                             uint32_t flags, uint32_t frequency) {
  return zelvoBassEngine()->midiStreamCreateFile(memory, file, offset, length, flags, frequency);
}
