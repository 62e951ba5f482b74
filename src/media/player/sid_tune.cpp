// PSID/RSID files and the driver installer.
#include "media/player/sid_tune.h"

#include <cstring>

#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "machine/memory/memory_map.h"
#include "media/player/hvsc_database.h"
#include "media/player/md5.h"

// The driver's templates, made by the build from psid_init.s, psid_cia.s and psid_raster.s.
extern const uint16_t kPsidDriver_init[];
// Each template holds one 16-bit word per output byte, and the size counts those words. Words
// below $100 are literal bytes. Words from $8000 up are placeholders that psidDriverImage fills in
// for the chosen address, tune and song.
extern const uint32_t kPsidDriverSize_init;
extern const uint16_t kPsidDriver_cia[];
extern const uint32_t kPsidDriverSize_cia;
extern const uint16_t kPsidDriver_raster[];
extern const uint32_t kPsidDriverSize_raster;

SidTune gSidTune;
uint8_t gTuneLoaded = 0;
uint8_t gPsidMode = 0;
std::atomic<uint8_t> gPsidTuneStarted{0};

namespace {
// A restart of the driver by the player's keys waits to be taken (emulation thread reads, parked writes).
std::atomic<uint8_t> gDriverRestartAwaited{0};
}  // namespace

namespace {

// The smallest header: version 1's fields end at offset $76.
constexpr uint32_t kMinimumHeader = 0x76;

// Where each routine's copy byte and (for players) interrupt handler lie.
struct DriverKind {
  const uint16_t* words;
  uint32_t size;
  uint32_t copyByte;  // offset of the copy byte
  uint32_t handler;   // offset of the interrupt handler (0: none)
};
// The copy-byte and handler offsets are fixed per template, so they must match the assembled
// sources. Kind 2, and any larger kind, gets the raster player.
DriverKind driverKind(uint32_t kind) {
  switch (kind) {
    case 0: return {kPsidDriver_init, kPsidDriverSize_init, 168, 0};
    case 1: return {kPsidDriver_cia, kPsidDriverSize_cia, 150, 151};
    default: return {kPsidDriver_raster, kPsidDriverSize_raster, 163, 164};
  }
}

// Reads big-endian, as the PSID header stores it. The sum is taken in 64 bits so that an offset
// near 2^32 cannot wrap past the check, and a word that would pass the file's end reads as 0.
uint32_t readWord(const SidTune* tune, uint32_t offset) {
  if (static_cast<uint64_t>(offset) + 2 > tune->size) return 0;
  return static_cast<uint32_t>(tune->bytes[offset]) << 8 | tune->bytes[offset + 1];
}

// Builds on readWord, so a long that would run past the file's end also reads as 0. Example: bytes
// 00 00 00 05 at offset 18 give 5.
uint32_t readLong(const SidTune* tune, uint32_t offset) {
  if (static_cast<uint64_t>(offset) + 4 > tune->size) return 0;
  return readWord(tune, offset) << 16 | readWord(tune, offset + 2);
}

const char* magicOf(const SidTune* tune) { return tune->magic.c_str(); }

// 0 init routine, 1 CIA player, 2 raster player.
uint32_t driverKindFor(const SidTune* tune, uint32_t song) {
  // A PSID without a play address installs its own interrupt handler in init, as an RSID does.
  if (sidTuneIsRsid(tune) || tune->playAddress == 0) return 0;
  // Song 1 maps to bit 0 and song 32 to bit 31. Songs above 32 wrap: song 33 gives (33 - 1) % 32 =
  // 0, which reuses bit 0. A set bit picks the CIA player and a clear bit the raster player.
  const uint32_t bit = (song == 0 ? 0 : song - 1) % 32;
  return (tune->speed >> bit) & 1 ? 1 : 2;
}

// Only clears valid and logs the reason. Fields parsed before the refusal stay in the record, and
// loadSidFile then clears the whole record.
void refuse(SidTune* tune, const char* why) {
  consoleEcho(&gConsoleLines, "[%s] %s\n", magicOf(tune), why);
  tune->valid = 0;
}

}  // namespace

