// Reading, tokenizing and linking a large generated score from disk. The
// counters show throughput and what the load keeps: the token arena grows
// with the tokens, while the reader's buffers stay the same size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "model/report.h"
#include "model/song.h"
#include "base/text.h"
#include "platform/platform.h"
#include "source/brackets.h"
#include "source/preprocessor.h"
#include "source/score_reader.h"

namespace zelvo {
namespace {

class SilentUi : public ReportUi {
 public:
  void showBox(std::u16string_view, std::u16string_view text, MessageKind) override {
    std::fprintf(stderr, "%s\n", toUtf8(text).c_str());
  }
};

// A score of about `megabytes` MB mixing what real scores hold: comments,
// macros, groups with counts, chords, tuplets, quoted texts and Japanese.
std::string writeScore(int megabytes) {
  std::string path = (std::filesystem::temp_directory_path() / "zelvo_bench_score.zlv").string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("\xEF\xBB\xBF", f);
  const std::string block =
      "; \xE3\x83\xA1\xE3\x83\xAD\xE3\x83\x87\xE3\x82\xA3 comment line\n"
      "$m{ d4 r8 m8 f4. s16 }\n"
      "{ d r m f s l c < d > }3 [d m s]2 (d r m)4 ${m}2\n"
      "*TEXT\"\xE6\xAD\x8C\xE8\xA9\x9E text\" ! block comment ! c8 c8 &c4 _4\n";
  size_t target = static_cast<size_t>(megabytes) << 20;
  size_t written = 0;
  int n = 0;
  while (written < target) {
    std::string b = block;
    std::string name = "m" + std::to_string(n++);
    for (size_t at = b.find("$m{"); at != std::string::npos; at = b.find("$m{", at + 1)) b.replace(at + 1, 1, name);
    for (size_t at = b.find("${m}"); at != std::string::npos; at = b.find("${m}", at + 1)) b.replace(at + 2, 1, name);
    std::fputs(b.c_str(), f);
    written += b.size();
  }
  std::fclose(f);
  return path;
}

void BM_TokenizeAndLink(benchmark::State& state) {
  const std::string path = writeScore(static_cast<int>(state.range(0)));
  const auto bytes = std::filesystem::file_size(path);
  Platform& platform = hostPlatform();
  SilentUi ui;
  Reporter reporter(platform, ui);
  Song song;
  size_t tokens = 0, arenaBytes = 0;
  for (auto _ : state) {
    song.freeCompileScratch();
    song.releaseSong();
    song.resetSong();
    ScoreReader reader;
    if (!reader.open(platform, fromUtf8(path))) state.SkipWithError("cannot open");
    Preprocessor pre(song, reporter);
    if (pre.tokenize(reader) || pre.linkMacrosAndRepeats()) state.SkipWithError("preprocessing failed");
    BracketChecker checker(song, reporter);
    if (checker.checkBrackets()) state.SkipWithError("bracket check failed");
    tokens = song.tokenCount;
    arenaBytes = song.scratchArena().bytesReserved();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["file_MB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["token_arena_MB"] = static_cast<double>(arenaBytes) / (1 << 20);
  std::filesystem::remove(path);
}
BENCHMARK(BM_TokenizeAndLink)->Arg(12)->Arg(48)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo
