// The C64's wiring of the two CIAs: keyboard matrix and joysticks on CIA1, VIC-II bank and IEC lines on CIA2.
#include <gtest/gtest.h>

#include "machine/cia/cia6526.h"
#include "machine/input/input_events.h"
#include "machine/vic/vic_ii.h"
#include "media/iec/iec_bus.h"

namespace {

uint8_t ciaWrite(CiaRecord* cia, int reg, uint8_t value) {
  ciaRegisterAccess(cia, 0, static_cast<uint16_t>(reg), &value);
  return value;
}
uint8_t ciaRead(CiaRecord* cia, int reg) {
  uint8_t value = 0;
  ciaRegisterAccess(cia, 1, static_cast<uint16_t>(reg), &value);
  return value;
}

class CiaBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    keyMatrixReleaseAll();
    gJoystickPorts[kJoystickCancelOpposite] = 0;
    gIecLines[0] = gIecLines[1] = 0xFF;
    ciaPowerUp();
  }
  void TearDown() override { keyMatrixReleaseAll(); }
};

TEST_F(CiaBoard, KeyboardScan) {
  struct Case {
    uint8_t key;         // matrix code: port-A line << 4 | port-B line
    uint8_t column;      // port A output line driven low
    uint8_t expectRows;  // port B read
  };
  const Case cases[] = {
      {0x12, 1, 0xFB},  // A
      {0x12, 2, 0xFF},  // another column does not see it
      {0x74, 7, 0xEF},  // space
      {0x00, 0, 0xFE},  // INST/DEL
      {0x64, 6, 0xEF},  // right shift
  };
  for (const Case& c : cases) {
    keyMatrixReleaseAll();
    keyMatrixSetKey(c.key, true);
    ciaWrite(&gCia1, 2, 0xFF);  // port A drives the columns
    ciaWrite(&gCia1, 3, 0x00);
    ciaWrite(&gCia1, 0, static_cast<uint8_t>(~(1u << c.column)));
    EXPECT_EQ(ciaRead(&gCia1, 1), c.expectRows) << std::hex << int(c.key);
    // The other direction: port B drives the rows, port A reads the columns.
    ciaWrite(&gCia1, 2, 0x00);
    ciaWrite(&gCia1, 3, 0xFF);
    ciaWrite(&gCia1, 1, static_cast<uint8_t>(~(1u << (c.key & 7))));
    const uint8_t columns = ciaRead(&gCia1, 0);
    EXPECT_EQ(columns, static_cast<uint8_t>(~(1u << (c.key >> 4)))) << std::hex << int(c.key);
  }
}

TEST_F(CiaBoard, JoysticksShareTheKeyboardLines) {
  // Joystick 2 reads on port A, joystick 1 on port B, active low.
  joystickSetBits(kJoystickPort2, kJoystickFire, true);
  EXPECT_EQ(ciaRead(&gCia1, 0), 0xEF);
  joystickSetBits(kJoystickPort1, kJoystickLeft, true);
  EXPECT_EQ(ciaRead(&gCia1, 1), 0xFB);
  keyMatrixReleaseAll();

  // A pressed joystick-1 bit takes its port-B line out of the row selection of a port-A read, even while
  // port B drives that line low; the bit itself still reads 0 on port B.
  keyMatrixSetKey(0x10, true);  // port-A line 1, port-B line 0
  ciaWrite(&gCia1, 2, 0x00);
  ciaWrite(&gCia1, 3, 0xFF);
  ciaWrite(&gCia1, 1, 0xFE);
  EXPECT_EQ(ciaRead(&gCia1, 0), 0xFD);
  joystickSetBits(kJoystickPort1, kJoystickUp, true);
  EXPECT_EQ(ciaRead(&gCia1, 0), 0xFF);
  EXPECT_EQ(ciaRead(&gCia1, 1) & 0x01, 0x00);
  joystickSetBits(kJoystickPort1, kJoystickUp, false);

  // Likewise a pressed joystick-2 bit for a port-B read.
  ciaWrite(&gCia1, 2, 0xFF);
  ciaWrite(&gCia1, 3, 0x00);
  ciaWrite(&gCia1, 0, 0xFD);
  EXPECT_EQ(ciaRead(&gCia1, 1), 0xFE);
  joystickSetBits(kJoystickPort2, kJoystickDown, true);
  EXPECT_EQ(ciaRead(&gCia1, 1), 0xFF);
  EXPECT_EQ(ciaRead(&gCia1, 0) & 0x02, 0x00);
}

TEST_F(CiaBoard, Cia2PortASelectsTheVicBankAndReadsTheSerialBus) {
  struct Case {
    uint8_t ddra, pra;
    uint8_t deviceClk, deviceData;
    uint8_t expectPins;
    uint8_t expectBank;
  };
  const Case cases[] = {
      // The KERNAL's setting: bank 0 ($03 -> bank 0), ATN/CLK/DATA released, both lines high.
      {0x3F, 0x07, 0xFF, 0xFF, 0xC7, 0},
      {0x3F, 0x04, 0xFF, 0xFF, 0xC4, 3},
      {0x3F, 0x06, 0xFF, 0xFF, 0xC6, 1},
      {0x3F, 0x17, 0xFF, 0xFF, 0x97, 0},  // the C64 pulls CLK: CLK in reads low
      {0x3F, 0x27, 0xFF, 0xFF, 0x67, 0},  // the C64 pulls DATA
      {0x3F, 0x07, 0xFE, 0xFF, 0x87, 0},  // a device pulls CLK
      {0x3F, 0x07, 0xFF, 0x7F, 0x47, 0},  // a device pulls DATA
      {0x00, 0x00, 0xFF, 0xFF, 0x3F, 0},  // inputs float high: the inverters pull both lines
  };
  for (const Case& c : cases) {
    gIecLines[0] = c.deviceClk;
    gIecLines[1] = c.deviceData;
    ciaWrite(&gCia2, 2, c.ddra);
    ciaWrite(&gCia2, 0, c.pra);
    EXPECT_EQ(ciaRead(&gCia2, 0), c.expectPins) << std::hex << int(c.pra);
    EXPECT_EQ(gCia2.state.portAPins, c.expectPins);
    EXPECT_EQ(gVic.bank, c.expectBank) << std::hex << int(c.pra);
  }
}

TEST_F(CiaBoard, PowerUpWiresBothChips) {
  EXPECT_EQ(gCia1.id, 1u);
  EXPECT_EQ(gCia2.id, 2u);
  EXPECT_EQ(gCia1.state.interruptLine, 1);
  EXPECT_EQ(gCia2.state.interruptLine, 1);
  EXPECT_EQ(gCia1.state.portAPins, 0xFF);
  EXPECT_EQ(gCia1.state.portBPins, 0xFF);
  EXPECT_NE(gCia1.readPortA, nullptr);
  EXPECT_NE(gCia2.interruptCallback, nullptr);
}

}  // namespace
