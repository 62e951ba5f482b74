/*
 * Reads, builds and edits D64 disk images held in memory as one byte vector, addressed by block
 * number through the per-track first-block table. Mounting copies the file, then walks the
 * directory sector chain from the link stored in the BAM block and records the byte offset of each
 * kept 32-byte entry; later lookups, reads and listings go through that offset list rather than
 * rescanning sectors. Writing a file takes blocks from the BAM, adds a directory entry (growing
 * the directory chain when a sector is full) and links the data blocks. Every accessor checks the
 * mounted flag first, because the block pointer helpers assume an image of at least 683 blocks.
 */
#include "media/disk/d64_image.h"

#include <algorithm>
#include <cstring>

#include "foundation/console_lines.h"

namespace {

// The largest image we take: 42 tracks (802 blocks) with one error byte per block.

constexpr uint32_t kBamTrackEntries = 35;  // the BAM maps tracks 1..35
// The disk name follows the 35 four-byte BAM entries, which occupy bytes 4..143 of the BAM block.
constexpr uint32_t kBamNameOffset = 144;
constexpr uint32_t kBamIdOffset = 162;

// No bounds check: the block must come from d64BlockIndex or be a constant inside a mounted image.
uint8_t* blockPointer(DiskImage* image, int32_t block) { return image->image.data() + size_t(block) * kD64BlockSize; }
const uint8_t* blockPointer(const DiskImage* image, int32_t block) {
  return image->image.data() + size_t(block) * kD64BlockSize;
}

// Points into the image's bytes, so it is only valid while the image is mounted; d64Clear leaves
// the vector empty.
uint8_t* bamPointer(DiskImage* image) { return blockPointer(image, kD64BamBlock); }
const uint8_t* bamPointer(const DiskImage* image) { return blockPointer(image, kD64BamBlock); }

// Indexed by the low nibble of a directory entry's type byte; nibbles 5..15 fall outside and are
// shown as "?" by the callers.
const char* const kFileTypeNames[5] = {"DEL", "SEQ", "PRG", "USR", "REL"};

// Marks block (track, sector) used in the BAM: clears its bit and lowers the track's free count when the
// bit was set. Only tracks 1..35 are mapped.
void bamMarkUsed(DiskImage* image, uint32_t track, uint32_t sector) {
  // Each BAM entry is a free count followed by three map bytes, so sectors 24 and up have no bit.
  if (track < 1 || track > kBamTrackEntries || sector >= 24) return;
  uint8_t* entry = bamPointer(image) + 4 * track;
  uint8_t* mapByte = entry + 1 + sector / 8;
  const uint8_t bit = uint8_t(1u << (sector & 7));
  if (*mapByte & bit) {
    *mapByte = uint8_t(*mapByte & ~bit);
    // The count is not lowered below zero even if it already disagrees with the map.
    if (entry[0] != 0) entry[0]--;
  }
}

// Follows a chain of linked blocks from (track, sector), calling visit(block) for each block until a link
// track of 0, a track above 40, a block outside the image or a block seen before. Returns false when the
// chain ended on a broken link rather than on track 0.
template <typename Visit>
bool followChain(const DiskImage* image, uint32_t track, uint32_t sector, Visit visit) {
  // Sized by blockCount, and d64BlockIndex rejects blocks at or past it, so the index is always in
  // range.
  std::vector<uint8_t> visited(image->blockCount, 0);
  while (track != 0) {
    const int32_t block = d64BlockIndex(image, track, sector);
    if (block < 0 || visited[block]) return false;
    visited[block] = 1;
    const uint8_t* data = blockPointer(image, block);
    track = data[0];
    sector = data[1];
    // The visitor returning false stops the walk and still counts as a clean end.
    if (!visit(block)) return true;
  }
  return true;
}

void appendText(std::vector<uint8_t>* text, const char* s) {
  while (*s) text->push_back(uint8_t(*s++));
}

}  // namespace

// Track t starts at block kD64FirstBlockOfTrack[t]; for example track 18 starts at 357, which is
// kD64BamBlock.
const uint16_t kD64FirstBlockOfTrack[41] = {
    0,   0,   21,  42,  63,  84,  105, 126, 147, 168, 189, 210, 231, 252, 273, 294, 315, 336, 357, 376, 395,
    414, 433, 452, 471, 490, 508, 526, 544, 562, 580, 598, 615, 632, 649, 666, 683, 700, 717, 734, 751,
};

