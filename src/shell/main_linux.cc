// The native command-line program: the unattended side of Zelvo. It takes the
// same `*` option letters as the Windows program, plus long options, loads
// the score and runs the conversions asked for.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#ifdef ZELVO_LINKED_BASS
#include "bass/bass_link.h"
#endif
#include "model/dump.h"
#include "model/report.h"
#include "model/song.h"
#include "base/text.h"
#include "platform/platform.h"
#include "shell/batch.h"
#include "shell/command_line.h"
#include "shell/player_linux.h"
#include "shell/settings.h"
#include "export/load.h"
#include "source/score_reader.h"

namespace zelvo {
namespace {

const char USAGE[] =
    "usage: zelvo [options] SCORE\n"
    "Loads and checks a score file. Options are Zelvo's option letters after '*'\n"
    "(for example '*er') or these long forms:\n"
    "  --midi        write a Standard MIDI File beside the score (letter e)\n"
    "  --wave        write a WAVE file (letter w)\n"
    "  --mp3         write an MP3 file (letter b)\n"
    "  --pdf         write the printed score as PDF (letter c)\n"
    "  --lilypond    write the printed score as LilyPond source (letter l)\n"
    "  --report      append errors to zelvo.rep beside the program (letter r)\n"
    "  --tempo-map   with --midi: a MIDI file for other programs, 480 ticks a\n"
    "                quarter note with the score's tempo changes\n"
    "  --dump        print what the load produced: the tokens, every event and\n"
    "                every finger's notation records\n";
// After the player's options.
const char USAGE_TAIL[] =
    "  --help        show this text\n"
    "  --version     show the version\n"
    "Other letters: 0..4 paper size A0..A4 and y landscape (PDF), t no text\n"
    "events and u Unicode texts (MIDI file); the Windows program's window\n"
    "letters f i m n p q s v x are accepted and have no effect here.\n";

void printUsage(FILE* to) {
  std::fputs(USAGE, to);
  std::fputs(PLAY_USAGE, to);
  std::fputs(USAGE_TAIL, to);
}

// Reports go to standard error as one line, the way the report file has them.
class StderrUi : public ReportUi {
 public:
  void showBox(std::u16string_view caption, std::u16string_view text, MessageKind icon) override {
    std::u16string line(text);
    for (auto& c : line)
      if (c == u'\n') c = u'\t';
    std::fprintf(stderr, "%s\n", toUtf8(line).c_str());
  }
  // The message the report file could not take, after a line naming the file.
  void reportFileFailed(std::u16string_view reportPath, std::u16string_view caption, std::u16string_view text,
                        MessageKind icon) override {
    std::fprintf(stderr, "%s\t%s\n", toUtf8(REPORT_FILE_FAILED).c_str(), toUtf8(reportPath).c_str());
    showBox(caption, text, icon);
  }
};

// The tokens once they are checked, then, after a successful compile, the
// events and the notation records, whatever conversions follow.
class DumpUi : public LoadUi {
 public:
  explicit DumpUi(const Song& song) : song_(song) {}
  void tokensReady(const Song& song) override {
    std::fputs(dumpTokens(song).c_str(), stdout);
    std::fputs(dumpDrums(song).c_str(), stdout);
  }
  void afterLoad(bool, bool succeeded) override {
    if (!succeeded) return;
    std::fputs(dumpEvents(song_).c_str(), stdout);
    std::fputs(dumpNotation(song_).c_str(), stdout);
  }

