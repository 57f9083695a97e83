#include "bass/engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bass/audio_output.h"
#include "bass/encoders.h"
#include "base/text.h"
#include "platform/platform.h"
#include "synth/midi_file.h"
#include "synth/synth.h"

namespace zelvo::bass {

namespace {

constexpr size_t SCRATCH_FRAMES = 2048;

struct Font {
  synth::SoundFontPtr font;
};

struct Stream {
  enum class Kind { MIDI, MIDI_FILE, PUSH };
  Kind kind = Kind::PUSH;
  bool decode = false;
  bool playing = false;  // guarded by the engine's mutex
  WaveFormat format;

  // Rendering, font changes and the encoder list; then senders, in that
  // order when both are taken.
  std::mutex renderMutex;
  std::mutex sendMutex;
  std::unique_ptr<synth::Synth> synth;
  std::unique_ptr<synth::MidiFile> file;
  std::unique_ptr<synth::MidiFilePlayer> player;
  bool ended = false;
  // BASS_MIDI_DECAYEND: the file has ended and the sound dies away; frames
  // rendered since, and the frames of silence that the output ends with.
  bool decayEnd = false;
  bool decaying = false;
  uint64_t decayFrames = 0;
  uint64_t quietFrames = 0;
  std::vector<uint8_t> pushed;
  size_t pushedRead = 0;
  bool pushEnded = false;
  std::atomic<uint64_t> position{0};  // bytes yielded
  std::vector<std::pair<BassHandle, std::shared_ptr<Encoder>>> encoders;
  std::vector<int16_t> scratch;
};

// The sound after a file's end has died away when the output has stayed
// below -60 dBFS for 50 ms with no voice left (or for half a second with
// voices too quiet to hear, held by a pedal); it is cut at four seconds,
// faded out over the last quarter of a second.
constexpr int QUIET_LEVEL = 32;  // 32768 / 1000: -60 dBFS
constexpr uint64_t QUIET_FRAMES = STREAM_RATE / 20;
constexpr uint64_t QUIET_WITH_VOICES_FRAMES = STREAM_RATE / 2;
constexpr uint64_t DECAY_LIMIT_FRAMES = STREAM_RATE * 4;
constexpr uint64_t DECAY_FADE_FRAMES = STREAM_RATE / 4;

void countQuiet(Stream& s, const int16_t* samples, size_t frames) {
  for (size_t i = 0; i < frames; ++i) {
    const bool quiet = std::abs(samples[2 * i]) <= QUIET_LEVEL && std::abs(samples[2 * i + 1]) <= QUIET_LEVEL;
    s.quietFrames = quiet ? s.quietFrames + 1 : 0;
  }
}

bool diedAway(const Stream& s) {
  if (s.decayFrames >= DECAY_LIMIT_FRAMES) return true;
  return s.quietFrames >= QUIET_WITH_VOICES_FRAMES || (s.quietFrames >= QUIET_FRAMES && s.synth->activeVoices() == 0);
}

// Renders up to `frames` frames of the sound after the file's end, faded out
// towards the limit; fewer once it has died away.
size_t renderDecay(Stream& s, int16_t* out, size_t frames) {
  size_t done = 0;
  while (done < frames && !diedAway(s)) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(frames - done, DECAY_LIMIT_FRAMES - s.decayFrames));
    int16_t* block = out + done * 2;
    s.synth->render(block, want);
    for (size_t i = 0; i < want; ++i) {
      const uint64_t left = DECAY_LIMIT_FRAMES - (s.decayFrames + i);
      if (left >= DECAY_FADE_FRAMES) continue;
      const double gain = static_cast<double>(left) / DECAY_FADE_FRAMES;
      block[2 * i] = static_cast<int16_t>(block[2 * i] * gain);
      block[2 * i + 1] = static_cast<int16_t>(block[2 * i + 1] * gain);
    }
    countQuiet(s, block, want);
    s.decayFrames += want;
    done += want;
  }
  return done;
}

