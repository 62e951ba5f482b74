// SID board configuration port: a 256-byte configuration block per chip, reached through registers 29-31
// once a program has unlocked configuration mode ('B' then 'E' written to register 30; 'B' then the grave
// accent leaves it). Register 30 selects an index, register 31 reads or writes the byte; register 29 bit 7
// is the busy flag while a write waits for the next catch-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sid/sid_chip.h"
#include "sid/sid_settings.h"

namespace {

constexpr char kBoardId[] = "TULVAN BOARD V2.1";  // 17 characters and the terminating zero
// sizeof counts the terminating zero, so this is 18 and positions 17 and up read 0.
constexpr uint32_t kBoardIdLength = sizeof(kBoardId);  // 18

constexpr uint8_t kUnlockKey = 0x42;  // 'B'
constexpr uint8_t kEnterKey = 0x45;   // 'E'
constexpr uint8_t kLeaveKey = 0x60;   // '`'

// pendingConfig holds a block index 0 to 255 for a waiting write, or one of these negative codes.
constexpr int32_t kPendingNone = -1;
constexpr int32_t kPendingEnter = -2;
constexpr int32_t kPendingLeave = -3;

inline uint8_t boardIdByte(uint32_t position) { return position < kBoardIdLength ? uint8_t(kBoardId[position]) : 0; }

inline void setSlotByte(SidChip& chip, uint32_t reg, uint8_t value) {
  // Only the low byte is replaced; higher bits such as kSidReadableBit stay.
  chip.registers[reg] = (chip.registers[reg] & ~0xFFu) | value;
}

// True when the block index is one of the fields of the active custom model that re-apply it (the low
// bytes of the 16-bit fields; a program writes the high byte first).
bool customFieldOfActiveModel(const SidChip& chip, int32_t index) {
  // Models 5 to 7 are custom, their fields at 16, 32 and 48; for example model 6 with index 40
  // gives offset 8, which re-applies the model.
  uint32_t model = chip.config.bytes[0] & 7;
  if (model < 5) return false;
  int32_t start = 16 + int32_t(model - 5) * 16;
  int32_t offset = index - start;
  switch (offset) {
    case 0: case 1: case 3: case 5: case 6: case 7: case 8: case 9: case 10: case 12:
      return true;
    default:
      return false;
  }
}

void writeU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace

void sidDefaultBoardConfig(SidBoardConfig& config) {
  std::memset(config.bytes, 0, sizeof(config.bytes));
  // Nine head bytes, then three 16-byte groups at 16, 32 and 48 with their 16-bit fields stored
  // low byte first; all other bytes stay zero.
  static const uint8_t kHead[9] = {0xBC, 0x03, 0x0A, 0x08, 0x40, 0x00, 0x08, 0x0A, 0xFF};
  std::memcpy(config.bytes, kHead, sizeof(kHead));
  struct Group {
    uint8_t flags;
    uint16_t cutoffMin, cutoffMax;
    uint8_t steepness, centre, distortion, resonanceMin, resonanceMax;
    int16_t mixerBias, waveformBias;
  };
  static const Group kGroups[3] = {
      {4, 220, 13500, 60, 88, 25, 40, 200, 1596, 1388},
      {4, 220, 13500, 60, 60, 25, 40, 200, 1596, 1388},
      {2, 0, 13500, 0, 0, 0, 20, 200, -128, 2304},
  };
  for (int i = 0; i < 3; i++) {
    uint8_t* g = &config.bytes[16 + 16 * i];
    const Group& s = kGroups[i];
    g[0] = s.flags;
    writeU16(g + 1, s.cutoffMin);
    writeU16(g + 3, s.cutoffMax);
    g[5] = s.steepness;
    g[6] = s.centre;
    g[7] = s.distortion;
    g[8] = s.resonanceMin;
    g[9] = s.resonanceMax;
    // A negative bias is stored as two's complement: -128 becomes 0x80, 0xFF.
    writeU16(g + 10, uint16_t(s.mixerBias));
    writeU16(g + 12, uint16_t(s.waveformBias));
  }
}

void sidSetConfigMode(SidChip& chip, bool on) {
  chip.configMode = on;
  // Registers 29 to 31 are readable only in configuration mode; otherwise a read returns the
  // decaying bus value.
  for (uint32_t reg = 29; reg <= 31; reg++) {
    if (on)
      chip.registers[reg] |= kSidReadableBit;
    else
      chip.registers[reg] &= ~kSidReadableBit;
  }
}

// Register 30 and 31 writes (called by sidWriteRegister before the common tail).
void sidBoardWriteRegister(SidChip& chip, uint32_t reg, uint8_t value) {
  if (reg == 30) {
    setSlotByte(chip, 30, value);
    if (value == kUnlockKey) {
      // sidWriteRegister's common tail decrements the window after this call, leaving 1, so only
      // the very next register write can enter or leave.
      chip.unlockWindow = 2;
    } else if (chip.unlockWindow > 0 && value == kEnterKey) {
      chip.pendingConfig = kPendingEnter;
    } else if (chip.unlockWindow > 0 && value == kLeaveKey) {
      chip.pendingConfig = kPendingLeave;
    }
    // Selecting an index also latches that block byte into register 31; index 254 instead shows
    // the ID character at the position held in byte 254.
    setSlotByte(chip, 31, value == 254 ? boardIdByte(chip.config.bytes[254]) : chip.config.bytes[value]);
    return;
  }
  if (reg == 31 && chip.configMode) {
    uint8_t index = uint8_t(chip.registers[30]);
    chip.config.bytes[index] = value;
    // Byte 254 is only the ID read position: nothing is pended and the busy flag stays clear.
    if (index == 254) {
      setSlotByte(chip, 31, boardIdByte(value));
    } else {
      setSlotByte(chip, 31, value);
      chip.registers[29] |= 0x80;
      // A second write before processing replaces the pending index, so only the latest is acted
      // on.
      chip.pendingConfig = index;
    }
  }
}

int32_t sidProcessExtendedWrite(SidChip& chip) {
  sidBuildFilterCurve(chip);
  int32_t pending = chip.pendingConfig;
  // Returns -1 unless an index 4 or 5 or a command 254 or 255 is handed back to the caller.
  if (pending == kPendingNone) return -1;
  int32_t code = -1;
  switch (pending) {
    case 0:
      sidApplyModel(chip);
      break;
    case 4:
    case 5:
      code = pending;
      break;
    case 251:
      // The low five bits of byte 251 pick a register, peeked without touching the bus value.
      setSlotByte(chip, 31, sidReadRegister(chip, chip.config.bytes[251] & 31, true));
      break;
    case 253:
      setSlotByte(chip, 31, uint8_t(sidFilterCutoffToScale(chip, chip.config.bytes[253], chip.config.bytes[252])));
      break;
    case 255:
      // Byte 255 is a command: 0 applies the filter preset, 1 to 10 put fixed values in register
      // 31, 254 and 255 go to sidHandleBoardCommand, others do nothing.
      switch (chip.config.bytes[255]) {
        case 0: sidApplyFilterPreset(chip); break;
        case 1: setSlotByte(chip, 31, 25); break;
        case 2: setSlotByte(chip, 31, 121); break;
        case 3: setSlotByte(chip, 31, 6); break;
        case 4: setSlotByte(chip, 31, 1); break;
        case 5: setSlotByte(chip, 31, 34); break;
        case 6: case 7: case 8: case 9: case 10: setSlotByte(chip, 31, 0); break;
        case 254: code = 254; break;
        case 255: code = 255; break;
        default: break;
      }
      break;
    case kPendingEnter:
      if (!chip.configMode) sidSetConfigMode(chip, true);
      break;
    case kPendingLeave:
      if (chip.configMode) sidSetConfigMode(chip, false);
      break;
    default:
      if (customFieldOfActiveModel(chip, pending)) sidApplyModel(chip);
      break;
  }
  // Every case ends here, clearing the busy flag and the pending index.
  chip.registers[29] &= ~0x80u;
  chip.pendingConfig = kPendingNone;
  return code;
}

void sidHandleBoardCommand(uint32_t chip, int32_t code) {
  if (chip > 2) return;
  if (code == 254) {
    // Command 254 loads the block from the stored text and re-applies the model; 255 stores the
    // block as text.
    sidParseBoardConfig(chip, gSidBoardConfigText[chip].c_str());
    sidApplyModel(sidChip(chip));
  } else if (code == 255) {
    gSidBoardConfigText[chip] = sidFormatBoardConfig(chip);
  }
}

void sidParseBoardConfig(uint32_t chip, const char* text) {
  // The text must be exactly 512 hex digits, two per byte; any other length leaves the block
  // unchanged, and a pair not starting with a hex digit stores 0.
  if (chip > 2 || text == nullptr || std::strlen(text) != 512) return;
  SidChip& c = sidChip(chip);
  for (int i = 0; i < 256; i++) {
    char pair[3] = {text[2 * i], text[2 * i + 1], 0};
    c.config.bytes[i] = uint8_t(std::strtoul(pair, nullptr, 16));
  }
}

std::string sidFormatBoardConfig(uint32_t chip) {
  if (chip > 2) return std::string();
  const SidChip& c = sidChip(chip);
  std::string text(512, '0');
  char pair[3];
  for (int i = 0; i < 256; i++) {
    // With a buffer of 3, snprintf writes the two lowercase digits and the zero.
    std::snprintf(pair, sizeof(pair), "%02x", c.config.bytes[i]);
    text[2 * i] = pair[0];
    text[2 * i + 1] = pair[1];
  }
  return text;
}
