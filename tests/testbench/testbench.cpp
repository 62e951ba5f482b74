/*
 * Drives one headless C64 whose state lives in process-wide globals. benchMachineCreate loads the
 * ROMs, fixes the random seed, sets the chip models and powers the machine up. An optional
 * cartridge or SID tune goes in next; the run, peek, poke and typing helpers then step the machine
 * and inspect RAM. benchMachineDestroy tears it down. gMachineUp records whether a machine is
 * powered, so a second create shuts the first one down before powering up again.
 */
#include "testbench/testbench.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/config/settings.h"
#include "app/media/sid_start.h"
#include "app/snapshot/state_snapshot.h"
#include "platform/platform_time.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/debug_cart.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "media/cartridge/cartridge.h"
#include "media/player/sid_tune.h"

namespace {

// The image must be exactly size bytes; otherwise *error names both sizes and the buffer is left
// untouched.
bool readExact(const std::string& path, uint8_t* buffer, size_t size, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!benchReadFile(path, &bytes)) {
    *error = "cannot read " + path;
    return false;
  }
  if (bytes.size() != size) {
    *error = path + " is " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(size);
    return false;
  }
  memcpy(buffer, bytes.data(), size);
  return true;
}

bool gMachineUp = false;

}  // namespace

// Reads 64 KiB chunks until fread returns 0; *bytes is cleared only once the file opens, and a
// read error returns false with what was read so far.
bool benchReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  const bool ok = !ferror(file);
  fclose(file);
  return ok;
}

bool benchMachineCreate(const BenchMachineOptions& options, std::string* error) {
  std::string dir = options.romDirectory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  // The || chain stops at the first missing or wrongly sized image, and that image's reason stays
  // in *error.
  if (!readExact(dir + "basic.bin", gBasicRom, sizeof(gBasicRom), error) ||
      !readExact(dir + "kernal.bin", gKernalRom, sizeof(gKernalRom), error) ||
      !readExact(dir + "chargen.bin", gCharRom, sizeof(gCharRom), error))
    return false;

  // Repeatable runs: every draw of the random generator follows the seed.
  platformForceRandSeed(true, options.seed);
  platformSeedRand(options.seed);
  // The global is a disable flag, so it takes the inverse of ramInitErrors.
  gDisableRamInitRandomErrors = options.ramInitErrors ? 0 : 1;
  gVicIiModel = options.vicModel;
  gVideoStandard = static_cast<uint8_t>(options.vicModel);
  // -1 leaves the configured SID model as it is.
  if (options.sidModel >= 0) {
    gSidModel = options.sidModel;
    // The emulation start replaces a 6581 model by the preferred one.
    if (options.sidModel < 4) gPreferred6581SidModel = options.sidModel;
  }
  // The test programs report through the debug cartridge; the bench never quits on it.
  gDebugCartEnabled = 1;
  gDebugCartDontQuit = 1;
  gDebugCartScreenshot = 0;
  // Clearing the event and the exit code makes the debug-cartridge queries report only what this
  // machine's program writes.
  debugCartClearEvent();
  gDebugCartExitCode = 0;

  // Nothing of the previous machine's input survives: keys, joysticks, queued events and typed text.
  keyMatrixReleaseAll();
  inputRingsClear();
  typedTextReplace("");
  gRestoreKeyDown = 0;

  // The earlier machine shuts down first; the eject means the new machine boots without a
  // cartridge unless benchCartridgeAttach inserts one.
  if (gMachineUp) emulationShutDown();
  ejectCartridge(&gCartridge);
  emulationPowerUp();
  gMachineUp = true;
  return true;
}

bool benchSidStart(const std::string& path, uint64_t maxCycles, uint16_t* driver, std::string* error) {
  // The front end takes the power-on state when it starts; the clean restart goes back to it.
  if (gPowerOnSnapshot.empty() &&
      !snapshotStateToBufferNoWait(&gPowerOnSnapshot, true, true, true, "", "", "")) {
    *error = "no power-on state";
    return false;
  }
  // When the first call cannot serve the request, the machine runs until the fresh-start state is
  // taken, then the request is served again with false.
  bool done = sidStartServeRequest(path.c_str(), true);
  if (!done) {
    EmulationRunLimits limits;
    limits.cycles = 1;
    limits.stopOnDebugCart = false;
    // Runs in 256-cycle steps, so the bound rounds up: a maxCycles of 1000 allows steps at 0, 256,
    // 512 and 768, which is 1024 cycles.
    for (uint64_t ran = 0; !gFreshStartTaken && ran < maxCycles; ran += 256) {
      limits.cycles = 256;
      benchRun(limits);
    }
    if (!gFreshStartTaken) {
      *error = "no fresh-start state";
      return false;
    }
    done = sidStartServeRequest(path.c_str(), false);
  }
  if (!done || !gTuneLoaded) {
    *error = "tune refused: " + path;
    return false;
  }
  *driver = gInjectionPc;
  return true;
}

bool benchCartridgeAttach(const std::string& path, std::string* error) {
  if (!loadCrtFile(&gCartridge, path.c_str())) {
    *error = "cannot insert the cartridge " + path;
    return false;
  }
  // Reset after loading so the cartridge's state is set before the first cycle.
  cartridgeReset(&gCartridge);
  return true;
}

// The reverse of benchMachineCreate; it also releases the forced seed, so later random draws no
// longer follow it.
void benchMachineDestroy() {
  ejectCartridge(&gCartridge);
  if (gMachineUp) emulationShutDown();
  gMachineUp = false;
  platformForceRandSeed(false, 0);
}

EmulationStop benchRun(const EmulationRunLimits& limits, uint64_t* cyclesRun) {
  return emulationRunHeadless(limits, cyclesRun);
}

