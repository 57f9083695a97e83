// MIDI input: the devices of the import menu, opened while checked, play the
// selected sound source; with an audition window open they play its
// channel. The chosen names are kept in the settings and reopened when the
// device is (or comes back) present.
#include "windows/app.h"

#include <dbt.h>
#include <mmsystem.h>

#include <list>

#include "windows/playback.h"
#include "model/messages.h"

namespace zelvo {

namespace {

// Menu command IDs are this base plus the device index, so device 2 gets 10002; toggleMidiInput
// subtracts the base again to get the index it passes to midiInOpen.
constexpr int MIDI_IN_ID_BASE = 10000;
constexpr size_t INPUT_NAME_UNITS = 32;

// A remembered input: handle is null while closed, name is matched against the device's capability
// name, and seen marks the nodes matched during the current menu build.
struct MidiInputNode {
  HMIDIIN handle = nullptr;
  std::u16string name;
  bool seen = false;
};

// Newest first, as the settings list them.
std::list<MidiInputNode>& inputs() {
  // The list is heap-allocated and never deleted, so no destructor runs at exit. It is filled from
  // the settings on the first call only, so the settings must already be loaded by then.
  static auto* list = new std::list<MidiInputNode>;
  static bool loaded = false;
  if (!loaded) {
    loaded = true;
    for (const std::u16string& name : app().settings.midiInputs) list->push_back(MidiInputNode{nullptr, name, false});
  }
  return *list;
}

// Rewrites the settings in list order, which keeps the newest first because toggleMidiInput adds
// new names at the front.
void saveNames() {
  std::vector<std::u16string>& names = app().settings.midiInputs;
  names.clear();
  for (const MidiInputNode& node : inputs()) names.push_back(node.name);
}

// Runs on the multimedia callback thread. Only MIM_DATA carries a short message; the input is
// dropped while the device is busy or no sound source is chosen.
void CALLBACK onMidiInput(HMIDIIN, UINT message, DWORD_PTR, DWORD_PTR param1, DWORD_PTR) {
  if (message != MIM_DATA) return;
  App& a = app();
  if (a.deviceBusy || a.source.soundSource == SOURCE_NONE) return;
  auto packed = static_cast<uint32_t>(param1);
  const int channel = auditionChannel();
  // Replaces the channel nibble of the status byte and clears the unused top byte. For example,
  // 0x00403C93 (channel 3) becomes 0x00403C99 when the drum audition's channel 9 is open.
  if (channel >= 0) packed = (packed & 0x0FFFFFF0u) | static_cast<uint32_t>(channel);
  sendShortMessage(packed);
}

bool openInput(MidiInputNode& node, UINT index) {
  HMIDIIN handle = nullptr;
  // On failure node.handle stays null.
  if (midiInOpen(&handle, index, reinterpret_cast<DWORD_PTR>(onMidiInput), 0, CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
    return false;  // stays checked, silent
  midiInStart(handle);
  node.handle = handle;
  return true;
}

void closeInput(MidiInputNode& node) {
  if (!node.handle) return;
  // Reset comes before close; a node that is already closed is left alone.
  midiInReset(node.handle);
  midiInClose(node.handle);
  node.handle = nullptr;
}

std::u16string deviceName(UINT index) {
  MIDIINCAPSW caps{};
  // An unreadable device yields an empty name.
  if (midiInGetDevCapsW(index, &caps, sizeof caps) != MMSYSERR_NOERROR) return u"";
  return reinterpret_cast<const char16_t*>(caps.szPname);
}

}  // namespace

void buildMidiInputMenu(bool open) {
  App& a = app();
  // With open false no node is marked seen, so the final loop closes every input but keeps its
  // name.
  for (MidiInputNode& node : inputs()) node.seen = false;
  if (open) {
    const UINT devices = midiInGetNumDevs();
    for (UINT i = 0; i < devices; ++i) {
      const std::u16string name = deviceName(i);
      AppendMenuW(a.importMenu, MF_STRING, MIDI_IN_ID_BASE + i, wide(name));
      for (MidiInputNode& node : inputs()) {
        if (node.seen || node.name != name) continue;
        // A node with seen already set is skipped, so each remembered name claims at most one
        // device.
        CheckMenuItem(a.importMenu, MIDI_IN_ID_BASE + i, MF_BYCOMMAND | MF_CHECKED);
        if (!node.handle) openInput(node, i);
        node.seen = true;
        break;  // one node per device: a second device of that name stays closed
      }
    }
    // When devices exist, this removes the grayed placeholder with ID 0 that onDeviceChange leaves
    // at position 0.
    if (devices > 0 && GetMenuItemID(a.importMenu, 0) == 0) DeleteMenu(a.importMenu, 0, MF_BYPOSITION);
  }
  // Gone (or the program closing): closed, but remembered for its return.
  for (MidiInputNode& node : inputs())
    if (!node.seen) closeInput(node);
}

void toggleMidiInput(int id) {
  App& a = app();
  wchar_t text[INPUT_NAME_UNITS + 1] = {};
  // The buffer holds 32 units plus the terminator, the length of the MIDIINCAPSW name it is
  // compared with.
  GetMenuStringW(a.importMenu, id, text, INPUT_NAME_UNITS + 1, MF_BYCOMMAND);
  const std::u16string name(reinterpret_cast<const char16_t*>(text));
  // The check state is read before it is flipped; it chooses between closing and opening.
  const bool checked = GetMenuState(a.importMenu, id, MF_BYCOMMAND) & MF_CHECKED;
  std::list<MidiInputNode>& list = inputs();
  if (checked) {
    CheckMenuItem(a.importMenu, id, MF_BYCOMMAND | MF_UNCHECKED);
    for (auto it = list.begin(); it != list.end(); ++it) {
      // Only an open node of that name is closed and forgotten.
      if (it->handle && it->name == name) {
        closeInput(*it);
        list.erase(it);
        break;
      }
    }
  } else {
    CheckMenuItem(a.importMenu, id, MF_BYCOMMAND | MF_CHECKED);
    MidiInputNode* node = nullptr;
    // Reuses a remembered but closed node of that name; otherwise a new node goes to the front as
    // the newest.
    for (MidiInputNode& n : list)
      if (!n.handle && n.name == name) {
        node = &n;
        break;
      }
    if (!node) node = &list.emplace_front(MidiInputNode{nullptr, name, true});
    openInput(*node, static_cast<UINT>(id - MIDI_IN_ID_BASE));
  }
  saveNames();
}

void onDeviceChange(WPARAM event, LPARAM data) {
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
  if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
  const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
  const std::wstring name(device->dbcc_name);
  if (name.size() < 4 || name.compare(4, 18, L"SWD#MMDEVAPI#MIDII") != 0) return;
  Sleep(32);
  App& a = app();
  const int items = GetMenuItemCount(a.importMenu);
  // The number of devices the menu lists: 0 when it holds only the placeholder, otherwise the item
  // count. For example, three device items give 3.
  const int listed = items > 0 && GetMenuItemID(a.importMenu, 0) == 0 ? 0 : items;
  // The menu is rebuilt only when the device count differs from the number listed.
  if (listed == static_cast<int>(midiInGetNumDevs())) return;
  while (GetMenuItemCount(a.importMenu) > 0) DeleteMenu(a.importMenu, 0, MF_BYPOSITION);
  // The placeholder is put back only when devices were listed. The rebuild deletes it again if any
  // device remains, so it survives only when the last device is gone.
  if (listed > 0) AppendMenuW(a.importMenu, MF_STRING | MF_GRAYED, 0,
                              reinterpret_cast<const wchar_t*>(localizeMessage(u"（なし）", a.reporter.language).c_str()));
  buildMidiInputMenu(true);
}

}  // namespace zelvo
