// The wave shaping and venue dialogs without their windows: the messages
// their controls send, the texts they show and copy, the wave shaping
// graphs, and the venue's GS reverb and chorus set-up.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "view/audition.h"
#include "view/canvas.h"

namespace zelvo {

// Wave shaping: velocity, reverb, modulation, chorus and the eight voice
// parameters of the audition channel.
class WaveShaping {
 public:
  // `channel`: 0 for the instrument audition, 9 for the drums.
  WaveShaping(AuditionState& state, MidiSink& sink, int channel) : s_(state), sink_(sink), channel_(channel) {}

  // Slider 0 velocity, 1 reverb, 2 modulation, 3 chorus moved to `value`.
  void moveSlider(int slider, int value);
  // "v100", "R40", "W0", "Q0".
  std::u16string sliderText(int slider) const;
  // Parameter bar 0..7 moved to `position` (0 at the top = value 127);
  // false when the value did not change.
  bool moveParameter(int index, int position);
  // Group 0 "R = ...", 1 "W = ...", 2 "Q = ...".
  std::u16string groupText(int group) const;
  static int groupOf(int index) { return index < 3 ? 0 : index < 6 ? 1 : 2; }
  // A slider or bar let go, or a reset: the held note sounds again.
  void retrigger();
  // "初期化" R, W or Q.
  void reset(int group);
  std::u16string copyText() const;

 private:
  AuditionState& s_;
  MidiSink& sink_;
  int channel_;
};

// The three graphs inside their rectangles (all of one size): envelope,
// vibrato and filter, in the window text colour.
void drawWaveShapingGraphs(Canvas& canvas, const std::array<Rect, 3>& graphs, const std::array<uint8_t, 8>& values,
                           Colour colour);
// The points of one graph (for tests and drawing).
std::vector<std::pair<int, int>> envelopePoints(const Rect& r, int attack, int decay, int release);
std::vector<std::pair<int, int>> vibratoPoints(const Rect& r, int rate, int depth, int delay);
std::vector<std::pair<int, int>> filterPoints(const Rect& r, int cutoff, int resonance);

// GS defaults of each reverb/chorus macro: six reverb values then seven
// chorus values.
extern const std::array<std::array<uint8_t, 13>, 8> ROOM_PRESETS;

constexpr int VENUE_ENTRIES = 15;
constexpr uint8_t NO_MACRO = 255;

// The venue's reverb and chorus set-up: entry 0 the reverb macro, 1..6 its
// parameters, 7 the chorus macro, 8..14 its parameters.
class Venue {
 public:
  Venue();

  uint8_t value(int entry) const { return values_[entry]; }
  uint8_t reverbMacro() const { return values_[0]; }
  uint8_t chorusMacro() const { return values_[7]; }
  // A macro radio button: NO_MACRO or 0..7; the half's parameters take the
  // macro's presets.
  void chooseReverb(uint8_t macro);
  void chooseChorus(uint8_t macro);
  // Slider 0..12 (entries 1..6 and 8..14).
  void moveSlider(int slider, int value);
  static int entryOfSlider(int slider) { return slider < 6 ? slider + 1 : slider + 2; }
  // The song's *ROOM set-up (slot data bytes; 255 unset).
  void paste(const std::array<uint8_t, VENUE_ENTRIES>& song);
  // The messages "SEND" sends, in order, checksums filled in.
  std::vector<std::array<uint8_t, 11>> messages() const;
  // Sends them and marks the set-up as sent.
  void send(MidiSink& sink);
  // *ROOM" R4 Q2 " and so on.
  std::u16string commandLine() const;
  // The command line, then " ; name.sf2" (or .sfm, .dll) with a source.
  std::u16string copyText(std::u16string_view sourceName, std::u16string_view extension) const;
  // 0 nothing, 1 sent, 2 changed since sent.
  int sendState() const { return sendState_; }
  void clearSendState() { sendState_ = 0; }
  // The caption with the state's mark, cut before its first blank first.
  std::u16string caption(std::u16string_view caption) const;
  // Called after every change: the state turns to "changed" when the line
  // changed after a send.
  void lineChanged();

 private:
  std::array<uint8_t, VENUE_ENTRIES> values_{};
  mutable std::vector<std::array<uint8_t, 11>> sentMessages_;
  std::u16string shownLine_;
  int sendState_ = 0;
};

}  // namespace zelvo
