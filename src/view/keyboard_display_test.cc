/*
 * Tests the keyboard display: mapping notes to keys and white keys, the pooled key lights and the
 * redraws they report, export progress, and the shapes drawKey draws. Painting is checked with
 * recording canvases for update rectangles that reach the whole window, only the seek bar, only
 * the strip and separator, or one key. Each member gets its own distinct colour, so a recorded
 * fill shows which member lit it.
 */
#include "view/keyboard_display.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "view/section_strip.h"

namespace zelvo {
namespace {

constexpr uint8_t NOTE = 60;  // middle C
// Key 43, a white key at x 350: block 3 starts at 294 and the row 7 shape starts 56 in.
constexpr int KEY = 60 - LOWEST_KEY_NOTE;

Colour memberColour(int member) { return rgb(10 * member, 100, 200); }

std::vector<Colour> palette() {
  std::vector<Colour> colours;
  for (int m = 0; m < 16; ++m) colours.push_back(memberColour(m));
  return colours;
}

TEST(KeyboardKeys, NotesOutsideTheKeyboardHaveNoKey) {
  EXPECT_EQ(keyOfNote(16), -1);
  EXPECT_EQ(keyOfNote(17), 0);
  EXPECT_EQ(keyOfNote(112), 95);
  EXPECT_EQ(keyOfNote(113), -1);
  EXPECT_EQ(keyOfNote(0), -1);
  EXPECT_EQ(keyOfNote(127), -1);
}

TEST(KeyboardKeys, FiftySixWhiteKeysFromTheLeft) {
  std::set<int> whites;
  int previous = -1;
  for (int n = 0; n < WHITE_KEY_COUNT; ++n) {
    const int key = whiteKey(n);
    EXPECT_FALSE(isBlackKey(key)) << n;
    EXPECT_GT(key, previous);
    EXPECT_EQ(keyBounds(key).left, 14 * n) << n;  // white keys side by side, 14 pixels each
    previous = key;
    whites.insert(key);
  }
  EXPECT_EQ(whiteKey(0), 0);    // F
  EXPECT_EQ(whiteKey(4), 7);    // C
  EXPECT_EQ(whiteKey(55), 95);  // E
  int blacks = 0;
  for (int key = 0; key < KEY_COUNT; ++key) blacks += isBlackKey(key);
  EXPECT_EQ(blacks + static_cast<int>(whites.size()), KEY_COUNT);
  // Key 95 is block 7 (686) plus 84, then 14 wide plus one column of outline: 785.
  EXPECT_EQ(keyBounds(95).right, 785);  // the last outline column is the client's last
}

// A step of a note sequence on one key and what it must redraw.
struct LightStep {
  // Whether the step is a note start or a note end.
  bool start;
  uint8_t member;
  KeyRedraw expected;
  // The member the key shows after the step.
  uint8_t shown;  // the key's member afterwards
};

struct LightCase {
  const char* name;
  std::vector<LightStep> steps;
};
void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }

class KeyLightSequence : public ::testing::TestWithParam<LightCase> {};

// Each step's returned redraw and the key's shown member are checked after every start or end, all
// on the one note.
TEST_P(KeyLightSequence, RedrawsOnlyWhenTheColourChanges) {
  KeyLights lights;
  int index = 0;
  for (const LightStep& step : GetParam().steps) {
    const KeyRedraw got = step.start ? lights.noteStart(NOTE, step.member) : lights.noteEnd(NOTE, step.member);
    EXPECT_EQ(got.key, step.expected.key) << "step " << index;
    EXPECT_EQ(got.member, step.expected.member) << "step " << index;
    EXPECT_EQ(lights.shownMember(KEY), step.shown) << "step " << index;
    ++index;
  }
}

const KeyRedraw NONE{};
KeyRedraw draw(uint8_t member) { return {KEY, member}; }

// The cases cover one note on and off, two members ending in either order, the same member twice,
// the same member below another, and an end with no matching start.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyLightSequence,
    ::testing::Values(
        LightCase{"OneNote", {{true, 4, draw(4), 4}, {false, 4, draw(UNLIT), UNLIT}}},
        LightCase{"LaterMemberEndsFirstAndHandsTheColourBack",
                  {{true, 2, draw(2), 2}, {true, 5, draw(5), 5}, {false, 5, draw(2), 2}, {false, 2, draw(UNLIT), UNLIT}}},
        LightCase{"EarlierMemberEndsFirstWithoutARedraw",
                  {{true, 2, draw(2), 2}, {true, 5, draw(5), 5}, {false, 2, NONE, 5}, {false, 5, draw(UNLIT), UNLIT}}},
        LightCase{"SameMemberTwiceKeepsTheColour",
                  {{true, 3, draw(3), 3}, {true, 3, NONE, 3}, {false, 3, NONE, 3}, {false, 3, draw(UNLIT), UNLIT}}},
        LightCase{"SameMemberBelowAnotherIsNoChange",
                  {{true, 3, draw(3), 3}, {true, 7, draw(7), 7}, {true, 3, draw(3), 3}, {false, 3, draw(7), 7},
                   {false, 7, draw(3), 3}, {false, 3, draw(UNLIT), UNLIT}}},
        LightCase{"EndWithoutAStartDrawsNothing", {{false, 1, NONE, UNLIT}, {true, 1, draw(1), 1}, {false, 2, NONE, 1}}}));

