/*
 * Turns a loaded Song into plain text, one line per record: the token list, the drum members with
 * their assign modes, the event list and each finger's notation list. Each dump reads the song's
 * linked lists from their heads. The two name functions turn a kind number into the label the
 * event and notation dumps print, or "?" for a kind they do not know.
 */
#include "model/dump.h"

#include <cstdio>
#include <unordered_map>

#include "base/text.h"

namespace zelvo {

// Two passes over the token list. The first numbers each token by its position, so that a partner
// pointer can be printed as an index. The second writes the lines: three tokens give the header
// "tokens 3" and lines #0 to #2.
std::string dumpTokens(const Song& song) {
  std::unordered_map<const ScoreToken*, size_t> index;
  size_t n = 0;
  for (const ScoreToken* t = song.tokenList; t; t = t->next) index[t] = n++;
  std::string out = "tokens " + std::to_string(n) + "\n";
  n = 0;
  for (const ScoreToken* t = song.tokenList; t; t = t->next, ++n) {
    out += "#" + std::to_string(n) + " line=" + std::to_string(t->line);
    if (t->repeatCount != 0) out += " repeat=" + std::to_string(t->repeatCount);
    // A partner that is not itself in the list has no index, so the partner field is left out.
    if (t->partner) {
      auto found = index.find(t->partner);
      if (found != index.end()) out += " partner=#" + std::to_string(found->second);
    }
    out += " text=" + toUtf8(t->view()) + "\n";
  }
  return out;
}

std::string dumpDrums(const Song& song) {
  std::string out = "drums";
  for (int channel = 0; channel < MEMBER_COUNT; ++channel)
    if (song.members[channel].isDrum) out += std::string(" ") + static_cast<char>(memberLetter(channel));
  // A negative mode or drum channel means no setting, and its field is left out. The member's
  // assign field needs both the channel and the mode.
  if (song.zAssignMode >= 0) out += " Z-assign=" + std::to_string(song.zAssignMode);
  if (song.drumChannel >= 0 && song.drumAssignMode >= 0)
    out += std::string(" ") + static_cast<char>(memberLetter(song.drumChannel)) +
           "-assign=" + std::to_string(song.drumAssignMode);
  return out + "\n";
}

// Note-on kinds are tested before the switch, so any kind that isNoteOnKind accepts prints as
// "on". A kind that neither the test nor the switch knows prints as "?".
const char* eventKindName(int8_t kind) {
  if (isNoteOnKind(kind)) return "on";
  switch (kind) {
    case DYNAMICS_MARK: return "dynamics";
    case START_GROOVE: return "start-groove";
    case END_GROOVE: return "end-groove";
    case LETTER_CONTROL: return "letter-control";
    case TEMPO_CHANGE: return "tempo";
    case TIMING_MARK: return "timing";
    case TEXT_MARK: return "text";
    case SECTION_MARK: return "section";
    case STOP_MARK: return "stop";
    case MEDIA_CUE: return "media";
    case SYSEX_EVENT: return "sysex";
    case X_CONTROL: return "x-control";
    case CHANNEL_MESSAGE: return "channel";
    case NOTE_OFF: return "off";
    case TIED_NOTE_OFF: return "tied-off";
    case FONT_CHANGE: return "font";
    case TEXT_APPEND: return "text-append";
    default: return "?";
  }
}

// The table is indexed by the kind number itself. Kind 0, and any kind from 16 up (past the
// sixteen names), prints as "?".
const char* notationKindName(uint8_t kind) {
  static const char* const NAMES[] = {"?",     "rest",  "note",  "chord-note", "short-chord-note", "chord",
                                      "voices", "tuplet", "grace", "key",        "clef",             "tempo",
                                      "dynamics", "text", "tie",   "shortest"};
  return kind < sizeof(NAMES) / sizeof(NAMES[0]) ? NAMES[kind] : "?";
}

std::string dumpEvents(const Song& song) {
  std::string out = "events " + std::to_string(song.eventCount()) + " end=" + std::to_string(song.songEnd) + "\n";
  char line[160];
  for (const SongEvent* e = song.eventList; e; e = e->next) {
    // The line goes into a fixed buffer, and snprintf cuts a line that is too long instead of
    // overrunning it. Status prints as two hex digits; the data bytes print in decimal.
    std::snprintf(line, sizeof line, "%u tick=%u %s %02X %u %u", e->time, e->tick, eventKindName(e->kind),
                  e->status(), e->data1(), e->data2());
    out += line;
    out += e->finger == NO_FINGER ? std::string(" finger=-") : " finger=" + std::to_string(e->finger);
    out += " line=" + std::to_string(e->line);
    if (isNoteOnKind(e->kind))
      out += " step=" + std::to_string(e->staffStep) + " accidental=" + std::to_string(e->kind);
    if (e->text) out += " text=" + toUtf8(e->text);
    out += "\n";
  }
  return out;
}

std::string dumpNotation(const Song& song) {
  std::string out;
  char line[200];
  // Walks every member and every finger slot in order. A finger with no notation list gets no
  // header and no lines.
  for (int channel = 0; channel < MEMBER_COUNT; ++channel) {
    for (int index = 0; index < FINGERS_PER_MEMBER; ++index) {
      const Finger& f = song.finger(channel, index);
      if (!f.notationHead) continue;
      out += std::string("notation ") + static_cast<char>(memberLetter(channel)) + std::to_string(index) + "\n";
      for (const NotationEvent* n = f.notationHead; n; n = n->next) {
        std::snprintf(line, sizeof line,
                      "  %s value=%u length=%d param=%d accidental=%d staccato=%u short=%u dynamics=%u bend=%d "
                      "marks=%02X",
                      notationKindName(n->kind), n->value, n->length, n->param, n->accidental, n->staccatoMark,
                      n->shortNote, n->dynamicsMark, n->bendMark, n->marks);
        out += line;
        if (n->paramText) out += " text=" + toUtf8(n->paramText);
        out += "\n";
      }
    }
  }
  return out;
}

}  // namespace zelvo
