// Compiling scores in memory. Two questions: does a repeat cost memory only
// for the events it produces (the walk repeats tokens in place instead of
// expanding them), and how many notes per second does the interpreter turn
// into events on a large score with several members, fingers, chords and
// tuplets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "compiler/interpreter.h"
#include "compiler/timeline.h"
#include "export/midi_file.h"
#include "model/report.h"
#include "model/song.h"
#include "base/text.h"
#include "platform/platform.h"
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
    songBytes = c.song.songArena().bytesAllocated() + c.song.eventBytesAllocated();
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

// The score of bench/make_score.py: `notes` notes over `fingers` fingers
// (members filled one after the other: A0, B0, ... O0, Z0, A1, ...), every
// bar with plain notes, a staccato, a chord, a triplet, sixteenths and a tie,
// the bars in nested repeats.
std::string generatedScore(int64_t notes, int fingers) {
  static const char MEMBERS[] = "ABCDEFGHIZJKLMNO";
  static const char* const BAR = "c8 d8/ [c e g]4 (c d e)4 e16 f16 g8 &g8 [c e]8 a8";
  constexpr int BAR_NOTES = 13;
  const int64_t bars = std::max<int64_t>(1, notes / (BAR_NOTES * fingers));
  std::string score;
  for (int i = 0; i < fingers; ++i) {
    score += std::string("#") + MEMBERS[i % 16] + std::to_string(i / 16) + " x1 o" + std::to_string(2 + i % 4) +
             " v" + std::to_string(60 + i % 40) + "\n";
    if (i % 3 == 1) score += "_16\n";
    const int64_t inner = std::min<int64_t>(bars, 100);
    const int64_t outer = bars / inner, rest = bars % inner;
    if (outer) score += "{ { " + std::string(BAR) + " }" + std::to_string(inner) + " }" + std::to_string(outer) + "\n";
    if (rest) score += "{ " + std::string(BAR) + " }" + std::to_string(rest) + "\n";
  }
  return score;
}

// One timed walk of `score` from a released song; false (with the error
// given to the benchmark) when it does not prepare or compile.
bool walkTimed(benchmark::State& state, Compile& c, const std::string& score, Interpreter::Ties ties) {
  state.PauseTiming();
  c.song.releaseSong();
  c.song.freeCompileScratch();
  if (!c.prepare(score)) {
    state.SkipWithError("score did not prepare");
    return false;
  }
  state.ResumeTiming();
  Interpreter interpreter(c.song, c.reporter);
  if (interpreter.run(ties) != 0) {
    state.SkipWithError("score did not compile");
    return false;
  }
  return true;
}