uint8_t d64SectorsPerTrack(uint32_t track) {
  // Accepts tracks 41 and 42, which appear only in the largest error-byte images.
  if (track < 1 || track > 42) return 0;
  if (track <= 17) return 21;
  if (track <= 24) return 19;
  if (track <= 30) return 18;
  return 17;
}

int32_t d64BlockIndex(const DiskImage* image, uint32_t track, uint32_t sector) {
  // The sector is not compared with the track's sector count; the result is only bounded by
  // blockCount and the image size.
  if (track == 0 || track > kD64MaxTrack) return -1;
  const uint32_t block = kD64FirstBlockOfTrack[track] + sector;
  // The size check matters for images with fewer bytes than blockCount blocks would need.
  if (block >= image->blockCount || (size_t(block) + 1) * kD64BlockSize > image->image.size()) return -1;
  return int32_t(block);
}

const uint8_t d64CharTable[256] = {
    // $00-$1F -> $40-$5F
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    // $20-$5F unchanged
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    // $60-$7F -> $C0-$DF ($7E -> $FF)
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xFF, 0xDF,
    // $80-$9F -> $C0-$DF ($9E -> $FF)
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xFF, 0xDF,
    // $A0-$DF unchanged ($DE -> $FF)
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xFF, 0xDF,
    // $E0-$FE -> $A0-$BE, $FF -> $FF
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xFF,
};

uint8_t petsciiToScreenCode(uint8_t c) {
  // Maps PETSCII into screen-code ranges, for example 'A' ($41) becomes $01 and $C1 becomes $41.
  if (c < 0x20) return uint8_t(c + 0x80);
  if (c < 0x40) return c;
  if (c < 0x60) return uint8_t(c - 0x40);
  if (c < 0x80) return uint8_t(c - 0x20);
  if (c < 0xA0) return uint8_t(c + 0x40);
  if (c < 0xC0) return uint8_t(c - 0x40);
  if (c < 0xFF) return uint8_t(c - 0x80);
  // $FF is the one code above $FE and gets its own result.
  return 0x5E;
}

bool mountD64Image(DiskImage* image, const uint8_t* bytes, size_t size, bool prgOnly) {
  if (bytes == nullptr || size < kD64MinSize) {
    consoleEcho(&gConsoleLines, "[D64] Image too short (%zu bytes, at least %u needed).\n", size, kD64MinSize);
    return false;
  }
  if (size > kD64LargestFile) {
    consoleEcho(&gConsoleLines, "[D64] Image too large (%zu bytes, at most %u).\n", size, kD64LargestFile);
    return false;
  }
  // The flag is cleared before the copy so that no accessor treats a half-built image as mounted.
  image->mounted = 0;
  image->image.assign(bytes, bytes + size);
  // Any image shorter than 196,608 bytes is taken as 35 tracks, including a 35-track image with
  // error bytes (175,531 bytes).
  image->blockCount = uint16_t(size < kD64Size40 ? kD64Blocks35 : kD64Blocks40);
  image->directory.clear();

  const uint8_t* bam = bamPointer(image);
  // The directory chain starts at the track and sector held in the BAM block's first two bytes; a
  // broken link only ends the walk early, so entries read before it are kept.
  followChain(image, bam[0], bam[1], [&](int32_t block) {
    const uint32_t base = uint32_t(block) * kD64BlockSize;
    // Each directory sector holds 8 entries of 32 bytes, and the type byte sits at entry offset 2.
    for (uint32_t i = 0; i < 8; i++) {
      const uint32_t offset = base + i * kD64DirEntrySize;
      const uint8_t type = image->image[offset + 2];
      // With prgOnly, only entries whose low type nibble is 2 are kept, so DEL entries and other
      // types are dropped; otherwise any nonzero type byte is kept.
      if (prgOnly ? (type & 0x0F) == 2 : type != 0) image->directory.push_back(offset);
    }
    return true;
  });
  image->mounted = 1;
  return true;
}

void d64Clear(DiskImage* image) {
  image->mounted = 0;
  image->blockCount = 0;
  image->image.clear();
  // shrink_to_fit releases the image buffer rather than only emptying it.
  image->image.shrink_to_fit();
  image->directory.clear();
}

