// Cartridges from CRT images: the loader and its bank tables, the ROML/ROMH windows and the I/O1/I/O2
// registers of the ten supported hardware types, the GAME/EXROM/IRQ/NMI lines, the Final Cartridge III
// freeze button, and EasyFlash's two Am29F040 flash chips (flash_chip.cpp).
//
// Threads: everything that changes the cartridge (insert, eject, reset, a state apply) runs on the
// emulation thread or while it is parked; the freeze button of the render thread is queued to the loop
// (cartridgePressFreezeButton) and taken at the start of a cycle. The display name is published through a
// sequence-numbered buffer that any thread may read (cartridgeDisplayNameCopy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One Am29F040 chip's command state (part of the saved state, 16 bytes).
struct FlashChipState {
  uint8_t mode = 0;           // 0 read, 1 autoselect, 2 program (the next write is data), 3 erase setup, 4 erasing
  uint8_t unlockStep = 0;     // 0, 1 (after $AA at $555), 2 (after $55 at $2AA)
  uint8_t status = 0;         // returned while busy; bit 6 toggles on every status read
  uint8_t pad0 = 0;
  uint32_t eraseStart = 0;    // processor cycle (low 32 bits) at which the erase began
  uint32_t eraseDuration = 0; // cycles; 0 = no erase in progress (kept while an erase is suspended)
  uint8_t eraseFirstBank = 0;
  uint8_t eraseLastBank = 0;
  uint8_t pad1[2] = {};
};
static_assert(sizeof(FlashChipState) == 16);

enum FlashMode : uint8_t {
  kFlashRead = 0, kFlashAutoselect = 1, kFlashProgram = 2, kFlashEraseSetup = 3, kFlashErasing = 4,
};

// The cartridge's saved state: the leading fields of the record, 556 bytes as state snapshots store them.
struct CartridgeSavedState {
  uint8_t pages[2][256] = {};  // the second is EasyFlash's RAM at $DF00-$DFFF
  uint8_t irqLine = 1;         // lines: 1 = inactive (high), 0 = asserted
  uint8_t nmiLine = 1;
  uint8_t gameLine = 1;
  uint8_t exromLine = 1;
  uint8_t freezePending = 0;   // Final Cartridge III
  uint8_t freezeCountdown = 0;
  uint8_t bank = 0;            // current bank
  uint8_t control = 0;         // last value written to the bank register
  uint32_t reserved = 0;       // written 0, ignored
  FlashChipState flash[2] = {};
};
static_assert(sizeof(CartridgeSavedState) == 556);
constexpr size_t kCartridgeStateSize = sizeof(CartridgeSavedState);

// One accepted CHIP packet.
struct CartridgeChip {
  uint16_t chipType;     // 0 ROM, 2 flash
  uint16_t bank;
  uint16_t loadAddress;
  uint16_t size;
  uint64_t dataOffset;   // into the file bytes
};

// Where a bank's 8 KB (or 4 KB) window lies in the file bytes; offset 0 = no window.
struct CartridgeWindow {
  uint64_t offset;
  uint16_t mask;
};

struct CartridgeRecord;
using CartridgeLineHandler = void (*)(CartridgeRecord* cartridge);

struct CartridgeRecord {
  CartridgeSavedState state;
  CartridgeLineHandler handler = nullptr;  // called after the lines change (cartridgeApplyLines)
  uint8_t inserted = 0;
  std::string path;
  std::vector<uint8_t> fileBytes;  // the whole CRT file; flash banks created later are appended
  uint64_t chainEnd = 0;           // where the accepted packet chain ends in the file bytes
  uint32_t headerLength = 0;
  uint8_t versionMajor = 0, versionMinor = 0;
  uint16_t hardwareType = 0;
  uint8_t headerExrom = 1, headerGame = 1;
  char name[33] = {};
  char easyApiVersion[17] = {};
  char efName[17] = {};
  std::vector<CartridgeChip> chips;
  CartridgeWindow roml{}, romh{};        // windows of the current bank
  CartridgeWindow romlTable[256]{}, romhTable[256]{};
};

extern CartridgeRecord gCartridge;

// Cycles until the freeze takes effect, counted by the emulation loop on write cycles (0 = not armed); at
// 0 the loop calls cartridgeFreeze.
extern uint32_t gCartridgeFreezeCountdown;
void cartridgeFreeze();

// ---- Loading, reset, eject (emulation thread or parked) -----------------------------------------
// The largest image the tables can use: the 64-byte header and a 16 KB packet (with its 16-byte header) for
// each of 256 banks of both chips.
constexpr uint64_t kCrtLargestFile = 64 + 2 * 256 * (16 + 16384);
// Reads the file (at least 64 bytes, at most kCrtLargestFile: a larger one is refused before it is read,
// with a line naming its size) and mounts it. True only when the cartridge is inserted.
bool loadCrtFile(CartridgeRecord* cartridge, const char* path);
// Mounts a CRT file already read (the path names it). True only when the cartridge is inserted; a refused
// file leaves the cartridge empty.
bool loadCrtImage(CartridgeRecord* cartridge, std::vector<uint8_t> bytes, const char* path);
// Parses the file bytes into an empty record (every earlier chip, table, window and text dropped), resets
// the cartridge and reports. True when inserted (signature right and the type supported).
bool mountCrtImage(CartridgeRecord* cartridge);
void cartridgeResetBanks(CartridgeRecord* cartridge);
void cartridgeReset(CartridgeRecord* cartridge);
void ejectCartridge(CartridgeRecord* cartridge);
// The handler of gCartridge: the lines into the memory map and the processor's IRQ and NMI pins.
void cartridgeApplyLines(CartridgeRecord* cartridge);
// The lines a cartridge drives by its header (type 32: Ultimax); returns true for type 32.
bool cartridgeLines(const CartridgeRecord* cartridge, uint8_t* game, uint8_t* exrom);
// Makes `bank` current (windows copied from the tables) when it differs from the current one; `force`
// copies them whatever the current bank (reset and state load).
void cartridgeSelectBank(CartridgeRecord* cartridge, uint8_t bank, bool force = false);

