/*
 * Checks the score's bracket structure by walking the token list in the interpreter's order,
 * keeping one stack of open chord and tuplet brackets. Every nesting level is counted in depth_
 * against NESTING_LIMIT. Macro calls and group replays recurse through checkBody, which walks the
 * called body on the same stack and caches self-contained bodies so repeated replays cost one
 * walk. Errors are either reported at once through fail or passed back as codes that checkBrackets
 * turns into a message; it also reports brackets still open at the end.
 */
#include "source/brackets.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace zelvo {

namespace {

// Result codes passed up by checkRange: REPORTED after fail has shown the error, the three above
// it for errors checkBrackets reports, and STOP_REACHED to end the walk early.
constexpr int REPORTED = 0xFC;
constexpr int COUNT_TOO_LONG = 0xFD;
constexpr int COUNT_NOT_DIGITS = 0xFE;
constexpr int BAD_CHARACTER = 0xFF;
constexpr int STOP_REACHED = 1;

// A negative repeat count ends the walk with its low byte (0xFF, 0xFE, 0xFD).
int countFailure(int32_t count) { return count & 0xFF; }

}  // namespace

// Reports against the line the walk last stored in song_, so callers set currentLine first when
// the error belongs elsewhere.
int BracketChecker::fail(ErrorLineForm form, std::u16string_view message) {
  reporter_.reportSyntaxError(song_, form, message);
  return REPORTED;
}

int BracketChecker::enter() {
  // depth_ stays raised even past the limit; the caller's exit path lowers it again.
  if (++depth_ > NESTING_LIMIT) return fail(ERROR_LINE_SINGLE, NESTING_TOO_DEEP);
  deepest_ = std::max(deepest_, depth_);
  return 0;
}

int BracketChecker::bodyLeftOpen() {
  // The innermost open bracket is the one left open; its text picks the tuplet or chord message.
  const ScoreToken* open = stack_.back().token;
  song_.currentLine = open->line;
  song_.currentLineText = open->text;
  return fail(ERROR_LINE_SINGLE,
              open->text[0] == u'(' ? u"マクロ領域と連符が交錯しています" : u"マクロ領域と和音が交錯しています");
}

// Walks the body of a called macro or a replayed group on the same bracket
// stack, as if it stood here. Its brackets have to close inside it: one
// paired across its edge would have its other half outside the body, which
// the interpreter would walk again on every call.
int BracketChecker::checkBody(ScoreToken* opening) {
  // A known self-contained body is not walked again; only whether its extra levels fit on the
  // current depth is checked, so at depth 498 a body of 3 levels fails.
  if (auto known = selfContained_.find(opening); known != selfContained_.end()) {
    if (depth_ + known->second > NESTING_LIMIT) return fail(ERROR_LINE_SINGLE, NESTING_TOO_DEEP);
    deepest_ = std::max(deepest_, depth_ + known->second);
    return 0;
  }
  // Saves the outer walk's state so it can be restored once the nested walk ends.
  const size_t base = stack_.size();
  const size_t outerBase = bodyBase_;
  const uint32_t drumLine = drumLine_;
  const size_t outerTouched = lowestTouched_;
  const int32_t outerDeepest = deepest_;
  const int32_t start = depth_;
  // Resetting these measures this body's own reach and depth apart from the outer walk's.
  lowestTouched_ = std::numeric_limits<size_t>::max();
  deepest_ = depth_;
  // Stack entries below base belong to the outer walk; closing one from inside is the crossing
  // error in checkRange.
  bodyBase_ = base;
  ++groupDepth_;
  // The body counts as one level; the walk runs from the token after the opening up to, but not
  // including, its partner.
  int result = enter();
  if (result == 0) result = checkRange(opening->next, opening->partner);
  // Matches enter, which raised depth_ even when it failed.
  --depth_;
  --groupDepth_;
  bodyBase_ = outerBase;
  // A bracket pushed in the body and still on the stack would close outside it.
  if (result == 0 && stack_.size() > base) result = bodyLeftOpen();
  // Cached only when the check passed, nothing below base was touched and no `*DRUM` was met
  // inside; the stored value is the levels beyond the starting depth.
  if (result == 0 && lowestTouched_ >= base && drumLine_ == drumLine) selfContained_[opening] = deepest_ - start;
  // The outer body inherits what this one touched and reached, so its own caching accounts for
  // them.
  lowestTouched_ = std::min(outerTouched, lowestTouched_);
  deepest_ = std::max(outerDeepest, deepest_);
  return result;
}