TEST(KeyLights, NotesOutsideTheKeyboardTakeNoRecord) {
  KeyLights lights;
  // Out-of-range starts and ends take no record, so the whole pool stays free.
  EXPECT_FALSE(lights.noteStart(16, 0).needed());
  EXPECT_FALSE(lights.noteStart(113, 0).needed());
  EXPECT_FALSE(lights.noteEnd(113, 0).needed());
  EXPECT_EQ(lights.freeCount(), KEY_LIGHT_COUNT);
}

TEST(KeyLights, AFullPoolLeavesFurtherKeysAsTheyAre) {
  KeyLights lights;
  // 1024 sounding notes of member 1 on the lower keys.
  for (int i = 0; i < KEY_LIGHT_COUNT; ++i) lights.noteStart(static_cast<uint8_t>(17 + i % 48), 1);
  EXPECT_EQ(lights.freeCount(), 0);
  EXPECT_FALSE(lights.noteStart(100, 2).needed());
  EXPECT_EQ(lights.shownMember(100 - LOWEST_KEY_NOTE), UNLIT);
  EXPECT_FALSE(lights.noteStart(17, 2).needed());
  EXPECT_EQ(lights.shownMember(0), 1);
  // An end finds a record only where its member has one.
  EXPECT_FALSE(lights.noteEnd(100, 2).needed());
  EXPECT_FALSE(lights.noteEnd(17, 2).needed());
  EXPECT_EQ(lights.freeCount(), 0);
  // The most recent member 1 record is removed, but another member 1 record is now on top, so the
  // colour is unchanged.
  EXPECT_FALSE(lights.noteEnd(17, 1).needed());  // more of member 1 still sound there
  EXPECT_EQ(lights.freeCount(), 1);
  // The freed record serves the next start.
  EXPECT_EQ(lights.noteStart(100, 2), (KeyRedraw{100 - LOWEST_KEY_NOTE, 2}));
  EXPECT_EQ(lights.freeCount(), 0);
}

TEST(KeyLights, ResetFreesEveryRecordAndNamesTheLitKeys) {
  KeyLights lights;
  lights.noteStart(17, 0);
  lights.noteStart(60, 3);
  lights.noteStart(60, 4);
  lights.noteStart(60, 4);
  lights.lightForProgress(90);
  // Four records on two keys plus one progress key make three lit keys, however many records a key
  // held.
  const std::bitset<KEY_COUNT> lit = lights.reset();
  EXPECT_EQ(lit.count(), 3u);
  EXPECT_TRUE(lit[0]);
  EXPECT_TRUE(lit[KEY]);
  EXPECT_TRUE(lit[90]);
  EXPECT_EQ(lights.freeCount(), KEY_LIGHT_COUNT);
  for (int key = 0; key < KEY_COUNT; ++key) EXPECT_EQ(lights.shownMember(key), UNLIT);
  // Right after a reset nothing is lit, so a second reset reports no keys.
  EXPECT_TRUE(lights.reset().none());
}

