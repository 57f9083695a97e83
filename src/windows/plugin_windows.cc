/*
 * Loads a VST instrument DLL from the plug-in folder named after the current source and keeps
 * everything about it in one PluginState: the module, the PluginHost, and the objects for realtime
 * output. The plug-in's entry point runs on a helper thread with a time limit. Realtime audio uses
 * a thread with its own message queue, which the wave device notifies through CALLBACK_THREAD.
 * That thread refills each returned buffer from the host under the plug-in queue's mutex and
 * queues it again. A vectored exception handler ends the entry or audio thread on a hardware
 * fault, and a 250 ms timer on the user-interface thread then abandons the plug-in. An export
 * stops realtime output, drains the plug-in, streams blocks to a WAVE file or a BASS encoder, then
 * drains the plug-in again and restarts output.
 */
#include "windows/plugin_windows.h"

#include <mmsystem.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "bass/wave_header.h"
#include "playback/plugin_render.h"
#include "playback/sequencer.h"
#include "windows/app.h"
#include "windows/sound_source_windows.h"
#include "shell/settings.h"

namespace zelvo {

namespace {

// The services the host hands the plug-in: resizing its editor window, a clock, and its own
// folder.
class WindowsPluginEnvironment : public PluginEnvironment {
 public:
  // The requested size is for the client area. AdjustWindowRectEx turns it into the outer frame
  // using the window's current styles, with no menu. Only the size changes: position, z-order and
  // activation are left alone. Returns false when no editor window exists.
  bool sizeWindow(int width, int height) override {
    HWND window = pluginWindow();
    if (!window) return false;
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, GetWindowLongW(window, GWL_STYLE), FALSE, GetWindowLongW(window, GWL_EXSTYLE));
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
  }
  // timeGetTime counts milliseconds, so 1500 ms becomes 1.5e9 ns. The resolution stays at one
  // millisecond, and the value wraps after 2^32 ms.
  double nowNanoseconds() override { return static_cast<double>(timeGetTime()) * 1000000.0; }
  // The returned pointer stays valid until loadPlugin assigns folderAnsi again.
  const char* directory() override { return folderAnsi.c_str(); }

  // Filled by loadPlugin from GetDllDirectoryA after the DLL directory is set to the plug-in's
  // folder.
  std::string folderAnsi;
};

// The only instance lives in state(). The fields from `wave` down belong to the realtime output
// and exist only between startRealtime and stopRealtime.
struct PluginState {
  HMODULE module = nullptr;
  PluginHost host;
  WindowsPluginEnvironment environment;
  std::u16string name;
  std::u16string folder;  // with a trailing backslash
  // Whether a parameter file is believed to exist; the editor window's caption shows it.
  bool parameterFileSaved = false;

  // Realtime output.
  HWAVEOUT wave = nullptr;
  // The audio thread; the wave device posts its MM_WOM_* messages to threadId.
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  // Each header points into its own slice of `samples`, so `samples` must outlive the device's use
  // of the headers.
  std::vector<WAVEHDR> headers;
  std::unique_ptr<int16_t[]> samples;
  // Read and written only under the audio lock. While it is false, returned buffers are not queued
  // again.
  bool audioRunning = false;
  // The index of the next header to refill. The ring relies on the device returning buffers in the
  // order they were written.
  int nextWaveBuffer = 0;
};

// Created on first use and kept until the process ends.
PluginState& state() {
  static PluginState s;
  return s;
}

// A plug-in that faults must not take the program with it. Calls into the
// plug-in that may fault on their own thread (its entry point, the audio
// thread's rendering) run on threads named here; a hardware fault on one of
// them ends that thread alone, and the user-interface thread reports it and
// chooses no source.
constexpr DWORD FAULTED_EXIT = 0xDEADu;
// Zero means no such thread. The trap compares the faulting thread's id with these ids.
std::atomic<DWORD> entryThreadId{0};
std::atomic<DWORD> audioThreadId{0};
std::atomic<bool> audioFaulted{false};
// True while the audio thread holds the queue mutex, so the trap can release it for that thread.
std::atomic<bool> holdingAudioLock{false};

// Only these exception codes end a plug-in thread; C++ exceptions and every other code go on to
// normal handling.
bool isHardwareFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_IN_PAGE_ERROR:
      return true;
    default: return false;
  }
}

