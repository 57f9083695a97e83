// The writer's output engraved by the real LilyPond: the example scores and
// one song holding every table entry must engrave without a single error.
// Each engraving takes seconds, so there are few; set ZELVO_SKIP_ENGRAVING
// to leave them out, ZELVO_LILYPOND to use another LilyPond than
// /usr/bin/lilypond, ZELVO_KEEP_ENGRAVINGS to a folder to keep the sources
// and PDFs there for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "compiler/score_options.h"
#include "export/lilypond_writer.h"
#include "export/pdf_export.h"
#include "base/text.h"
#include "support/compile_fixture.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
extern "C" char** environ;
#endif

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// Returns ZELVO_LILYPOND when it is set and not empty; an empty value falls back to the default
// path just as an unset one does.
std::string lilyPondProgram() {
  const char* chosen = std::getenv("ZELVO_LILYPOND");
#ifdef _WIN32
  // Under Wine a Windows program starts the host's LilyPond by its Z: path.
  return chosen && *chosen ? chosen : "Z:\\usr\\bin\\lilypond";
#else
  return chosen && *chosen ? chosen : "/usr/bin/lilypond";
#endif
}

// Reads the whole file as bytes. A file that cannot be opened yields an empty string, so a missing
// log or PDF shows up as an empty log or a failed "%PDF" check rather than a throw.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The variable is checked first, so setting it skips the test even where LilyPond exists.
// GTEST_SKIP returns from the test body, so code after the macro runs only when engraving will
// happen, and do/while(0) lets the macro stand as one statement.
#define SKIP_UNLESS_ENGRAVING()                                                          \
  do {                                                                                   \
    if (std::getenv("ZELVO_SKIP_ENGRAVING")) GTEST_SKIP() << "ZELVO_SKIP_ENGRAVING set"; \
    if (!engravingPossible()) GTEST_SKIP() << "no LilyPond at " << lilyPondProgram();    \
  } while (0)

#ifdef _WIN32
// The Windows program's LilyPond runs are checked end to end under Wine by
// the program's own tests; this executable only checks text there.
bool engravingPossible() { return false; }
// Never used for real here, since engravingPossible is false on Windows; the stub keeps exitCode
// at -1.
struct Engraving {
  int exitCode = -1;
  std::string log;
};
Engraving engrave(const fs::path&, const std::string&) { return {}; }
#else
// The program must exist and be executable by this process's real user.
bool engravingPossible() { return access(lilyPondProgram().c_str(), X_OK) == 0; }

struct Engraving {
  // Stays -1 when the spawn fails or the child ends by a signal instead of exiting.
  int exitCode = -1;
  std::string log;  // everything LilyPond said
};

