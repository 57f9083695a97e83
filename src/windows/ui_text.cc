#include "windows/ui_text.h"

#include <windows.h>

#include "windows/app.h"

namespace zelvo {

void chooseUiLanguage(Language language) {
  const LANGID id = language == Language::JAPANESE ? MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)
                                                   : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  // Windows picks resources by the thread's UI language; Wine by the
  // thread's locale. Both follow the choice, so the setting overrides either
  // way.
  SetThreadUILanguage(id);
  SetThreadLocale(MAKELCID(id, SORT_DEFAULT));
}

bool userLanguageIsJapanese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

std::u16string uiText(unsigned id) {
  const wchar_t* text = nullptr;
  const int length = LoadStringW(app().instance, id, reinterpret_cast<LPWSTR>(&text), 0);
  return length > 0 ? std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(length))
                    : std::u16string();
}

}  // namespace zelvo