void d64BuildBlank(DiskImage* image, const char* name, const char* id) {
  image->image.assign(kD64MinSize, 0);
  image->blockCount = kD64Blocks35;
  image->directory.clear();
  image->mounted = 1;

  uint8_t* bam = bamPointer(image);
  // The BAM links to 18/1 as the first directory sector; since the image is all zero, that
  // sector's link is track 0 and the chain ends there.
  bam[0] = kD64DirectoryTrack;
  bam[1] = 1;
  bam[2] = 'A';
  for (uint32_t track = 1; track <= kBamTrackEntries; track++) {
    uint8_t* entry = bam + 4 * track;
    const uint8_t sectors = d64SectorsPerTrack(track);
    entry[0] = sectors;
    entry[1] = 0xFF;
    entry[2] = 0xFF;
    // The third map byte covers sectors 16 and up: 21 sectors give $1F, 19 give $07, 17 give $01.
    entry[3] = uint8_t((1u << (sectors - 16)) - 1);
  }
  // The directory track has its BAM sector and its first directory sector in use.
  uint8_t* dirEntry = bam + 4 * kD64DirectoryTrack;
  // Track 18 has 19 sectors; $FC clears the bits of sectors 0 and 1, leaving 17 free.
  dirEntry[0] = 17;
  dirEntry[1] = 0xFC;
  dirEntry[2] = 0xFF;
  dirEntry[3] = 0x07;

  std::memset(bam + kBamNameOffset, 0xA0, 27);  // name, $A0 $A0, id area, $A0 x 4
  // These sit at BAM bytes 165 and 166; an id of more than three characters overwrites them.
  bam[kBamIdOffset + 3] = '2';
  bam[kBamIdOffset + 4] = 'A';
  // The name is copied as given, without case change or filtering, up to 16 bytes.
  for (size_t i = 0; name && name[i] && i < 16; i++) bam[kBamNameOffset + i] = uint8_t(name[i]);
  for (size_t i = 0; id && id[i] && i < 5; i++) bam[kBamIdOffset + i] = uint8_t(id[i]);
}

uint16_t d64CountFreeBlocks(const DiskImage* image) {
  if (!image->mounted) return 0;
  const uint8_t* bam = bamPointer(image);
  uint32_t total = 0;
  for (uint32_t track = 1; track <= kBamTrackEntries; track++) {
    // Track 18 is left out of the total, so a blank image reports 357 + 114 + 108 + 85 = 664 free
    // blocks.
    if (track != kD64DirectoryTrack) total += bam[4 * track];
  }
  return uint16_t(total);
}

bool d64FindFreeBlock(const DiskImage* image, uint8_t* outTrack, uint8_t* outSector, bool directoryTrack) {
  if (!image->mounted) return false;
  const uint8_t* bam = bamPointer(image);
  for (uint32_t track = 1; track <= kBamTrackEntries; track++) {
    // Exactly one of the two kinds of track is searched: only track 18 when directoryTrack is set,
    // all other BAM tracks otherwise.
    if ((track == kD64DirectoryTrack) != directoryTrack) continue;
    const uint8_t* entry = bam + 4 * track;
    if (entry[0] == 0) continue;
    // A track whose count claims free blocks while its map shows none is passed over.
    for (uint32_t sector = 0; sector < d64SectorsPerTrack(track); sector++) {
      if (entry[1 + sector / 8] & (1u << (sector & 7))) {
        *outTrack = uint8_t(track);
        *outSector = uint8_t(sector);
        return true;
      }
    }
  }
  return false;
}