// Runs LilyPond on `source` in its folder, its output going to a log file.
Engraving engrave(const fs::path& folder, const std::string& source) {
  const std::string program = lilyPondProgram();
  const std::string log = (folder / "lilypond.log").string();
  // "-l WARN" sets LilyPond's log level so the log holds warnings and errors, which expectEngraves
  // scans for "error:".
  std::vector<std::string> texts{program, "-l", "WARN", source};
  // The pointers refer into `texts`, which must outlive the spawn; the trailing null ends argv as
  // exec requires.
  std::vector<char*> argv;
  for (auto& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child works in the test folder, so the relative source name resolves there and the PDF is
  // written beside it.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // File actions run in the order added: stdout is opened on the log first, then stderr is made a
  // copy of it, so both streams land in one file.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = 0;
  Engraving result;
  // The program is spawned by its path without a PATH search, and the whole environment is
  // inherited through `environ`.
  if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The file actions are destroyed whether or not the spawn succeeded.
  posix_spawn_file_actions_destroy(&actions);
  // The log is read even after a failed spawn; it is then usually empty.
  result.log = readAll(log);
  return result;
}
#endif

// A fresh folder per test and process under the system's temporary folder,
// so that test runs side by side never share one.
struct EngravingFolder {
  fs::path path;
  explicit EngravingFolder(const std::string& name) {
    // The name joins a stem from the process id with the test's name, so two tests in one process
    // and two processes never collide.
    path = fs::temp_directory_path() /
           ("zelvo_engraving_" + toUtf8(tempFileStemFor(hostPlatform().processId())) + "_" + name);
    // Clears anything left by an earlier run that had the same process id.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~EngravingFolder() {
    std::error_code ec;
    // Uses the error_code overload so a failed cleanup cannot throw out of a destructor.
    fs::remove_all(path, ec);
  }
};

// Engraving passes only when LilyPond exits with 0, its log has no "error:" line, and a file
// starting "%PDF" appears. Warnings alone do not fail it.
void expectEngraves(const std::string& name, const std::string& ly) {
  EngravingFolder folder(name);
  {
    // The inner block closes the stream so the source is flushed before LilyPond reads it.
    std::ofstream out(folder.path / (name + ".ly"), std::ios::binary);
    out << ly;
  }
  Engraving e = engrave(folder.path, name + ".ly");
  EXPECT_EQ(e.exitCode, 0) << e.log;
  EXPECT_EQ(e.log.find("error:"), std::string::npos) << e.log << "\n--- source ---\n" << ly;
  const std::string pdf = readAll(folder.path / (name + ".pdf"));
  EXPECT_TRUE(pdf.starts_with("%PDF")) << "no PDF for " << name;
  // Copies go into an existing folder named by the variable; errors are swallowed, so a missing
  // PDF or folder just leaves nothing copied.
  if (const char* keep = std::getenv("ZELVO_KEEP_ENGRAVINGS")) {
    std::error_code ec;
    fs::copy_file(folder.path / (name + ".ly"), fs::path(keep) / (name + ".ly"), fs::copy_options::overwrite_existing, ec);
    fs::copy_file(folder.path / (name + ".pdf"), fs::path(keep) / (name + ".pdf"), fs::copy_options::overwrite_existing, ec);
  }
}

// Compiles an example score. `*LILY` lines are applied to the compiled song
// directly, so the examples engrave whatever the state of the star-command
// dispatch.
struct Example {
  testing::CompileRun run{true};
  std::string error;

  explicit Example(const std::string& file) {
    std::string text = readAll(fs::path(ZELVO_TEST_DATA) / ".." / "examples" / file);
    // Drops these three leading bytes when present, so the first line is tested for "*LILY" from
    // its true start.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::string notes;
    std::vector<std::u16string> options;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // For `*LILY"abc"` (10 characters) substr(6, 3) takes "abc", the text between the quotes.
      if (line.starts_with("*LILY\"") && line.ends_with("\"")) {
        options.push_back(fromUtf8(line.substr(6, line.size() - 7)));
        notes += "\n";  // keeps the line numbers
      } else {
        notes += line + "\n";
      }
    }
    // Emptiness is checked after the split, so an empty file is reported the same way as an
    // unreadable one.
    if (text.empty()) {
      error = "cannot read " + file;
      return;
    }
    if (run.compile(notes, true) != 0) {
      error = "compile failed: " + (run.ui.boxes.empty() ? std::string("?") : toUtf8(run.ui.boxes[0].text));
      return;
    }
    // A failing option records an error but the rest are still applied; the last failure's text is
    // kept.
    for (const auto& option : options)
      if (applyScoreOption(run.song, run.reporter, option, false) != 0) error = "bad *LILY " + toUtf8(option);
    // Fills the title and tagline header fields when they are unset, as the export does before
    // writing.
    headerDefaults(run.song);
  }

  std::string ly() const { return writeLilyPondScore(run.song, ScorePaper{}); }
};

struct ExampleCase {
  const char* name;
  const char* file;
  std::vector<std::string> expected;  // pieces the source must hold: the score's notes
};
// Lets gtest print a case by its name instead of a raw byte dump.
void PrintTo(const ExampleCase& c, std::ostream* os) { *os << c.name; }

class ExampleEngravingTest : public ::testing::TestWithParam<ExampleCase> {};

