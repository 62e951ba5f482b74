// PSID/RSID tunes: the file's header, its MD5 key into the song database, and the small 6502 driver that
// starts a tune in C64 RAM (an init routine for tunes that bring their own interrupt handling, a player
// that calls the play routine from a CIA-timer or a raster interrupt for the others).
//
// Threads: the record is loaded, started and cleared on the render/UI thread while the emulation thread is
// parked; the emulation thread reads it at program injection (the tune's data into RAM, the subtune into
// the driver).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// A tune's entry in the song database: the indexes of its song-length and STIL records (-1: none).
struct SongLengthRef {
  int32_t songLength = -1;
  int32_t stil = -1;
};

struct SidTune {
  std::vector<uint8_t> bytes;  // the whole file
  uint32_t size = 0;
  std::string path;
  std::string md5;    // 32 lower-case hex digits
  std::string magic;  // "PSID" or "RSID"
  uint8_t valid = 0;
  uint32_t version = 0;
  uint32_t dataOffset = 0;
  uint32_t dataSize = 0;
  uint32_t loadAddress = 0;
  uint32_t initAddress = 0;
  uint32_t playAddress = 0;
  uint32_t songs = 0;
  uint32_t startSong = 0;
  uint32_t currentSong = 0;
  uint32_t speed = 0;
  std::string name, author, released;  // up to the first NUL of the 32 header bytes
  uint32_t flags = 0;
  uint32_t startPage = 0;
  uint32_t pageCount = 0;  // 256 = anywhere, page length + 1 for a range, 0 = no free page
  uint16_t subtuneByteAddress = 0;  // the driver's subtune operand in RAM (0: none)
  uint16_t copyByteAddress = 0;     // the driver's copy ("restart") byte in RAM (0: none)
  SongLengthRef songLength;
};

extern SidTune gSidTune;

// Set while a tune is loaded for injection (the emulation loop reads it).
extern uint8_t gTuneLoaded;
// Set from a successful tune start until the tune record is cleared (the front end's player mode).
extern uint8_t gPsidMode;
// Set by the emulation thread when the tune's data went in and its driver starts; the player's keys wait
// for it (cleared when another tune is requested).
extern std::atomic<uint8_t> gPsidTuneStarted;
// The player's keys start the driver again (a new subtune in its operand, or its copy byte toggled; the
// emulation thread parked): the started flag is cleared until the driver has taken the change, which it
// shows by copying the operand into the copy byte. tuneDriverRestartFrameEnd, at the emulation thread's
// frame end, sets the flag again then.
void tuneAwaitDriverRestart();
void tuneDriverRestartFrameEnd();

// The largest tune file: its header up to the data offset (big-endian at 6; $7C when the head is shorter
// than 8 bytes), a two-byte load address and 64 KB of data. Called with the file's first bytes.
uint64_t sidTuneLargestFile(const uint8_t* head, size_t n);
constexpr size_t kSidTuneHeadBytes = 8;
// Reads and parses a file; false (record cleared) when it cannot be read, is larger than
// sidTuneLargestFile (refused before it is read, with a line naming its size) or is not a playable tune.
bool loadSidFile(SidTune* tune, const char* path);
// Parses tune->bytes (the whole file): the header, the MD5 and its song-database entry, the report lines.
// Leaves valid 0 for a wrong magic, MUS data, a header or data that does not fit the file, more than 64 KB
// of data, or no songs.
void sidTuneParseHeader(SidTune* tune);
void sidTuneClear(SidTune* tune);
// The bytes [offset, offset + length) as text (up to the first NUL); empty when the range leaves the file.
std::string bufferReadString(const SidTune* tune, uint32_t offset, uint32_t length);

// SID n's base address (n 0..2): $D400 for SID 1; SID 2 and 3 from header bytes 122 and 123 (versions 3
// and 4 up): an even byte v with $42 <= v < $80 or v >= $E0 gives ($D00 | v) << 4, anything else 0.
uint16_t sidTuneGetChipAddress(const SidTune* tune, uint32_t n);
// SID n asks for the 8580 (its model bits, SID 1's when they are 0).
bool sidTuneWants8580(const SidTune* tune, uint32_t n);
uint8_t sidTuneIsNtsc(const SidTune* tune);
bool sidTuneIsRsid(const SidTune* tune);
bool sidTuneIsBasicRsid(const SidTune* tune);
// current song := n (1 when outside 1..songs) and RAM[$030C] := current song - 1 (BASIC tunes read it).
void sidTuneSetSubtune(SidTune* tune, uint8_t* ram, uint32_t n);
uint32_t sidTuneSelectNext(SidTune* tune);
uint32_t sidTuneSelectPrev(SidTune* tune);
const std::string& sidTuneAuthor(const SidTune* tune);

// Memory configuration ($01) for calling code at an address: $37 below $A000, $36 to $CFFF, $34 in the
// I/O page range $D000-$DFFF, $35 from $E000.
uint8_t psidMemoryConfigFor(uint32_t address);
// The driver's address: a free page from $CF00 down to $C000, then $9F00 down to $0400 (inside the header's
// relocation range when it names one) that lies wholly outside the tune's data; else $033C.
uint16_t psidFindFreePage(const SidTune* tune);
// The driver's size in bytes for this tune and song (the init routine, or a player with its handler).
uint32_t psidDriverSize(const SidTune* tune, uint32_t song);
// Installs the driver for `song` into the 64 KB RAM image and returns the address to start it at; 0 when
// the tune is not valid, RAM is missing, or the driver would overlap the tune's data. The subtune
// instruction's and the interrupt handler's addresses go to the out values (0 when none).
uint16_t psidInstallDriver(SidTune* tune, uint8_t* ram, uint32_t song, uint16_t* subtuneInstruction,
                           uint16_t* handler);
// The driver installed from a template for a given address, without a tune (tests compare two copies):
// kind 0 init routine, 1 CIA player, 2 raster player. Writes the bytes to out; returns the size.
uint32_t psidDriverImage(uint32_t kind, uint16_t address, uint16_t initAddress, uint16_t playAddress, uint8_t song,
                         uint8_t* out);

// Program injection, on the emulation thread when the processor reaches the driver: the tune's data into
// RAM at its load address (clipped at $FFFF) with BASIC's end pointers, and the subtune into the driver.
void tuneInjectIntoRam();
void tuneWriteSubtune();
void tuneClearLoaded();