// Resets the record to its empty state. gPsidMode is dropped only for the global tune, so scratch
// records can be cleared without leaving player mode. shrink_to_fit releases the file's storage
// rather than keeping its capacity.
void sidTuneClear(SidTune* tune) {
  tune->valid = 0;
  if (tune == &gSidTune) gPsidMode = 0;
  tune->path.clear();
  tune->md5.clear();
  tune->magic.clear();
  tune->name.clear();
  tune->author.clear();
  tune->released.clear();
  tune->bytes.clear();
  tune->bytes.shrink_to_fit();
  tune->size = 0;
  tune->songLength = SongLengthRef();
  // The next tune's keys and injection must not reach this tune's driver.
  tune->subtuneByteAddress = 0;
  tune->copyByteAddress = 0;
}

// Example: a 32-byte name field holding "Tune" followed by NULs yields "Tune". A field with no NUL
// yields all 32 bytes.
std::string bufferReadString(const SidTune* tune, uint32_t offset, uint32_t length) {
  if (static_cast<uint64_t>(offset) + length > tune->size) return std::string();
  const char* start = reinterpret_cast<const char*>(tune->bytes.data()) + offset;
  return std::string(start, strnlen(start, length));
}

// Example: a data offset of $007C gives $7C + 2 + $10000 = 65662 bytes. The 2 leaves room for a
// load address stored in front of the data.
uint64_t sidTuneLargestFile(const uint8_t* head, size_t n) {
  // The data offset (big-endian at 6), or the version-2 header's length when the head is shorter.
  const uint64_t dataOffset = n >= 8 ? uint64_t(head[6]) << 8 | head[7] : 0x7C;
  return dataOffset + 2 + 0x10000;
}

bool loadSidFile(SidTune* tune, const char* path) {
  sidTuneClear(tune);
  FileBuffer buffer;
  FileCapCheck check;
  // The size cap is decided from the first kSidTuneHeadBytes bytes via sidTuneLargestFile, so an
  // oversized file is refused before it is read whole.
  if (!fileBufferLoadCapped(&buffer, path, FileSizeCap{kSidTuneHeadBytes, sidTuneLargestFile}, &check)) {
    if (check.tooLarge)
      consoleEcho(&gConsoleLines, "[SID] File too large (%llu bytes, at most %llu): \"%s\"\n",
                  static_cast<unsigned long long>(check.size), static_cast<unsigned long long>(check.largest), path);
    return false;
  }
  tune->bytes = std::move(buffer.bytes);
  // Trims the vector to the byte count the buffer reports, so that size, the MD5 and every bounds
  // check cover exactly the file's bytes.
  tune->bytes.resize(buffer.size);
  tune->size = static_cast<uint32_t>(tune->bytes.size());
  // Parsing leaves valid at 0 on any refusal. The record is then cleared, so a failed load never
  // leaves a half-parsed tune behind.
  sidTuneParseHeader(tune);
  if (!tune->valid) {
    sidTuneClear(tune);
    return false;
  }
  tune->path = path;
  return true;
}

