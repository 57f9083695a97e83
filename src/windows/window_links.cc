// Defaults of the cross-window calls for owners that are not built in yet;
// each owner takes its definition from here into its own file.
#include "windows/window_links.h"

#include "shell/app.h"
#include "view/member_info.h"
#include "windows/info_windows.h"

namespace zelvo {

void selectFingerEntry(int, int) {}


// Until the sequencer owns it: the switches go straight to the song, whose
// note-ons the playback reads one byte at a time.
void setFingerSwitches(int listIndex, int mode) {
  const std::u16string line = fingerListLine(listIndex);
  if (line.empty()) return;
  applyFingerSwitches(app().song, lineChannel(line), lineFinger(line), mode);
  refreshFingerList(true);
  // The score monitor's pane is repainted here once that window exists.
}

}  // namespace zelvo
