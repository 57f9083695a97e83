// A small VST 2 instrument for the host's tests. One source, several
// builds: the instrument itself (with an editor window, one program, one
// gain parameter and a parameter chunk) and variants that are refused or
// behave oddly on purpose (see ZELVO_TEST_VARIANT below).
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "playback/vst2.h"
#include "test_instrument_sound.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

// 0 instrument, 1 effect (no synth flag), 2 entry returns null, 3 wrong
// magic, 4 no outputs, 5 one output (mono), 6 absurd output count, 7 no
// entry point at all, 8 crashes in its entry point, 9 never returns from
// it, 10 crashes when it renders its first note.
#ifndef ZELVO_TEST_VARIANT
#define ZELVO_TEST_VARIANT 0
#endif

namespace zelvo::test_instrument {
namespace {

using namespace zelvo::vst2;

// One held note. age is the number of frames already rendered since the first frame of its note-on
// block, and it drives the sine's phase.
struct Voice {
  int key;
  int velocity;
  int64_t age;
};

// Lives behind effect.object. It is made by create and deleted by EFF_CLOSE, which frees the
// Effect along with it because effect is a member.
struct Instrument {
  Effect effect{};
  HostCallback host = nullptr;
  std::vector<Voice> voices;
  float gain = 1.0f;
  int program = 0;
  // Holds the gain's bytes for the host. The pointer handed out by opcode 23 points here and stays
  // valid as long as the instrument does.
  char chunk[16] = {};
  int32_t blockSize = 0;
  float sampleRate = 0;
  // Counts every event of any type, not only MIDI.
  long eventsReceived = 0;
  // GS resets received, counted on the audio thread and shown in the
  // editor at its next idle call, where a test can read them.
  std::atomic<long> gsResets{0};
  // Set from the audio thread by CC 119 and acted on at the next editor idle call.
  bool wantsOptionsWindow = false;
#ifdef _WIN32
  // The count last written into the editor's caption, so that idle rewrites the caption only when
  // the count has changed.
  long shownResets = 0;
  HWND editor = nullptr;
  HWND options = nullptr;
#endif
};

Instrument* of(Effect* effect) { return static_cast<Instrument*>(effect->object); }

// The channel bits are masked off, so all channels act the same. A note-on with velocity 0 counts
// as a note-off, e.g. 0x93 60 0 releases key 60. Only the first voice with that key is removed, so
// a key struck twice needs two offs.
void handleMidi(Instrument& self, const unsigned char* data) {
  const int status = data[0] & 0xF0;
  const int key = data[1] & 0x7F;
  const int velocity = data[2] & 0x7F;
  if (status == 0x90 && velocity > 0) {
    self.voices.push_back({key, velocity, 0});
  } else if (status == 0x80 || status == 0x90) {
    for (size_t i = 0; i < self.voices.size(); ++i)
      if (self.voices[i].key == key) {
        self.voices.erase(self.voices.begin() + static_cast<long>(i));
        break;
      }
  } else if (status == 0xB0 && (key == 120 || key == 123)) {
    self.voices.clear();
  } else if (status == 0xB0 && key == 119) {
    // CC 119 asks for a window of the instrument's own over its editor,
    // opened at the next idle call (on the window's thread).
    self.wantsOptionsWindow = velocity != 0;
  }
}

intptr_t dispatch(Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  Instrument& self = *of(effect);
  switch (opcode) {
    // The Effect is gone after this, so the host must not call it again.
    case EFF_CLOSE:
      delete &self;
      return 1;
    case EFF_SET_PROGRAM: self.program = static_cast<int>(value); return 0;
    case EFF_GET_PROGRAM: return self.program;
    case EFF_SET_SAMPLE_RATE: self.sampleRate = opt; return 0;
    case EFF_SET_BLOCK_SIZE: self.blockSize = static_cast<int32_t>(value); return 0;
    // Every event is counted. MIDI events go to handleMidi, and sysex events are compared with a
    // GS reset.
    case EFF_PROCESS_EVENTS: {
      auto* events = static_cast<Events*>(ptr);
      for (int32_t i = 0; i < events->numEvents; ++i) {
        ++self.eventsReceived;
        if (eventSlots(events)[i]->type == EVENT_MIDI)
          handleMidi(self, reinterpret_cast<const unsigned char*>(reinterpret_cast<MidiEvent*>(eventSlots(events)[i])->midiData));
        if (eventSlots(events)[i]->type == EVENT_SYSEX) {
          const auto* sysex = reinterpret_cast<MidiSysexEvent*>(eventSlots(events)[i]);
          static const unsigned char GS_RESET[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
          // Only a message of exactly this length and these bytes counts. The counter is atomic
          // because the editor thread reads it.
          if (sysex->dumpBytes == sizeof GS_RESET && std::memcmp(sysex->sysexDump, GS_RESET, sizeof GS_RESET) == 0)
            ++self.gsResets;
        }
      }
      return 1;
    }
    case EFF_GET_EFFECT_NAME: std::strcpy(static_cast<char*>(ptr), "Zelvo Test Sine"); return 1;
    case 23: {  // the parameter chunk
      // Copies the gain into the member buffer, gives the host its address, and returns the byte
      // count.
      std::memcpy(self.chunk, &self.gain, sizeof self.gain);
      *static_cast<void**>(ptr) = self.chunk;
      return sizeof self.gain;
    }
    case 24:
      // The gain is restored only when the host passes at least the gain's size in bytes. Shorter
      // data is ignored, and the call reports 1 either way.
      if (value >= static_cast<intptr_t>(sizeof self.gain)) std::memcpy(&self.gain, ptr, sizeof self.gain);
      return 1;
#ifdef _WIN32
    case EFF_EDIT_GET_RECT: {
      // Static, so every instance hands out the same rectangle.
      static EditorRect rect{0, 0, 120, 240};
      *static_cast<EditorRect**>(ptr) = &rect;
      return 1;
    }
    case EFF_EDIT_OPEN:
      // A child of the window the host passes in ptr, sized 240×120.
      self.editor = CreateWindowExW(0, L"STATIC", L"Zelvo test sine", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE,
                                    0, 0, 240, 120,
                                    static_cast<HWND>(ptr), nullptr, nullptr, nullptr);
      return self.editor != nullptr;
    case EFF_EDIT_CLOSE:
      if (self.options) DestroyWindow(self.options);
      if (self.editor) DestroyWindow(self.editor);
      self.editor = self.options = nullptr;
      return 1;
    case EFF_EDIT_IDLE:
      if (self.editor && self.gsResets != self.shownResets) {
        self.shownResets = self.gsResets;
        SetWindowTextW(self.editor, (L"Zelvo test sine, GS resets: " + std::to_wstring(self.shownResets)).c_str());
      }
      if (self.wantsOptionsWindow && !self.options && self.editor) {
        HMODULE own = nullptr;
        // Asks for the module that contains dispatch, which gives this instrument's own module as
        // the window's instance without changing its reference count.
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&dispatch), &own);
        // A popup owned by the editor's top-level window, so it floats over the host rather than
        // inside the editor.
        self.options = CreateWindowExW(0, L"STATIC", L"Zelvo test sine options",
                                       WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100, 100, 200, 80,
                                       GetAncestor(self.editor, GA_ROOT), nullptr, own, nullptr);
      } else if (!self.wantsOptionsWindow && self.options) {
        DestroyWindow(self.options);
        self.options = nullptr;
      }
      return 0;
#endif
    default: return 0;
  }
}

// Outputs are cleared first, then each voice is added to every channel, so all channels carry the
// same signal. Inputs are not read.
void processReplacing(Effect* effect, float** inputs, float** outputs, int32_t frames) {
  Instrument& self = *of(effect);
  for (int32_t channel = 0; channel < effect->numOutputs; ++channel)
    std::memset(outputs[channel], 0, sizeof(float) * static_cast<size_t>(frames));
  // Variant 10 renders silence until a voice exists, then crashes.
  if (ZELVO_TEST_VARIANT == 10 && !self.voices.empty()) *static_cast<volatile int*>(nullptr) = 1;
  for (Voice& voice : self.voices) {
    for (int32_t frame = 0; frame < frames; ++frame) {
      const float sample = noteSample(voice.key, voice.velocity, self.gain, voice.age + frame);
      for (int32_t channel = 0; channel < effect->numOutputs; ++channel) outputs[channel][frame] += sample;
    }
    // The phase carries on into the next block; a note started at age 0 renders frames 512 to 1023
    // in the second 512-frame block.
    voice.age += frames;
  }
}

void setParameter(Effect* effect, int32_t index, float value) {
  // Only parameter 0, the gain, exists; other indices are ignored.
  if (index == 0) of(effect)->gain = value;
}

float getParameter(Effect* effect, int32_t index) { return index == 0 ? of(effect)->gain : 0.0f; }

}  // namespace

