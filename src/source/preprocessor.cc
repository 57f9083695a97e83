/*
 * Turns score characters into a linked list of tokens, then pairs up the `{`-groups and macros in
 * that list. tokenize pulls characters from a ScoreReader through a state machine (state_) that
 * decides where a token ends, dropping blanks, bar lines, non-ASCII text outside quotes, line
 * comments, block comments toggled by runs of `!` and conditional sections. Each finished token
 * goes through appendToken, which links it onto song.tokenList, sets its repeat count and records
 * macro definitions in macros_. linkMacrosAndRepeats must run afterwards, since it walks the
 * finished list and looks definitions up in macros_. Errors set the song's line and text and go to
 * the Reporter before -1 is returned.
 */
#include "source/preprocessor.h"

#include <vector>

namespace zelvo {

namespace {

// store refuses a character once the token holds 1023, so 1023 is the longest token.
constexpr size_t TOKEN_LIMIT = 1024;
// In plain state any of these ends the current token and starts a new one; all are below 128,
// which the lookup table in isTokenStart relies on.
constexpr std::u16string_view TOKEN_STARTS = u"drmfslcabegh_VUSTXPRWQYxyovwpq#@%?&*$,'<>{}()[]\"\\";
// Marks a macro definition on the open stack; being above every group identifier (0 to 7), it
// never enters lastGroup, so a definition cannot be replayed.
constexpr uint8_t MACRO_GROUP = 255;
constexpr int GROUP_IDENTIFIERS = 8;
constexpr uint32_t TOKENS_PER_CEILING_CHECK = 4096;

// Stars followed by `{`: the group identifier (number of stars), or -1.
int groupIdentifier(std::u16string_view text) {
  size_t stars = 0;
  while (stars < text.size() && text[stars] == u'*') ++stars;
  // Examples: `**{}` gives 2, `{` gives 0, `*DRUM"J"` gives -1 (a letter after the star), and
  // eight stars give -1.
  if (stars >= GROUP_IDENTIFIERS || stars >= text.size() || text[stars] != u'{') return -1;
  return static_cast<int>(stars);
}

// No text after `at` means a count of 1, so `}` counts 1 and `}3` counts 3; a bad count stays
// negative for a later stage to report.
int32_t countAfter(std::u16string_view text, size_t at) {
  std::u16string_view rest = at <= text.size() ? text.substr(at) : std::u16string_view();
  return rest.empty() ? 1 : parseCount(rest);
}

}  // namespace

// Checks run in order, so `-1` gives -2 (the minus is a non-digit) before any length check; six
// digits cap the value at 999999.
int32_t parseCount(std::u16string_view text) {
  if (text.empty()) return -1;
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return -2;
  if (text.size() > 6) return -3;
  int32_t value = 0;
  for (char16_t c : text) value = value * 10 + (c - u'0');
  return value;
}

bool isTokenStart(char16_t c) {
  // Built once, on the first call, from TOKEN_STARTS.
  static const auto table = [] {
    std::array<bool, 128> t{};
    for (char16_t s : TOKEN_STARTS) t[s] = true;
    return t;
  }();
  return c < 128 && table[c];
}

int Preprocessor::fail(std::u16string_view message, uint32_t line, const char16_t* shown) {
  song_.currentLine = line;
  song_.rangeLine = line;
  // The text is copied because `shown` is often token_, which is cleared or refilled before the
  // report is read.
  errorText_ = shown ? shown : u"";
  song_.currentLineText = shown ? errorText_.c_str() : nullptr;
  reporter_.reportSyntaxError(song_, ERROR_LINE_SINGLE, message);
  return -1;
}

bool Preprocessor::store(char16_t c) {
  // On refusal only overflow_ is set; the caller breaks out of the loop and tokenize reports the
  // overflow after it.
  if (token_.size() + 1 >= TOKEN_LIMIT) {
    overflow_ = true;
    return false;
  }
  token_ += c;
  return true;
}

void Preprocessor::beginToken(char16_t c) {
  token_.clear();
  // The first character picks how the token may grow: a quote runs to its closing quote, `$`, `'`
  // and `*` lead longer tokens, and `(` and `{` wait for an immediate `)` or `}`.
  switch (c) {
    case u'"': state_ = QUOTED; break;
    case u'$':
    case u'\'':
    case u'*': state_ = LEADING; break;
    case u'(': state_ = PAREN; break;
    case u'{': state_ = BRACE; break;
    default: state_ = PLAIN;
  }
  tokenLine_ = lineNumber_;
  // appendToken stamps the new token with song_.currentLine, so each token takes the line of its
  // first character.
  song_.currentLine = lineNumber_;
  token_ += c;
}

int Preprocessor::finishToken() {
  state_ = PLAIN;
  if (token_.empty()) return 0;
  bool duplicate = appendToken(token_);
  // The tokens grow with the file alone, but a big file on a small machine
  // may still outgrow the ceiling.
  if (song_.memoryCeiling != 0 && song_.tokenCount % TOKENS_PER_CEILING_CHECK == 0 &&
      song_.bytesHeld() > song_.memoryCeiling)
    return fail(MEMORY_SHORT, tokenLine_, token_.c_str());
  token_.clear();
  // The token is already in the list; currentLine holds the new definition's line, so the range
  // report shows the earlier line, then the later one.
  if (duplicate) {
    // appendToken left the earlier definition's line and text in place.
    reporter_.reportSyntaxError(song_, ERROR_LINE_RANGE, u"同一マクロ名が再定義されました");
    return -1;
  }
  return 0;
}

int Preprocessor::handleCommentName() {
  // token_ is `*+"name"` or `*-"name"`.
  std::u16string name = token_.substr(3, token_.size() - 4);
  if (name.find_first_of(u"{;!") != std::u16string::npos)
    return fail(u"コメント名に使用できない文字があります", tokenLine_, token_.c_str());
  if (token_[1] == u'+')
    commentNames_.insert(std::move(name));
  else
    commentNames_.erase(name);
  token_.clear();
  state_ = PLAIN;
  return 0;
}

int Preprocessor::tokenize(ScoreReader& reader) {
  int result = 0;
  bool quoteOpenInComment = false;
  for (;;) {
    char16_t c = reader.nextScoreChar();
    if (c == END_OF_SCORE) {
      // Taken before finishToken resets the state, to report a quote left open inside a block
      // comment.
      quoteOpenInComment = blockComments_ && state_ == QUOTED;
      result = finishToken();
      break;
    }
    if (c != u'!') {
      // A run of `!` ends: it toggles the block comment of its length.
      if (bangRun_ > 0) blockComments_ ^= static_cast<uint8_t>(1u << (bangRun_ - 1));
      bangRun_ = bangTotal_ = 0;
      nameMatched_ = false;
    }
    // A newline never ends a token: inside quotes it is just dropped, so `"a` newline `b"` becomes
    // `"ab"`.
    if (c == u'\n') {
      ++lineNumber_;
      lineComment_ = false;
      continue;
    }
    if (c == u'\t' || c == u'\r') continue;

    if (state_ == QUOTED) {
      // Inside a block comment a quote only hides its text up to the closing quote, so any `!`
      // within it toggles nothing.
      if (blockComments_) {
        if (c == u'"') state_ = PLAIN;
        continue;
      }
      if (!store(c)) break;
      if (c == u'"' && (result = finishToken()) != 0) break;
      continue;
    }
    // Blanks are dropped here without ending a token; only a token-start character or the state
    // ends one. Non-ASCII characters go the same way unless quoted, since quotes are handled
    // above.
    if (c < u'!' || c > u'~' || c == u'|') continue;

    // Checked before the `;` test, so a `;` in a comment name is stored and then refused by
    // handleCommentName.
    if (state_ == COMMENT_NAME) {
      if (!store(c)) break;
      if (c == u'"' && (result = handleCommentName()) != 0) break;
      continue;
    }
    // A `;` starts a line comment even in the middle of a token; the token ends when the next
    // token-start character arrives.
    if (c == u';') lineComment_ = true;
    if (lineComment_) continue;

    if (c == u'!') {
      // All bangs in a row count here, including those after a matched name, so nine in a row fail
      // even if some would be skipped.
      if (++bangTotal_ > 8) {
        result = fail(u"ブロックコメントの列挙は８個までです", lineNumber_, u"!!!!!!!!!");
        break;
      }
      if (nameMatched_) continue;
      // For an undefined name the `!` falls through and counts as a bang run, so the section up to
      // the matching `*name!` lies in a block comment.
      if (state_ == LEADING && !token_.empty() && token_[0] == u'*') {
        // `*name!`: a conditional section, skipped unless `name` is defined.
        std::u16string name = token_.substr(1);
        token_.clear();
        state_ = PLAIN;
        if (commentNames_.count(name)) {
          nameMatched_ = true;
          continue;
        }
      }
      ++bangRun_;
      continue;
    }
    // In a comment a quote switches to QUOTED so bangs inside it stay hidden; its line is kept for
    // the unclosed-quote error.
    if (blockComments_) {
      if (c == u'"') {
        state_ = QUOTED;
        quoteLine_ = lineNumber_;
      }
      continue;
    }

    if (state_ == BRACE || state_ == PAREN) {
      // `{}`, `*{}` and `()` form one replay token; any other character ends the lone opener and
      // starts its own token.
      if ((state_ == BRACE && c == u'}') || (state_ == PAREN && c == u')')) {
        if (!store(c)) break;
        state_ = PLAIN;
        continue;
      }
      if ((result = finishToken()) != 0) break;
      beginToken(c);
      continue;
    }

    if (state_ == LEADING) {
      const char16_t lead = token_[0];
      if (lead == u'$') {
        // A `$` token swallows every character but braces: `$name{` ends at its `{` (a
        // definition), `${name}` at its `}` (a call), and `{` after `${` is a brace inside the
        // call's name.
        if (c == u'}') {
          if (!store(c)) break;
          state_ = PLAIN;
        } else if (c == u'{') {
          if (token_.size() == 1) {
            if (!store(c)) break;
          } else if (token_[1] == u'{') {
            std::u16string shown = token_ + u'{';
            result = fail(u"マクロ名に使用できない文字があります", tokenLine_, shown.c_str());
            break;
          } else {
            if (!store(c)) break;
            state_ = PLAIN;
          }
        } else if (!store(c)) {
          break;
        }
        continue;
      }
      if (lead == u'\'') {
        if (!store(c)) break;
        if (c == u'\'') state_ = PLAIN;
        continue;
      }
      // A star command or a group token.
      if (c == u'"') {
        if (!store(c)) break;
        // The command ends with its closing quote; `*+"` and `*-"` instead collect a comment name.
        state_ = (token_ == u"*+\"" || token_ == u"*-\"") ? COMMENT_NAME : QUOTED;
        continue;
      }
      if (c == u'{') {
        // Only stars may precede `{`, and at most seven, so identifiers run 0 to 7.
        if (token_.find_first_not_of(u'*') != std::u16string::npos || token_.size() > 7) {
          std::u16string shown = token_ + u'{';
          result = fail(u"繰返し識別子の記述にミスがあります", tokenLine_, shown.c_str());
          break;
        }
        if (!store(c)) break;
        state_ = BRACE;
        continue;
      }
      if (!store(c)) break;
      continue;
    }

    // Plain state.
    if (isTokenStart(c)) {
      if ((result = finishToken()) != 0) break;
      beginToken(c);
    } else if (!store(c)) {
      break;
    }
  }
  // Reported with the line of the token that overflowed; this replaces whatever result the loop
  // had.
  if (overflow_) result = fail(u"１コマンドの文字数が多すぎます", tokenLine_, token_.c_str());
  // A quote left open outside comments is not an error here: it reaches later stages as a token.
  if (result == 0 && quoteOpenInComment) {
    result = fail(u"ダブルクォートが対になっていません", quoteLine_, u"\"");
  }
  // Runs on every path, failures included, so a later tokenize starts with no comment names
  // defined.
  reader.close();
  commentNames_.clear();
  return result;
}

bool Preprocessor::appendToken(std::u16string_view text) {
  // Views into the new token's text stay valid as long as the token does; macros_ keys depend on
  // that.
  ScoreToken* token = song_.newToken(text, song_.currentLine);
  if (song_.tokenTail)
    song_.tokenTail->next = token;
  else
    song_.tokenList = token;
  song_.tokenTail = token;
  ++song_.tokenCount;

  std::u16string_view t = token->view();
  switch (t[0]) {
    case u'$':
      // A call's count follows its `}`, e.g. `${m}5` counts 5 and `${m}` counts 1; a call without
      // `}` keeps the default and is refused by linking.
      if (t.size() > 1 && t[1] == u'{') {
        size_t close = t.find(u'}');
        if (close != std::u16string_view::npos) token->repeatCount = countAfter(t, close + 1);
      } else if (t.find(u'{') != std::u16string_view::npos) {
        // The key is the text after `$`, `{` included, matching the key linking builds from a
        // call.
        auto [at, inserted] = macros_.emplace(t.substr(1), token);
        if (!inserted) {
          song_.rangeLine = at->second->line;
          song_.currentLineText = at->second->text;
          return true;
        }
      }
      break;
    case u'*': {
      size_t stars = t.find_first_not_of(u'*');
      // Only `*…{}` replays get a count here; star commands like `*STOP""` and openings like `*{`
      // keep the default.
      if (stars != std::u16string_view::npos && t.substr(stars, 2) == u"{}")
        token->repeatCount = countAfter(t, stars + 2);
      break;
    }
    case u'{':
      if (t.substr(0, 2) == u"{}") token->repeatCount = countAfter(t, 2);
      break;
    case u'}': token->repeatCount = countAfter(t, 1); break;
    default: break;
  }
  return false;
}

// Only `{`-groups and macros are paired here; tuplet and chord brackets are left alone.
int Preprocessor::linkMacrosAndRepeats() {
  struct Open {
    ScoreToken* token;
    uint8_t identifier;
  };
  std::vector<Open> stack;
  // Per identifier, the opening token of the group closed most recently; replays point there.
  std::array<ScoreToken*, GROUP_IDENTIFIERS> lastGroup{};
  bool stopSeen = false;
  auto fail = [&](std::u16string_view message) {
    reporter_.reportSyntaxError(song_, ERROR_LINE_SINGLE, message);
    return -1;
  };

  for (ScoreToken* token = song_.tokenList; token; token = token->next) {
    // Set for every token so the local fail reports the token being looked at.
    song_.currentLine = token->line;
    song_.currentLineText = token->text;
    std::u16string_view t = token->view();
    if (t == u"*STOP\"\"") stopSeen = true;

    if (t[0] == u'$') {
      if (t.size() > 1 && t[1] == u'{') {
        size_t close = t.find(u'}');
        if (close == std::u16string_view::npos) return fail(u"マクロの閉じ括弧がありません");
        if (close == 2) return fail(u"マクロ名がありません");
        // `${ab}2` gives the key `ab{`.
        std::u16string key(t.substr(2, close - 2));
        key += u'{';
        auto found = macros_.find(key);
        if (found != macros_.end())
          token->partner = found->second;
        else if (!stopSeen)
          return fail(u"対応するマクロ定義がありません");
      } else if (t.find(u'{', 1) != std::u16string_view::npos) {
        stack.push_back({token, MACRO_GROUP});
      }
      continue;
    }
    if (t[0] == u'*' || t[0] == u'{') {
      int identifier = groupIdentifier(t);
      if (identifier < 0) continue;  // a star command
      size_t brace = static_cast<size_t>(identifier);
      if (t.substr(brace, 2) == u"{}") {
        token->partner = lastGroup[identifier];
        // A replay must come after a closed group of its own identifier: `{} {c}` and `{c} *{}`
        // both fail.
        if (!token->partner) return fail(u"再現すべき繰返し記述がありません");
      } else {
        stack.push_back({token, static_cast<uint8_t>(identifier)});
      }
      continue;
    }
    if (t[0] == u'}') {
      // A `}` closes the innermost opening of any kind, macro definitions included, not one of a
      // matching identifier.
      if (stack.empty()) return fail(u"対となる開き括弧がありません");
      Open open = stack.back();
      stack.pop_back();
      open.token->partner = token;
      token->partner = open.token;
      // Openings left on the stack at the end are not reported here.
      if (open.identifier < MACRO_GROUP) lastGroup[open.identifier] = open.token;
    }
  }
  // Cleared after a successful link; its keys are views into tokens owned by the song.
  macros_.clear();
  return 0;
}

}  // namespace zelvo
