// State snapshots: the whole machine (RAM, processor, VIC-II, SIDs, CIAs, setup) and, optionally, the
// inserted media (tape, drive-8 disk, cartridge) as a chunk list in the state container. The same image
// is a file in "States", the state saved at exit, and the in-memory snapshots (power-on, fresh start, the
// last state, the rollback copy, a gameplay recording's start).
//
// Chunks, in file order (integers little-endian):
//   1 version (u32 4)          2 info: u8 n + title, u8 n + author, u16 n + comment
//   3 thumbnail: u16 416, u16 288, two colour indexes a byte (low nibble first)
//   4 setup: u8 paused, u8 VIC-II model      5 RAM (65536)      6 processor block (60, or 56)
//   7 VicState (1984 with its sequencers; 1380 without them up to version 3)
//   8 one SID (index, base, registers, voices; by version)
//   9 both CIAs (2 x 72)       15 drive 8's DOS-level device (its protocol state, channels, DOS status)
//   12 tape      13 drive-8 disk as D64      14 as G64      10 cartridge
//   11 gameplay events (gameplay files only; skipped here)
//
// Loading is in two phases: every chunk is checked first (lengths in 64 bits, the fixed part before any
// count, each field used as an index, count or pointer against the video standard the state selects,
// media parsed into scratch records), and only a file that passes is applied. A refused file leaves the
// machine, its media and gLastStateImage exactly as they were. Known chunks that break their rule refuse
// the file (2, 3 and 4 are tolerant); unknown ones are skipped; a version above 4 loads with the
// version-5 layouts under the same checks. Version 4 added the VIC-II's sequencers to its record: a file
// of an older version loads with them as a reset leaves them. Version 5 added chunk 15: a file of an older
// version (or one without the chunk) loads with drive 8 idle and the bus released.
//
// Threads: saving and loading touch the machine records directly: they run while the emulation thread is
// parked (the waiting variants wait for it) or on the emulation thread itself (the NoWait variants).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/snapshot/state_container.h"
#include "media/cartridge/cartridge.h"
#include "media/disk/d64_image.h"
#include "media/disk/g64_image.h"
#include "media/iec/iec_bus.h"
#include "media/tape/tape_image.h"

enum StateChunkId : uint32_t {
  kChunkVersion = 1,
  kChunkInfo = 2,
  kChunkThumbnail = 3,
  kChunkSetup = 4,
  kChunkRam = 5,
  kChunkCpu = 6,
  kChunkVic = 7,
  kChunkSid = 8,
  kChunkCias = 9,
  kChunkCartridge = 10,
  kChunkGameplayEvents = 11,
  kChunkTape = 12,
  kChunkDiskD64 = 13,
  kChunkDiskG64 = 14,
  kChunkDrive8 = 15,
};
constexpr uint32_t kStateVersion = 5;

// The largest state file a load reads: the magic, the end marker and the machine's own chunks (RAM, the
// info texts at their longest, the thumbnail, the records of the processor, VIC-II, three SIDs and the
// CIAs: well below kStateMachineLargest), and the largest tape, disk and cartridge their loaders take,
// each in its chunk (12 bytes of key, id and length; the tape's 16 state bytes and the size words), and drive
// 8's device with a host file in a channel (its receive vectors and the other channels within the machine's
// part).
constexpr uint64_t kStateMachineLargest = 1u << 20;
constexpr uint64_t kStateLargestFile =
    kStateMachineLargest + (12 + kIecDeviceSavedSize + kIecLargestHostFile) + (12 + 16 + 4 + kTapLargestFile) +
    (12 + 4 + (kG64LargestAnyFile > kD64LargestFile ? kG64LargestAnyFile : kD64LargestFile)) +
    (12 + kCartridgeStateSize + 4 + kCrtLargestFile);

// The power-on state (hard reset, "Detach cartridge") and the last state saved or loaded successfully
// by the user (the load-last-state key offers it); both only ever hold states that were made or accepted.
extern std::vector<uint8_t> gPowerOnSnapshot;
extern std::vector<uint8_t> gLastStateImage;

// Builds the chunk list of the machine as it stands and packs it (a fresh seed, stateNextSeed).
bool saveState(std::vector<uint8_t>* out, bool leaveOutSetup, bool quiet, bool withoutMedia, const char* title,
               const char* author, const char* comment);
// The chunk list alone (saveState packs it).
void buildStateChunks(StateChunkList* chunks, bool leaveOutSetup, bool quiet, bool withoutMedia, const char* title,
                      const char* author, const char* comment);
// "State saved (no cartridge inserted)\n" or "State saved (inserted cartridge: \"<name>\")\n": what a
// snapshot that is not quiet prints. A snapshot bound for a file is taken quietly and this is printed
// once the file is written.
std::string stateSavedLine();
// saveState once the emulation thread is parked; the NoWait form for code on the emulation thread.
bool snapshotStateToBuffer(std::vector<uint8_t>* out, bool leaveOutSetup, bool quiet, bool withoutMedia,
                           const char* title, const char* author, const char* comment);
bool snapshotStateToBufferNoWait(std::vector<uint8_t>* out, bool leaveOutSetup, bool quiet, bool withoutMedia,
                                 const char* title, const char* author, const char* comment);

// Checks the image, then applies it. False (with " State loading failed:" and one line per fault printed,
// also when quiet) for a refused image, which changes nothing; an image larger than kStateLargestFile is
// refused with a line naming its size.
bool loadState(const uint8_t* bytes, size_t size, bool keepSetup, bool keepCartridge, bool quiet);
// The same on an already read chunk list (the gameplay loader checks a start snapshot this way).
bool loadStateChunks(const StateChunkList& chunks, bool keepSetup, bool keepCartridge, bool quiet);
// Only the check: true when loadState would accept the image (prints the failure lines when not quiet).
bool checkState(const uint8_t* bytes, size_t size, bool keepSetup, bool keepCartridge, bool quiet);
// The check on an already read chunk list (prints the failure lines).
bool checkStateChunks(const StateChunkList& chunks, bool keepSetup, bool keepCartridge);
// Waits for the parked emulation thread, then loads. A refused image changes nothing (the check comes
// before any change, and a checked image always applies), so no copy of the machine is needed to roll back.
bool loadStateWithRollback(const uint8_t* bytes, size_t size, bool keepSetup, bool keepCartridge);
bool loadStateWithRollbackNoWait(const uint8_t* bytes, size_t size, bool keepSetup, bool keepCartridge);
inline bool loadStateWithRollback(const std::vector<uint8_t>& image, bool keepSetup, bool keepCartridge) {
  return loadStateWithRollback(image.data(), image.size(), keepSetup, keepCartridge);
}

// The state files of the user (render thread; R1: they wait for the parked emulation thread).
enum class StateSaveResult { kSaved, kPsidMode, kRecording, kReplaying, kWriteFailed };
// The user's save: refused in PSID mode and while a gameplay recording or replay runs; otherwise the
// snapshot is written into "States" under the prefix and the local time, and becomes gLastStateImage once
// written. The path written (or tried) in *path. Prints "Morvex state saved to file ..." on success and
// "Cannot save state to file ..." otherwise.
StateSaveResult stateSaveUserFile(const char* namePrefix, std::string* path);
// A state file's bytes loaded with the rollback (keepSetup 0, keepCartridge 0); on success they become
// gLastStateImage.
bool stateLoadUserImage(const uint8_t* bytes, size_t size);
// gLastStateImage loaded again; false when there is none or it is refused.
bool stateLoadLast();
