/*
 * Parses the player's command-line options and, once the score is loaded, either reloads it on
 * each save or plays it through the sound device. Playback runs on two threads. A render thread
 * pulls frames through a RenderClock from a BASS MIDI decode stream that a Sequencer feeds, and
 * writes them to the SoundOutput. The main thread polls the terminal and an inotify watch every 40
 * ms, turns keys into halt, seek and start calls, and swaps in a freshly compiled song and
 * sequencer on reload. Changes to the sequencer are made while holding clock_->hold(), and the
 * render thread reports a device failure or the song's end through atomic flags.
 */
#include "shell/player_linux.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/sound_output.h"
#include "playback/message_route.h"
#include "playback/play_from.h"
#include "playback/render_clock.h"
#include "playback/sequencer.h"
#include "playback/synth_source.h"
#include "shell/terminal_keys.h"

namespace zelvo {

// Help text for the options below; the device line names the environment variable that runPlayer
// reads.
const char PLAY_USAGE[] =
    "  --play        play the score through the sound device (after any exports);\n"
    "                Space pauses, Left/Right seek (Shift: farther, Ctrl: to the\n"
    "                marks), q quits; the device is ZELVO_SOUND_DEVICE or ALSA's default\n"
    "  --soundfont FILE  play and write WAVE/MP3 with this .sf2 file\n"
    "  --from WHERE  play from the first note written on or after line WHERE, or\n"
    "                from the *MARK whose text is WHERE\n"
    "  --watch       keep running: on each save of the score compile it again, redo\n"
    "                the exports and, with --play, play on from the same place\n";

int takePlayOption(int argc, char** argv, int& i, PlayOptions& options) {
  const char* arg = argv[i];
  if (std::strcmp(arg, "--play") == 0) {
    options.play = true;
    return 1;
  }
  if (std::strcmp(arg, "--watch") == 0) {
    options.watch = true;
    return 1;
  }
  // The two options that take a value share the missing-value check and the assignment, which also
  // advances i past the value.
  const bool soundFont = std::strcmp(arg, "--soundfont") == 0;
  const bool from = std::strcmp(arg, "--from") == 0;
  // Any other argument is left to the caller, with i unchanged.
  if (!soundFont && !from) return 0;
  // When the option is the last argument, i is not advanced and -1 tells the caller the error is
  // already printed.
  if (i + 1 >= argc) {
    std::fprintf(stderr, "zelvo: %s needs a value\n", arg);
    return -1;
  }
  (soundFont ? options.soundFont : options.from) = fromUtf8(argv[++i]);
  return 1;
}

namespace {

// Half a second of sound dies away after the song's end.
constexpr uint64_t TAIL_FRAMES = PLAYBACK_RATE / 2;
// Latency in milliseconds asked of openSoundOutput in runPlayer.
constexpr uint32_t LATENCY_MS = 100;

// Set by SIGINT and SIGTERM through onInterrupt and polled by both the watch loop and Player::run;
// nothing here resets it, so one signal ends the program.
std::atomic<bool> interrupted{false};
void onInterrupt(int) { interrupted = true; }

// The synthesizer's decode stream as the sequencer's sink and the render
// side's source: the messages of a period go in before the frames after it
// are pulled.
class StreamPlayer : public PlaybackSink, public FrameSource {
 public:
  // Holds the stream handle without owning it; runPlayer creates the stream and closes the
  // synthesizer after the Player is gone.
  StreamPlayer(BassApi& bass, BassHandle stream) : bass_(bass), stream_(stream) {}
  // The message is packed into a uint32 and synthShortLength gives how many of its bytes are
  // passed as raw MIDI.
  void sendShort(uint32_t message) override {
    bass_.midiStreamEvents(stream_, BASS_MIDI_EVENTS_RAW, &message, synthShortLength(message));
  }
  void sendLong(uint32_t length, const uint8_t* bytes) override {
    bass_.midiStreamEvents(stream_, BASS_MIDI_EVENTS_RAW, bytes, length);
  }
  // Both kinds of mark notice just store the pointer; the release store pairs with the acquire
  // load in mark(), which showLine reads on the main thread.
  void postStatusMark(const SongEvent* mark) override { mark_.store(mark, std::memory_order_release); }
  void showStatusMark(const SongEvent* mark) override { mark_.store(mark, std::memory_order_release); }
  void renderFrames(int16_t* out, size_t frames) override {
    // Asks for frames*4 bytes, two 16-bit channels per frame, matching the period*2 samples of
    // renderLoop's block.
    uint32_t got = bass_.channelGetData(stream_, out, static_cast<uint32_t>(frames * 4));
    if (got == BASS_DATA_END) got = 0;
    // BASS_DATA_END counts as nothing read, and whatever the stream did not fill is zeroed, so a
    // short read plays as silence rather than stale samples.
    std::memset(reinterpret_cast<uint8_t*>(out) + got, 0, frames * 4 - got);
  }
  const SongEvent* mark() const { return mark_.load(std::memory_order_acquire); }

