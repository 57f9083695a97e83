// Plays a loaded font the way a song would: a few of its presets on melodic
// channels and the drum channel, with bends, controllers and the sustain
// pedal, then releases everything. Whatever the font holds, the synthesizer
// must neither crash nor produce anything but finite samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "synth/synth.h"

namespace zelvo::fuzzing {

inline void renderChecked(synth::Synth& s, size_t frames) {
  std::vector<float> out(frames * 2);
  s.renderFloat(out.data(), frames);
  for (float v : out)
    if (!std::isfinite(v)) __builtin_trap();
}

inline void playFont(const synth::SoundFontPtr& font) {
  synth::SynthConfig config;
  config.maxVoices = 24;
  synth::Synth s(config);
  synth::FontMapping mapping;
  mapping.font = font;
  s.setFonts({mapping});
  auto send = [&](std::initializer_list<uint8_t> bytes, uint32_t offset = 0) {
    std::vector<uint8_t> b(bytes);
    s.sendMidi(b, offset);
  };
  // Up to three presets, each on its own channel with its own bank.
  int ch = 0;
  for (size_t i = 0; i < font->presets.size() && ch < 3; ++i, ++ch) {
    const synth::Preset& p = font->presets[i];
    send({static_cast<uint8_t>(0xB0 | ch), 0, static_cast<uint8_t>(p.bank & 0x7F)});
    send({static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(p.program & 0x7F)});
  }
  send({0xB0, 1, 90});
  send({0xE1, 0x00, 0x60});
  send({0xB2, 64, 127});
  for (int key : {0, 36, 60, 61, 84, 127})
    for (int c = 0; c < 3; ++c) send({static_cast<uint8_t>(0x90 | c), static_cast<uint8_t>(key), 100}, 7 * key);
  send({0x99, 36, 127});
  send({0x99, 42, 1});
  renderChecked(s, 1500);
  send({0xE1, 0x7F, 0x7F});
  for (int key : {0, 36, 60, 61, 84, 127})
    for (int c = 0; c < 3; ++c) send({static_cast<uint8_t>(0x80 | c), static_cast<uint8_t>(key), 0}, key);
  send({0xB2, 64, 0});
  renderChecked(s, 1500);
  s.reset();
  renderChecked(s, 64);
}

}  // namespace zelvo::fuzzing
