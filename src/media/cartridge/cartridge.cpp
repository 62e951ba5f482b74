// CRT images: the loader, the bank tables, reset and eject, the lines, the report and the texts.
#include "media/cartridge/cartridge.h"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/memory/memory_map.h"

// Starts with cartridgeApplyLines as its handler, so each reset and eject of the global record
// pushes its lines into the machine.
CartridgeRecord gCartridge = [] {
  CartridgeRecord record;
  record.handler = cartridgeApplyLines;
  return record;
}();

uint32_t gCartridgeFreezeCountdown = 0;

namespace {

// Compared with the first 16 bytes of every image before anything else in it is read.
constexpr char kCrtSignature[] = "C64 CARTRIDGE   ";
// The fixed header; the name field alone runs from byte 32 to byte 63.
constexpr size_t kCrtHeaderMinimum = 64;
// A packet is CHIP, a big-endian 32-bit length that counts these 16 bytes, then four big-endian
// 16-bit fields.
constexpr size_t kPacketHeader = 16;
// Room for two 16 KB packets in each of 256 banks: 64 + 512 × 16400 = 8,396,864 bytes.
static_assert(kCrtLargestFile == 64 + 2 * 256 * (kPacketHeader + 16384));

// The display name as last published for other threads: a sequence number (odd while a writer is in the
// middle) around a buffer of atomic bytes.
std::atomic<uint32_t> gDisplayNameSequence{0};
std::atomic<char> gDisplayNameBuffer[33];

uint32_t readBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t readBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void callHandler(CartridgeRecord* c) {
  if (c->handler) c->handler(c);
}

// Machine state may change only on the emulation thread or while it is parked.
void assertMayChangeMachine(const CartridgeRecord* c) {
  // Only the global record is checked; other records may change on any thread. The cast keeps c
  // used without assertions.
  assert(c != &gCartridge || tEmulationLoopRunning ||
         gEmulationSync.load(std::memory_order_acquire) != kEmulationRunning);
  (void)c;
}

// Empty: pages and flash state 0, the four lines inactive (high).
void clearState(CartridgeSavedState* state) { *state = CartridgeSavedState{}; }

// Everything a mount derives from the file bytes, and the state, back to empty.
void clearParsed(CartridgeRecord* c) {
  clearState(&c->state);
  c->inserted = 0;
  c->chainEnd = 0;
  c->headerLength = 0;
  c->versionMajor = c->versionMinor = 0;
  c->hardwareType = 0;
  // 1 is the inactive level, so an empty record asserts neither line.
  c->headerExrom = c->headerGame = 1;
  c->name[0] = c->easyApiVersion[0] = c->efName[0] = 0;
  c->chips.clear();
  c->roml = c->romh = CartridgeWindow{};
  // An offset of 0 marks a bank without ROM; packet data never starts before byte 16.
  for (unsigned bank = 0; bank < 256; ++bank) c->romlTable[bank] = c->romhTable[bank] = CartridgeWindow{};
}

// Up to `limit` bytes ending at a NUL, into a text of limit + 1 bytes.
void copyText(char* out, const uint8_t* bytes, size_t limit) {
  size_t n = 0;
  while (n < limit && bytes[n] != 0) {
    out[n] = static_cast<char>(bytes[n]);
    ++n;
  }
  out[n] = 0;
}

// PETSCII to ASCII as the EasyFlash texts need it: shifted letters $C0-$DF down to $60-$7F, then upper and
// lower case swapped.
void convertPetscii(char* text) {
  for (char* p = text; *p; ++p) {
    uint8_t ch = static_cast<uint8_t>(*p);
    // Example: $C1 becomes $61 here and then 'A' below, while a plain $41 becomes 'a'.
    if (ch >= 0xC0 && ch <= 0xDF) ch = static_cast<uint8_t>(ch - 0x60);
    if (ch >= 'A' && ch <= 'Z') {
      ch = static_cast<uint8_t>(ch + 32);
    } else if (ch >= 'a' && ch <= 'z') {
      ch = static_cast<uint8_t>(ch - 32);
    }
    *p = static_cast<char>(ch);
  }
}

// Writer half of a sequence lock; readers that see an odd number, or a number that changed during
// their copy, retry.
void publishDisplayName(const CartridgeRecord* c) {
  if (c != &gCartridge) return;
  const char* name = cartridgeDisplayName(c);
  const uint32_t sequence = gDisplayNameSequence.load(std::memory_order_relaxed);
  gDisplayNameSequence.store(sequence + 1, std::memory_order_relaxed);
  // Orders the odd number before the byte stores, so a reader that copies new bytes also sees the
  // sequence change.
  std::atomic_thread_fence(std::memory_order_release);
  bool ended = false;
  for (size_t i = 0; i < sizeof gDisplayNameBuffer / sizeof gDisplayNameBuffer[0]; ++i) {
    // Bytes after the terminator are stored as zeros, so no tail of a longer earlier name
    // survives.
    const char ch = ended ? 0 : name[i];
    if (ch == 0) ended = true;
    gDisplayNameBuffer[i].store(ch, std::memory_order_relaxed);
  }
  // Even again; the release makes every byte visible to a reader that acquires this value.
  gDisplayNameSequence.store(sequence + 2, std::memory_order_release);
}

// The CHIP packets from the header length on (the chain ends at the first packet without the signature,
// at a packet whose length does not fit, or where fewer than 16 bytes are left).
void parsePackets(CartridgeRecord* c) {
  const std::vector<uint8_t>& f = c->fileBytes;
  const uint64_t size = f.size();
  uint64_t position = c->headerLength;
  // A packet header must fit whole; a trailing fragment under 16 bytes ends the chain.
  while (position + kPacketHeader <= size) {
    const uint8_t* packet = f.data() + position;
    if (memcmp(packet, "CHIP", 4) != 0) break;
    const uint64_t length = readBe32(packet + 4);
    // The length counts the header, so a length under 16 or one reaching past the file ends the
    // chain.
    if (length < kPacketHeader || position + length > size) {
      consoleEcho(&gConsoleLines, "\r\n[CRT] Corrupted CHIP data.\r\n\r\n");
      break;
    }
    const CartridgeChip chip{readBe16(packet + 8), readBe16(packet + 10), readBe16(packet + 12), readBe16(packet + 14),
                             position + kPacketHeader};
    // A chip larger than its packet is dropped, but the chain goes on after the packet.
    if (kPacketHeader + chip.size > length) {
      consoleEcho(&gConsoleLines, "\r\n[CRT] Corrupted CHIP data.\r\n\r\n");
    } else {
      c->chips.push_back(chip);
    }
    position += length;
  }
  // Where parsing stopped: the file size, or the offset of the first packet not read.
  c->chainEnd = position;
}

// The EasyAPI version and the EF-Name from ROMH bank 0 (8 KB window).
void readEasyFlashTexts(CartridgeRecord* c) {
  const CartridgeWindow& bank0 = c->romhTable[0];
  // Needs an 8 KB ROMH window in bank 0, which keeps the reads at $1800 to $1B17 inside it.
  if (bank0.offset == 0 || bank0.mask != 8191) return;
  const uint8_t* rom = c->fileBytes.data() + bank0.offset;
  if (memcmp(rom + 0x1800, "eapi", 4) == 0) {
    copyText(c->easyApiVersion, rom + 0x1804, 16);
    convertPetscii(c->easyApiVersion);
  }
  if (memcmp(rom + 0x1B00, "ef-nAME:", 8) == 0) {
    copyText(c->efName, rom + 0x1B08, 16);
    convertPetscii(c->efName);
  }
}

// The lines are active low: both 0 is 16K, only GAME low is ULTIMAX, only EXROM low is 8K.
const char* modeName(uint8_t game, uint8_t exrom) {
  if (!game && !exrom) return "16K";
  if (!game) return "ULTIMAX";
  if (!exrom) return "8K";
  return "NONE";
}

void reportInserted(const CartridgeRecord* c) {
  char typeName[48];
  std::string text = "Cartridge inserted:\n";
  char line[160];
  snprintf(line, sizeof line, "  Version / Hardware type: V%x.%02x / %s\n", c->versionMajor, c->versionMinor,
           cartridgeTypeName(c->hardwareType, typeName, sizeof typeName));
  text += line;
  snprintf(line, sizeof line, "  GAME, EXROM, Mode: %d, %d, %s\n", c->state.gameLine, c->state.exromLine,
           modeName(c->state.gameLine, c->state.exromLine));
  text += line;
  snprintf(line, sizeof line, "  Name: %s\n", c->name);
  text += line;
  // Type 32 adds the texts read by readEasyFlashTexts; the EF-Name is shown only when an EasyAPI
  // version was found.
  if (c->hardwareType == 32) {
    snprintf(line, sizeof line, "  EasyAPI version: %s\n", c->easyApiVersion[0] ? c->easyApiVersion : "<n/a>");
    text += line;
    if (c->easyApiVersion[0]) {
      snprintf(line, sizeof line, "  EF-Name: %s\n", c->efName);
      text += line;
    }
  }
  for (int high = 0; high < 2; ++high) {
    text += high ? "ROMH:" : "ROML:";
    const CartridgeWindow* table = high ? c->romhTable : c->romlTable;
    for (unsigned bank = 0; bank < 256; ++bank) {
      if (table[bank].offset == 0) continue;
      snprintf(line, sizeof line, " %02x", bank);
      text += line;
    }
    text += "\n";
  }
  consoleEcho(&gConsoleLines, "%s", text.c_str());
}

}  // namespace

