// D64 disk images: the 1541's 256-byte sectors in track order, the BAM, the directory, reading and
// writing files, and the two directory listings (a BASIC program for LOAD"$" and a selector bitmap).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kD64BlockSize = 256;
constexpr uint32_t kD64Blocks35 = 683;                       // 35 tracks
constexpr uint32_t kD64Blocks40 = 768;                       // 40 tracks
constexpr uint32_t kD64MinSize = kD64Blocks35 * 256;         // 174,848 bytes
constexpr uint32_t kD64Size40 = kD64Blocks40 * 256;          // 196,608 bytes
// The largest image read: 42 tracks (802 blocks) with one error byte per block, 206,114 bytes.
constexpr uint32_t kD64LargestFile = 802 * 257;
constexpr uint32_t kD64BamBlock = 357;                       // track 18, sector 0
constexpr uint8_t kD64DirectoryTrack = 18;
constexpr uint8_t kD64MaxTrack = 40;                         // highest track a block link may name
constexpr uint32_t kD64DirEntrySize = 32;

struct DiskImage {
  uint8_t mounted = 0;                // 0 = no disk
  uint16_t blockCount = 0;            // 683 or 768
  std::vector<uint8_t> image;         // the whole file as given
  std::vector<uint32_t> directory;    // byte offset of each kept 32-byte directory entry
};

// Sectors of track t (1..42); 0 outside that range.
uint8_t d64SectorsPerTrack(uint32_t track);
// First block of track t (0..40); kD64FirstBlockOfTrack[0] = 0.
extern const uint16_t kD64FirstBlockOfTrack[41];
// Block number of (track, sector) = first block of the track + sector, or -1 when the track is 0 or above
// 40 or the block lies outside the image.
int32_t d64BlockIndex(const DiskImage* image, uint32_t track, uint32_t sector);

// Name comparison table: directory bytes are looked up here and compared with the requested bytes.
extern const uint8_t d64CharTable[256];
// The standard PETSCII-to-screen-code rule.
uint8_t petsciiToScreenCode(uint8_t petscii);

// Reads an image: false (and the image untouched) when it is shorter than 174,848 bytes or longer than a
// 42-track image with error bytes.
bool mountD64Image(DiskImage* image, const uint8_t* bytes, size_t size, bool prgOnly);
// Empties the image: not mounted, no bytes, no directory.
void d64Clear(DiskImage* image);
// A blank 683-block image, mounted, with its BAM, the disk name and id.
void d64BuildBlank(DiskImage* image, const char* name, const char* id);

bool d64WriteFile(DiskImage* image, const uint8_t* bytes, size_t n, const char* name);
bool d64AllocateFile(DiskImage* image, uint8_t track, uint8_t sector, uint16_t blocks, const char* name);
bool d64FindFreeBlock(const DiskImage* image, uint8_t* outTrack, uint8_t* outSector, bool directoryTrack);
// The file of directory entry `index` (empty when out of range, not mounted or unreadable).
std::vector<uint8_t> d64ReadFile(const DiskImage* image, uint32_t index);
uint16_t d64CountFreeBlocks(const DiskImage* image);
// '*' matches the rest, '?' any one character. The first match wins.
bool d64FindEntryByName(const DiskImage* image, const uint8_t* name, size_t length, uint32_t* outIndex);

// Accessors.
const uint8_t* d64GetDirEntry(const DiskImage* image, uint32_t n);  // 32 bytes, or null
uint32_t d64CountDirEntries(const DiskImage* image);
const uint8_t* d64GetDiskName(const DiskImage* image);               // 16 bytes, or null
const uint8_t* d64GetDiskId(const DiskImage* image);                 // 5 bytes, or null
std::string d64FormatEntryType(const DiskImage* image, uint32_t n);

// Appends one BASIC line (or, for an empty text, the end of program) to a program loaded at $0401;
// an empty program first gets its load address.
void appendBasicLine(uint16_t lineNumber, std::vector<uint8_t>* program, const uint8_t* text, size_t length);
// The directory as the BASIC program LOAD"$" delivers.
std::vector<uint8_t> d64BuildListingProgram(const DiskImage* image);

// The file selector's bitmap: one byte per pixel (ink or paper), 220 x (8 x entries + 4). Empty when the
// image is not mounted, the character ROM is missing or no entry is kept.
std::vector<uint8_t> d64RenderListingBitmap(const DiskImage* image, const uint8_t* characterRom, uint32_t* outWidth,
                                            uint32_t* outHeight, uint8_t ink, uint8_t paper);
