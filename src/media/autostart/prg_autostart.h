// Starting a program from drive 8's disk: injecting a PRG straight into RAM, and the typed LOAD line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/disk/d64_image.h"

// The largest program started from a file: what the blank disk it is written to holds (664 free blocks of
// 254 data bytes).
constexpr uint64_t kAutostartLargestPrg = 664 * 254;

// Copies the file of directory entry `index` into the 64 KB RAM image at its load address (wrapping at
// $FFFF); with setBasic, sets the BASIC end pointers and the device number and relinks the program at $0801.
// False (RAM untouched) when the entry does not exist or its file has fewer than 3 bytes.
bool autostartLoadPrg(const DiskImage* image, uint32_t index, uint8_t* ram, bool setBasic, uint8_t deviceNumber);
// Relinks the BASIC lines from $0801, never looking at or past `end` (the end of the loaded data).
void autostartRelinkBasic(uint8_t* ram, uint16_t end);
// The screen codes that type the name of directory entry `index` through the typed-text code table (up to
// 16 bytes, ending at the first $A0), so that what is typed is the name on the disk.
std::vector<uint8_t> autostartNameScreenCodes(const DiskImage* image, uint32_t index);
// Replaces the typed text with LOAD"<name of entry index>",8,1 and a newline. False when there is no entry.
bool autostartTypeLoadCommand(const DiskImage* image, uint32_t index);

// The base name of the last loaded medium, used to name screenshots, state files, recordings and
// gameplay files. Set on the render thread for every loaded medium.
extern std::string gOutputNamePrefix;
// gOutputNamePrefix = outputBaseName(path): the file name without folder and extension, blanks as '_'.
void setOutputNamePrefix(const std::string& path);
