// The serial IEC bus and its eight device records (devices 8..15). Each device runs a DOS-level protocol
// machine that follows the C64's ATN, CLK and DATA lines cycle by cycle and answers the KERNAL's serial
// routines as a disk drive would, serving a mounted D64 image or a folder of host files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "machine/cpu/cpu6502.h"
#include "media/disk/d64_image.h"
#include "media/disk/g64_image.h"

constexpr uint32_t kIecDeviceCount = 8;
constexpr uint32_t kIecFirstDevice = 8;
constexpr uint32_t kIecChannelCount = 16;
constexpr uint32_t kDriveRamSize = 2048;
constexpr uint32_t kIecTimeoutCount = 200000;

// Bits of the C64-side line byte (the layout of CIA 2 port A).
constexpr uint8_t kIecAtnOut = 0x08;   // the C64 asserts ATN
constexpr uint8_t kIecClkOut = 0x10;   // the C64 pulls CLK
constexpr uint8_t kIecDataOut = 0x20;  // the C64 pulls DATA
constexpr uint8_t kIecClkIn = 0x40;    // CLK line high
constexpr uint8_t kIecDataIn = 0x80;   // DATA line high

// Protocol states of the DOS-level device.
enum IecState : uint32_t {
  kIecIdle = 0,
  kIecAtnSeen = 1,
  kIecWaitTalkerClk = 2,
  kIecReadyForData = 3,
  kIecEoiAcknowledge = 4,
  kIecReceiveBits = 5,
  kIecTurnaround = 6,
  kIecWaitListener = 7,
  kIecListenerReady = 8,
  kIecEoiWaitDataLow = 9,
  kIecEoiWaitDataHigh = 10,
  kIecSettle = 11,
  kIecSendBits = 12,
  kIecAfterLastByte = 13,
};

// A file streamed straight from the sectors of the mounted D64.
struct IecSectorStream {
  uint8_t track = 0;          // 0 = inactive
  uint8_t sector = 0;
  uint8_t previousTrack = 0;
  uint16_t blockCount = 0;
  uint8_t buffer[256] = {};
  uint8_t position = 0;       // the data byte of the sector to send next (0..253)
};

struct DriveRecord {
  uint8_t present = 0;
  uint8_t index = 0;          // its bit in gIecLines
  uint8_t deviceNumber = 8;
  DiskImage disk;
  uint8_t realDrive = 0;      // 0 = DOS-level protocol machine; else the 1541 core
  uint8_t driveRam[kDriveRamSize] = {};
  Cpu6502 cpu = {};           // the 1541 core's processor
  G64Image g64;
  std::string workingDirectory;  // host folder served by this device, ends with '/'

  uint32_t state = 0;
  uint32_t previousState = 0;
  // Counts the times the device left its idle states for a transfer, so that the front end, which looks
  // once per displayed frame, also sees a transfer that began and ended between two looks.
  uint32_t busyEntries = 0;
  uint8_t clkAtCallStart = 0xFF;
  uint8_t dataAtCallStart = 0xFF;
  uint32_t callCount = 0;
  uint32_t unchangedCount = 0;  // the time-out counter
  uint8_t waitFlag = 0;         // 1 suppresses the time-out
  uint32_t cyclesInState = 0;
  uint8_t eoi = 0;
  uint8_t bitCount = 0;
  uint8_t shiftByte = 0;
  uint8_t previousLineByte = 0;
  uint8_t listening = 0;
  uint8_t talking = 0;
  uint8_t releasePending = 0;
  uint8_t lastCommand = 0;      // $20 LISTEN, $3F UNLISTEN, $40 TALK, $5F UNTALK, $60 data, $E0 CLOSE, $F0 OPEN
  uint8_t currentChannel = 0;
  std::vector<uint8_t> receiveBuffer;  // the file name sent after OPEN
  std::vector<uint8_t> channelReceive[kIecChannelCount];
  std::vector<uint8_t> channelSend[kIecChannelCount];
  uint64_t sendPosition = 0;
  uint8_t sendByte = 0;
  IecSectorStream sectorStream;
  // The DOS status the error channel (15) reads, as "nn,TEXT,tt,ss"; reading it resets it to OK.
  std::string dosStatus;
  // 1 while channel 1 holds SAVE bytes that are not written yet (the file is written at EOI, and at the
  // UNLISTEN when bytes came after the last write).
  uint8_t saveUnwritten = 0;
  // 1 once the current SAVE has written its file (it may write it again, whole, when more bytes follow).
  uint8_t saveWritten = 0;
};

