// The program's messages in the user's language. Every message is written in
// the code in Japanese, as it always was; the catalogue gives each Japanese
// text (with %d, %c and %s where values go) its English form, and
// `localizeMessage` turns a finished Japanese message into English by that
// table. A text the catalogue does not know (a file path, a device name)
// stays as it is.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zelvo {

enum class Language : uint8_t { JAPANESE, ENGLISH };

struct CatalogueEntry {
  std::u16string_view japanese;
  std::u16string_view english;
};

// Every message of the program, Japanese and English.
std::span<const CatalogueEntry> messageCatalogue();

// The language of a POSIX locale setting, from LC_ALL, LC_MESSAGES and LANG
// in that order (the first one set and not empty decides): Japanese for "ja"
// and "ja_*" names, English for anything else ("C", "POSIX", none at all).
Language languageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);
Language languageOfEnvironment();

// `text` in `language`: unchanged for Japanese, else the English form of the
// catalogue entry it matches, with its values carried over.
std::u16string localizeMessage(std::u16string_view text, Language language);

// The manual in that language, the file beside the program.
std::u16string_view manualFileName(Language language);

// "12行目" or "line 12".
std::u16string lineLabel(int64_t line, Language language);

}  // namespace zelvo