// Steps run in this order: magic, MD5 and database lookup, header fields, validation, report. The
// MD5 covers the whole file as read, including its header, and is computed before the checks, so
// even a refused tune gets a lookup.
void sidTuneParseHeader(SidTune* tune) {
  tune->valid = 0;
  tune->size = static_cast<uint32_t>(tune->bytes.size());
  if (tune->size < 4) return;
  tune->magic.assign(reinterpret_cast<const char*>(tune->bytes.data()), 4);
  if (tune->magic != "PSID" && tune->magic != "RSID") {
    tune->magic.clear();
    return;
  }
  tune->valid = 1;
  tune->md5 = md5Hex(tune->bytes.data(), tune->size);
  tune->songLength = hvscFindSongLength(&gHvscDatabase, tune->md5);

  tune->version = readWord(tune, 4);
  tune->dataOffset = readWord(tune, 6);
  tune->loadAddress = readWord(tune, 8);
  tune->initAddress = readWord(tune, 10);
  tune->playAddress = readWord(tune, 12);
  tune->songs = readWord(tune, 14);
  tune->startSong = readWord(tune, 16);
  tune->speed = readLong(tune, 18);
  // Playback begins at the header's start song. sidTuneSetSubtune and psidInstallDriver later
  // clamp it into 1..songs.
  tune->currentSong = tune->startSong;
  tune->name = bufferReadString(tune, 22, 32);
  tune->author = bufferReadString(tune, 54, 32);
  tune->released = bufferReadString(tune, 86, 32);
  tune->flags = 0;
  tune->startPage = 0;
  tune->pageCount = 256;
  tune->subtuneByteAddress = 0;
  tune->copyByteAddress = 0;

  // dataOffset is compared as well as the size, so that the data cannot begin inside the fixed
  // version-1 fields.
  if (tune->size < kMinimumHeader || tune->dataOffset < kMinimumHeader) return refuse(tune, "Header too short.");
  if (tune->loadAddress == 0) {
    // The load address is the data's first two bytes, which are not data.
    if (static_cast<uint64_t>(tune->dataOffset) + 2 > tune->size)
      return refuse(tune, "Data offset beyond the end of the file.");
    // This address is little-endian, unlike the big-endian header words. Skipping its two bytes
    // makes dataOffset point at the first real data byte.
    tune->loadAddress = tune->bytes[tune->dataOffset] | tune->bytes[tune->dataOffset + 1] << 8;
    tune->dataOffset += 2;
  }
  if (tune->dataOffset >= tune->size) return refuse(tune, "No data in the file.");
  tune->dataSize = tune->size - tune->dataOffset;
  // Exactly $10000 bytes pass this check. tuneInjectIntoRam clips whatever would run past $FFFF.
  if (tune->dataSize > 0x10000) return refuse(tune, "Data larger than 64 KB.");
  if (tune->initAddress == 0) tune->initAddress = tune->loadAddress;
  if (tune->songs == 0) return refuse(tune, "Number of subtunes is 0.");
  if (tune->version > 1) {
    // The flags word sits at offsets 118 and 119 and is read only when the file holds more than
    // 119 bytes. Otherwise flags stay 0.
    if (tune->size > 119) tune->flags = readWord(tune, 118);
    if (tune->flags & 1) return refuse(tune, "MUS data not supported.");
    tune->startPage = tune->size > 120 ? tune->bytes[120] : 0;
    const uint32_t pageLength = tune->size > 121 ? tune->bytes[121] : 0;
    // Example: a start page of $A0 with length 2 gives pageCount 3. A start page of 0 allows any
    // page (256). A start page of $FF gives 0, which matches no page, so psidFindFreePage falls
    // back to $033C.
    tune->pageCount = tune->startPage == 0 ? 256 : tune->startPage < 255 ? pageLength + 1 : 0;
  }

  const char* m = magicOf(tune);
  consoleEcho(&gConsoleLines, "[%s] Name: %s\n", m, tune->name.c_str());
  consoleEcho(&gConsoleLines, "[%s] Author: %s\n", m, tune->author.c_str());
  consoleEcho(&gConsoleLines, "[%s] Released: %s\n", m, tune->released.c_str());
  consoleEcho(&gConsoleLines, "[%s] Number of subtunes: %d\n", m, static_cast<int>(tune->songs));
  consoleEcho(&gConsoleLines, "[%s] Default subtune: %d\n", m, static_cast<int>(tune->startSong));
  consoleEcho(&gConsoleLines, "[%s] MD5: %s\n", m, tune->md5.c_str());
  // A negative index means the MD5 has no song-length record, so no HVSC path is printed.
  if (tune->songLength.songLength >= 0)
    consoleEcho(&gConsoleLines, "[%s] HVSC path: %s\n", m, hvscRecordPath(&gHvscDatabase, tune->songLength).c_str());
  consoleEcho(&gConsoleLines, "[%s] Data size: $%04x (%u = %1.1f KB)\n", m, tune->dataSize, tune->dataSize,
              tune->dataSize / 1024.0);
  consoleEcho(&gConsoleLines, "[%s] Load address: $%04x (%u)\n", m, tune->loadAddress, tune->loadAddress);
  consoleEcho(&gConsoleLines, "[%s] Init address: $%04x (%u)\n", m, tune->initAddress, tune->initAddress);
  consoleEcho(&gConsoleLines, "[%s] Play address: $%04x (%u)\n", m, tune->playAddress, tune->playAddress);
}

uint16_t sidTuneGetChipAddress(const SidTune* tune, uint32_t n) {
  if (n == 0) return 0xD400;
  uint32_t offset;
  if (n == 1 && tune->version >= 3) {
    offset = 122;
  } else if (n == 2 && tune->version >= 4) {
    offset = 123;
  } else {
    return 0;
  }
  if (offset >= tune->size) return 0;
  const uint32_t v = tune->bytes[offset];
  // Example: v = $42 gives ($D00 | $42) << 4 = $D420. An odd v, a v of $80..$DF or a v below $42
  // gives 0, meaning no such chip.
  if ((v & 1) || !((v >= 0x42 && v < 0x80) || v >= 0xE0)) return 0;
  return static_cast<uint16_t>((0xD00 | v) << 4);
}

