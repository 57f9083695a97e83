// Compiles a score text in memory and gives the result in forms tests can
// compare: the sounding notes of the song, the events of one kind, and the
// notation records of a finger. By default only the interpreter runs, so
// times stay in ticks and nothing is merged or pruned; `finish` runs the
// timeline passes too.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "compiler/interpreter.h"
#include "compiler/timeline.h"
#include "support/score_fixture.h"

namespace zelvo::testing {

// A note as the song plays it.
struct Note {
  int channel;
  int finger;
  int key;
  int velocity;    // 0 for a note stored for display only
  uint32_t start;  // time of the note-on
  uint32_t end;    // time of the note-off
  uint32_t tick;   // written start
  uint32_t writtenEnd;

  bool operator==(const Note&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Note& n) {
  return os << "{ch" << n.channel << " f" << n.finger << " key " << n.key << " vel " << n.velocity << " "
            << n.start << ".." << n.end << " tick " << n.tick << ".." << n.writtenEnd << "}";
}

struct CompileRun : ScoreRun {
  std::unique_ptr<Interpreter> interpreter;
  // Runs after the source stages, before the walk (to set score flags).
  std::function<void(Song&)> beforeInterpret;
  // The handlers the walk hands other commands to.
  CommandHooks hooks = defaultCommandHooks();
  // Where ties are joined: by the passes, or at the walk's end as a compile
  // does.
  Interpreter::Ties ties = Interpreter::Ties::LEFT;

  explicit CompileRun(bool lilyPond = false) { song.lilyPondConfigured = lilyPond; }

  // 0 on success; otherwise the stage's non-zero result.
  int compile(const std::string& text, bool finish = false) {
    int result = run(text);
    if (result != 0) return result;
    if (beforeInterpret) beforeInterpret(song);
    interpreter = std::make_unique<Interpreter>(song, reporter);
    interpreter->hooks = hooks;
    result = interpreter->run(ties);
    if (result != 0 || !finish) return result;
    return finishTimeline(song, reporter);
  }

  std::vector<Note> notes() const {
    std::vector<Note> out;
    for (const SongEvent* e = song.eventList; e; e = e->next) {
      if (!isNoteOnKind(e->kind) || !e->partner) continue;
      const int status = e->status();
      if ((status & 0xE0) != 0x80) continue;
      out.push_back({status & 0x0F, e->finger, e->data1(), (status & 0xF0) == 0x90 ? e->data2() : 0, e->time,
                     e->partner->time, e->tick, e->partner->tick});
    }
    return out;
  }

  std::vector<uint32_t> starts() const {
    std::vector<uint32_t> out;
    for (const Note& n : notes()) out.push_back(n.start);
    return out;
  }

  std::vector<int> keys() const {
    std::vector<int> out;
    for (const Note& n : notes()) out.push_back(n.key);
    return out;
  }

  std::vector<const SongEvent*> events(int8_t kind) const {
    std::vector<const SongEvent*> out;
    for (const SongEvent* e = song.eventList; e; e = e->next)
      if (e->kind == kind) out.push_back(e);
    return out;
  }

  std::vector<const NotationEvent*> notation(int channel = 0, int finger = 0) const {
    std::vector<const NotationEvent*> out;
    for (const NotationEvent* n = song.finger(channel, finger).notationHead; n; n = n->next) out.push_back(n);
    return out;
  }

  // "kind:value:length" for each record, for compact comparisons.
  std::vector<std::string> notationSummary(int channel = 0, int finger = 0) const {
    std::vector<std::string> out;
    for (const NotationEvent* n : notation(channel, finger))
      out.push_back(std::to_string(n->kind) + ":" + std::to_string(n->value) + ":" +
                    std::to_string(n->length));
    return out;
  }
};

}  // namespace zelvo::testing