// ---- Bus (emulation thread) ---------------------------------------------------------------------
// The memory map's ports on gCartridge. ROML and ROMH return false when the cartridge does not drive the
// bus (a read then sees the open-bus value); I/O reads without an answer give the open-bus value.
bool cartridgeReadRoml(uint8_t read, uint16_t address, uint8_t* data, uint8_t openBus, uint64_t cycle);
bool cartridgeAccessRomh(uint8_t read, uint16_t address, uint8_t* data);
void cartridgeAccessIo1(uint8_t read, uint16_t address, uint8_t* data, uint8_t peek);
void cartridgeAccessIo2(uint8_t read, uint16_t address, uint8_t* data, uint8_t peek);
// The same on any record (the memory map's ports pass gCartridge).
bool cartridgeRomlAccess(CartridgeRecord* c, uint8_t read, uint16_t address, uint8_t* data, uint8_t openBus,
                         uint64_t cycle, uint8_t peek);
bool cartridgeRomhAccess(CartridgeRecord* c, uint8_t read, uint16_t address, uint8_t* data, uint64_t cycle,
                         uint8_t peek);
void cartridgeIo1Handler(CartridgeRecord* c, uint8_t read, uint16_t address, uint8_t* data, uint8_t openBus,
                         uint8_t peek);
void cartridgeIo2Handler(CartridgeRecord* c, uint8_t read, uint16_t address, uint8_t* data, uint8_t openBus,
                         uint8_t peek);
// I/O2 without side effects (debugger).
uint8_t cartridgePeekIo2(const CartridgeRecord* c, uint8_t offset, uint8_t openBus);

// ---- Freeze button ------------------------------------------------------------------------------
// The Final Cartridge III button on the emulation thread: NMI asserted, the freeze armed for three
// write cycles.
void cartridgeTriggerButton(CartridgeRecord* cartridge);
// Any thread: queues a press for the loop, which takes it at the start of its next cycle.
void cartridgePressFreezeButton();
// The emulation loop: true (and the request taken) when a press is queued.
bool cartridgeTakeFreezeRequest();
bool cartridgeFreezeRequested();

// ---- Flash chips (EasyFlash) ---------------------------------------------------------------------
// Read or write of chip 0 (ROML) or 1 (ROMH) at `offset` within the 8 KB window. False when the chip does
// not drive the bus.
bool flashAccess(CartridgeRecord* c, uint8_t chip, uint8_t read, uint16_t offset, uint8_t* data, uint64_t cycle);
// Finishes the erase when its duration has passed (32-bit wrap-around cycle arithmetic); true when done.
bool flashEraseStep(CartridgeRecord* c, uint8_t chip, uint64_t cycle);
// Gives the chip a window for `bank` when it has none: a CHIP packet of $FF bytes appended to the file
// bytes at the end of the accepted chain. False when the file bytes cannot take one.
bool flashMapBank(CartridgeRecord* c, uint8_t chip, uint8_t bank);

// The ten hardware types: 0, 3, 5, 7, 8, 15, 17, 18, 19 and 32.
bool cartridgeTypeSupported(uint32_t type);
// A file that mountCrtImage inserts: 64 bytes or more, the signature, a supported type.
bool crtHeaderMountable(const uint8_t* bytes, size_t size);

// ---- Texts ---------------------------------------------------------------------------------------
const char* cartridgeTypeName(uint32_t type, char* buffer, size_t size);
// "" when nothing is inserted, else the EF-Name when not empty, else the header name (emulation thread).
const char* cartridgeDisplayName(const CartridgeRecord* cartridge);
// gCartridge's display name as last published, from any thread. Returns the publication's sequence number.
uint32_t cartridgeDisplayNameCopy(char* out, size_t size);

// ---- Saved state (chunk 10 of a state image) ------------------------------------------------------
// The chunk body: the 556-byte state, u32 size of the file bytes, the file bytes. Empty when nothing is
// inserted.
void cartridgeStateWrite(const CartridgeRecord* cartridge, std::vector<uint8_t>* body);
// True when the body can be applied: its size matches, the record's fields are in range and the file bytes
// mount (keepCartridge: the inserted cartridge takes only the control fields).
bool cartridgeStateCheck(const CartridgeRecord* cartridge, const uint8_t* body, size_t size, bool keepCartridge);
// Applies a checked body (returns false, changing nothing, for one that does not pass the check).
bool cartridgeStateApply(CartridgeRecord* cartridge, const uint8_t* body, size_t size, bool keepCartridge);