int BracketChecker::checkRange(ScoreToken* first, ScoreToken* stop) {
  // next is read first so a case can replace it to skip a body.
  for (ScoreToken *token = first, *next = nullptr; token && token != stop; token = next) {
    next = token->next;
    // Only at the top level does rangeLine follow the walk; inside a body it keeps the calling
    // line.
    if (groupDepth_ == 0) song_.rangeLine = token->line;
    song_.currentLine = token->line;
    song_.currentLineText = token->text;
    std::u16string_view t = token->view();

    // One star followed by anything but another star or a brace is a command; star runs leading
    // into a brace fall to the switch.
    if (t[0] == u'*' && t.size() > 1 && t[1] != u'*' && t[1] != u'{') {
      // The rest of the score is not checked.
      if (t == u"*STOP\"\"") return STOP_REACHED;
      if (t.substr(0, 5) == u"*DRUM") {
        if (drumLine_ != 0) {
          song_.currentLine = drumLine_;
          return fail(ERROR_LINE_RANGE, u"コマンドが重複しています");
        }
        // Recorded at the range line, so a `*DRUM` inside a body is located at the calling line.
        drumLine_ = song_.rangeLine;
        std::u16string_view parameter = t.substr(5);
        // Drops the first and last character around the parameter; shorter text gives an empty
        // parameter.
        parameter = parameter.size() >= 2 ? parameter.substr(1, parameter.size() - 2) : std::u16string_view();
        if (int r = parseDrumMembers(parameter)) return r;
      }
      continue;
    }

    switch (t[0]) {
      case u'$': {
        if (!token->partner) return fail(ERROR_LINE_SINGLE, u"マクロ記述が不完全です");
        // The `${` form is a call whose partner is the definition; a count of 0 means it is
        // skipped.
        if (t.size() > 1 && t[1] == u'{') {
          if (token->repeatCount == 0) break;
          // Negative counts carry an error code in their low byte.
          if (token->repeatCount < 0) return countFailure(token->repeatCount);
          ScoreToken* definition = token->partner;
          // Count 1 on the definition marks it as being expanded, so reaching it again is a call
          // into itself.
          if (definition->repeatCount == 1) return fail(ERROR_LINE_SINGLE, u"マクロ記述で無限ループが発生します");
          if (!definition->partner) {
            song_.currentLine = definition->line;
            song_.currentLineText = definition->text;
            return fail(ERROR_LINE_SINGLE, u"定義マクロが完結していません");
          }
          definition->repeatCount = 1;  // being expanded
          int result = checkBody(definition);
          // Cleared so later calls of the same macro are checked again or found in the cache.
          definition->repeatCount = 0;
          if (result) return result;
        } else {
          // The other `$` form is a definition and must end in an opening brace.
          if (t.back() != u'{') return BAD_CHARACTER;
          if (int r = enter()) return r;
          // A region opened inside a chord or tuplet is counted on it, so the bracket cannot close
          // before the region does.
          if (!stack_.empty()) {
            touch(stack_.size() - 1);
            ++stack_.back().regionCount;
          }
          // A body with a closing count of 0 is checked where it is called.
          if (token->partner->repeatCount == 0) next = token->partner;
        }
        break;
      }
      case u'(':
        // A token starting with `()` opens nothing.
        if (t.substr(0, 2) == u"()") break;
        [[fallthrough]];
      case u'[':
        // A bracket must stand alone in its token.
        if (t.size() != 1) return BAD_CHARACTER;
        if (int r = enter()) return r;
        stack_.push_back({token, 0});
        break;
      case u')':
      case u']': {
        const bool tuplet = t[0] == u')';
        if (stack_.empty())
          return fail(ERROR_LINE_SINGLE, tuplet ? u"連符の開き括弧がありません" : u"和音の開き括弧がありません");
        Open& open = stack_.back();
        // A bracket opened before the body being checked began.
        if (stack_.size() <= bodyBase_)
          return fail(ERROR_LINE_SINGLE,
                      tuplet ? u"連符とマクロ領域が交錯しています" : u"和音とマクロ領域が交錯しています");
        // A mismatch is reported as a range from the opening's line.
        const bool openTuplet = open.token->text[0] == u'(';
        if (openTuplet != tuplet) {
          song_.rangeLine = open.token->line;
          return fail(ERROR_LINE_RANGE,
                      tuplet ? u"連符と和音の括弧が交錯しています" : u"和音と連符の括弧が交錯しています");
        }
        // A group or macro region opened inside this bracket is still open.
        if (open.regionCount != 0)
          return fail(ERROR_LINE_SINGLE,
                      tuplet ? u"連符とマクロ領域が交錯しています" : u"和音とマクロ領域が交錯しています");
        // Links both ends for the interpreter.
        open.token->partner = token;
        token->partner = open.token;
        // Records that this stack slot was reached, which keeps a body closing an outer bracket
        // out of the cache.
        touch(stack_.size() - 1);
        stack_.pop_back();
        --depth_;
        break;
      }
      case u'*':
      case u'{': {
        // Any run of stars followed by `{` opens a group; a `{}` after the stars replays one,
        // checked through its partner.
        size_t stars = t.find_first_not_of(u'*');
        if (stars == std::u16string_view::npos || t[stars] != u'{') return BAD_CHARACTER;
        if (t.substr(stars, 2) == u"{}") {
          if (token->repeatCount == 0) break;
          if (token->repeatCount < 0) return countFailure(token->repeatCount);
          if (int result = checkBody(token->partner)) return result;
          break;
        }
        // An opening brace must end its token.
        if (t.size() > stars + 1) return BAD_CHARACTER;
        if (!token->partner) return fail(ERROR_LINE_SINGLE, u"対となる閉じ括弧がありません");
        if (int r = enter()) return r;
        // A closing count of 0 skips the body here; it is checked where it is replayed.
        if (token->partner->repeatCount == 0) next = token->partner;
        if (!stack_.empty()) {
          touch(stack_.size() - 1);
          ++stack_.back().regionCount;
        }
        break;
      }
      case u'}':
        // Closing a region: the enclosing bracket must still have a region open in it.
        if (token->repeatCount < 0) return countFailure(token->repeatCount);
        if (!stack_.empty()) {
          Open& open = stack_.back();
          if (open.regionCount < 1)
            return fail(ERROR_LINE_SINGLE, open.token->text[0] == u'(' ? u"マクロ領域と連符が交錯しています"
                                                                       : u"マクロ領域と和音が交錯しています");
          touch(stack_.size() - 1);
          --open.regionCount;
        }
        // Balances the enter at the region's opening; a skipped body's closing is reached directly
        // through next.
        --depth_;
        break;
      default: break;
    }
  }
  return 0;
}