bool sidTuneWants8580(const SidTune* tune, uint32_t n) {
  // SID 1 reads flag bits 4-5, SID 2 bits 6-7 and SID 3 bits 8-9. Only the pattern binary 10 asks
  // for the 8580, so a value of 3 (both models) returns false.
  uint32_t bits = (tune->flags >> (2 * n + 4)) & 3;
  if (n > 0 && bits == 0) bits = (tune->flags >> 4) & 3;
  return (bits & 1) == 0 && (bits & 2) != 0;
}

uint8_t sidTuneIsNtsc(const SidTune* tune) {
  const uint32_t clock = (tune->flags >> 2) & 3;
  // Flag bits 2-3 must be exactly binary 10 for NTSC. A value of 3 (both clocks) returns 0.
  return (clock & 2) && !(clock & 1) ? 1 : 0;
}

bool sidTuneIsRsid(const SidTune* tune) { return tune->magic == "RSID"; }
bool sidTuneIsBasicRsid(const SidTune* tune) { return sidTuneIsRsid(tune) && (tune->flags & 2); }

void sidTuneSetSubtune(SidTune* tune, uint8_t* ram, uint32_t n) {
  if (!ram) return;
  // The stored value is zero-based. Example: with 5 songs, n = 7 selects song 1 and writes 0 to
  // $030C.
  tune->currentSong = n >= 1 && n <= tune->songs ? n : 1;
  ram[0x030C] = static_cast<uint8_t>(tune->currentSong - 1);
}

uint32_t sidTuneSelectNext(SidTune* tune) {
  // Wraps around. With 5 songs, current 5 becomes 1.
  tune->currentSong = tune->currentSong >= tune->songs ? 1 : tune->currentSong + 1;
  return tune->currentSong;
}

uint32_t sidTuneSelectPrev(SidTune* tune) {
  // Wraps backward. With 5 songs, current 1 becomes 5. A current value of 0 or above songs also
  // lands on the last song.
  tune->currentSong = tune->currentSong <= 1 || tune->currentSong > tune->songs ? tune->songs : tune->currentSong - 1;
  return tune->currentSong;
}

const std::string& sidTuneAuthor(const SidTune* tune) { return tune->author; }

// Example: an init address of $C000 gives $36, and one of $E000 gives $35. psidDriverImage writes
// this value into the $8000 placeholders.
uint8_t psidMemoryConfigFor(uint32_t address) {
  if (address < 0xA000) return 0x37;
  if (address < 0xD000) return 0x36;
  if (address < 0xE000) return 0x34;
  return 0x35;
}

// The last data byte is kept in 64 bits, so data that runs past $FFFF still blocks every page it
// would cover. A page qualifies only when all 256 of its bytes miss the range first..last.
uint16_t psidFindFreePage(const SidTune* tune) {
  const uint64_t first = tune->loadAddress;
  const uint64_t last = first + tune->dataSize - 1;  // may lie past $FFFF
  auto usable = [&](uint32_t page) {
    // When the header names a relocation range, pages outside it are rejected before the overlap
    // test.
    if (tune->startPage != 0 && !(page >= tune->startPage && page + 1 < tune->startPage + tune->pageCount)) return false;
    const uint64_t start = static_cast<uint64_t>(page) << 8, end = start + 255;
    return end < first || start > last;
  };
  for (uint32_t page = 0xCF; page >= 0xC0; --page)
    if (usable(page)) return static_cast<uint16_t>(page << 8);
  for (uint32_t page = 0x9F; page >= 0x04; --page)
    if (usable(page)) return static_cast<uint16_t>(page << 8);
  // The fallback is not checked against the data here. psidInstallDriver refuses the install when
  // the driver placed there would overlap it.
  return 0x033C;
}

uint32_t psidDriverSize(const SidTune* tune, uint32_t song) { return driverKind(driverKindFor(tune, song)).size; }

