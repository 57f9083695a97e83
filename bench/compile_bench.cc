// Compiling scores in memory. Two questions: does a repeat cost memory only
// for the events it produces (the walk repeats tokens in place instead of
// expanding them), and how many notes per second does the interpreter turn
// into events on a large score with several members, fingers, chords and
// tuplets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "compiler/interpreter.h"
#include "model/report.h"
#include "model/song.h"
#include "model/text.h"
#include "source/brackets.h"
#include "source/preprocessor.h"
#include "source/score_reader.h"
#include "support/memory_platform.h"

namespace zelvo {
namespace {

class SilentUi : public ReportUi {
 public:
  void showBox(std::u16string_view, std::u16string_view text, MessageKind) override {
    std::fprintf(stderr, "%s\n", toUtf8(text).c_str());
  }
};

struct Compile {
  testing::MemoryPlatform platform;
  SilentUi ui;
  Reporter reporter{platform, ui};
  Song song;

  Compile() { reporter.batchMode = true; }

  // Reads, links and checks `score`; the token list stays for the walk.
  bool prepare(const std::string& score) {
    platform.files[u"/bench.zlv"] = "\xEF\xBB\xBF" + score;
    song.releaseSong();
    song.freeCompileScratch();
    song.resetSong();
    ScoreReader reader;
    if (!reader.open(platform, u"/bench.zlv")) return false;
    Preprocessor pre(song, reporter);
    if (pre.tokenize(reader) || pre.linkMacrosAndRepeats()) return false;
    BracketChecker checker(song, reporter);
    return checker.checkBrackets() == 0;
  }

  size_t notes() const {
    size_t n = 0;
    for (const SongEvent* e = song.eventList; e; e = e->next) n += isNoteOnKind(e->kind);
    return n;
  }
};

// One group of a note and a chord, repeated state.range(0) times (999999,
// the largest count the language allows). The
// counters per event stay flat from a thousand repeats to a million: the
// repeat itself takes nothing.
void BM_RepeatedGroup(benchmark::State& state) {
  const int64_t repeats = state.range(0);
  Compile c;
  const std::string score = "x1 {c16 [e g]32}" + std::to_string(repeats);
  size_t events = 0;
  size_t songBytes = 0;
  size_t scratchBytes = 0;
  size_t tokenBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!c.prepare(score)) {
      state.SkipWithError("score did not prepare");
      break;
    }
    tokenBytes = c.song.scratchArena().bytesAllocated();
    state.ResumeTiming();
    Interpreter interpreter(c.song, c.reporter);
    if (interpreter.run() != 0) {
      state.SkipWithError("score did not compile");
      break;
    }
    events = c.song.eventCount();
    songBytes = c.song.songArena().bytesAllocated();
    scratchBytes = c.song.scratchArena().bytesAllocated() - tokenBytes;
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["song_bytes_per_event"] = static_cast<double>(songBytes) / events;
  state.counters["scratch_bytes_per_event"] = static_cast<double>(scratchBytes) / events;
  state.counters["token_bytes"] = static_cast<double>(tokenBytes);
  state.counters["notes_per_second"] =
      benchmark::Counter(static_cast<double>(events / 2) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RepeatedGroup)->Arg(1000)->Arg(100000)->Arg(999999)->Unit(benchmark::kMillisecond);

// A written-out score of about 1.2 million notes: eight members with two
// fingers each, every bar with plain notes, a chord, a rolled chord, a
// triplet and a tied note.
std::string largeScore() {
  static const char* const BAR = "c8 d8/ [c e g]4 (c d e)4 e16 f16 g8 &g8 [c e]8:i30 a4 ";  // 13 notes
  static const char MEMBERS[] = "ABCDEFGH";
  constexpr int BARS_PER_FINGER = 5800;
  std::string score;
  score.reserve(16 * BARS_PER_FINGER * 64);
  for (const char* m = MEMBERS; *m; ++m) {
    for (int finger = 0; finger < 2; ++finger) {
      score += std::string("#") + *m + std::to_string(finger) + " x1 o" + std::to_string(3 + finger) + "\n";
      for (int bar = 0; bar < BARS_PER_FINGER; ++bar) {
        score += BAR;
        if (bar % 8 == 7) score += "\n";
      }
    }
  }
  return score;
}

// Prepares the large score afresh for every iteration and times only
// `compile`, which answers 0 on success.
template <typename Step>
void timeCompile(benchmark::State& state, Step compile) {
  Compile c;
  const std::string score = largeScore();
  size_t notes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!c.prepare(score)) {
      state.SkipWithError("score did not prepare");
      break;
    }
    state.ResumeTiming();
    if (compile(c) != 0) {
      state.SkipWithError("score did not compile");
      break;
    }
    state.PauseTiming();
    notes = c.notes();
    state.ResumeTiming();
  }
  state.counters["notes"] = static_cast<double>(notes);
  state.counters["notes_per_second"] =
      benchmark::Counter(static_cast<double>(notes) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_CompileThroughput(benchmark::State& state) {
  timeCompile(state, [](Compile& c) { return Interpreter(c.song, c.reporter).run(); });
}
BENCHMARK(BM_CompileThroughput)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same score through the whole compile, the timeline passes included.
void BM_CompileWithTimeline(benchmark::State& state) {
  timeCompile(state, [](Compile& c) { return compileTokens(c.song, c.reporter); });
}
BENCHMARK(BM_CompileWithTimeline)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace zelvo
