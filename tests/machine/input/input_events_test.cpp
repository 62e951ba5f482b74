// Input events on their way to the keyboard matrix and the joystick port bytes.
#include <gtest/gtest.h>

#include <vector>

#include "machine/emulation/emulation_thread.h"
#include "machine/input/input_events.h"

namespace {

// Each test starts and ends with empty rings, a released matrix and opposite-direction cancelling
// off, because all of these are globals shared by every test; SetUp also zeroes gRestoreRequest so
// that the 1 expected in ApplyAndFilter comes from that test's own restore event.
class InputEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    inputRingsClear();
    keyMatrixReleaseAll();
    // The cancel-opposite switch sits in the same array as the port bytes, so it must be reset
    // along with them; at zero, opposite directions show together.
    gJoystickPorts[kJoystickCancelOpposite] = 0;
    gRestoreRequest = 0;
  }
  void TearDown() override {
    inputRingsClear();
    keyMatrixReleaseAll();
    gJoystickPorts[kJoystickCancelOpposite] = 0;
  }
};

// The pressed and shifted flags are ORed into one byte, so a release built with shifted set
// carries only the shifted flag.
InputEvent keyEvent(uint8_t code, bool pressed, bool shifted = false) {
  return {kInputEventKey, code,
          static_cast<uint8_t>((pressed ? kInputFlagPressed : 0) | (shifted ? kInputFlagShifted : 0))};
}

TEST_F(InputEvents, KeyMatrixKeepsBothViews) {
  // The matrix is stored twice: portABitsByRow is indexed by the low nibble and holds the high
  // nibble's bit active-low (row 2 gets 0xFD), and portBBitsByColumn is the transpose (column 1
  // gets 0xFB).
  keyMatrixSetKey(0x12, true);  // port-A line 1, port-B line 2
  EXPECT_EQ(gKeyMatrix.portABitsByRow[2], 0xFD);
  EXPECT_EQ(gKeyMatrix.portBBitsByColumn[1], 0xFB);
  EXPECT_TRUE(keyMatrixIsDown(0x12));
  EXPECT_TRUE(keyMatrixIsDownA(0x12));
  EXPECT_FALSE(keyMatrixIsDown(0x21));
  // The argument selects rows by bit, and the selected rows are ANDed: 0x04 picks row 2 (0xFD),
  // 0x03 picks rows 0 and 1, which are idle (0xFF), and 0x00 picks no row, leaving 0xFF.
  EXPECT_EQ(keyMatrixRowsAnd(0x04), 0xFD);
  EXPECT_EQ(keyMatrixRowsAnd(0x03), 0xFF);
  EXPECT_EQ(keyMatrixRowsAnd(0x00), 0xFF);
  EXPECT_EQ(keyMatrixColumnsAnd(0x02), 0xFB);
  keyMatrixSetKey(0x77, true);
  // 0x77 puts 0x7F into row 7, so the AND over all rows is 0xFD & 0x7F = 0x7D.
  EXPECT_EQ(keyMatrixRowsAnd(0xFF), 0x7D);
  keyMatrixSetKey(0x12, false);
  EXPECT_FALSE(keyMatrixIsDown(0x12));
  EXPECT_EQ(gKeyMatrix.portABitsByRow[2], 0xFF);
}

TEST_F(InputEvents, ShiftedAndCommodoreKeys) {
  struct Case {
    uint8_t code;
    uint8_t shift;
  };
  // Keys on port-B line 4 share it with right shift and take the left one.
  const Case cases[] = {{0x70, kKeyRightShift}, {0x54, kKeyLeftShift}, {0x04, kKeyLeftShift},
                        {0x57, kKeyRightShift}};
  for (const Case& c : cases) {
    keyMatrixReleaseAll();
    keyMatrixSetKeyShifted(c.code, true);
    EXPECT_TRUE(keyMatrixIsDown(c.code));
    // The hex code in the failure message shows which case lost its shift key.
    EXPECT_TRUE(keyMatrixIsDown(c.shift)) << std::hex << int(c.code);
    // Releasing a shifted key must also release the shift key it pressed, or shift would stay
    // stuck.
    keyMatrixSetKeyShifted(c.code, false);
    EXPECT_FALSE(keyMatrixIsDown(c.code));
    EXPECT_FALSE(keyMatrixIsDown(c.shift));
  }
  // The Commodore variant holds kKeyCommodore together with the key, as the shifted one holds a
  // shift key.
  keyMatrixSetKeyCommodore(0x45, true);
  EXPECT_TRUE(keyMatrixIsDown(kKeyCommodore));
  EXPECT_TRUE(keyMatrixIsDown(0x45));
}