uint32_t psidDriverImage(uint32_t kind, uint16_t address, uint16_t initAddress, uint16_t playAddress, uint8_t song,
                         uint8_t* out) {
  const DriverKind routine = driverKind(kind);
  // Placeholder bytes before the handler configure memory for the init call. Bytes from the
  // handler on configure it for the play call. An init-only routine has no handler, so every byte
  // uses the init address.
  const uint32_t playerPart = routine.handler ? routine.handler : routine.size;
  const uint16_t handler = static_cast<uint16_t>(address + routine.handler);
  const uint16_t copyByte = static_cast<uint16_t>(address + routine.copyByte);
  uint16_t subtuneByte = 0;
  // The subtune operand's address is found in a first pass, so the $8006/$8007 placeholders can
  // refer to it even when they appear earlier in the template.
  for (uint32_t i = 0; i < routine.size; ++i)
    if (routine.words[i] == 0x8001) subtuneByte = static_cast<uint16_t>(address + i);
  for (uint32_t i = 0; i < routine.size; ++i) {
    const uint16_t word = routine.words[i];
    const uint16_t here = static_cast<uint16_t>(address + i);
    uint8_t byte;
    switch (word) {
      case 0x8000: byte = psidMemoryConfigFor(i < playerPart ? initAddress : playAddress); break;
      case 0x8001: byte = song; break;
      case 0x8002: byte = static_cast<uint8_t>(initAddress); break;
      case 0x8003: byte = static_cast<uint8_t>(initAddress >> 8); break;
      case 0x8004: byte = static_cast<uint8_t>(handler); break;
      case 0x8005: byte = static_cast<uint8_t>(handler >> 8); break;
      case 0x8006: byte = static_cast<uint8_t>(subtuneByte); break;
      case 0x8007: byte = static_cast<uint8_t>(subtuneByte >> 8); break;
      case 0x8008: byte = static_cast<uint8_t>(copyByte); break;
      case 0x8009: byte = static_cast<uint8_t>(copyByte >> 8); break;
      case 0x800B: byte = static_cast<uint8_t>(address); break;
      case 0x800C: byte = static_cast<uint8_t>(address >> 8); break;
      case 0x800D: byte = static_cast<uint8_t>(here - 20); break;
      case 0x800E: byte = static_cast<uint8_t>(static_cast<uint16_t>(here - 1 - 20) >> 8); break;
      case 0x800F: byte = static_cast<uint8_t>(playAddress); break;
      case 0x8010: byte = static_cast<uint8_t>(playAddress >> 8); break;
      default: byte = static_cast<uint8_t>(word); break;  // a plain byte; $800A is the copy byte's $0A
    }
    out[i] = byte;
  }
  return routine.size;
}

uint16_t psidInstallDriver(SidTune* tune, uint8_t* ram, uint32_t song, uint16_t* subtuneInstruction,
                           uint16_t* handlerOut) {
  *subtuneInstruction = 0;
  *handlerOut = 0;
  if (!tune->valid || !ram) return 0;
  tune->currentSong = song >= 1 && song <= tune->songs ? song : 1;
  const char* m = magicOf(tune);
  const std::string lengthText = hvscGetSongLengthText(&gHvscDatabase, tune->songLength, tune->currentSong);
  if (!lengthText.empty()) {
    consoleEcho(&gConsoleLines, "[%s] Selected subtune: %d (%s)\n", m, static_cast<int>(tune->currentSong),
                lengthText.c_str());
  } else {
    consoleEcho(&gConsoleLines, "[%s] Selected subtune: %d\n", m, static_cast<int>(tune->currentSong));
  }
  const uint16_t address = psidFindFreePage(tune);
  const uint32_t kind = driverKindFor(tune, tune->currentSong);
  const DriverKind routine = driverKind(kind);
  // The fallback place may lie under the data that the injection copies later: no driver then.
  const uint64_t dataEnd = static_cast<uint64_t>(tune->loadAddress) + tune->dataSize;
  // The two ranges [address, address + size) and [load, dataEnd) overlap. Example: data at
  // $0300..$04FF and a driver at $033C both claim $033C, so no driver is installed and 0 is
  // returned.
  if (address < dataEnd && tune->loadAddress < static_cast<uint64_t>(address) + routine.size) {
    consoleEcho(&gConsoleLines, "[%s] No free memory for the driver outside the tune's data.\n", m);
    return 0;
  }
  if (kind == 0 && !sidTuneIsRsid(tune))
    consoleEcho(&gConsoleLines, "[%s] Play address is 0: the tune installs its own interrupt; init routine used.\n", m);
  // The image buffer holds a driver of up to 256 bytes. The song written into it is zero-based.
  uint8_t image[256];
  psidDriverImage(kind, address, static_cast<uint16_t>(tune->initAddress), static_cast<uint16_t>(tune->playAddress),
                  static_cast<uint8_t>(tune->currentSong - 1), image);
  memcpy(ram + address, image, routine.size);
  // Both addresses are recorded so that tuneWriteSubtune and the restart check can find the
  // driver's bytes after installation.
  tune->copyByteAddress = static_cast<uint16_t>(address + routine.copyByte);
  for (uint32_t i = 0; i < routine.size; ++i)
    if (routine.words[i] == 0x8001) tune->subtuneByteAddress = static_cast<uint16_t>(address + i);
  *subtuneInstruction = static_cast<uint16_t>(tune->subtuneByteAddress - 1);
  if (kind == 0) {
    consoleEcho(&gConsoleLines, "[%s] Init routine loaded to RAM from $%04x (%u).\n", m, address, address);
    consoleEcho(&gConsoleLines, "[%s] Size of %s init routine in bytes: %u\n", m, m, routine.size);
  } else {
    *handlerOut = static_cast<uint16_t>(address + routine.handler);
    consoleEcho(&gConsoleLines,
                kind == 1 ? "[%s] Player (CIA timer IRQ) loaded to RAM from $%04x (%u).\n"
                          : "[%s] Player (raster IRQ) loaded to RAM from $%04x (%u).\n",
                m, address, address);
    consoleEcho(&gConsoleLines, "[%s] Size of %s player routine in bytes: %u\n", m, m, routine.size);
  }
  return address;
}

