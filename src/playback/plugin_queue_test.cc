/*
 * Checks the queue while closed, the layout of a short and a long message in the block it hands
 * over, dropping beyond CAPACITY, reuse of a slot that last held SysEx, and concurrent senders.
 */
#include "playback/plugin_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace zelvo {
namespace {

TEST(PluginEventQueue, DropsEverythingWhileClosed) {
  PluginEventQueue queue;
  // A closed queue refuses both kinds of message and has nothing pending.
  EXPECT_FALSE(queue.pushShort(0x403C90));
  const uint8_t reset[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  EXPECT_FALSE(queue.pushLong(reset, sizeof reset));
  EXPECT_EQ(queue.pending(), nullptr);
}

TEST(PluginEventQueue, PacksShortAndLongMessages) {
  PluginEventQueue queue;
  queue.open();
  const uint8_t reset[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  ASSERT_TRUE(queue.pushShort(0x403C90));
  ASSERT_TRUE(queue.pushLong(reset, sizeof reset));
  vst2::Events* block = queue.pending();
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(block->numEvents, 2);
  auto* note = reinterpret_cast<vst2::MidiEvent*>(vst2::eventSlots(block)[0]);
  EXPECT_EQ(note->type, vst2::EVENT_MIDI);
  EXPECT_EQ(note->byteSize, 32);
  EXPECT_EQ(note->flags, vst2::MIDI_EVENT_IS_REALTIME);
  // The message is unpacked low byte first: 0x403C90 gives 0x90, 0x3C, 0x40.
  EXPECT_EQ(static_cast<uint8_t>(note->midiData[0]), 0x90);
  EXPECT_EQ(note->midiData[1], 0x3C);
  EXPECT_EQ(note->midiData[2], 0x40);
  auto* sysex = reinterpret_cast<vst2::MidiSysexEvent*>(vst2::eventSlots(block)[1]);
  EXPECT_EQ(sysex->type, vst2::EVENT_SYSEX);
  EXPECT_EQ(sysex->dumpBytes, 6);
  // The event points at the caller's bytes, not at a copy of them.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(sysex->sysexDump), reset);
  queue.clear();
  EXPECT_EQ(queue.pending(), nullptr);
}

TEST(PluginEventQueue, AFullQueueDropsTheExcess) {
  PluginEventQueue queue;
  queue.open();
  int accepted = 0;
  // Each accepted push adds 1; i << 8 only varies the second byte.
  for (int i = 0; i < PluginEventQueue::CAPACITY + 100; ++i) accepted += queue.pushShort(0x90 | i << 8);
  EXPECT_EQ(accepted, PluginEventQueue::CAPACITY);
  EXPECT_EQ(queue.count(), PluginEventQueue::CAPACITY);
  // A short message reuses an event that last held a SysEx and must not
  // keep its dump pointer visible as a MIDI event.
  queue.clear();
  const uint8_t data[] = {0xF0, 0xF7};
  queue.pushLong(data, 2);
  queue.clear();
  // The reused slot must read as a MIDI event again.
  queue.pushShort(0x90);
  EXPECT_EQ(vst2::eventSlots(queue.pending())[0]->type, vst2::EVENT_MIDI);
}

TEST(PluginEventQueue, SendersOnSeveralThreadsNeverLoseOrTearEvents) {
  PluginEventQueue queue;
  queue.open();
  auto send = [&](uint32_t status) {
    // 2000 pushes in all, within CAPACITY, so none are dropped.
    for (int i = 0; i < 1000; ++i) queue.pushShort(status | (i & 0x7F) << 8);
  };
  std::thread a(send, 0x90), b(send, 0x80);
  a.join();
  b.join();
  // pending() requires the lock held; holding it here also makes every push visible to the reads
  // below.
  std::lock_guard guard(queue.lock());
  ASSERT_EQ(queue.count(), 2000);
  int notesOn = 0;
  for (int i = 0; i < 2000; ++i) {
    auto* event = reinterpret_cast<vst2::MidiEvent*>(vst2::eventSlots(queue.pending())[i]);
    notesOn += static_cast<uint8_t>(event->midiData[0]) == 0x90;
  }
  // Exactly 1000 0x90 statuses shows that no event was lost or overwritten by the other thread.
  EXPECT_EQ(notesOn, 1000);
}

}  // namespace
}  // namespace zelvo