// Runs on the faulting thread itself, so ExitThread ends only that thread. ExitThread unwinds
// nothing, so the audio thread's mutex is unlocked here. Otherwise stopRealtime and drainPlugin on
// the user-interface thread would block on it forever. Faults on any other thread continue the
// search.
LONG CALLBACK trapPluginFault(EXCEPTION_POINTERS* info) {
  if (!isHardwareFault(info->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD self = GetCurrentThreadId();
  if (self == entryThreadId.load()) ExitThread(FAULTED_EXIT);
  if (self == audioThreadId.load()) {
    audioFaulted = true;
    if (holdingAudioLock.exchange(false)) app().pluginQueue.lock().unlock();
    ExitThread(FAULTED_EXIT);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// The handler is registered once. The first argument, 1, puts it ahead of handlers already
// registered.
void installFaultTrap() {
  static bool installed = false;
  if (!installed) AddVectoredExceptionHandler(1, trapPluginFault);
  installed = true;
}

// Allocated on the heap so that a hung entry thread can keep using it after runEntryPoint returns.
struct EntryCall {
  vst2::EntryPoint entry;
  vst2::Effect* effect = nullptr;
};

DWORD WINAPI callEntry(void* data) {
  auto* call = static_cast<EntryCall*>(data);
  // The id is stored before the call, so a fault inside the entry point is already recognised by
  // the trap.
  entryThreadId = GetCurrentThreadId();
  call->effect = call->entry(pluginHostCallback);
  return 0;
}

// Seconds a plug-in's entry point may take before it counts as hung.
constexpr DWORD ENTRY_TIMEOUT_MS = 5000;

// The plug-in's answer, or null after reporting a fault or a hang.
vst2::Effect* runEntryPoint(vst2::EntryPoint entry, const std::u16string& name, bool& failed) {
  installFaultTrap();
  auto* call = new EntryCall{entry};
  HANDLE thread = CreateThread(nullptr, 0, callEntry, call, 0, nullptr);
  // Stays true on every early return. Thread-creation failure returns null without a message.
  failed = true;
  if (!thread) {
    delete call;
    return nullptr;
  }
  const DWORD waited = WaitForSingleObject(thread, ENTRY_TIMEOUT_MS);
  DWORD exitCode = 0;
  // The exit code is FAULTED_EXIT only when the trap ended the thread.
  GetExitCodeThread(thread, &exitCode);
  CloseHandle(thread);
  // From here the trap no longer treats that thread as the entry thread.
  entryThreadId = 0;
  if (waited == WAIT_TIMEOUT) {
    // The hung thread keeps `call`; it is left to it.
    app().reporter.showSystemMessage(MESSAGE_WARNING, u"プラグインが応答しません", name);
    return nullptr;
  }
  vst2::Effect* effect = call->effect;
  delete call;
  if (exitCode == FAULTED_EXIT) {
    app().reporter.showSystemMessage(MESSAGE_WARNING, u"プラグインが異常終了しました", name);
    return nullptr;
  }
  // A null effect can still come back here; PluginHost::acceptable rejects it in loadPlugin.
  failed = false;
  return effect;
}

// Watches for a fault of the audio thread from the user-interface thread.
UINT_PTR faultWatch = 0;

// Runs on the user-interface thread through its timer. The exchange clears the flag, so each fault
// is reported once. The plug-in is abandoned and its window destroyed before the message box
// appears, and the source is dropped last.
void CALLBACK checkAudioFault(HWND, UINT, UINT_PTR, DWORD) {
  if (!audioFaulted.exchange(false)) return;
  state().host.abandon();
  destroyPluginWindow();
  app().reporter.showSystemMessage(MESSAGE_WARNING, u"プラグインが異常終了しました", state().name);
  selectNoSource();
}

// The queue's own mutex. The trap unlocks this same mutex after an audio-thread fault.
std::mutex& audioLock() { return app().pluginQueue.lock(); }

// `folder` ends with a backslash, so the file name is simply appended.
std::u16string parameterPath() { return state().folder + u"zelvo.prm"; }

// A plug-in with at most one program and no parameters has nothing to keep; null counts as none.
bool hasParameters(const vst2::Effect* effect) { return effect && (effect->numPrograms > 1 || effect->numParams > 0); }

// GetMessageW creates this thread's message queue on its first call. The loop ends on WM_QUIT, on
// an error, or on MM_WOM_CLOSE, which the device posts when it is closed.
DWORD WINAPI audioThread(void*) {
  PluginState& s = state();
  audioThreadId = GetCurrentThreadId();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == MM_WOM_CLOSE) break;
    if (msg.message != MM_WOM_DONE) continue;
    audioLock().lock();
    // Set only after locking, so the trap unlocks the mutex only while it is really held.
    holdingAudioLock = true;
    if (s.audioRunning) {
      WAVEHDR& header = s.headers[static_cast<size_t>(s.nextWaveBuffer)];
      s.host.renderBlock(reinterpret_cast<int16_t*>(header.lpData));
      waveOutWrite(s.wave, &header, sizeof header);
      // With 4 buffers the refill order is 0, 1, 2, 3, 0, ….
      s.nextWaveBuffer = (s.nextWaveBuffer + 1) % static_cast<int>(s.headers.size());
    }
    holdingAudioLock = false;
    audioLock().unlock();
  }
  audioThreadId = 0;
  return 0;
}

// The wave device may be missing; the plug-in then stays loaded without
// realtime audio.
void startRealtime() {
  PluginState& s = state();
  // Nothing happens when output is already open or no plug-in is running.
  if (s.wave || !s.host.running()) return;
  installFaultTrap();
  s.thread = CreateThread(nullptr, 0, audioThread, nullptr, 0, &s.threadId);
  if (!s.thread) return;
  // With no window, SetTimer returns a new id, and the callback runs from the user-interface
  // thread's message loop.
  if (!faultWatch) faultWatch = SetTimer(nullptr, 0, 250, checkAudioFault);
  // The thread's message queue must exist before the device posts to it.
  for (int i = 0; i < 100 && !PostThreadMessageW(s.threadId, WM_NULL, 0, 0); ++i) Sleep(1);
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  // 16-bit stereo: 2 channels × 2 bytes make 4 bytes per frame, so the bytes per second are the
  // rate × 4.
  format.nChannels = 2;
  format.nSamplesPerSec = PLUGIN_SAMPLE_RATE;
  format.nAvgBytesPerSec = PLUGIN_SAMPLE_RATE * 4;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  // CALLBACK_THREAD makes the device post MM_WOM_OPEN, MM_WOM_DONE and MM_WOM_CLOSE to the audio
  // thread. On failure the thread is sent MM_WOM_CLOSE itself, so it leaves its loop.
  if (waveOutOpen(&s.wave, WAVE_MAPPER, &format, s.threadId, 0, CALLBACK_THREAD) != MMSYSERR_NOERROR) {
    s.wave = nullptr;
    PostThreadMessageW(s.threadId, MM_WOM_CLOSE, 0, 0);
    WaitForSingleObject(s.thread, 2000);
    CloseHandle(s.thread);
    s.thread = nullptr;
    return;
  }
  // At least two buffers, so one can play while another is refilled; a setting of 1 gives 2.
  const int count = std::max(2, app().settings.waveBufferCount);
  s.headers.assign(static_cast<size_t>(count), WAVEHDR{});
  // One contiguous array, cut into `count` slices of PLUGIN_BLOCK_FRAMES stereo frames each.
  s.samples = std::make_unique<int16_t[]>(static_cast<size_t>(count) * PLUGIN_BLOCK_FRAMES * 2);
  for (int i = 0; i < count; ++i) {
    WAVEHDR& header = s.headers[static_cast<size_t>(i)];
    header.lpData = reinterpret_cast<LPSTR>(&s.samples[static_cast<size_t>(i) * PLUGIN_BLOCK_FRAMES * 2]);
    header.dwBufferLength = PLUGIN_BLOCK_BYTES;
    waveOutPrepareHeader(s.wave, &header, sizeof header);
  }
  {
    // Set before any buffer is written, so the first MM_WOM_DONE already finds the output running
    // and index 0.
    std::lock_guard guard(audioLock());
    s.audioRunning = true;
    s.nextWaveBuffer = 0;
  }
  // Every buffer starts queued; after that, each returned buffer triggers one refill.
  for (WAVEHDR& header : s.headers) waveOutWrite(s.wave, &header, sizeof header);
}

void stopRealtime() {
  PluginState& s = state();
  if (!s.wave) return;
  {
    // Cleared first, so the audio thread stops queueing buffers while the device is being emptied.
    std::lock_guard guard(audioLock());
    s.audioRunning = false;
  }
  if (faultWatch) KillTimer(nullptr, faultWatch);
  faultWatch = 0;
  // After a fault the device still returns buffers to a thread that is gone.
  waveOutReset(s.wave);
  // Waits up to 500 × 2 ms, about one second, for the device to give back every buffer.
  for (int i = 0; i < 500; ++i) {
    bool queued = false;
    for (WAVEHDR& header : s.headers) queued |= (header.dwFlags & WHDR_INQUEUE) != 0;
    if (!queued) break;
    Sleep(2);
  }
  // Closing the device posts MM_WOM_CLOSE, which ends the audio thread's loop. The headers and
  // samples are freed only after that.
  for (WAVEHDR& header : s.headers) waveOutUnprepareHeader(s.wave, &header, sizeof header);
  waveOutClose(s.wave);
  s.wave = nullptr;
  WaitForSingleObject(s.thread, 2000);
  CloseHandle(s.thread);
  s.thread = nullptr;
  s.headers.clear();
  s.samples.reset();
}

// Returns 0, or 1 to 4 after a message was shown: 1 no DLL, 2 not loadable, 3 no entry point or
// the entry point failed, 4 not an acceptable plug-in.
int loadPlugin(int mode) {
  App& a = app();
  PluginState& s = state();
  s.name = a.source.sourceName;
  s.folder = a.programs.pluginFolder + s.name + u"\\";
  // Dependent DLLs are then also searched in the plug-in's own folder. The same directory is read
  // back in ANSI for directory().
  SetDllDirectoryW(reinterpret_cast<const wchar_t*>(s.folder.c_str()));
  char ansi[MAX_PATH] = {};
  GetDllDirectoryA(MAX_PATH, ansi);
  s.environment.folderAnsi = ansi;

  // For a source "Foo" this is <plug-in folder>Foo\Foo.dll.
  const std::u16string dll = s.folder + s.name + u".dll";
  const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(dll.c_str()));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    a.reporter.showSystemMessage(MESSAGE_WARNING, u"フォルダ名と同名のDLLが見つかりません", s.name);
    return 1;
  }
  // A DLL that is no program for this machine (not a PE file, 32-bit) must
  // not raise the system's own error box.
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryW(reinterpret_cast<const wchar_t*>(dll.c_str()));
  SetErrorMode(oldMode);
  if (!module) {
    a.reporter.showSystemMessage(MESSAGE_WARNING, u"プラグインをロードできません", s.name);
    return 2;
  }
  // Looks for the VSTPluginMain export first, and the older "main" export otherwise.
  auto entry = reinterpret_cast<vst2::EntryPoint>(reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")));
  if (!entry) entry = reinterpret_cast<vst2::EntryPoint>(reinterpret_cast<void*>(GetProcAddress(module, "main")));
  if (!entry) {
    FreeLibrary(module);
    a.reporter.showSystemMessage(MESSAGE_WARNING, u"プラグインを起動できません", s.name);
    return 3;
  }
  s.host.setEnvironment(&s.environment);
  bool failed = false;
  vst2::Effect* effect = runEntryPoint(entry, s.name, failed);
  // runEntryPoint has already reported the fault or hang, if there was one.
  if (failed) return 3;
  if (!PluginHost::acceptable(effect)) {
    a.reporter.showSystemMessage(MESSAGE_WARNING, u"有効なプラグインではありません", s.name);
    return 4;
  }
  // The module is kept only once the effect has been accepted.
  s.module = module;
  s.host.start(effect, a.pluginQueue);
  s.parameterFileSaved = false;
  // The stored parameters are applied after the host has started the effect.
  if (hasParameters(effect)) loadParameterFile();
  if (mode == 1 && a.settings.showPluginEditor != 0) createPluginWindow();
  return 0;
}

}  // namespace

