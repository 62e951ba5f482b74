// The scrambled chunk container of state and gameplay files.
#include "app/snapshot/state_container.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace {

// Lowest byte first: 0x11223344 appends 44 33 22 11, the order getU32 reads back.
void putU32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t getU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Unscrambles a copy, so the chunk bytes at p stay scrambled for the later pass over the data. The
// key still steps 4 bytes, so the id, the length and the data must be read in file order.
uint32_t readScrambledU32(StateKeystream* key, const uint8_t* p) {
  uint8_t word[4];
  std::memcpy(word, p, 4);
  stateScramble(key, word, 4);
  return getU32(word);
}

// -1 (any negative value) means no fixed seed. gSeedState 0 means the generator has not been
// started yet.
std::atomic<int64_t> gFixedSeed{-1};
std::atomic<uint64_t> gSeedState{0};

}  // namespace

void stateScramble(StateKeystream* key, uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) bytes[i] ^= key->next();
}

void stateChunkPutU32(StateChunk* chunk, uint32_t value) { putU32(&chunk->data, value); }

void stateChunkPutBytes(StateChunk* chunk, const void* bytes, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  chunk->data.insert(chunk->data.end(), p, p + n);
}

void writeStateContainer(std::vector<uint8_t>* out, const char* magic, const StateChunkList& chunks, uint32_t seed) {
  out->clear();
  const size_t magicLength = std::strlen(magic);
  // The 8 bytes are the end marker's S and id. Each chunk adds 12 bytes: S, id and length.
  size_t total = magicLength + 8;
  for (const StateChunk& chunk : chunks) total += 12 + chunk.data.size();
  out->reserve(total);
  out->insert(out->end(), magic, magic + magicLength);
  StateKeystream inner{seed};
  for (const StateChunk& chunk : chunks) {
    // S is the register before the chunk's first byte. The inner keystream leaves it plain, so a
    // reader can start the key from it.
    putU32(out, inner.x);
    const size_t start = out->size();
    putU32(out, chunk.id);
    putU32(out, static_cast<uint32_t>(chunk.data.size()));
    out->insert(out->end(), chunk.data.begin(), chunk.data.end());
    stateScramble(&inner, out->data() + start, out->size() - start);
  }
  putU32(out, inner.x);
  const size_t start = out->size();
  putU32(out, 0);
  stateScramble(&inner, out->data() + start, 4);
  StateKeystream outer{kStateOuterSeed};
  // The magic stays plain so readStateContainer can compare it before unscrambling anything.
  stateScramble(&outer, out->data() + magicLength, out->size() - magicLength);
}

StateContainerError readStateContainer(const char* magic, const uint8_t* bytes, size_t size, StateChunkList* chunks) {
  chunks->clear();
  const size_t magicLength = std::strlen(magic);
  if (size <= magicLength) return kContainerTooShort;
  if (std::memcmp(bytes, magic, magicLength) != 0) return kContainerBadMagic;
  // Works on a copy, so the caller's bytes are never changed.
  std::vector<uint8_t> copy(bytes + magicLength, bytes + size);
  StateKeystream outer{kStateOuterSeed};
  stateScramble(&outer, copy.data(), copy.size());

  const uint8_t* p = copy.data();
  uint64_t left = copy.size();
  // 0 lets the first chunk start from any S. Each later S must equal the register left by the
  // chunk before it.
  uint32_t expected = 0;
  StateContainerError error = kContainerOk;
  for (;;) {
    // Eight bytes are enough to reach the end marker (S and id). A real chunk needs 12, which is
    // checked after the id.
    if (left < 8) {
      error = kContainerTruncated;
      break;
    }
    const uint32_t s = getU32(p);
    if (expected != 0 && s != expected) {
      error = kContainerBadSeed;
      break;
    }
    StateKeystream key{s};
    const uint32_t id = readScrambledU32(&key, p + 4);
    // Returns with the chunks read so far. Only the failure paths break out to the clear below.
    if (id == 0) return kContainerOk;  // bytes after the end marker are ignored
    if (left < 12) {
      error = kContainerTruncated;
      break;
    }
    const uint64_t length = readScrambledU32(&key, p + 8);
    // left is at least 12 here, and the comparison is done in 64 bits, so nothing wraps. With left
    // 20, a length of 9 exceeds 8 and is refused.
    if (length > left - 12) {
      error = kContainerBadLength;
      break;
    }
    StateChunk chunk;
    chunk.id = id;
    chunk.data.assign(p + 12, p + 12 + length);
    stateScramble(&key, chunk.data.data(), chunk.data.size());
    // The register after the data's last byte is the S the next chunk must carry.
    expected = key.x;
    chunks->push_back(std::move(chunk));
    p += 12 + length;
    left -= 12 + length;
  }
  // A partly read list is dropped, so a caller never sees chunks from a refused file.
  chunks->clear();
  return error;
}

const char* stateContainerErrorText(StateContainerError error) {
  switch (error) {
    case kContainerOk: return "read";
    case kContainerTooShort: return "the file is too short";
    case kContainerBadMagic: return "the file is not of this kind";
    case kContainerTruncated: return "the file ends before its end marker";
    case kContainerBadSeed: return "the file is damaged (a chunk key does not follow)";
    case kContainerBadLength: return "a chunk is longer than the file";
  }
  return "unknown";
}

uint32_t stateNextSeed() {
  const int64_t fixed = gFixedSeed.load(std::memory_order_relaxed);
  if (fixed >= 0) return static_cast<uint32_t>(fixed);
  // splitmix64 on a counter started from the clock: its own sequence, apart from the machine's.
  uint64_t state = gSeedState.load(std::memory_order_relaxed);
  // The first call starts from the clock. The |1 keeps the stored state from being 0, which would
  // mean not started.
  if (state == 0) state = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) | 1;
  state += 0x9E3779B97F4A7C15ull;
  gSeedState.store(state, std::memory_order_relaxed);
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // Keeps the low 15 bits, giving a seed in 0..32767.
  return static_cast<uint32_t>(z & 0x7FFF);
}

// Only values 0 and above fix the seed. Any negative value, such as -1, sends stateNextSeed back
// to its generator.
void stateSeedForTests(int64_t seed) { gFixedSeed.store(seed, std::memory_order_relaxed); }
