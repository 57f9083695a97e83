/*
 * Exercises the host against a built-in test instrument whose sound the tests compute with the
 * same formula, plus hand-made effect records. Started opens a queue and starts the instrument
 * through the real callback. Its queue is declared before its host, so the host is destroyed
 * first, and its stop() closes a queue that still exists. The tests cover the rejection of broken
 * effects, the callback's answers, sample conversion, note timing, queue overflow, stopping, which
 * song events SongStepper forwards, and a full render through renderSongThroughPlugin.
 */
#include "playback/plugin_host.h"

#include <gtest/gtest.h>


#include "playback/plugin_render.h"
#include "support/compile_fixture.h"
#include "support/recording_midi_sink.h"
#include "vst/test_instrument_sound.h"

namespace zelvo::test_instrument {
vst2::Effect* create(vst2::HostCallback host);
long eventsReceived(vst2::Effect* effect);
}  // namespace zelvo::test_instrument

namespace zelvo {
namespace {

struct Started {
  PluginEventQueue queue;
  PluginHost host;
  Started() {
    vst2::Effect* effect = test_instrument::create(pluginHostCallback);
    EXPECT_TRUE(PluginHost::acceptable(effect));
    host.start(effect, queue);
  }
  std::vector<int16_t> block() {
    std::vector<int16_t> out(PLUGIN_BLOCK_FRAMES * 2);
    // renderBlock requires the queue's lock held, as the audio thread holds it.
    std::lock_guard guard(queue.lock());
    host.renderBlock(out.data());
    return out;
  }
};

TEST(PluginHost, RefusesWhatIsNoInstrument) {
  // Value-initialised, so numInputs is 0 and every field not set below starts at zero; this
  // baseline must pass.
  vst2::Effect effect{};
  effect.magic = vst2::MAGIC;
  effect.flags = vst2::FLAG_IS_SYNTH;
  effect.numOutputs = 2;
  effect.dispatcher = [](vst2::Effect*, int32_t, int32_t, intptr_t, void*, float) -> intptr_t { return 0; };
  effect.processReplacing = [](vst2::Effect*, float**, float**, int32_t) {};
  EXPECT_TRUE(PluginHost::acceptable(&effect));
  struct Case {
    const char* name;
    void (*spoil)(vst2::Effect&);
  };
  const Case cases[] = {
      {"wrong magic", [](vst2::Effect& e) { e.magic = 0x12345678; }},
      {"effect, no synth flag", [](vst2::Effect& e) { e.flags = 0; }},
      {"no outputs", [](vst2::Effect& e) { e.numOutputs = 0; }},
      {"absurd outputs", [](vst2::Effect& e) { e.numOutputs = 100000; }},
      {"negative inputs", [](vst2::Effect& e) { e.numInputs = -1; }},
      {"no replacing process", [](vst2::Effect& e) { e.processReplacing = nullptr; }},
  };
  for (const Case& c : cases) {
    // Each case spoils one field of a copy, so each rejection comes from that field alone.
    vst2::Effect spoilt = effect;
    c.spoil(spoilt);
    EXPECT_FALSE(PluginHost::acceptable(&spoilt)) << c.name;
  }
  EXPECT_FALSE(PluginHost::acceptable(nullptr));
}

TEST(PluginHost, CallbackAnswersTheVersionTimeAndDirectory) {
  struct Environment : PluginEnvironment {
    int width = 0, height = 0;
    bool sizeWindow(int w, int h) override {
      width = w;
      height = h;
      return true;
    }
    double nowNanoseconds() override { return 5e9; }
    const char* directory() override { return "C:\\VSTi\\Sine"; }
  } environment;
  PluginHost host;
  // Makes the callback answer from this environment; a null effect is enough for these opcodes.
  host.setEnvironment(&environment);
  EXPECT_EQ(pluginHostCallback(nullptr, vst2::HOST_VERSION, 0, 0, nullptr, 0), 2400);
  auto* time = reinterpret_cast<vst2::TimeInfo*>(pluginHostCallback(nullptr, vst2::HOST_GET_TIME, 0, 0, nullptr, 0));
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->sampleRate, 48000.0);
  EXPECT_EQ(time->tempo, 125.0);
  EXPECT_EQ(time->nanoSeconds, 5e9);
  EXPECT_EQ(time->timeSigNumerator, 4);
  EXPECT_EQ(pluginHostCallback(nullptr, vst2::HOST_SIZE_WINDOW, 300, 200, nullptr, 0), 1);
  EXPECT_EQ(environment.width, 300);
  EXPECT_EQ(environment.height, 200);
  EXPECT_STREQ(reinterpret_cast<const char*>(pluginHostCallback(nullptr, vst2::HOST_GET_DIRECTORY, 0, 0, nullptr, 0)),
               "C:\\VSTi\\Sine");
  // An opcode the switch does not handle falls to the default answer of 0.
  EXPECT_EQ(pluginHostCallback(nullptr, 9999, 0, 0, nullptr, 0), 0);
}

TEST(PluginHost, ConvertsFloatSamplesAsTheFileFormatWants) {
  struct Case {
    float in;
    int16_t out;
  };
  // Traced: 0.5 gives 16383.75 - 0.5 = 16383.25, truncated to 16383. 2.0 and -2.0 fall outside the
  // range and are clamped. 1e-6 gives about -0.47, truncated to 0.
  for (Case c : {Case{0.0f, 0}, Case{1.0f, 32767}, Case{-1.0f, -32768}, Case{2.0f, 32767}, Case{-2.0f, -32768},
                 Case{0.5f, 16383}, Case{-0.5f, -16384}, Case{1e-6f, 0}})
    EXPECT_EQ(pluginSampleToPcm(c.in), c.out) << c.in;
}

TEST(PluginHost, ANoteSoundsAtItsPitchFromTheBlockItArrivesIn) {
  Started s;
  // Before any event arrives, the instrument renders silence.
  EXPECT_EQ(s.block(), std::vector<int16_t>(PLUGIN_BLOCK_FRAMES * 2, 0));
  s.queue.pushShort(packMidi(0x90, 69, 127));
  // The note is queued before the first block, so it sounds from that block's frame 0; the second
  // block continues the same waveform 192 frames further on.
  const std::vector<int16_t> first = s.block(), second = s.block();
  for (int frame = 0; frame < PLUGIN_BLOCK_FRAMES; ++frame) {
    const int16_t expected = test_instrument::toPcm16(test_instrument::noteSample(69, 127, 1.0, frame));
    ASSERT_EQ(first[frame * 2], expected) << frame;
    ASSERT_EQ(first[frame * 2 + 1], expected) << frame;
    ASSERT_EQ(second[frame * 2],
              test_instrument::toPcm16(test_instrument::noteSample(69, 127, 1.0, frame + PLUGIN_BLOCK_FRAMES)));
  }
  // A note-on with velocity 0 ends the note: the next block is silent, and rendering has emptied
  // the queue.
  s.queue.pushShort(packMidi(0x90, 69, 0));
  EXPECT_EQ(s.block(), std::vector<int16_t>(PLUGIN_BLOCK_FRAMES * 2, 0));
  EXPECT_EQ(s.queue.count(), 0);
}

TEST(PluginHost, MoreEventsThanTheQueueHoldsAreDroppedNotCrashed) {
  Started s;
  // CAPACITY + 500 pushes; the last 500 find the queue full and are dropped.
  for (int i = 0; i < PluginEventQueue::CAPACITY + 500; ++i) s.queue.pushShort(packMidi(0xB0, 7, i & 0x7F));
  EXPECT_EQ(s.queue.count(), PluginEventQueue::CAPACITY);
  s.block();
  // Every accepted event is handed to the instrument in one block.
  EXPECT_EQ(test_instrument::eventsReceived(s.host.effect()), PluginEventQueue::CAPACITY);
}

TEST(PluginHost, StoppingClosesTheQueue) {
  Started s;
  EXPECT_TRUE(s.queue.isOpen());
  s.host.stop();
  EXPECT_FALSE(s.host.running());
  // stop() closes the queue, so this push is refused.
  EXPECT_FALSE(s.queue.pushShort(packMidi(0x90, 60, 100)));
}

TEST(SongStepper, SendsDueEventsOfAudibleMembersAndFingersNeverNoteOffs) {
  testing::CompileRun run;
  // Three notes, one per member and finger; A1 and all of B are silenced below.
  ASSERT_EQ(run.compile("#A0 x1 c #A1 x1 e #B0 x1 g", true), 0);
  run.song.finger(0, 1).audible = 0;  // A1 silenced
  run.song.members[1].audible = 0;    // B silenced
  testing::RecordingMidiSink sink;
  SongStepper stepper(run.song);
  stepper.sendUpTo(run.song.songEnd, sink);
  int noteOns = 0, fromB = 0;
  for (const std::string& s : sink.sent) {
    // Long messages are recorded with an SX prefix and are skipped here.
    if (s.rfind("SX", 0) == 0) continue;
    // "SS D1 D2": status, then the two data bytes.
    const int status = std::stoi(s.substr(0, 2), nullptr, 16);
    if ((status & 0xF0) == 0x80) ADD_FAILURE() << "note-off sent: " << s;
    if ((status & 0xF0) == 0x90 && std::stoi(s.substr(6, 2), nullptr, 16) > 0) ++noteOns;
    // Channel 1 is members[1], the member B silenced above.
    if ((status & 0x0F) == 1) ++fromB;
  }
  EXPECT_EQ(noteOns, 1);  // only A0's note
  EXPECT_EQ(fromB, 0);
}

struct MemoryWriter : BlockWriter {
  std::vector<uint8_t> bytes;
  // Keeps every block and never fails, so the render always runs to the end.
  bool write(const uint8_t* block, uint32_t size) override {
    bytes.insert(bytes.end(), block, block + size);
    return true;
  }
};

TEST(PluginRender, RendersOneBlockPerStepAndTheNotesByTheInstrumentsFormula) {
  testing::CompileRun run;
  ASSERT_EQ(run.compile("x1 a4 c+8 e", true), 0) << run.error();
  Started s;
  MemoryWriter writer;
  int resets = 0, progress = 0;
  ASSERT_EQ(renderSongThroughPlugin(
                run.song, s.host, s.queue, [&](MidiSink&) { ++resets; }, writer, [&] { ++progress; }),
            0);
  // One reset before the song, then one block and one progress call per step from 0 to songEnd
  // inclusive. Example: with songEnd 10, that is 11 blocks of 768 bytes.
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(writer.bytes.size(), (run.song.songEnd + 1) * static_cast<size_t>(PLUGIN_BLOCK_BYTES));
  EXPECT_EQ(progress, static_cast<int>(run.song.songEnd + 1));
  // The expected samples: each note from the block of its note-on until the
  // block of its note-off.
  std::vector<double> expected(writer.bytes.size() / 4, 0.0);
  for (const testing::Note& n : run.notes()) {
    // A note fills the steps from start up to but not including end, capped at the last rendered
    // step; its phase counts frames from its own start.
    for (uint32_t step = n.start; step < n.end && step <= run.song.songEnd; ++step)
      for (int frame = 0; frame < PLUGIN_BLOCK_FRAMES; ++frame)
        expected[step * PLUGIN_BLOCK_FRAMES + frame] +=
            test_instrument::noteSample(n.key, n.velocity, 1.0, (step - n.start) * PLUGIN_BLOCK_FRAMES + frame);
  }
  size_t mismatches = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    // The left sample of frame i, rebuilt from its two little-endian bytes; only the left channel
    // is checked.
    const int16_t left = static_cast<int16_t>(writer.bytes[i * 4] | writer.bytes[i * 4 + 1] << 8);
    if (left != test_instrument::toPcm16(static_cast<float>(expected[i]))) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(run.notes().size(), 3u);
}

}  // namespace
}  // namespace zelvo
