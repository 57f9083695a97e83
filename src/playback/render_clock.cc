/*
 * Drives the sequencer from the render thread. Each render call splits its frames at step
 * boundaries, runs one period at each boundary when the owner is not holding the lock, then
 * renders up to the next boundary. start(), called under hold(), zeroes the phase and resets the
 * values the owner reads back.
 */
#include "playback/render_clock.h"

#include <algorithm>

namespace zelvo {

bool RenderClock::start() {
  if (!sequencer_->start()) return false;
  phase_ = 0;
  fresh_ = true;
  startFrame_.store(NO_FRAME, std::memory_order_release);
  quitFrame_.store(NO_FRAME, std::memory_order_release);
  startPosition_.store(sequencer_->playPosition, std::memory_order_release);
  position_.store(sequencer_->playPosition, std::memory_order_release);
  outcome_.store(static_cast<uint8_t>(TickOutcome::PLAYING), std::memory_order_release);
  return true;
}

void RenderClock::render(int16_t* out, size_t frames, FrameSource& source) {
  // try_to_lock keeps the device from waiting; while the owner holds, each loop renders the whole
  // remainder with no period.
  std::unique_lock<std::mutex> lock(lock_, std::try_to_lock);
  const bool mayTick = lock.owns_lock();
  const uint64_t first = frames_.load(std::memory_order_relaxed);
  size_t done = 0;
  while (done < frames) {
    size_t n = frames - done;
    if (mayTick && sequencer_->running()) {
      if (phase_ == 0) {
        if (fresh_) {
          startFrame_.store(first + done, std::memory_order_release);
          fresh_ = false;
        }
        const TickOutcome outcome = sequencer_->tick();
        position_.store(sequencer_->playPosition, std::memory_order_release);
        if (outcome == TickOutcome::QUIT) quitFrame_.store(first + done, std::memory_order_release);
        if (outcome != TickOutcome::PLAYING && outcome != TickOutcome::IDLE)
          outcome_.store(static_cast<uint8_t>(outcome), std::memory_order_release);
      }
      // Example: framesPerStep 192, phase_ 150, 100 frames asked: n becomes 42 and phase_ wraps to
      // 0, so the next pass runs a period first.
      n = std::min<size_t>(n, framesPerStep_ - phase_);
      phase_ = static_cast<uint32_t>((phase_ + n) % framesPerStep_);
    }
    source.renderFrames(out + 2 * done, n);
    done += n;
  }
  frames_.store(first + frames, std::memory_order_release);
}

}  // namespace zelvo