bool cartridgeTypeSupported(uint32_t type) {
  switch (type) {
    case 0: case 3: case 5: case 7: case 8: case 15: case 17: case 18: case 19: case 32:
      return true;
    default:
      return false;
  }
}

bool crtHeaderMountable(const uint8_t* bytes, size_t size) {
  return size >= kCrtHeaderMinimum && memcmp(bytes, kCrtSignature, 16) == 0 &&
         cartridgeTypeSupported(static_cast<uint32_t>(bytes[22] << 8 | bytes[23]));
}

// Parses fileBytes into the record: header fields, CHIP packets, bank tables and reset state. True
// only for a signed file of a supported type.
bool mountCrtImage(CartridgeRecord* c) {
  assertMayChangeMachine(c);
  clearParsed(c);
  const std::vector<uint8_t>& f = c->fileBytes;
  // Without the signature the reset leaves all lines inactive and an empty name is published.
  if (f.size() < kCrtHeaderMinimum || memcmp(f.data(), kCrtSignature, 16) != 0) {
    cartridgeReset(c);
    publishDisplayName(c);
    return false;
  }
  c->inserted = 1;
  // Packets start at the header length the file gives, not at byte 64.
  c->headerLength = readBe32(&f[16]);
  c->versionMajor = f[20];
  c->versionMinor = f[21];
  c->hardwareType = readBe16(&f[22]);
  c->headerExrom = f[24];
  c->headerGame = f[25];
  copyText(c->name, &f[32], 32);
  if (!cartridgeTypeSupported(c->hardwareType)) {
    consoleEcho(&gConsoleLines, "\r\n[CRT] Cartridge hardware type %u not yet supported.\r\n\r\n", c->hardwareType);
    // An unsupported type is still parsed but stays uninserted: reset keeps its lines inactive, no
    // report is printed and false is returned.
    c->inserted = 0;
  }
  parsePackets(c);
  // The tables must be built before the reset, which selects bank 0 from them and applies the
  // lines.
  cartridgeResetBanks(c);
  cartridgeReset(c);
  if (c->hardwareType == 32) readEasyFlashTexts(c);
  if (c->inserted) reportInserted(c);
  // Last, since the display name prefers the EF-Name read just above.
  publishDisplayName(c);
  return c->inserted != 0;
}