// The expected pieces are checked before the skip, so the writer's text is still tested where
// LilyPond is absent.
TEST_P(ExampleEngravingTest, EngravesWithoutErrors) {
  Example example(GetParam().file);
  ASSERT_EQ(example.error, "");
  const std::string ly = example.ly();
  for (const auto& piece : GetParam().expected) EXPECT_NE(ly.find(piece), std::string::npos) << piece << "\n" << ly;
  SKIP_UNLESS_ENGRAVING();
  expectEngraves(GetParam().name, ly);
}

// Test names come from ExampleCase::name, so each must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleEngravingTest,
    ::testing::Values(
        ExampleCase{"piano",
                    "score_piano.zlv",
                    {"title = \\markup { \"Minuet for two hands\" }", "\\new GrandStaff <<",
                     "\\set Staff.instrumentName = \\markup { Piano }",
                     "{ \\key g \\major \\time 3/4 d''4 g'8 a'8 b'8 c''8 d''4 g'4 g'4 e''4 c''8 d''8 e''8 fis''8 g''4 g'4 g'4",
                     "a'2. \\bar \"|.\" }",
                     "{\\clef bass \\key g \\major \\time 3/4 < g, b, >2. b,2. c2. b,2. a,2. g,2. d2. fis,2. }"}},
        ExampleCase{"quartet",
                    "score_quartet.zlv",
                    {"\\new StaffGroup <<", "\\set Staff.instrumentName = \\markup { Violin I }",
                     "\\set Staff.shortInstrumentName = \\markup { Va. }",
                     "{ \\key d \\major fis''4 e''4 d''4 e''4 fis''4 fis''4 fis''2 e''4 e''4 e''2 fis''4 a''4 a''2 "
                     "\\bar \"|.\" }",
                     "{ \\key d \\major d'4 cis'4 b4 cis'4 d'4",
                     "{\\clef bass \\key d \\major d4 a,4 b,4 a,4 d4 d4 d2"}},
        ExampleCase{"chord_names",
                    "score_chords.zlv",
                    {"\\chords { c1 a1:m7/g d2:m7 g2:7 c1 }",
                     "{ < c' e' g' >1*1 < g a c' e' g' >1*1 < f' a' c'' d'' >2 < g b d' f' a' >2 < c' e' g' >1*1 "
                     "\\bar \"|.\" }"}},
        ExampleCase{"drums",
                    "score_drums.zlv",
                    {"\\new RhythmicStaff", "{\\clef bass c,8 fis,8 d,8 fis,8 c,8 c,8 fis,8 d,8",
                     "{ c'4 e'4 g'4 e'4 f'4 a'4 c''4 a'4 g'4 e'4 c'4 e'4 d'2 c'2 }"}},
        ExampleCase{"tuplets_and_chords",
                    "score_tuplets.zlv",
                    {"{ \\tuplet 3/2 { c'8 d'8 e'8 } f'8 g'8 \\tuplet 5/4 { a'8 g'8 f'8 e'8 d'8 }",
                     "< c' e' g' >2 \\arpeggio", "< e' g' c'' >2 ~ < e' g' c'' >1",
                     "<< c'2 \\\\ e'4 \\\\ g'4 \\\\ s2 >>", "< d' f' b' >2 }"}},
        ExampleCase{"nocturne",
                    "piano_nocturne.zlv",
                    {"{\\clef bass \\key g \\minor \\time 3/4 < bes, d f >2. \\sustainOn \\mp "
                     "< c f a >2. \\sustainOff \\sustainOn < bes, d f >2. \\sustainOff \\sustainOn"}},
        ExampleCase{"dynamics",
                    "score_dynamics.zlv",
                    {"{ c'4 \\pp d'4 e'4 f'4 s1*0 \\< g'4 a'4 b'4 c''4 s1*0 \\! d''2 c''2 s1*0 \\> b'4 a'4 g'4 "
                     "f'4 s1*0 \\! e'4 -_ \\f d'4 -_ -^ c'2 -^ }"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One song with every key, clef, mark, hairpin, tempo mark, tuplet form,
// chord quality and grace form the writer knows.
TEST(EngravingTest, EveryTableEntryIsValidLilyPond) {
  Song song;
  song.forgetAudibility();
  // isSounding needs both the member and the finger audible, so every finger of the song counts as
  // printed.
  for (auto& m : song.members) m.audible = 1;
  for (auto& f : song.fingers) f.audible = 1;
  song.lilyPondConfigured = true;
  Finger& f = song.finger(0, 0);
  // Advances the finger's notation time for timed kinds up to NOTATION_TUPLET, so the staff's
  // total length matches the records.
  auto add = [&](uint8_t kind, uint8_t value, int32_t length) {
    NotationEvent* n = song.appendNotationRaw(kind, value, length, f);
    if (kind <= NOTATION_TUPLET && length > 0) f.notationTime += length;
    return n;
  };
  // 7680 ticks split as wholes=(7679)/3840=1, rest=3840, which matches the "1" entry, so wholes=2;
  // a first voice on a bar line prints R1*2.
  add(NOTATION_REST, 0, 7680);  // a multi-bar rest
  add(NOTATION_TEMPO, 0, 96);
  // Fifteen keys cover every KEYS entry, key%7 every clef, and key%5-2 the accidentals -2..2.
  for (uint8_t key = 0; key < 15; ++key) {
    add(NOTATION_KEY, key, 0);
    add(NOTATION_CLEF, key % 7, 0);
    add(NOTATION_NOTE, static_cast<uint8_t>(30 + key), 960)->accidental = static_cast<int8_t>(key % 5 - 2);
  }
  add(NOTATION_TEMPO, 1, 0);
  add(NOTATION_TEMPO, 2, 0);
  // Marks 1..10 cover every DYNAMICS entry. mark%5 gives each hairpin, staccato and shortNote
  // reach trill and tremolo, the high nibble presses and releases the pedal, and bendMark runs
  // -4..5.
  for (uint8_t mark = 1; mark <= 10; ++mark) {
    add(NOTATION_DYNAMICS, static_cast<uint8_t>(mark % 5), 0);
    NotationEvent* n = add(NOTATION_NOTE, 36, 480);
    n->dynamicsMark = mark;
    n->staccatoMark = static_cast<uint8_t>(mark % 5);
    n->marks = static_cast<uint8_t>((mark % 3) << 4 | (mark % 3));
    n->shortNote = static_cast<uint8_t>(mark % 4);
    n->bendMark = static_cast<int8_t>(mark - 5);
  }
  add(NOTATION_DYNAMICS, 0, 0);
  // Odd lengths, tuplets of every form, a grace group, second voices.
  add(NOTATION_NOTE, 38, 1000);
  // 4800 splits into one whole and a remainder of 960, printed as a whole note tied to a quarter.
  add(NOTATION_NOTE, 38, 4800);
  // gcd(1440, 960)=480 gives 3/2, but bendMark 12 selects the 240-tick sixteenth: 1440/240=6 and
  // 960/240=4, so "\tuplet 6/4".
  NotationEvent* tuplet = add(NOTATION_TUPLET, 0, 960);
  tuplet->param = 1440;
  tuplet->bendMark = 12;
  for (int i = 0; i < 6; ++i) add(NOTATION_NOTE, 40, 240);
  add(NOTATION_TUPLET, 1, 960);
  add(NOTATION_TUPLET, 0, 0);
  add(NOTATION_NOTE, 40, 480);
  add(NOTATION_TUPLET, 1, 0);
  // Each 60-tick grace note prints doubled as a 32nd and owes 60 ticks; the following 840-tick
  // note absorbs the 120 and prints as a quarter.
  add(NOTATION_GRACE, 0, 0);
  add(NOTATION_NOTE, 41, 60);
  add(NOTATION_NOTE, 42, 60);
  add(NOTATION_GRACE, 1, 0);
  add(NOTATION_NOTE, 43, 840);
  add(NOTATION_SECOND_VOICE, 0, 960);
  add(NOTATION_SHORT_CHORD_NOTE, 43, 960);
  add(NOTATION_SHORT_CHORD_NOTE, 40, 480);
  add(NOTATION_SECOND_VOICE, 1, 960);
  // Closing value 3 adds an arpeggio; the tie that follows is kept because the next chord repeats
  // both pitches.
  add(NOTATION_CHORD, 0, 960);
  add(NOTATION_CHORD_NOTE, 36, 960);
  add(NOTATION_CHORD_NOTE, 38, 960);
  add(NOTATION_CHORD, 3, 960);
  add(NOTATION_TIE, 0, 0);
  add(NOTATION_CHORD, 0, 4800);
  add(NOTATION_CHORD_NOTE, 36, 4800);
  add(NOTATION_CHORD_NOTE, 38, 4800);
  add(NOTATION_CHORD, 1, 4800);
  add(NOTATION_TEXT, 0, 0)->paramText = song.songText(u"\\mark \\default");
  // Value 1 makes the rest a spacer: "s4" plus "s64*40/60".
  add(NOTATION_REST, 1, 1000);
  // clefRange(70, 50) matches none of the earlier cases and returns -1, giving a bass clef and no
  // ottava.
  f.highestNote = 70;
  f.lowestNote = 50;
  // Every chord quality, with and without a bass.
  for (uint8_t kind = 0; kind < 47; ++kind) {
    ChordSymbol* c = song.songArena().make<ChordSymbol>();
    c->length = 960;
    c->offset = kind == 0 ? 3840 : 0;
    c->chordKind = kind;
    c->root = kind % 7;
    c->rootAccidental = static_cast<int8_t>(kind % 3 - 1);
    c->bass = kind % 2 ? static_cast<uint8_t>((kind + 3) % 7) : 255;
    c->bassAccidental = static_cast<int8_t>(kind % 3 - 1);
    if (f.chordSymbolTail)
      f.chordSymbolTail->next = c;
    else
      f.chordSymbolHead = c;
    f.chordSymbolTail = c;
  }
  song.finalBarline = 1;
  headerDefaults(song);
  const std::string ly = writeLilyPondScore(song, ScorePaper{3, true});
  // Checked before the skip, so the chord line is verified without LilyPond.
  EXPECT_NE(ly.find("\\chords {"), std::string::npos);
  SKIP_UNLESS_ENGRAVING();
  expectEngraves("tables", ly);
}

// The export itself, through the platform layer, with the real LilyPond:
// natively, and in the Windows build under Wine.
TEST(EngravingTest, ExportScoreMakesThePdf) {
  if (std::getenv("ZELVO_SKIP_ENGRAVING")) GTEST_SKIP() << "ZELVO_SKIP_ENGRAVING set";
  // Uses the platform's file check rather than engravingPossible, so this test also runs in the
  // Windows build under Wine.
  if (hostPlatform().fileKind(fromUtf8(lilyPondProgram())) != FileKind::PLAIN_FILE)
    GTEST_SKIP() << "no LilyPond at " << lilyPondProgram();
  Example example("score_dynamics.zlv");
  ASSERT_EQ(example.error, "");
  EngravingFolder folder("export");
  Platform& platform = hostPlatform();
  testing::CaptureUi ui;
  Reporter reporter(platform, ui);
  reporter.batchMode = true;
  ScoreExportJob job;
  job.outputPath = (folder.path / "Dynamics score.pdf").u16string();
  job.lilyPondProgram = fromUtf8(lilyPondProgram());
  // The temporary folder is given with a trailing separator and created before the export runs.
  job.tempFolder = (folder.path / "temp folder").u16string() + static_cast<char16_t>(fs::path::preferred_separator);
  fs::create_directories(folder.path / "temp folder");
  job.tempFileStem = tempFileStemFor(platform.processId());
  EXPECT_TRUE(exportScore(example.run.song, platform, reporter, job, false));
  EXPECT_TRUE(readAll(folder.path / "Dynamics score.pdf").starts_with("%PDF"));
  // Nothing of the temporary source or PDF is left.
  EXPECT_FALSE(fs::exists(folder.path / "temp folder" / (toUtf8(job.tempFileStem) + ".ly")));
  EXPECT_FALSE(fs::exists(folder.path / "temp folder" / (toUtf8(job.tempFileStem) + ".pdf")));
  // Batch mode should leave exactly one info box containing the success message.
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].icon, MESSAGE_INFO);
  EXPECT_NE(ui.boxes[0].text.find(u"楽譜出力に成功しました"), std::u16string::npos);
}

}  // namespace
}  // namespace zelvo
