// The few VST 2 structures the program shares with plug-ins, declared from
// the published binary interface (32-bit fields, pointer-sized where the
// interface has pointers). Layouts are checked by static_asserts below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelvo::vst2 {

constexpr int32_t EVENT_MIDI = 1;
constexpr int32_t EVENT_SYSEX = 6;
constexpr int32_t MIDI_EVENT_IS_REALTIME = 1;

struct Event {
  int32_t type;
  int32_t byteSize;  // of the event after these two fields
  int32_t deltaFrames;
  int32_t flags;
  char data[16];
};

struct MidiEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t noteLength;
  int32_t noteOffset;
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};

struct MidiSysexEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t dumpBytes;
  intptr_t reserved1;
  char* sysexDump;
  intptr_t reserved2;
};

// A block of events handed to the plug-in: the count, then that many
// pointers (the array runs past its declared two).
struct Events {
  int32_t numEvents;
  intptr_t reserved;
  Event* events[2];
};

// The block's event pointers, past the two the declaration shows.
inline Event** eventSlots(Events* block) {
  return reinterpret_cast<Event**>(reinterpret_cast<unsigned char*>(block) + offsetof(Events, events));
}

static_assert(sizeof(Event) == 32);
static_assert(sizeof(MidiEvent) == 32);
static_assert(offsetof(MidiSysexEvent, sysexDump) == (sizeof(void*) == 8 ? 32 : 24));
static_assert(offsetof(Events, events) == sizeof(void*) * 2);

}  // namespace zelvo::vst2

namespace zelvo::vst2 {

struct Effect;
using HostCallback = intptr_t (*)(Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt);
using Dispatcher = intptr_t (*)(Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt);
using ProcessFloat = void (*)(Effect* effect, float** inputs, float** outputs, int32_t frames);
using SetParameter = void (*)(Effect* effect, int32_t index, float value);
using GetParameter = float (*)(Effect* effect, int32_t index);
using EntryPoint = Effect* (*)(HostCallback host);

constexpr int32_t MAGIC = 'V' << 24 | 's' << 16 | 't' << 8 | 'P';

// The plug-in's description of itself, as the interface lays it out.
struct Effect {
  int32_t magic;
  Dispatcher dispatcher;
  ProcessFloat process;  // the old accumulating call; not used
  SetParameter setParameter;
  GetParameter getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  intptr_t reserved1;
  intptr_t reserved2;
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32_t uniqueId;
  int32_t version;
  ProcessFloat processReplacing;
  void* processDoubleReplacing;
  char future[56];
};

constexpr int32_t FLAG_HAS_EDITOR = 1;
constexpr int32_t FLAG_CAN_REPLACING = 1 << 4;
constexpr int32_t FLAG_PROGRAM_CHUNKS = 1 << 5;
constexpr int32_t FLAG_IS_SYNTH = 1 << 8;

// Calls into the plug-in.
enum EffectOpcode : int32_t {
  EFF_OPEN = 0,
  EFF_CLOSE = 1,
  EFF_SET_PROGRAM = 2,
  EFF_GET_PROGRAM = 3,
  EFF_SET_SAMPLE_RATE = 10,
  EFF_SET_BLOCK_SIZE = 11,
  EFF_MAINS_CHANGED = 12,
  EFF_EDIT_GET_RECT = 13,
  EFF_EDIT_OPEN = 14,
  EFF_EDIT_CLOSE = 15,
  EFF_EDIT_IDLE = 19,
  EFF_PROCESS_EVENTS = 25,
  EFF_GET_EFFECT_NAME = 45,
  EFF_START_PROCESS = 71,
  EFF_STOP_PROCESS = 72,
  EFF_SET_PROCESS_PRECISION = 77,
};

// Calls from the plug-in to the host.
enum HostOpcode : int32_t {
  HOST_AUTOMATE = 0,
  HOST_VERSION = 1,
  HOST_IDLE = 3,
  HOST_GET_TIME = 7,
  HOST_SIZE_WINDOW = 15,
  HOST_GET_DIRECTORY = 41,
};

struct TimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;
  int32_t flags;
};

// An editor's rectangle.
struct EditorRect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

static_assert(offsetof(Effect, processReplacing) == (sizeof(void*) == 8 ? 120 : 80));
static_assert(sizeof(TimeInfo) == 88);

}  // namespace zelvo::vst2