// Renders or takes up to `bytes` into `out` and hands them to the encoders.
// The caller holds renderMutex. Returns the bytes yielded, or BASS_DATA_END.
uint32_t pull(Stream& s, uint8_t* out, uint32_t bytes) {
  uint32_t n = 0;
  if (s.kind == Stream::Kind::PUSH) {
    const size_t available = s.pushed.size() - s.pushedRead;
    n = static_cast<uint32_t>(std::min<size_t>(available, bytes));
    if (n == 0) return s.pushEnded ? BASS_DATA_END : 0;
    std::memcpy(out, s.pushed.data() + s.pushedRead, n);
    s.pushedRead += n;
    if (s.pushedRead == s.pushed.size()) s.pushed.clear(), s.pushedRead = 0;
  } else {
    if (s.ended || !s.synth) return BASS_DATA_END;
    const size_t frames = bytes / 4;
    size_t done = 0;
    while (done < frames) {
      const size_t want = std::min(frames - done, SCRATCH_FRAMES);
      size_t got = want;
      if (s.kind == Stream::Kind::MIDI_FILE) {
        std::lock_guard<std::mutex> senders(s.sendMutex);  // the player sends too
        if (!s.decaying) {
          got = s.player->render(s.scratch.data(), want);
          if (s.decayEnd) countQuiet(s, s.scratch.data(), got);
          if (got < want && s.decayEnd) {
            s.decaying = true;
            got += renderDecay(s, s.scratch.data() + got * 2, want - got);
          }
        } else {
          got = renderDecay(s, s.scratch.data(), want);
        }
      } else {
        s.synth->render(s.scratch.data(), want);
      }
      std::memcpy(out + done * 4, s.scratch.data(), got * 4);
      done += got;
      if (got < want) break;
    }
    if (done == 0 && frames > 0) {
      if (s.kind == Stream::Kind::MIDI_FILE) {
        // The end of the file; what made the sound is not needed any more.
        std::lock_guard<std::mutex> senders(s.sendMutex);
        s.ended = true;
        s.player.reset();
        s.file.reset();
        s.synth.reset();
        return BASS_DATA_END;
      }
    }
    n = static_cast<uint32_t>(done * 4);
  }
  for (auto& encoder : s.encoders) encoder.second->feed(out, n);
  s.position += n;
  return n;
}

// Mixes the played streams into the default output, one period at a time.
class Mixer {
 public:
  Mixer(std::unique_ptr<AudioOutput> output, size_t periodFrames, uint32_t periodMs)
      : output_(std::move(output)), periodFrames_(periodFrames), periodMs_(periodMs) {
    playing_.reserve(64);
    thread_ = std::thread([this] { run(); });
  }
  ~Mixer() {
    running_ = false;
    thread_.join();
  }
  void add(std::shared_ptr<Stream> stream) {
    std::lock_guard<std::mutex> lock(listMutex_);
    playing_.push_back(std::move(stream));
  }

 private:
  void run() {
    if (output_) output_->prepareThread();
    std::vector<std::shared_ptr<Stream>> snapshot;
    snapshot.reserve(64);
    std::vector<int32_t> mix(periodFrames_ * 2);
    std::vector<int16_t> block(periodFrames_ * 2), out(periodFrames_ * 2);
    auto next = std::chrono::steady_clock::now();
    while (running_) {
      {
        std::lock_guard<std::mutex> lock(listMutex_);
        snapshot = playing_;
      }
      std::fill(mix.begin(), mix.end(), 0);
      for (auto& stream : snapshot) {
        std::lock_guard<std::mutex> render(stream->renderMutex);
        uint32_t n = pull(*stream, reinterpret_cast<uint8_t*>(block.data()), static_cast<uint32_t>(block.size() * 2));
        if (n == BASS_DATA_END) continue;
        for (size_t i = 0; i < n / 2; ++i) mix[i] += block[i];
      }
      snapshot.clear();
      for (size_t i = 0; i < mix.size(); ++i) out[i] = static_cast<int16_t>(std::clamp(mix[i], -32768, 32767));
      if (output_ && output_->write(out.data(), periodFrames_)) continue;
      // No device (or it failed): keep time so that played streams advance.
      next += std::chrono::milliseconds(periodMs_);
      auto now = std::chrono::steady_clock::now();
      if (next < now - std::chrono::milliseconds(200)) next = now;
      std::this_thread::sleep_until(next);
    }
  }

