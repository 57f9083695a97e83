// A MidiSink that writes down what it is sent, as hex texts tests can
// compare: "90 3C 64" for a short message, "SX F0 41 ... F7" for a long one.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "playback/midi_sink.h"

namespace zelvo::testing {

struct RecordingMidiSink : MidiSink {
  std::vector<std::string> sent;

  void shortMessage(uint32_t message) override {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X", message & 0xFF, (message >> 8) & 0xFF, (message >> 16) & 0xFF);
    sent.push_back(text);
  }
  void longMessage(const uint8_t* bytes, uint32_t length) override {
    std::string text = "SX";
    for (uint32_t i = 0; i < length; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
      text += hex;
    }
    sent.push_back(text);
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(sent);
    return out;
  }
};

}  // namespace zelvo::testing
