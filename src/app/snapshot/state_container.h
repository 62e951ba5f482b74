// The container of state snapshots and gameplay recordings: an ASCII magic, then a list of chunks (u32 id,
// u32 length, the data), each scrambled with a keystream of a 32-bit Galois shift register, and everything
// after the magic scrambled once more with a keystream from a fixed start value.
//
// Layout after the magic: for each chunk the u32 start value S of its keystream and the chunk (id, length,
// data) XORed with the keystream from S; S of the next chunk is the register after the previous chunk's
// last byte; then S of the end marker and its id 0, scrambled the same way. The outer keystream starts from
// kStateOuterSeed. All integers are little-endian. Plain functions: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr char kStateMagic[] = ".:MorvexState:.";
constexpr char kGameplayMagic[] = ".:MorvexGameplay:.";
constexpr uint32_t kStateOuterSeed = 0x6B1F0C3D;

struct StateChunk {
  uint32_t id = 0;
  std::vector<uint8_t> data;
};
using StateChunkList = std::vector<StateChunk>;

// The keystream generator: the register is stepped before each byte.
struct StateKeystream {
  uint32_t x;
  uint8_t next() {
    x = (x & 1) ? (x >> 1) ^ 0xD0000001u : x >> 1;
    const uint32_t t = 0u - x;
    return static_cast<uint8_t>(t ^ (t >> 8) ^ (t >> 16) ^ (t >> 24));
  }
};
// XORs n bytes with the keystream (scrambling and unscrambling are the same).
void stateScramble(StateKeystream* key, uint8_t* bytes, size_t n);

// Appends a u32 (little-endian) or a byte range to a chunk's data.
void stateChunkPutU32(StateChunk* chunk, uint32_t value);
void stateChunkPutBytes(StateChunk* chunk, const void* bytes, size_t n);

// Packs the chunks behind the magic with the given seed (the first chunk's S). Never fails.
void writeStateContainer(std::vector<uint8_t>* out, const char* magic, const StateChunkList& chunks, uint32_t seed);

// Why a container was refused (kContainerOk when it was read).
enum StateContainerError : uint32_t {
  kContainerOk = 0,
  kContainerTooShort,    // not longer than the magic
  kContainerBadMagic,
  kContainerTruncated,   // the data ends before the end marker
  kContainerBadSeed,     // an S word does not follow from the chunk before it
  kContainerBadLength,   // a chunk's length passes the end of the data
};
// Reads the chunks into *chunks (emptied first). On any failure the list is empty and the reason is
// returned; the input is not changed.
StateContainerError readStateContainer(const char* magic, const uint8_t* bytes, size_t size, StateChunkList* chunks);
// A text for the reason ("the file ends before its end marker" ...).
const char* stateContainerErrorText(StateContainerError error);

// A seed for the next save, 0..32767, from a generator of its own (the machine's random draws stay as
// they are). stateSeedForTests fixes it (tests compare images byte for byte); -1 goes back to the
// generator.
uint32_t stateNextSeed();
void stateSeedForTests(int64_t seed);
