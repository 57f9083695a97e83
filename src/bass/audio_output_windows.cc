// The default waveOut device: a ring of buffers of one period each, written
// in turn; the render thread waits on the device's event for a buffer to
// come back.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bass/audio_output.h"

namespace zelvo::bass {

namespace {

// Keeps a ring of WAVEHDRs over one contiguous sample vector. next_ is the header to fill next,
// and the WHDR_DONE flag, set by the driver, marks a buffer as free.
class WaveOutput : public AudioOutput {
 public:
  // waveOutReset returns every queued buffer, so each header can be unprepared before the device
  // closes. The event is closed only after the device that signals it.
  ~WaveOutput() override {
    if (device_) {
      waveOutReset(device_);
      for (WAVEHDR& h : headers_) waveOutUnprepareHeader(device_, &h, sizeof h);
      waveOutClose(device_);
    }
    if (event_) CloseHandle(event_);
  }

  bool open(uint32_t rate, uint32_t bufferMs, size_t periodFrames) {
    // An auto-reset event that the device signals whenever a buffer comes back, through
    // CALLBACK_EVENT.
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event_) return false;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    // Two channels of two bytes each make four bytes per frame.
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = rate * 4;
    if (waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(event_), 0, CALLBACK_EVENT) !=
        MMSYSERR_NOERROR) {
      // Keeps the destructor from resetting or closing a device that never opened.
      device_ = nullptr;
      return false;
    }
    const size_t bufferFrames = static_cast<size_t>(rate) * bufferMs / 1000;
    // At 48000 Hz with bufferMs 100 and 192-frame periods: 4800 frames / 192 = 25 buffers. At
    // least 3 buffers are used, rounding up.
    const size_t count = std::max<size_t>(3, (bufferFrames + periodFrames - 1) / periodFrames);
    samples_.assign(count * periodFrames * 2, 0);
    headers_.assign(count, WAVEHDR{});
    for (size_t i = 0; i < count; ++i) {
      WAVEHDR& h = headers_[i];
      h.lpData = reinterpret_cast<LPSTR>(samples_.data() + i * periodFrames * 2);
      h.dwBufferLength = static_cast<DWORD>(periodFrames * 4);
      if (waveOutPrepareHeader(device_, &h, sizeof h) != MMSYSERR_NOERROR) return false;
      // Marked done after preparing, so the first write finds every buffer free.
      h.dwFlags |= WHDR_DONE;  // free to fill
    }
    periodFrames_ = periodFrames;
    return true;
  }

  void prepareThread() override { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }

  bool write(const int16_t* frames, size_t count) override {
    WAVEHDR& h = headers_[next_];
    while (!(h.dwFlags & WHDR_DONE)) WaitForSingleObject(event_, 50);
    // Frames beyond one period are dropped.
    count = std::min(count, periodFrames_);
    std::memcpy(h.lpData, frames, count * 4);
    h.dwBufferLength = static_cast<DWORD>(count * 4);
    h.dwFlags &= ~WHDR_DONE;
    if (waveOutWrite(device_, &h, sizeof h) != MMSYSERR_NOERROR) {
      // Restores the free mark so the same buffer is tried again; next_ does not advance.
      h.dwFlags |= WHDR_DONE;
      return false;
    }
    next_ = (next_ + 1) % headers_.size();
    return true;
  }

 private:
  HWAVEOUT device_ = nullptr;
  HANDLE event_ = nullptr;
  std::vector<int16_t> samples_;
  std::vector<WAVEHDR> headers_;
  size_t periodFrames_ = 0;
  size_t next_ = 0;
};

}  // namespace

OutputResult openDefaultOutput(uint32_t rate, uint32_t bufferMs, size_t periodFrames,
                               std::unique_ptr<AudioOutput>* output) {
  output->reset();
  // With no devices, no WaveOutput is made and *output stays empty.
  if (waveOutGetNumDevs() == 0) return OutputResult::NO_DEVICE;
  auto wave = std::make_unique<WaveOutput>();
  if (!wave->open(rate, bufferMs, periodFrames)) return OutputResult::FAILED;
  *output = std::move(wave);
  return OutputResult::OPENED;
}

}  // namespace zelvo::bass