namespace {

// A file refused before it is looked at: too large (its size given) or unreadable or too short (size 0).
bool refuseCrtRead(const char* path, uint64_t tooLargeSize) {
  if (tooLargeSize) {
    consoleEcho(&gConsoleLines, "[CRT] File too large (%llu bytes, at most %llu): \"%s\"\n",
                static_cast<unsigned long long>(tooLargeSize), static_cast<unsigned long long>(kCrtLargestFile), path);
  } else {
    consoleEcho(&gConsoleLines, "[CRT] Cannot read \"%s\" as a cartridge image.\n", path);
  }
  return false;
}

}  // namespace

bool loadCrtFile(CartridgeRecord* c, const char* path) {
  assertMayChangeMachine(c);
  FileBuffer file;
  initFileBuffer(&file);
  FileCapCheck check;
  if (!fileBufferLoadCapped(&file, path, FileSizeCap{0, [](const uint8_t*, size_t) { return kCrtLargestFile; }},
                            &check)) {
    return refuseCrtRead(path, check.tooLarge ? check.size : 0);
  }
  return loadCrtImage(c, std::move(file.bytes), path);
}

bool loadCrtImage(CartridgeRecord* c, std::vector<uint8_t> bytes, const char* path) {
  assertMayChangeMachine(c);
  // Checked before ejecting, so a refused file leaves the current cartridge in place.
  if (bytes.size() > kCrtLargestFile || bytes.size() < kCrtHeaderMinimum) {
    return refuseCrtRead(path, bytes.size() > kCrtLargestFile ? bytes.size() : 0);
  }
  ejectCartridge(c);
  c->fileBytes = std::move(bytes);
  c->path = path;
  if (mountCrtImage(c)) return true;
  if (memcmp(c->fileBytes.data(), kCrtSignature, 16) != 0)
    consoleEcho(&gConsoleLines, "[CRT] \"%s\" is not a CRT cartridge image.\n", path);
  ejectCartridge(c);
  return false;
}