// The DOS-level device's saved state: the fixed part of a state file's drive record, in this layout (host
// byte order, every byte a field or an explicit pad). Gathered from and scattered into the DriveRecord by
// iecDeviceStateWrite and iecDeviceStateApply; the variable part (the receive buffer and the 32 channel
// vectors, each a u32 length and its bytes) follows it in the saved image. What is not saved: the working
// directory (the host's), the disk (a chunk of its own), the 1541 core (never switched on) and busyEntries
// (the front end's count of transfers seen).
struct IecDeviceSaved {
  uint64_t sendPosition;
  uint32_t state;
  uint32_t previousState;
  uint32_t callCount;
  uint32_t unchangedCount;
  uint32_t cyclesInState;
  uint16_t blockCount;  // the sector stream's
  uint8_t clkAtCallStart;
  uint8_t dataAtCallStart;
  uint8_t waitFlag;
  uint8_t eoi;
  uint8_t bitCount;
  uint8_t shiftByte;
  uint8_t previousLineByte;
  uint8_t listening;
  uint8_t talking;
  uint8_t releasePending;
  uint8_t lastCommand;
  uint8_t currentChannel;
  uint8_t sendByte;
  uint8_t saveUnwritten;
  uint8_t saveWritten;
  uint8_t dosStatus;    // which of the six DOS status lines the device sets (iec_bus.cpp lists them)
  uint8_t linesHeld;    // bit 0: the device pulls CLK, bit 1: it pulls DATA
  uint8_t track;        // the sector stream: 0 = inactive
  uint8_t sector;
  uint8_t previousTrack;
  uint8_t position;
  uint8_t pad[5];
  uint8_t buffer[256];
};
static_assert(sizeof(IecDeviceSaved) == 312 && std::has_unique_object_representations_v<IecDeviceSaved>,
              "the saved layout has no hidden padding");
constexpr size_t kIecDeviceSavedSize = sizeof(IecDeviceSaved);

struct IecBus {
  uint8_t lineByte = 255;  // the C64's side of the bus
  DriveRecord drives[kIecDeviceCount];
  uint16_t resetWord = 0xFFFF;  // set to -1 by iecResetDrives

  IecBus();  // the program-start initialiser
};

extern IecBus gIecBus;
// The devices' side of the bus: byte 0 CLK, byte 1 DATA; bit i belongs to the device of index i,
// 1 = released, 0 = pulled low.
extern uint8_t gIecLines[2];
// The eight records of gIecBus, devices 8..15 in this order.
extern DriveRecord (&gDriveRecords)[kIecDeviceCount];

