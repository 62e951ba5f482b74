// Host keys: the key-state table, release timers, the C64 key table and the HID usage mapping.
#include <gtest/gtest.h>

#include <vector>

#include "machine/input/host_keys.h"
#include "machine/input/input_events.h"

namespace {

// HID usages used below.
constexpr uint16_t kUsageA = 4;
constexpr uint16_t kUsageW = 26;
constexpr uint16_t kUsage1 = 30;
constexpr uint16_t kUsageF1 = 58;
constexpr uint16_t kUsageF2 = 59;
constexpr uint16_t kUsageF3 = 60;
constexpr uint16_t kUsageRight = 79;
constexpr uint16_t kUsageUp = 82;
constexpr uint16_t kUsageKeypad8 = 96;
constexpr uint16_t kUsageLeftCtrl = 224;
constexpr uint16_t kUsageLeftShift = 225;
constexpr uint16_t kUsageRightCtrl = 228;
constexpr uint16_t kUsageRightShift = 229;
constexpr uint16_t kUsageRightAlt = 230;

struct CallbackRecord {
  uint8_t virtualKey, pressed, repeat;
  uint16_t scanCode;
  bool operator==(const CallbackRecord&) const = default;
};
std::vector<CallbackRecord> gCalls;
void recordCall(uint8_t virtualKey, uint8_t pressed, uint8_t repeat, uint16_t scanCode) {
  gCalls.push_back({virtualKey, pressed, repeat, scanCode});
}

class HostKeys : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  void reset() {
    hostKeysClear(&gHostKeyState);
    gHostKeyState.keyCallback = queueHostKeyEvent;
    inputRingsClear();
    keyMatrixReleaseAll();
    typedTextReplace("");
    gJoystickSwap = 0;
    gJoystickKeysWasd = 0;
    gJoystickKeysCursor = 0;
    gCalls.clear();
  }
  // Every event waiting for the emulation thread, in the order it would apply them.
  static std::vector<InputEvent> drain() {
    std::vector<InputEvent> events;
    InputEvent event;
    while (inputTakeEvent(&event)) events.push_back(event);
    return events;
  }
};

bool sameEvent(const InputEvent& a, const InputEvent& b) {
  return a.type == b.type && a.value == b.value && a.flags == b.flags;
}