  std::unique_ptr<AudioOutput> output_;
  size_t periodFrames_;
  uint32_t periodMs_;
  std::atomic<bool> running_{true};
  std::mutex listMutex_;
  std::vector<std::shared_ptr<Stream>> playing_;
  std::thread thread_;
};

struct EncoderEntry {
  std::shared_ptr<Encoder> encoder;
  BassHandle channel;
};

struct Engine {
  std::mutex mutex;
  BassHandle lastHandle = 0;
  std::map<BassHandle, std::shared_ptr<Font>> fonts;
  std::map<BassHandle, std::shared_ptr<Stream>> streams;
  std::map<BassHandle, EncoderEntry> encoders;
  uint32_t bufferMs = 500;
  uint32_t periodMs = 10;
  uint32_t voices = 128;
  bool initialised = false;
  bool silentDevice = false;  // device 0: no sound
  std::unique_ptr<Mixer> mixer;
  uint32_t mixerBufferMs = 0, mixerPeriodMs = 0;
  bool anyPlayed = false;

  // Opens the output as configured now; false when the device fails.
  bool openMixer() {
    mixer.reset();
    // Periods of at least 5 ms and at most half the buffer.
    const uint32_t period = std::max<uint32_t>(5, std::min(periodMs, bufferMs / 2));
    const size_t periodFrames = static_cast<size_t>(STREAM_RATE) * period / 1000;
    std::unique_ptr<AudioOutput> output;
    if (!silentDevice && openDefaultOutput(STREAM_RATE, bufferMs, periodFrames, &output) == OutputResult::FAILED)
      return false;
    mixer = std::make_unique<Mixer>(std::move(output), periodFrames, period);
    mixerBufferMs = bufferMs, mixerPeriodMs = periodMs;
    return true;
  }

  BassHandle newHandle() {
    do ++lastHandle;
    while (lastHandle == 0 || lastHandle == BASS_DATA_END || fonts.count(lastHandle) || streams.count(lastHandle) ||
           encoders.count(lastHandle));
    return lastHandle;
  }
  // Files are read and written through the platform layer.
  Platform& files() { return hostPlatform(); }
  std::shared_ptr<Stream> stream(BassHandle h) {
    auto found = streams.find(h);
    return found == streams.end() ? nullptr : found->second;
  }
};

// Never destroyed: a library's static destructors may run where joining the
// output thread is not allowed, and BASS_Free does the real clean-up.
Engine& engine() {
  static Engine* e = new Engine;
  return *e;
}

std::u16string pathArgument(const void* file, uint32_t flags) {
  if (!file) return {};
  if (flags & BASS_UNICODE) return std::u16string(static_cast<const char16_t*>(file));
  return fromUtf8(static_cast<const char*>(file));
}

bool endsWithSfz(const std::u16string& path) {
  if (path.size() < 4) return false;
  std::u16string tail = path.substr(path.size() - 4);
  for (char16_t& c : tail)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return tail == u".sfz";
}

std::unique_ptr<synth::Synth> newSynth(uint32_t voices) {
  synth::SynthConfig config;
  config.sampleRate = STREAM_RATE;
  config.maxVoices = static_cast<int>(voices);
  return std::make_unique<synth::Synth>(config);
}

// A stream with a synthesizer of the configured voice count.
std::shared_ptr<Stream> newMidiStream(Stream::Kind kind, uint32_t flags) {
  auto s = std::make_shared<Stream>();
  s->kind = kind;
  s->decode = flags & BASS_STREAM_DECODE;
  uint32_t voices;
  {
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    voices = e.voices;
  }
  s->synth = newSynth(voices);
  return s;
}

BassHandle addStream(std::shared_ptr<Stream> stream) {
  stream->scratch.resize(SCRATCH_FRAMES * 2);
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mutex);
  BassHandle h = e.newHandle();
  e.streams[h] = std::move(stream);
  return h;
}

