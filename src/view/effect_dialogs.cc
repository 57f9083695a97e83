/*
 * Holds the logic behind the wave shaping and venue dialogs. WaveShaping writes slider and
 * parameter changes into the shared AuditionState and sends each as a controller or NRPN message
 * on its audition channel, sounding the held note again after a release or reset. Venue keeps
 * fifteen reverb and chorus values and rebuilds its *ROOM command line after every change through
 * lineChanged, which tracks whether a sent set-up has since changed. It also turns those values
 * into GS exclusive messages. The graph functions turn eight voice parameters into polylines for
 * drawing.
 */
#include "view/effect_dialogs.h"

#include <cstdint>

#include "base/gs.h"
#include "base/number.h"

namespace zelvo {

namespace {

uint32_t pack(uint32_t status, uint32_t data1 = 0, uint32_t data2 = 0) {
  // Short message layout: status in the low byte, then two 7-bit data bytes; pack(0xB0, 91, 40) is
  // 0x285BB0.
  return (status & 0xFF) | (data1 & 0x7F) << 8 | (data2 & 0x7F) << 16;
}

// Rounded a * b / c, as the system's MulDiv.
std::u16string decimal(int value) {
  // ASCII digits and sign widen one to one into UTF-16.
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// "%3d": right-aligned in three columns.
std::u16string width3(int value) {
  std::u16string text = decimal(value);
  while (text.size() < 3) text.insert(text.begin(), u' ');
  return text;
}

// Controller numbers for sliders 1..3: reverb send 91, modulation 1, chorus send 93. They are
// indexed by slider - 1, and by group in reset.
constexpr uint8_t EFFECT_CCS[3] = {91, 1, 93};

}  // namespace

const std::array<std::array<uint8_t, 13>, 8> ROOM_PRESETS = {{
    {0, 3, 64, 80, 0, 0, 0, 64, 0, 112, 3, 5, 0},
    {1, 4, 64, 56, 0, 0, 0, 64, 5, 80, 9, 19, 0},
    {2, 0, 64, 64, 0, 0, 0, 64, 8, 80, 3, 19, 0},
    {3, 4, 64, 72, 0, 0, 0, 64, 16, 64, 9, 16, 0},
    {4, 0, 64, 64, 0, 0, 0, 64, 64, 127, 2, 24, 0},
    {5, 0, 64, 88, 0, 0, 0, 64, 112, 127, 1, 5, 0},
    {6, 0, 64, 32, 40, 0, 0, 64, 0, 127, 0, 127, 0},
    {7, 0, 64, 64, 32, 0, 0, 64, 80, 127, 0, 127, 0},
}};

// Wave shaping.

void WaveShaping::moveSlider(int slider, int value) {
  if (slider == 0) {
    s_.velocity = static_cast<uint8_t>(value);
    // A held note's message keeps its status and key but takes the new velocity in its third byte,
    // so the next retrigger plays at that velocity.
    if (s_.note) s_.note = (s_.note & 0xFFFF) | static_cast<uint32_t>(value) << 16;
    return;
  }
  // Effect sliders are stored and sent at once as controllers.
  s_.effects[static_cast<size_t>(slider - 1)] = static_cast<uint8_t>(value);
  sink_.shortMessage(pack(0xB0 | channel_, EFFECT_CCS[slider - 1], value));
}

std::u16string WaveShaping::sliderText(int slider) const {
  static constexpr char16_t LETTERS[4] = {u'v', u'R', u'W', u'Q'};
  // Slider 0 reads the velocity and sliders 1..3 the effect sends, each shown after its letter.
  const int value = slider == 0 ? s_.velocity : s_.effects[static_cast<size_t>(slider - 1)];
  return std::u16string(1, LETTERS[slider]) + decimal(value);
}

bool WaveShaping::moveParameter(int index, int position) {
  // Bars are upside down: position 0 is value 127 and position 127 is value 0. An unchanged value
  // sends nothing and returns false.
  const int value = 127 - position;
  if (value == s_.nrpn[static_cast<size_t>(index)]) return false;
  s_.nrpn[static_cast<size_t>(index)] = static_cast<uint8_t>(value);
  // Selects the parameter through controller 98 with this index's LSB, then sets it with data
  // entry (controller 6).
  sink_.shortMessage(pack(0xB0 | channel_, 98, GS_NRPN_LSBS[index]));
  sink_.shortMessage(pack(0xB0 | channel_, 6, value));
  return true;
}

std::u16string WaveShaping::groupText(int group) const {
  const auto& v = s_.nrpn;
  switch (group) {
    // Three-column fields: values 64, 5, 127 give "R =  64.  5.127".
    case 0: return u"R = " + width3(v[0]) + u"." + width3(v[1]) + u"." + width3(v[2]);
    case 1: return u"W = " + width3(v[3]) + u"." + width3(v[4]) + u"." + width3(v[5]);
    // Group 2 covers only parameters 6 and 7.
    default: return u"Q = " + width3(v[6]) + u"." + width3(v[7]);
  }
}

void WaveShaping::retrigger() {
  // A zero note means none is held.
  if (s_.note == 0) return;
  // Sends the held message with its velocity byte cleared before sounding it again.
  if (s_.noteSounding) sink_.shortMessage(s_.note & 0xFFFF);
  s_.noteSounding = true;
  sink_.shortMessage(s_.note);
}

void WaveShaping::reset(int group) {
  // Reverb goes back to 40, modulation and chorus to 0.
  static constexpr uint8_t EFFECT_DEFAULTS[3] = {40, 0, 0};
  s_.effects[static_cast<size_t>(group)] = EFFECT_DEFAULTS[group];
  sink_.shortMessage(pack(0xB0 | channel_, EFFECT_CCS[group], EFFECT_DEFAULTS[group]));
  // Group 0 spans parameters 0..2, group 1 spans 3..5 and group 2 only 6..7; each goes back to 64
  // through the same select-then-set pair.
  const int first = group * 3, last = group == 2 ? 7 : first + 2;
  for (int i = first; i <= last; ++i) {
    s_.nrpn[static_cast<size_t>(i)] = 64;
    sink_.shortMessage(pack(0xB0 | channel_, 98, GS_NRPN_LSBS[i]));
    sink_.shortMessage(pack(0xB0 | channel_, 6, 64));
  }
  // Sounds the held note again so the reset is heard.
  retrigger();
}

std::u16string WaveShaping::copyText() const {
  // The effect values come first, then each group's text with all blanks, tabs and ideographic
  // spaces removed: the defaults give "R40 W0 Q0 R=64.64.64 W=64.64.64 Q=64.64".
  std::u16string text = u"R" + decimal(s_.effects[0]) + u" W" + decimal(s_.effects[1]) + u" Q" + decimal(s_.effects[2]);
  for (int group = 0; group < 3; ++group) {
    text += u' ';
    for (char16_t c : groupText(group))
      if (c != u' ' && c != u'\t' && c != u'\u3000') text += c;
  }
  return text;
}

// Graphs.

std::vector<std::pair<int, int>> envelopePoints(const Rect& r, int attack, int decay, int release) {
  const int w = r.width(), h = r.height();
  // e is a ninth of the height: the peak sits 8e and the sustain 4e above the bottom line.
  const int e = (h + 5) / 9, bottom = r.bottom - 1;
  // Attack, decay and release each scale by w / 508 (four times 127), so a full value spans a
  // quarter of the width; the sustain ends at three quarters.
  const int x1 = r.left + 1 + mulDiv(w, attack, 508);
  const int x2 = x1 + mulDiv(w, decay, 508);
  const int x3 = r.left + 1 + mulDiv(w, 3, 4);
  const int x4 = x3 + mulDiv(w, release, 508);
  return {{r.left + 1, bottom}, {x1, bottom - 8 * e}, {x2, bottom - 4 * e}, {x3, bottom - 4 * e}, {x4, bottom}};
}

std::vector<std::pair<int, int>> vibratoPoints(const Rect& r, int rate, int depth, int delay) {
  const int w = r.width(), h = r.height();
  // n is a tenth of the width and k a twelfth of the height; the centre line y lies 6k below the
  // top, and the delay shifts the start by up to 4n.
  const int n = (w + 5) / 10, k = (h + 6) / 12, y = r.top + 6 * k;
  const int xd = r.left + n + mulDiv(4 * n, delay, 127);
  const int m = mulDiv(4 * k, depth, 127);
  // Half a cycle in pixels: it shortens as the rate rises, plus two percent of the width, and is
  // at least 1 so the loop advances. Width 100 at rate 127 gives 0 + 2 = 2.
  int s = mulDiv(8 * w, 127 - rate, 12700) + mulDiv(w, 2, 100);
  if (s < 1) s = 1;
  std::vector<std::pair<int, int>> points = {{r.left - 1, y}, {xd, y}};
  bool up = true;
  // Peaks alternate above and below y by k plus the depth until one lies past the right edge, so
  // the line reaches that edge; the clip hides the excess.
  for (int x = xd + s;; x += 2 * s) {
    points.emplace_back(x, up ? y - k - m : y + k + m);
    up = !up;
    if (x > r.right) break;
  }
  return points;
}

std::vector<std::pair<int, int>> filterPoints(const Rect& r, int cutoff, int resonance) {
  const int w = r.width(), h = r.height();
  // u is the pass level, a third of the height above the bottom.
  const int u = r.bottom - h / 3;
  // Cutoff 0 puts the corner at a quarter of the width, and 127 puts it at about three quarters.
  const int xc = r.left + w * cutoff / 254 + w / 4;
  const int t = (w + 10) / 20;
  // The resonance peak rises from u by up to its distance to 6 pixels below the top. After it the
  // curve drops to the bottom within t, a twentieth of the width.
  return {{r.left - 1, u},
          {xc - t, u},
          {xc, u - mulDiv(u - r.top - 6, resonance, 127)},
          {xc + t, r.bottom - 1},
          {r.right, r.bottom - 1}};
}

void drawWaveShapingGraphs(Canvas& canvas, const std::array<Rect, 3>& graphs, const std::array<uint8_t, 8>& v,
                           Colour colour) {
  // One clip rectangle spans from the first graph's top-left to the third graph's bottom-right;
  // clip({}) at the end lifts it.
  canvas.clip({graphs[0].left, graphs[0].top, graphs[2].right, graphs[2].bottom});
  auto polyline = [&](const std::vector<std::pair<int, int>>& points) {
    for (size_t i = 1; i < points.size(); ++i)
      canvas.line(points[i - 1].first, points[i - 1].second, points[i].first, points[i].second, colour, 2);
  };
  // Values 0..2 feed the envelope, 3..5 the vibrato and 6..7 the filter, matching the parameter
  // groups.
  polyline(envelopePoints(graphs[0], v[0], v[1], v[2]));
  polyline(vibratoPoints(graphs[1], v[3], v[4], v[5]));
  polyline(filterPoints(graphs[2], v[6], v[7]));
  canvas.clip({});
}

// Venue.

Venue::Venue() {
  // Starts at reverb macro 4 and chorus macro 2 with their presets, whose line is *ROOM" R4 Q2 ";
  // sendState_ is still 0, so nothing counts as changed.
  chooseReverb(4);
  chooseChorus(2);
  shownLine_ = commandLine();
}

void Venue::chooseReverb(uint8_t macro) {
  values_[0] = macro;
  // NO_MACRO leaves the parameters as they were; the half is then left out of the line and the
  // messages.
  if (macro != NO_MACRO)
    for (int i = 0; i < 6; ++i) values_[static_cast<size_t>(1 + i)] = ROOM_PRESETS[macro][static_cast<size_t>(i)];
  lineChanged();
}

void Venue::chooseChorus(uint8_t macro) {
  values_[7] = macro;
  if (macro != NO_MACRO)
    for (int i = 0; i < 7; ++i) values_[static_cast<size_t>(8 + i)] = ROOM_PRESETS[macro][static_cast<size_t>(6 + i)];
  lineChanged();
}

void Venue::moveSlider(int slider, int value) {
  // Sliders 0..5 map to entries 1..6 and sliders 6..12 to entries 8..14, skipping both macros.
  values_[static_cast<size_t>(entryOfSlider(slider))] = static_cast<uint8_t>(value);
  lineChanged();
}

void Venue::paste(const std::array<uint8_t, VENUE_ENTRIES>& song) {
  // Macros are copied first, since each parameter's fallback depends on its half's new macro.
  values_[0] = song[0];
  values_[7] = song[7];
  for (int entry = 1; entry < VENUE_ENTRIES; ++entry) {
    if (entry == 7) continue;
    const uint8_t macro = entry < 7 ? values_[0] : values_[7];
    if (macro == NO_MACRO) continue;
    // Entries 1..6 read preset columns 0..5 and entries 8..14 columns 6..12. An unset byte (0xFF)
    // takes the preset, and a half without a macro keeps its values.
    const int preset = entry < 7 ? entry - 1 : entry - 2;
    values_[static_cast<size_t>(entry)] =
        song[static_cast<size_t>(entry)] != 0xFF ? song[static_cast<size_t>(entry)] : ROOM_PRESETS[macro][static_cast<size_t>(preset)];
  }
  lineChanged();
}

std::vector<std::array<uint8_t, 11>> Venue::messages() const {
  std::vector<std::array<uint8_t, 11>> out;
  for (int entry = 0; entry < VENUE_ENTRIES; ++entry) {
    // The reverb half is skipped without its macro; a chorus half without its macro ends the loop,
    // since its entries come last.
    if (entry < 7 && values_[0] == NO_MACRO) continue;
    if (entry >= 7 && values_[7] == NO_MACRO) break;
    // Addresses run 0x30..0x35 for entries 0..5, then skip 0x36: entry 6 is 0x37 and entry 14 is
    // 0x3F.
    const uint8_t address = static_cast<uint8_t>(0x30 + entry + (entry >= 6 ? 1 : 0));
    const uint8_t value = values_[static_cast<size_t>(entry)];
    // Roland checksum over the address and data bytes: address 0x30 and value 4 sum to 0x75 = 117,
    // and 128 - 117 gives 11.
    const uint8_t checksum = static_cast<uint8_t>((0x80 - ((0x40 + 0x01 + address + value) & 0x7F)) & 0x7F);
    out.push_back({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, address, value, checksum, 0xF7});
  }
  return out;
}

void Venue::send(MidiSink& sink) {
  // Kept so that the bytes stay valid for a plug-in's next block.
  sentMessages_ = messages();
  for (const auto& message : sentMessages_) sink.longMessage(message.data(), 11);
  // Marks the set-up as sent; lineChanged turns it to changed on the next differing line.
  sendState_ = 1;
}

std::u16string Venue::commandLine() const {
  std::u16string line = u"*ROOM\"";
  // Each half writes its letter and macro, then, in parentheses, only the values that differ from
  // the macro's presets, keeping empty places between commas. Trailing commas are cut after the
  // last written value. Reverb 4 with only its second value at 70 gives " R4(,70)", and no
  // differences gives no parentheses.
  auto half = [&](char16_t letter, int macroEntry, int count, int presetOffset) {
    const uint8_t macro = values_[static_cast<size_t>(macroEntry)];
    if (macro == NO_MACRO) return;
    line += u' ';
    line += letter;
    line += decimal(macro);
    std::u16string values = u"(";
    size_t lastWritten = 0;
    for (int i = 0; i < count; ++i) {
      const uint8_t value = values_[static_cast<size_t>(macroEntry + 1 + i)];
      if (value != ROOM_PRESETS[macro][static_cast<size_t>(presetOffset + i)]) {
        values += decimal(value);
        lastWritten = values.size();
      }
      values += u',';
    }
    if (lastWritten > 0) line += values.substr(0, lastWritten) + u")";
  };
  half(u'R', 0, 6, 0);
  half(u'Q', 7, 7, 6);
  line += u" \"";
  return line;
}

std::u16string Venue::copyText(std::u16string_view sourceName, std::u16string_view extension) const {
  std::u16string text = commandLine();
  // The source name and extension are added only when a name is given.
  if (!sourceName.empty()) text += u" ; " + std::u16string(sourceName) + std::u16string(extension);
  return text;
}

void Venue::lineChanged() {
  const std::u16string line = commandLine();
  // A change that leaves the line as it was, such as a parameter of a half without a macro, does
  // not count.
  if (line == shownLine_) return;
  // Only a sent state turns to changed.
  if (sendState_ == 1 && !shownLine_.empty()) sendState_ = 2;
  shownLine_ = line;
}

std::u16string Venue::caption(std::u16string_view caption) const {
  const size_t blank = caption.find(u' ');
  // The caption is cut at its first blank, or kept whole when it has none, and state 1 or 2 then
  // appends its mark.
  std::u16string text(caption.substr(0, blank));
  if (sendState_ == 1) text += u"  ( ● 送信済 )";
  if (sendState_ == 2) text += u"  ( ▼ 変更有 )";
  return text;
}

}  // namespace zelvo