bool d64AllocateFile(DiskImage* image, uint8_t track, uint8_t sector, uint16_t blocks, const char* name) {
  if (!image->mounted) return false;
  uint32_t offset;
  if (image->directory.empty()) {
    // Block 358 is track 18, sector 1, the first directory sector that d64BuildBlank links from
    // the BAM.
    offset = (kD64BamBlock + 1) * kD64BlockSize;  // the first entry of 18/1
  } else {
    const uint32_t last = image->directory.back();
    // An entry in slot 7 is the last of its sector, so the new entry needs a fresh directory
    // sector.
    if ((last % kD64BlockSize) / kD64DirEntrySize == 7) {
      uint8_t dirTrack, dirSector;
      if (!d64FindFreeBlock(image, &dirTrack, &dirSector, true)) return false;
      const int32_t block = d64BlockIndex(image, dirTrack, dirSector);
      if (block < 0) return false;
      // The new directory sector is taken in the BAM (so the next one is another sector) and ends the chain.
      bamMarkUsed(image, dirTrack, dirSector);
      uint8_t* data = blockPointer(image, block);
      std::memset(data, 0, kD64BlockSize);
      data[1] = 0xFF;
      // The full sector's first two bytes, which are also bytes 0..1 of its first entry, become
      // the link to the new sector.
      uint8_t* lastSector = image->image.data() + (last - last % kD64BlockSize);
      lastSector[0] = dirTrack;
      lastSector[1] = dirSector;
      offset = uint32_t(block) * kD64BlockSize;
    } else {
      offset = last + kD64DirEntrySize;
    }
  }
  uint8_t* entry = image->image.data() + offset;
  // Bytes 0..1 are left alone because in the first entry of a sector they hold the sector's chain
  // link.
  std::memset(entry + 2, 0, kD64DirEntrySize - 2);
  entry[2] = 0x82;  // closed PRG
  entry[3] = track;
  entry[4] = sector;
  std::memset(entry + 5, 0xA0, 16);
  size_t n = 0;
  for (size_t i = 0; name && name[i] && n < 16; i++) {
    uint8_t c = uint8_t(name[i]);
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    // Lowercase letters are raised to uppercase first; anything still outside $20..$5F is dropped
    // rather than copied, so it uses no name position.
    if (c < 0x20 || c > 0x5F) continue;
    entry[5 + n++] = c;
  }
  entry[30] = uint8_t(blocks & 0xFF);
  entry[31] = uint8_t(blocks >> 8);
  image->directory.push_back(offset);
  return true;
}

bool d64WriteFile(DiskImage* image, const uint8_t* bytes, size_t n, const char* name) {
  if (!image->mounted) return false;
  // Each block carries 254 data bytes after its two-byte link; 508 bytes need 2 blocks, 509 need
  // 3, and an empty file still takes 1.
  const size_t blocks = std::max<size_t>(1, (n + 253) / 254);
  // The free count excludes track 18, matching the non-directory search used below.
  if (blocks > d64CountFreeBlocks(image)) return false;
  uint8_t track, sector;
  if (!d64FindFreeBlock(image, &track, &sector, false)) return false;
  if (!d64AllocateFile(image, track, sector, uint16_t(blocks), name)) return false;

  size_t remaining = n;
  while (true) {
    const int32_t block = d64BlockIndex(image, track, sector);
    if (block < 0) return false;
    // The current block is taken before the next free block is searched for, so the search cannot
    // return the same block again.
    bamMarkUsed(image, track, sector);
    uint8_t* data = blockPointer(image, block);
    if (remaining > 254) {
      if (!d64FindFreeBlock(image, &track, &sector, false)) return false;
      data[0] = track;
      data[1] = sector;
      std::memcpy(data + 2, bytes, 254);
      bytes += 254;
      remaining -= 254;
    } else {
      data[0] = 0;
      // The last block's second byte is the index of its last used byte: 10 remaining bytes store
      // 11, and d64ReadFile reads 11 - 1 bytes back.
      data[1] = uint8_t(remaining + 1);
      if (remaining) std::memcpy(data + 2, bytes, remaining);
      std::memset(data + 2 + remaining, 0, 254 - remaining);
      return true;
    }
  }
}

std::vector<uint8_t> d64ReadFile(const DiskImage* image, uint32_t index) {
  std::vector<uint8_t> out;
  const uint8_t* entry = d64GetDirEntry(image, index);
  if (entry == nullptr) return out;
  followChain(image, entry[3], entry[4], [&](int32_t block) {
    const uint8_t* data = blockPointer(image, block);
    // A nonzero link track means a full block of 254 bytes; a last block whose second byte is 0
    // adds nothing.
    if (data[0] != 0) {
      out.insert(out.end(), data + 2, data + 256);
    } else if (data[1] != 0) {
      out.insert(out.end(), data + 2, data + 2 + (data[1] - 1));
    }
    return true;
  });
  return out;
}