PluginHost& pluginHost() { return state().host; }
const std::u16string& pluginName() { return state().name; }
bool pluginLoaded() { return state().host.running(); }
bool parameterFileSaved() { return state().parameterFileSaved; }

// A non-zero mode loads the plug-in and a non-negative mode starts audio. So -1 loads without
// audio, and 1 loads and starts audio.
int openPlugin(int mode) {
  if (mode != 0) {
    const int result = loadPlugin(mode);
    if (result != 0) return result;
  }
  if (mode >= 0) startRealtime();
  return 0;
}

void closePlugin(int mode) {
  PluginState& s = state();
  // Audio stops before the plug-in is unloaded, so the audio thread no longer renders into it.
  if (mode >= 0) stopRealtime();
  if (mode != 0 && s.host.running()) {
    destroyPluginWindow();
    s.host.stop();
    s.parameterFileSaved = false;
  }
}

void loadParameterFile() {
  PluginState& s = state();
  vst2::Effect* effect = s.host.effect();
  if (!effect) return;
  ParameterValues values;
  // Without a readable file nothing changes, and the mark keeps its value.
  if (!readParameterFile(hostPlatform(), parameterPath(), values)) return;
  s.parameterFileSaved = true;
  // A negative program means the file stores no program.
  if (values.program >= 0) {
    s.host.dispatch(67);  // begin setting the program
    s.host.dispatch(vst2::EFF_SET_PROGRAM, 0, values.program);
    s.host.dispatch(68);
  }
  // Indices outside 0..numParams-1 are skipped, and all of them are skipped when the effect has no
  // setParameter.
  for (const auto& [index, value] : values.parameters)
    if (index >= 0 && index < effect->numParams && effect->setParameter)
      effect->setParameter(effect, index, static_cast<float>(value));
}