// True when every encoder's output is complete.
bool stopAll(std::vector<std::shared_ptr<Encoder>>& encoders) {
  bool complete = true;
  for (auto& encoder : encoders) complete = encoder->stop() && complete;
  encoders.clear();
  return complete;
}

}  // namespace

BassBool setConfig(uint32_t option, uint32_t value) {
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mutex);
  switch (option) {
    case BASS_CONFIG_BUFFER: e.bufferMs = std::clamp<uint32_t>(value, 10, 5000); break;
    case BASS_CONFIG_UPDATEPERIOD:
      if (value) e.periodMs = std::clamp<uint32_t>(value, 5, 100);
      break;
    case BASS_CONFIG_MIDI_VOICES: e.voices = std::clamp<uint32_t>(value, 1, 4096); break;
    default: break;  // options that mean nothing here are accepted and ignored
  }
  return 1;
}

BassBool init(int32_t device, uint32_t, uint32_t, void*, const void*) {
  // -1 and 1: the default device; 0: no sound at all.
  if (device < -1 || device > 1) return 0;
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mutex);
  if (e.initialised) return 1;
  e.silentDevice = device == 0;
  if (!e.openMixer()) return 0;
  e.initialised = true;
  e.anyPlayed = false;
  return 1;
}

BassBool free() {
  Engine& e = engine();
  std::unique_ptr<Mixer> mixer;
  std::map<BassHandle, std::shared_ptr<Stream>> streams;
  std::vector<std::shared_ptr<Encoder>> encoders;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    mixer = std::move(e.mixer);
    streams.swap(e.streams);
    for (auto& entry : e.encoders) encoders.push_back(entry.second.encoder);
    e.encoders.clear();
    e.initialised = false;
  }
  mixer.reset();  // the output thread ends before its streams go
  for (auto& entry : streams) {
    std::lock_guard<std::mutex> render(entry.second->renderMutex);
    entry.second->encoders.clear();
  }
  stopAll(encoders);
  return 1;
}

BassBool channelPlay(BassHandle channel, BassBool) {
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mutex);
  std::shared_ptr<Stream> s = e.stream(channel);
  if (!s || s->decode || !e.initialised) return 0;
  // The buffer and update period are set after initialising; the first
  // stream played brings the output in line with them.
  if (!e.anyPlayed && (e.mixerBufferMs != e.bufferMs || e.mixerPeriodMs != e.periodMs) && !e.openMixer()) return 0;
  e.anyPlayed = true;
  if (!s->playing) {
    s->playing = true;
    e.mixer->add(s);
  }
  return 1;
}

BassHandle streamCreate(uint32_t frequency, uint32_t channels, uint32_t flags, BassStreamProc proc, void*) {
  // Only push streams of 16-bit samples.
  if (proc != BASS_STREAMPROC_PUSH || frequency == 0 || frequency > 384000 || channels == 0 || channels > 8 ||
      (flags & (BASS_SAMPLE_8BITS | BASS_SAMPLE_FLOAT)))
    return 0;
  auto s = std::make_shared<Stream>();
  s->kind = Stream::Kind::PUSH;
  s->decode = flags & BASS_STREAM_DECODE;
  s->format = {frequency, static_cast<uint16_t>(channels), 16};
  return addStream(std::move(s));
}

uint32_t streamPutData(BassHandle stream, const void* buffer, uint32_t length) {
  std::shared_ptr<Stream> s;
  {
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    s = e.stream(stream);
  }
  if (!s || s->kind != Stream::Kind::PUSH) return BASS_DATA_END;
  const bool end = length & BASS_STREAMPROC_END;
  length &= ~BASS_STREAMPROC_END;
  std::lock_guard<std::mutex> render(s->renderMutex);
  if (s->pushEnded) return BASS_DATA_END;
  if (length && !buffer) return BASS_DATA_END;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  if (length) s->pushed.insert(s->pushed.end(), bytes, bytes + length);
  if (end) s->pushEnded = true;
  return static_cast<uint32_t>(s->pushed.size() - s->pushedRead);
}

uint32_t channelGetData(BassHandle channel, void* buffer, uint32_t length) {
  std::shared_ptr<Stream> s;
  {
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    s = e.stream(channel);
    // A played stream belongs to the output; flag words (FFT, float, level
    // requests) are not offered.
    if (!s || s->playing) return BASS_DATA_END;
  }
  if (length & 0xF0000000u || (!buffer && length)) return BASS_DATA_END;
  const uint32_t align = s->format.channels * 2u;
  length -= length % align;
  std::lock_guard<std::mutex> render(s->renderMutex);
  return pull(*s, static_cast<uint8_t*>(buffer), length);
}

uint64_t channelGetPosition(BassHandle channel, uint32_t mode) {
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mutex);
  std::shared_ptr<Stream> s = e.stream(channel);
  if (!s || (mode & 0xFFFF) != 0) return UINT64_MAX;  // bytes only
  return s->position.load();
}

double channelBytes2Seconds(BassHandle channel, uint64_t position) {
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mutex);
  std::shared_ptr<Stream> s = e.stream(channel);
  if (!s) return -1;
  return static_cast<double>(position) / (static_cast<double>(s->format.rate) * s->format.channels * 2);
}

namespace {

// Reads the first `limit` bytes of a file (all of a shorter one); false
// when it cannot be opened.
bool readPrefix(Platform& platform, std::u16string_view path, size_t limit, std::vector<uint8_t>* bytes) {
  bytes->clear();
  std::unique_ptr<ByteReader> reader = platform.openRead(path);
  if (!reader) return false;
  uint8_t buffer[1 << 16];
  while (bytes->size() < limit) {
    const size_t n = reader->read(buffer, std::min(sizeof buffer, limit - bytes->size()));
    if (n == 0) break;
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  return true;
}

// A SoundFont 2 file is read as far as its RIFF header says, and not at
// all when that is more than a font may take.
synth::SoundFontPtr loadSoundFontFile(Platform& platform, const std::u16string& path, std::vector<uint8_t>& head) {
  uint32_t body;
  std::memcpy(&body, head.data() + 4, 4);  // little-endian, as the hosts are
  const uint64_t announced = uint64_t{8} + body;
  if (announced > synth::SOUNDFONT_FILE_LIMIT) return nullptr;
  std::vector<uint8_t> bytes;
  if (!readPrefix(platform, path, static_cast<size_t>(announced), &bytes)) return nullptr;
  std::string error;
  return synth::loadSoundFont(bytes, &error);
}

synth::SoundFontPtr loadFontFile(Platform& platform, const std::u16string& path) {
  std::vector<uint8_t> head;
  if (!readPrefix(platform, path, 12, &head)) return nullptr;
  if (head.size() == 12 && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "sfbk", 4) == 0)
    return loadSoundFontFile(platform, path, head);
  if (!endsWithSfz(path)) return nullptr;
  std::string error;
  return synth::loadSfzFont(toUtf8(path),
                            [&platform](const std::string& name, size_t limit, std::vector<uint8_t>* out) {
                              return readPrefix(platform, fromUtf8(name), limit, out);
                            },
                            &error);
}

}  // namespace

BassHandle midiFontInit(const void* file, uint32_t flags) {
  const std::u16string path = pathArgument(file, flags);
  Engine& e = engine();
  Platform* platform;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    platform = &e.files();
  }
  synth::SoundFontPtr font;
  // A font that does not fit in memory is one that cannot be loaded.
  try {
    font = loadFontFile(*platform, path);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (!font) return 0;
  std::lock_guard<std::mutex> lock(e.mutex);
  BassHandle h = e.newHandle();
  e.fonts[h] = std::make_shared<Font>(Font{std::move(font)});
  return h;
}

BassBool midiFontLoad(BassHandle font, int32_t preset, int32_t bank) {
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mutex);
  auto found = e.fonts.find(font);
  if (found == e.fonts.end()) return 0;
  // Samples are in memory from the start; what is left to check is that the
  // preset is there.
  if (preset < 0) return 1;
  const synth::SoundFont& f = *found->second->font;
  if (bank >= 0) return synth::fontHasPreset(f, preset, bank);
  for (int b = 0; b <= 128; ++b)
    if (synth::fontHasPreset(f, preset, b)) return 1;
  return 0;
}

