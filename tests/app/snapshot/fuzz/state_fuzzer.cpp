// libFuzzer target for the state and gameplay loaders. The first input byte picks the mode:
//   0: the container reader on the raw rest (both magics);
//   1: the state loader on a chunk list the harness packs from the rest: (u8 id, u16 length, data)...,
//      so that mutations reach the chunk rules rather than the scrambling;
//   2: the state loader on a real save whose chunk data the rest patches: (u8 chunk, u24 offset, value)...;
//   3: the gameplay loader: a real start state with the rest as the event list, replayed when accepted.
// An accepted state runs a few thousand cycles. The machine starts from the same state for every input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/snapshot/gameplay.h"
#include "app/snapshot/state_container.h"
#include "app/snapshot/state_snapshot.h"
#include "foundation/console_lines.h"
#include "machine/emulation/emulation_thread.h"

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

void patchedSave(const uint8_t* data, size_t size) {
  StateChunkList chunks;
  readStateContainer(kStateMagic, templateState().data(), templateState().size(), &chunks);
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
  if (size == 0) return 0;
  loadState(start.data(), start.size(), false, false, true);
  const uint8_t mode = data[0] % 4;
  ++data;
  --size;
  StateChunkList chunks;
  switch (mode) {
    case 0:
      readStateContainer(kStateMagic, data, size, &chunks);
      readStateContainer(kGameplayMagic, data, size, &chunks);
      break;
    case 1: packedChunks(data, size); break;
    case 2: patchedSave(data, size); break;
    default: gameplay(data, size); break;
  }
  return 0;
}