void saveParameterFile(bool save) {
  PluginState& s = state();
  vst2::Effect* effect = s.host.effect();
  if (!effect) return;
  bool done = false;
  // The file holds the plug-in name, the program count, the current program and each parameter
  // value. A parameter is 0 when the effect has no getParameter.
  if (save) {
    ParameterFile file;
    file.pluginName = s.name;
    file.programCount = effect->numPrograms;
    file.currentProgram = static_cast<int32_t>(s.host.dispatch(vst2::EFF_GET_PROGRAM));
    for (int i = 0; i < effect->numParams; ++i)
      file.parameters.push_back(effect->getParameter ? effect->getParameter(effect, i) : 0.0f);
    done = writeParameterFile(hostPlatform(), parameterPath(), file);
  } else {
    done = hostPlatform().removeFile(parameterPath());
  }
  // A file that could not be written or removed: the mark tells what is
  // really there.
  s.parameterFileSaved = done ? save : hostPlatform().fileKind(parameterPath()) == FileKind::PLAIN_FILE;
  updatePluginWindowCaption();
}

namespace {

// Search state for visitTopWindow: the owner to match, the program's own module, the first hit,
// and whether to close rather than find.
struct FindForeign {
  HWND parent;
  HMODULE own;
  HWND found = nullptr;
  bool closeAll = false;
};

// A window is skipped when it is invisible, not owned by `parent`, or created with the program's
// own instance. In find mode the first match stops the enumeration.
BOOL CALLBACK visitTopWindow(HWND window, LPARAM data) {
  auto& find = *reinterpret_cast<FindForeign*>(data);
  if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != find.parent) return TRUE;
  if (reinterpret_cast<HMODULE>(GetWindowLongPtrW(window, GWLP_HINSTANCE)) == find.own) return TRUE;
  if (!find.closeAll) {
    find.found = window;
    return FALSE;
  }
  ShowWindow(window, SW_HIDE);
  SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  return TRUE;
}

}  // namespace

