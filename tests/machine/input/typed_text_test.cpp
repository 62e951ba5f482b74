// Typed text: one key at a time, each held for two frames and released for two.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/input/input_events.h"

namespace {

// Each test starts and ends with an empty queue, a released matrix and gTypedRestoreDown at 0,
// since all three are shared globals that one test could leave set for the next.
class TypedText : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    // The queue is emptied and pumped twice before the matrix and the restore flag are reset
    // directly.
    typedTextReplace("");
    typedTextPump();
    typedTextPump();
    keyMatrixReleaseAll();
    gTypedRestoreDown = 0;
  }
};

// The keys down on the matrix, as matrix codes.
std::vector<uint8_t> keysDown() {
  std::vector<uint8_t> keys;
  // Codes are built as a << 4 | b, so a = 1, b = 2 gives 0x12, and they are scanned in ascending
  // order; the expectations that list two keys rely on that sorted order.
  for (int a = 0; a < 8; ++a) {
    for (int b = 0; b < 8; ++b) {
      const uint8_t code = static_cast<uint8_t>(a << 4 | b);
      if (keyMatrixIsDown(code)) keys.push_back(code);
    }
  }
  return keys;
}

TEST_F(TypedText, TypingAHoldsTheKeyTwoFramesAndReleasesItTwo) {
  typeText("a");
  EXPECT_FALSE(typedTextIsEmpty());
  std::vector<std::vector<uint8_t>> frames;
  // Five pumps cover the two held frames and the two released ones, and a fifth frame with nothing
  // left to press.
  for (int frame = 0; frame < 5; ++frame) {
    typedTextPump();
    frames.push_back(keysDown());
  }
  const std::vector<uint8_t> a = {0x12};
  const std::vector<uint8_t> none = {};
  EXPECT_EQ(frames, (std::vector<std::vector<uint8_t>>{a, a, none, none, none}));
  EXPECT_TRUE(typedTextIsEmpty());
}

TEST_F(TypedText, TheFirstKeyComesAtTheFirstPumpAfterAnIdleSpell) {
  // The countdown runs below zero while the queue is empty: the next text must still start at once.
  for (int frame = 0; frame < 10; ++frame) typedTextPump();
  typedTextAppend("b");
  typedTextPump();
  EXPECT_EQ(keysDown(), (std::vector<uint8_t>{0x34}));
}

TEST_F(TypedText, SequenceOfKeys) {
  typeText("Hi!\n");
  std::vector<std::vector<uint8_t>> pressed;
  // Each character takes four frames, two held and two released, so sampling frames 0, 4, 8 and 12
  // catches each of the four characters on its first held frame; '!' needs two keys.
  for (int frame = 0; frame < 16; ++frame) {
    typedTextPump();
    if (frame % 4 == 0) pressed.push_back(keysDown());
  }
  EXPECT_EQ(pressed, (std::vector<std::vector<uint8_t>>{{0x35}, {0x41}, {0x64, 0x70}, {0x01}}));
  EXPECT_TRUE(keysDown().empty());
}

TEST_F(TypedText, CharacterTable) {
  struct Case {
    char character;
    std::vector<uint8_t> keys;
  };
  const Case cases[] = {
      {' ', {0x74}},        {'"', {0x64, 0x73}}, {'*', {0x61}},        {'0', {0x43}},
      {'9', {0x40}},        {':', {0x55}},       {'<', {0x57, 0x64}},  {'>', {0x17, 0x54}},
      {'@', {0x56}},        {'Q', {0x76}},       {'z', {0x14}},        {'[', {0x55, 0x64}},
      {'^', {0x66}},        {'_', {0x71}},       {'~', {0x60}},        {'?', {0x64, 0x67}},
      {'\x01', {0x04}},     {'\x02', {0x63}},    {'\x08', {0x00}},     {'\x09', {0x77}},
      {'{', {}},            {'`', {}},
  };
  for (const Case& c : cases) {
    keyMatrixReleaseAll();
    // Pressing puts down every key the character needs, and releasing must lift them all; the
    // entries with empty key lists press nothing.
    typeCharacter(static_cast<uint8_t>(c.character), true);
    EXPECT_EQ(keysDown(), c.keys) << "character " << int(c.character);
    typeCharacter(static_cast<uint8_t>(c.character), false);
    EXPECT_TRUE(keysDown().empty()) << "character " << int(c.character);
  }
}

TEST_F(TypedText, ShiftLockAndRestore) {
  // Code 4 toggles the left shift: the first press latches it, its release keeps it down, and a
  // second press lifts it.
  typeCharacter(4, true);
  EXPECT_TRUE(keyMatrixIsDown(kKeyLeftShift));
  typeCharacter(4, false);
  EXPECT_TRUE(keyMatrixIsDown(kKeyLeftShift));
  typeCharacter(4, true);
  EXPECT_FALSE(keyMatrixIsDown(kKeyLeftShift));

  // Code 6 holds gTypedRestoreDown at 1 only while pressed.
  typeCharacter(6, true);
  EXPECT_EQ(gTypedRestoreDown, 1);
  typeCharacter(6, false);
  EXPECT_EQ(gTypedRestoreDown, 0);
}

TEST_F(TypedText, ScreenCodeEntries) {
  struct Case {
    uint8_t code;
    std::vector<uint8_t> keys;
  };
  const Case cases[] = {
      {0, {0x56}},                 // @
      {1, {0x12}},                 // A
      {65, {0x12, 0x64}},          // shifted A
      {91, {0x50, 0x64}},          // shifted +
      {92, {0x53, 0x75}},          // Commodore -
      {97, {0x45, 0x75}},          // Commodore K
      {105, {0x60, 0x64}},         // shifted pound
      {122, {0x56, 0x64}},         // shifted @
      {127, {0x34, 0x75}},         // Commodore B
      {128 + 1, {0x12}},           // reversed characters use the same keys
  };
  for (const Case& c : cases) {
    keyMatrixReleaseAll();
    typeScreenCode(c.code, true);
    EXPECT_EQ(keysDown(), c.keys) << "screen code " << int(c.code);
    typeScreenCode(c.code, false);
    EXPECT_TRUE(keysDown().empty());
  }
  // Through the queue: the code entries are pressed and released by the pump like characters.
  const uint8_t codes[] = {8, 9};  // H I
  // Screen codes go through the same queue as text: the first code is down after one pump, and the
  // second is down on the fifth pump, after the first one's four frames.
  typedTextReplaceCodes(codes, 2);
  typedTextPump();
  EXPECT_EQ(keysDown(), (std::vector<uint8_t>{0x35}));
  typedTextPump();
  typedTextPump();
  typedTextPump();
  typedTextPump();
  EXPECT_EQ(keysDown(), (std::vector<uint8_t>{0x41}));
}

TEST_F(TypedText, ReplaceReleasesTheHeldKey) {
  typeText("a");
  typedTextPump();
  ASSERT_TRUE(keyMatrixIsDown(0x12));
  // After replacing while 'a' is held, one pump leaves only 'b' down, so the held key is released.
  typedTextReplace("b");
  typedTextPump();
  EXPECT_EQ(keysDown(), (std::vector<uint8_t>{0x34}));
  // Replacing with empty text empties the queue at once, and the next pump leaves no key down.
  typedTextReplace("");
  EXPECT_TRUE(typedTextIsEmpty());
  typedTextPump();
  EXPECT_TRUE(keysDown().empty());
}

}  // namespace
