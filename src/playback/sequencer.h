// The sequencer's decisions, apart from any timer or window: what a start
// sends (the song's reset block and the chase of the state built up before
// the position), what each 4 ms period sends and tells, where locate, the
// pixel steps and the mark jumps land, and what the end of the song or a
// stop mark asks for under each repeat mode. The Windows side drives tick()
// from its multimedia timer and turns the sink's notices into window
// messages; tests drive it with a virtual clock and a recording sink.
//
// Threads: tick() runs on the timer thread; everything else on the thread
// that owns the song, which halts the timer (halt() and waits for the
// running period) before it repositions anything tick() reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/gs.h"
#include "model/song.h"

namespace zelvo {

constexpr uint32_t PLAY_TIMER_PERIOD_MS = 4;

enum RepeatMode : uint8_t {
  REPEAT_OFF = 0,
  REPEAT_SONG = 1,
  REPEAT_ALBUM_ORDER = 2,
  REPEAT_ALBUM_SHUFFLE = 3,
};

enum SeekState : uint8_t { SEEK_IDLE = 0, SEEK_STOPPED = 1, SEEK_RESUME = 2, SEEK_RESUME_DELAYED = 3 };

// Bits of SongEvent::playFlags that playback owns; bits 0-4 are others'.
constexpr uint8_t EVENT_SOUNDING = 0x80;
constexpr uint8_t RESEND_LONG = 0x40;
constexpr uint8_t RESEND_SHORT = 0x20;

inline constexpr uint8_t XG_SYSTEM_ON[9] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

// Where the sequencer's messages and notices go. Calls made from tick()
// happen on the timer thread and must neither allocate nor block.
class PlaybackSink {
 public:
  virtual ~PlaybackSink() = default;
  virtual void sendShort(uint32_t message) = 0;
  // The bytes stay valid while the song does (song data or the sequencer's
  // own tables).
  virtual void sendLong(uint32_t length, const uint8_t* bytes) = 0;
  // A pause the sound source needs between messages of a start.
  virtual void pause(uint32_t milliseconds) {}

  // Timer-thread notices (posted as window messages on Windows).
  virtual void noteDisplay(const SongEvent* event, bool on) {}
  virtual void postStatusMark(const SongEvent* mark) {}
  virtual void mediaCue(const char16_t* path) {}
  virtual void memberProgram(int member) {}
  virtual void thumbMoved(uint32_t position) {}
  virtual void refreshPositionLabel() {}
  // The score monitor follows a stop mark that halts playback.
  virtual void followStop(const SongEvent* mark) {}

  // Owner-thread notices of repositioning. `mark` null: the song title.
  virtual void showStatusMark(const SongEvent* mark) {}
  virtual void setThumb(uint32_t position) {}
};

// What a timer period leaves for the owner thread to do.
enum class TickOutcome : uint8_t {
  PLAYING,    // nothing: the period sent what was due
  IDLE,       // not running
  STOP_MARK,  // a stop mark halted playback: silence
  REPEAT,     // a stop mark or the end under a repeat mode: restartOrNext
  END,        // the end without repetition: silence, clear the displays
  QUIT,       // the end with quit-after-play: close the program
};

class Sequencer {
 public:
  Sequencer(Song& song, PlaybackSink& sink);
  ~Sequencer();
  Sequencer(const Sequencer&) = delete;
  Sequencer& operator=(const Sequencer&) = delete;

  // Settings the owner keeps current.
  uint8_t repeatMode = REPEAT_OFF;
  bool quitAfterPlay = false;
  int32_t seekTrackWidth = 1;

  // Position. Written by the owner only while halted.
  uint32_t playPosition = 0;
  SongEvent* nextEvent = nullptr;
  int32_t skipAtPosition = 0;
  int32_t lastThumbPixel = 0;
  // Read by tick(): whether the position label follows playback.
  std::atomic<bool> labelShown{false};

  bool running() const { return running_.load(std::memory_order_acquire); }
  // Stops tick() from doing anything more; the owner then stops its timer.
  void halt() { running_.store(false, std::memory_order_release); }

  // A start: the reset block, rewinding when at the end, the chase; then
  // tick() runs. False (nothing sent) when the song is not ready.
  bool start();
  // One timer period.
  TickOutcome tick();

  // The song's reset block (nothing after *DATA"").
  void sendSongReset();
  // Resends what the events before nextEvent have set up.
  void chase();
  // Controller resets to the used channels, or only to the audition
  // channel (0 or 9, with its own defaults) when one is open (>= 0).
  void silenceChannels(int auditionChannel);

  // position < 0 keeps the position and skips skipAtPosition events there.
  void locate(int64_t position);
  // direction -1/+1; amount > 0 pixels of the seek bar, 0 a jump over
  // section and stop marks, < 0 over stop marks only.
  void stepOrJump(int direction, int amount);
  SongEvent* findMark(int direction, bool withSections) const;
  // The reposition half of the end handling under a repeat mode: back to
  // the previous stop mark (REPEAT_SONG) or to the start (album modes
  // without a current album song).
  void rewindForRepeat();
  // Before a reload: how many events at the position were played already.
  void rememberPlace();
  // The thumb pixel of a position, and the position of a pixel.
  int32_t thumbPixel(uint32_t position) const;
  uint32_t stepsForPixels(int32_t pixels) const;

  bool hasMarks() const;
  Song& song() { return song_; }

 private:
  void restorePrograms(const SongEvent* upTo);
  void rebuildSysex();
  const uint8_t* sysexBytes(const SongEvent* event, uint32_t& length);
  void seekSysex();

  Song& song_;
  PlaybackSink& sink_;
  std::atomic<bool> running_{false};

  // The song's SysEx messages as bytes, in list order, for the period and
  // the chase; rebuilt when the song changes, never on the timer path.
  struct SysexEntry {
    const SongEvent* event;
    uint32_t offset;
    uint32_t length;
  };
  std::vector<SysexEntry> sysex_;
  std::vector<uint8_t> sysexData_;
  size_t sysexCursor_ = 0;
  const SongEvent* sysexSongHead_ = nullptr;
  size_t sysexSongCount_ = 0;

  // The reset block's templates, kept for sources that read them later.
  uint8_t resetMessages_[6][11] = {};

  // Chase slots, per channel.
  struct ChaseSlots;
  std::unique_ptr<ChaseSlots[]> slots_;
};

// Album repetition: the entry after `current`, wrapping.
int nextInOrder(int current, int count);
// Album shuffle: marks `current` played and picks one of the entries not yet
// played (the r-th of them for r = random mod their number); when all were
// played, starts a new round without `current`. `played` has one flag per
// entry.
int nextShuffled(std::vector<bool>& played, int current, uint32_t random);

// The finger list's switches: mode 1 toggles the finger; 0 leaves only it
// on; 2 switches the member's existing fingers all on when any is off, else
// all off; -1 (any mode with bit 7 set) does the same over every member.
// Fingers without notes keep their state. True when a switch changed.
bool switchFingers(Song& song, int channel, int finger, int mode);

// The seek bar's measures in pixels.
struct SeekGeometry {
  int clientWidth = 785;
  int arrowWidth = 17;
  int thumbWidth = 17;
  int trackWidth = 734;
};
// The position under x (seek-bar client coordinates); -1 right of the
// track, where a page click keeps the position.
int64_t positionFromSeekX(int x, const SeekGeometry& geometry, uint32_t songEnd);

}  // namespace zelvo
