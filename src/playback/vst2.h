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

static_assert(sizeof(Event) == 32);
static_assert(sizeof(MidiEvent) == 32);
static_assert(offsetof(MidiSysexEvent, sysexDump) == (sizeof(void*) == 8 ? 32 : 24));
static_assert(offsetof(Events, events) == sizeof(void*) * 2);

}  // namespace zelvo::vst2
