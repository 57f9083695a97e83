/*
 * Makes the two encoders a stream feeds. One buffers PCM into a WAVE file whose header is written
 * first with size 0 and rewritten with the counted size at stop. The other writes each block
 * straight into a child program's input, optionally after a WAVE header. startWaveFile and
 * startPipe return null when the file or program cannot be opened. After a failed write or a stop,
 * feeding does nothing, and both destructors call stop, so a second stop changes nothing.
 */
#include "bass/encoders.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zelvo::bass {

namespace {

class WaveFileEncoder : public Encoder {
 public:
  WaveFileEncoder(std::unique_ptr<ByteWriter> writer, const WaveFormat& format)
      : writer_(std::move(writer)), format_(format) {
    buffer_.resize(BUFFER_BYTES);
  }
  ~WaveFileEncoder() override { stop(); }

  bool begin() {
    uint8_t header[WAVE_HEADER_BYTES];
    putWaveHeader(header, format_, 0);
    ok_ = writer_->write(header, sizeof header);
    return ok_;
  }

  // Copies into the fixed buffer in pieces, flushing whenever it fills. With 64 KiB and 768-byte
  // feeds, 85 feeds leave 65280 bytes, so the 86th copies 256, flushes, then buffers its other
  // 512.
  void feed(const uint8_t* bytes, size_t size) override {
    if (!ok_ || stopped_) return;
    dataBytes_ += size;
    while (size > 0) {
      size_t n = std::min(size, buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, bytes, n);
      used_ += n, bytes += n, size -= n;
      if (used_ == buffer_.size() && !flush()) return;
    }
  }

  bool active() override { return ok_ && !stopped_; }

  bool stop() override {
    if (stopped_) return ok_;
    stopped_ = true;
    // The buffered tail must reach the file before the header is rewritten. If it fails, the
    // header keeps size 0.
    if (!ok_ || !flush()) return false;
    // Past 4 GiB the sizes cannot be told; readers then go by the file.
    uint32_t size = dataBytes_ > WAVE_UNKNOWN_SIZE - 36 ? WAVE_UNKNOWN_SIZE : static_cast<uint32_t>(dataBytes_);
    uint8_t header[WAVE_HEADER_BYTES];
    putWaveHeader(header, format_, size);
    ok_ = writer_->writeAt(0, header, sizeof header);
    // Later calls return the stored result from the first branch without touching the writer.
    writer_.reset();
    return ok_;
  }

 private:
  static constexpr size_t BUFFER_BYTES = 1 << 16;

  // Empties the buffer even when the write fails, so feed's loop cannot spin. The failure stays in
  // ok_ and silences later feeds.
  bool flush() {
    if (used_ > 0 && !writer_->write(buffer_.data(), used_)) ok_ = false;
    used_ = 0;
    return ok_;
  }

  std::unique_ptr<ByteWriter> writer_;
  WaveFormat format_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  uint64_t dataBytes_ = 0;
  // Stays false until begin writes the header, so an encoder whose header failed is never active.
  std::atomic<bool> ok_{false};
  std::atomic<bool> stopped_{false};
};

class PipeEncoder : public Encoder {
 public:
  explicit PipeEncoder(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}
  ~PipeEncoder() override { stop(); }

  void feed(const uint8_t* bytes, size_t size) override {
    if (ok_ && !stopped_ && !child_->write(bytes, size)) ok_ = false;
  }
  // A program that has exited makes the encoder inactive even when no write has failed yet.
  bool active() override { return ok_ && !stopped_ && child_->running(); }
  bool stop() override {
    // A program that quit early has shown as inactive already, and its exit
    // code is not to be trusted under Wine: stopping it succeeds, as the
    // original library's does.
    if (!stopped_) child_->finish();
    stopped_ = true;
    return true;
  }

 private:
  std::unique_ptr<ChildProcess> child_;
  // True from the start: a pipe has no header of its own that must succeed first.
  std::atomic<bool> ok_{true};
  std::atomic<bool> stopped_{false};
};

}  // namespace

std::unique_ptr<Encoder> startWaveFile(Platform& platform, std::u16string_view path, const WaveFormat& format) {
  std::unique_ptr<ByteWriter> writer = platform.openWrite(path);
  if (!writer) return nullptr;
  auto encoder = std::make_unique<WaveFileEncoder>(std::move(writer), format);
  // On failure the encoder is destroyed; its stop sees ok_ false and writes nothing more.
  if (!encoder->begin()) return nullptr;
  return encoder;
}

std::unique_ptr<Encoder> startPipe(Platform& platform, std::u16string_view commandLine, const WaveFormat& format,
                                   bool header) {
  std::unique_ptr<ChildProcess> child = platform.startWithInput(commandLine);
  if (!child) return nullptr;
  auto encoder = std::make_unique<PipeEncoder>(std::move(child));
  if (header) {
    // A program that quits at once (bad options) shows as inactive later;
    // the start itself succeeded.
    uint8_t bytes[WAVE_HEADER_BYTES];
    putWaveHeader(bytes, format, WAVE_UNKNOWN_SIZE);
    // Sent through feed like samples, so a write refused here only clears ok_.
    encoder->feed(bytes, sizeof bytes);
  }
  return encoder;
}

}  // namespace zelvo::bass