 private:
  BassApi& bass_;
  BassHandle stream_;
  std::atomic<const SongEvent*> mark_{nullptr};
};

// Single keys from a terminal in raw mode, restored when done.
class Terminal {
 public:
  // When stdin is not a terminal or its attributes cannot be read, active_ stays false and
  // Player::run neither polls nor reads stdin.
  Terminal() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    // Without ICANON and ECHO each key arrives at once and is not printed; VMIN and VTIME of 0
    // make read return immediately with whatever is waiting, possibly nothing.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  // Restores only attributes it actually changed.
  ~Terminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  bool active() const { return active_; }

 private:
  termios saved_{};
  bool active_ = false;
};

// Converts timer steps to milliseconds and prints minutes:seconds.tenths, with minutes unbounded;
// for example, 83450 ms gives "1:23.4".
std::string clockText(uint64_t steps) {
  const uint64_t ms = steps * PLAY_TIMER_PERIOD_MS;
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(ms / 60000),
                static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms / 100 % 10));
  return text;
}

// Changes to the score file, through its folder (editors that save by
// renaming a new file over the old one are seen too).
class ScoreWatch {
 public:
  // The folder keeps its trailing slash and a bare file name watches "."; the event names compared
  // later are relative to that folder.
  explicit ScoreWatch(const std::u16string& scorePath) {
    const std::string path = toUtf8(scorePath);
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    // Non-blocking, so the read loop in scoreChanged ends when the queue is empty instead of
    // waiting.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // On any failure fd_ is -1, which both callers check before polling or reading.
    if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~ScoreWatch() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  // True when the events waiting name the score.
  bool scoreChanged() {
    // Reads until the queue is empty, so the next poll wakes only for newer events; the result is
    // true if any of them named the score.
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Events with no name, which are about the folder itself, are skipped.
        if (event->len && name_ == event->name) changed = true;
        // Each record is the fixed header followed by len bytes of padded name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return changed;
  }

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace

// An empty --soundfont leaves the settings' source untouched.
void applySoundFontOption(const PlayOptions& options, AudioSetup& audio) {
  if (options.soundFont.empty()) return;
  const std::u16string& file = options.soundFont;
  const size_t slash = file.find_last_of(u'/');
  // The folder keeps its trailing slash, or is "./" for a bare name; for example,
  // "fonts/Piano.SF2" gives the folder "fonts/" and the name "Piano".
  audio.synth.soundFontFolder = slash == std::u16string::npos ? u"./" : file.substr(0, slash + 1);
  std::u16string name = slash == std::u16string::npos ? file : file.substr(slash + 1);
  // The ".sf2" ending is removed in any letter case, and only when something is left before it.
  if (name.size() > 4) {
    std::u16string tail = name.substr(name.size() - 4);
    for (char16_t& c : tail)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (tail == u".sf2") name.resize(name.size() - 4);
  }
  audio.source = SOURCE_SOUNDFONT;
  audio.sourceName = name;
}

namespace {

// Owns the song, its sequencer, the render clock and the render thread, with out_ feeding the
// decode stream; one Player serves one call to run.
class Player {
 public:
  Player(const PlayOptions& options, BassApi& bass, BassHandle stream, SoundOutput& output)
      : options_(options), output_(output), out_(bass, stream) {}

  // Plays `song` (taken over) from `from` (-1: the start).
  int run(std::unique_ptr<Song> song, int64_t from, const std::u16string& scorePath, const LoadAndExport& load) {
    // The sequencer refers to the song and the clock to the sequencer, so they are built in that
    // order; positioning and starting happen under the hold, before the render thread exists.
    song_ = std::move(song);
    sequencer_ = newSequencer(*song_);
    clock_ = std::make_unique<RenderClock>(*sequencer_);
    {
      auto held = clock_->hold();
      sequencer_->locate(from < 0 ? 0 : from);
      if (options_.play) clock_->start();
    }
    // From here on, the render thread and this loop share the clock and sequencer.
    renderer_ = std::thread([this] { renderLoop(); });

    // Created after the render thread starts and destroyed when run returns, which puts the
    // terminal back.
    Terminal terminal;
    std::unique_ptr<ScoreWatch> watch;
    if (options_.watch) {
      watch = std::make_unique<ScoreWatch>(scorePath);
      // Unlike the watch-only mode in runPlayer, a watch that cannot be set up only prints a
      // warning, and playing goes on.
      if (watch->fd() < 0) std::fprintf(stderr, "zelvo: cannot watch %s: %s\n", toUtf8(scorePath).c_str(),
                                        std::strerror(errno));
    }
    // The status line is drawn only when stderr is a terminal, since it rewrites itself with \r.
    const bool show = options_.play && isatty(STDERR_FILENO);
    int status = 0;
    bool quitting = false;
    while (!quitting) {
      pollfd fds[2];
      nfds_t count = 0;
      // The descriptor set is rebuilt each pass; with nothing to watch, poll just waits the 40 ms.
      if (terminal.active()) fds[count++] = {STDIN_FILENO, POLLIN, 0};
      if (watch && watch->fd() >= 0) fds[count++] = {watch->fd(), POLLIN, 0};
      // The result of poll is ignored; each step below checks its own source, which are
      // non-blocking.
      poll(fds, count, 40);
      // Leaves quitting false, so the drain at the end is skipped.
      if (interrupted) break;
      // deviceError_ is read only after failed_ is seen, and the render thread sets failed_ after
      // writing the error.
      if (failed_) {
        std::fprintf(stderr, "%szelvo: %s\n", show ? "\n" : "", deviceError_.c_str());
        status = 1;
        break;
      }
      // The render thread has played the tail after the quit frame and returned.
      if (finished_) break;
      if (terminal.active()) {
        char bytes[64];
        const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n > 0)
          for (PlayerKey key : parsePlayerKeys(std::string_view(bytes, static_cast<size_t>(n))))
            if (!press(key)) quitting = true;
      }
      if (watch && watch->fd() >= 0 && watch->scoreChanged()) {
        // An editor's save can come as several writes: let it settle.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A second call clears the events that arrived during the pause, so one save causes one
        // reload.
        watch->scoreChanged();
        reload(load, show);
      }
      // A stop mark or the song's end silences every channel, so no note keeps sounding.
      switch (clock_->takeOutcome()) {
        case TickOutcome::STOP_MARK:
        case TickOutcome::END: {
          auto held = clock_->hold();
          sequencer_->silenceChannels(-1);
          break;
        }
        default: break;
      }
      if (show) showLine();
    }
    // The render thread may already have returned after a failure or the end; the join is needed
    // in every case.
    stopRendering_ = true;
    renderer_.join();
    if (show) std::fputc('\n', stderr);
    // Only the normal end of the song reaches here with status 0 and without an interrupt or q;
    // then the device is drained so the last frames are heard.
    if (status == 0 && !interrupted && !quitting) output_.drain();
    return status;
  }

 private:
  std::unique_ptr<Sequencer> newSequencer(Song& song) {
    // Every sequencer sends to the same out_, so a reload changes the sequencer without touching
    // the stream.
    auto sequencer = std::make_unique<Sequencer>(song, out_);
    sequencer->seekTrackWidth = SeekGeometry{}.trackWidth;
    // Without --watch the program ends with the song, passing stop marks.
    sequencer->quitAfterPlay = !options_.watch;
    return sequencer;
  }

  void renderLoop() {
    // At least 64 frames per block, and two samples per frame.
    const size_t period = std::max<size_t>(output_.periodFrames(), 64);
    std::vector<int16_t> block(period * 2);
    while (!stopRendering_) {
      clock_->render(block.data(), period, out_);
      // On a failed write the error text goes into deviceError_ before failed_ is set, and the
      // thread ends.
      if (!output_.write(block.data(), period, &deviceError_)) {
        failed_ = true;
        return;
      }
      const uint64_t quit = clock_->quitFrame();
      // quitFrame stays NO_FRAME until the sequencer ends the song; then TAIL_FRAMES more frames
      // are rendered before the thread stops.
      if (quit != RenderClock::NO_FRAME && clock_->framesRendered() >= quit + TAIL_FRAMES) {
        finished_ = true;
        return;
      }
    }
  }

  // False when the key ends the program.
  bool press(PlayerKey key) {
    // Quitting halts and silences only a running sequencer, and always ends the program.
    if (key == PlayerKey::QUIT) {
      auto held = clock_->hold();
      if (sequencer_->running()) {
        sequencer_->halt();
        sequencer_->silenceChannels(-1);
      }
      return false;
    }
    // Every other key pauses and silences first, so seeking happens on a stopped sequencer.
    auto held = clock_->hold();
    Sequencer& q = *sequencer_;
    const bool wasPlaying = q.running();
    if (wasPlaying) {
      q.halt();
      q.silenceChannels(-1);
    }
    // Space starts a paused song; a playing one stays halted from the step above, which makes it a
    // pause.
    if (key == PlayerKey::SPACE) {
      if (!wasPlaying) clock_->start();
      return true;
    }
    const bool left = key == PlayerKey::LEFT || key == PlayerKey::FAR_LEFT || key == PlayerKey::MARK_LEFT;
    const int direction = left ? -1 : 1;
    // The mark keys pass 0 when the score has marks and 32 otherwise; Shift arrows pass 8 and
    // plain arrows 1.
    if (key == PlayerKey::MARK_LEFT || key == PlayerKey::MARK_RIGHT)
      q.stepOrJump(direction, q.hasMarks() ? 0 : 32);
    else
      q.stepOrJump(direction, key == PlayerKey::FAR_LEFT || key == PlayerKey::FAR_RIGHT ? 8 : 1);
    // A seek while paused stays paused.
    if (!wasPlaying) return true;
    // Playing resumes only before the song's end; past it, returning options_.watch ends a plain
    // --play but keeps --watch running.
    if (q.playPosition < song_->songEnd) {
      clock_->start();
      return true;
    }
    // Sought past the end while playing: the song is over.
    return options_.watch;
  }

  // Compiles the score again into a new song; on success the new song
  // plays on from the same place, on failure the old one keeps playing.
  void reload(const LoadAndExport& load, bool show) {
    // Ends the status line, so that load's messages start on their own line.
    if (show) std::fputc('\n', stderr);
    auto fresh = std::make_unique<Song>();
    // A failed compile leaves the old song and sequencer running untouched.
    if (!load(*fresh)) {
      std::fprintf(stderr, "zelvo: the last good version goes on playing\n");
      return;
    }
    auto held = clock_->hold();
    Sequencer& old = *sequencer_;
    // A first good save after a score that never compiled plays from the
    // start.
    const bool hadSong = song_->songState == SONG_READY && song_->eventList;
    // Without a playable old song, wasPlaying is forced true, so the first good version starts on
    // its own from position 0.
    const bool wasPlaying = old.running() || !hadSong;
    if (wasPlaying) {
      old.halt();
      old.silenceChannels(-1);
    }
    old.rememberPlace();
    std::unique_ptr<Sequencer> next = newSequencer(*fresh);
    // The new sequencer starts where the old one was, or at 0 when there was no song before.
    next->playPosition = hadSong ? old.playPosition : 0;
    next->skipAtPosition = hadSong ? old.skipAtPosition : 0;
    next->locate(-1);
    // The clock is pointed at the new sequencer before the old one is destroyed by the move; the
    // old song is released only after, since the old sequencer refers to it.
    clock_->setSequencer(*next);
    sequencer_ = std::move(next);
    song_ = std::move(fresh);
    // Restarts only when the new song has something left to play from that place.
    if (wasPlaying && (sequencer_->playPosition < song_->songEnd || sequencer_->nextEvent)) clock_->start();
  }

  void showLine() {
    const SongEvent* mark = out_.mark();
    std::string text;
    if (mark && mark->text) {
      std::u16string_view t(mark->text);
      // The first two characters of the mark's text are dropped before it is shown.
      if (t.size() >= 2) t.remove_prefix(2);
      text = "  " + toUtf8(t);
    }
    // While playing, the clock's position is shown; while paused, the sequencer's own play
    // position.
    const uint32_t position = sequencer_->running() ? clock_->position() : sequencer_->playPosition;
    // \r returns to the line's start and \x1b[K clears what a longer earlier line left.
    std::fprintf(stderr, "\r%s / %s%s%s\x1b[K", clockText(position).c_str(), clockText(song_->songEnd).c_str(),
                 sequencer_->running() ? "" : "  (paused)", text.c_str());
    std::fflush(stderr);
  }

  // Referenced, not copied: the options must outlive the Player.
  const PlayOptions& options_;
  SoundOutput& output_;
  // Declared before the sequencer and clock, so it is destroyed after them; the clock, declared
  // last, is destroyed first.
  StreamPlayer out_;
  std::unique_ptr<Song> song_;
  std::unique_ptr<Sequencer> sequencer_;
  std::unique_ptr<RenderClock> clock_;
  std::thread renderer_;
  std::atomic<bool> stopRendering_{false}, failed_{false}, finished_{false};
  std::string deviceError_;
};

}  // namespace

int runPlayer(const PlayOptions& options, const AudioSetup& audioIn, Reporter& reporter, Platform& platform,
              const std::u16string& scorePath, const LoadAndExport& load) {
  auto song = std::make_unique<Song>();
  // done reports the exports; loaded reports whether a playable song was compiled, which can be
  // true while done is false.
  const bool done = load(*song);
  const bool loaded = song->songState == SONG_READY && song->eventList;
  // Without --watch there is nothing to wait for, so a score that did not compile ends with 1.
  if (!options.watch && !loaded) return 1;
  // Neither --play nor --watch: the exports were the whole job.
  if (!options.watch && !options.play) return done ? 0 : 1;
  if (!options.play) {
    // --watch alone: export again on every save.
    ScoreWatch watch(scorePath);
    if (watch.fd() < 0) {
      std::fprintf(stderr, "zelvo: cannot watch %s: %s\n", toUtf8(scorePath).c_str(), std::strerror(errno));
      return 1;
    }
    // Signals are caught only once the watch works, so Ctrl-C can end the loop below with status
    // 0.
    signal(SIGINT, onInterrupt);
    signal(SIGTERM, onInterrupt);
    while (!interrupted) {
      pollfd fd{watch.fd(), POLLIN, 0};
      // Polls every 200 ms; each save recompiles and re-exports into a throwaway song, and a
      // failed load does not end the loop.
      if (poll(&fd, 1, 200) > 0 && watch.scoreChanged()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        watch.scoreChanged();
        auto fresh = std::make_unique<Song>();
        load(*fresh);
      }
    }
    return 0;
  }
  int64_t from = -1;
  // --from is resolved only against a compiled song; with --watch and a broken score, playing
  // waits for a good save and starts at the beginning.
  if (loaded && !options.from.empty()) {
    from = findPlayStart(*song, options.from);
    if (from < 0) {
      std::fprintf(stderr, "zelvo: --from %s: no note on or after that line, and no *MARK of that text\n",
                   toUtf8(options.from).c_str());
      return 1;
    }
  }
  // A fresh, empty song, which reload treats as no song.
  if (!loaded) song = std::make_unique<Song>();  // --watch waits for a good save

  const AudioSetup& audio = audioIn;
  // A null bass means this build has no synthesizer.
  if (!audio.bass) {
    std::fprintf(stderr, "zelvo: this build has no synthesizer to play with\n");
    return 1;
  }
  BassApi& bass = *audio.bass;
  SoundFontSynth synth(bass, platform, reporter);
  synth.settings = audio.synth;
  synth.batchMode = true;  // the player makes its own stream
  if (openSynth(synth, audio.source, audio.sourceName) != 0) return 1;
  // Sixteen channels, created as a decode stream, so frames are pulled with channelGetData in
  // StreamPlayer rather than played by BASS itself.
  const BassHandle stream = bass.midiStreamCreate(16, MIDI_STREAM_FLAGS | BASS_STREAM_DECODE, 0);
  // On any failure here, the synthesizer opened above is closed before returning.
  if (!stream || !bass.midiStreamSetFonts(stream, synth.fontMap.data(), synth.fontCount | BASS_MIDI_FONT_EX)) {
    closeSynth(synth);
    std::fprintf(stderr, "zelvo: the synthesizer could not be prepared\n");
    return 1;
  }

  // Unset gives an empty device name to openSoundOutput.
  const char* device = std::getenv("ZELVO_SOUND_DEVICE");
  std::string error;
  std::unique_ptr<SoundOutput> output = openSoundOutput(device ? device : "", PLAYBACK_RATE, LATENCY_MS, &error);
  if (!output) {
    closeSynth(synth);
    std::fprintf(stderr, "zelvo: %s\n", error.c_str());
    return 1;
  }
  // Installed just before playing, so an interrupt stops the loop in Player::run.
  signal(SIGINT, onInterrupt);
  signal(SIGTERM, onInterrupt);
  int status;
  {
    // Scoped so the Player and its joined render thread are gone before the output and synthesizer
    // are closed.
    Player player(options, bass, stream, *output);
    status = player.run(std::move(song), from, scorePath, load);
  }
  // A failed export still makes the exit status 1 after the song has played.
  if (status == 0 && !done) status = 1;
  // The sound output is closed before the synthesizer it was fed from.
  output.reset();
  closeSynth(synth);
  return status;
}

}  // namespace zelvo
