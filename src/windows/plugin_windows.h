// The VST instrument as the Windows program's sound source: the DLL named
// after its folder, realtime audio through a wave output device on an audio
// thread of its own, the editor's window, the parameter file, and the
// plug-in path of the audio export.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "model/song.h"
#include "playback/audio_export.h"
#include "playback/plugin_host.h"

namespace zelvo {

// 1: load, editor window when wanted, realtime audio; 0: realtime audio
// only; -1: load only (batch export). 0 on success, else 1..4 after the
// failure was reported.
int openPlugin(int mode);
// 1: stop the audio and unload; 0: stop the audio only; -1: unload only.
void closePlugin(int mode);
bool pluginLoaded();
// True when a window of the plug-in's own is open over its editor; that
// window is focused and flashed.
bool pluginWindowOpen();
// Closes every visible top-level window of another module owned by
// `parent` (hide, then SC_CLOSE).
void closeForeignWindows(HWND parent);

// The parameter file of the open plug-in: save (true) or forget (false).
void saveParameterFile(bool save);
void loadParameterFile();
bool parameterFileSaved();

// The export's renderer: `target` is the WAVE path or LAME's command line.
int renderPluginAudio(const Song& song, bool mp3, const std::u16string& target, AudioExportUi& ui, bool batchMode);

// The editor host window (plugin_window.cc).
HWND createPluginWindow();
void destroyPluginWindow();
HWND pluginWindow();
// The base caption with the parameter file's mark.
void updatePluginWindowCaption();
LRESULT CALLBACK pluginWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The editor's idle timer (64 ms), stopped and restarted around exports.
bool pausePluginIdle();
void resumePluginIdle();

// The loaded plug-in's host (for the window and the export).
PluginHost& pluginHost();
const std::u16string& pluginName();

}  // namespace zelvo