 private:
  const Song& song_;
};

// Scores without a byte-order mark are read in the ANSI code page, CP932
// unless ZELVO_CODEPAGE names another; a UTF-8 score saved without its mark
// would turn into garbage without a word.
void warnOfUnmarkedUtf8(Platform& platform, const std::u16string& path) {
  const char* codePage = std::getenv("ZELVO_CODEPAGE");
  if (codePage && *codePage) return;  // the user chose
  auto file = platform.openRead(path);
  if (!file) return;
  std::string head(64 * 1024, '\0');
  size_t n = 0;
  while (n < head.size()) {
    const size_t got = file->read(head.data() + n, head.size() - n);
    if (got == 0) break;
    n += got;
  }
  const bool whole = n < head.size();
  head.resize(n);
  if (!looksLikeUnmarkedUtf8(head, whole)) return;
  std::fprintf(stderr,
               "zelvo: warning: %s has no byte-order mark and is read as code page 932 (Windows-31J), "
               "but it looks like UTF-8; save it with a byte-order mark, or set ZELVO_CODEPAGE=UTF-8\n",
               toUtf8(path).c_str());
}

const char* longOptionLetters(const char* option) {
  static const struct {
    const char* name;
    const char* letters;
  } table[] = {{"--midi", "e"}, {"--wave", "w"}, {"--mp3", "b"}, {"--pdf", "c"}, {"--lilypond", "l"},
               {"--report", "r"}};
  for (const auto& entry : table)
    if (std::strcmp(option, entry.name) == 0) return entry.letters;
  return nullptr;
}

// Audio export progress on a terminal: the percentage on one line, redrawn.
class TerminalProgress : public AudioExportUi {
 public:
  void showProgress(uint32_t counter, uint32_t total) override {
    const int percent = total ? static_cast<int>(std::min<uint64_t>(100, uint64_t{counter} * 100 / total)) : 100;
    if (percent == shown_) return;
    shown_ = percent;
    std::fprintf(stderr, "\rrendering %3d%%", percent);
    std::fflush(stderr);
  }
  void setBusy(bool busy) override {
    if (!busy && shown_ >= 0) std::fputc('\n', stderr);
    shown_ = -1;
  }

