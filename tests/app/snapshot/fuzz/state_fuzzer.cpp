// libFuzzer target for the state and gameplay loaders. The first input byte picks the mode:
//   0: the container reader on the raw rest (both magics);
//   1: the state loader on a chunk list the harness packs from the rest: (u8 id, u16 length, data)...,
//      so that mutations reach the chunk rules rather than the scrambling;
//   2: the state loader on a real save whose chunk data the rest patches: (u8 chunk, u24 offset, value)...;
//   3: the gameplay loader: a real start state with the rest as the event list, replayed when accepted;
//   4: as 2 on one of the saves taken in the middle of a frame while NMIs wait (a storm of CIA 2 timer
//      NMIs, raster and sprite IRQs, eight sprites), on the 6569, the 6567R8 and the 6567R56A; the byte
//      after the mode picks the save.
// An accepted state runs a few thousand cycles. The machine starts from the same state for every input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/snapshot/gameplay.h"
#include "app/snapshot/state_container.h"
#include "app/snapshot/state_snapshot.h"
#include "foundation/console_lines.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/machine_settings.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"

namespace {

const std::vector<uint8_t>& templateState() {
  static const std::vector<uint8_t> image = [] {
    emulationPowerUp();
    emulationRunHeadless(EmulationRunLimits{.cycles = 20000}, nullptr);
    stateSeedForTests(7);
    std::vector<uint8_t> saved;
    saveState(&saved, false, true, false, "fuzz", "", "");
    return saved;
  }();
  return image;
}

// At $C000: KERNAL banked out, CIA 2 timer A raising an NMI every 64 cycles, a raster IRQ whose line the
// main loop keeps moving, sprite-sprite IRQs from eight sprites side by side, ICR reads, SEI/CLI, the
// SID's voices through every control value (the load-check tests' storm, snapshot_test_support.h).
const uint8_t kStormProgram[] = {
    0x78, 0xA9, 0x35, 0x85, 0x01, 0xA9, 0x7F, 0x8D, 0x0D, 0xDC, 0x8D, 0x0D, 0xDD, 0xAD, 0x0D, 0xDC, 0xAD, 0x0D,
    0xDD, 0xA9, 0x3F, 0x8D, 0x04, 0xDD, 0xA9, 0x00, 0x8D, 0x05, 0xDD, 0xA9, 0x81, 0x8D, 0x0D, 0xDD, 0xA9, 0x11,
    0x8D, 0x0E, 0xDD, 0xA9, 0x30, 0x8D, 0x12, 0xD0, 0xA9, 0x1B, 0x8D, 0x11, 0xD0, 0xA9, 0x05, 0x8D, 0x1A, 0xD0,
    0xA9, 0xFF, 0x8D, 0x15, 0xD0, 0x8D, 0x17, 0xD0, 0xA2, 0x0E, 0xA9, 0x80, 0x9D, 0x01, 0xD0, 0x8A, 0x0A, 0x0A,
    0x0A, 0x9D, 0x00, 0xD0, 0xCA, 0xCA, 0x10, 0xF0, 0x58, 0xE6, 0xFB, 0xA5, 0xFB, 0x8D, 0x00, 0xD4, 0x8D, 0x01,
    0xD4, 0x8D, 0x04, 0xD4, 0x8D, 0x05, 0xD4, 0x8D, 0x06, 0xD4, 0x8D, 0x0B, 0xD4, 0x8D, 0x0F, 0xD4, 0x8D, 0x12,
    0xD4, 0x29, 0x7F, 0x8D, 0x12, 0xD0, 0x8D, 0x17, 0xD0, 0x4A, 0x6A, 0xAD, 0x0D, 0xDD, 0x1E, 0x00, 0xC1, 0x78,
    0x58, 0xE8, 0x4C, 0x51, 0xC0,
};
const uint8_t kNmiHandler[] = {0x48, 0xAD, 0x0D, 0xDD, 0x68, 0x40};
const uint8_t kIrqHandler[] = {0x48, 0xAD, 0x1E, 0xD0, 0xA9, 0x0F, 0x8D, 0x19, 0xD0, 0x68, 0x40};

void runCycles(uint64_t cycles) { emulationRunHeadless(EmulationRunLimits{.cycles = cycles}, nullptr); }

// The save of the storm on one chip, taken in the middle of a frame while an NMI waits for the processor,
// which a bad line holds off the bus (its edge has filled the interrupt pipeline: $F8).
std::vector<uint8_t> stormSave(int32_t model) {
  gVicIiModel = model;
  runCycles(3 * 20000);  // the chip follows the setting at a frame start
  std::memcpy(gRam + 0xC000, kStormProgram, sizeof kStormProgram);
  std::memcpy(gRam + 0xC0A0, kNmiHandler, sizeof kNmiHandler);
  std::memcpy(gRam + 0xC0B0, kIrqHandler, sizeof kIrqHandler);
  const uint8_t vectors[] = {0xA0, 0xC0, 0, 0, 0xB0, 0xC0};
  std::memcpy(gRam + 0xFFFA, vectors, sizeof vectors);
  for (int guard = 0; guard < 100 && !(gC64Cpu.cycleState == 0 && !gC64Cpu.irqTaken && !gC64Cpu.nmiTaken); ++guard)
    runCycles(1);
  // No KERNAL has set the port's direction: outputs as the KERNAL sets them, so that $01 banks it out.
  gC64Cpu.portDirection = 0x2F;
  cpuRefreshPortPins(&gC64Cpu);
  gC64Cpu.pc = 0xC000;
  runCycles(40000);
  for (int guard = 0; guard < 100000; ++guard) {
    runCycles(1);
    const bool midFrame = gVic.rasterLine >= 100 && gVic.rasterLine < 200;
    if (midFrame && (gC64Cpu.interruptPipeline & 0xF8) == 0xF8 && gC64Cpu.halted) break;
  }
  std::vector<uint8_t> saved;
  saveState(&saved, false, true, false, "storm", "", "");
  return saved;
}

const std::vector<std::vector<uint8_t>>& stormStates() {
  static const std::vector<std::vector<uint8_t>> images = [] {
    templateState();
    std::vector<std::vector<uint8_t>> saves;
    for (int32_t model = 0; model < kVideoStandardCount; ++model) saves.push_back(stormSave(model));
    gVicIiModel = 0;
    return saves;
  }();
  return images;
}

void runAWhile() { emulationRunHeadless(EmulationRunLimits{.cycles = 3000}, nullptr); }

void packedChunks(const uint8_t* data, size_t size) {
  StateChunkList chunks;
  size_t at = 0;
  while (at + 3 <= size) {
    StateChunk chunk;
    chunk.id = data[at];
    size_t length = data[at + 1] | data[at + 2] << 8;
    at += 3;
    if (length > size - at) length = size - at;
    chunk.data.assign(data + at, data + at + length);
    at += length;
    chunks.push_back(std::move(chunk));
  }
  std::vector<uint8_t> image;
  writeStateContainer(&image, kStateMagic, chunks, 0);
  if (loadState(image.data(), image.size(), (size & 1) != 0, (size & 2) != 0, true)) runAWhile();
}

void patchedSave(const std::vector<uint8_t>& save, const uint8_t* data, size_t size) {
  StateChunkList chunks;
  readStateContainer(kStateMagic, save.data(), save.size(), &chunks);
  for (size_t at = 0; at + 5 <= size; at += 5) {
    StateChunk& chunk = chunks[data[at] % chunks.size()];
    if (chunk.data.empty()) continue;
    const uint32_t offset = static_cast<uint32_t>(data[at + 1] | data[at + 2] << 8 | data[at + 3] << 16);
    chunk.data[offset % chunk.data.size()] = data[at + 4];
  }
  std::vector<uint8_t> image;
  writeStateContainer(&image, kStateMagic, chunks, 3);
  if (loadState(image.data(), image.size(), false, false, true)) runAWhile();
}

void gameplay(const uint8_t* data, size_t size) {
  StateChunkList chunks;
  readStateContainer(kStateMagic, templateState().data(), templateState().size(), &chunks);
  chunks.push_back(StateChunk{kChunkGameplayEvents, std::vector<uint8_t>(data, data + size)});
  std::vector<uint8_t> file;
  writeStateContainer(&file, kGameplayMagic, chunks, 5);
  if (!loadGameplayFile(file.data(), file.size())) return;
  if (startGameplayReplay(true)) {
    runAWhile();
    stopGameplayReplay(true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t>& start = templateState();
  const std::vector<std::vector<uint8_t>>& storms = stormStates();
  if (size == 0) return 0;
  loadState(start.data(), start.size(), false, false, true);
  const uint8_t mode = data[0] % 5;
  ++data;
  --size;
  StateChunkList chunks;
  switch (mode) {
    case 0:
      readStateContainer(kStateMagic, data, size, &chunks);
      readStateContainer(kGameplayMagic, data, size, &chunks);
      break;
    case 1: packedChunks(data, size); break;
    case 2: patchedSave(start, data, size); break;
    case 3: gameplay(data, size); break;
    default:
      if (size == 0) break;
      patchedSave(storms[data[0] % storms.size()], data + 1, size - 1);
      break;
  }
  return 0;
}