int BracketChecker::checkBrackets() {
  stack_.clear();
  depth_ = deepest_ = 0;
  bodyBase_ = 0;
  int result = checkRange(song_.tokenList, nullptr);
  std::u16string_view message;
  switch (result) {
    // fail has already shown the message.
    case REPORTED: return -1;
    case COUNT_TOO_LONG: message = u"繰返し数が多すぎます"; break;
    case COUNT_NOT_DIGITS: message = u"繰返し数に不正があります"; break;
    case BAD_CHARACTER: message = u"不正な文字を検出しました"; break;
    default:
      // With no bracket left open, success or a reached `*STOP""` returns 0; otherwise the
      // innermost open bracket is reported.
      if (stack_.empty()) return 0;
      song_.currentLine = stack_.back().token->line;
      song_.currentLineText = stack_.back().token->text;
      message = u"括弧の対が完結していません";
  }
  stack_.clear();
  reporter_.reportSyntaxError(song_, ERROR_LINE_SINGLE, message);
  return -1;
}

int BracketChecker::parseDrumMembers(std::u16string_view parameter) {
  // With blanks removed, each character names a member, optionally followed by a mode digit.
  std::u16string text = removeBlanks(parameter);
  std::array<bool, MEMBER_COUNT> named{};
  for (size_t i = 0; i < text.size(); ++i) {
    int channel = memberChannel(text[i]);
    // A negative channel means the character names no member.
    if (channel < 0) return fail(ERROR_LINE_SINGLE, u"*DRUMコマンドのパラメータにミスがあります");
    if (named[channel]) return fail(ERROR_LINE_SINGLE, u"同一メンバーが記述されています");
    named[channel] = true;
    Member& member = song_.members[channel];
    // Only member Z can be marked as not drumming with a following `-`, which also sets its assign
    // mode to -1.
    if (channel == DRUM_CHANNEL_Z) {
      if (i + 1 < text.size() && text[i + 1] == u'-') {
        member.isDrum = 0;
        song_.zNotDrum = 1;
        song_.zAssignMode = -1;
        ++i;
        continue;
      }
    } else {
      // Any other member turns drummer, and only one may.
      if (song_.drumChannel >= 0) return fail(ERROR_LINE_SINGLE, u"ドラマーへの転向は１人だけです");
      song_.drumChannel = static_cast<int8_t>(channel);
      member.isDrum = 1;
    }
    // An optional digit 0 to 2 after a member sets that side's assign mode and is consumed.
    if (i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'2') {
      auto mode = static_cast<int8_t>(text[i + 1] - u'0');
      if (channel == DRUM_CHANNEL_Z)
        song_.zAssignMode = mode;
      else
        song_.drumAssignMode = mode;
      ++i;
    }
  }
  return 0;
}

}  // namespace zelvo
