// The "履歴(&H)" menu of the Windows program: the history and album tree
// (shell/history.h) drawn into real popups, with the program's load
// sequence, boxes and album marks around it.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "shell/history.h"

namespace zelvo {

// Start-up's menu set-up: builds the menu from zelvo.log beside the program.
void readHistoryFile();
// Main window destruction: writes the tree back.
void writeHistoryFile();
// A fresh load opened `scorePath`: decides whether it is a temporary score
// and, when it is not, puts it at the top of the history.
void noteFreshLoad(const std::u16string& scorePath);
bool isTemporaryScore();
// Moves the current marks to `entry`, or with `search` to the album entry of
// the loaded score.
void markCurrentEntry(bool search, HistoryEntry* entry);
// A history or album item was chosen. False only when its file is missing
// and the user kept the entry.
bool openHistoryEntry(bool play, UINT id);
// The right button was released on item `position` of `menu` while the menu
// was open; true when the menu is one of the history's.
bool albumAction(HMENU menu, UINT position);
// The tree itself (null before the menu is set up): album playback walks it.
History* historyTree();

}  // namespace zelvo
