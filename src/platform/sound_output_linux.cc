/*
 * Plays interleaved 16-bit stereo through ALSA's PCM interface when the build has it, and
 * otherwise only reports that there is no output. openSoundOutput opens the device without
 * blocking, sets its format, rate and latency, and hands the handle to AlsaOutput, which owns it
 * and closes it when destroyed. write loops over snd_pcm_writei, waiting when the buffer is full
 * and recovering from underruns and suspends, and drain switches to blocking mode so that queued
 * frames can play out.
 */
#include "platform/sound_output.h"

#ifdef ZELVO_HAVE_ALSA
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#endif

namespace zelvo {

#ifdef ZELVO_HAVE_ALSA
namespace {

// A device that takes nothing for this long has stopped.
constexpr int STALL_MS = 3000;

// The library prints its own lines on standard error; ours name the device.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

class AlsaOutput : public SoundOutput {
 public:
  AlsaOutput(snd_pcm_t* pcm, size_t period) : pcm_(pcm), period_(period) {}
  ~AlsaOutput() override { snd_pcm_close(pcm_); }

  bool write(const int16_t* frames, size_t count, std::string* error) override {
    while (count > 0) {
      // Gives the number of frames taken, which may be fewer than `count`, or a negative error; on
      // this non-blocking handle a full buffer gives -EAGAIN instead of waiting.
      snd_pcm_sframes_t written = snd_pcm_writei(pcm_, frames, count);
      if (written == -EAGAIN) {
        // Zero means STALL_MS passed with no room, a positive value means room, and a negative
        // value is an error to recover from.
        const int ready = snd_pcm_wait(pcm_, STALL_MS);
        if (ready == 0) {
          *error = "the sound device stopped taking sound";
          return false;
        }
        if (ready < 0 && snd_pcm_recover(pcm_, ready, 1) < 0) {
          *error = snd_strerror(ready);
          return false;
        }
        continue;
      }
      if (written < 0) {
        // An underrun (the machine was busy) or a suspend: start again.
        const int recovered = snd_pcm_recover(pcm_, static_cast<int>(written), 1);
        if (recovered < 0) {
          *error = snd_strerror(recovered);
          return false;
        }
        continue;
      }
      // Each frame is two samples, so 100 frames taken moves the pointer 200 values.
      frames += written * 2;
      count -= static_cast<size_t>(written);
    }
    return true;
  }

  void drain() override {
    // Only a running stream has frames playing out; in any other state this returns at once.
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING) return;
    // The handle was opened non-blocking, and the drain must wait until the queue has played.
    snd_pcm_nonblock(pcm_, 0);
    snd_pcm_drain(pcm_);
  }

  size_t periodFrames() const override { return period_; }

 private:
  snd_pcm_t* pcm_;
  size_t period_;
};

}  // namespace

std::unique_ptr<SoundOutput> openSoundOutput(const std::string& device, uint32_t rate, uint32_t latencyMs,
                                             std::string* error) {
  snd_lib_error_set_handler(quietAlsa);
  const std::string name = device.empty() ? "default" : device;
  snd_pcm_t* pcm = nullptr;
  // Opened without blocking: a device held by another program fails at
  // once instead of waiting for it.
  int result = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (result < 0) {
    *error = "cannot open the sound device \"" + name + "\": " + snd_strerror(result);
    return nullptr;
  }
  // The latency is given in microseconds (100 ms becomes 100000), and the 1 lets the library
  // resample.
  result = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, rate, 1,
                              latencyMs * 1000u);
  snd_pcm_uframes_t buffer = 0, period = 0;
  if (result >= 0) result = snd_pcm_get_params(pcm, &buffer, &period);
  if (result < 0) {
    *error = "the sound device \"" + name + "\" does not take 48 kHz 16-bit stereo: " + snd_strerror(result);
    snd_pcm_close(pcm);
    return nullptr;
  }
  // A reported period of zero falls back to 1024 frames.
  return std::make_unique<AlsaOutput>(pcm, period ? period : 1024);
}

#else

// Without ALSA every open fails and gives this reason.
std::unique_ptr<SoundOutput> openSoundOutput(const std::string&, uint32_t, uint32_t, std::string* error) {
  *error = "this build of zelvo has no sound output (it was built without libasound2-dev)";
  return nullptr;
}

#endif

}  // namespace zelvo