// A plug-in dialog owned by the editor's host window counts; the program's own windows do not.
bool pluginWindowOpen() {
  HWND host = pluginWindow();
  if (!host) return false;
  FindForeign find{host, app().instance};
  EnumWindows(visitTopWindow, reinterpret_cast<LPARAM>(&find));
  if (!find.found) return false;
  SetFocus(find.found);
  // Flashes the caption and the taskbar button 8 times at 64 ms intervals.
  FLASHWINFO flash{sizeof flash, find.found, FLASHW_ALL, 8, 64};
  FlashWindowEx(&flash);
  return true;
}

void closeForeignWindows(HWND parent) {
  if (!parent) return;
  FindForeign find{parent, app().instance};
  find.closeAll = true;
  EnumWindows(visitTopWindow, reinterpret_cast<LPARAM>(&find));
}

namespace {

// Writes the WAVE header up front with the final data size, so the size must be known before
// rendering. finish closes the file by releasing it.
class WaveFileWriter : public BlockWriter {
 public:
  explicit WaveFileWriter(std::unique_ptr<ByteWriter> file) : file_(std::move(file)) {}
  bool begin(uint32_t dataBytes) {
    uint8_t header[bass::WAVE_HEADER_BYTES];
    bass::putWaveHeader(header, {}, dataBytes);
    // A file that could not be opened gives false here; write must not be reached after that.
    return file_ && file_->write(header, sizeof header);
  }
  bool write(const uint8_t* block, uint32_t size) override { return file_->write(block, size); }
  int finish() override {
    file_.reset();
    return RENDER_OK;
  }