// Notes per CPU second of the whole compile (walk and timeline passes) and
// the bytes the compile holds per note at its peak (the song's records, the
// compile scratch with the tokens, the index of event times and the note
// index), from ten thousand to ten million notes and from one finger to all 160.
void BM_CompileScaling(benchmark::State& state) {
  const int64_t wanted = state.range(0);
  const int fingers = static_cast<int>(state.range(1));
  // Large pages where the system gives them, as the program asks for.
  setChunkAdvice(adviseLargePages);
  Compile c;
  const std::string score = generatedScore(wanted, fingers);
  size_t notes = 0, peakBytes = 0, songBytes = 0, indexBytes = 0;
  for (auto _ : state) {
    // As a compile: ties joined at the walk's end.
    if (!walkTimed(state, c, score, Interpreter::Ties::JOINED)) break;
    songBytes = c.song.songArena().bytesReserved() + c.song.eventBytesReserved();
    indexBytes = c.song.eventTimeBytes() + c.song.noteIndexBytes();
    peakBytes = songBytes + c.song.scratchArena().bytesReserved() + indexBytes;
    c.song.forgetEventTimes();
    if (finishTimeline(c.song, c.reporter) != 0) {
      state.SkipWithError("timeline failed");
      break;
    }
    state.PauseTiming();
    notes = c.notes();
    state.ResumeTiming();
  }
  state.counters["notes"] = static_cast<double>(notes);
  state.counters["bytes_per_note"] = static_cast<double>(peakBytes) / notes;
  // Of those: the song's records, and the indexes of the walk and the link
  // step (the note index counted although the link step frees it first).
  state.counters["song_bytes_per_note"] = static_cast<double>(songBytes) / notes;
  state.counters["index_bytes_per_note"] = static_cast<double>(indexBytes) / notes;
  state.counters["notes_per_second"] =
      benchmark::Counter(static_cast<double>(notes) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompileScaling)
    ->ArgNames({"notes", "fingers"})
    ->Args({10'000, 16})
    ->Args({100'000, 16})
    ->Args({1'000'000, 16})
    ->Args({10'000'000, 16})
    ->Args({1'000'000, 1})
    ->Args({1'000'000, 4})
    ->Args({1'000'000, 64})
    ->Args({1'000'000, 160})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// The walk alone on the generated score (the events linked into the song at
// its end, no timeline passes): notes per CPU second.
void BM_WalkScaling(benchmark::State& state) {
  setChunkAdvice(adviseLargePages);
  Compile c;
  const std::string score = generatedScore(state.range(0), static_cast<int>(state.range(1)));
  size_t notes = 0;
  for (auto _ : state) {
    if (!walkTimed(state, c, score, Interpreter::Ties::LEFT)) break;
    state.PauseTiming();
    notes = c.notes();
    state.ResumeTiming();
  }
  state.counters["notes_per_second"] =
      benchmark::Counter(static_cast<double>(notes) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WalkScaling)
    ->ArgNames({"notes", "fingers"})
    ->Args({1'000'000, 16})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// The passes after the walk on the 1-million-note, 16-finger generated score,
// without notation records as for a MIDI file alone: each pass on its own
// (the ones before it run untimed), then all of them as the compile runs
// them.
enum TimelineStage : int64_t {
  STAGE_JOIN_TIES,
  STAGE_CONVERT_TEMPO,
  STAGE_TEXT_APPENDS,
  STAGE_FINALIZE_MEMBERS,
  STAGE_CLEAN_UP_CONTROLLERS,
  STAGE_BANKS_AND_PROGRAMS,
  STAGE_DISPLAY_TEXTS,
  STAGE_ORDER_EQUAL_TIMES,
  STAGE_COUNT,
  STAGE_FINISH_TIMELINE = STAGE_COUNT,
};

bool runStage(Compile& c, int64_t stage) {
  Song& song = c.song;
  switch (stage) {
    case STAGE_JOIN_TIES: joinTies(song); return true;
    case STAGE_CONVERT_TEMPO: convertTempo(song); return true;
    case STAGE_TEXT_APPENDS: return mergeTextAppends(song, c.reporter) == 0;
    case STAGE_FINALIZE_MEMBERS: finalizeMembers(song); return true;
    case STAGE_CLEAN_UP_CONTROLLERS: cleanUpControllers(song); return true;
    case STAGE_BANKS_AND_PROGRAMS: expandBanksAndPrograms(song); return true;
    case STAGE_DISPLAY_TEXTS: mergeDisplayTexts(song); return true;
    case STAGE_ORDER_EQUAL_TIMES: orderEqualTimes(song); return true;
    default: return finishTimeline(song, c.reporter) == 0;
  }
}

// The walk alone, untimed: the song as the passes find it.
bool walkGenerated(Compile& c, const std::string& score) {
  c.song.releaseSong();
  c.song.freeCompileScratch();
  if (!c.prepare(score)) return false;
  if (Interpreter(c.song, c.reporter).run() != 0) return false;
  c.song.forgetEventTimes();
  return true;
}

void BM_TimelinePass(benchmark::State& state) {
  const int64_t stage = state.range(0);
  Compile c;
  const std::string score = generatedScore(1'000'000, 16);
  size_t events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bool ok = walkGenerated(c, score);
    for (int64_t before = 0; ok && before < stage && stage < STAGE_COUNT; ++before) ok = runStage(c, before);
    events = c.song.eventCount();
    state.ResumeTiming();
    if (!ok || !runStage(c, stage)) {
      state.SkipWithError("score did not compile");
      break;
    }
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["ns_per_event"] = benchmark::Counter(static_cast<double>(events) * state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TimelinePass)
    ->ArgName("stage")
    ->DenseRange(STAGE_JOIN_TIES, STAGE_FINISH_TIMELINE)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The MIDI file of the same score, compiled once.
void BM_MidiFileOfGeneratedScore(benchmark::State& state) {
  Compile c;
  if (!walkGenerated(c, generatedScore(1'000'000, 16)) || finishTimeline(c.song, c.reporter) != 0) {
    state.SkipWithError("score did not compile");
    return;
  }
  const size_t notes = c.notes();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string file = buildMidiFile(c.song, c.platform, {});
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["notes_per_second"] =
      benchmark::Counter(static_cast<double>(notes) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MidiFileOfGeneratedScore)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace zelvo
