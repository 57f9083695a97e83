/*
 * Interprets one `*LILY` parameter by its first character, after trimming. `+` or `-` set or clear
 * score flags, `_` appends shortest-length notation events, and `#` and `|` append unescaped text
 * nodes to a finger's staff texts or to the global texts. `0` builds the song's staff list once,
 * and `1` to `9` fill header fields once each. Every path returns 0, REPORTED (254) after `fail`
 * has shown an error, or NOT_RECOGNISED (255) without showing anything. Grouping first splits the
 * text into Piece tokens, then walks them with a pending operator and pending names that the next
 * StaffItem consumes.
 */
#include "compiler/score_options.h"

#include <array>
#include <optional>
#include <vector>

#include "compiler/check_once.h"
#include "compiler/sysex_data.h"
#include "base/text.h"

namespace zelvo {

namespace {

constexpr int REPORTED = 254;
constexpr int NOT_RECOGNISED = 255;

// Reports on a single line and returns REPORTED, so a call site can write `return fail(...)` and
// leave at once.
int fail(Song& song, Reporter& reporter, std::u16string_view message) {
  reporter.reportSyntaxError(song, ERROR_LINE_SINGLE, message);
  return REPORTED;
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == IDEOGRAPHIC_SPACE; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

Finger& currentFinger(Song& song) { return song.finger(song.currentChannel, song.currentFinger); }

// Turning notation on folds unwrittenTime2 into notationOffset, even when the flag is already on.
// For example, offset 100 and unwritten 960 become offset 1060 and unwritten 0. Other flags, and
// any flag turned off, only store 1 or 0.
void setScoreFlag(Finger& finger, int flag, bool on) {
  if (on && flag == SCORE_FLAG_NOTATION) {
    // Notation time passed over while the finger was out of the score.
    finger.notationOffset += finger.unwrittenTime2;
    finger.unwrittenTime2 = 0;
  }
  finger.scoreFlags[flag] = on ? 1 : 0;
}

// `+` / `-`: flags for the current finger, or inside `(...)` for every finger
// of the members named before the parenthesis (all members when none).
int applyFlags(Song& song, std::u16string_view text, bool on) {
  // The text arrives with its blanks already removed. Each character is a flag, `|`, a bracket or
  // a member letter. Member letters only select targets for the `(` that must follow them.
  if (text.empty()) return NOT_RECOGNISED;
  std::array<bool, MEMBER_COUNT> named{};
  bool anyNamed = false;
  std::optional<std::array<bool, MEMBER_COUNT>> group;
  for (char16_t c : text) {
    // `|` acts on the whole song wherever it appears, even inside a group.
    if (c == u'|') {
      song.finalBarline = on ? 1 : 0;
      continue;
    }
    if (size_t flag = SCORE_FLAG_CHARACTERS.find(c); flag != std::u16string_view::npos) {
      // Names must be followed by `(`, so `+Ax` is refused rather than applied to member A.
      if (anyNamed) return NOT_RECOGNISED;
      if (!group) {
        setScoreFlag(currentFinger(song), static_cast<int>(flag), on);
        continue;
      }
      for (int channel = 0; channel < MEMBER_COUNT; ++channel)
        if ((*group)[channel])
          for (int f = 0; f < FINGERS_PER_MEMBER; ++f) setScoreFlag(song.finger(channel, f), static_cast<int>(flag), on);
      continue;
    }
    // A second `(` before `)` refuses nesting, so `+A(B(x))` gives 255. With no names before it
    // the group covers every member.
    if (c == u'(') {
      if (group) return NOT_RECOGNISED;
      group.emplace();
      for (int channel = 0; channel < MEMBER_COUNT; ++channel) (*group)[channel] = anyNamed ? named[channel] : true;
      named.fill(false);
      anyNamed = false;
      continue;
    }
    // `)` right after names, as in `AB(x)C)`, leaves those names without a group, so it is
    // refused.
    if (c == u')') {
      if (!group || anyNamed) return NOT_RECOGNISED;
      group.reset();
      continue;
    }
    int channel = memberChannel(c);
    if (channel < 0) return NOT_RECOGNISED;
    named[channel] = true;
    anyNamed = true;
  }
  // An open group or trailing names (`+(x`, `+A`) make the whole text unrecognised. Flags already
  // applied earlier in the text stay set.
  return group || anyNamed ? NOT_RECOGNISED : 0;
}

// A whole decimal number, or -1.
int32_t wholeNumber(std::u16string_view text) {
  // Six digits at most keep the value far below the int32 limit; any non-digit gives -1.
  if (text.empty() || text.size() > 6) return -1;
  int32_t value = 0;
  for (char16_t c : text) {
    if (!isDigit(c)) return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// The tick count halves as the note value doubles, from 8 to 64. Zero passes through as 0, and any
// other value gives -1 so the caller can report it.
int shortestTicks(int32_t n) {
  switch (n) {
    case 0: return 0;
    case 8: return 480;
    case 16: return 240;
    case 32: return 120;
    case 64: return 60;
    default: return -1;
  }
}

void markShortest(Song& song, Finger& finger, int ticks, bool inMacroCall) {
  NotationContext context;
  // Only inside a macro call, and only for fingers without the in-macros flag (index 14, `$`), is
  // the event marked suppressed.
  context.suppressed = inMacroCall && !finger.scoreFlags[SCORE_FLAG_IN_MACROS];
  song.appendNotation(NOTATION_SHORTEST, 0, ticks, finger, context);
}

// `_n`, `_(n)` or `_AB(n)C(n)...`.
int applyShortest(Song& song, Reporter& reporter, std::u16string_view text, bool inMacroCall) {
  if (text.empty()) return NOT_RECOGNISED;
  // A leading digit means the whole text must be digits: `_16x` is unrecognised, not a partial
  // match.
  if (isDigit(text[0])) {
    int32_t n = wholeNumber(text);
    if (n < 0) return NOT_RECOGNISED;
    int ticks = shortestTicks(n);
    if (ticks < 0) return fail(song, reporter, u"最小記譜音長の指定は(0,8,16,32,64)のいずれかです");
    markShortest(song, currentFinger(song), ticks, inMacroCall);
    return 0;
  }
  // Each pass takes `letters(n)` and removes it from the front. For example, `AB(8)Z(64)` gives
  // 480 ticks to every finger of A and B, then 60 ticks to Z. A bad member letter is reported,
  // while a missing or reversed bracket is only unrecognised.
  while (!text.empty()) {
    size_t open = text.find(u'(');
    size_t close = text.find(u')');
    if (open == std::u16string_view::npos || close == std::u16string_view::npos || close < open)
      return NOT_RECOGNISED;
    std::array<bool, MEMBER_COUNT> members{};
    for (char16_t c : text.substr(0, open)) {
      int channel = memberChannel(c);
      if (channel < 0) return fail(song, reporter, u"メンバーIDにミスがあります");
      members[channel] = true;
    }
    // `(n)` with no letters before it, as in `_(0)`, reaches every member.
    if (open == 0) members.fill(true);
    int32_t n = wholeNumber(text.substr(open + 1, close - open - 1));
    if (n < 0) return NOT_RECOGNISED;
    int ticks = shortestTicks(n);
    if (ticks < 0) return fail(song, reporter, u"最小記譜音長の指定は(0,8,16,32,64)のいずれかです");
    for (int channel = 0; channel < MEMBER_COUNT; ++channel)
      if (members[channel])
        for (int f = 0; f < FINGERS_PER_MEMBER; ++f) markShortest(song, song.finger(channel, f), ticks, inMacroCall);
    text.remove_prefix(close + 1);
  }
  return 0;
}

// Nodes are allocated in the song's arena, with their text copied into song storage. `head` is set
// only for the first node; later nodes are linked after `tail`.
void appendText(Song& song, TextNode*& head, TextNode*& tail, std::u16string text) {
  unescapeText(text);
  TextNode* node = song.songArena().make<TextNode>();
  node->text = song.songText(text);
  if (tail)
    tail->next = node;
  else
    head = node;
  tail = node;
}

// One piece of a grouping expression: an operator character, or a name.
struct Piece {
  char16_t c = 0;  // 0 for a name
  std::u16string longName, shortName;
};

const char16_t* nameText(Song& song, std::u16string name) {
  unescapeText(name);
  name = trimText(name);
  return song.songText(name);
}

int applyGrouping(Song& song, Reporter& reporter, std::u16string_view text) {
  auto invalid = [&] { return fail(song, reporter, u"パラメータに不正な文字が混入しています"); };
  // Blanks go except inside names, where `/` and `>` are separators unless
  // quoted with backquotes.
  std::vector<Piece> pieces;
  // Blanks outside names are skipped. Each other character outside `<...>` becomes an operator
  // piece, checked only in the second pass.
  for (size_t i = 0; i < text.size();) {
    char16_t c = text[i];
    if (isBlank(c)) {
      ++i;
      continue;
    }
    if (c != u'<') {
      pieces.push_back({c, {}, {}});
      ++i;
      continue;
    }
    std::u16string current, longName;
    bool quoted = false, split = false, closed = false;
    for (++i; i < text.size(); ++i) {
      char16_t d = text[i];
      // A backquote toggles quoting unless a backslash precedes it or `@` follows it. The
      // backquote is still kept in the name, for unescapeText to convert later.
      if (d == u'`' && !(i > 0 && text[i - 1] == u'\\') && !(i + 1 < text.size() && text[i + 1] == u'@')) {
        quoted = !quoted;
      } else if (!quoted && d == u'/' && !split) {
        longName = std::move(current);
        current.clear();
        split = true;
        continue;
      } else if (!quoted && d == u'>') {
        closed = true;
        ++i;
        break;
      }
      current += d;
    }
    if (!closed) return invalid();
    Piece name;
    // Without an unquoted `/` both names are the whole text; only the first `/` splits, and later
    // ones stay in the short name.
    name.longName = split ? longName : current;
    name.shortName = current;
    pieces.push_back(std::move(name));
  }
  if (pieces.empty()) return fail(song, reporter, u"処理すべきパラメータがありません");

  // The pending operator starts as `=`. Pending names attach to the next item added, and `reset`
  // clears both after each item.
  char16_t op = u'=';
  const Piece* names = nullptr;
  int openGroups = 0;
  auto add = [&](char16_t itemOp, uint8_t member, uint8_t finger, const Piece* withNames) {
    StaffItem* item = song.songArena().make<StaffItem>();
    item->op = itemOp;
    item->member = member;
    item->finger = finger;
    if (withNames) {
      item->longName = nameText(song, withNames->longName);
      item->shortName = nameText(song, withNames->shortName);
    }
    if (song.staffListTail)
      song.staffListTail->next = item;
    else
      song.staffList = item;
    song.staffListTail = item;
  };
  auto reset = [&] {
    op = u'=';
    names = nullptr;
  };
  auto pieceChar = [&](size_t k) -> char16_t { return k < pieces.size() ? pieces[k].c : 0; };

  for (size_t k = 0; k < pieces.size(); ++k) {
    const Piece& p = pieces[k];
    if (p.c == 0) {
      // Names cannot follow `+` or `*`, because those items join an earlier staff.
      if (op == u'+' || op == u'*') return fail(song, reporter, u"五線集約の式中に楽器名の指定はできません");
      names = &p;
      continue;
    }
    switch (p.c) {
      case u'#': {
        // `#` consumes the next two pieces, a member letter and a digit: `#A0` adds member A,
        // finger 0, with the pending operator.
        int channel = memberChannel(pieceChar(k + 1));
        char16_t digit = pieceChar(k + 2);
        if (channel < 0 || !isDigit(digit)) return fail(song, reporter, u"フィンガーIDが不正です");
        add(op, static_cast<uint8_t>(channel), static_cast<uint8_t>(digit - u'0'), names);
        reset();
        k += 2;
        break;
      }
      case u'@': {
        int channel = memberChannel(pieceChar(k + 1));
        if (channel < 0) return fail(song, reporter, u"メンバーIDが不正です");
        add(op, static_cast<uint8_t>(channel), 0, names);
        // `@` adds finger 0 with the pending operator and names, then fingers 1 to 9 with operator
        // `@`, so `0@B` yields ten items.
        for (uint8_t f = 1; f < FINGERS_PER_MEMBER; ++f) add(u'@', static_cast<uint8_t>(channel), f, nullptr);
        reset();
        k += 1;
        break;
      }
      case u'(':
      case u'[':
      case u'{':
        // Member and finger 255 mark a bracket item rather than a finger.
        add(p.c, 255, 255, names);
        ++openGroups;
        reset();
        break;
      case u'/':
        // A `/` with no open bracket is ignored rather than refused, as in `0/#A0`.
        if (openGroups > 0) {
          add(u'/', 255, 255, nullptr);
          --openGroups;
          reset();
        }
        break;
      case u'*':
      case u'+': op = p.c; break;
      case u'-':
        if (op == u'+' || op == u'*') return fail(song, reporter, u"五線譜とドラム譜を集約することはできません");
        op = u'-';
        break;
      default: return invalid();
    }
  }
  return 0;
}

}  // namespace

int applyScoreOption(Song& song, Reporter& reporter, std::u16string_view parameter, bool inMacroCall) {
  // The trim comes first, so blank-only text gives the bad-first-character error.
  std::u16string text = trimText(parameter);
  if (text.empty()) return fail(song, reporter, u"LILYパラメータの１文字目が不正です");
  const char16_t first = text[0];
  std::u16string_view rest = std::u16string_view(text).substr(1);
  switch (first) {
    case u'+':
    // Flag and shortest texts lose all blanks. The `#` and `|` texts below keep theirs.
    case u'-': return applyFlags(song, removeBlanks(rest), first == u'+');
    case u'_': return applyShortest(song, reporter, removeBlanks(rest), inMacroCall);
    case u'#': {
      Finger& f = currentFinger(song);
      appendText(song, f.staffTextHead, f.staffTextTail, std::u16string(rest));
      return 0;
    }
    case u'|': appendText(song, song.globalTextHead, song.globalTextTail, std::u16string(rest)); return 0;
    case u'0':
      // checkOnce returns nonzero for a repeated `0`; that result (254 in the tests) is passed
      // straight back.
      if (int r = checkOnce(song, reporter, ONCE_STAFF_GROUPING)) return r;
      return applyGrouping(song, reporter, rest);
    default: break;
  }
  if (first >= u'1' && first <= u'9') {
    const int index = first - u'0';
    // The digit itself is the once-key, so each of `1` to `9` may appear once. Duplicates are
    // still reported when LilyPond is not configured, even though the text is then dropped. An
    // empty field after trimming sets nothing.
    if (int r = checkOnce(song, reporter, index)) return r;
    if (song.lilyPondConfigured) {
      std::u16string field(trimText(rest));
      unescapeText(field);
      if (!field.empty()) song.headerFields[index - 1] = song.songText(field);
    }
    return 0;
  }
  return fail(song, reporter, u"LILYパラメータの１文字目が不正です");
}

}  // namespace zelvo
