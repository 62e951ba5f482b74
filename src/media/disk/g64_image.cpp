#include "media/disk/g64_image.h"

#include <cstring>

#include "media/disk/d64_image.h"

namespace {

constexpr char kG64Signature[8] = {'G', 'C', 'R', '-', '1', '5', '4', '1'};

// 5-bit GCR code -> nibble; codes the 1541 never writes decode to 0.
constexpr uint8_t kGcrDecode[32] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 1, 0, 12, 4, 5, 0, 0, 2, 3, 0, 15, 6, 7, 0, 9, 10, 11, 0, 13, 14, 0,
};

constexpr uint32_t kSyncOnes = 10;          // a 0 after at least this many 1 bits ends a sync
constexpr uint8_t kGcrHeaderMark = 0x52;    // first GCR byte of a header block (ID $08)
constexpr uint8_t kGcrDataMark = 0x55;      // first GCR byte of a data block (ID $07)
constexpr uint32_t kHeaderGcrBytes = 10;
constexpr uint32_t kDataGcrBytes = 325;

uint32_t readLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void putLe16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}

void putLe32(std::vector<uint8_t>* out, uint32_t v) {
  putLe16(out, v & 0xFFFF);
  putLe16(out, v >> 16);
}

// n GCR bytes from bit position `bit` of the ring (bit < 8 x length); wraps at the end of the track.
void readRingBytes(const uint8_t* track, uint32_t length, uint64_t bit, uint8_t* out, uint32_t n) {
  const uint64_t ringBits = uint64_t(length) * 8;
  const uint32_t shift = uint32_t(bit & 7);
  uint32_t byte = uint32_t(bit >> 3);
  if (bit + uint64_t(n) * 8 + 8 <= ringBits) {
    // The common case: no wrap, two neighbouring bytes per output byte.
    if (shift == 0) {
      std::memcpy(out, track + byte, n);
    } else {
      for (uint32_t i = 0; i < n; i++, byte++) {
        out[i] = uint8_t((track[byte] << shift) | (track[byte + 1] >> (8 - shift)));
      }
    }
    return;
  }
  for (uint32_t i = 0; i < n; i++) out[i] = gcrReadBits(track, length, &bit);
}

// Decodes whole groups of 5 GCR bytes into 4 bytes each.
void decodeGroups(const uint8_t* gcr, size_t groups, uint8_t* out) {
  for (size_t g = 0; g < groups; g++, gcr += 5, out += 4) {
    const uint64_t v = uint64_t(gcr[0]) << 32 | uint64_t(gcr[1]) << 24 | uint64_t(gcr[2]) << 16 |
                       uint64_t(gcr[3]) << 8 | uint64_t(gcr[4]);
    for (int i = 0; i < 4; i++) {
      const uint8_t high = kGcrDecode[(v >> (35 - 10 * i)) & 31];
      const uint8_t low = kGcrDecode[(v >> (30 - 10 * i)) & 31];
      out[i] = uint8_t(high << 4 | low);
    }
  }
}

// Encodes groups of 4 bytes into 5 GCR bytes each.
void encodeGroups(const uint8_t* bytes, size_t groups, std::vector<uint8_t>* out) {
  for (size_t g = 0; g < groups; g++, bytes += 4) {
    uint64_t v = 0;
    for (int i = 0; i < 4; i++) {
      v = v << 10 | uint64_t(kGcrEncode[bytes[i] >> 4]) << 5 | kGcrEncode[bytes[i] & 15];
    }
    for (int i = 4; i >= 0; i--) out->push_back(uint8_t(v >> (8 * i)));
  }
}

}  // namespace

const uint8_t kGcrEncode[16] = {0x0A, 0x0B, 0x12, 0x13, 0x0E, 0x0F, 0x16, 0x17,
                                0x09, 0x19, 0x1A, 0x1B, 0x0D, 0x1D, 0x1E, 0x15};

uint8_t g64DefaultSpeedZone(uint32_t halfTrack) {
  if (halfTrack < 34) return 3;
  if (halfTrack < 48) return 2;
  if (halfTrack < 60) return 1;
  return 0;
}

