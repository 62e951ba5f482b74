// The VIC-II in the whole machine: the boot picture and the processor cycles it steals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "machine/cpu/cpu6502.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "testbench/frame_png.h"
#include "testbench/testbench.h"

namespace {

class VicMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
  }
  void TearDown() override { benchMachineDestroy(); }
};

// Starts a loaded program as SYS would: at the next instruction boundary the processor continues at
// the entry address (the program disables interrupts itself).
void startProgramAt(uint16_t entry) {
  for (int guard = 0; guard < 100 && !(gC64Cpu.cycleState == 0 && !gC64Cpu.irqTaken && !gC64Cpu.nmiTaken); guard++)
    benchRunCycles(1);
  gC64Cpu.pc = entry;
}

uint8_t framePixel(int row, int column) { return benchFrame()[row * kVicFrameWidth + column]; }

// Text window: line 51 (frame row 39) and cycle 17 (column 48) on the 6569.
constexpr int kTextRow = 51 - 12;
constexpr int kTextColumn = (17 - 11) * 8;

// Counts the text-window pixels that differ from screen RAM, colour RAM and CHARGEN.
int textWindowMismatches(int rows, std::string* first) {
  const uint8_t background = gVic.regs[0x21] & 15;
  const uint16_t screen = gVic.matrixBase;
  const uint16_t charset = gVic.charBase & 0x0800;  // CHARGEN seen at $1000 or $1800 of the bank
  int mismatches = 0;
  for (int row = 0; row < rows; row++) {
    for (int column = 0; column < 40; column++) {
      const uint8_t code = gRam[screen + row * 40 + column];
      const uint8_t color = gColorRam[row * 40 + column] & 15;
      for (int y = 0; y < 8; y++) {
        const uint8_t bits = gCharRom[charset + code * 8 + y];
        for (int x = 0; x < 8; x++) {
          const uint8_t expected = (bits & (0x80 >> x)) ? color : background;
          const uint8_t actual = framePixel(kTextRow + row * 8 + y, kTextColumn + column * 8 + x);
          if (actual != expected) {
            if (!mismatches && first)
              *first = "row " + std::to_string(row) + " column " + std::to_string(column) + " y " + std::to_string(y) +
                       " x " + std::to_string(x) + ": " + std::to_string(actual) + " != " + std::to_string(expected);
            mismatches++;
          }
        }
      }
    }
  }
  return mismatches;
}

