// The native command-line program: the unattended side of Zelvo. It takes the
// same `*` option letters as the Windows program, plus long options, loads
// the score and runs the conversions asked for.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <filesystem>
#include <string>
#include <vector>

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
#include "shell/cli_messages.h"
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
    "                every finger's notation records\n"
    "  --trust-score let the score's LilyPond texts through as written, Scheme\n"
    "                code included, which LilyPond runs (setting TRS = 1)\n"

    "  --quiet, -q   do not list the files written\n";
// After the player's options.
const char USAGE_TAIL[] =
    "  --help        show this text\n"
    "  --version     show the version\n"
    "Other letters: 0..4 paper size A0..A4 and y landscape (PDF), t no text\n"
    "events and u Unicode texts (MIDI file); the Windows program's window\n"
    "letters f i m n p q s v x are accepted and have no effect here.\n"
    "Quote the letters ('*er'): the shell would replace an unquoted *er with the\n"
    "names of the files that end in er.\n"
    "Messages are in Japanese under a Japanese locale (LC_ALL, LC_MESSAGES, LANG),\n"
    "else in English.\n";

void printUsage(FILE* to) {
  std::fputs(USAGE, to);
  std::fputs(PLAY_USAGE, to);
  std::fputs(USAGE_TAIL, to);
}

// Audio export progress on a terminal: the percentage on one line, redrawn;
// the line is ended before anything else is said on standard error.
class TerminalProgress : public AudioExportUi {
 public:
  void showProgress(uint32_t counter, uint32_t total) override {
    const int percent = total ? static_cast<int>(std::min<uint64_t>(100, uint64_t{counter} * 100 / total)) : 100;
    if (percent == shown_) return;
    shown_ = percent;
    std::fprintf(stderr, "\rrendering %3d%%", percent);
    std::fflush(stderr);
  }
  void setBusy(bool) override { endLine(); }
  void endLine() {
    if (shown_ >= 0) std::fputc('\n', stderr);
    shown_ = -1;
  }

 private:
  int shown_ = -1;
};

// Reports go to standard error as one line each: a compile error in the form
// compilers use, so that editors jump to it; other messages the way the
// report file has them.
class StderrUi : public ReportUi {
 public:
  StderrUi(Platform& platform, Language language, TerminalProgress& progress)
      : platform_(platform), language_(language), progress_(progress) {}
  std::u16string scorePath;   // full path, to find the column
  std::u16string scoreShown;  // as the user gave it

  void showBox(std::u16string_view, std::u16string_view text, MessageKind) override {
    std::u16string line(text);
    for (auto& c : line)
      if (c == u'\n') c = u'\t';
    say(line);
  }
  void showSyntaxError(const SyntaxErrorShown& error) override {
    const uint32_t column =
        error.hasLine && error.hasLineText ? tokenColumn(platform_, scorePath, error.line, error.lineText) : 0;
    say(compileErrorLine(scoreShown, error, column, language_));
  }
  // The message the report file could not take, after a line naming the file.
  void reportFileFailed(std::u16string_view reportPath, std::u16string_view caption, std::u16string_view text,
                        MessageKind icon) override {
    progress_.endLine();
    std::fprintf(stderr, "%s\t%s\n", toUtf8(localizeMessage(REPORT_FILE_FAILED, language_)).c_str(),
                 toUtf8(reportPath).c_str());
    showBox(caption, text, icon);
  }

 private:
  void say(std::u16string_view line) {
    progress_.endLine();
    std::fprintf(stderr, "%s\n", toUtf8(line).c_str());
  }
  Platform& platform_;
  Language language_;
  TerminalProgress& progress_;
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

// Debian's General MIDI SoundFont (package timgm6mb-soundfont), used when
// the settings name no SoundFont folder or source.
constexpr char16_t DEFAULT_SOUNDFONT_FOLDER[] = u"/usr/share/sounds/sf2/";
constexpr char16_t DEFAULT_SOUNDFONT[] = u"TimGM6mb";

// The settings of the Linux program: zelvo.ini beside it, else under the
// user's configuration folder.
void readProgramSettings(Platform& platform, const std::u16string& programPath, Settings& settings) {
  auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return fromUtf8(value ? value : "");
  };
  readSettings(platform, settingsPath(platform, programPath, linuxPathRules(), env("XDG_CONFIG_HOME"), env("HOME")),
               settings);
}

// LAME and LilyPond from the settings or where Debian installs them.
ExternalPrograms findExternalPrograms(Platform& platform, const std::u16string& programPath, const CommandLine& cl,
                                      const Settings& settings) {
  const PathRules rules = linuxPathRules();
  auto wants = [&cl](Conversion c) {
    return std::find(cl.conversions.begin(), cl.conversions.end(), c) != cl.conversions.end();
  };
  ProgramNeeds needs;
  needs.batchMode = true;
  needs.mp3 = wants(Conversion::MP3);
  needs.score = wants(Conversion::PDF) || wants(Conversion::LILYPOND);
  return checkExternalPrograms(settings, platform, programPath, needs, rules);
}

