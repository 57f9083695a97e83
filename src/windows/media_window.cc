// The media window: plays the WAVE file a *WAVE cue names, from the cue's
// period until the next cue or a stop. The system's MCI window is used when
// Video for Windows gives one and it opens the file; otherwise (Wine has
// only parts of Video for Windows) the file plays through the system's
// sound player.
#include "windows/app.h"

#include <mmsystem.h>

#include "windows/playback.h"

namespace zelvo {

namespace {

constexpr UINT MCIWNDM_OPENW = 0x04FC;
constexpr UINT MCI_CLOSE_COMMAND = 0x0804;
constexpr UINT MCI_PLAY_COMMAND = 0x0806;

struct MediaState {
  bool playing = false;     // something plays through the MCI window
  bool soundPlayer = false;  // something plays through PlaySound
  bool closing = false;
  std::u16string path;  // kept while PlaySound reads it
};
MediaState media;

// Relative cue paths are the score's neighbours.
std::u16string resolve(const char16_t* path) {
  std::u16string file(path);
  const bool absolute = (file.size() > 1 && file[1] == u':') || (!file.empty() && (file[0] == u'\\' || file[0] == u'/'));
  if (absolute) return file;
  return folderOf(app().scorePath, windowsPathRules()) + file;
}

}  // namespace

void createMediaWindow() {
  App& a = app();
  if (a.mediaWindow) return;
  if (HMODULE vfw = LoadLibraryW(L"msvfw32.dll")) {
    using CreateMedia = HWND(__cdecl*)(HWND, HINSTANCE, DWORD, LPCWSTR);
    auto create = reinterpret_cast<CreateMedia>(reinterpret_cast<void*>(GetProcAddress(vfw, "MCIWndCreateW")));
    if (create) a.mediaWindow = create(HWND_MESSAGE, a.instance, 0x4000C00F, nullptr);
    if (a.mediaWindow) SetWindowPos(a.mediaWindow, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

bool mediaClosing() { return media.closing; }

bool playMedia(const char16_t* path) {
  App& a = app();
  if (media.playing) {
    media.playing = false;
    media.closing = true;
    SendMessageW(a.mediaWindow, MCI_CLOSE_COMMAND, 0, 0);
    media.closing = false;
  }
  if (media.soundPlayer) {
    media.soundPlayer = false;
    PlaySoundW(nullptr, nullptr, 0);
  }
  if (!path || !*path) return true;
  const std::u16string file = resolve(path);
  if (a.mediaWindow && SendMessageW(a.mediaWindow, MCIWNDM_OPENW, 0, reinterpret_cast<LPARAM>(wide(file))) == 0) {
    media.playing = true;
    SendMessageW(a.mediaWindow, MCI_PLAY_COMMAND, 0, 0);
    return true;
  }
  // A missing file or one that is no audio plays nothing, without a box:
  // the song goes on.
  if (hostPlatform().fileKind(file) != FileKind::PLAIN_FILE) return false;
  media.path = file;
  media.soundPlayer =
      PlaySoundW(wide(media.path), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT) != FALSE;
  return media.soundPlayer;
}

}  // namespace zelvo