void initDriveRecord(DriveRecord* record);
void iecResetDrives(IecBus* bus);
void driveRecordReset(DriveRecord* record);
void iecSetWorkingDirectory(DriveRecord* record, const std::string& path);
// One bus cycle of one device; clk and data point at the two bytes of gIecLines. logFlag is 1 for the
// first present device only, so that what the C64 sends is logged once.
void iecClockDevice(DriveRecord* record, uint8_t lineByte, uint8_t* clk, uint8_t* data, uint8_t logFlag);
// An idle protocol device whose bus lines did not change since the last cycle and that holds no line:
// its cycle only counts (iecCountIdleCycles).
inline bool iecDeviceWaitsIdle(const DriveRecord* record, uint8_t lineByte, uint8_t clk, uint8_t data) {
  const uint8_t bit = static_cast<uint8_t>(1u << record->index);
  return !record->realDrive && record->state == kIecIdle && record->previousState == kIecIdle &&
         lineByte == record->previousLineByte && (clk & data & bit) == bit;
}
// What `cycles` cycles of such a device do (the lines as they stand in gIecLines).
inline void iecCountIdleCycles(DriveRecord* record, uint8_t clk, uint8_t data, uint32_t cycles) {
  record->clkAtCallStart = clk;
  record->dataAtCallStart = data;
  record->unchangedCount += 2 * cycles;  // once for the unchanged state, once for the cycle
  record->callCount += cycles;
  record->cyclesInState += cycles;
}
// iecClockDevice for the per-cycle loop: the idle device's cycle is counted here without the call.
inline void iecClockDeviceInline(DriveRecord* record, uint8_t lineByte, uint8_t* clk, uint8_t* data,
                                 uint8_t logFlag) {
  if (iecDeviceWaitsIdle(record, lineByte, *clk, *data)) {
    iecCountIdleCycles(record, *clk, *data, 1);
    return;
  }
  iecClockDevice(record, lineByte, clk, data, logFlag);
}
void iecSetChannelData(DriveRecord* record, const uint8_t* bytes, size_t n);
bool iecReadChannelByte(DriveRecord* record);
// The device's saved image: the IecDeviceSaved record, then the receive buffer, the 16 channel receive
// vectors and the 16 channel send vectors, each as a u32 length and its bytes.
void iecDeviceStateWrite(const DriveRecord* record, std::vector<uint8_t>* out);
// True when the image holds exactly what the device can reach: each field within what the protocol
// machine sets it to, the lengths inside the image. Changes nothing.
bool iecDeviceStateCheck(const uint8_t* bytes, size_t size);
// A checked image into the record (its protocol state, channels, DOS status and the lines it holds in
// gIecLines); the record's disk, working directory and presence stay.
void iecDeviceStateApply(DriveRecord* record, const uint8_t* bytes, size_t size);

std::string iecReceiveBufferText(const DriveRecord* record);
std::string iecChannelHexDump(const DriveRecord* record, uint32_t channel);
bool blockLogIsNewTrack(const IecSectorStream* stream);
bool blockLogIsSectorStart(const IecSectorStream* stream);
bool blockLogIsSectorEnd(const IecSectorStream* stream);
// True when any present device is in a state other than 0 and 2.
bool iecAnyDeviceActive(const IecBus* bus);
// The sum of the present devices' busyEntries (emulation parked, or any thread for a rough look).
uint32_t iecBusyEntries(const IecBus* bus);
// The most entries a disk's directory holds: the directory track (18, a track of 19 sectors) less its
// first sector (the BAM), each sector of 256 bytes holding 8 entries of 32 bytes: 18 x 8 = 144.
constexpr uint32_t kD64DirectoryTrackSectors = 19;
constexpr uint32_t kIecHostListingMaxEntries = (kD64DirectoryTrackSectors - 1u) * (kD64BlockSize / kD64DirEntrySize);
// The listing of the host folder served by the record, as a BASIC program at $0401: its first
// kIecHostListingMaxEntries files in listing order; the ones past them are named on the console.
std::vector<uint8_t> iecBuildHostListing(const DriveRecord* record);
// The largest host file LOAD takes (a C64 file is at most 64 KB of memory plus what a program streams):
// a larger one is not found, with a log line naming its size.
constexpr uint64_t kIecLargestHostFile = 16u << 20;
// A host file's name as the listing shows it, as a C64 user reads it: a ".prg" ending (any case) dropped,
// ASCII letters as PETSCII's upper-case letters, what PETSCII would show as something else ('"', control
// codes, bytes above '_') as '?'.
std::string iecHostListingName(const std::string& hostName);
// A drive's name pattern: '*' matches the rest (also nothing), '?' any one character.
bool iecNameMatches(const std::string& pattern, const std::string& name);
// A file name as a 1541 reads what OPEN sent: an optional drive prefix "n:" (or ":"), "@" before it
// meaning replace (on SAVE), the name up to the first comma, then the file type (S, P, U, R) and the mode
// (R, W, A) after commas, which this device accepts and ignores.
struct DosFileName {
  std::vector<uint8_t> name;
  bool replace = false;
  uint8_t type = 0;  // the type letter given, 0 when none
  uint8_t mode = 0;  // the mode letter given, 0 when none
};
DosFileName iecParseDosFileName(const std::vector<uint8_t>& sent);