uint32_t g64TrackSize(uint32_t track) {
  if (track <= 17) return 7692;
  if (track <= 24) return 7139;
  if (track <= 30) return 6666;
  return 6247;
}

void g64Clear(G64Image* image) {
  image->valid = 0;
  image->bytes.clear();
  image->bytes.shrink_to_fit();
  image->halfTrackCount = 0;
  image->maxTrackSize = 0;
  image->speedZones.clear();
  image->speedZones.shrink_to_fit();
  image->zoneStart.clear();
}

bool g64TrackData(const G64Image* image, uint32_t halfTrack, const uint8_t** outData, uint32_t* outLength) {
  const std::vector<uint8_t>& bytes = image->bytes;
  if (halfTrack >= image->halfTrackCount) return false;
  const size_t entry = kG64HeaderSize + size_t(halfTrack) * 4;
  if (entry + 4 > bytes.size()) return false;
  const uint32_t offset = readLe32(&bytes[entry]);
  if (offset == 0) {
    *outData = nullptr;
    *outLength = 0;
    return true;
  }
  if (size_t(offset) + 2 > bytes.size()) return false;
  const uint32_t length = uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8;
  if (size_t(offset) + 2 + length > bytes.size()) return false;
  *outData = bytes.data() + offset + 2;
  *outLength = length;
  return true;
}

uint64_t g64LargestFile(const uint8_t* head, size_t n) {
  if (head == nullptr || n < kG64HeaderSize) return kG64LargestAnyFile;
  return g64LargestFileFor(head[9]);
}

bool parseG64Image(G64Image* image, const uint8_t* bytes, size_t size) {
  g64Clear(image);
  if (bytes == nullptr || size < kG64HeaderSize || size > g64LargestFile(bytes, size) ||
      std::memcmp(bytes, kG64Signature, 8) != 0 || bytes[8] != 0) {
    return false;
  }
  image->bytes.assign(bytes, bytes + size);
  image->halfTrackCount = bytes[9];
  image->maxTrackSize = uint16_t(bytes[10] | bytes[11] << 8);

  const size_t zoneTable = kG64HeaderSize + size_t(image->halfTrackCount) * 4;
  for (uint32_t h = 0; h < image->halfTrackCount; h++) {
    const uint8_t* data;
    uint32_t length;
    if (!g64TrackData(image, h, &data, &length)) {
      g64Clear(image);
      return false;
    }
    image->zoneStart.push_back(uint32_t(image->speedZones.size()));
    const uint8_t defaultZone = g64DefaultSpeedZone(h);
    const size_t zoneEntry = zoneTable + size_t(h) * 4;
    if (zoneEntry + 4 > size) {
      image->speedZones.insert(image->speedZones.end(), length, defaultZone);
      continue;
    }
    const uint32_t zone = readLe32(bytes + zoneEntry);
    if (zone < 4) {
      image->speedZones.insert(image->speedZones.end(), length, uint8_t(zone));
      continue;
    }
    // A per-byte map: 2 bits per GCR byte, four to a map byte, low bits first.
    for (uint32_t i = 0; i < length; i++) {
      const size_t mapByte = size_t(zone) + i / 4;
      image->speedZones.push_back(mapByte < size ? uint8_t((bytes[mapByte] >> (2 * (i & 3))) & 3) : defaultZone);
    }
  }
  image->valid = 1;
  return true;
}

uint8_t gcrReadBits(const uint8_t* track, uint32_t length, uint64_t* bitPosition) {
  const uint64_t ringBits = uint64_t(length) * 8;
  uint64_t p = *bitPosition % ringBits;
  uint8_t value = 0;
  for (int i = 0; i < 8; i++) {
    value = uint8_t(value << 1 | ((track[p >> 3] >> (7 - (p & 7))) & 1));
    p = (p + 1) % ringBits;
  }
  *bitPosition = p;
  return value;
}

