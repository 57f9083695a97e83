/*
 * Hosts one VST 2 instrument. acceptable() screens what a plug-in entry point returned. start()
 * runs the start-up dispatch calls, allocates per-channel float buffers and opens the event queue.
 * Each process() hands over the queued events, renders one 192-frame block and empties the queue,
 * and renderBlock() turns that block into interleaved 16-bit stereo through pluginSampleToPcm. The
 * callback gets no host argument, so it answers from file-level state that setEnvironment() points
 * at one host, and only that host's environment answers.
 */
#include "playback/plugin_host.h"

#include <cmath>

namespace zelvo {

namespace {

// Shared by every plug-in's callback; set by setEnvironment() and cleared only by the destructor
// of the host that set them.
PluginEnvironment* currentEnvironment = nullptr;
PluginHost* currentHost = nullptr;

// One time record for all callers: only nanoSeconds changes, refreshed on each time request, and
// plug-ins get a pointer to this same record.
vst2::TimeInfo timeInfo{0.0, 48000.0, 0.0, 1.0, 125.0, 0.0, 0.0, 1.0, 4, 4, 0, 0, 0, 0};

}  // namespace

intptr_t pluginHostCallback(vst2::Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                            float opt) {
  switch (opcode) {
    case vst2::HOST_VERSION: return 2400;
    case vst2::HOST_IDLE:
      // Passes the host's idle back to the plug-in as its editor idle call, when it has a
      // dispatcher to call.
      if (effect && effect->dispatcher) effect->dispatcher(effect, vst2::EFF_EDIT_IDLE, 0, 0, nullptr, 0);
      return 0;
    case vst2::HOST_GET_TIME:
      timeInfo.nanoSeconds = currentEnvironment ? currentEnvironment->nowNanoseconds() : 0.0;
      return reinterpret_cast<intptr_t>(&timeInfo);
    case vst2::HOST_SIZE_WINDOW:
      // Reports success even when the environment has no editor window to resize.
      if (currentEnvironment) currentEnvironment->sizeWindow(index, static_cast<int>(value));
      return 1;
    case vst2::HOST_GET_DIRECTORY:
      return reinterpret_cast<intptr_t>(currentEnvironment ? currentEnvironment->directory() : "");
    default: return 0;
  }
}

int16_t pluginSampleToPcm(float sample) {
  // Example: 1.0 gives 32767.5 - 0.5 = 32767; -0.5 gives -16384.25, truncated toward zero to
  // -16384.
  double v = std::trunc(static_cast<double>(sample) * 32767.5 - 0.5);
  if (!(v >= -32768.0)) v = -32768.0;  // also NaN
  if (v > 32767.0) v = 32767.0;
  return static_cast<int16_t>(v);
}

PluginHost::~PluginHost() {
  stop();
  // Clears the shared state only if no other host has taken it over since.
  if (currentHost == this) {
    currentHost = nullptr;
    currentEnvironment = nullptr;
  }
}

void PluginHost::setEnvironment(PluginEnvironment* environment) {
  currentHost = this;
  currentEnvironment = environment;
}

bool PluginHost::acceptable(const vst2::Effect* effect) {
  return effect && effect->magic == vst2::MAGIC && (effect->flags & vst2::FLAG_IS_SYNTH) && effect->dispatcher &&
         effect->processReplacing && effect->numOutputs >= 1 && effect->numOutputs <= PLUGIN_MAX_CHANNELS &&
         effect->numInputs >= 0 && effect->numInputs <= PLUGIN_MAX_CHANNELS;
}

intptr_t PluginHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  return effect_ ? effect_->dispatcher(effect_, opcode, index, value, ptr, opt) : 0;
}

void PluginHost::start(vst2::Effect* effect, PluginEventQueue& queue) {
  // Shuts down any plug-in still running before this one replaces it.
  stop();
  effect_ = effect;
  queue_ = &queue;
  dispatch(vst2::EFF_OPEN);
  dispatch(vst2::EFF_SET_SAMPLE_RATE, 0, 0, nullptr, static_cast<float>(PLUGIN_SAMPLE_RATE));
  dispatch(vst2::EFF_SET_BLOCK_SIZE, 0, PLUGIN_BLOCK_FRAMES);
  dispatch(vst2::EFF_SET_PROCESS_PRECISION, 0, 0);
  dispatch(vst2::EFF_MAINS_CHANGED, 0, 1);
  dispatch(vst2::EFF_START_PROCESS);

  const int inputs = effect->numInputs, outputs = effect->numOutputs;
  // A plug-in without inputs still gets one buffer, so the array passed to processReplacing is
  // never empty; make_unique zero-fills every buffer.
  inputStorage_ = std::make_unique<float[]>(static_cast<size_t>(inputs > 0 ? inputs : 1) * PLUGIN_BLOCK_FRAMES);
  outputStorage_ = std::make_unique<float[]>(static_cast<size_t>(outputs) * PLUGIN_BLOCK_FRAMES);
  inputs_ = std::make_unique<float*[]>(static_cast<size_t>(inputs > 0 ? inputs : 1));
  outputs_ = std::make_unique<float*[]>(static_cast<size_t>(outputs));
  for (int i = 0; i < (inputs > 0 ? inputs : 1); ++i) inputs_[i] = &inputStorage_[static_cast<size_t>(i) * PLUGIN_BLOCK_FRAMES];
  for (int i = 0; i < outputs; ++i) outputs_[i] = &outputStorage_[static_cast<size_t>(i) * PLUGIN_BLOCK_FRAMES];
  // Opened last, so senders can only queue once the plug-in has been started.
  queue.open();
}

void PluginHost::stop() {
  if (!effect_) return;
  dispatch(vst2::EFF_STOP_PROCESS);
  dispatch(vst2::EFF_MAINS_CHANGED, 0, 0);
  dispatch(vst2::EFF_CLOSE);
  abandon();
}

// Makes no call into the plug-in; closing the queue makes later pushes fail.
void PluginHost::abandon() {
  effect_ = nullptr;
  if (queue_) queue_->close();
  queue_ = nullptr;
  inputStorage_.reset();
  outputStorage_.reset();
  inputs_.reset();
  outputs_.reset();
}

void PluginHost::process() {
  // Needs a running plug-in and the queue's lock held; events are handed over only when some are
  // queued.
  if (vst2::Events* events = queue_->pending()) dispatch(vst2::EFF_PROCESS_EVENTS, 0, 0, events);
  effect_->processReplacing(effect_, inputs_.get(), outputs_.get(), PLUGIN_BLOCK_FRAMES);
  queue_->clear();
}

void PluginHost::renderSilently() {
  if (effect_) process();
}

void PluginHost::renderBlock(int16_t* out) {
  // With nothing running, the block is 384 zero samples of silence.
  if (!effect_) {
    for (int i = 0; i < PLUGIN_BLOCK_FRAMES * 2; ++i) out[i] = 0;
    return;
  }
  process();
  const float* left = outputs_[0];
  // Example: with numOutputs 1, both the left and the right channel read output 0.
  const float* right = outputs_[effect_->numOutputs > 1 ? 1 : 0];
  for (int frame = 0; frame < PLUGIN_BLOCK_FRAMES; ++frame) {
    out[frame * 2] = pluginSampleToPcm(left[frame]);
    out[frame * 2 + 1] = pluginSampleToPcm(right[frame]);
  }
}

}  // namespace zelvo
