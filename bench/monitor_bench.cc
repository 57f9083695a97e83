// The score monitor on a song of a million notes: the display preparation
// against the compile it follows, and what a full repaint and a one-column
// scroll cost at the start, the middle and the end of the song. Painting
// goes to the recording canvas, so the figures are the monitor's own work,
// not the system's drawing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "model/report.h"
#include "model/song.h"
#include "base/text.h"
#include "export/load.h"
#include "support/memory_platform.h"
#include "view/display_list.h"
#include "view/score_monitor_view.h"

namespace zelvo {
namespace {

class SilentUi : public ReportUi {
 public:
  void showBox(std::u16string_view, std::u16string_view text, MessageKind) override {
    std::fprintf(stderr, "%s\n", toUtf8(text).c_str());
  }
};

// Eight members of 125000 notes each, with tempo and volume changes and
// marks every few bars so that labels and command lines are met too.
std::string millionNoteScore() {
  std::string score = "*HEAD\"A million notes\"\n";
  for (const char* m : {"A", "B", "C", "D", "E", "F", "G", "H"}) {
    score += std::string("#") + m + "0 x1 o4 ";
    score += "{ c16 d e f g a b c *MARK\"m\" c+ d e- f g a b c }7812 c16 d e f g a b c\n";
  }
  return score;
}

struct CompiledSong {
  testing::MemoryPlatform platform;
  SilentUi ui;
  Reporter reporter{platform, ui};
  Song song;
  DisplayList list;
  bool ok = false;

  CompiledSong() {
    reporter.batchMode = true;
    platform.files[u"/million.zlv"] = "\xEF\xBB\xBF" + millionNoteScore();
  }

  bool compile() { return loadScore(song, reporter, platform, u"/million.zlv", false) == LOAD_OK; }
};

CompiledSong& shared() {
  static CompiledSong* song = [] {
    auto* s = new CompiledSong;
    s->ok = s->compile();
    if (s->ok) {
      s->list = prepareDisplayList(s->song);
      for (Member& m : s->song.members) m.audible = m.hasNotes ? 1 : -1;
      for (Finger& f : s->song.fingers) f.audible = f.hasNotes ? 1 : -1;
    }
    return s;
  }();
  return *song;
}

size_t noteCount(const Song& song) {
  size_t notes = 0;
  for (const SongEvent* e = song.eventList; e; e = e->next) notes += isNoteOnKind(e->kind);
  return notes;
}

void BM_CompileMillionNotes(benchmark::State& state) {
  CompiledSong c;
  for (auto _ : state) {
    if (!c.compile()) {
      state.SkipWithError("score did not compile");
      break;
    }
  }
  state.counters["notes"] = static_cast<double>(noteCount(c.song));
}
BENCHMARK(BM_CompileMillionNotes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PrepareDisplayList(benchmark::State& state) {
  CompiledSong& c = shared();
  if (!c.ok) {
    state.SkipWithError("score did not compile");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(prepareDisplayList(c.song));
  state.counters["entries"] = static_cast<double>(c.list.entries.size());
}
BENCHMARK(BM_PrepareDisplayList)->Unit(benchmark::kMillisecond);

// A monitor of the largest size over the song, the view at 0, the middle or
// the end (range 0, 1, 2), labels shown.
ScoreMonitor monitorAt(CompiledSong& c, int where) {
  ScoreMonitor m;
  m.song = &c.song;
  m.list = &c.list;
  m.view.viewWidth = 1200;
  m.view.viewHeight = MAX_VIEW_HEIGHT;
  m.compiled();
  m.view.labelsShown = true;
  m.view.scrollColumn = where * (m.maxScrollColumn() / 2);
  return m;
}

void BM_RepaintView(benchmark::State& state) {
  CompiledSong& c = shared();
  if (!c.ok) {
    state.SkipWithError("score did not compile");
    return;
  }
  ScoreMonitor m = monitorAt(c, static_cast<int>(state.range(0)));
  RecordingCanvas canvas;
  const Rect all{0, 0, m.view.viewWidth, m.view.viewHeight};
  size_t ops = 0;
  for (auto _ : state) {
    canvas.clear();
    m.paintPane(canvas, all);
    m.paintPanel(canvas, all);
    ops = canvas.ops.size();
  }
  state.counters["ops"] = static_cast<double>(ops);
  state.counters["column"] = m.view.scrollColumn;
}
BENCHMARK(BM_RepaintView)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// One column right and back, each painting only the uncovered strip.
void BM_ScrollOneColumn(benchmark::State& state) {
  CompiledSong& c = shared();
  if (!c.ok) {
    state.SkipWithError("score did not compile");
    return;
  }
  ScoreMonitor m = monitorAt(c, static_cast<int>(state.range(0)));
  const int base = std::min(m.view.scrollColumn, m.maxScrollColumn() - 1);
  m.view.scrollColumn = base;
  RecordingCanvas canvas;
  const int w = m.view.viewWidth;
  const int h = m.view.viewHeight;
  for (auto _ : state) {
    canvas.clear();
    m.scrollTo(base + 1);
    m.paintPane(canvas, {w - 1, 0, w, h});
    m.scrollTo(base);
    m.paintPane(canvas, {0, 0, 1, h});
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ScrollOneColumn)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelvo
