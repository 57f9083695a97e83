// Drives one VST 2 instrument through the published interface: the checks
// and start-up calls, one 4 ms block of audio at a time, and shutting it
// down. Where the plug-in comes from (a DLL) and where its audio goes (a
// wave device, a file) is the caller's business; the host callback answers
// from a PluginEnvironment the caller provides.
#pragma once

#include <cstdint>
#include <memory>

#include "playback/plugin_queue.h"
#include "playback/vst2.h"

namespace zelvo {

constexpr int PLUGIN_BLOCK_FRAMES = 192;
constexpr int PLUGIN_SAMPLE_RATE = 48000;
// 16-bit stereo frames of one block: one step of song time.
constexpr int PLUGIN_BLOCK_BYTES = PLUGIN_BLOCK_FRAMES * 4;
// More channels than any instrument has: a plug-in claiming them is broken.
constexpr int PLUGIN_MAX_CHANNELS = 64;

// What the host callback needs from the program.
class PluginEnvironment {
 public:
  virtual ~PluginEnvironment() = default;
  // The editor window's client area should become this size; false when
  // there is no editor window.
  virtual bool sizeWindow(int width, int height) { return false; }
  virtual double nowNanoseconds() { return 0; }
  // The plug-in's folder in the ANSI code page.
  virtual const char* directory() { return ""; }
};

// The audioMaster callback handed to every plug-in's entry point.
intptr_t pluginHostCallback(vst2::Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                            float opt);

class PluginHost {
 public:
  PluginHost() = default;
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;
  ~PluginHost();

  // The environment the callback answers from while this host is current.
  void setEnvironment(PluginEnvironment* environment);

  // True when the entry point's answer is an instrument this host can play:
  // not null, the magic, the synth flag, 1..PLUGIN_MAX_CHANNELS outputs, at
  // most that many inputs and a replacing process call.
  static bool acceptable(const vst2::Effect* effect);

  // Starts an acceptable effect (open, 48 kHz, 192 frames, 32-bit, mains
  // on, start process) and allocates its buffers and the queue's events.
  void start(vst2::Effect* effect, PluginEventQueue& queue);
  // Stop process, mains off, close; frees what start allocated.
  void stop();
  // Forgets a plug-in that faulted without calling it again.
  void abandon();
  bool running() const { return effect_ != nullptr; }
  vst2::Effect* effect() const { return effect_; }
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0);

  // Hands the queued events over, renders one block and empties the queue;
  // `out` gets 192 interleaved 16-bit stereo frames (left from output 0,
  // right from output 1 or again 0 for a mono plug-in). The caller holds
  // the queue's lock. Allocates nothing.
  void renderBlock(int16_t* out);
  // Renders one block into the plug-in's buffers only (draining).
  void renderSilently();

 private:
  void process();

  vst2::Effect* effect_ = nullptr;
  PluginEventQueue* queue_ = nullptr;
  std::unique_ptr<float[]> inputStorage_;
  std::unique_ptr<float[]> outputStorage_;
  std::unique_ptr<float*[]> inputs_;
  std::unique_ptr<float*[]> outputs_;
};

// The host's conversion of one float sample to 16 bits.
int16_t pluginSampleToPcm(float sample);

}  // namespace zelvo