bool d64FindEntryByName(const DiskImage* image, const uint8_t* name, size_t length, uint32_t* outIndex) {
  const uint32_t count = d64CountDirEntries(image);
  for (uint32_t index = 0; index < count; index++) {
    const uint8_t* entryName = d64GetDirEntry(image, index) + 5;
    size_t entryLength = 0;
    while (entryLength < 16 && entryName[entryLength] != 0xA0) entryLength++;
    bool match = true;
    bool wildcard = false;
    for (size_t i = 0; i < entryLength; i++) {
      // A requested name shorter than the stored one fails unless a '*' came earlier.
      if (i >= length) {
        match = false;
        break;
      }
      if (name[i] == '*') {
        wildcard = true;
        break;
      }
      if (name[i] == '?') continue;
      // Stored bytes pass through d64CharTable, requested bytes are compared as given.
      if (d64CharTable[entryName[i]] != name[i]) {
        match = false;
        break;
      }
    }
    // Without a '*' inside the stored length, the lengths must match or the request must continue
    // with '*': "AB*" matches "AB", while "ABC" does not match "AB".
    if (match && !wildcard) match = length == entryLength || (length > entryLength && name[entryLength] == '*');
    if (match) {
      *outIndex = index;
      return true;
    }
  }
  return false;
}

const uint8_t* d64GetDirEntry(const DiskImage* image, uint32_t n) {
  if (!image->mounted || n >= image->directory.size()) return nullptr;
  return image->image.data() + image->directory[n];
}

uint32_t d64CountDirEntries(const DiskImage* image) {
  return image->mounted ? uint32_t(image->directory.size()) : 0;
}

const uint8_t* d64GetDiskName(const DiskImage* image) {
  return image->mounted ? bamPointer(image) + kBamNameOffset : nullptr;
}

const uint8_t* d64GetDiskId(const DiskImage* image) {
  return image->mounted ? bamPointer(image) + kBamIdOffset : nullptr;
}

std::string d64FormatEntryType(const DiskImage* image, uint32_t n) {
  const uint8_t* entry = d64GetDirEntry(image, n);
  if (entry == nullptr || entry[2] == 0) return std::string();
  const uint8_t type = entry[2];
  // Bit $40 adds '<'; otherwise a clear bit $80 adds '*'.
  std::string text = (type & 0x0F) < 5 ? kFileTypeNames[type & 0x0F] : "?";
  if (type & 0x40) {
    text += '<';
  } else if (!(type & 0x80)) {
    text += '*';
  }
  return text;
}

void appendBasicLine(uint16_t lineNumber, std::vector<uint8_t>* program, const uint8_t* text, size_t length) {
  // The load address $0401 is stored little-endian as the program's first two bytes.
  if (program->empty()) {
    program->push_back(0x01);
    program->push_back(0x04);
  }
  // Two zero bytes, a null link, end the program.
  if (length == 0) {
    program->push_back(0);
    program->push_back(0);
    return;
  }
  // The next line starts at $0401 + (size - 2) + 4 header bytes + length + 1 terminator, which is
  // $0404 + size + length; the first 10-byte line links to $0410.
  const uint32_t link = 0x0404 + uint32_t(program->size()) + uint32_t(length);
  program->push_back(uint8_t(link & 0xFF));
  program->push_back(uint8_t(link >> 8));
  program->push_back(uint8_t(lineNumber & 0xFF));
  program->push_back(uint8_t(lineNumber >> 8));
  program->insert(program->end(), text, text + length);
  program->push_back(0);
}

std::vector<uint8_t> d64BuildListingProgram(const DiskImage* image) {
  std::vector<uint8_t> program;
  if (!image->mounted) return program;
  std::vector<uint8_t> text;

  const uint8_t* name = d64GetDiskName(image);
  const uint8_t* id = d64GetDiskId(image);
  // The header line has line number 0 and starts with byte $12, then the quoted 16-byte disk name.
  text.push_back(0x12);
  text.push_back('"');
  text.insert(text.end(), name, name + 16);
  text.push_back('"');
  text.push_back(' ');
  // Bit 7 is cleared so the $A0 pad bytes of the id area print as spaces.
  for (int i = 0; i < 5; i++) text.push_back(uint8_t(id[i] & 0x7F));
  appendBasicLine(0, &program, text.data(), text.size());

  const uint32_t count = d64CountDirEntries(image);
  for (uint32_t index = 0; index < count; index++) {
    const uint8_t* entry = d64GetDirEntry(image, index);
    const uint16_t blocks = uint16_t(entry[30] | (entry[31] << 8));
    text.clear();
    // The padding keeps names aligned after a line number of up to four digits.
    const int spaces = blocks < 10 ? 3 : blocks < 100 ? 2 : blocks < 1000 ? 1 : 0;
    text.insert(text.end(), spaces, ' ');
    text.push_back('"');
    bool closed = false;
    for (int i = 0; i < 16; i++) {
      const uint8_t c = entry[5 + i];
      // After the first $A0 the closing quote is written and every later name byte becomes a
      // space, so every line has the same width.
      if (closed) {
        text.push_back(' ');
      } else if (c == 0xA0) {
        text.push_back('"');
        closed = true;
      } else {
        text.push_back(c);
      }
    }
    // A name of 16 bytes without any $A0 gets its closing quote here.
    text.push_back(closed ? ' ' : '"');
    text.push_back(' ');
    const uint8_t type = entry[2];
    appendText(&text, (type & 0x0F) < 5 ? kFileTypeNames[type & 0x0F] : "?");
    if (type & 0x40) {
      text.push_back('<');
    } else if (!(type & 0x80)) {
      text.push_back('*');
    }
    // The entry's block count is used as the BASIC line number.
    appendBasicLine(blocks, &program, text.data(), text.size());
  }

  text.clear();
  appendText(&text, "BLOCKS FREE.");
  // The free count becomes the line number of the last text line.
  appendBasicLine(d64CountFreeBlocks(image), &program, text.data(), text.size());
  appendBasicLine(0, &program, nullptr, 0);
  return program;
}