BassBool midiFontFree(BassHandle font) {
  // Streams using the font keep it until they change fonts or go.
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mutex);
  return e.fonts.erase(font) ? 1 : 0;
}

BassHandle midiStreamCreate(uint32_t channels, uint32_t flags, uint32_t) {
  if (channels == 0) return 0;
  return addStream(newMidiStream(Stream::Kind::MIDI, flags));
}

BassBool midiStreamSetFonts(BassHandle stream, const void* fonts, uint32_t count) {
  const bool ex = count & BASS_MIDI_FONT_EX;
  count &= ~BASS_MIDI_FONT_EX;
  if (count && !fonts) return 0;
  std::vector<synth::FontMapping> map;
  std::shared_ptr<Stream> s;
  {
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    s = e.stream(stream);
    if (!s || s->kind == Stream::Kind::PUSH) return 0;
    for (uint32_t i = 0; i < count; ++i) {
      BassMidiFontEx entry;
      if (ex) {
        entry = static_cast<const BassMidiFontEx*>(fonts)[i];
      } else {
        // BASS_MIDI_FONT: font, preset, bank.
        struct Plain {
          BassHandle font;
          int32_t preset, bank;
        };
        const Plain& p = static_cast<const Plain*>(fonts)[i];
        entry = {p.font, p.preset, p.preset < 0 ? -1 : 0, p.preset < 0 ? -1 : p.preset, p.bank, 0};
      }
      auto found = e.fonts.find(entry.font);
      if (found == e.fonts.end()) return 0;
      synth::FontMapping m;
      m.font = found->second->font;
      m.sourcePreset = entry.sourcePreset < 0 ? -1 : entry.sourcePreset;
      m.sourceBank = m.sourcePreset < 0 ? -1 : std::max(entry.sourceBank, 0);
      m.destPreset = entry.destinationPreset;
      // A single preset taken with no destination keeps its own number.
      if (m.destPreset < 0 && m.sourcePreset >= 0) m.destPreset = m.sourcePreset;
      m.destBank = std::max(entry.destinationBank, 0);
      m.destBankLsb = std::max(entry.destinationBankLsb, 0);
      map.push_back(std::move(m));
    }
  }
  std::lock_guard<std::mutex> render(s->renderMutex);
  if (s->synth) s->synth->setFonts(std::move(map));
  return 1;
}

uint32_t midiStreamEvents(BassHandle stream, uint32_t mode, const void* events, uint32_t length) {
  // Raw MIDI bytes only (running status and SysEx included).
  if (!(mode & BASS_MIDI_EVENTS_RAW) || (length && !events)) return BASS_DATA_END;
  std::shared_ptr<Stream> s;
  {
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    s = e.stream(stream);
  }
  if (!s || s->kind == Stream::Kind::PUSH) return BASS_DATA_END;
  std::lock_guard<std::mutex> senders(s->sendMutex);
  if (!s->synth) return BASS_DATA_END;
  // The count of bytes taken; a queue that is full drops the rest.
  return s->synth->sendMidi({static_cast<const uint8_t*>(events), length}) ? length : BASS_DATA_END;
}

BassHandle midiStreamCreateFile(BassBool memory, const void* file, uint64_t offset, uint64_t length, uint32_t flags,
                                uint32_t) {
  std::vector<uint8_t> bytes;
  if (memory) {
    if (!file || length == 0) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(file) + offset;
    bytes.assign(p, p + length);
  } else {
    Platform* platform;
    {
      Engine& e = engine();
      std::lock_guard<std::mutex> lock(e.mutex);
      platform = &e.files();
    }
    if (!readWholeFile(*platform, pathArgument(file, flags), &bytes)) return 0;
    if (offset > bytes.size()) return 0;
    const uint64_t available = bytes.size() - offset;
    const uint64_t take = length == 0 ? available : std::min(length, available);
    bytes = std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(offset),
                                 bytes.begin() + static_cast<ptrdiff_t>(offset + take));
  }
  std::string error;
  std::unique_ptr<synth::MidiFile> parsed = synth::MidiFile::parse(bytes, STREAM_RATE, &error);
  if (!parsed) return 0;
  std::shared_ptr<Stream> s = newMidiStream(Stream::Kind::MIDI_FILE, flags);
  s->decayEnd = flags & BASS_MIDI_DECAYEND;
  s->file = std::move(parsed);
  s->player = std::make_unique<synth::MidiFilePlayer>(*s->file, *s->synth);
  return addStream(std::move(s));
}