void cartridgeResetBanks(CartridgeRecord* c) {
  for (unsigned bank = 0; bank < 256; ++bank) c->romlTable[bank] = c->romhTable[bank] = CartridgeWindow{};
  for (const CartridgeChip& chip : c->chips) {
    // Bank numbers above 255 have no table slot and are ignored, as are sizes other than 4, 8 and
    // 16 KB; a later chip for the same slot replaces an earlier one.
    if (chip.bank >= 256) continue;
    if (chip.size != 4096 && chip.size != 8192 && chip.size != 16384) continue;
    // The mask limits an offset into the window: 4095 for a 4 KB chip, 8191 for 8 KB and for each
    // half of 16 KB.
    const uint16_t mask = chip.size == 4096 ? 4095 : 8191;
    if (chip.loadAddress == 0x8000) {
      c->romlTable[chip.bank] = {chip.dataOffset, mask};
      // A 16 KB chip at $8000 fills both windows: its first 8 KB as ROML, the next 8 KB as ROMH.
      if (chip.size == 16384) c->romhTable[chip.bank] = {chip.dataOffset + 8192, 8191};
    } else if (chip.loadAddress == 0xA000 || chip.loadAddress == 0xE000) {
      c->romhTable[chip.bank] = {chip.dataOffset, mask};
    }
  }
  // Forced, since the bank number may already be 0 while the tables behind it have changed.
  cartridgeSelectBank(c, 0, true);
}

void cartridgeSelectBank(CartridgeRecord* c, uint8_t bank, bool force) {
  if (!force && bank == c->state.bank) return;
  c->state.bank = bank;
  c->roml = c->romlTable[bank];
  c->romh = c->romhTable[bank];
}

// Outputs the lines that reset starts from, 1 being inactive. True only for type 32, which gets
// GAME low and EXROM high whatever its header says.
bool cartridgeLines(const CartridgeRecord* c, uint8_t* game, uint8_t* exrom) {
  if (!c->inserted) {
    *game = *exrom = 1;
    return false;
  }
  if (c->hardwareType == 32) {
    *game = 0;
    *exrom = 1;
    return true;
  }
  *game = c->headerGame ? 1 : 0;
  *exrom = c->headerExrom ? 1 : 0;
  return false;
}

void cartridgeReset(CartridgeRecord* c) {
  assertMayChangeMachine(c);
  CartridgeSavedState& s = c->state;
  s.irqLine = s.nmiLine = s.gameLine = s.exromLine = 1;
  s.freezePending = s.freezeCountdown = 0;
  s.control = 0;
  s.flash[0] = s.flash[1] = FlashChipState{};
  if (c == &gCartridge) {
    gCartridgeFreezeCountdown = 0;
    // For the global record the freeze countdown is zeroed and cartridgeTakeFreezeRequest is
    // called, its result unused.
    cartridgeTakeFreezeRequest();
  }
  cartridgeSelectBank(c, 0, true);
  if (c->inserted) {
    // Type 3 starts with both lines low, the 16K mode, ignoring its header bytes.
    if (c->hardwareType == 3) {
      s.gameLine = s.exromLine = 0;
    } else {
      cartridgeLines(c, &s.gameLine, &s.exromLine);
    }
  }
  // The handler, cartridgeApplyLines for gCartridge, carries the new lines to the machine.
  callHandler(c);
}