 private:
  int shown_ = -1;
};

// Debian's General MIDI SoundFont (package timgm6mb-soundfont), used when
// the settings name no SoundFont folder or source.
constexpr char16_t DEFAULT_SOUNDFONT_FOLDER[] = u"/usr/share/sounds/sf2/";
constexpr char16_t DEFAULT_SOUNDFONT[] = u"TimGM6mb";

// The settings of the Linux program: zelvo.ini beside it, else under the
// user's configuration folder; LAME and LilyPond from there or where Debian
// installs them.
ExternalPrograms findExternalPrograms(Platform& platform, const std::u16string& programPath, const CommandLine& cl,
                                      Settings& settings) {
  auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return fromUtf8(value ? value : "");
  };
  const PathRules rules = linuxPathRules();
  readSettings(platform, settingsPath(platform, programPath, rules, env("XDG_CONFIG_HOME"), env("HOME")), settings);
  auto wants = [&cl](Conversion c) {
    return std::find(cl.conversions.begin(), cl.conversions.end(), c) != cl.conversions.end();
  };
  ProgramNeeds needs;
  needs.batchMode = true;
  needs.mp3 = wants(Conversion::MP3);
  needs.score = wants(Conversion::PDF) || wants(Conversion::LILYPOND);
  return checkExternalPrograms(settings, platform, programPath, needs, rules);
}

int run(int argc, char** argv) {
  setChunkAdvice(adviseLargePages);
  std::u16string commandLine;
  // The score's path exactly as given: a quote or leading blanks in it are
  // part of the name, not the Windows command line's syntax.
  std::u16string score;
  bool dump = false;
  bool tempoMap = false;

  PlayOptions play;
  int scores = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      printUsage(stdout);
      // The manual is installed beside the program, as for zelvo.exe.
      const std::u16string program = hostPlatform().programPath();
      const std::u16string folder = program.substr(0, program.find_last_of(u'/') + 1);
      std::printf("\nThe manual (score language, commands, messages): %sReadme.txt\n"
                  "English edition: docs/manual-en.md in the source tree.\n",
                  toUtf8(folder).c_str());
      return 0;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("zelvo %s\n", ZELVO_VERSION);
      return 0;
    }
    if (const int taken = takePlayOption(argc, argv, i, play)) {
      if (taken < 0) return 2;
      continue;
    }
    if (std::strcmp(arg, "--dump") == 0) {
      dump = true;
      continue;
    }
    if (std::strcmp(arg, "--tempo-map") == 0) {
      tempoMap = true;
      continue;
    }
    if (const char* letters = longOptionLetters(arg)) {
      commandLine += u" *" + fromUtf8(letters) + u" ";
      continue;
    }
    if (arg[0] == '-' && arg[1] == '-') {
      std::fprintf(stderr, "zelvo: unknown option %s\n", arg);
      printUsage(stderr);
      return 2;
    }
    if (arg[0] == '*') {
      commandLine += u" " + fromUtf8(arg) + u" ";
      continue;
    }
    ++scores;
    score = fromUtf8(arg);
  }
  CommandLine cl = parseCommandLine(commandLine, true);
  if (!cl.unknownLetters.empty()) {
    std::fprintf(stderr, "zelvo: unknown option letter%s %s\n", cl.unknownLetters.size() > 1 ? "s" : "",
                 toUtf8(cl.unknownLetters).c_str());
    printUsage(stderr);
    return 2;
  }
  cl.fileName = score;
  cl.tempoMap = tempoMap;
  if (scores != 1 || cl.fileName.empty()) {
    printUsage(stderr);
    return 2;
  }

  Platform& platform = hostPlatform();
  StderrUi ui;
  Reporter reporter(platform, ui);
  reporter.batchMode = cl.batchMode;
  reporter.reportMode = cl.reportMode;
  reporter.programPath = platform.programPath();
  reporter.scorePath = platform.fullPath(cl.fileName);

  Song song;
  DumpUi dumpUi(song);
  warnOfUnmarkedUtf8(platform, reporter.scorePath);
  const bool player = play.play || play.watch;
  if (!cl.conversions.empty() || player) {
    Settings settings;
    const ExternalPrograms programs = findExternalPrograms(platform, reporter.programPath, cl, settings);
    BassApi bass;
#ifdef ZELVO_LINKED_BASS
    linkBassFacade(bass);
#endif
    AudioSetup audio = audioSetupFrom(settings, programs, linuxPathRules());
    audio.bass = &bass;
    if (audio.synth.soundFontFolder.empty() &&
        platform.fileKind(DEFAULT_SOUNDFONT_FOLDER) == FileKind::FOLDER)
      audio.synth.soundFontFolder = DEFAULT_SOUNDFONT_FOLDER;
    if (audio.sourceName.empty()) {
      audio.source = SOURCE_SOUNDFONT;
      audio.sourceName = DEFAULT_SOUNDFONT;
    }
    applySoundFontOption(play, audio);
    TerminalProgress progress;
    if (isatty(STDERR_FILENO)) audio.ui = &progress;
    if (player) {
      const BatchExports exports = availableExports(platform, reporter, cl, &programs, &audio);
      // Each load (the first, and every save with --watch) redoes the exports.
      auto load = [&](Song& fresh) {
        if (!cl.conversions.empty()) return runBatch(cl, programs, fresh, reporter, platform, exports);
        return loadScore(fresh, reporter, platform, reporter.scorePath, false) == LOAD_OK;
      };
      return runPlayer(play, audio, reporter, platform, reporter.scorePath, load);
    }
    const bool written = runBatch(cl, programs, song, reporter, platform,
                                  availableExports(platform, reporter, cl, &programs, &audio),
                                  dump ? &dumpUi : nullptr);
    return written ? 0 : 1;
  }
  // A dump shows the notation records too, which are kept only for a
  // printed score.
  song.lilyPondConfigured = dump;
  const int result = loadScore(song, reporter, platform, reporter.scorePath, false, dump ? &dumpUi : nullptr);
  return result == LOAD_OK ? 0 : 1;
}

}  // namespace
}  // namespace zelvo

int main(int argc, char** argv) { return zelvo::run(argc, argv); }