TEST_F(HostKeys, UsageTable) {
  struct Case {
    uint16_t usage;
    HostKeyMapping mapping;
  };
  const Case cases[] = {
      {kUsageA, {'A', 0x1E, 0}},          {kUsageW, {'W', 0x11, 0}},
      {kUsage1, {'1', 0x02, 0}},          {39, {'0', 0x0B, 0}},
      {40, {kVkReturn, 0x1C, 0}},         {88, {kVkReturn, 0x1C, 1}},
      {kUsageF1, {kVkF1, 0x3B, 0}},       {69, {kVkF12, 0x58, 0}},
      {kUsageUp, {kVkUp, 0x48, 1}},       {kUsageKeypad8, {kVkNumpad0 + 8, 0x48, 0}},
      {76, {kVkDelete, 0x53, 1}},         {99, {kVkDecimal, 0x53, 0}},
      {kUsageLeftShift, {kVkShift, 0x2A, 0}}, {kUsageRightShift, {kVkShift, 0x36, 0}},
      {kUsageRightCtrl, {kVkControl, 0x1D, 1}}, {kUsageRightAlt, {kVkMenu, 0x38, 1}},
      {0, {0, 0, 0}},                     {1000, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const HostKeyMapping m = hostKeyMapUsage(c.usage);
    EXPECT_EQ(m.virtualKey, c.mapping.virtualKey) << c.usage;
    EXPECT_EQ(m.scanCode, c.mapping.scanCode) << c.usage;
    EXPECT_EQ(m.extended, c.mapping.extended) << c.usage;
  }
}

TEST_F(HostKeys, LettersAndDigitsReachTheSameKeysAsTypedText) {
  // The host key of a letter or digit, positioned by scan code, presses the key that typing the
  // character presses: two tables that must agree.
  auto check = [&](uint16_t usage, char character) {
    const HostKeyMapping m = hostKeyMapUsage(usage);
    InputEvent event;
    hostKeyToInputEvent(&event, m.scanCode, 1);
    keyMatrixReleaseAll();
    typeCharacter(static_cast<uint8_t>(character), true);
    ASSERT_EQ(event.type, kInputEventKey) << character;
    EXPECT_TRUE(keyMatrixIsDown(event.value)) << character;
    EXPECT_EQ(event.flags, kInputFlagPressed) << character;
  };
  for (int i = 0; i < 26; ++i) check(static_cast<uint16_t>(kUsageA + i), static_cast<char>('A' + i));
  for (int i = 0; i < 9; ++i) check(static_cast<uint16_t>(kUsage1 + i), static_cast<char>('1' + i));
  check(39, '0');
  check(44, ' ');
}

TEST_F(HostKeys, ScanCodeTable) {
  struct Case {
    uint16_t scan;
    uint8_t wasd, cursor, swap;
    InputEvent expected;
  };
  const uint8_t p = kInputFlagPressed;
  const uint8_t ps = kInputFlagPressed | kInputFlagShifted;
  const Case cases[] = {
      {0x0E, 0, 0, 0, {kInputEventKey, 0x00, p}},                         // backspace: INST/DEL
      {0x0F, 0, 0, 0, {kInputEventKey, 0x77, p}},                         // tab: RUN/STOP
      {0x0F, 1, 0, 0, {kInputEventJoystick1, kJoystickFire, p}},
      {0x11, 0, 0, 0, {kInputEventKey, 0x11, p}},                         // W
      {0x11, 1, 0, 0, {kInputEventJoystick1, kJoystickUp, p}},
      {0x11, 1, 0, 1, {kInputEventJoystick2, kJoystickUp, p}},
      {0x1E, 1, 0, 0, {kInputEventJoystick1, kJoystickLeft, p}},          // A
      {0x1F, 1, 0, 0, {kInputEventJoystick1, kJoystickDown, p}},          // S
      {0x2D, 1, 0, 0, {kInputEventJoystick1, kJoystickDown, p}},          // X
      {0x20, 1, 0, 0, {kInputEventJoystick1, kJoystickRight, p}},         // D
      {0x12, 1, 0, 0, {kInputEventKey, 0x16, p}},                         // E is never a joystick key
      {0x1D, 0, 0, 0, {kInputEventKey, 0x72, p}},                         // left Ctrl: CTRL
      {0xE01D, 0, 0, 0, {kInputEventJoystick2, kJoystickFire, p}},        // right Ctrl: fire
      {0xE01D, 0, 0, 1, {kInputEventJoystick1, kJoystickFire, p}},
      {0x3B, 0, 0, 0, {kInputEventKey, 0x04, p}},                         // F1
      {0x3C, 0, 0, 0, {kInputEventKey, 0x04, ps}},                        // F2 = shift F1
      {0x42, 0, 0, 0, {kInputEventKey, 0x03, ps}},                        // F8
      {0xE048, 0, 0, 0, {kInputEventKey, 0x07, ps}},                      // cursor up
      {0xE050, 0, 0, 0, {kInputEventKey, 0x07, p}},                       // cursor down
      {0xE04B, 0, 0, 0, {kInputEventKey, 0x02, ps}},                      // cursor left
      {0xE04D, 0, 0, 0, {kInputEventKey, 0x02, p}},                       // cursor right
      {0xE048, 0, 1, 0, {kInputEventJoystick2, kJoystickUp, p}},
      {0x0048, 0, 0, 0, {kInputEventJoystick2, kJoystickUp, p}},          // keypad 8 is always a stick
      {0x004D, 0, 0, 1, {kInputEventJoystick1, kJoystickRight, p}},
      {0xE052, 0, 0, 0, {kInputEventKey, 0x00, ps}},                      // insert
      {0x0052, 0, 0, 0, {kInputEventJoystick2, kJoystickFire, p}},        // keypad 0
      {0x29, 0, 0, 0, {kInputEventKey, 0x65, p}},
      {0x2A, 0, 0, 0, {kInputEventKey, 0x17, p}},
      {0x36, 0, 0, 0, {kInputEventKey, 0x64, p}},
      {0x47, 0, 0, 0, {kInputEventKey, 0x63, p}},
      {0x4F, 0, 0, 0, {kInputEventKey, 0x75, p}},
      {0x51, 0, 0, 0, {kInputEventKey, 0x71, p}},
      {0x53, 0, 0, 0, {kInputEventKey, 0x60, p}},
      {0x01, 0, 0, 0, {kInputEventNone, 0, 0}},                           // escape
      {0x38, 0, 0, 0, {kInputEventNone, 0, 0}},                           // alt
      {0x58, 0, 0, 0, {kInputEventNone, 0, 0}},                           // F12
      {0x00, 0, 0, 0, {kInputEventNone, 0, 0}},
  };
  for (const Case& c : cases) {
    gJoystickKeysWasd = c.wasd;
    gJoystickKeysCursor = c.cursor;
    gJoystickSwap = c.swap;
    InputEvent event;
    hostKeyToInputEvent(&event, c.scan, 1);
    EXPECT_TRUE(sameEvent(event, c.expected))
        << std::hex << "scan " << c.scan << ": " << int(event.type) << " " << int(event.value) << " "
        << int(event.flags);
    if (c.expected.type != kInputEventNone) {
      hostKeyToInputEvent(&event, c.scan, 0);
      EXPECT_EQ(event.flags & kInputFlagPressed, 0);
    }
  }
}

TEST_F(HostKeys, PressAndReleaseWithinOneFrame) {
  // Both go to the C64 at once, in order (the emulation thread keeps the key down for a whole keyboard
  // scan); the key table counts the key as held for two more ticks.
  hostKeysHandleUsage(&gHostKeyState, kUsageA, true, false, 1);
  hostKeysHandleUsage(&gHostKeyState, kUsageA, false, false, 1);
  std::vector<InputEvent> events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(sameEvent(events[0], {kInputEventKey, 0x12, kInputFlagPressed}));
  EXPECT_TRUE(sameEvent(events[1], {kInputEventKey, 0x12, 0}));
  EXPECT_EQ(gHostKeyState.down['A'], 1);
  hostKeysTick(&gHostKeyState);
  EXPECT_EQ(gHostKeyState.down['A'], 1);
  hostKeysTick(&gHostKeyState);
  EXPECT_EQ(gHostKeyState.down['A'], 0);
  EXPECT_TRUE(drain().empty());  // no second release
}

TEST_F(HostKeys, PressedAgainWithinTheReleaseDelayStaysDown) {
  hostKeysHandleUsage(&gHostKeyState, kUsageA, true, false, 1);
  hostKeysTick(&gHostKeyState);
  hostKeysHandleUsage(&gHostKeyState, kUsageA, false, false, 1);
  hostKeysTick(&gHostKeyState);
  hostKeysHandleUsage(&gHostKeyState, kUsageA, true, false, 1);  // within the 2-tick delay
  for (int i = 0; i < 5; ++i) hostKeysTick(&gHostKeyState);
  EXPECT_EQ(gHostKeyState.down['A'], 1);
  // The C64 gets both taps.
  const std::vector<InputEvent> events = drain();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(sameEvent(events[0], {kInputEventKey, 0x12, kInputFlagPressed}));
  EXPECT_TRUE(sameEvent(events[1], {kInputEventKey, 0x12, 0}));
  EXPECT_TRUE(sameEvent(events[2], {kInputEventKey, 0x12, kInputFlagPressed}));
}

// xdotool types '"' as SHIFT + apostrophe and lets SHIFT go before the apostrophe key. The C64 types it
// as SHIFT + 2: with the host's shift held those host keys press the C64 key of the character they show,
// and a release always releases what the press pressed.
TEST_F(HostKeys, ShiftedHostCharactersAndReleasesThatMatchTheirPresses) {
  constexpr uint16_t kUsageApostrophe = 52, kUsage7 = 36, kUsage9 = 38, kUsage0 = 39;
  struct Case {
    uint16_t usage;
    uint8_t unshifted, shifted;
  } cases[] = {{kUsageApostrophe, 0x62, 0x73}, {kUsage7, 0x30, 0x23}, {kUsage9, 0x40, 0x33}, {kUsage0, 0x43, 0x40},
               {kUsage1, 0x70, 0x70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usage);
    hostKeysHandleUsage(&gHostKeyState, c.usage, true, false, 1);
    hostKeysHandleUsage(&gHostKeyState, c.usage, false, false, 1);
    hostKeysHandleUsage(&gHostKeyState, kUsageLeftShift, true, false, 1);
    hostKeysHandleUsage(&gHostKeyState, c.usage, true, false, 1);
    hostKeysHandleUsage(&gHostKeyState, kUsageLeftShift, false, false, 1);  // shift first
    hostKeysHandleUsage(&gHostKeyState, c.usage, false, false, 1);
    const std::vector<InputEvent> events = drain();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_TRUE(sameEvent(events[0], {kInputEventKey, c.unshifted, kInputFlagPressed}));
    EXPECT_TRUE(sameEvent(events[1], {kInputEventKey, c.unshifted, 0}));
    EXPECT_TRUE(sameEvent(events[2], {kInputEventKey, kKeyLeftShift, kInputFlagPressed}));
    EXPECT_TRUE(sameEvent(events[3], {kInputEventKey, c.shifted, kInputFlagPressed}));
    EXPECT_TRUE(sameEvent(events[4], {kInputEventKey, kKeyLeftShift, 0}));
    EXPECT_TRUE(sameEvent(events[5], {kInputEventKey, c.shifted, 0}));
    for (int i = 0; i < 3; ++i) hostKeysTick(&gHostKeyState);
  }
  // A joystick option changed while a key is held: the release still releases the joystick bit.
  gJoystickKeysWasd = 1;
  hostKeysHandleUsage(&gHostKeyState, kUsageW, true, false, 1);
  gJoystickKeysWasd = 0;
  hostKeysHandleUsage(&gHostKeyState, kUsageW, false, false, 1);
  const std::vector<InputEvent> events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(sameEvent(events[1], {kInputEventJoystick1, kJoystickUp, 0}));
}

TEST_F(HostKeys, FocusLossReleasesHeldKeysAtTheNextTick) {
  hostKeysHandleUsage(&gHostKeyState, kUsageA, true, false, 1);
  hostKeysHandleUsage(&gHostKeyState, kUsageW, true, false, 1);
  drain();
  hostKeysFocusLost(&gHostKeyState);
  hostKeysTick(&gHostKeyState);
  EXPECT_EQ(gHostKeyState.down['A'], 0);
  EXPECT_EQ(gHostKeyState.down['W'], 0);
  EXPECT_EQ(drain().size(), 2u);
}

TEST_F(HostKeys, TypedTextBlocksHostKeys) {
  hostKeysHandleUsage(&gHostKeyState, kUsageLeftShift, true, false, 1);
  EXPECT_EQ(drain().size(), 1u);
  typedTextAppend("x");
  hostKeysHandleUsage(&gHostKeyState, kUsageA, true, false, 1);
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(gHostKeyState.down['A'], 1);  // the key table still sees it
  // A key held before the typing began is still released.
  hostKeysHandleUsage(&gHostKeyState, kUsageLeftShift, false, false, 1);
  const std::vector<InputEvent> releases = drain();
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_TRUE(sameEvent(releases[0], {kInputEventKey, kKeyLeftShift, 0}));
  typedTextReplace("");
  hostKeysHandleUsage(&gHostKeyState, kUsageW, true, false, 1);
  EXPECT_EQ(drain().size(), 1u);
}

TEST_F(HostKeys, RepeatsAreNotKeyEvents) {
  hostKeysHandleUsage(&gHostKeyState, kUsageA, true, false, 0);
  hostKeysHandleUsage(&gHostKeyState, kUsageA, true, true, 0);
  hostKeysHandleUsage(&gHostKeyState, kUsageA, true, true, 0);
  EXPECT_EQ(drain().size(), 1u);
  // With ignore-repeats the repeated message does not even set the pressed latch.
  takeKeyPress(&gHostKeyState, 'A');
  hostKeysHandleUsage(&gHostKeyState, kUsageA, true, true, 1);
  EXPECT_EQ(gHostKeyState.pressed['A'], 0);
}

TEST_F(HostKeys, ModifiersAreSplitIntoLeftAndRight) {
  gHostKeyState.keyCallback = recordCall;
  hostKeysHandleUsage(&gHostKeyState, kUsageRightShift, true, false, 1);
  hostKeysHandleUsage(&gHostKeyState, kUsageRightCtrl, true, false, 1);
  hostKeysHandleUsage(&gHostKeyState, kUsageLeftCtrl, true, false, 1);
  const std::vector<CallbackRecord> expected = {
      {kVkShift, 1, 0, 0}, {kVkRShift, 1, 0, 0x36},
      {kVkControl, 1, 0, 0}, {kVkRControl, 1, 0, 0xE01D},
      {kVkControl, 1, 0, 0}, {kVkLControl, 1, 0, 0x1D},
  };
  EXPECT_EQ(gCalls, expected);
  EXPECT_EQ(gHostKeyState.down[kVkShift], 1);
  EXPECT_EQ(gHostKeyState.down[kVkRShift], 1);
  EXPECT_EQ(gHostKeyState.down[kVkLShift], 0);
  EXPECT_EQ(gHostKeyState.scanCode[kVkRControl], 0xE01D);

  // Releasing a shift key releases both shift keys.
  hostKeysHandleUsage(&gHostKeyState, kUsageLeftShift, true, false, 1);
  gCalls.clear();
  hostKeysHandleUsage(&gHostKeyState, kUsageRightShift, false, false, 1);
  hostKeysTick(&gHostKeyState);
  hostKeysTick(&gHostKeyState);
  EXPECT_EQ(gHostKeyState.down[kVkShift], 0);
  EXPECT_EQ(gHostKeyState.down[kVkLShift], 0);
  EXPECT_EQ(gHostKeyState.down[kVkRShift], 0);
  EXPECT_EQ(gHostKeyState.down[kVkRControl], 1);
  std::vector<CallbackRecord> releases = gCalls;
  EXPECT_EQ(releases, (std::vector<CallbackRecord>{
                          {kVkShift, 0, 0, 0}, {kVkLShift, 0, 0, 0x2A}, {kVkRShift, 0, 0, 0x36}}));
}

TEST_F(HostKeys, RightCtrlFiresLeftCtrlIsCtrl) {
  hostKeysHandleUsage(&gHostKeyState, kUsageRightCtrl, true, false, 1);
  hostKeysHandleUsage(&gHostKeyState, kUsageLeftCtrl, true, false, 1);
  const std::vector<InputEvent> events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(sameEvent(events[0], {kInputEventJoystick2, kJoystickFire, kInputFlagPressed}));
  EXPECT_TRUE(sameEvent(events[1], {kInputEventKey, 0x72, kInputFlagPressed}));
}

TEST_F(HostKeys, KeyPressLatchesForTheFrontEnd) {
  hostKeysHandleUsage(&gHostKeyState, kUsageF1, true, false, 1);
  EXPECT_EQ(takeKeyPress(&gHostKeyState, kVkF1), 1);
  EXPECT_EQ(takeKeyPress(&gHostKeyState, kVkF1), 0);
  // The tick runs only the release timers: a press waits for the passes.
  hostKeysHandleUsage(&gHostKeyState, kUsageF2, true, false, 1);
  for (int i = 0; i < 3; ++i) hostKeysTick(&gHostKeyState);
  EXPECT_EQ(takeKeyPress(&gHostKeyState, kVkF1 + 1), 1);
  // A key taken in a pass and pressed again before the pass ends keeps its new press for the next pass.
  hostKeysBeginPass(&gHostKeyState);
  hostKeysHandleUsage(&gHostKeyState, kUsageRight, true, false, 1);
  EXPECT_EQ(takeKeyPress(&gHostKeyState, kVkRight), 1);
  hostKeysHandleUsage(&gHostKeyState, kUsageRight, true, false, 0);
  hostKeysEndPass(&gHostKeyState);
  hostKeysBeginPass(&gHostKeyState);
  EXPECT_EQ(takeKeyPress(&gHostKeyState, kVkRight), 1);
  hostKeysEndPass(&gHostKeyState);
}

// A press latch is dropped only after it survived one whole pass unhandled. The two timings: a press
// before a pass that the pass leaves alone is gone in the next one (a letter typed without ALT does not
// act once ALT is down); a press that lands during a pass, after its key was looked at, is there for the
// next pass.
TEST_F(HostKeys, PressLatchSurvivesExactlyOneWholePass) {
  struct Case {
    const char* name;
    bool pressDuringPass;
    uint8_t expectedNextPass;
  } cases[] = {{"pressed before the pass", false, 0}, {"pressed during the pass", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostKeysClear(&gHostKeyState);
    if (!c.pressDuringPass) hostKeysHandleUsage(&gHostKeyState, kUsageA, true, false, 1);
    hostKeysTick(&gHostKeyState);
    hostKeysBeginPass(&gHostKeyState);
    // This pass looks at other keys only (ALT is not down, the letter goes to the C64).
    EXPECT_EQ(takeKeyPress(&gHostKeyState, kVkEscape), 0);
    if (c.pressDuringPass) hostKeysHandleUsage(&gHostKeyState, kUsageA, true, false, 1);
    hostKeysEndPass(&gHostKeyState);
    hostKeysTick(&gHostKeyState);
    hostKeysBeginPass(&gHostKeyState);
    EXPECT_EQ(takeKeyPress(&gHostKeyState, 'A'), c.expectedNextPass);
    hostKeysEndPass(&gHostKeyState);
  }
}

// A key the hotkey code asks for in every pass (its modifier held): each press acts in exactly one pass,
// wherever it lands between the frame's tick, the pass's begin, the key's test and the pass's end, and
// presses that land before one test act once (the latch is a flag). An auto-repeat press is a press.
TEST_F(HostKeys, EachPressActsInOnePassWhateverItsTiming) {
  enum Slot { kBeforeTick, kBeforeBegin, kBeforeTake, kBeforeEnd };
  struct Press {
    int pass;
    Slot slot;
    bool repeat;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
    std::vector<int> taken;  // per pass
  };
  const Case cases[] = {
      {"before the tick", {{0, kBeforeTick, false}}, {1, 0, 0}},
      {"between tick and pass", {{0, kBeforeBegin, false}}, {1, 0, 0}},
      {"in the pass before its test", {{0, kBeforeTake, false}}, {1, 0, 0}},
      {"in the pass after its test", {{0, kBeforeEnd, false}}, {0, 1, 0}},
      {"two before one test", {{0, kBeforeTick, false}, {0, kBeforeTake, false}}, {1, 0, 0}},
      {"after the test and before the next tick", {{0, kBeforeEnd, false}, {1, kBeforeTick, false}}, {0, 1, 0}},
      {"before and after the test", {{0, kBeforeTake, false}, {0, kBeforeEnd, false}}, {1, 1, 0}},
      {"held with an auto-repeat", {{0, kBeforeTake, false}, {1, kBeforeTake, true}}, {1, 1, 0}},
      {"in consecutive passes", {{0, kBeforeBegin, false}, {1, kBeforeBegin, false}, {2, kBeforeTake, false}},
       {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostKeysClear(&gHostKeyState);
    gHostKeyState.keyCallback = nullptr;
    std::vector<int> taken;
    auto pressAt = [&](int pass, Slot slot) {
      for (const Press& p : c.presses) {
        if (p.pass == pass && p.slot == slot) hostKeysHandleUsage(&gHostKeyState, kUsageA, true, p.repeat, 0);
      }
    };
    for (int pass = 0; pass < 3; ++pass) {
      pressAt(pass, kBeforeTick);
      hostKeysTick(&gHostKeyState);
      pressAt(pass, kBeforeBegin);
      hostKeysBeginPass(&gHostKeyState);
      pressAt(pass, kBeforeTake);
      taken.push_back(takeKeyPress(&gHostKeyState, 'A'));
      pressAt(pass, kBeforeEnd);
      hostKeysEndPass(&gHostKeyState);
    }
    EXPECT_EQ(taken, c.taken);
  }
}

TEST_F(HostKeys, AltKeyMenuIsSwallowed) {
  EXPECT_EQ(hostKeysHandleMessage(&gHostKeyState, kWmSysCommand, kScKeyMenu, 0, 1), 1);
  EXPECT_EQ(hostKeysHandleMessage(&gHostKeyState, kWmSysCommand, kScKeyMenu, 0x00200010, 1), 0);
  EXPECT_EQ(hostKeysHandleMessage(&gHostKeyState, kWmSysCommand, 0xF020, 0, 1), 0);
}

TEST_F(HostKeys, OnScreenKeyboardReadsTheMatrix) {
  keyMatrixSetKey(0x12, true);
  EXPECT_TRUE(osdKeyIsDown(33));   // A
  EXPECT_FALSE(osdKeyIsDown(34));  // S
  keyMatrixSetKey(kKeyLeftShift, true);
  EXPECT_TRUE(osdKeyIsDown(32));
  EXPECT_TRUE(osdKeyIsDown(47));
  EXPECT_FALSE(osdKeyIsDown(66));
  EXPECT_FALSE(osdKeyIsDown(-1));
}

}  // namespace
