/*
 * Checks that routeShortMessage and routeLongMessage send each source's message to the matching
 * target in the matching form. Recorder turns each target call into one log line, writing the
 * synthesizer's bytes one by one in decimal so a test sees their count and order.
 */
#include "playback/message_route.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo {
namespace {

class Recorder : public MessageTargets {
 public:
  std::vector<std::string> log;
  void deviceShort(uint32_t m) override { log.push_back("device " + std::to_string(m)); }
  void deviceLong(uint32_t n, const uint8_t*) override { log.push_back("device long " + std::to_string(n)); }
  void synthBytes(const void* bytes, uint32_t n) override {
    std::string text = "synth";
    // Each byte is logged as a decimal number, so 0x403C90 logs as "synth 144 60 64", status
    // first.
    for (uint32_t i = 0; i < n; ++i) text += " " + std::to_string(static_cast<const uint8_t*>(bytes)[i]);
    log.push_back(text);
  }
  void pluginShort(uint32_t m) override { log.push_back("plugin " + std::to_string(m)); }
  void pluginLong(uint32_t n, const uint8_t*) override { log.push_back("plugin long " + std::to_string(n)); }
};

TEST(MessageRoute, EachSourceGetsItsForm) {
  struct Case {
    SoundSource source;
    uint32_t message;
    std::string expected;
  };
  // A device source gets the whole word, so 0x403C90 logs as 4209808; the plug-in gets 0x5C2 as
  // 1474, while the synthesizer gets only its two bytes, 194 5.
  const Case cases[] = {
      {3, 0x403C90, "device 4209808"},
      {SOURCE_SOUNDFONT, 0x403C90, "synth 144 60 64"},
      {SOURCE_ORCHESTRA, 0x0005C2, "synth 194 5"},   // program change: two bytes
      {SOURCE_SOUNDFONT, 0x0030D1, "synth 209 48"},  // channel pressure: two bytes
      {SOURCE_SOUNDFONT, 0x4000E0, "synth 224 0 64"},
      {SOURCE_VSTI, 0x0005C2, "plugin 1474"},
  };
  for (const Case& c : cases) {
    Recorder r;
    routeShortMessage(c.source, c.message, r);
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0], c.expected);
  }
  Recorder none;
  routeShortMessage(SOURCE_NONE, 0x403C90, none);
  routeLongMessage(SOURCE_NONE, 3, reinterpret_cast<const uint8_t*>("\xF0\x01\xF7"), none);
  EXPECT_TRUE(none.log.empty());
}

TEST(MessageRoute, LongMessagesWhole) {
  const uint8_t bytes[] = {0xF0, 0x41, 0xF7};
  Recorder r;
  routeLongMessage(1, 3, bytes, r);
  routeLongMessage(SOURCE_SOUNDFONT, 3, bytes, r);
  routeLongMessage(SOURCE_VSTI, 3, bytes, r);
  // A zero length is dropped before it reaches any target, so only three lines are logged.
  routeLongMessage(SOURCE_VSTI, 0, bytes, r);
  EXPECT_EQ(r.log, (std::vector<std::string>{"device long 3", "synth 240 65 247", "plugin long 3"}));
}

}  // namespace
}  // namespace zelvo