// The data is copied into RAM clipped at $FFFF. Example: a load address of $F000 with $2000 bytes
// copies $1000 bytes, and the end address wraps to $0000.
void tuneInjectIntoRam() {
  SidTune* tune = &gSidTune;
  if (!tune->valid || tune->dataOffset >= tune->size) return;
  const uint32_t load = tune->loadAddress;
  const uint32_t room = 0x10000 - load;
  const uint32_t count = tune->dataSize < room ? tune->dataSize : room;
  memcpy(gRam + load, tune->bytes.data() + tune->dataOffset, count);
  const uint32_t end = (load + count) & 0xFFFF;
  // Each pointer is stored low byte first, at the address and the address after it.
  for (uint32_t pointer : {0x2Du, 0x2Fu, 0x31u, 0x33u, 0xAEu}) {
    gRam[pointer] = static_cast<uint8_t>(end);
    gRam[pointer + 1] = static_cast<uint8_t>(end >> 8);
  }
  consoleEcho(&gConsoleLines, "[%s] Data loaded to RAM from $%04x (%u).\n", magicOf(tune), load, load);
}

void tuneWriteSubtune() {
  const SidTune* tune = &gSidTune;
  if (tune->valid && tune->subtuneByteAddress != 0)
    gRam[tune->subtuneByteAddress] = static_cast<uint8_t>(tune->currentSong - 1);
  gDriverRestartAwaited.store(0, std::memory_order_relaxed);
  // The release store publishes the RAM writes above to any thread that reads the started flag
  // with acquire.
  gPsidTuneStarted.store(1, std::memory_order_release);
}

void tuneAwaitDriverRestart() {
  // The started flag is cleared before the wait is raised, so the keys cannot see a started driver
  // while the change is still pending.
  gPsidTuneStarted.store(0, std::memory_order_relaxed);
  gDriverRestartAwaited.store(1, std::memory_order_relaxed);
}

// Runs once per frame. The driver signals that it has taken a change by copying its subtune
// operand into the copy byte, so equal bytes end the wait and mark the tune started again.
void tuneDriverRestartFrameEnd() {
  if (!gDriverRestartAwaited.load(std::memory_order_relaxed)) return;
  const SidTune& tune = gSidTune;
  // Without a loaded tune or an installed driver nothing can ever match, so the wait is dropped
  // instead of lasting forever.
  if (!gTuneLoaded || tune.copyByteAddress == 0 || tune.subtuneByteAddress == 0) {
    gDriverRestartAwaited.store(0, std::memory_order_relaxed);  // no driver to wait for
    return;
  }
  if (gRam[tune.copyByteAddress] != gRam[tune.subtuneByteAddress]) return;
  gDriverRestartAwaited.store(0, std::memory_order_relaxed);
  gPsidTuneStarted.store(1, std::memory_order_release);
}

// The flags are dropped before the record is cleared, so the emulation loop stops treating the
// tune as loaded before its data goes away.
void tuneClearLoaded() {
  gTuneLoaded = 0;
  gDriverRestartAwaited.store(0, std::memory_order_relaxed);
  sidTuneClear(&gSidTune);
}