Effect* create(HostCallback host) {
  if (ZELVO_TEST_VARIANT == 2) return nullptr;
  if (ZELVO_TEST_VARIANT == 8) *static_cast<volatile int*>(nullptr) = 1;
#ifdef _WIN32
  if (ZELVO_TEST_VARIANT == 9) Sleep(INFINITE);
#endif
  // A host that is missing or answers 0 to the version query gets no instrument.
  if (!host || host(nullptr, HOST_VERSION, 0, 0, nullptr, 0) == 0) return nullptr;
  auto* self = new Instrument;
  self->host = host;
  Effect& e = self->effect;
  e.magic = ZELVO_TEST_VARIANT == 3 ? 0x12345678 : MAGIC;
  e.dispatcher = dispatch;
  e.setParameter = setParameter;
  e.getParameter = getParameter;
  e.numPrograms = 1;
  e.numParams = 1;
  e.numInputs = 0;
  // Variants 4, 5 and 6 give 0, 1 and 100000 outputs; every other build gives 2.
  e.numOutputs = ZELVO_TEST_VARIANT == 4 ? 0 : ZELVO_TEST_VARIANT == 5 ? 1 : ZELVO_TEST_VARIANT == 6 ? 100000 : 2;
  e.flags = FLAG_CAN_REPLACING | FLAG_PROGRAM_CHUNKS | (ZELVO_TEST_VARIANT == 1 ? 0 : FLAG_IS_SYNTH);
#ifdef _WIN32
  e.flags |= FLAG_HAS_EDITOR;
#endif
  e.object = self;
  e.uniqueId = 0x5A73696E;
  e.version = 1;
  e.processReplacing = processReplacing;
  return &e;
}

// Lets tests that link the instrument directly read the event count.
long eventsReceived(Effect* effect) { return of(effect)->eventsReceived; }

}  // namespace zelvo::test_instrument

#if defined(ZELVO_TEST_INSTRUMENT_DLL) && ZELVO_TEST_VARIANT != 7
// The DLL entry point, which the variant 7 build leaves out.
extern "C" __declspec(dllexport) zelvo::vst2::Effect* VSTPluginMain(zelvo::vst2::HostCallback host) {
  return zelvo::test_instrument::create(host);
}
#endif
