/*
 * Keeps and draws the main window's keyboard lights. Each key holds a singly linked stack of
 * records taken from a fixed pool: a note start pushes its member's record and a note end unlinks
 * that member's most recent one. The key shows the top record's member, and both calls report a
 * key to redraw only when that shown member changes. Export progress lights keys through a
 * separate bitset, cleared only by reset(). Drawing takes key shapes from one 12-key table
 * repeated every 98 pixels, and painting draws only the strip, separator band and keys an update
 * rectangle reaches.
 */
#include "view/keyboard_display.h"

#include "view/section_strip.h"

namespace zelvo {

namespace {

// One row per key of a 12-key block starting at F: the polygon's point count
// (0 for a black key, which is a rectangle from x[0]), then x and y offsets
// from the block's left edge and the keyboard's top.
struct KeyShape {
  // The number of polygon corners used in x and y; 0 marks a black key.
  int points;
  int8_t x[8];
  int8_t y[8];
};

constexpr KeyShape KEY_SHAPES[12] = {
    {6, {0, 14, 14, 8, 8, 0}, {90, 90, 58, 58, 0, 0}},
    {0, {8}, {}},
    {8, {14, 28, 28, 24, 24, 16, 16, 14}, {90, 90, 58, 58, 0, 0, 58, 58}},
    {0, {24}, {}},
    {8, {28, 42, 42, 40, 40, 32, 32, 28}, {90, 90, 58, 58, 0, 0, 58, 58}},
    {0, {40}, {}},
    {6, {42, 56, 56, 48, 48, 42}, {90, 90, 0, 0, 58, 58}},
    {6, {56, 70, 70, 65, 65, 56}, {90, 90, 58, 58, 0, 0}},
    {0, {65}, {}},
    {8, {70, 84, 84, 81, 81, 73, 73, 70}, {90, 90, 58, 58, 0, 0, 58, 58}},
    {0, {81}, {}},
    {6, {84, 98, 98, 89, 89, 84}, {90, 90, 0, 0, 58, 58}},
};

// Black keys cover 59 rows below the keyboard top; white keys cover 90.
constexpr int BLACK_KEY_WIDTH = 9;
constexpr int BLACK_KEY_BOTTOM = 103;
constexpr int WHITE_KEY_BOTTOM = KEYBOARD_TOP + 90;
constexpr int WHITE_KEY_WIDTH = 14;

// Each 12-key block is seven white keys of 14 pixels, so key 95 starts at 7 × 98 = 686.
int blockLeft(int key) { return KEY_BLOCK_WIDTH * (key / 12); }

}  // namespace

int keyOfNote(uint8_t note) {
  // Unsigned wrap-around makes one comparison reject both ends: note 16 becomes 255 and note 113
  // becomes 96, both not below KEY_COUNT.
  const uint8_t key = static_cast<uint8_t>(note - LOWEST_KEY_NOTE);
  return key < KEY_COUNT ? key : -1;
}

bool isBlackKey(int key) { return KEY_SHAPES[key % 12].points == 0; }

// The keyboard starts on F, the fourth white note from C, hence the +3 and -5. For n = 4: 12 × 1 +
// STEPS[0] - 5 = 7, the first C; for n = 0: STEPS[3] - 5 = 0.
int whiteKey(int n) {
  static constexpr int STEPS[7] = {0, 2, 4, 5, 7, 9, 11};
  return 12 * ((n + 3) / 7) + STEPS[(n + 3) % 7] - 5;
}

Rect keyBounds(int key) {
  const KeyShape& shape = KEY_SHAPES[key % 12];
  const int left = blockLeft(key) + shape.x[0];
  if (shape.points == 0) return {left, KEYBOARD_TOP, left + BLACK_KEY_WIDTH, BLACK_KEY_BOTTOM};
  // The polygon's outline is drawn on its points: both edges are covered.
  return {left, KEYBOARD_TOP, left + WHITE_KEY_WIDTH + 1, WHITE_KEY_BOTTOM + 1};
}

KeyLights::KeyLights() { reset(); }

KeyRedraw KeyLights::noteStart(uint8_t note, uint8_t member) {
  const int key = keyOfNote(note);
  // Outside the keyboard, or with the pool used up, no record is taken and the key stays as it is.
  if (key < 0 || !freeKeyLights_) return {};
  KeyLight* light = freeKeyLights_;
  freeKeyLights_ = light->next;
  light->member = member;
  light->next = litKeys_[key];
  litKeys_[key] = light;
  // The same member sounding below keeps the colour: nothing to draw.
  if (light->next && light->next->member == member) return {};
  return {key, member};
}

// Walks with a pointer to the link so the found record can be unlinked wherever it sits. It finds
// the member's most recent record; a member with no record on the key changes nothing.
KeyRedraw KeyLights::noteEnd(uint8_t note, uint8_t member) {
  const int key = keyOfNote(note);
  if (key < 0) return {};
  KeyLight** link = &litKeys_[key];
  while (*link && (*link)->member != member) link = &(*link)->next;
  KeyLight* light = *link;
  if (!light) return {};
  const bool wasShown = light == litKeys_[key];
  *link = light->next;
  light->next = freeKeyLights_;
  freeKeyLights_ = light;
  // Removing a record from under the top leaves the shown colour as it was.
  if (!wasShown) return {};
  const KeyLight* now = litKeys_[key];
  if (!now) return {key, UNLIT};
  if (now->member != member) return {key, now->member};
  return {};
}

std::bitset<KEY_COUNT> KeyLights::reset() {
  // Progress keys count as lit, so the caller redraws them unlit too.
  std::bitset<KEY_COUNT> wasLit = progress_;
  for (int key = 0; key < KEY_COUNT; ++key)
    if (litKeys_[key]) wasLit.set(key);
  litKeys_.fill(nullptr);
  progress_.reset();
  // Rebuilds the free list through the whole pool in order, whatever records were still in use.
  for (int i = 0; i < KEY_LIGHT_COUNT; ++i) pool_[i].next = i + 1 < KEY_LIGHT_COUNT ? &pool_[i + 1] : nullptr;
  freeKeyLights_ = &pool_[0];
  return wasLit;
}

void KeyLights::lightForProgress(int key) {
  if (key >= 0 && key < KEY_COUNT) progress_.set(key);
}

uint8_t KeyLights::shownMember(int key) const {
  if (litKeys_[key]) return litKeys_[key]->member;
  // A progress key shows member 0, but only while no note record lies on it.
  return progress_[key] ? 0 : UNLIT;
}

int KeyLights::freeCount() const {
  int count = 0;
  for (const KeyLight* light = freeKeyLights_; light; light = light->next) ++count;
  return count;
}

int ExportProgress::advance(uint32_t counter, uint32_t total) {
  const int first = lastLit + 1;
  if (total == 0) return first;
  // The number of white keys reached, minus one. Counter 2800 of 5600 gives 56 × 2800 / 5600 = 28,
  // so keys up to 27 are lit. Counters past the total are capped at the last key.
  int lit = mulDiv(counter, WHITE_KEY_COUNT, total) - 1;
  if (lit >= WHITE_KEY_COUNT) lit = WHITE_KEY_COUNT - 1;
  // lastLit never moves back; when nothing new is reached the returned first is past lastLit, so
  // the caller's range is empty.
  if (lit > lastLit) lastLit = lit;
  return first;
}

void drawKey(Canvas& canvas, int key, uint8_t member, const Colour* memberColours) {
  const KeyShape& shape = KEY_SHAPES[key % 12];
  const int left = blockLeft(key);
  // Only members 0..15 count as lit, so UNLIT (255) draws the plain key.
  const bool lit = member < 16;
  if (shape.points == 0) {
    const Rect body{left + shape.x[0], KEYBOARD_TOP, left + shape.x[0] + BLACK_KEY_WIDTH, BLACK_KEY_BOTTOM};
    canvas.fillRect(body, lit ? memberColours[member] : BLACK_KEY);
    canvas.frameRect(body, KEY_OUTLINE);
    if (!lit) {
      // The shading strips are drawn only on unlit keys; a lit key is a plain fill and frame.
      canvas.fillRect({body.left + 2, KEYBOARD_TOP + 1, body.left + 7, KEYBOARD_TOP + 53}, KEY_DARK_SHADE);
      canvas.fillRect({body.left + 1, KEYBOARD_TOP + 1, body.left + 2, KEYBOARD_TOP + 55}, KEY_LIGHT_SHADE);
    }
    return;
  }
  Point points[8];
  for (int i = 0; i < shape.points; ++i) points[i] = {left + shape.x[i], KEYBOARD_TOP + shape.y[i]};
  canvas.polygon(points, shape.points, lit ? memberColours[member] : WHITE_KEY, KEY_OUTLINE);
  if (!lit) {
    const Point first = points[0], third = points[2];
    // Light shading runs along the bottom edge from the first corner and up the right edge below
    // the third corner.
    canvas.fillRect({first.x + 2, first.y - 1, first.x + 14, first.y}, KEY_LIGHT_SHADE);
    canvas.fillRect({third.x - 1, third.y + 1, third.x, first.y - 1}, KEY_LIGHT_SHADE);
  }
}

void paintKeyboardAndStrip(Canvas& canvas, const Rect& update, const KeyLights& lights,
                           const Colour* memberColours, const StripView& strip) {
  // An update entirely above the strip rows, within the seek bar, draws nothing.
  if (update.bottom < STRIP_TOP) return;
  if (update.top < STRIP_BOTTOM) paintSectionStrip(canvas, strip);
  if (update.top < KEYBOARD_TOP) canvas.fillRect({0, SEPARATOR_TOP, KEYBOARD_WIDTH, KEYBOARD_TOP}, SEPARATOR);
  // Updates ending at or above the keyboard top reach no key.
  if (update.bottom <= KEYBOARD_TOP) return;
  // The shapes only share outline pixels, so the order does not matter.
  for (int key = 0; key < KEY_COUNT; ++key)
    if (keyBounds(key).intersects(update)) drawKey(canvas, key, lights.shownMember(key), memberColours);
}

}  // namespace zelvo
