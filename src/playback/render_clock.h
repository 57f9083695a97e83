// Playback on the audio stream's clock: the thread that renders the sound
// advances the sequencer by the frames it renders. Every 4 ms step of song
// time is FRAMES_PER_STEP frames; at each step boundary the sequencer's
// period runs and its messages reach the source before the frames after the
// boundary are rendered, so every event starts on its own sample, whatever
// the block size the device asks for, the machine's load, or how fast the
// device takes frames.
//
// The owner (the thread that starts, stops and repositions) takes hold()
// before it touches the sequencer; while it holds, the render side keeps
// rendering but leaves the sequencer alone, so the device never waits for
// the owner. The render side never blocks and never allocates.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "playback/sequencer.h"

namespace zelvo {

inline constexpr uint32_t PLAYBACK_RATE = 48000;
inline constexpr uint32_t FRAMES_PER_STEP = PLAYBACK_RATE / 1000 * PLAY_TIMER_PERIOD_MS;

// What the render side renders with: the sound source after the messages
// sent to it so far (they take effect at the first frame of the next call).
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // `frames` frames of interleaved 16-bit stereo into `out`.
  virtual void renderFrames(int16_t* out, size_t frames) = 0;
};

class RenderClock {
 public:
  static constexpr uint64_t NO_FRAME = UINT64_MAX;

  explicit RenderClock(Sequencer& sequencer, uint32_t framesPerStep = FRAMES_PER_STEP)
      : sequencer_(&sequencer), framesPerStep_(framesPerStep ? framesPerStep : 1) {}
  RenderClock(const RenderClock&) = delete;
  RenderClock& operator=(const RenderClock&) = delete;

  // While the returned lock lives, the render side does not run periods.
  [[nodiscard]] std::unique_lock<std::mutex> hold() { return std::unique_lock<std::mutex>(lock_); }

  // Under hold(): from now on the clock drives `sequencer` (another song's).
  void setSequencer(Sequencer& sequencer) { sequencer_ = &sequencer; }

  // Under hold(): the sequencer's start (reset block, chase); its first
  // period comes with the next frame rendered. False when the song is not
  // ready.
  bool start();

  // Render thread: `frames` frames into `out`, running a period at every
  // step boundary.
  void render(int16_t* out, size_t frames, FrameSource& source);

  // What the last period that halted the sequencer asked for (stop mark,
  // repetition, end, quit), handed over once; PLAYING when nothing new.
  TickOutcome takeOutcome() {
    return static_cast<TickOutcome>(outcome_.exchange(static_cast<uint8_t>(TickOutcome::PLAYING)));
  }
  uint64_t framesRendered() const { return frames_.load(std::memory_order_acquire); }
  // The frame at which the current run's first period came (NO_FRAME
  // until it has), and the step it started from.
  uint64_t startFrame() const { return startFrame_.load(std::memory_order_acquire); }
  uint32_t startPosition() const { return startPosition_.load(std::memory_order_acquire); }
  // The frame of the period that ended the song with quit-after-play, or
  // NO_FRAME: what comes after it is the sound dying away.
  uint64_t quitFrame() const { return quitFrame_.load(std::memory_order_acquire); }
  // The play position as the last period left it.
  uint32_t position() const { return position_.load(std::memory_order_acquire); }
  uint32_t framesPerStep() const { return framesPerStep_; }

 private:
  Sequencer* sequencer_;
  const uint32_t framesPerStep_;
  std::mutex lock_;
  // Render side, under lock_.
  uint32_t phase_ = 0;
  bool fresh_ = false;
  std::atomic<uint64_t> frames_{0};
  std::atomic<uint64_t> startFrame_{NO_FRAME};
  std::atomic<uint32_t> startPosition_{0};
  std::atomic<uint64_t> quitFrame_{NO_FRAME};
  std::atomic<uint32_t> position_{0};
  std::atomic<uint8_t> outcome_{static_cast<uint8_t>(TickOutcome::PLAYING)};
};

}  // namespace zelvo
