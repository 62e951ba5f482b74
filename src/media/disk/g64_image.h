// G64 images: a disk as the 1541's GCR bit stream, half-track by half-track, decoded into D64 sectors
// when mounted; and the other direction, D64 sectors written out as a G64 file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kG64HeaderSize = 12;
constexpr uint32_t kG64WrittenHalfTracks = 84;
constexpr uint32_t kG64WrittenTrackSize = 7928;  // maximum track size of the files we write

// The largest file a G64 header can describe: its table of 2 x n entries, and for each of its n
// half-tracks the length word, the longest track that word can give (65,535 bytes) and that track's
// per-byte zone map (a quarter of its bytes, 16,384). The header's maximum track size is not used: files
// that leave it 0 are about. Called with the file's first bytes; a head too short to hold the header gives
// the largest any header allows (255 half-tracks).
uint64_t g64LargestFile(const uint8_t* head, size_t n);
constexpr uint64_t g64LargestFileFor(uint32_t halfTracks) {
  return kG64HeaderSize + 8ull * halfTracks + uint64_t(halfTracks) * (2 + 65535 + 16384);
}
constexpr uint64_t kG64LargestAnyFile = g64LargestFileFor(255);

struct G64Image {
  uint8_t valid = 0;
  std::vector<uint8_t> bytes;            // the whole file
  uint16_t halfTrackCount = 0;
  uint16_t maxTrackSize = 0;
  std::vector<uint8_t> speedZones;       // per GCR byte of every track, one track after another
  std::vector<uint32_t> zoneStart;       // per half-track: index into speedZones
};

// 4-to-5 bit GCR code of the 1541.
extern const uint8_t kGcrEncode[16];
// Default speed zone of half-track h, and the G64 track size of track t (1..42).
uint8_t g64DefaultSpeedZone(uint32_t halfTrack);
uint32_t g64TrackSize(uint32_t track);

void g64Clear(G64Image* image);
// Parses a G64 file into the image; false (and the image emptied) when it is not a valid G64 or larger
// than its header allows (g64LargestFile).
bool parseG64Image(G64Image* image, const uint8_t* bytes, size_t size);
// Data of one half-track; false when its table entry, length or data lies outside the file. A half-track
// without data (offset 0) succeeds with a null pointer and length 0.
bool g64TrackData(const G64Image* image, uint32_t halfTrack, const uint8_t** outData, uint32_t* outLength);
// The disk as D64 bytes (683 or 768 blocks, unreadable sectors filled with $FF); empty when not convertible.
std::vector<uint8_t> g64ToD64(const G64Image* image);

// One sector of a track: its 256 data bytes in *out, false when not found.
bool gcrDecodeTrack(const G64Image* image, std::vector<uint8_t>* out, const uint8_t* track, uint32_t length,
                    uint32_t sector);
// All sectors 0..sectorCount-1 of a track in a single pass over the bit ring; out receives
// sectorCount x 256 bytes, unreadable sectors as $FF. Returns the number of sectors found.
uint32_t gcrDecodeTrackSectors(const uint8_t* track, uint32_t length, uint32_t sectorCount, uint8_t* out);
// n / 5 x 4 decoded bytes (empty below 5 bytes).
std::vector<uint8_t> gcrDecodeGroup(const uint8_t* bytes, size_t n);
// The next 8 bits of the ring of 8 x length bits from *bitPosition, most significant first.
uint8_t gcrReadBits(const uint8_t* track, uint32_t length, uint64_t* bitPosition);

// A G64 file (35 or 40 tracks of data in 84 half-track slots) from D64 bytes.
std::vector<uint8_t> convertD64ToG64(const uint8_t* d64, size_t size);
