/*
 * Converts star-command parameter texts. parseHexData turns comma-separated hexadecimal items into
 * bytes and appends a checksum after each parenthesised region. checkTextLength undoes backquote
 * escapes through unescapeText and then enforces the 127-character limit. Both functions report
 * problems through the Reporter against the song's current line and return an error code instead
 * of throwing.
 */
#include "compiler/sysex_data.h"

#include "base/text.h"

namespace zelvo {

namespace {

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

constexpr int REPORTED = -2;

}  // namespace

int parseHexData(Song& song, Reporter& reporter, std::u16string_view text, std::vector<uint8_t>& out) {
  auto fail = [&](std::u16string_view message) {
    reporter.reportSyntaxError(song, ERROR_LINE_SINGLE, message);
    return REPORTED;
  };
  out.clear();
  bool inRegion = false;
  int sum = 0;
  int digits = 0;
  int value = 0;
  // Turns a collected item into a byte.
  auto flush = [&]() -> bool {
    if (digits == 0) return true;
    if (value > 0x7F) return false;
    out.push_back(static_cast<uint8_t>(value));
    if (inRegion) sum += value;
    digits = value = 0;
    return true;
  };
  // The loop runs one position past the end and treats that position as a comma, so the last item
  // is flushed like any other.
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool atEnd = i == text.size();
    const char16_t c = atEnd ? u',' : text[i];
    if (int d = hexDigit(c); d >= 0) {
      if (++digits > 2) return fail(u"FFを越える数値が指定されています");
      value = value * 16 + d;
      continue;
    }
    if (c != u',' && c != u'(' && c != u')') return fail(u"16進文字以外が指定されています");
    if (!flush()) return fail(u"7Fを越えるパラメータがあります");
    if (c == u'(') {
      if (inRegion) return fail(u"チェックサムの開き括弧が連続しています");
      inRegion = true;
      sum = 0;
    } else if (c == u')') {
      if (!inRegion) return fail(u"チェックサムの開き括弧がありません");
      // The checksum makes the region's sum plus itself a multiple of 128. For (7F,7F) the sum is
      // 254, 254 % 128 is 126, and 128 - 126 gives 0x02. The outer % 128 turns a zero remainder
      // into 0 rather than 128.
      out.push_back(static_cast<uint8_t>((128 - sum % 128) % 128));
      inRegion = false;
    }
  }
  if (inRegion) return fail(u"チェックサムの閉じ括弧がありません");
  return static_cast<int>(out.size());
}

size_t unescapeText(std::u16string& text) {
  size_t out = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'`') {
      if (i + 1 < text.size() && text[i + 1] == u'@') {
        ++i;
      } else {
        if (i + 1 < text.size() && text[i + 1] == u'`') ++i;
        c = u'"';
      }
    }
    text[out++] = c;
  }
  text.resize(out);
  return out;
}

int checkTextLength(Song& song, Reporter& reporter, std::u16string& text) {
  size_t length = unescapeText(text);
  if (length < 128) return 0;
  reporter.reportSyntaxError(song, ERROR_LINE_SINGLE,
                             u"パラメータ文字数制限を越えました ( " + decimal(static_cast<int64_t>(length)) + u" ＞127文字 )");
  return 254;
}

}  // namespace zelvo
