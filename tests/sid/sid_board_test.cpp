// The board configuration port on registers 29-31: unlocking, the ID string, the busy bit, commands,
// the block as hex text, and the resets' effect on configuration mode.
#include <gtest/gtest.h>

#include <cstring>

#include "sid/sid_chip.h"
#include "sid/sid_settings.h"
#include "sid_harness.h"

namespace {

void enterConfigMode(uint32_t chip = 0) {
  harnessWrite(chip, 30, 'B');
  harnessWrite(chip, 30, 'E');
  harnessRun(22);
  sidCatchUp();
}

void leaveConfigMode(uint32_t chip = 0) {
  harnessWrite(chip, 30, 'B');
  harnessWrite(chip, 30, 0x60);
  harnessRun(22);
  sidCatchUp();
}

// Writes block[index] = value in configuration mode and lets it execute.
void writeBlock(uint8_t index, uint8_t value, uint32_t chip = 0) {
  harnessWrite(chip, 30, index);
  harnessWrite(chip, 31, value);
  harnessRun(22);
  sidCatchUp();
}

TEST(SidBoard, UnlockSequence) {
  struct Case {
    std::vector<std::pair<uint32_t, uint8_t>> writes;
    bool entered;
  };
  const Case cases[] = {
      {{{30, 'B'}, {30, 'E'}}, true},
      {{{30, 'B'}, {0, 0x12}, {30, 'E'}}, false},  // another register write closes the window
      {{{30, 'E'}}, false},
      {{{30, 'B'}, {30, 'B'}, {30, 'E'}}, true},   // a second 'B' reopens it
      {{{30, 'B'}, {30, 'x'}, {30, 'E'}}, false},
  };
  for (const Case& c : cases) {
    harnessPowerOn(4);
    for (auto [reg, value] : c.writes) harnessWrite(0, reg, value);
    EXPECT_FALSE(sidChip(0).configMode) << "the mode changes at the next catch-up";
    EXPECT_FALSE(sidChip(0).registers[29] & kSidReadableBit);
    harnessRun(1);
    sidCatchUp();
    EXPECT_EQ(sidChip(0).configMode, c.entered);
    for (uint32_t reg = 29; reg <= 31; reg++)
      EXPECT_EQ(bool(sidChip(0).registers[reg] & kSidReadableBit), c.entered) << reg;
  }
}

TEST(SidBoard, IdStringReadsBackThroughRegister31) {
  harnessPowerOn(4);
  enterConfigMode();
  harnessWrite(0, 30, 254);
  std::string id;
  for (uint8_t position = 0; position < 20; position++) {
    harnessWrite(0, 31, position);
    uint8_t byte = harnessRead(0, 31);
    if (position < 17) id += char(byte);
    if (position >= 17) {
      EXPECT_EQ(byte, 0) << int(position);
    }
  }
  EXPECT_EQ(id, "TULVAN BOARD V2.1");
  EXPECT_EQ(harnessRead(0, 30), 254);
  EXPECT_EQ(sidChip(0).pendingConfig, -1) << "position writes are not executed";
}

TEST(SidBoard, ModelWriteSetsBusyUntilTheNextCatchUp) {
  harnessPowerOn(4);
  enterConfigMode();
  EXPECT_EQ(sidChip(0).modelFlags, 3);
  harnessWrite(0, 30, 0);
  harnessWrite(0, 31, 0xB9);  // model 1 (6581R3), voices, filter on
  EXPECT_EQ(harnessRead(0, 29) & 0x80, 0x80);
  EXPECT_EQ(sidChip(0).modelFlags, 3) << "not applied before the catch-up";
  harnessRun(1);
  EXPECT_EQ(harnessRead(0, 29) & 0x80, 0);
  EXPECT_EQ(sidChip(0).modelFlags, 5);
  EXPECT_TRUE(sidChip(0).dacNonlinear);
  EXPECT_EQ(sidChip(0).filter.curveOffset, 204);
  EXPECT_EQ(harnessRead(0, 31), 0xB9);
}

TEST(SidBoard, CommandsAndQueries) {
  harnessPowerOn(4);
  enterConfigMode();
  const std::pair<uint8_t, uint8_t> commands[] = {{1, 25}, {2, 121}, {3, 6}, {4, 1}, {5, 34}, {6, 0}, {10, 0}};
  for (auto [command, answer] : commands) {
    harnessWrite(0, 30, 255);
    harnessWrite(0, 31, command);
    harnessRun(1);
    EXPECT_EQ(harnessRead(0, 31), answer) << int(command);
  }
  // Register read-back (write-only registers included).
  harnessWrite(0, 5, 0x3C);
  writeBlock(251, 5);
  EXPECT_EQ(harnessRead(0, 31), 0x3C);
  // Cutoff query on the 8580 curve: value 128 is index 2048, half way up a linear 0..13500 Hz curve.
  writeBlock(252, 200);
  writeBlock(253, 128);
  EXPECT_NEAR(harnessRead(0, 31), 100, 1);
}

TEST(SidBoard, CustomModelFieldsReapplyOnlyTheActiveModel) {
  harnessPowerOn(4);
  enterConfigMode();
  writeBlock(0, 0xBD);  // CUSTOM1 (model 5)
  EXPECT_EQ(sidChip(0).modelFlags, 4);
  EXPECT_EQ(sidChip(0).mixerBias, 1596);
  writeBlock(16 + 11, 0x00);  // high byte of the mixer bias: stored, not applied
  EXPECT_EQ(sidChip(0).mixerBias, 1596);
  writeBlock(16 + 10, 0x10);  // low byte: applied
  EXPECT_EQ(sidChip(0).mixerBias, 0x10);
  writeBlock(32 + 10, 0x20);  // CUSTOM2 is not active
  EXPECT_EQ(sidChip(0).mixerBias, 0x10);
  writeBlock(16 + 0, 0x02);  // flags: 8580 type
  EXPECT_FALSE(sidChip(0).dacNonlinear);
}

TEST(SidBoard, CutoffQueryOfAModelWithoutRangeIsZero) {
  // A custom model whose cutoff maximum does not exceed its minimum used to divide by zero.
  harnessPowerOn(4);
  enterConfigMode();
  writeBlock(0, 0xBF);  // CUSTOM3
  writeBlock(48 + 2, 0x01);
  writeBlock(48 + 1, 0x00);  // cutoff min 256
  writeBlock(48 + 4, 0x01);
  writeBlock(48 + 3, 0x00);  // cutoff max 256
  harnessBuildCurves();
  writeBlock(252, 255);
  for (uint8_t value : {0, 100, 255}) {
    writeBlock(253, value);
    EXPECT_EQ(harnessRead(0, 31), 0);
    EXPECT_EQ(sidFilterCutoffToScale(sidChip(0), value, 255), 0);
  }
  writeBlock(48 + 3, 0x00);
  writeBlock(48 + 4, 0x00);  // max 0 < min
  EXPECT_EQ(sidFilterCutoffToScale(sidChip(0), 50, 255), 0);
}

TEST(SidBoard, DefaultBlockAsHexText) {
  harnessPowerOn(4);
  std::string text = sidFormatBoardConfig(0);
  ASSERT_EQ(text.size(), 512u);
  EXPECT_EQ(text.substr(0, 18), "bc030a084000080aff");
  // CUSTOM1 at byte 16: 04, 220 = dc 00, 13500 = bc 34, 60 = 3c, 88 = 58, 25 = 19, 40 = 28, 200 = c8,
  // 1596 = 3c 06, 1388 = 6c 05.
  EXPECT_EQ(text.substr(32, 28), "04dc00bc343c581928c83c066c05");
  EXPECT_EQ(text.substr(64, 28), "04dc00bc343c3c1928c83c066c05");
  // CUSTOM3: 02, 0, 13500, 0, 0, 0, 20 = 14, 200, -128 = 80 ff, 2304 = 00 09.
  EXPECT_EQ(text.substr(96, 28), "020000bc3400000014c880ff0009");
  for (size_t i = 18; i < 32; i++) EXPECT_EQ(text[i], '0');
  EXPECT_EQ(text.substr(124), std::string(512 - 124, '0'));
}

TEST(SidBoard, SaveAndReloadThroughTheConfigurationText) {
  harnessPowerOn(4);
  gSidBoardConfigText[1] = "";
  gSid2Enabled = 1;
  enterConfigMode(1);
  writeBlock(100, 0x77, 1);
  writeBlock(255, 255, 1);  // save
  ASSERT_EQ(gSidBoardConfigText[1].size(), 512u);
  EXPECT_EQ(gSidBoardConfigText[1].substr(200, 2), "77");
  writeBlock(100, 0x11, 1);
  writeBlock(0, 0xB8, 1);   // model 0
  EXPECT_EQ(sidChip(1).modelFlags, 5);
  writeBlock(255, 254, 1);  // reload: byte 100 back to 0x77, model 4 again
  EXPECT_EQ(sidChip(1).config.bytes[100], 0x77);
  EXPECT_EQ(sidChip(1).config.bytes[255], 255) << "the saved block had the save command in it";
  EXPECT_EQ(sidChip(1).modelFlags, 3);
  // Command 254 with an empty text keeps the block and re-applies its model.
  gSidBoardConfigText[1] = "";
  writeBlock(0, 0xB8, 1);
  sidChip(1).modelFlags = 0x80;
  writeBlock(255, 254, 1);
  EXPECT_EQ(sidChip(1).config.bytes[0], 0xB8);
  EXPECT_EQ(sidChip(1).modelFlags, 5);
  gSidBoardConfigText[1] = "";
}

TEST(SidBoard, ParseTakesOnlyExactly512Digits) {
  harnessPowerOn(4);
  std::string text = sidFormatBoardConfig(2);
  text[0] = 'a';
  text[1] = 'B';
  sidParseBoardConfig(2, text.c_str());
  EXPECT_EQ(sidChip(2).config.bytes[0], 0xAB);
  sidParseBoardConfig(2, (text + "0").c_str());
  sidParseBoardConfig(2, text.substr(2).c_str());
  EXPECT_EQ(sidChip(2).config.bytes[0], 0xAB);
  text[0] = 'z';  // not hexadecimal: reads as far as strtoul reads
  text[1] = '5';
  sidParseBoardConfig(2, text.c_str());
  EXPECT_EQ(sidChip(2).config.bytes[0], 0x00);
  text[0] = '7';
  text[1] = 'q';
  sidParseBoardConfig(2, text.c_str());
  EXPECT_EQ(sidChip(2).config.bytes[0], 0x07);
  sidParseBoardConfig(3, text.c_str());  // no such chip
}

TEST(SidBoard, HardResetLeavesConfigurationModeWithoutTouchingTheBlock) {
  // In configuration mode the hard reset's write of 0 to register 31 used to land in the block at the
  // selected index (byte 0 after the write of 0 to register 30): model 0, voices and filter off.
  harnessPowerOn(4);
  enterConfigMode();
  harnessWrite(0, 30, 0);
  harnessWrite(0, 31, 0xBC);  // a write still pending
  const SidBoardConfig before = sidChip(0).config;
  sidHardReset(sidChip(0));
  harnessRun(22);
  sidCatchUp();
  EXPECT_FALSE(sidChip(0).configMode);
  EXPECT_EQ(sidChip(0).pendingConfig, -1);
  for (uint32_t reg = 29; reg <= 31; reg++) EXPECT_FALSE(sidChip(0).registers[reg] & kSidReadableBit);
  EXPECT_EQ(std::memcmp(before.bytes, sidChip(0).config.bytes, 256), 0);
  EXPECT_EQ(sidChip(0).modelFlags, 3);
  for (const SidVoice& v : sidChip(0).voices) EXPECT_EQ(v.accumulator, 0x55555500u);
}

TEST(SidBoard, PowerOnResetKeepsConfigurationMode) {
  harnessPowerOn(4);
  enterConfigMode();
  sidReset(sidChip(0), 0);
  EXPECT_TRUE(sidChip(0).configMode);
  EXPECT_FALSE(sidChip(0).registers[31] & kSidReadableBit);
  enterConfigMode();  // already on: the slots stay unreadable
  EXPECT_FALSE(sidChip(0).registers[31] & kSidReadableBit);
  harnessWrite(0, 30, 7);
  harnessWrite(0, 31, 0x99);  // still reaches the block
  EXPECT_EQ(sidChip(0).config.bytes[7], 0x99);
  leaveConfigMode();
  EXPECT_FALSE(sidChip(0).configMode);
}

TEST(SidModel, SteppingSkipsUnselectableCustomModels) {
  harnessPowerOn(4);
  SidChip& c = sidChip(0);
  sidStepModel(c, false);
  EXPECT_EQ(c.config.bytes[0] & 7, 0);
  sidStepModel(c, true);
  EXPECT_EQ(c.config.bytes[0] & 7, 4);
  c.config.bytes[32] |= 1;  // CUSTOM2 selectable
  sidStepModel(c, false);
  EXPECT_EQ(c.config.bytes[0] & 7, 6);
  EXPECT_EQ(c.config.bytes[0] & 0xF8, 0xB8);
  sidStepModel(c, false);
  EXPECT_EQ(c.config.bytes[0] & 7, 0);
}

}  // namespace
