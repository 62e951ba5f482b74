// The debugger's screens as texts, on a machine of the bench at its READY prompt: what the memory dump
// labels on its rows, and what the information screen says of the host joysticks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config/settings.h"
#include "frontend/ui/debugger.h"
#include "machine/bus/c64_bus.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/emulation/front_end_flags.h"
#include "testbench/testbench.h"

namespace {

struct DebuggerScreens : ::testing::Test {
  static void SetUpTestSuite() {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    ASSERT_TRUE(benchWaitForReady(10000000));
  }
  static void TearDownTestSuite() {
    gTraceMode = kTraceOff;
    gShowInfoScreen = 0;
    gHostJoystickReader = nullptr;
    benchMachineDestroy();
  }
  void SetUp() override {
    gTraceMode = kTraceOff;
    gShowInfoScreen = 0;
    gDebuggerView = DebuggerView();
  }
  // The texts of one screen row that starts at `column` or right of it, joined.
  static std::string rowText(int32_t row, int32_t column) {
    std::string text;
    for (const DebugText& t : gDebugScreen.texts) {
      if (t.row == row && t.column >= column && !t.chars) text += t.text + "|";
    }
    return text;
  }
  // The row of the memory dump that starts with `address` ("d010: "), -1 when none.
  static int32_t dumpRow(const char* address) {
    for (const DebugText& t : gDebugScreen.texts) {
      if (!t.chars && t.text.rfind(address, 0) == 0) return t.row;
    }
    return -1;
  }
};

TEST_F(DebuggerScreens, TheMemoryDumpLabelsEveryByteOfItsRows) {
  struct Case {
    uint16_t cursor;
    const char* row;
    std::vector<std::string> labels;  // in the row's label text, in this order
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      // The VIC-II's registers: a label for each byte.
      {0xD000, "d000: ",
       {"+0 [VIC-II: sprite 0 X coord]", "+1 [VIC-II: sprite 0 Y coord]", "+7 [VIC-II: sprite 3 Y coord]",
        "+e [VIC-II: sprite 7 X coord]", "+f [VIC-II: sprite 7 Y coord]"},
       {}},
      {0xD010, "d010: ",
       {"+0 [VIC-II: MSBs of sprite X coords]", "+1 [VIC-II: control reg 1]", "+2 [VIC-II: raster counter]",
        "+9 [VIC-II: interrupt reg]", "+b [VIC-II: sprite data priority]", "+f [VIC-II: sprite-data collision]"},
       {}},
      // CIA 1: sixteen registers in a row.
      {0xDC00, "dc00: ", {"+0 [CIA1: PRA]", "+4 [CIA1: TA LO]", "+d [CIA1: ICR]", "+f [CIA1: CRB]"}, {}},
      // The KERNAL's vectors at the end of its last row.
      {0xFFF0, "fff0: ",
       {"+0 [KERNAL ROM]", "+a [KERNAL ROM (NMI vector LO)]", "+c [KERNAL ROM (reset vector LO)]",
        "+f [KERNAL ROM (IRQ vector HI)]"},
       {"+1 "}},
      // A row that is all one kind of memory keeps one label.
      {0x0200, "0200: ", {"[RAM]"}, {"+0", "+1"}},
  };
  for (const Case& c : cases) {
    gDebuggerView.cursor = c.cursor;
    gTraceMode = kTraceHalted;
    debuggerCapture();
    const int32_t row = dumpRow(c.row);
    ASSERT_GE(row, 0) << c.row;
    const std::string text = rowText(row, 98 + 6 + 48 + 1 + 17);
    size_t at = 0;
    for (const std::string& label : c.labels) {
      const size_t found = text.find(label, at);
      EXPECT_NE(found, std::string::npos) << c.row << ": " << label << " in " << text;
      if (found != std::string::npos) at = found + label.size();
    }
    for (const std::string& absent : c.absent) EXPECT_EQ(text.find(absent), std::string::npos) << c.row << ": " << text;
  }
}

bool readTestJoystick(uint32_t id, HostJoystickState* state) {
  if (id != 1) return false;
  *state = HostJoystickState{100, 200, 300, 400, 1234, 65535, 0x21};
  return true;
}

TEST_F(DebuggerScreens, TheInformationScreenShowsEveryAxisOfAHostJoystick) {
  gHostJoystickReader = readTestJoystick;
  gShowInfoScreen = 1;
  debuggerCapture();
  std::string all;
  for (const DebugText& t : gDebugScreen.texts) all += t.text + "\n";
  EXPECT_NE(all.find("Joystick #1 -> X:100, Y:200; Z:300; R:400; U:1234; V:65535; Buttons:0x00000021;"),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("Joystick #0 ->"), std::string::npos);  // a joystick that does not answer has no line
  gHostJoystickReader = nullptr;
}

}  // namespace
