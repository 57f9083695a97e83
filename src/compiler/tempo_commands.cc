// `%`: the tempo, immediately or as a ramp, and forced timing, which brings
// every finger of some members to the latest position among them.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compiler/lengths.h"
#include "compiler/member_commands.h"
#include "base/text.h"

namespace zelvo {

namespace {

using View = std::u16string_view;

// The printed score marks a tempo change only when it is large enough to be
// meant as one rather than as a nuance.
constexpr int32_t SHOWN_TEMPO_STEP = 10;

int tempoChange(Interpreter& in, const ScoreToken& token) {
  Song& song = in.song;
  const View rest = token.view().substr(1);
  const size_t colon = rest.find(u':');
  const View numberText = rest.substr(0, colon);
  size_t at = 0;
  const int32_t tempo = readDecimal(numberText, at);
  if (tempo < 0 || at != numberText.size()) return COMMAND_SYNTAX;
  if (tempo < 1 || tempo > 999) return in.report(u"テンポの指定範囲は(1～999)です");
  int32_t length = 0;
  if (colon != View::npos) {
    length = parseLength(song, in.reporter, in.finger().defaultLength, LENGTH_REQUIRED, rest.substr(colon + 1));
    if (length < 0) return lengthStatus(length);
    length = in.scaledLength(false, length);
  }

  Finger& f = in.finger();
  SongEvent* e = song.insertEvent(f.lastEvent, f.positionTick, 0);
  e->kind = TEMPO_CHANGE;
  e->text = song.songText(token.view());
  e->line = song.currentLine;
  // The timeline reads the ramp length here when it converts ticks to steps.
  e->partnerNumber = static_cast<uint32_t>(length);
  f.lastEvent = e;
  song.tempo = tempo;

  const int32_t shown = song.displayTempo;
  if (std::abs(tempo - shown) < SHOWN_TEMPO_STEP) return COMMAND_DONE;
  song.displayTempo = tempo;
  if (!f.scoreFlags[13] || !f.scoreFlags[SCORE_FLAG_NOTATION] || in.context().isChord()) return COMMAND_DONE;
  if (colon == View::npos)
    song.appendNotation(NOTATION_TEMPO, 0, tempo, f, in.notationContext());  // a metronome mark
  else
    song.appendNotation(NOTATION_TEMPO, tempo >= shown ? 2 : 1, 0, f, in.notationContext());
  return COMMAND_DONE;
}

int32_t notationTotal(const Finger& f) { return f.pendingRest + f.unwrittenTime + f.notationTime; }

int forcedTiming(Interpreter& in, const ScoreToken& token) {
  Song& song = in.song;
  if (in.context().state != CONTEXT_ROOT) return in.report(u"強制タイミング合わせ(%)は和音内や連符内では使えません");
  View letters = token.view().substr(1);
  const bool allBut = !letters.empty() && letters[0] == u'~';
  if (allBut) letters.remove_prefix(1);
  std::array<bool, MEMBER_COUNT> meant{};
  // `%` alone means every member, `%~` alone none.
  meant.fill(allBut ? !letters.empty() : letters.empty());
  for (char16_t letter : letters) {
    const int channel = memberChannel(letter);
    if (channel < 0) return COMMAND_SYNTAX;
    meant[channel] = !allBut;
  }

  bool any = false;
  uint32_t target = 0;
  SongEvent* from = nullptr;
  int32_t notation = 0;
  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    if (!meant[channel]) continue;
    for (int index = 0; index < FINGERS_PER_MEMBER; ++index) {
      const Finger& f = song.finger(channel, index);
      if (!any || f.positionTick > target) {
        target = f.positionTick;
        from = f.lastEvent;
      }
      notation = any ? std::max(notation, notationTotal(f)) : notationTotal(f);
      any = true;
    }
  }

  if (any) {
    SongEvent* hint = from ? from : song.eventList;
    while (hint && hint->next && hint->next->time <= target) hint = hint->next;
    for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
      if (!meant[channel]) continue;
      for (int index = 0; index < FINGERS_PER_MEMBER; ++index) {
        Finger& f = song.finger(channel, index);
        f.positionTick = target;
        f.lastEvent = hint;
        // The caught-up time is an invisible rest for a finger that writes
        // notation, and unwritten time for one that does not.
        if (f.scoreFlags[SCORE_FLAG_NOTATION]) {
          f.pendingRest = notation - (f.unwrittenTime + f.notationTime);
        } else {
          f.unwrittenTime = notation - (f.pendingRest + f.notationTime);
          f.unwrittenTime2 = 0;
        }
      }
    }
  }

  Finger& f = in.finger();
  SongEvent* mark = song.insertEvent(f.lastEvent, f.positionTick, 0);
  mark->kind = TIMING_MARK;
  mark->text = song.songText(u"(" + decimal(song.currentLine) + u")");
  mark->line = song.currentLine;
  f.lastEvent = mark;
  return COMMAND_DONE;
}

}  // namespace

int tempoCommand(Interpreter& interpreter, const ScoreToken& token) {
  const View text = token.view();
  if (text.size() > 1 && text[1] >= u'0' && text[1] <= u'9') return tempoChange(interpreter, token);
  return forcedTiming(interpreter, token);
}

}  // namespace zelvo