BassHandle encodeStart(BassHandle channel, const void* command, uint32_t flags, void*, void*) {
  Engine& e = engine();
  std::shared_ptr<Stream> s;
  Platform* platform;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    s = e.stream(channel);
    platform = &e.files();
  }
  const std::u16string target = pathArgument(command, flags);
  if (!s || target.empty()) return 0;
  std::unique_ptr<Encoder> encoder = (flags & BASS_ENCODE_PCM)
                                         ? startWaveFile(*platform, target, s->format)
                                         : startPipe(*platform, target, s->format, !(flags & BASS_ENCODE_NOHEAD));
  if (!encoder) return 0;
  std::shared_ptr<Encoder> shared = std::move(encoder);
  BassHandle h;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    if (!e.streams.count(channel)) return 0;  // freed meanwhile
    h = e.newHandle();
    e.encoders[h] = {shared, channel};
  }
  std::lock_guard<std::mutex> render(s->renderMutex);
  s->encoders.emplace_back(h, shared);
  return h;
}

uint32_t encodeIsActive(BassHandle handle) {
  Engine& e = engine();
  std::vector<std::shared_ptr<Encoder>> encoders;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    auto found = e.encoders.find(handle);
    if (found != e.encoders.end()) {
      encoders.push_back(found->second.encoder);
    } else {
      for (auto& entry : e.encoders)
        if (entry.second.channel == handle) encoders.push_back(entry.second.encoder);
    }
  }
  for (auto& encoder : encoders)
    if (encoder->active()) return 1;
  return 0;
}

BassBool encodeStop(BassHandle handle) {
  Engine& e = engine();
  std::vector<std::shared_ptr<Encoder>> stopping;
  std::vector<std::pair<BassHandle, std::shared_ptr<Stream>>> detach;  // encoder, its stream
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    for (auto it = e.encoders.begin(); it != e.encoders.end();) {
      if (it->first == handle || it->second.channel == handle) {
        stopping.push_back(it->second.encoder);
        detach.emplace_back(it->first, e.stream(it->second.channel));
        it = e.encoders.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (stopping.empty()) return 0;
  for (auto& [encoder, stream] : detach) {
    if (!stream) continue;
    std::lock_guard<std::mutex> render(stream->renderMutex);
    auto& list = stream->encoders;
    list.erase(std::remove_if(list.begin(), list.end(), [&, e = encoder](const auto& x) { return x.first == e; }), list.end());
  }
  // Waiting for an encoder program to finish holds no lock. Unlike the
  // original library, a false result also tells of a WAVE file whose last
  // writes failed.
  return stopAll(stopping) ? 1 : 0;
}

void fillApi(BassApi& api) {
  api.setConfig = setConfig;
  api.init = init;
  api.free = free;
  api.channelPlay = channelPlay;
  api.streamCreate = streamCreate;
  api.streamPutData = streamPutData;
  api.channelGetData = channelGetData;
  api.channelGetPosition = channelGetPosition;
  api.channelBytes2Seconds = channelBytes2Seconds;
  api.midiFontInit = midiFontInit;
  api.midiFontLoad = midiFontLoad;
  api.midiFontFree = midiFontFree;
  api.midiStreamCreate = midiStreamCreate;
  api.midiStreamSetFonts = midiStreamSetFonts;
  api.midiStreamEvents = midiStreamEvents;
  api.midiStreamCreateFile = midiStreamCreateFile;
  api.encodeStart = encodeStart;
  api.encodeIsActive = encodeIsActive;
  api.encodeStop = encodeStop;
}

}  // namespace zelvo::bass