 private:
  std::unique_ptr<ByteWriter> file_;
};

// PCM is pushed into a BASS push stream in decode mode with an encoder attached to it. Pulling the
// same number of bytes back out through channelGetData is what feeds the data to the encoder.
class EncoderWriter : public BlockWriter {
 public:
  EncoderWriter(BassApi& bass, bool lameOptions) : bass_(bass), lameOptions_(lameOptions) {}
  bool begin(const std::u16string& commandLine) {
    if (!bass_.init || !bass_.streamCreate || !bass_.encodeStart || !bass_.streamPutData) return false;
    // -1 is BASS's default output device.
    if (!bass_.init(-1, PLUGIN_SAMPLE_RATE, 0, app().mainWindow, nullptr)) return false;
    // BASS_STREAMPROC_PUSH: the stream takes what is put into it.
    stream_ = bass_.streamCreate(PLUGIN_SAMPLE_RATE, 2, BASS_STREAM_DECODE, BASS_STREAMPROC_PUSH, nullptr);
    if (stream_) encoder_ = bass_.encodeStart(stream_, commandLine.c_str(), ENCODE_MP3_FLAGS, nullptr, nullptr);
    // Either failure, of the stream or of the encoder, frees BASS again.
    if (!encoder_) {
      bass_.free();
      return false;
    }
    return true;
  }
  bool write(const uint8_t* block, uint32_t size) override {
    bass_.streamPutData(stream_, block, size);
    // Blocks must be no larger than PLUGIN_BLOCK_BYTES, since that is the size of this buffer.
    uint8_t scratch[PLUGIN_BLOCK_BYTES];
    bass_.channelGetData(stream_, scratch, size);
    // The block counts as written only while the encoder is still active.
    return bass_.encodeIsActive(encoder_) == 1;
  }
  int failureResult() override {
    stop();
    // When LAME options were given, a failed encode is reported as a problem with those options.
    return lameOptions_ ? RENDER_LAME_OPTIONS : RENDER_FAILED;
  }
  int finish() override {
    stop();
    return RENDER_OK;
  }

