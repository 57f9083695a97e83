// Stand-in audio libraries for the loading tests: the exported names are all
// that matters. FAKE_MODULE picks which library this build imitates; with
// FAKE_INCOMPLETE one function is left out.
#include <windows.h>

// Unmangled C names with the WINAPI calling convention, so each function is found under exactly
// its own name.
#define EXPORT extern "C" __declspec(dllexport)

#if FAKE_MODULE == 1
// FAKE_MODULE 1 exports the core set: every call succeeds, stream creation gives handle 1, and
// StreamPutData reports every byte as taken.
EXPORT BOOL WINAPI BASS_SetConfig(DWORD, DWORD) { return TRUE; }
EXPORT BOOL WINAPI BASS_Init(int, DWORD, DWORD, HWND, const void*) { return TRUE; }
EXPORT BOOL WINAPI BASS_Free() { return TRUE; }
EXPORT BOOL WINAPI BASS_ChannelPlay(DWORD, BOOL) { return TRUE; }
EXPORT DWORD WINAPI BASS_StreamCreate(DWORD, DWORD, DWORD, void*, void*) { return 1; }
EXPORT DWORD WINAPI BASS_StreamPutData(DWORD, const void*, DWORD length) { return length; }
// Returns all bits set.
EXPORT DWORD WINAPI BASS_ChannelGetData(DWORD, void*, DWORD) { return 0xFFFFFFFF; }
EXPORT unsigned long long WINAPI BASS_ChannelGetPosition(DWORD, DWORD) { return 0; }
#ifndef FAKE_INCOMPLETE
EXPORT double WINAPI BASS_ChannelBytes2Seconds(DWORD, unsigned long long) { return 0; }
#endif
#elif FAKE_MODULE == 2
// FAKE_MODULE 2 exports the MIDI set, with font handle 7 and stream handles 2 and, from a file, 3.
EXPORT DWORD WINAPI BASS_MIDI_FontInit(const void*, DWORD) { return 7; }
EXPORT BOOL WINAPI BASS_MIDI_FontLoad(DWORD, int, int) { return TRUE; }
EXPORT BOOL WINAPI BASS_MIDI_FontFree(DWORD) { return TRUE; }
EXPORT DWORD WINAPI BASS_MIDI_StreamCreate(DWORD, DWORD, DWORD) { return 2; }
EXPORT BOOL WINAPI BASS_MIDI_StreamSetFonts(DWORD, const void*, DWORD) { return TRUE; }
EXPORT DWORD WINAPI BASS_MIDI_StreamEvents(DWORD, DWORD, const void*, DWORD) { return 0; }
#ifndef FAKE_INCOMPLETE
EXPORT DWORD WINAPI BASS_MIDI_StreamCreateFile(BOOL, const void*, unsigned long long, unsigned long long, DWORD, DWORD) {
  return 3;
}
#endif
#elif FAKE_MODULE == 3
// FAKE_MODULE 3 exports the encoder set; any other FAKE_MODULE value exports nothing at all.
EXPORT DWORD WINAPI BASS_Encode_Start(DWORD, const void*, DWORD, void*, void*) { return 4; }
EXPORT DWORD WINAPI BASS_Encode_IsActive(DWORD) { return 1; }
EXPORT BOOL WINAPI BASS_Encode_Stop(DWORD) { return TRUE; }
#endif
