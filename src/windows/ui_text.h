// Texts of the windows in the language of the user interface: the string
// table block of that language (the resources hold a Japanese and an English
// one; start-up sets the thread's language, see chooseUiLanguage).
#pragma once

#include <string>

#include "model/messages.h"

namespace zelvo {

// Makes `language` the language of this thread's resources: menus, dialogs
// and strings are then loaded from its block.
void chooseUiLanguage(Language language);
// True when the user's interface language is Japanese.
bool userLanguageIsJapanese();
std::u16string uiText(unsigned id);

}  // namespace zelvo
