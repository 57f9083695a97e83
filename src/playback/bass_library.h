// The BASS, BASSMIDI and BASSenc audio libraries, loaded at run time from
// bass.dll, bassmidi.dll and bassenc.dll beside the program. Every function
// the program calls is looked up when the module loads; a module missing any
// of them is not used at all, so a call can never reach a missing entry.
// Without bass.dll no add-on is loaded.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>

namespace zelvo {

using BassHandle = uint32_t;  // streams, fonts, encoders

// One font of a stream's font list (BASS_MIDI_FONTEX).
struct BassMidiFontEx {
  BassHandle font;
  int32_t sourcePreset;
  int32_t sourceBank;
  int32_t destinationPreset;
  int32_t destinationBank;
  int32_t destinationBankLsb;
};

using BassStreamProc = DWORD(CALLBACK*)(BassHandle, void*, DWORD, void*);

struct BassLibrary {
  HMODULE bass = nullptr;
  HMODULE bassMidi = nullptr;
  HMODULE bassEnc = nullptr;

  // bass.dll
  BOOL(WINAPI* setConfig)(DWORD option, DWORD value) = nullptr;
  BOOL(WINAPI* init)(int device, DWORD frequency, DWORD flags, HWND window, const void* classId) = nullptr;
  BOOL(WINAPI* free)() = nullptr;
  BOOL(WINAPI* channelPlay)(BassHandle channel, BOOL restart) = nullptr;
  BassHandle(WINAPI* streamCreate)(DWORD frequency, DWORD channels, DWORD flags, BassStreamProc proc,
                                   void* user) = nullptr;
  DWORD(WINAPI* streamPutData)(BassHandle stream, const void* buffer, DWORD length) = nullptr;
  DWORD(WINAPI* channelGetData)(BassHandle channel, void* buffer, DWORD length) = nullptr;
  uint64_t(WINAPI* channelGetPosition)(BassHandle channel, DWORD mode) = nullptr;
  double(WINAPI* channelBytes2Seconds)(BassHandle channel, uint64_t position) = nullptr;
  // bassmidi.dll
  BassHandle(WINAPI* midiFontInit)(const void* file, DWORD flags) = nullptr;
  BOOL(WINAPI* midiFontLoad)(BassHandle font, int preset, int bank) = nullptr;
  BOOL(WINAPI* midiFontFree)(BassHandle font) = nullptr;
  BassHandle(WINAPI* midiStreamCreate)(DWORD channels, DWORD flags, DWORD frequency) = nullptr;
  BOOL(WINAPI* midiStreamSetFonts)(BassHandle stream, const void* fonts, DWORD count) = nullptr;
  DWORD(WINAPI* midiStreamEvents)(BassHandle stream, DWORD mode, const void* events, DWORD length) = nullptr;
  BassHandle(WINAPI* midiStreamCreateFile)(BOOL memory, const void* file, uint64_t offset, uint64_t length,
                                           DWORD flags, DWORD frequency) = nullptr;
  // bassenc.dll
  BassHandle(WINAPI* encodeStart)(BassHandle channel, const void* command, DWORD flags, void* proc,
                                  void* user) = nullptr;
  DWORD(WINAPI* encodeIsActive)(BassHandle handle) = nullptr;
  BOOL(WINAPI* encodeStop)(BassHandle handle) = nullptr;

  bool hasBass() const { return bass != nullptr; }
  bool hasMidi() const { return bassMidi != nullptr; }
  bool hasEncoder() const { return bassEnc != nullptr; }
};

// Loads what is there from `folder` (ending with a separator). Absent or
// incomplete libraries leave their part of `library` empty.
void loadBassLibraries(const std::u16string& folder, BassLibrary& library);
void freeBassLibraries(BassLibrary& library);

}  // namespace zelvo
