// bass.dll: the engine and the BASS_* calls. bassmidi.dll and bassenc.dll
// reach the same engine through zelvoBassEngine, so that all three share
// one set of handles.
#include "bass/engine.h"

// Exports unmangled C names so the loader finds each BASS_* call by its plain name.
#define EXPORT extern "C" __declspec(dllexport)

using namespace zelvo;

// Each export forwards its arguments to the engine function of the same meaning and returns its
// result unchanged.
EXPORT BassBool BASS_SetConfig(uint32_t option, uint32_t value) { return bass::setConfig(option, value); }
EXPORT BassBool BASS_Init(int32_t device, uint32_t frequency, uint32_t flags, void* window, const void* classId) {
  return bass::init(device, frequency, flags, window, classId);
}
EXPORT BassBool BASS_Free() { return bass::free(); }
EXPORT BassBool BASS_ChannelPlay(BassHandle channel, BassBool restart) { return bass::channelPlay(channel, restart); }
EXPORT BassHandle BASS_StreamCreate(uint32_t frequency, uint32_t channels, uint32_t flags, BassStreamProc proc,
                                    void* user) {
  return bass::streamCreate(frequency, channels, flags, proc, user);
}
EXPORT uint32_t BASS_StreamPutData(BassHandle stream, const void* buffer, uint32_t length) {
  return bass::streamPutData(stream, buffer, length);
}
EXPORT uint32_t BASS_ChannelGetData(BassHandle channel, void* buffer, uint32_t length) {
  return bass::channelGetData(channel, buffer, length);
}
EXPORT uint64_t BASS_ChannelGetPosition(BassHandle channel, uint32_t mode) {
  return bass::channelGetPosition(channel, mode);
}
EXPORT double BASS_ChannelBytes2Seconds(BassHandle channel, uint64_t position) {
  return bass::channelBytes2Seconds(channel, position);
}

// The table is filled once, on first call, and that one copy is shared. The two other DLLs call
// through it, so fonts, streams and encoders made by any of them are handles in one engine.
EXPORT const BassApi* zelvoBassEngine() {
  static const BassApi api = [] {
    BassApi a;
    bass::fillApi(a);
    return a;
  }();
  return &api;
}