std::vector<uint8_t> gcrDecodeGroup(const uint8_t* bytes, size_t n) {
  std::vector<uint8_t> out;
  if (n < 5) return out;
  out.resize(n / 5 * 4);
  decodeGroups(bytes, n / 5, out.data());
  return out;
}

namespace {

// found[s] is set for every sector s that was read.
uint32_t decodeTrackSectors(const uint8_t* track, uint32_t length, uint32_t sectorCount, uint8_t* out,
                            uint8_t* found) {
  std::memset(out, 0xFF, size_t(sectorCount) * 256);
  std::memset(found, 0, sectorCount);
  if (track == nullptr || length == 0 || sectorCount == 0) return 0;
  // One walk over the bit ring finds every sector: a data block belongs to the header block before it
  // (when that header's checksum was good), and the first data block with a good checksum after the
  // header of sector s is sector s. This is what a search for each sector on its own would find, without
  // walking the track once per sector.
  uint32_t foundCount = 0;
  int32_t headerSector = -1;  // sector of the last header block, when its checksum was good
  uint32_t ones = 0;
  uint8_t gcr[kDataGcrBytes];
  uint8_t decoded[260];
  const uint64_t ringBits = uint64_t(length) * 8;
  const uint64_t steps = ringBits + 10;
  for (uint64_t step = 0; step < steps && foundCount < sectorCount; step++) {
    const uint64_t p = step < ringBits ? step : step - ringBits;
    if ((track[p >> 3] >> (7 - (p & 7))) & 1) {
      ones++;
      continue;
    }
    const bool blockStart = ones >= kSyncOnes;
    ones = 0;
    if (!blockStart) continue;
    uint64_t bit = p;
    const uint8_t mark = gcrReadBits(track, length, &bit);
    if (mark == kGcrHeaderMark) {
      headerSector = -1;
      readRingBytes(track, length, p, gcr, kHeaderGcrBytes);
      decodeGroups(gcr, 2, decoded);
      // ID, checksum, sector, track, ID 2, ID 1, $0F, $0F
      if (decoded[1] == (decoded[2] ^ decoded[3] ^ decoded[4] ^ decoded[5])) headerSector = decoded[2];
    } else if (mark == kGcrDataMark && headerSector >= 0 && uint32_t(headerSector) < sectorCount &&
               !found[headerSector]) {
      readRingBytes(track, length, p, gcr, kDataGcrBytes);
      decodeGroups(gcr, kDataGcrBytes / 5, decoded);
      uint8_t checksum = 0;
      for (int i = 1; i <= 256; i++) checksum ^= decoded[i];
      if (checksum == decoded[257]) {
        std::memcpy(out + size_t(headerSector) * 256, decoded + 1, 256);
        found[headerSector] = 1;
        foundCount++;
      }
    }
  }
  return foundCount;
}

}  // namespace

uint32_t gcrDecodeTrackSectors(const uint8_t* track, uint32_t length, uint32_t sectorCount, uint8_t* out) {
  std::vector<uint8_t> found(sectorCount);
  return decodeTrackSectors(track, length, sectorCount, out, found.data());
}

bool gcrDecodeTrack(const G64Image* image, std::vector<uint8_t>* out, const uint8_t* track, uint32_t length,
                    uint32_t sector) {
  out->clear();
  if (sector >= 256) return false;
  std::vector<uint8_t> sectors(size_t(sector + 1) * 256);
  std::vector<uint8_t> found(sector + 1, 0);
  decodeTrackSectors(track, length, sector + 1, sectors.data(), found.data());
  if (!found[sector]) return false;
  out->assign(sectors.begin() + size_t(sector) * 256, sectors.end());
  return true;
}