EmulationStop benchRunCycles(uint64_t cycles) {
  EmulationRunLimits limits;
  limits.cycles = cycles;
  // With stopOnDebugCart false, a debug-cartridge write does not end the run; only the cycle or
  // frame count does.
  limits.stopOnDebugCart = false;
  return emulationRunHeadless(limits, nullptr);
}

EmulationStop benchRunFrames(uint64_t frames) {
  EmulationRunLimits limits;
  limits.frames = frames;
  limits.stopOnDebugCart = false;
  return emulationRunHeadless(limits, nullptr);
}

uint64_t benchCycles() { return cpuGetCycleCount(&gC64Cpu); }
uint16_t benchPc() { return gC64Cpu.pc; }

uint8_t benchPeek(uint16_t address) { return gRam[address]; }
void benchPoke(uint16_t address, uint8_t value) { gRam[address] = value; }
uint16_t benchPeekWord(uint16_t address) {
  // Little-endian; the cast wraps address+1, so a read at $FFFF takes its high byte from $0000.
  return static_cast<uint16_t>(gRam[address] | gRam[static_cast<uint16_t>(address + 1)] << 8);
}

bool benchWaitForReady(uint64_t maxCycles) {
  // "READY." in screen codes, at the start of a line of the default screen at $0400, with the cursor on
  // the line below it.
  static const uint8_t kReady[] = {18, 5, 1, 4, 25, 46};
  // The deadline is checked before each frame, so the wait can run up to one frame past maxCycles.
  const uint64_t deadline = benchCycles() + maxCycles;
  while (benchCycles() < deadline) {
    benchRunFrames(1);
    for (int row = 0; row < 25; ++row) {
      // Each of the 25 rows of 40 columns is matched only from its first column.
      if (memcmp(&gRam[0x0400 + row * 40], kReady, sizeof(kReady)) == 0) {
        // Give the editor a frame to reach its input loop.
        benchRunFrames(1);
        return true;
      }
    }
  }
  return false;
}

bool benchLoadPrg(const std::vector<uint8_t>& prg, uint16_t* start, uint16_t* end) {
  if (prg.size() < 3) return false;
  const uint16_t loadAddress = static_cast<uint16_t>(prg[0] | prg[1] << 8);
  size_t length = prg.size() - 2;
  // Data past $FFFF is cut: loading at $FFF0 with 100 data bytes keeps 16.
  if (loadAddress + length > 0x10000) length = 0x10000 - loadAddress;
  memcpy(&gRam[loadAddress], prg.data() + 2, length);
  // For example, loading at $0801 with 2000 data bytes gives an end of $0FD1, the first address
  // after the program.
  const uint16_t endAddress = static_cast<uint16_t>(loadAddress + length);
  // What the KERNAL's LOAD leaves behind ($AE/$AF) and what BASIC's LOAD then sets: the start of
  // variables, arrays and the end of arrays.
  for (uint16_t pointer : {0x2D, 0x2F, 0x31, 0xAE}) {
    gRam[pointer] = endAddress & 0xFF;
    gRam[pointer + 1] = endAddress >> 8;
  }
  if (start) *start = loadAddress;
  if (end) *end = endAddress;
  return true;
}

uint16_t benchProgramEntry(const std::vector<uint8_t>& prg) {
  if (prg.size() < 3) return 0;
  const uint16_t loadAddress = static_cast<uint16_t>(prg[0] | prg[1] << 8);
  if (loadAddress == 0x0801 && prg.size() > 8) {
    // First BASIC line: link (2), line number (2), then tokens; SYS is token $9E.
    for (size_t i = 6; i < prg.size() && prg[i] != 0; ++i) {
      if (prg[i] != 0x9E) continue;
      uint32_t target = 0;
      size_t j = i + 1;
      while (j < prg.size() && (prg[j] == ' ' || prg[j] == '(')) ++j;
      bool digits = false;
      for (; j < prg.size() && prg[j] >= '0' && prg[j] <= '9'; ++j) {
        target = target * 10 + (prg[j] - '0');
        digits = true;
      }
      // "SYS 2061" gives 2061 ($080D); a SYS with no digits or with a target above 65535 falls
      // back to the load address.
      if (digits && target < 0x10000) return static_cast<uint16_t>(target);
      break;
    }
  }
  return loadAddress;
}

bool benchKeyboardBufferType(const std::string& petscii, uint64_t maxCycles) {
  constexpr size_t kBufferSize = 10;  // the KERNAL's keyboard buffer length
  const uint64_t deadline = benchCycles() + maxCycles;
  size_t done = 0;
  while (done < petscii.size()) {
    // A nonzero count at $C6 means the editor has not emptied the buffer yet, so frames run until
    // it has.
    while (gRam[0xC6] != 0) {
      if (benchCycles() >= deadline) return false;
      benchRunFrames(1);
    }
    // 23 bytes go in as parts of 10, 10 and 3.
    const size_t n = std::min(kBufferSize, petscii.size() - done);
    memcpy(&gRam[0x0277], petscii.data() + done, n);
    gRam[0xC6] = static_cast<uint8_t>(n);
    done += n;
  }
  // Returns true once the last part is placed, without waiting for the editor to take it.
  return true;
}

void benchTypeText(const char* text) { typedTextAppend(text); }

void benchPushInputEvent(InputEvent event) { pushInputEvent(&gHostInputRing, event); }

const uint8_t* benchFrame() { return gFrameIndexCurrent; }

bool benchDebugCartWritten() { return gDebugCartEvent.load() != 0; }
int32_t benchDebugCartCode() { return gDebugCartExitCode.load(); }
