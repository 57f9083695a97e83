/*
 * Fills the sound-source menu from the system's MIDI output devices and the SoundFont and plug-in
 * folders, opens and closes whichever source is selected, and passes outgoing MIDI messages to it.
 * buildSoundSourceMenu runs first and records deviceItemCount, which checkSourceMenu uses to find
 * the Soundfont and VSTi popups at positions deviceItemCount+1 and +2. chooseSoundSource and
 * selectNoSource close the old source before changing app().source. Opening and closing set
 * deviceBusy and drop queued playback messages around the switch. The two send functions hand each
 * message to the portable router with one shared SourceTargets object, which writes to the WinMM
 * handle, the synthesizer stream or the plug-in queue.
 */
#include "windows/sound_source_windows.h"

#include "windows/plugin_windows.h"

#include <mmsystem.h>

#include <algorithm>
#include <vector>

#include "../../resources/resource_ids.h"
#include "base/text.h"
#include "windows/app.h"
#include "shell/batch.h"
#include "playback/message_route.h"
#include "shell/source_menu.h"
#include "windows/playback.h"
#include "windows/window_links.h"

namespace zelvo {

namespace {

// PeekMessageW filters this range inclusively, so it covers five message ids.
constexpr UINT FIRST_PLAYBACK_MESSAGE = 0x8000;
constexpr UINT LAST_PLAYBACK_MESSAGE = 0x8004;

// Queued playback notifications point into the song and at the source being
// replaced: they go before a source opens or closes.
void dropPlaybackMessages() {
  MSG msg;
  // A null window takes matching messages of every window on this thread; they are removed without
  // being dispatched, and the loop ends once none is left.
  while (PeekMessageW(&msg, nullptr, FIRST_PLAYBACK_MESSAGE, LAST_PLAYBACK_MESSAGE, PM_REMOVE)) {
  }
}

// Returns subfolder names when `folders` is true and file names otherwise. The pattern is the
// folder with "*" appended directly, so the folder must already end in a separator. An empty
// folder or a failed search gives an empty list.
std::vector<std::u16string> folderEntries(const std::u16string& folder, bool folders) {
  std::vector<std::u16string> names;
  if (folder.empty()) return names;
  const std::u16string pattern = folder + u"*";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide(pattern), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder == folders) names.emplace_back(reinterpret_cast<const char16_t*>(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // The order Windows' own file system lists them in, whatever the disk.
  std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
    // lstrcmpiW compares without case, so "B.sf2" and "a.sf2" sort as a, B.
    return lstrcmpiW(wide(a), wide(b)) < 0;
  });
  return names;
}

void fillPopup(HMENU popup, const std::vector<SourceMenuItem>& items) {
  // With nothing to list, the popup keeps its existing items, including the placeholder.
  if (items.empty()) return;
  // The grayed "（なし）" placeholder goes once something is listed.
  while (GetMenuItemCount(popup) > 0) DeleteMenu(popup, 0, MF_BYPOSITION);
  for (const SourceMenuItem& item : items) {
    // An item with id 0 becomes a separator.
    if (item.id == 0)
      AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    else
      AppendMenuW(popup, MF_STRING, item.id, wide(menuItemText(item.text)));
  }
}

// A radio mark on one position of `menu` (none for -1) among first..last.
void radioMark(HMENU menu, int first, int last, int position) {
  for (int i = first; i <= last; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE;
    // Separators and items whose info cannot be read are skipped. Every other item is unchecked
    // unless it sits at `position`, so -1 clears them all.
    if (!GetMenuItemInfoW(menu, i, TRUE, &info) || (info.fType & MFT_SEPARATOR)) continue;
    const bool on = i == position;
    info.fType = on ? (info.fType | MFT_RADIOCHECK) : info.fType;
    info.fState = on ? (info.fState | MFS_CHECKED) : (info.fState & ~MFS_CHECKED);
    SetMenuItemInfoW(menu, i, TRUE, &info);
  }
}

// Device sources are positive: source 1 opens WinMM device 0, as openSoundSource passes
// soundSource - 1.
bool isDevice(SoundSource source) { return source > 0; }

HMENU popupOf(SoundSource source) {
  App& a = app();
  // Any source other than VSTi maps to the Soundfont popup.
  return source == SOURCE_VSTI ? a.vstiMenu : a.soundFontMenu;
}

void setExportItems(bool wave, bool mp3) {
  App& a = app();
  EnableMenuItem(a.menuBar, CMD_EXPORT_WAVE, MF_BYCOMMAND | (wave ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(a.menuBar, CMD_EXPORT_MP3, MF_BYCOMMAND | (mp3 ? MF_ENABLED : MF_GRAYED));
}

// True when the synthesizer opened; it reports its own failures.
bool openSynthesizer() {
  App& a = app();
  SoundFontSynth& synth = a.synth;
  // The same values a batch run renders with.
  synth.settings = audioSetupFrom(a.settings, a.programs, windowsPathRules()).synth;
  synth.batchMode = false;
  synth.window = a.mainWindow;
  // openSynth reports success with 0.
  return openSynth(synth, a.source.soundSource, a.source.sourceName) == 0;
}

}  // namespace

void buildSoundSourceMenu() {
  App& a = app();
  SoundSourceState& s = a.source;
  SourceMenuInput input;
  const UINT devices = midiOutGetNumDevs();
  for (UINT i = 0; i < devices; ++i) {
    MIDIOUTCAPSW caps{};
    // A device whose caps cannot be read still gets an entry, an empty name, so list indices stay
    // equal to device numbers.
    const bool known = midiOutGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR;
    input.deviceNames.emplace_back(known ? reinterpret_cast<const char16_t*>(caps.szPname) : u"");
  }
  input.aliases = a.settings.deviceAliases;
  input.soundFontFolderFiles = folderEntries(a.programs.soundFontFolder, false);
  input.pluginFolders = folderEntries(a.programs.pluginFolder, true);
  input.savedSource = sourceFromSettings(a.settings.sourceKind);
  input.savedName = a.settings.sourceName;
  input.restoreSource = a.commandLine.restoreSource || a.commandLine.playOnLoad;
  const SourceMenuPlan plan = planSourceMenu(input);

  // Device items go in front of the menu's existing items, so the separator ends up at position
  // deviceItemCount and the two popups at +1 and +2.
  for (size_t i = 0; i < plan.devices.size(); ++i)
    InsertMenuW(a.sourceMenu, static_cast<UINT>(i), MF_BYPOSITION | MF_STRING, plan.devices[i].id,
                wide(menuItemText(plan.devices[i].text)));
  s.deviceItemCount = static_cast<int>(plan.devices.size());
  fillPopup(a.soundFontMenu, plan.soundFonts);
  fillPopup(a.vstiMenu, plan.plugins);
  // The Soundfont popup is usable only with a folder set and BASS MIDI support.
  const bool soundFonts = !a.programs.soundFontFolder.empty() && a.bass.hasMidi();
  EnableMenuItem(a.sourceMenu, s.deviceItemCount + 1, MF_BYPOSITION | (soundFonts ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(a.sourceMenu, s.deviceItemCount + 2,
                 MF_BYPOSITION | (!a.programs.pluginFolder.empty() ? MF_ENABLED : MF_GRAYED));

  s.soundSource = plan.source;
  s.sourceName = plan.sourceName;
  // plan.chosen is -1 when no source was picked. Nothing is opened here; only the marks and the
  // status are set.
  if (plan.chosen >= 0) {
    checkSourceMenu(plan.chosen);
    setStatusMark(STATUS_IDLE);
  } else {
    setStatusMark(STATUS_NO_SOURCE);
  }
  DrawMenuBar(a.mainWindow);
}

void checkSourceMenu(int index) {
  App& a = app();
  const SoundSourceState& s = a.source;
  // With no source this does nothing, so callers clear the marks before they set SOURCE_NONE.
  if (s.soundSource == SOURCE_NONE) return;
  if (isDevice(s.soundSource)) {
    // Device items sit at the positions of their list order.
    int position = -1;
    for (int i = 0; i < s.deviceItemCount; ++i)
      if (static_cast<int>(GetMenuItemID(a.sourceMenu, i)) == MIDI_OUT_ID_BASE + index) position = i;
    // The range runs through both popups, so marking a device also clears a popup's mark.
    radioMark(a.sourceMenu, 0, s.deviceItemCount + 2, index < 0 ? -1 : position);
    return;
  }
  const int popupPosition = s.deviceItemCount + (s.soundSource == SOURCE_VSTI ? 2 : 1);
  radioMark(a.sourceMenu, 0, s.deviceItemCount + 2, index < 0 ? -1 : popupPosition);
  HMENU popup = popupOf(s.soundSource);
  radioMark(popup, 0, GetMenuItemCount(popup) - 1, index);
}

void openSoundSource() {
  App& a = app();
  SoundSourceState& s = a.source;
  if (s.soundSource == SOURCE_NONE) return;
  // deviceBusy stays true and the mouse stays captured for the whole open.
  a.deviceBusy = true;
  dropPlaybackMessages();
  SetCapture(a.mainWindow);
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));

  bool opened = false;
  if (isSynthSource(s.soundSource)) {
    opened = openSynthesizer();
  } else if (s.soundSource == SOURCE_VSTI) {
    opened = openPlugin(1) == 0;
  } else if (s.midiOut) {
    opened = true;
  } else {
    opened = midiOutOpen(&s.midiOut, static_cast<UINT>(s.soundSource - 1), 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR;
    if (!opened) {
      s.midiOut = nullptr;
      a.reporter.showSystemMessage(MESSAGE_ERROR, u"MIDIデバイスをオープンできません", s.sourceName);
    }
  }

  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  if (GetCapture() == a.mainWindow) ReleaseCapture();
  // Marks are cleared while soundSource is still set, because checkSourceMenu ignores SOURCE_NONE.
  if (!opened) {
    checkSourceMenu(-1);
    setStatusMark(STATUS_NO_SOURCE);
    s.soundSource = SOURCE_NONE;
    s.sourceName.clear();
  } else {
    setStatusMark(STATUS_IDLE);
    // Export needs a synthesizer or VSTi source, and an encoder unless the source is VSTi. MP3
    // also needs the encoder and a lame path.
    if (!isDevice(s.soundSource) && (a.bass.hasEncoder() || s.soundSource == SOURCE_VSTI))
      setExportItems(true, a.bass.hasEncoder() && !a.programs.lame.empty());
  }
  a.deviceBusy = false;
}

void closeSoundSource() {
  App& a = app();
  SoundSourceState& s = a.source;
  // Playback stops and export grays out before the source goes. soundSource is left as it is, so
  // openSoundSource can reopen the same source.
  stopTimer();
  setExportItems(false, false);
  a.deviceBusy = true;
  dropPlaybackMessages();
  if (isSynthSource(s.soundSource)) {
    closeSynth(a.synth);
  } else if (s.soundSource == SOURCE_VSTI) {
    closePlugin(1);
  } else if (isDevice(s.soundSource) && s.midiOut) {
    // Async sounds are purged and the device is reset before the handle closes.
    PlaySoundW(nullptr, a.instance, SND_PURGE | SND_ASYNC);
    midiOutReset(s.midiOut);
    midiOutClose(s.midiOut);
    s.midiOut = nullptr;
  }
  a.deviceBusy = false;
}

void selectNoSource() {
  App& a = app();
  SoundSourceState& s = a.source;
  // A window of the plug-in's own over its editor keeps the source.
  if (s.soundSource == SOURCE_VSTI && pluginWindowOpen()) return;
  closeSoundSource();
  checkSourceMenu(-1);
  setStatusMark(STATUS_NO_SOURCE);
  s.soundSource = SOURCE_NONE;
  s.sourceName.clear();
  // An open audition window is prepared again for the new state.
  if (audition().window) prepareAudition(true);
}

void chooseSoundSource(int commandId) {
  App& a = app();
  SoundSourceState& s = a.source;
  wchar_t text[MAX_PATH] = {};
  GetMenuStringW(a.menuBar, commandId, text, MAX_PATH, MF_BYCOMMAND);
  SourceChoice choice;
  // The item's menu text, through nameFromMenuItem, gives the name. Ids that do not decode are
  // ignored.
  if (!decodeSourceCommand(commandId, nameFromMenuItem(reinterpret_cast<const char16_t*>(text)), choice)) return;
  if (s.soundSource == SOURCE_VSTI && pluginWindowOpen()) return;
  // The item of the source already selected changes nothing.
  if (isDevice(choice.source) ? choice.source == s.soundSource
                              : choice.source == s.soundSource && choice.name == s.sourceName)
    return;
  // The old source is closed and unmarked while the state still describes it; only then is the new
  // choice stored, marked and opened.
  closeSoundSource();
  checkSourceMenu(-1);
  s.soundSource = choice.source;
  s.sourceName = choice.name;
  checkSourceMenu(choice.position);
  openSoundSource();
  if (audition().window) prepareAudition(true);
}

namespace {

// The selected source's ends of the message routes.
class SourceTargets : public MessageTargets {
 public:
  void deviceShort(uint32_t message) override {
    // Without an open handle the message is dropped.
    if (HMIDIOUT out = app().source.midiOut) midiOutShortMsg(out, message);
  }
  // The header and data live only for this call, so the method waits for the driver to finish
  // before unpreparing and returning. If prepare fails, the message is dropped.
  void deviceLong(uint32_t length, const uint8_t* bytes) override {
    HMIDIOUT out = app().source.midiOut;
    if (!out) return;
    MIDIHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(const_cast<uint8_t*>(bytes));
    header.dwBufferLength = length;
    if (midiOutPrepareHeader(out, &header, sizeof header) != MMSYSERR_NOERROR) return;
    if (midiOutLongMsg(out, &header, sizeof header) == MMSYSERR_NOERROR) {
      // The driver sets the done flag from its own thread.
      while (!(reinterpret_cast<volatile DWORD&>(header.dwFlags) & MHDR_DONE)) Sleep(0);
    }
    midiOutUnprepareHeader(out, &header, sizeof header);
  }
  void synthBytes(const void* bytes, uint32_t length) override {
    App& a = app();
    // Raw bytes go to the synthesizer stream when one exists; otherwise they are dropped.
    if (a.synth.midiStream) a.bass.midiStreamEvents(a.synth.midiStream, BASS_MIDI_EVENTS_RAW, bytes, length);
  }
  // A full queue drops the message.
  void pluginShort(uint32_t message) override { app().pluginQueue.pushShort(message); }
  void pluginLong(uint32_t length, const uint8_t* bytes) override { app().pluginQueue.pushLong(bytes, length); }
};

// One object serves both send functions; routing picks its member from the current soundSource.
SourceTargets targets;

}  // namespace

void sendShortMessage(uint32_t message) { routeShortMessage(app().source.soundSource, message, targets); }

void sendLongMessage(uint32_t length, const uint8_t* bytes) {
  routeLongMessage(app().source.soundSource, length, bytes, targets);
}

}  // namespace zelvo

// Exported by name so that code running inside the program's process (the
// test driver's hook) can play through the selected source.
extern "C" __declspec(dllexport) void zelvoSendShortMessage(uint32_t message) { zelvo::sendShortMessage(message); }
// The same entry for a whole system exclusive message.
extern "C" __declspec(dllexport) void zelvoSendLongMessage(uint32_t length, const uint8_t* bytes) {
  zelvo::sendLongMessage(length, bytes);
}