std::vector<uint8_t> g64ToD64(const G64Image* image) {
  std::vector<uint8_t> d64;
  if (!image->valid) return d64;
  const uint8_t* data;
  uint32_t length;
  uint32_t halfTrackEnd;
  if (g64TrackData(image, 78, &data, &length)) {
    halfTrackEnd = 80;
  } else if (g64TrackData(image, 68, &data, &length)) {
    halfTrackEnd = 70;
  } else {
    return d64;
  }
  // The last track that holds data decides the disk's size: 35 tracks when it is at most 35, else 40.
  // Tracks without data inside that range read as sectors of $FF, so every later sector keeps its place.
  uint32_t lastTrack = 0;
  for (uint32_t h = 0; h < halfTrackEnd; h += 2) {
    if (g64TrackData(image, h, &data, &length) && data != nullptr && length != 0) lastTrack = h / 2 + 1;
  }
  if (lastTrack == 0) return d64;
  const uint32_t tracks = lastTrack <= 35 ? 35 : 40;
  d64.reserve(size_t(kD64FirstBlockOfTrack[tracks] + d64SectorsPerTrack(tracks)) * 256);
  for (uint32_t track = 1; track <= tracks; track++) {
    const uint32_t sectors = d64SectorsPerTrack(track);
    const size_t at = d64.size();
    d64.resize(at + size_t(sectors) * 256, 0xFF);
    if (g64TrackData(image, (track - 1) * 2, &data, &length) && data != nullptr && length != 0) {
      gcrDecodeTrackSectors(data, length, sectors, d64.data() + at);
    }
  }
  return d64;
}

std::vector<uint8_t> convertD64ToG64(const uint8_t* d64, size_t size) {
  const uint32_t tracks = size >= kD64Size40 ? 40 : 35;
  constexpr uint32_t kSlotSize = 2 + kG64WrittenTrackSize;
  constexpr uint32_t kFirstSlot = kG64HeaderSize + kG64WrittenHalfTracks * 8;  // 684
  std::vector<uint8_t> out;
  out.reserve(kFirstSlot + 42 * kSlotSize);
  out.insert(out.end(), kG64Signature, kG64Signature + 8);
  out.push_back(0);
  out.push_back(uint8_t(kG64WrittenHalfTracks));
  putLe16(&out, kG64WrittenTrackSize);
  for (uint32_t h = 0; h < kG64WrittenHalfTracks; h++) putLe32(&out, (h & 1) ? 0 : kFirstSlot + (h / 2) * kSlotSize);
  for (uint32_t h = 0; h < kG64WrittenHalfTracks; h++) putLe32(&out, (h & 1) ? 0 : g64DefaultSpeedZone(h));

  // The disk ID from the BAM (track 18, sector 0, bytes 162 and 163).
  auto d64Byte = [&](size_t at) -> uint8_t { return at < size ? d64[at] : 0; };
  const uint8_t id1 = d64Byte(kD64BamBlock * 256 + 162);
  const uint8_t id2 = d64Byte(kD64BamBlock * 256 + 163);

  uint8_t block[260];
  for (uint32_t track = 1; track <= 42; track++) {
    const size_t slot = out.size();
    if (track > tracks) {
      out.resize(slot + kSlotSize, 0);
      continue;
    }
    const uint32_t trackSize = g64TrackSize(track);
    putLe16(&out, trackSize);
    const size_t trackStart = out.size();
    for (uint32_t s = 0; s < d64SectorsPerTrack(track); s++) {
      out.insert(out.end(), 5, 0xFF);
      const uint8_t header[8] = {0x08, uint8_t(s ^ track ^ id2 ^ id1), uint8_t(s), uint8_t(track), id2, id1, 0x0F, 0x0F};
      encodeGroups(header, 2, &out);
      out.insert(out.end(), 9, 0x55);
      out.insert(out.end(), 5, 0xFF);
      const size_t at = size_t(kD64FirstBlockOfTrack[track] + s) * 256;
      block[0] = 0x07;
      uint8_t checksum = 0;
      for (int i = 0; i < 256; i++) {
        block[1 + i] = d64Byte(at + i);
        checksum ^= block[1 + i];
      }
      block[257] = checksum;
      block[258] = 0;
      block[259] = 0;
      encodeGroups(block, 65, &out);
      out.insert(out.end(), 7, 0x55);
    }
    out.resize(trackStart + trackSize, 0x55);
    out.resize(slot + kSlotSize, 0);
  }
  return out;
}