TEST_F(VicMachine, BootFrameShowsTheReadyPromptFromCharacterRom) {
  ASSERT_TRUE(benchWaitForReady(20000000));
  // A frame during which screen and colour RAM did not change (the cursor blinks).
  std::vector<uint8_t> before;
  bool stable = false;
  for (int attempt = 0; attempt < 10 && !stable; attempt++) {
    before.assign(gRam + 0x400, gRam + 0x800);
    std::vector<uint8_t> colorBefore(gColorRam, gColorRam + 1000);
    benchRunFrames(1);
    stable = std::equal(before.begin(), before.end(), gRam + 0x400) &&
             std::equal(colorBefore.begin(), colorBefore.end(), gColorRam);
  }
  ASSERT_TRUE(stable);
  if (const char* dir = std::getenv("MORVEX_VIC_PNG_DIR")) {
    std::string error;
    EXPECT_TRUE(benchWriteFramePng(std::string(dir) + "/boot_frame.png", &error)) << error;
  }

  // The free ROMs start with a blue border on a blue background; the frame shows what the registers say.
  const uint8_t border = gVic.regs[0x20] & 15;
  const uint8_t background = gVic.regs[0x21] & 15;
  EXPECT_EQ(border, 6);
  EXPECT_EQ(background, 6);
  EXPECT_EQ(framePixel(0, 2), border);
  EXPECT_EQ(framePixel(kTextRow, kTextColumn + 319), background) << "row 0 ends in a blank";
  EXPECT_EQ(gVic.regs[0x11] & 0x7F, 0x1B);
  EXPECT_EQ(gVic.matrixBase, 0x0400);

  // Row 0 holds the start-up banner and some row holds READY.: both drawn from CHARGEN.
  int nonBlank = 0;
  for (int column = 0; column < 40; column++) nonBlank += gRam[0x400 + column] != 0x20;
  EXPECT_GT(nonBlank, 0) << "text row 0 is empty";
  int readyRow = -1;
  const uint8_t ready[6] = {18, 5, 1, 4, 25, 46};  // "READY." in screen codes
  for (int row = 0; row < 25 && readyRow < 0; row++)
    if (std::equal(ready, ready + 6, gRam + 0x400 + row * 40)) readyRow = row;
  EXPECT_GE(readyRow, 0) << "no READY. on the screen";
  std::string first;
  EXPECT_EQ(textWindowMismatches(1, &first), 0) << first;
  EXPECT_EQ(textWindowMismatches(25, &first), 0) << first;

  // Geometry, with a border colour apart from the background: 288 rows of 416 columns; the border
  // around a 320 x 200 window at (48, 39); the 6569 leaves columns 404-415 black and writes two white
  // pixels at the left edge of each line.
  uint8_t light = 14;
  vicRegisterAccess(0, 0xD020, &light);
  benchRunFrames(1);
  for (int row = 0; row < kVicFrameHeight; row++) {
    ASSERT_EQ(framePixel(row, 0), 1) << row;
    ASSERT_EQ(framePixel(row, 1), 1) << row;
    ASSERT_EQ(framePixel(row, 2), light) << row;
    ASSERT_EQ(framePixel(row, 403), light) << row;
    for (int column = 404; column < kVicFrameWidth; column++) ASSERT_EQ(framePixel(row, column), 0) << row;
  }
  for (int column = 2; column < 404; column++) {
    ASSERT_EQ(framePixel(kTextRow - 1, column), light) << column;
    ASSERT_EQ(framePixel(kTextRow + 200, column), light) << column;
  }
  for (int row = kTextRow; row < kTextRow + 200; row++) {
    ASSERT_EQ(framePixel(row, kTextColumn - 1), light) << row;
    ASSERT_NE(framePixel(row, kTextColumn), light) << row;
    ASSERT_NE(framePixel(row, kTextColumn + 319), light) << row;
    ASSERT_EQ(framePixel(row, kTextColumn + 320), light) << row;
  }
  if (const char* dir = std::getenv("MORVEX_VIC_PNG_DIR")) {
    std::string error;
    EXPECT_TRUE(benchWriteFramePng(std::string(dir) + "/boot_frame_border.png", &error)) << error;
  }
}

TEST_F(VicMachine, CycleStealingProgramCountsTheCyclesLeftPerLine) {
  std::vector<uint8_t> prg;
  ASSERT_TRUE(benchReadFile(VIC_TESTPROG_DIR "/cycle_stealing.prg", &prg));
  ASSERT_TRUE(benchWaitForReady(20000000));
  uint16_t start = 0;
  uint16_t end = 0;
  ASSERT_TRUE(benchLoadPrg(prg, &start, &end));
  startProgramAt(benchProgramEntry(prg));
  EmulationRunLimits limits;
  limits.cycles = 20000000;
  EXPECT_EQ(benchRun(limits), kEmulationStopDebugCart);
  // Window lengths: 64 cycles of work plus the cycles the VIC-II took (see the program's derivation).
  const uint8_t marker[6] = {'C', 'Y', 'C', 'L', 'E', 'S'};
  const auto found = std::search(gRam + start, gRam + end, marker, marker + 6);
  ASSERT_NE(found, gRam + end);
  const uint8_t* results = found + 6;
  const char* names[5] = {"normal line", "bad line", "1 sprite", "2 sprites", "8 sprites"};
  const int left[5] = {63, 20, 58, 56, 44};
  for (int i = 0; i < 5; i++) EXPECT_EQ(63 - (results[i] - 64), left[i]) << names[i];
  EXPECT_EQ(benchDebugCartCode(), 0);
}

}  // namespace
