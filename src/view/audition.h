// The instrument and drum auditions without their windows: what each
// button, bar and key sends to the sound source, in which order, and which
// texts the windows and the clipboard get. Notes go out on channel 0
// (instrument) or 9 (drums) through a MidiSink.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "playback/midi_sink.h"

namespace zelvo {

// What the auditions and the wave shaping window share for the whole run.
struct AuditionState {
  uint8_t program = 0;
  uint8_t variation = 0;
  uint8_t pitch = 60;
  uint8_t noteNameSet = 0;  // 0 solfège letters, 1 c d e, 2 c d e with h
  uint8_t pendingConsonant = 0;
  uint8_t kit = 1;
  uint32_t note = 0;  // the note-on to play; 0 = none
  bool noteSounding = false;
  uint8_t velocity = 100;
  int bendPosition = 240;  // drum audition, 0..480
  std::array<uint8_t, 3> effects = {40, 0, 0};  // reverb, modulation, chorus
  std::array<uint8_t, 8> nrpn = {64, 64, 64, 64, 64, 64, 64, 64};

  void releaseNote(MidiSink& sink) const;
  void stopNote(MidiSink& sink);
};

// The audition channel's reset when a window opens or the source changes
// under it: GS reset, bank and program (or the kit, bend range and bend),
// the eight voice parameters and the three effect controllers. Unless
// `keepSettings` the voice parameters, velocity and effects go back to
// their defaults first.
void prepareAuditionChannel(AuditionState& state, MidiSink& sink, bool keepSettings, bool drums);

std::u16string_view noteName(int style, int pitchClass);
// "   o4 d" for note 60 in style 0.
std::u16string pitchText(int note, int style);
// "【 か 】" for variations 50..124, else empty.
std::u16string variationKana(int variation);
// "P1", or "P1 /8" with a variation.
std::u16string programText(int program, int variation);

// Scroll bar requests of the system (line, page, thumb track).
enum ScrollRequest : int { SCROLL_LINE_LEFT = 0, SCROLL_LINE_RIGHT = 1, SCROLL_PAGE_LEFT = 2, SCROLL_PAGE_RIGHT = 3,
                           SCROLL_THUMB_TRACK = 5 };
// The bar's new position, or nothing when the request is refused.
std::optional<int> stepScroll(int position, int request, int trackPosition, int page, int max);

// What an audition window shows after a gesture; the clipboard text only
// when the gesture puts one there.
struct AuditionView {
  std::u16string programText;  // control 201 of the instrument window
  std::u16string kanaText;     // control 202
  std::u16string pitchText;    // the pitch button (instrument) or text 200 (drums)
  std::u16string numberText;   // drums: text 201
  std::u16string bendText;     // drums: button 302
  std::optional<std::u16string> clipboard;
};

class InstrumentAudition {
 public:
  InstrumentAudition(AuditionState& state, MidiSink& sink) : s_(state), sink_(sink) {}

  // The window opens: program, variation and pitch back to their start;
  // prepares the note of pitch 60 without playing it.
  void open();
  void pressProgram(int program);
  void selectVariation(int variation);
  void play();  // "♪"
  void stop();  // "■ 音止", a right press
  void pressPitchButton();
  // Bars moved to an accepted position.
  void movePitch(int position);
  void moveVariation(int position);
  // A key for a control of the window: its character and whether it is a
  // fresh press. False when the key is not one of the audition's.
  bool key(char16_t character, bool freshPress);
  void cycleStyle();

  const AuditionView& view() const { return view_; }
  // Clears the clipboard request after the window has taken it.
  void clipboardTaken() { view_.clipboard.reset(); }

 private:
  void rebuildNote();
  void showProgram(int mode);

  AuditionState& s_;
  MidiSink& sink_;
  AuditionView view_;
};

class DrumAudition {
 public:
  DrumAudition(AuditionState& state, MidiSink& sink) : s_(state), sink_(sink) {}

  void open();
  void pressKit(int kit);
  void pressNote(int note);
  void play();
  void stop();
  void moveBend(int position);
  void centreBend();
  void cycleStyle();

  // The label of the note button of `note` under the current kit.
  std::u16string noteLabel(int note) const;
  // For kits 50 and 53 the note-24 button is disabled.
  bool noteEnabled(int note) const;
  // Row label of pitch class 0..11 in the current style.
  std::u16string rowLabel(int pitchClass) const;

  const AuditionView& view() const { return view_; }
  void clipboardTaken() { view_.clipboard.reset(); }

 private:
  void playNote();

  AuditionState& s_;
  MidiSink& sink_;
  AuditionView view_;
  bool noteChosen_ = false;
};

}  // namespace zelvo