std::vector<uint8_t> d64RenderListingBitmap(const DiskImage* image, const uint8_t* characterRom, uint32_t* outWidth,
                                            uint32_t* outHeight, uint8_t ink, uint8_t paper) {
  std::vector<uint8_t> pixels;
  if (image == nullptr || characterRom == nullptr || outWidth == nullptr || outHeight == nullptr) return pixels;
  const uint32_t count = d64CountDirEntries(image);
  // Unmounted images report zero entries, so they also end here.
  if (count == 0) return pixels;
  // 27 characters of 8 pixels plus a 2-pixel border on each side give 2 + 216 + 2 = 220.
  constexpr uint32_t kWidth = 220;
  constexpr uint32_t kCharacters = 27;
  const uint32_t height = 8 * count + 4;
  pixels.assign(size_t(kWidth) * height, paper);

  uint8_t line[kCharacters];
  for (uint32_t index = 0; index < count; index++) {
    const uint8_t* entry = d64GetDirEntry(image, index);
    const uint16_t blocks = uint16_t(entry[30] | (entry[31] << 8));
    uint32_t n = 0;
    // Three characters of block count; from 1000 blocks on the first one runs past '9'.
    line[n++] = blocks < 100 ? ' ' : uint8_t('0' + blocks / 100);
    line[n++] = blocks < 10 ? ' ' : uint8_t('0' + (blocks / 10) % 10);
    line[n++] = uint8_t('0' + blocks % 10);
    line[n++] = ' ';
    line[n++] = '"';
    bool closed = false;
    for (int i = 0; i < 16; i++) {
      const uint8_t c = entry[5 + i];
      if (closed) {
        line[n++] = ' ';
      } else if (c == 0xA0) {
        line[n++] = '"';
        closed = true;
      } else {
        line[n++] = c;
      }
    }
    line[n++] = closed ? ' ' : '"';
    line[n++] = ' ';
    const uint8_t type = entry[2];
    // Both branches write four characters, so every line fills exactly 27 positions.
    if ((type & 0x0F) < 5) {
      for (const char* t = kFileTypeNames[type & 0x0F]; *t; t++) line[n++] = uint8_t(*t);
      line[n++] = (type & 0x40) ? '<' : (type & 0x80) ? ' ' : '*';
    } else {
      line[n++] = '?';
      line[n++] = (type & 0x40) ? '<' : (type & 0x80) ? ' ' : '*';
      line[n++] = ' ';
      line[n++] = ' ';
    }
    for (uint32_t c = 0; c < kCharacters; c++) {
      // The character ROM is indexed by screen code, 8 bytes per glyph, bit 7 leftmost.
      const uint8_t* glyph = characterRom + size_t(petsciiToScreenCode(line[c])) * 8;
      for (uint32_t row = 0; row < 8; row++) {
        // Row index 2 + 8 x index leaves the 2-pixel top border; the 4 extra rows of the height
        // hold the top and bottom borders.
        uint8_t* out = pixels.data() + size_t(2 + 8 * index + row) * kWidth + 2 + 8 * c;
        for (uint32_t bit = 0; bit < 8; bit++) out[bit] = (glyph[row] & (0x80 >> bit)) ? ink : paper;
      }
    }
  }
  *outWidth = kWidth;
  *outHeight = height;
  // The width and height outputs are written only when a bitmap is produced.
  return pixels;
}
