/*
 * Turns a finished Japanese message into English through a table of pattern pairs, and picks the
 * user's language from the POSIX locale settings. An entry's Japanese text may hold placeholders.
 * match walks that text against the message and captures what each %d, %c and %s covers; fill then
 * writes those captures, in order, into the entry's English text. Entries are tried in table order
 * and the first full match wins, so an earlier entry hides any later one its pattern also fits. A
 * message that no entry matches passes through unchanged.
 */
#include "model/messages.h"

#include <cstdlib>

#include "base/text.h"

namespace zelvo {
namespace {

// One line per message. Values: %d a number, %c one letter, %s any text.
constexpr CatalogueEntry CATALOGUE[] = {
    // Captions and the line part of a compile error.
    {u"文法エラー", u"Syntax error"},
    {u"システム状況", u"System status"},
    // Loading, tokens, comments, macros and repeats.
    {u"ファイルをオープンできません", u"cannot open the file"},
    {u"記述ミスがあります", u"syntax error"},
    {u"１コマンドの文字数が多すぎます", u"command too long"},
    {u"ダブルクォートが対になっていません", u"unpaired double quote"},
    {u"コメント名に使用できない文字があります", u"character not allowed in a comment name"},
    {u"ブロックコメントの列挙は８個までです", u"at most 8 block comment marks"},
    {u"マクロ名に使用できない文字があります", u"character not allowed in a macro name"},
    {u"繰返し識別子の記述にミスがあります", u"bad repeat group identifier"},
    {u"同一マクロ名が再定義されました", u"macro defined twice"},
    {u"対応するマクロ定義がありません", u"no such macro"},
    {u"マクロの閉じ括弧がありません", u"macro call not closed"},
    {u"マクロ名がありません", u"macro name missing"},
    {u"再現すべき繰返し記述がありません", u"no repeat group to replay"},
    {u"対となる開き括弧がありません", u"no matching opening brace"},
    {u"対となる閉じ括弧がありません", u"no matching closing brace"},
    {u"マクロ記述が不完全です", u"incomplete macro"},
    {u"マクロ記述で無限ループが発生します", u"the macro calls itself without end"},
    {u"定義マクロが完結していません", u"macro definition not closed"},
    {u"繰返し数が多すぎます", u"repeat count too large"},
    {u"繰返し数に不正があります", u"bad repeat count"},
    {u"不正な文字を検出しました", u"bad character"},
    {u"括弧や繰返しの入れ子が深すぎます", u"brackets and repeats nested too deeply"},
    {u"コマンドが重複しています", u"command given twice"},
    // Chords and tuplets.
    {u"括弧の対が完結していません", u"bracket not closed"},
    {u"和音の開き括弧がありません", u"no opening chord bracket"},
    {u"連符の開き括弧がありません", u"no opening tuplet bracket"},
    {u"和音と連符の括弧が交錯しています", u"chord and tuplet brackets cross"},
    {u"連符と和音の括弧が交錯しています", u"tuplet and chord brackets cross"},
    {u"和音とマクロ領域が交錯しています", u"chord crosses a macro or repeat group"},
    {u"連符とマクロ領域が交錯しています", u"tuplet crosses a macro or repeat group"},
    {u"マクロ領域と和音が交錯しています", u"macro or repeat group crosses a chord"},
    {u"マクロ領域と連符が交錯しています", u"macro or repeat group crosses a tuplet"},
    {u"連符の中身がありません", u"empty tuplet"},
    {u"再現すべき和音・コードがありません", u"no chord to replay"},
    {u"再現すべき連符がありません", u"no tuplet to replay"},
    {u"フィンガー宣言(#)は和音内や連符内では使えません", u"finger selection (#) not allowed inside a chord or tuplet"},
    {u"強制タイミング合わせ(%)は和音内や連符内では使えません", u"forced timing (%) not allowed inside a chord or tuplet"},
    {u"楽譜スルーの記述が完結していません", u"pass-through text not closed"},
    {u"演奏データを生まない繰返しが多すぎます", u"too many repeats that produce no music"},
    {u"同じ時刻に重なるデータが多すぎます", u"too many events at the same moment"},
    // Lengths, pitch and finger commands.
    {u"微分音長は(i1～i960)です", u"tick length out of range (i1..i960)"},
    {u"微分音長に付点は使えません", u"no dot on a tick length"},
    {u"音長数値にミスがあります", u"bad note value"},
    {u"乗算数が大きすぎます", u"multiplier too large"},
    {u"乗算による音長が長すぎます", u"multiplied length too long"},
    {u"音長がマイナス値になりました", u"negative length"},
    {u"音長が長すぎます", u"length too long"},
    {u"スタッカート値の指定範囲は(-100～+100)です", u"gate out of range (-100..+100)"},
    {u"演奏可能な音域を越えました", u"note out of the playable range"},
    {u"演奏可能な総音長を越えました", u"the song is longer than can be played"},
    {u"オクターブ指定は(o9)までです", u"octave out of range (up to o9)"},
    {u"音部記号の指定範囲は(0～6)です", u"clef out of range (0..6)"},
    {u"音名タイプが不正です", u"bad note letter set"},
    {u"調性指定部の記号は７つまでです", u"at most 7 key signs"},
    {u"移調指定部の範囲は(-96～+96)です", u"transposition out of range (-96..+96)"},
    {u"強弱の指定範囲は(0～127)です", u"velocity out of range (0..127)"},
    {u"アクセントの指定範囲は(-127～+127)です", u"accent out of range (-127..+127)"},
    {u"*FINGコマンド内のアクセントは値の省略ができません", u"an accent in *FING needs a value"},
    {u"グルーヴ値の指定範囲は(-100～+100)です", u"groove out of range (-100..+100)"},
    {u"出音グルーヴ値に固定音長は使えません", u"no fixed length for the onset groove"},
    // Member and channel commands.
    {u"メンバー宣言にミスがあります", u"bad member selection"},
    {u"メンバー指定にミスがあります", u"bad member"},
    {u"フィンガー指定にミスがあります", u"bad finger"},
    {u"楽器番号の指定範囲は(1～128)です", u"program number out of range (1..128)"},
    {u"バリエーション番号の指定範囲は(0～127)です", u"variation number out of range (0..127)"},
    {u"移調の指定範囲は(-96～+96)です", u"transposition out of range (-96..+96)"},
    {u"残響の指定範囲は(0～127)です", u"reverb out of range (0..127)"},
    {u"コーラスの指定範囲は(0～127)です", u"chorus out of range (0..127)"},
    {u"揺らぎの指定範囲は(0～127)です", u"vibrato out of range (0..127)"},
    {u"ステレオの指定範囲は(-64～+64)です", u"panning out of range (-64..+64)"},
    {u"音量の指定範囲は(0～127)です", u"volume out of range (0..127)"},
    {u"ピッチベンドの指定範囲は(-240～+240)です", u"pitch bend out of range (-240..+240)"},
    {u"ハーフペダルの指定範囲は(1～126)です", u"half pedal out of range (1..126)"},
    {u"コントロール番号は(X0～X129)です", u"controller number out of range (X0..X129)"},
    {u"X%dに遅延指定は使えません", u"no gradual change for X%d"},
    {u"ノートナンバーの範囲は(0～127)です", u"note number out of range (0..127)"},
    {u"プレッシャー値の指定範囲は(0～127)です", u"pressure out of range (0..127)"},
    {u"微細ピッチの指定範囲は(-8192～+8191)です", u"fine pitch out of range (-8192..+8191)"},
    {u"コントロール値は(0～127)です", u"controller value out of range (0..127)"},
    {u"X指定の遅延開始時点の値が不定です", u"the controller has no value to change gradually from"},
    {u"ドラムメンバーに調性記号は使えません", u"no key signature for a drum member"},
    {u"調性記号は７つまでです", u"at most 7 key signs"},
    {u"波形加工パラメータの指定範囲は(0～127)です", u"sound shaping value out of range (0..127)"},
    {u"テンポの指定範囲は(1～999)です", u"tempo out of range (1..999)"},
    // Chord names.
    {u"ルート音が不正です", u"bad chord root"},
    {u"コード記述が完結していません", u"chord name not closed"},
    {u"指定のコードネームは使えません", u"unknown chord name"},
    {u"転回の記述にミスがあります", u"bad inversion"},
    {u"転回指定は４つまでです", u"at most 4 inversions"},
    {u"音要素が音域を越えました", u"a chord note is out of range"},
    {u"テンションの記述にミスがあります", u"bad tension"},
    {u"テンションは(-9,9,+9,11,+11,-13,13)のいずれかです", u"tension must be one of (-9,9,+9,11,+11,-13,13)"},
    {u"テンションが演奏可能な音域を越えました", u"tension out of the playable range"},
    {u"ベース音が不正です", u"bad bass note"},
    {u"ベース音が演奏可能な音域を越えました", u"bass note out of the playable range"},
    {u"ドラムメンバーにコードは使えません", u"no chord names for a drum member"},
    // Star commands and SysEx data.
    {u"コマンドのパラメータが長すぎます", u"command parameter too long"},
    {u"パラメータが完結していません", u"parameter not closed"},
    {u"パラメータ文字数制限を越えました ( %d ＞127文字 )", u"text too long ( %d > 127 characters )"},
    {u"追記後の文字数が上限を越えました ( %d ＞127文字 )", u"text too long after the edit ( %d > 127 characters )"},
    {u"追記指定が長すぎます", u"text edit too long"},
    {u"追記指定が完結していません", u"text edit not closed"},
    {u"挿入位置にミスがあります", u"bad insert position"},
    {u"挿入位置の指定範囲は(-127～127)です", u"insert position out of range (-127..127)"},
    {u"削除字数の指定範囲は(1～127)です", u"delete count out of range (1..127)"},
    {u"WAVEファイルのパス名が長すぎます", u"WAVE file path too long"},
    {u"WAVEファイルのパス名にミスがあります", u"bad WAVE file path"},
    {u"*LAMEコマンドではファイルやフォルダーを指定するオプションは使えません",
     u"*LAME takes no options that name files or folders"},
    {u"フォント修飾は(0,1,2,3)のいずれかです", u"font style must be one of (0,1,2,3)"},
    {u"フォント名は31文字までです", u"font name longer than 31 characters"},
    {u"処理すべきデータがありません", u"no data"},
    {u"16進文字以外が指定されています", u"not a hexadecimal digit"},
    {u"FFを越える数値が指定されています", u"value above FF"},
    {u"7Fを越えるパラメータがあります", u"parameter above 7F"},
    {u"チェックサムの開き括弧が連続しています", u"checksum brackets opened twice"},
    {u"チェックサムの開き括弧がありません", u"no opening checksum bracket"},
    {u"チェックサムの閉じ括弧がありません", u"no closing checksum bracket"},
    {u"演奏会場の記述にミスがあります", u"bad venue"},
    {u"%c指定が重複しています", u"%c given twice"},
    {u"%cのパターン値が不正です", u"bad %c pattern"},
    {u"%cのパラメータが多すぎます", u"too many %c parameters"},
    {u"%cのパラメータ値が不正です", u"bad %c parameter value"},
    {u"%cパラメータの閉じ括弧がありません", u"%c parameters not closed"},
    {u"色コードの開き括弧がありません", u"no opening bracket before the colour code"},
    {u"色コードの閉じ括弧がありません", u"no closing bracket after the colour code"},
    {u"色コードの記述は６桁です", u"a colour code has 6 digits"},
    {u"色コードの記述にミスがあります", u"bad colour code"},
    {u"メンバーIDにミスがあります", u"bad member letter"},
    {u"*DRUMコマンドのパラメータにミスがあります", u"bad *DRUM parameter"},
    {u"同一メンバーが記述されています", u"member given twice"},
    {u"ドラマーへの転向は１人だけです", u"only one member can turn drummer"},
    // *LILY options.
    {u"LILYパラメータの１文字目が不正です", u"bad first character of the LILY parameter"},
    {u"最小記譜音長の指定は(0,8,16,32,64)のいずれかです", u"shortest written length must be one of (0,8,16,32,64)"},
    {u"処理すべきパラメータがありません", u"no parameter"},
    {u"五線集約の式中に楽器名の指定はできません", u"no instrument name inside a staff merge"},
    {u"五線譜とドラム譜を集約することはできません", u"a staff and a drum staff cannot be merged"},
    {u"フィンガーIDが不正です", u"bad finger"},
    {u"メンバーIDが不正です", u"bad member"},
    {u"パラメータに不正な文字が混入しています", u"bad character in the parameter"},
    // The whole song.
    {u"演奏時間が短すぎます\n( %d ミリ秒 以下 )", u"the song is too short\n( %d ms or less )"},
    {u"演奏時間が長すぎます\n(約%d日間の演奏)", u"the song is too long\n(about %d days of playing)"},
    // Files, programs, sound sources and exports.
    {u"指定ファイルは上書き禁止状態です", u"the file may not be overwritten"},
    {u"設定ファイルを読み込めません", u"cannot read the settings file"},
    {u"LAMEを検出できません", u"LAME not found"},
    {u"LilyPondを検出できません", u"LilyPond not found"},
    {u"この変換はまだ使えません", u"this conversion is not available"},
    {u"MIDIファイルを生成できません", u"cannot write the MIDI file"},
    {u"LilyPondファイルを生成できません", u"cannot write the LilyPond file"},
    {u"楽譜出力に成功しました%s", u"score written%s"},
    {u"楽譜出力に失敗しました%s", u"score not written%s"},
    {u"音源が選択されていません", u"no sound source selected"},
    {u"%sエクスポート可能な音源ではありません", u"the sound source cannot export %s"},
    {u"出力ファイル容量が大きすぎます", u"the output file would be too large"},
    {u"LAMEオプションに記述ミスの可能性があります", u"the LAME options may be wrong"},
    {u"エクスポートに失敗しました", u"export failed"},
    {u"( %s ⇒ %sファイル )", u"( %s ⇒ %s file )"},
    {u"必要なBASSライブラリがありません", u"the BASS libraries are missing"},
    {u"BASSデバイスをオープンできません", u"cannot open the BASS device"},
    {u"サウンドフォントに指定の音色がありません", u"the SoundFont lacks the chosen preset"},
    {u"楽団編成ファイルをオープンできません", u"cannot open the orchestra file"},
    {u"サウンドフォントをロードできません", u"cannot load the SoundFont"},
    {u"サウンドフォント演奏準備に失敗しました", u"the SoundFont synthesizer could not start"},
    {u"MIDIデバイスをオープンできません", u"cannot open the MIDI device"},
    {u"プラグインが応答しません", u"the plug-in does not answer"},
    {u"プラグインが異常終了しました", u"the plug-in crashed"},
    {u"フォルダ名と同名のDLLが見つかりません", u"no DLL named after its folder"},
    {u"プラグインをロードできません", u"cannot load the plug-in"},
    {u"プラグインを起動できません", u"cannot start the plug-in"},
    {u"有効なプラグインではありません", u"not a usable plug-in"},
    {u"タイマーを起動できません", u"cannot start the timer"},
    {u"データ編集に使うエディタが設定されていません", u"no editor is set for editing the score"},
    {u"zelvo.ini の #ED にエディタのパスを書いてください", u"write the editor's path as #ED in zelvo.ini"},
    {u"一時ファイルのためアルバム登録を控えました", u"a temporary file is not added to the album"},
    {u"レポートファイルに書き込めません", u"cannot write the report file"},
    {u"一時フォルダを作成できません", u"cannot make a temporary folder"},
    {u"メモリが不足しています", u"memory is short"},
    {u"LilyPond記述に許可されない命令があります ( %s )", u"LilyPond text that is not allowed ( %s )"},
    // Texts of the Windows program's boxes, file dialogs and menus built in
    // code.
    {u"指定曲へのリンクが切れています。\n", u"The song of this entry is gone.\n"},
    {u"この履歴を除去しますか？\n\n", u"Remove this entry from the history?\n\n"},
    {u"履歴除去の確認", u"Remove from the history"},
    {u"★サイズ限界", u"★ beyond the size limit"},
    {u"予想される出力ファイル容量： %s", u"Expected file size: %s"},
    {u"★ パラメータ記録", u"★ Save the parameters"},
    {u"☆ 記録のクリア", u"☆ Forget the saved parameters"},
    {u"（なし）", u"(none)"},
    {u"開く", u"Open"},
    {u"MIDIエクスポート", u"MIDI export"},
    {u"WAVEエクスポート", u"WAVE export"},
    {u"MP3エクスポート", u"MP3 export"},
    {u"PDFエクスポート", u"PDF export"},
    {u"Zelvoデータ (*.zlv *.txt)", u"Zelvo scores (*.zlv *.txt)"},
    {u"すべてのファイル (*.*)", u"All files (*.*)"},
    {u"MIDファイル (*.mid)", u"MIDI files (*.mid)"},
    {u"WAVファイル (*.wav)", u"WAVE files (*.wav)"},
    {u"MP3ファイル (*.mp3)", u"MP3 files (*.mp3)"},
    {u"PDFファイル (*.pdf)", u"PDF files (*.pdf)"},
    {u"LYファイル (*.ly)", u"LilyPond files (*.ly)"},
    // Status texts of the tool windows.
    {u"%s  ( ● 送信済 )", u"%s  ( ● sent )"},
    {u"%s  ( ▼ 変更有 )", u"%s  ( ▼ changed )"},
    {u"10進[16進]", u"dec [hex]"},
    {u"V  音量", u"V  Volume"},
    {u"R  残響", u"R  Reverb"},
    {u"W 揺らぎ", u"W Vibrato"},
    {u"Q  コーラス", u"Q  Chorus"},
    {u"Y  ペダル", u"Y  Pedal"},
    {u"S  ステレオ", u"S  Panning"},
    {u"U  ピッチベンド", u"U  Pitch bend"},
    {u"ドラムセット(%d)", u"Drum set (%d)"},
};

// Only the ASCII digits 0 to 9 count, so a full-width digit in a message does not satisfy %d.
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Matches `text` against `pattern` from the given positions, collecting the
// values of its placeholders. %s takes the shortest text that lets the rest
// match.
bool match(std::u16string_view pattern, std::u16string_view text, std::u16string* values, int count) {
  // Consumes the pattern and the text together from the front. A placeholder recurses on the rest
  // and returns at once, so each call ends as soon as the placeholder's capture is settled or
  // ruled out. count is the index of the next free slot in values.
  while (!pattern.empty()) {
    // A percent sign that is not followed by d, c or s, or that is the last character, is compared
    // as an ordinary character by the literal step below.
    if (pattern.size() >= 2 && pattern[0] == u'%' && (pattern[1] == u'd' || pattern[1] == u'c' || pattern[1] == u's')) {
      const char16_t kind = pattern[1];
      pattern.remove_prefix(2);
      // %c captures exactly one UTF-16 code unit, whatever it is. An empty remainder cannot supply
      // one.
      if (kind == u'c') {
        if (text.empty()) return false;
        values[count] = text.substr(0, 1);
        return match(pattern, text.substr(1), values, count + 1);
      }
      if (kind == u'd') {
        // %d takes an optional minus sign and then every digit that follows, without giving any
        // back. Against "X%dに…" the text "X128に…" captures "128". The text "X12a に…" stops at "a",
        // which is not the "に" the pattern wants, and fails.
        size_t n = !text.empty() && text[0] == u'-' ? 1 : 0;
        const size_t first = n;
        while (n < text.size() && isDigit(text[n])) ++n;
        // A bare minus sign, or no digit at all, is not a number.
        if (n == first) return false;
        values[count] = text.substr(0, n);
        return match(pattern, text.substr(n), values, count + 1);
      }
      // %s tries the shortest capture first and grows it one code unit at a time until the rest of
      // the pattern matches what is left. Take "( %s ⇒ %sファイル )" against "( SoundFont ⇒ WAVEファイル
      // )". Lengths 0 to 8 leave text that does not start with " ⇒ ". Length 9 leaves " ⇒ WAVEファイル
      // )", and the inner call captures "WAVE" the same way.
      for (size_t n = 0; n <= text.size(); ++n)
        if (match(pattern, text.substr(n), values, count + 1)) {
          // The capture is stored only after the rest has matched, so it sits beside the deeper
          // captures that the successful call wrote. Slots written by failed tries are overwritten
          // along the path that succeeds.
          values[count] = text.substr(0, n);
          return true;
        }
      // No length works, not even taking all of the remaining text.
      return false;
    }
    // Any other pattern character must equal the next text character exactly; there is no folding
    // of case or width.
    if (text.empty() || text[0] != pattern[0]) return false;
    pattern.remove_prefix(1);
    text.remove_prefix(1);
  }
  // The whole message must be used up, so "記述ミスがあります!" fails on its trailing "!" even though the
  // pattern matches its start.
  return text.empty();
}

// Copies the English pattern and replaces its n-th placeholder with the n-th capture. An English
// form must therefore name its values in the same order as its Japanese form. Which letter an
// English placeholder uses does not matter.
std::u16string fill(std::u16string_view pattern, const std::u16string* values) {
  std::u16string out;
  int next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() &&
        (pattern[i + 1] == u'd' || pattern[i + 1] == u'c' || pattern[i + 1] == u's')) {
      out += values[next++];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace

// Hands out the whole table, in the order localizeMessage tries it, as a view rather than a copy.
std::span<const CatalogueEntry> messageCatalogue() { return CATALOGUE; }

// Checks the three settings in priority order and returns on the first one that is set and not
// empty. Only when all three are absent or empty does it fall back to English.
Language languageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* setting : {lcAll, lcMessages, lang}) {
    if (!setting || !*setting) continue;
    const std::string_view name(setting);
    // Only the language part decides: "ja" alone, or "ja" followed by a territory, encoding or
    // modifier separator. So "ja_JP.eucJP" is Japanese, while "jam_JM" shares the first two
    // letters and is English. The comparison is case-sensitive.
    return name.starts_with("ja") && (name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@')
               ? Language::JAPANESE
               : Language::ENGLISH;
  }
  return Language::ENGLISH;
}

// Reads the environment on every call, so a change to those variables shows up in the next call.
Language languageOfEnvironment() {
  return languageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

// Japanese needs no table lookup; the text is returned as given.
std::u16string localizeMessage(std::u16string_view text, Language language) {
  if (language == Language::JAPANESE) return std::u16string(text);
  // Room for four captures, shared by every entry tried. The entries shown use at most two
  // placeholders each. Captures left by an entry that failed never leak into the result, because
  // fill runs only after a full match, and that match's path wrote every slot it uses.
  std::u16string values[4];
  // First match in table order wins. Because %s may capture nothing, "楽譜出力に成功しました" with no suffix
  // still matches its entry and gives "score written".
  for (const CatalogueEntry& entry : CATALOGUE)
    if (match(entry.japanese, text, values, 0)) return fill(entry.english, values);
  // When nothing matches, the empty message included, the input is returned unchanged.
  return std::u16string(text);
}

// Any language other than Japanese gets the English manual.
std::u16string_view manualFileName(Language language) {
  return language == Language::JAPANESE ? u"Readme.txt" : u"manual-en.md";
}

// The number comes before the Japanese suffix but after the English word; decimal writes the
// digits in both cases.
std::u16string lineLabel(int64_t line, Language language) {
  return language == Language::JAPANESE ? decimal(line) + u"行目" : u"line " + decimal(line);
}

}  // namespace zelvo
