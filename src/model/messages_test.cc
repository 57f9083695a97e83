/*
 * Tests locale detection, the localizing of finished messages in both languages, the catalogue's
 * own consistency and the line label. Table-driven checks print their inputs on failure, so the
 * failing row can be found.
 */
#include "model/messages.h"

#include <gtest/gtest.h>

#include <set>

#include "base/text.h"

namespace zelvo {
namespace {

struct LocaleCase {
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  Language expected;
};

TEST(Language, FollowsTheFirstLocaleSettingThatIsSet) {
  // The rows cover the English fallbacks, Japanese names with different encodings, a code that
  // only starts with "ja", skipped empty settings, and the priority of LC_ALL, then LC_MESSAGES,
  // then LANG, in both directions.
  const LocaleCase cases[] = {
      {nullptr, nullptr, nullptr, Language::ENGLISH},
      {nullptr, nullptr, "C", Language::ENGLISH},
      {nullptr, nullptr, "POSIX", Language::ENGLISH},
      {nullptr, nullptr, "C.UTF-8", Language::ENGLISH},
      {nullptr, nullptr, "en_US.UTF-8", Language::ENGLISH},
      {nullptr, nullptr, "de_DE.UTF-8", Language::ENGLISH},
      {nullptr, nullptr, "ja_JP.UTF-8", Language::JAPANESE},
      {nullptr, nullptr, "ja_JP.eucJP", Language::JAPANESE},
      {nullptr, nullptr, "ja", Language::JAPANESE},
      {nullptr, nullptr, "jam_JM", Language::ENGLISH},  // Jamaican, not Japanese
      {"", "", "ja_JP.UTF-8", Language::JAPANESE},      // empty settings do not count
      {nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", Language::ENGLISH},
      {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", Language::JAPANESE},
      {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", Language::ENGLISH},
      {"ja_JP.UTF-8", "C", "C", Language::JAPANESE},
  };
  for (const LocaleCase& c : cases) {
    EXPECT_EQ(languageOfLocale(c.lcAll, c.lcMessages, c.lang), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
  }
}

struct MessageCase {
  const char16_t* japanese;
  const char16_t* english;
};

TEST(Localize, FinishedMessagesTakeTheirValuesAlong) {
  // Each row is checked both ways: English must give the expected form with its values carried
  // over, and Japanese must return the input untouched. The last rows must fail to match: a path,
  // a trailing character, a %d with a letter in it, and the empty string.
  const MessageCase cases[] = {
      {u"記述ミスがあります", u"syntax error"},
      {u"括弧の対が完結していません", u"bracket not closed"},
      {u"楽器番号の指定範囲は(1～128)です", u"program number out of range (1..128)"},
      {u"X128に遅延指定は使えません", u"no gradual change for X128"},
      {u"Rのパラメータ値が不正です", u"bad R parameter value"},
      {u"Q指定が重複しています", u"Q given twice"},
      {u"パラメータ文字数制限を越えました ( 130 ＞127文字 )", u"text too long ( 130 > 127 characters )"},
      {u"演奏時間が長すぎます\n(約3日間の演奏)", u"the song is too long\n(about 3 days of playing)"},
      {u"演奏時間が短すぎます\n( 4 ミリ秒 以下 )", u"the song is too short\n( 4 ms or less )"},
      {u"MP3エクスポート可能な音源ではありません", u"the sound source cannot export MP3"},
      {u"楽譜出力に成功しました (01'15\")", u"score written (01'15\")"},
      {u"( SoundFont ⇒ WAVEファイル )", u"( SoundFont ⇒ WAVE file )"},
      {u"文法エラー", u"Syntax error"},
      // Texts that are no message stay as they are.
      {u"/music/曲.zlv", u"/music/曲.zlv"},
      {u"記述ミスがあります!", u"記述ミスがあります!"},
      {u"X12a に遅延指定は使えません", u"X12a に遅延指定は使えません"},
      {u"", u""},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(toUtf8(localizeMessage(c.japanese, Language::ENGLISH)), toUtf8(c.english)) << toUtf8(c.japanese);
    EXPECT_EQ(localizeMessage(c.japanese, Language::JAPANESE), c.japanese);
  }
}

// A text counts as Japanese when any one code unit falls in either range. ASCII and marks such as
// ⇒ and ★ fall outside both.
bool hasJapanese(std::u16string_view text) {
  for (char16_t c : text)
    if ((c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF)) return true;
  return false;
}

// Fills each placeholder by its kind. A Japanese pattern and its English form then carry the same
// values, and the localized result can be compared with the filled English text.
std::u16string withSampleValues(std::u16string_view pattern) {
  std::u16string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t kind = i + 1 < pattern.size() ? pattern[i + 1] : 0;
    if (pattern[i] == u'%' && (kind == u'd' || kind == u'c' || kind == u's')) {
      ++i;
      out += kind == u'd' ? u"42" : kind == u'c' ? u"R" : u"VAL";
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The round trip fails in two cases: when an earlier entry also fits this entry's filled text,
// since the first match wins, or when the two forms hold different numbers of placeholders.
TEST(Catalogue, EveryEntryHasItsOwnEnglishForm) {
  std::set<std::u16string_view> seen;
  for (const CatalogueEntry& entry : messageCatalogue()) {
    const std::string name = toUtf8(entry.japanese);
    EXPECT_TRUE(seen.insert(entry.japanese).second) << "twice: " << name;
    EXPECT_TRUE(hasJapanese(entry.japanese)) << name;
    EXPECT_FALSE(entry.english.empty()) << name;
    EXPECT_FALSE(hasJapanese(entry.english)) << name;
    // Each entry is the one its own finished text finds, values and all.
    EXPECT_EQ(toUtf8(localizeMessage(withSampleValues(entry.japanese), Language::ENGLISH)),
              toUtf8(withSampleValues(entry.english)))
        << name;
  }
}

TEST(LineLabel, InBothLanguages) {
  EXPECT_EQ(lineLabel(12, Language::JAPANESE), u"12行目");
  EXPECT_EQ(lineLabel(12, Language::ENGLISH), u"line 12");
  EXPECT_EQ(lineLabel(0, Language::ENGLISH), u"line 0");
}

}  // namespace
}  // namespace zelvo