void ejectCartridge(CartridgeRecord* c) {
  assertMayChangeMachine(c);
  clearParsed(c);
  c->path.clear();
  c->fileBytes.clear();
  c->fileBytes.shrink_to_fit();
  if (c == &gCartridge) {
    gCartridgeFreezeCountdown = 0;
    cartridgeTakeFreezeRequest();
  }
  publishDisplayName(c);
  // The cleared state has inactive lines, so the handler releases any line the cartridge held.
  callHandler(c);
}

void cartridgeApplyLines(CartridgeRecord* c) {
  // The globals are set before the CPU inputs are re-evaluated, so those updates see the new
  // lines.
  gGameLine = c->state.gameLine;
  gExromLine = c->state.exromLine;
  gCartridgeIrqLine = c->state.irqLine;
  gCartridgeNmiLine = c->state.nmiLine;
  cpuUpdateIrqInput();
  cpuUpdateNmiInput();
  cpuRefreshPortPins(&gC64Cpu);
}

// Known types return a fixed string; unknown ones are formatted into the caller's buffer, which is
// then returned.
const char* cartridgeTypeName(uint32_t type, char* buffer, size_t size) {
  static const struct {
    uint32_t type;
    const char* name;
  } kNames[] = {
      {0, "Normal"}, {1, "Action Replay 4.x / 5 / 6"}, {2, "KCS Power"}, {3, "Final Cartridge III"},
      {4, "Simons' Basic"}, {5, "Ocean"}, {6, "Expert"}, {7, "Fun Play"}, {8, "Super Games"},
      {9, "Atomic Power"}, {10, "Epyx Fastload"}, {11, "Westermann Learning"}, {12, "Rex Utility"},
      {13, "Final Cartridge I"}, {14, "Magic Formel"}, {15, "System 3"}, {16, "WarpSpeed"}, {17, "Dinamic"},
      {18, "Zaxxon"}, {19, "Magic Desk"}, {20, "Super Snapshot 5"}, {21, "Comal-80"}, {22, "Structured Basic"},
      {23, "Ross"}, {24, "Dela EP64"}, {25, "Dela EP7x8"}, {26, "Dela EP256"}, {27, "Rex EP256"},
      {30, "Action Replay 4"}, {32, "EasyFlash (with 2 pcs Am29F040 chip)"}, {35, "Action Replay 3"},
      {36, "Retro Replay"}, {50, "Action Replay 2"},
  };
  for (const auto& entry : kNames)
    if (entry.type == type) return entry.name;
  snprintf(buffer, size, "<Unknown> (%u)", type);
  return buffer;
}

const char* cartridgeDisplayName(const CartridgeRecord* c) {
  if (!c->inserted) return "";
  return c->efName[0] ? c->efName : c->name;
}

// Reader half of the sequence lock. Copies at most size - 1 characters and a zero; with size 0 it
// writes nothing.
uint32_t cartridgeDisplayNameCopy(char* out, size_t size) {
  constexpr size_t kLength = sizeof gDisplayNameBuffer / sizeof gDisplayNameBuffer[0];
  char copy[kLength];
  for (;;) {
    const uint32_t before = gDisplayNameSequence.load(std::memory_order_acquire);
    if (before & 1) {
      std::this_thread::yield();
      continue;
    }
    for (size_t i = 0; i < kLength; ++i) copy[i] = gDisplayNameBuffer[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (gDisplayNameSequence.load(std::memory_order_relaxed) != before) continue;
    if (size > 0) {
      const size_t n = std::min(size - 1, strnlen(copy, kLength));
      memcpy(out, copy, n);
      out[n] = 0;
    }
    // Each publish adds 2, so this counts completed publishes: 0 before any, 1 after the first.
    return before / 2;
  }
}