 private:
  // Zeroing stream_ makes a second call, through finish after failureResult, do nothing.
  void stop() {
    if (!stream_) return;
    bass_.encodeStop(stream_);
    bass_.free();
    stream_ = 0;
  }
  BassApi& bass_;
  bool lameOptions_;
  BassHandle stream_ = 0;
  BassHandle encoder_ = 0;
};

// Empties the queue into the plug-in and lets 64 s of its tails die away.
void drainPlugin() {
  PluginState& s = state();
  std::lock_guard guard(audioLock());
  if (!s.host.running()) return;
  int16_t scratch[PLUGIN_BLOCK_FRAMES * 2];
  if (app().pluginQueue.count()) s.host.renderBlock(scratch);
  for (int i = 0; i < 16000; ++i) s.host.renderSilently();
}

}  // namespace

// Batch mode only loads the plug-in and unloads it at the end. Otherwise the idle timer is paused,
// realtime output stopped and the plug-in drained, so earlier notes do not sound in the export.
// All of this is undone afterwards.
int renderPluginAudio(const Song& song, bool mp3, const std::u16string& target, AudioExportUi& ui, bool batchMode) {
  App& a = app();
  bool idleWasRunning = false;
  if (batchMode) {
    if (openPlugin(-1) != 0) return RENDER_SOURCE_FAILED;
  } else {
    idleWasRunning = pausePluginIdle();
    closePlugin(0);
    drainPlugin();
  }
  // Stays RENDER_FAILED when the writer cannot begin.
  int result = RENDER_FAILED;
  // One block per song position: a songEnd of 999 gives 1000 blocks, and 1000 × PLUGIN_BLOCK_BYTES
  // of WAVE data.
  const uint32_t total = song.songEnd + 1;
  const auto progress = [&ui, total, counter = 0u]() mutable { ui.showProgress(++counter, total); };
  // The song's reset block goes first, as at every start of playback; the
  // sequencer that builds it lives until the blocks are rendered, since the
  // queue points at its messages.
  struct Forward : PlaybackSink {
    MidiSink* to = nullptr;
    void sendShort(uint32_t message) override { to->shortMessage(message); }
    void sendLong(uint32_t length, const uint8_t* bytes) override { to->longMessage(bytes, length); }
  } forward;
  Sequencer resetter(a.song, forward);
  const auto reset = [&](MidiSink& sink) {
    forward.to = &sink;
    resetter.sendSongReset();
  };
  if (mp3) {
    EncoderWriter writer(a.bass, song.lameOptions != nullptr);
    if (a.bass.hasEncoder() && writer.begin(target)) {
      ui.showProgress(0, total);
      result = renderSongThroughPlugin(song, state().host, a.pluginQueue, reset, writer, progress);
    }
  } else {
    WaveFileWriter writer(hostPlatform().openWrite(target));
    if (writer.begin(total * PLUGIN_BLOCK_BYTES)) {
      ui.showProgress(0, total);
      result = renderSongThroughPlugin(song, state().host, a.pluginQueue, reset, writer, progress);
    }
  }
  if (batchMode) {
    closePlugin(-1);
  } else {
    drainPlugin();
    openPlugin(0);
    if (idleWasRunning) resumePluginIdle();
  }
  return result;
}

}  // namespace zelvo
