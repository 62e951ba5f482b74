// State snapshots: the chunk list of the whole machine, its save, and its load in two phases (check every
// chunk, then apply), with the rollback wrappers and the user's state files.
#include "app/snapshot/state_snapshot.h"

#include <cassert>
#include <cstring>
#include <memory>

#include "app/snapshot/gameplay.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "foundation/text_utils.h"
#include "foundation/thread_record.h"
#include "machine/cia/cia6526.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/machine_settings.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/palette.h"
#include "machine/vic/vic_ii.h"
#include "media/cartridge/cartridge.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "media/tape/tape_image.h"
#include "sid/sid_chip.h"
#include "machine/emulation/front_end_flags.h"
#include "media/player/sid_tune.h"

std::vector<uint8_t> gPowerOnSnapshot;
std::vector<uint8_t> gLastStateImage;

namespace {

constexpr uint16_t kThumbWidth = 416;
constexpr uint16_t kThumbHeight = 288;
constexpr size_t kThumbBytes = static_cast<size_t>(kThumbWidth) * kThumbHeight / 2;
constexpr size_t kCiaPairBytes = 2 * sizeof(CiaState);

// R1: the machine's records change only on the emulation thread or while it is parked.
bool mayTouchMachine() {
  return tEmulationLoopRunning || gEmulationSync.load(std::memory_order_acquire) == kEmulationParked ||
         !gEmulationThread.hasHandle || gEmulationThread.finished.load(std::memory_order_acquire);
}

uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A loaded text as it may be printed: control bytes become '?'.
std::string printableText(const uint8_t* bytes, size_t n) {
  std::string text(reinterpret_cast<const char*>(bytes), n);
  for (char& c : text)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

void putText(StateChunk* chunk, const char* text, size_t limit, size_t lengthBytes) {
  const size_t n = std::min(std::strlen(text ? text : ""), limit);
  for (size_t i = 0; i < lengthBytes; ++i) chunk->data.push_back(static_cast<uint8_t>(n >> (8 * i)));
  stateChunkPutBytes(chunk, text, n);
}

void writeInfoChunk(StateChunkList* chunks, const char* title, const char* author, const char* comment) {
  StateChunk chunk{kChunkInfo, {}};
  putText(&chunk, title, 255, 1);
  putText(&chunk, author, 255, 1);
  putText(&chunk, comment, 65535, 2);
  chunks->push_back(std::move(chunk));
}

void writeThumbnailChunk(StateChunkList* chunks) {
  StateChunk chunk{kChunkThumbnail, {}};
  chunk.data.resize(4 + kThumbBytes);
  chunk.data[0] = kThumbWidth & 0xFF;
  chunk.data[1] = kThumbWidth >> 8;
  chunk.data[2] = kThumbHeight & 0xFF;
  chunk.data[3] = kThumbHeight >> 8;
  if (const uint8_t* frame = gVicOutputFrame) {
    for (size_t k = 0; k < kThumbBytes; ++k)
      chunk.data[4 + k] = static_cast<uint8_t>((frame[2 * k] & 15) | (frame[2 * k + 1] & 15) << 4);
  }
  chunks->push_back(std::move(chunk));
}

void writeSidChunk(StateChunkList* chunks, uint32_t index, uint16_t base) {
  StateChunk chunk{kChunkSid, {}};
  sidStateWrite(sidChip(index), base, &chunk.data);
  chunks->push_back(std::move(chunk));
}

void writeImageChunk(StateChunkList* chunks, uint32_t id, const std::vector<uint8_t>& bytes) {
  StateChunk chunk{id, {}};
  stateChunkPutU32(&chunk, static_cast<uint32_t>(bytes.size()));
  stateChunkPutBytes(&chunk, bytes.data(), bytes.size());
  chunks->push_back(std::move(chunk));
}

// ---- The check: what an accepted file will apply ------------------------------------------------

struct SidPart {
  const StateChunk* chunk = nullptr;
  uint32_t version = 0;
  uint16_t base = 0;
};

struct LoadPlan {
  uint32_t version = 0;
  bool haveVersion = false;
  const StateChunk* setup = nullptr;
  const StateChunk* thumbnail = nullptr;
  const StateChunk* ram = nullptr;
  const StateChunk* cpu = nullptr;
  const StateChunk* vic = nullptr;
  const StateChunk* cias = nullptr;
  const StateChunk* tape = nullptr;
  const StateChunk* cartridge = nullptr;
  const StateChunk* drive8 = nullptr;  // drive 8's device (version 5 on)
  SidPart sids[3];
  // The drive-8 disk, parsed into a scratch record.
  std::unique_ptr<DriveRecord> disk;
  std::string title, author, comment;
  uint8_t model = 0;   // the VIC-II model the state runs on
  uint8_t paused = 0;
  bool setupApplies = false;
  uint8_t vicStandard = 0;  // the chip the VIC-II record runs on until the configured one takes over
  // Required parts whose chunk was there but refused: the refusal names them once, by their fault.
  bool cpuRefused = false, vicRefused = false, sidRefused = false, ciaRefused = false;
  std::string faults;  // one "  - ..." line per broken chunk
};

void fault(LoadPlan* plan, const char* text) {
  plan->faults += "  - ";
  plan->faults += text;
  plan->faults += "\n";
}

void readInfo(LoadPlan* plan, const StateChunk& chunk) {
  const uint8_t* p = chunk.data.data();
  const uint64_t size = chunk.data.size();
  uint64_t at = 0;
  std::string* texts[3] = {&plan->title, &plan->author, &plan->comment};
  for (int i = 0; i < 3; ++i) {
    const uint64_t lengthBytes = i == 2 ? 2 : 1;
    if (at + lengthBytes > size) return;
    uint64_t n = p[at];
    if (lengthBytes == 2) n |= static_cast<uint64_t>(p[at + 1]) << 8;
    at += lengthBytes;
    if (at + n > size) return;
    *texts[i] = printableText(p + at, n);
    at += n;
  }
}

void readSetup(LoadPlan* plan, const StateChunk& chunk) {
  const std::vector<uint8_t>& d = chunk.data;
  plan->paused = (d.size() == 1 || d.size() == 2) ? (d[0] != 0) : (gPaused.load(std::memory_order_relaxed) ? 1 : 0);
  plan->model = d.size() == 2 && d[1] != 0 ? 1 : 0;
}

bool checkImageChunk(const StateChunk& chunk) {
  if (chunk.data.size() < 4) return false;
  return static_cast<uint64_t>(chunk.data.size()) == 4 + static_cast<uint64_t>(readU32(chunk.data.data()));
}

// Phase 1. Fills the plan; true when the file may be applied. Changes nothing.
bool planLoad(const StateChunkList& chunks, bool keepSetup, bool keepCartridge, LoadPlan* plan) {
  for (const StateChunk& chunk : chunks) {
    const std::vector<uint8_t>& d = chunk.data;
    switch (chunk.id) {
      case kChunkVersion:
        if (d.size() != 4) break;  // not found
        plan->version = readU32(d.data());
        plan->haveVersion = true;
        break;
      case kChunkInfo:
        readInfo(plan, chunk);
        break;
      case kChunkThumbnail:
        if (d.size() == 4 + kThumbBytes && (d[0] | d[1] << 8) == kThumbWidth && (d[2] | d[3] << 8) == kThumbHeight)
          plan->thumbnail = &chunk;
        break;
      case kChunkSetup:
        plan->setup = &chunk;
        break;
      case kChunkRam:
        if (d.size() == 65536) plan->ram = &chunk;  // another length: not found
        break;
      case kChunkCpu:
        if (d.size() == kCpuStateBlockSize || d.size() == kCpuStateBlockOldSize) {
          if (cpuStateBlockCheck(d.data(), d.size())) {
            plan->cpu = &chunk;
          } else {
            plan->cpuRefused = true;
            fault(plan, "CPU snapshot out of range");
          }
        }
        break;
      case kChunkVic:
        // The record of the version read before it (version 3 lacks the sequencers); checked below, against
        // the standard.
        if (d.size() == vicStateSize(plan->version)) plan->vic = &chunk;
        break;
      case kChunkSid: {
        const uint32_t version = plan->version;
        uint8_t index = 0;
        uint16_t base = 0;
        if (d.size() != sidStateSize(version)) break;  // not this version's layout: skipped
        if (!sidStateCheck(d.data(), d.size(), version, &index, &base)) {
          plan->sidRefused = true;
          fault(plan, "SID snapshot out of range");
          break;
        }
        plan->sids[index] = SidPart{&chunk, version, base};
        break;
      }
      case kChunkCias:
        if (d.size() != kCiaPairBytes) break;
        if (ciaStateCheck(d.data(), sizeof(CiaState)) && ciaStateCheck(d.data() + sizeof(CiaState), sizeof(CiaState))) {
          plan->cias = &chunk;
        } else {
          plan->ciaRefused = true;
          fault(plan, "CIA snapshot out of range");
        }
        break;
      case kChunkDrive8:
        if (plan->version < 5) break;  // not part of an older version's layout: skipped
        if (iecDeviceStateCheck(d.data(), d.size())) {
          plan->drive8 = &chunk;
        } else {
          fault(plan, "Drive 8 snapshot out of range");
        }
        break;
      case kChunkTape:
        if (tapeStateCheck(d.data(), d.size())) {
          plan->tape = &chunk;
        } else {
          fault(plan, "Tape image damaged");
        }
        break;
      case kChunkDiskD64:
      case kChunkDiskG64: {
        auto scratch = std::make_unique<DriveRecord>();
        bool mounted = false;
        if (checkImageChunk(chunk)) {
          mounted = chunk.id == kChunkDiskD64 ? driveMountD64(scratch.get(), d.data() + 4, d.size() - 4, false)
                                              : driveMountG64(scratch.get(), d.data() + 4, d.size() - 4, false);
        }
        if (mounted) {
          plan->disk = std::move(scratch);
        } else {
          fault(plan, "Disk image damaged");
        }
        break;
      }
      case kChunkCartridge:
        // With the cartridge kept and none inserted there is nothing to take the control fields.
        if (keepCartridge && !gCartridge.inserted) break;
        if (cartridgeStateCheck(&gCartridge, d.data(), d.size(), keepCartridge)) {
          plan->cartridge = &chunk;
        } else {
          fault(plan, "Cartridge image damaged");
        }
        break;
      default:
        break;  // unknown chunks and the gameplay events are skipped
    }
  }
  if (plan->setup) readSetup(plan, *plan->setup);
  plan->setupApplies = plan->setup && !keepSetup;
  // The VIC-II record runs on the chip the state selects, else on the one running now. The setup names
  // both NTSC chips model 1, so a 6567R56A's record runs on that chip. A state without a setup, or loaded
  // with the setup kept, may have been saved on another chip than the one running now (the power-on state
  // after a switch of the model): a record that only another chip can have left runs on that chip. Either
  // way the configured chip takes over at the next frame's first visible line, as after a switch of the model.
  plan->vicStandard = plan->setupApplies ? plan->model : gVideoStandard;
  if (plan->vic) {
    const uint8_t* record = plan->vic->data.data();
    const size_t size = plan->vic->data.size();
    bool fits = vicStateCheck(record, size, plan->vicStandard);
    for (uint8_t other = 0; !fits && other < kVideoStandardCount; ++other) {
      const bool candidate = plan->setupApplies ? plan->model == 1 && other == 2 : true;
      fits = candidate && vicStateCheck(record, size, other);
      if (fits) plan->vicStandard = other;
    }
    if (!fits) {
      plan->vic = nullptr;
      plan->vicRefused = true;
      fault(plan, "VIC-II snapshot out of range");
    }
  }
  return plan->haveVersion && plan->version != 0 && plan->ram && plan->cpu && plan->vic && plan->sids[0].chunk &&
         plan->cias && plan->faults.empty();
}

void reportRefusal(const LoadPlan& plan) {
  std::string text = " State loading failed:\n";
  if (!plan.haveVersion || plan.version == 0) text += "  - Version information not found\n";
  if (!plan.ram) text += "  - RAM snapshot not found\n";
  if (!plan.cpu && !plan.cpuRefused) text += "  - CPU snapshot not found\n";
  if (!plan.vic && !plan.vicRefused) text += "  - VIC-II snapshot not found\n";
  if (!plan.sids[0].chunk && !plan.sidRefused) text += "  - SID snapshot not found\n";
  if (!plan.cias && !plan.ciaRefused) text += "  - CIA snapshot not found\n";
  text += plan.faults;
  consoleEcho(&gConsoleLines, "%s", text.c_str());
}

// ---- Phase 2: the apply of a checked plan ---------------------------------------------------------

void applyPlan(LoadPlan* plan, bool keepSetup, bool keepCartridge) {
  if (gVicOutputFrame) std::memset(gVicOutputFrame, 0, kVicFrameBytes);
  if (!keepCartridge) ejectCartridge(&gCartridge);
  gGameLine = gExromLine = 1;
  if (!keepSetup) gSid2Enabled = gSid3Enabled = 0;
  if (plan->setupApplies) {
    gPaused.store(plan->paused, std::memory_order_relaxed);
    const bool modelChanged = gVicIiModel != plan->model;
    gVicIiModel = plan->model;
    gVideoStandard = plan->model;
    if (modelChanged) buildVicPalette();
  }
  gVideoStandard = plan->vicStandard;
  // Lines the loop holds for RESTORE start released: the loaded processor's pins say the rest.
  gRestoreRequest = 0;
  gRestoreCountdown = 0;
  gRestoreNmiLine = 1;

  std::memcpy(gRam, plan->ram->data.data(), 65536);
  vicStateApply(plan->vic->data.data(), plan->vic->data.size());
  ciaStateApply(&gCia1, plan->cias->data.data());
  ciaStateApply(&gCia2, plan->cias->data.data() + sizeof(CiaState));
  cpuLoadCheckedBlock(&gC64Cpu, plan->cpu->data.data(), plan->cpu->data.size());
  for (uint32_t index = 0; index < 3; ++index) {
    const SidPart& part = plan->sids[index];
    if (!part.chunk) continue;
    sidStateApply(sidChip(index), part.chunk->data.data(), part.version);
    if (keepSetup || index == 0) continue;
    if (index == 1) {
      gSid2Enabled = 1;
      gSid2Address = part.base;
    } else {
      gSid3Enabled = 1;
      gSid3Address = part.base;
    }
  }
  if (plan->tape) tapeStateApply(&gTapeImage, plan->tape->data.data(), plan->tape->data.size());
  if (plan->disk) {
    DriveRecord& drive8 = gDriveRecords[0];
    drive8.disk = std::move(plan->disk->disk);
    drive8.g64 = std::move(plan->disk->g64);
    drive8.realDrive = 0;
  }
  if (plan->cartridge)
    cartridgeStateApply(&gCartridge, plan->cartridge->data.data(), plan->cartridge->data.size(), keepCartridge);
  if (plan->thumbnail && gVicOutputFrame) {
    const uint8_t* packed = plan->thumbnail->data.data() + 4;
    for (size_t k = 0; k < kThumbBytes; ++k) {
      gVicOutputFrame[2 * k] = packed[k] & 15;
      gVicOutputFrame[2 * k + 1] = packed[k] >> 4;
    }
  }
  // Drive 8's DOS-level protocol as it was saved; idle with the bus released when the state does not hold it.
  driveRecordReset(&gDriveRecords[0]);
  gIecLines[0] = gIecLines[1] = 0xFF;
  if (plan->drive8) iecDeviceStateApply(&gDriveRecords[0], plan->drive8->data.data(), plan->drive8->data.size());
  // The processor port with the lines as they now are (cassette sense, cartridge lines).
  cpuRefreshPortPins(&gC64Cpu);
  // The NMI input from its lines as they now are: a state saved in the cycle RESTORE held the line low has
  // the pin low, and the loop lets the line up in the next cycle, as it does here (the pin only rises: every
  // other line is as it was saved).
  cpuUpdateNmiInput();
  emulationAfterStateLoad();
}

void printLoaded(const LoadPlan& plan) {
  const char* name = cartridgeDisplayName(&gCartridge);
  if (gCartridge.inserted) {
    consoleEcho(&gConsoleLines, "State loaded (inserted cartridge: \"%s\")\n", name);
  } else {
    consoleEcho(&gConsoleLines, "State loaded (no cartridge inserted)\n");
  }
  if (!plan.title.empty()) consoleEcho(&gConsoleLines, " Title: %s\n", plan.title.c_str());
  if (!plan.author.empty()) consoleEcho(&gConsoleLines, " Author: %s\n", plan.author.c_str());
  if (!plan.comment.empty()) consoleEcho(&gConsoleLines, " Comment: %s\n", plan.comment.c_str());
}

// True when accepted (and, with apply, applied); a refused list changes nothing.
bool loadChunks(const StateChunkList& chunks, bool keepSetup, bool keepCartridge, bool quiet, bool apply) {
  assert(mayTouchMachine());
  LoadPlan plan;
  const bool accepted = planLoad(chunks, keepSetup, keepCartridge, &plan);
  if (!accepted) {
    reportRefusal(plan);
    return false;
  }
  if (!apply) return true;
  sidCatchUp();
  applyPlan(&plan, keepSetup, keepCartridge);
  if (!quiet) printLoaded(plan);
  // The configured SID options over the loaded chips.
  sidApplyOverrides();
  sidOutputStageSettle();
  return true;
}

bool loadImage(const uint8_t* bytes, size_t size, bool keepSetup, bool keepCartridge, bool quiet, bool apply) {
  if (size > kStateLargestFile) {
    consoleEcho(&gConsoleLines, " State loading failed:\n  - File too large (%zu bytes, at most %llu)\n", size,
                static_cast<unsigned long long>(kStateLargestFile));
    return false;
  }
  StateChunkList chunks;
  const StateContainerError error = readStateContainer(kStateMagic, bytes, size, &chunks);
  if (error != kContainerOk) {
    std::string text = " State loading failed:\n  - Version information not found\n  - RAM snapshot not found\n"
                       "  - CPU snapshot not found\n  - VIC-II snapshot not found\n  - SID snapshot not found\n"
                       "  - CIA snapshot not found\n  - ";
    text += stateContainerErrorText(error);
    text += "\n";
    consoleEcho(&gConsoleLines, "%s", text.c_str());
    return false;
  }
  return loadChunks(chunks, keepSetup, keepCartridge, quiet, apply);
}

// The rollback: every chunk is checked before anything changes, and the apply of a checked plan cannot
// fail, so a refused file leaves the machine as it was without a copy of it being taken and loaded back
// (loading a copy back would also reset what a state does not hold, such as the loop's audio phase).
bool loadWithRollback(const uint8_t* bytes, size_t size, bool keepSetup, bool keepCartridge) {
  return loadImage(bytes, size, keepSetup, keepCartridge, false, true);
}

}  // namespace

void buildStateChunks(StateChunkList* chunks, bool leaveOutSetup, bool quiet, bool withoutMedia, const char* title,
                      const char* author, const char* comment) {
  assert(mayTouchMachine());
  sidCatchUp();
  chunks->clear();
  StateChunk version{kChunkVersion, {}};
  stateChunkPutU32(&version, kStateVersion);
  chunks->push_back(std::move(version));
  writeInfoChunk(chunks, title, author, comment);
  writeThumbnailChunk(chunks);
  if (!leaveOutSetup) {
    chunks->push_back(StateChunk{kChunkSetup,
                                 {static_cast<uint8_t>(gPaused.load(std::memory_order_relaxed) ? 1 : 0),
                                  static_cast<uint8_t>(gVicIiModel != 0 ? 1 : 0)}});
  }
  chunks->push_back(StateChunk{kChunkRam, std::vector<uint8_t>(gRam, gRam + 65536)});
  const uint8_t* cpu = cpuGetStateBlock(&gC64Cpu);
  chunks->push_back(StateChunk{kChunkCpu, std::vector<uint8_t>(cpu, cpu + kCpuStateBlockSize)});
  const uint8_t* vic = reinterpret_cast<const uint8_t*>(&gVic);
  chunks->push_back(StateChunk{kChunkVic, std::vector<uint8_t>(vic, vic + sizeof(VicState))});
  writeSidChunk(chunks, 0, 0xD400);
  if (gSid2Enabled) writeSidChunk(chunks, 1, gSid2Address);
  if (gSid3Enabled) writeSidChunk(chunks, 2, gSid3Address);
  StateChunk cias{kChunkCias, std::vector<uint8_t>(kCiaPairBytes)};
  ciaStateWrite(&gCia1, cias.data.data());
  ciaStateWrite(&gCia2, cias.data.data() + sizeof(CiaState));
  chunks->push_back(std::move(cias));
  StateChunk drive{kChunkDrive8, {}};
  iecDeviceStateWrite(&gDriveRecords[0], &drive.data);
  chunks->push_back(std::move(drive));
  if (withoutMedia) {
    consoleEcho(&gConsoleLines, "State saved (without inserted media)\n");
    return;
  }
  StateChunk tape{kChunkTape, {}};
  tapeStateWrite(&gTapeImage, &tape.data);
  if (!tape.data.empty()) chunks->push_back(std::move(tape));
  const DriveRecord& drive8 = gDriveRecords[0];
  if (drive8.disk.mounted) {
    if (driveG64DiffersFromD64(&drive8)) {
      writeImageChunk(chunks, kChunkDiskG64, drive8.g64.bytes);
    } else {
      writeImageChunk(chunks, kChunkDiskD64, drive8.disk.image);
    }
  }
  StateChunk cartridge{kChunkCartridge, {}};
  cartridgeStateWrite(&gCartridge, &cartridge.data);
  if (!cartridge.data.empty()) chunks->push_back(std::move(cartridge));
  if (quiet) return;
  consoleEcho(&gConsoleLines, "%s", stateSavedLine().c_str());
}

std::string stateSavedLine() {
  if (!gCartridge.inserted) return "State saved (no cartridge inserted)\n";
  return std::string("State saved (inserted cartridge: \"") + cartridgeDisplayName(&gCartridge) + "\")\n";
}

bool saveState(std::vector<uint8_t>* out, bool leaveOutSetup, bool quiet, bool withoutMedia, const char* title,
               const char* author, const char* comment) {
  StateChunkList chunks;
  buildStateChunks(&chunks, leaveOutSetup, quiet, withoutMedia, title, author, comment);
  writeStateContainer(out, kStateMagic, chunks, stateNextSeed());
  return true;
}

bool snapshotStateToBuffer(std::vector<uint8_t>* out, bool leaveOutSetup, bool quiet, bool withoutMedia,
                           const char* title, const char* author, const char* comment) {
  waitEmulationParked();
  return saveState(out, leaveOutSetup, quiet, withoutMedia, title, author, comment);
}

bool snapshotStateToBufferNoWait(std::vector<uint8_t>* out, bool leaveOutSetup, bool quiet, bool withoutMedia,
                                 const char* title, const char* author, const char* comment) {
  return saveState(out, leaveOutSetup, quiet, withoutMedia, title, author, comment);
}

bool loadState(const uint8_t* bytes, size_t size, bool keepSetup, bool keepCartridge, bool quiet) {
  return loadImage(bytes, size, keepSetup, keepCartridge, quiet, true);
}

bool loadStateChunks(const StateChunkList& chunks, bool keepSetup, bool keepCartridge, bool quiet) {
  return loadChunks(chunks, keepSetup, keepCartridge, quiet, true);
}

bool checkState(const uint8_t* bytes, size_t size, bool keepSetup, bool keepCartridge, bool quiet) {
  (void)quiet;
  return loadImage(bytes, size, keepSetup, keepCartridge, true, false);
}

bool checkStateChunks(const StateChunkList& chunks, bool keepSetup, bool keepCartridge) {
  return loadChunks(chunks, keepSetup, keepCartridge, true, false);
}

bool loadStateWithRollback(const uint8_t* bytes, size_t size, bool keepSetup, bool keepCartridge) {
  waitEmulationParked();
  return loadWithRollback(bytes, size, keepSetup, keepCartridge);
}

bool loadStateWithRollbackNoWait(const uint8_t* bytes, size_t size, bool keepSetup, bool keepCartridge) {
  return loadWithRollback(bytes, size, keepSetup, keepCartridge);
}

StateSaveResult stateSaveUserFile(const char* namePrefix, std::string* path) {
  if (gPsidMode) return StateSaveResult::kPsidMode;
  if (gameplayIsRecording()) return StateSaveResult::kRecording;
  if (gameplayIsReplaying()) return StateSaveResult::kReplaying;
  // Built quietly: "State saved" is said once the file is written.
  std::vector<uint8_t> image;
  snapshotStateToBuffer(&image, false, true, false, "", "", "");
  DateTime now;
  localDateTimeNow(&now);
  char name[512];
  snprintf(name, sizeof name, "%s_%u-%02u-%02u_%02u-%02u-%02u_%03u.MorvexState", namePrefix, now.year, now.month,
           now.day, now.hour, now.minute, now.second, now.milliseconds);
  *path = dataSubfolderPath("States") + name;
  if (!writeFileReplacing(path->c_str(), image.data(), image.size())) {
    consoleEcho(&gConsoleLines, "Cannot save state to file \"%s\".\n", path->c_str());
    return StateSaveResult::kWriteFailed;
  }
  gLastStateImage = std::move(image);
  consoleEcho(&gConsoleLines, "%s", stateSavedLine().c_str());
  consoleEcho(&gConsoleLines, "Morvex state saved to file \"%s\".\n", path->c_str());
  return StateSaveResult::kSaved;
}

bool stateLoadUserImage(const uint8_t* bytes, size_t size) {
  if (!loadStateWithRollback(bytes, size, false, false)) return false;
  gLastStateImage.assign(bytes, bytes + size);
  return true;
}

bool stateLoadLast() {
  if (gLastStateImage.empty()) return false;
  return loadStateWithRollback(gLastStateImage, false, false);
}

// The loop's own images: the program injection's and the fresh start's (emulation thread).
bool stateSaveImage(std::vector<uint8_t>* image) {
  return snapshotStateToBufferNoWait(image, true, true, false, "", "", "");
}

bool stateLoadImage(const std::vector<uint8_t>& image) {
  return loadStateWithRollbackNoWait(image.data(), image.size(), true, true);
}