TEST_F(InputEvents, JoystickBitsAndOppositeDirections) {
  struct Case {
    uint8_t cancel;
    uint8_t pressed;
    uint8_t expectPort;
  };
  const Case cases[] = {
      {0, kJoystickLeft | kJoystickRight, 0xF3},
      {1, kJoystickLeft | kJoystickRight, 0xFF},
      {1, kJoystickUp | kJoystickDown | kJoystickFire, 0xEF},
      {1, kJoystickUp | kJoystickRight, 0xF6},
  };
  for (const Case& c : cases) {
    keyMatrixReleaseAll();
    gJoystickPorts[kJoystickCancelOpposite] = c.cancel;
    // Bits are pressed one at a time from 1 to 0x10, so the cancelling logic sees separate
    // presses, as it would from a host.
    for (uint8_t bit = 1; bit < 0x20; bit <<= 1) {
      if (c.pressed & bit) joystickSetBits(kJoystickPort2, bit, true);
    }
    EXPECT_EQ(gJoystickPorts[kJoystickPort2], c.expectPort);
    // The latch always holds the raw pressed bits, inverted, whatever the cancel setting. This
    // lets a release bring back the opposite direction.
    EXPECT_EQ(gJoystickPorts[kJoystickLatchPort2], static_cast<uint8_t>(~c.pressed));
    EXPECT_TRUE(joystickIsDown(kJoystickPort2, c.pressed));
    // Pressing on port 2 must leave port 1 idle at 0xFF.
    EXPECT_EQ(gJoystickPorts[kJoystickPort1], 0xFF);
  }
  // Releasing one of two opposite directions shows the other again.
  joystickSetBits(kJoystickPort1, kJoystickLeft, true);
  joystickSetBits(kJoystickPort1, kJoystickRight, true);
  joystickSetBits(kJoystickPort1, kJoystickLeft, false);
  // Cancelling is still on from the last case: left and right together showed neither, and
  // releasing left leaves right alone, giving 0xF7.
  EXPECT_EQ(gJoystickPorts[kJoystickPort1], 0xF7);
}

TEST_F(InputEvents, ApplyAndFilter) {
  uint8_t potX = 0, potY = 0;
  applyInputEvent(keyEvent(0x12, true), &potX, &potY);
  EXPECT_TRUE(keyMatrixIsDown(0x12));
  // A press of a key that is already down changes nothing, so the filter drops it; the release or
  // the shifted press still counts.
  EXPECT_FALSE(inputEventChangesState(keyEvent(0x12, true)));
  EXPECT_TRUE(inputEventChangesState(keyEvent(0x12, false)));
  EXPECT_TRUE(inputEventChangesState(keyEvent(0x12, true, true)));  // the shift key would still change
  applyInputEvent(keyEvent(0x70, true, true), &potX, &potY);
  EXPECT_TRUE(keyMatrixIsDown(kKeyRightShift));

  const InputEvent fire1{kInputEventJoystick1, kJoystickFire, kInputFlagPressed};
  EXPECT_TRUE(inputEventChangesState(fire1));
  applyInputEvent(fire1, &potX, &potY);
  EXPECT_EQ(gJoystickPorts[kJoystickPort1], 0xEF);
  EXPECT_FALSE(inputEventChangesState(fire1));
  const InputEvent up2{kInputEventJoystick2, kJoystickUp, kInputFlagPressed};
  applyInputEvent(up2, &potX, &potY);
  EXPECT_EQ(gJoystickPorts[kJoystickPort2], 0xFE);

  applyInputEvent({kInputEventPotX, 0x42, 0}, &potX, &potY);
  applyInputEvent({kInputEventPotY, 0x17, 0}, &potX, &potY);
  // With null pointers the pot value is not stored anywhere, so potY keeps 0x17.
  applyInputEvent({kInputEventPotY, 0x18, 0}, nullptr, nullptr);
  EXPECT_EQ(potX, 0x42);
  EXPECT_EQ(potY, 0x17);

  applyInputEvent({kInputEventRestore, 0, kInputFlagPressed}, &potX, &potY);
  EXPECT_EQ(gRestoreRequest, 1);

  // Only key and joystick events without the pressed flag count as releases; restore and pot
  // events never do.
  EXPECT_TRUE(inputEventIsRelease(keyEvent(0x12, false)));
  EXPECT_FALSE(inputEventIsRelease(keyEvent(0x12, true)));
  EXPECT_TRUE(inputEventIsRelease({kInputEventJoystick2, kJoystickUp, 0}));
  EXPECT_FALSE(inputEventIsRelease({kInputEventRestore, 0, 0}));
  EXPECT_FALSE(inputEventIsRelease({kInputEventPotX, 3, 0}));
}