// A usage error: what was wrong, then the usage text.
int usageError(const std::string& problem) {
  std::fprintf(stderr, "zelvo: %s\n", problem.c_str());
  printUsage(stderr);
  return 2;
}

int run(int argc, char** argv) {
  setChunkAdvice(adviseLargePages);
  const Language language = languageOfEnvironment();
  std::u16string commandLine;
  // The scores' paths exactly as given: a quote or leading blanks in them
  // are part of the name, not the Windows command line's syntax.
  std::vector<std::string> scores;
  bool dump = false;
  bool trustScore = false;
  bool tempoMap = false;
  bool quiet = false;
  bool sawLetters = false;

  PlayOptions play;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      printUsage(stdout);
      // Both manuals are installed beside the program, as for zelvo.exe.
      const std::u16string program = hostPlatform().programPath();
      const std::string folder = toUtf8(program.substr(0, program.find_last_of(u'/') + 1));
      std::printf("\nThe manual (score language, commands, messages): %smanual-en.md\n"
                  "Japanese edition: %sReadme.txt\n",
                  folder.c_str(), folder.c_str());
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
    if (std::strcmp(arg, "--trust-score") == 0) {
      trustScore = true;
      continue;
    }
    if (std::strcmp(arg, "--tempo-map") == 0) {
      tempoMap = true;
      continue;
    }
    if (std::strcmp(arg, "--quiet") == 0 || std::strcmp(arg, "-q") == 0) {
      quiet = true;
      continue;
    }
    if (const char* letters = longOptionLetters(arg)) {
      commandLine += u" *" + fromUtf8(letters) + u" ";
      continue;
    }
    if (arg[0] == '-' && arg[1] == '-') return usageError(std::string("unknown option ") + arg);
    if (arg[0] == '*') {
      sawLetters = true;
      commandLine += u" " + fromUtf8(arg) + u" ";
      continue;
    }
    scores.emplace_back(arg);
  }
  CommandLine cl = parseCommandLine(commandLine, true);
  if (!cl.unknownLetters.empty())
    return usageError(std::string("unknown option letter") + (cl.unknownLetters.size() > 1 ? "s " : " ") +
                      toUtf8(cl.unknownLetters));
  const std::string problem = scoreArgumentProblem(scores, sawLetters);
  if (!problem.empty()) return usageError(problem);
  cl.fileName = fromUtf8(scores[0]);
  cl.tempoMap = tempoMap;

  Platform& platform = hostPlatform();
  TerminalProgress progress;
  StderrUi ui(platform, language, progress);
  Reporter reporter(platform, ui);
  reporter.language = language;
  reporter.batchMode = cl.batchMode;
  reporter.reportMode = cl.reportMode;
  reporter.programPath = platform.programPath();
  reporter.scorePath = platform.fullPath(cl.fileName);
  ui.scorePath = reporter.scorePath;
  ui.scoreShown = cl.fileName;

  Settings settings;
  readProgramSettings(platform, reporter.programPath, settings);
  Song song;
  song.memoryCeiling = songMemoryCeiling(platform, settings.songMemoryMiB);
  song.trustedScore = trustScore || settings.trustedScores;
  DumpUi dumpUi(song);
  warnOfUnmarkedUtf8(platform, reporter.scorePath);
  const bool player = play.play || play.watch;
  if (!cl.conversions.empty() || player) {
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
    if (isatty(STDERR_FILENO)) audio.ui = &progress;
    // One line per file written, named as the score was given.
    auto tell = [&](const std::u16string& path) {
      if (quiet) return;
      progress.endLine();
      const std::u16string shown = outputPathFor(cl.fileName, path.substr(path.rfind(u'.')));
      std::error_code error;
      const auto bytes = std::filesystem::file_size(toUtf8(path), error);
      std::printf("wrote %s (%llu bytes)\n", toUtf8(shown).c_str(),
                  static_cast<unsigned long long>(error ? 0 : bytes));
      std::fflush(stdout);
    };
    if (player) {
      const BatchExports exports = availableExports(platform, reporter, cl, &programs, &audio);
      // Each load (the first, and every save with --watch) redoes the exports.
      auto load = [&](Song& fresh) {
        fresh.trustedScore = song.trustedScore;
        fresh.memoryCeiling = song.memoryCeiling;
        if (!cl.conversions.empty()) return runBatch(cl, programs, fresh, reporter, platform, exports, nullptr, tell);
        return loadScore(fresh, reporter, platform, reporter.scorePath, false) == LOAD_OK;
      };
      return runPlayer(play, audio, reporter, platform, reporter.scorePath, load);
    }
    const bool written = runBatch(cl, programs, song, reporter, platform,
                                  availableExports(platform, reporter, cl, &programs, &audio),
                                  dump ? &dumpUi : nullptr, tell);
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

int main(int argc, char** argv) {
  // Loads and conversions say for themselves when memory runs short; this
  // catches what is left, so that no failed allocation aborts the run.
  try {
    return zelvo::run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s\n", zelvo::toUtf8(zelvo::MEMORY_SHORT).c_str());
    return 1;
  }
}
