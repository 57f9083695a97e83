// bassenc.dll: the BASS_Encode_* calls, handed to the engine in bass.dll.
#include "playback/bass_api.h"

#define EXPORT extern "C" __declspec(dllexport)

using namespace zelvo;

// Imported from bass.dll. Each call below forwards unchanged, so encoder handles come from the
// same engine as the streams they attach to.
extern "C" __declspec(dllimport) const BassApi* zelvoBassEngine();

EXPORT BassHandle BASS_Encode_Start(BassHandle channel, const void* command, uint32_t flags, void* proc, void* user) {
  return zelvoBassEngine()->encodeStart(channel, command, flags, proc, user);
}
EXPORT uint32_t BASS_Encode_IsActive(BassHandle handle) { return zelvoBassEngine()->encodeIsActive(handle); }
EXPORT BassBool BASS_Encode_Stop(BassHandle handle) { return zelvoBassEngine()->encodeStop(handle); }