TEST_F(InputEvents, RingHolds4095AndTheNextOverrunReleasesEverything) {
  keyMatrixSetKey(0x12, true);
  joystickSetBits(kJoystickPort2, kJoystickFire, true);
  for (int i = 0; i < 4095; ++i) pushInputEvent(&gEmulationInputRing, keyEvent(static_cast<uint8_t>(i & 0x77), true));
  // The write index minus the read index is the number of queued events; 4095 fit without setting
  // the overrun flag.
  EXPECT_EQ(gEmulationInputRing.writeIndex - gEmulationInputRing.readIndex, 4095u);
  EXPECT_FALSE(gEmulationInputRing.overrun);
  // One more push sets the overrun flag. The consumer then handles it: pending stays true until
  // the pop, and the pop returns null, empties the ring and releases every key, the joystick port
  // and its latch.
  pushInputEvent(&gEmulationInputRing, keyEvent(0x01, true));  // the 4096th
  EXPECT_TRUE(inputEventsPending());
  EXPECT_EQ(popInputEvent(&gEmulationInputRing), nullptr);
  EXPECT_TRUE(inputRingIsEmpty(&gEmulationInputRing));
  EXPECT_FALSE(inputEventsPending());
  EXPECT_FALSE(keyMatrixIsDown(0x12));
  EXPECT_EQ(gJoystickPorts[kJoystickPort2], 0xFF);
  EXPECT_EQ(gJoystickPorts[kJoystickLatchPort2], 0xFF);
  // The ring works on afterwards.
  pushInputEvent(&gEmulationInputRing, keyEvent(0x21, true));
  const InputEvent* event = popInputEvent(&gEmulationInputRing);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->value, 0x21);
}

// Events of type none are dropped when pushed, so nothing becomes pending.
TEST_F(InputEvents, TypeNoneIsNotQueued) {
  pushInputEvent(&gHostInputRing, {kInputEventNone, 1, 1});
  EXPECT_FALSE(inputEventsPending());
}

// Events from the two host rings are taken first, in the order they were pushed across both rings;
// the emulation ring's events come after them, though they were pushed first. Without a cycle
// argument no hold delays a key.
TEST_F(InputEvents, OneEventPerTakeHostRingsFirstInTheOrderMade) {
  pushInputEvent(&gEmulationInputRing, {kInputEventJoystick2, kJoystickUp, kInputFlagPressed});
  pushInputEvent(&gHostInputRing, keyEvent(0x12, true));
  pushInputEvent(&gHostReleaseRing, keyEvent(0x12, false));
  pushInputEvent(&gHostInputRing, keyEvent(0x21, true));
  pushInputEvent(&gEmulationInputRing, {kInputEventJoystick2, kJoystickUp, 0});
  pushInputEvent(&gHostReleaseRing, keyEvent(0x21, false));

  const InputEvent expected[] = {keyEvent(0x12, true),
                                 keyEvent(0x12, false),
                                 keyEvent(0x21, true),
                                 keyEvent(0x21, false),
                                 {kInputEventJoystick2, kJoystickUp, kInputFlagPressed},
                                 {kInputEventJoystick2, kJoystickUp, 0}};
  for (const InputEvent& e : expected) {
    InputEvent event{};
    ASSERT_TRUE(inputTakeEvent(&event));
    EXPECT_EQ(event.type, e.type);
    EXPECT_EQ(event.value, e.value);
    EXPECT_EQ(event.flags, e.flags);
  }
  InputEvent event{};
  EXPECT_FALSE(inputTakeEvent(&event));
}

}  // namespace