TEST(ExportProgressBar, LightsWhiteKeysInProportionOnce) {
  ExportProgress progress;
  // 0 of 5600 reaches no key: lastLit stays -1 and the range starting at 0 is empty.
  EXPECT_EQ(progress.advance(0, 5600), 0);
  EXPECT_EQ(progress.lastLit, -1);
  EXPECT_EQ(progress.advance(100, 5600), 0);  // one fifty-sixth: the first white key
  EXPECT_EQ(progress.lastLit, 0);
  EXPECT_EQ(progress.advance(149, 5600), 1);  // still rounds to one key: nothing new
  EXPECT_EQ(progress.lastLit, 0);
  EXPECT_EQ(progress.advance(2800, 5600), 1);
  EXPECT_EQ(progress.lastLit, 27);
  // 5600 of 5600 reaches all 56 white keys, keys 28 through 55 being new.
  EXPECT_EQ(progress.advance(5600, 5600), 28);
  EXPECT_EQ(progress.lastLit, 55);
  // 9000 × 56 / 5600 = 90 is capped at the last key, and first 56 lies past lastLit 55.
  EXPECT_EQ(progress.advance(9000, 5600), 56);  // past the end: stays on the last key
  EXPECT_EQ(progress.lastLit, 55);
}

bool within(const Rect& inner, const Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// What one note event paints: one key's shape, nothing beyond it.
TEST(DrawKey, ANoteEventPaintsItsKeyAlone) {
  // Each key gets a start and then an end of member 6. Every recorded op, whether the lit fill or
  // the unlit shading, must stay inside that key's bounds.
  const std::vector<Colour> colours = palette();
  for (int key = 0; key < KEY_COUNT; ++key) {
    KeyLights lights;
    for (bool start : {true, false}) {
      const uint8_t note = static_cast<uint8_t>(key + LOWEST_KEY_NOTE);
      const KeyRedraw redraw = start ? lights.noteStart(note, 6) : lights.noteEnd(note, 6);
      ASSERT_TRUE(redraw.needed());
      RecordingCanvas canvas;
      drawKey(canvas, redraw.key, redraw.member, colours.data());
      ASSERT_FALSE(canvas.ops.empty());
      for (const CanvasOp& op : canvas.ops)
        EXPECT_TRUE(within(op.rect, keyBounds(key))) << "key " << key << " op " << int(op.kind);
    }
  }
}

TEST(DrawKey, WhiteKeyShapeAndShading) {
  const std::vector<Colour> colours = palette();
  RecordingCanvas unlit;
  drawKey(unlit, 0, UNLIT, colours.data());  // the lowest F
  ASSERT_EQ(unlit.ops.size(), 3u);
  const CanvasOp& body = unlit.ops[0];
  EXPECT_EQ(body.kind, CanvasOp::POLYGON);
  EXPECT_EQ(body.colour, WHITE_KEY);
  EXPECT_EQ(body.outline, KEY_OUTLINE);
  EXPECT_EQ(body.points,
            (std::vector<Point>{{0, 134}, {14, 134}, {14, 102}, {8, 102}, {8, 44}, {0, 44}}));
  EXPECT_EQ(unlit.ops[1].rect, (Rect{2, 133, 14, 134}));   // 12 x 1 along the bottom
  EXPECT_EQ(unlit.ops[2].rect, (Rect{13, 103, 14, 133}));  // 1 x 30 up the right edge
  EXPECT_EQ(unlit.ops[1].colour, KEY_LIGHT_SHADE);

  RecordingCanvas lit;
  // whiteKey(8) is key 14 (row 2 of block 1), an eight-corner white key starting at 98 + 14.
  drawKey(lit, whiteKey(8), 9, colours.data());  // G of the second block
  ASSERT_EQ(lit.ops.size(), 1u);
  EXPECT_EQ(lit.ops[0].colour, memberColour(9));
  EXPECT_EQ(lit.ops[0].points.size(), 8u);
  EXPECT_EQ(lit.ops[0].points[0], (Point{98 + 14, 134}));
}

TEST(DrawKey, BlackKeyRectangleAndShading) {
  const std::vector<Colour> colours = palette();
  RecordingCanvas unlit;
  drawKey(unlit, 13, UNLIT, colours.data());  // F sharp of the second block
  ASSERT_EQ(unlit.ops.size(), 4u);
  // Key 13 is row 1 of block 1, at offset 8: 98 + 8 = 106, and 9 wide.
  EXPECT_EQ(unlit.ops[0].rect, (Rect{106, 44, 115, 103}));
  EXPECT_EQ(unlit.ops[0].colour, BLACK_KEY);
  EXPECT_EQ(unlit.ops[1].kind, CanvasOp::FRAME);
  EXPECT_EQ(unlit.ops[2].rect, (Rect{108, 45, 113, 97}));
  EXPECT_EQ(unlit.ops[2].colour, KEY_DARK_SHADE);
  EXPECT_EQ(unlit.ops[3].rect, (Rect{107, 45, 108, 99}));

  RecordingCanvas lit;
  drawKey(lit, 13, 15, colours.data());
  // A lit black key gets its fill and frame but no shading.
  ASSERT_EQ(lit.ops.size(), 2u);
  EXPECT_EQ(lit.ops[0].colour, memberColour(15));
}

// Matches each body op to a key by the left and top of its bounds. Shading strips and a frame
// itself are not bodies, so every key counts once.
std::set<int> paintedKeys(const RecordingCanvas& canvas) {
  // Each key's body is its first op: a polygon, or a fill that the outline
  // frame follows.
  std::set<int> keys;
  for (size_t i = 0; i < canvas.ops.size(); ++i) {
    const CanvasOp& op = canvas.ops[i];
    const bool body = op.kind == CanvasOp::POLYGON ||
                      (op.kind == CanvasOp::FILL && i + 1 < canvas.ops.size() &&
                       canvas.ops[i + 1].kind == CanvasOp::FRAME);
    if (!body) continue;
    for (int key = 0; key < KEY_COUNT; ++key)
      if (keyBounds(key).left == op.rect.left && keyBounds(key).top == op.rect.top) keys.insert(key);
  }
  return keys;
}

TEST(PaintKeyboard, DrawsWhatTheUpdateRectangleReaches) {
  const std::vector<Colour> colours = palette();
  KeyLights lights;
  lights.noteStart(NOTE, 2);
  const SeekMark mark{100, 200, 2};
  StripView strip{&mark, 1, true, rgb(240, 240, 240)};

  RecordingCanvas whole;
  // The whole client area from the top reaches the strip, the separator and all 96 keys.
  paintKeyboardAndStrip(whole, {0, 0, 785, 135}, lights, colours.data(), strip);
  EXPECT_EQ(paintedKeys(whole).size(), static_cast<size_t>(KEY_COUNT));
  EXPECT_EQ(whole.ops[0].rect, (Rect{0, 9, 785, 14}));  // the strip first
  EXPECT_EQ(whole.ofKind(CanvasOp::LINE).size(), 3u);
  bool litKey = false;
  for (const CanvasOp* op : whole.ofKind(CanvasOp::POLYGON)) litKey |= op->colour == memberColour(2);
  EXPECT_TRUE(litKey);

  RecordingCanvas seekBarOnly;
  // The update's bottom row 8 lies above STRIP_TOP (9), so nothing is painted.
  paintKeyboardAndStrip(seekBarOnly, {0, 0, 785, 8}, lights, colours.data(), strip);
  EXPECT_TRUE(seekBarOnly.ops.empty());

  RecordingCanvas statusLine;  // the strip and separator, no keys
  // Rows 10..44 reach the strip and separator but end at the keyboard top, so no key is drawn.
  paintKeyboardAndStrip(statusLine, {0, 10, 785, 44}, lights, colours.data(), strip);
  EXPECT_TRUE(paintedKeys(statusLine).empty());
  EXPECT_FALSE(statusLine.ops.empty());

  RecordingCanvas oneKey;  // the middle of a white key's lower part
  const Rect c = keyBounds(KEY);
  // Rows 120..130 lie below every black key (bottom 103), and columns 353..358 lie inside key 43
  // alone, so no neighbour is drawn.
  paintKeyboardAndStrip(oneKey, {c.left + 3, 120, c.left + 8, 130}, lights, colours.data(), strip);
  EXPECT_EQ(paintedKeys(oneKey), (std::set<int>{KEY}));
  for (const CanvasOp& op : oneKey.ops) EXPECT_TRUE(within(op.rect, c));
}

}  // namespace
}  // namespace zelvo