namespace {

// Host keys tapped faster than the KERNAL scans the keyboard (xdotool: SHIFT, 2, 2 up, SHIFT up within a
// millisecond, then ","): each key keeps each state for kHostKeyHoldCycles before its next change is
// taken, the host's order is kept (SHIFT's release is not overtaken by ","), and the machine's own events
// are not held up meanwhile.
TEST_F(InputEvents, HostKeysKeepEachStateForAWholeScan) {
  pushInputEvent(&gEmulationInputRing, {kInputEventJoystick2, kJoystickFire, kInputFlagPressed});
  pushInputEvent(&gHostInputRing, keyEvent(kKeyLeftShift, true));
  pushInputEvent(&gHostInputRing, keyEvent(0x73, true));
  pushInputEvent(&gHostInputRing, keyEvent(0x73, false));
  pushInputEvent(&gHostInputRing, keyEvent(kKeyLeftShift, false));
  pushInputEvent(&gHostInputRing, keyEvent(0x57, true));
  pushInputEvent(&gHostInputRing, keyEvent(0x57, false));
  pushInputEvent(&gHostInputRing, keyEvent(0x57, true));  // the same key again
  struct Taken {
    uint64_t cycle;
    uint8_t type, value, flags;
    // The defaulted equality lets the whole vector of taken events be compared with the expected
    // one at once.
    bool operator==(const Taken&) const = default;
  };
  std::vector<Taken> taken;
  const uint64_t base = 1000000000;
  // One take per cycle: 0x73 was pressed at cycle 1, so its release waits until 20001. Meanwhile
  // the emulation ring's fire is taken at cycle 2. SHIFT's own hold ends earlier, but its release
  // waits behind 0x73's to keep the host's order (20002). Each later change of 0x57 is 20000
  // cycles after the one before.
  for (uint64_t cycle = base; cycle < base + 70000; ++cycle) {
    InputEvent e;
    if (inputTakeEvent(&e, cycle)) taken.push_back({cycle - base, e.type, e.value, e.flags});
  }
  const std::vector<Taken> expected = {
      {0, kInputEventKey, kKeyLeftShift, kInputFlagPressed},
      {1, kInputEventKey, 0x73, kInputFlagPressed},
      {2, kInputEventJoystick2, kJoystickFire, kInputFlagPressed},  // the host's next waits
      {20001, kInputEventKey, 0x73, 0},
      {20002, kInputEventKey, kKeyLeftShift, 0},
      {20003, kInputEventKey, 0x57, kInputFlagPressed},
      {40003, kInputEventKey, 0x57, 0},
      {60003, kInputEventKey, 0x57, kInputFlagPressed},
  };
  EXPECT_EQ(taken, expected);
  // A shifted key also holds its shift key; a cycle count that went back (a state load) holds nothing.
  pushInputEvent(&gHostInputRing, keyEvent(0x04, true, true));  // F2: F1 with the left shift
  pushInputEvent(&gHostInputRing, keyEvent(kKeyLeftShift, true));
  InputEvent e;
  // The shifted F2 press also starts a hold on the left shift, so the left shift press queued
  // right behind it is refused at the next cycle.
  ASSERT_TRUE(inputTakeEvent(&e, base + 70000));
  EXPECT_FALSE(inputTakeEvent(&e, base + 70001));
  // Cycle 5 is earlier than the last change, so the hold is ignored and the shift press is taken.
  ASSERT_TRUE(inputTakeEvent(&e, 5));
  EXPECT_EQ(e.value, kKeyLeftShift);
}

// Emptied rings (a new machine, a recording or replay that starts) take their keys' holds with them: the
// next press of a key that changed just before is taken at once.
TEST_F(InputEvents, EmptiedRingsForgetTheHolds) {
  pushInputEvent(&gHostInputRing, keyEvent(0x0A, true));
  InputEvent e;
  ASSERT_TRUE(inputTakeEvent(&e, 1000));
  inputRingsClear();
  pushInputEvent(&gHostInputRing, keyEvent(0x0A, false));
  // After inputRingsClear the release of 0x0A is taken 500 cycles after its press, well inside
  // what would otherwise be a hold.
  EXPECT_TRUE(inputTakeEvent(&e, 1500));
}

}  // namespace
